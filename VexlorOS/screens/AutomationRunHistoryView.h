#pragma once

#include "VexlorOS/inbox/AutomationItems.h"

#include <QWidget>

#include <functional>
#include <vector>

class QVBoxLayout;

namespace vexlor {

class VexlorLabel;

// The recent runs of one automation, first at the top. A run that started a session is a row that
// opens it; a run without one is shown dimmed and does nothing. Holds no state but what it draws.
class AutomationRunHistoryView : public QWidget {
    Q_OBJECT

public:
    using OpenSession = std::function<void(const QString &sessionId)>;

    AutomationRunHistoryView(std::vector<AutomationRunItem> runs, OpenSession onOpenSession, QWidget *parent = nullptr);

    void setRuns(std::vector<AutomationRunItem> runs);
    const std::vector<AutomationRunItem> &runs() const { return m_runs; }

    // "Starting", "Running", "Succeeded", the error message (else "Failed"), the skip label (else
    // "Skipped"), "Cancelled".
    static QString runTitle(const AutomationRunItem &run);
    // "automation-run-<status key>-<id>".
    static QString rowId(const AutomationRunItem &run);

private:
    void render();
    // The rows, some made anew, in the order shown for Tab and assistive technologies.
    void keepOrder();

    std::vector<AutomationRunItem> m_runs;
    OpenSession m_onOpenSession;
    QVBoxLayout *m_stack;
    VexlorLabel *m_empty;
    // The run rows in order, reused by the next list; those past its end are hidden.
    std::vector<QWidget *> m_rows;
    bool m_rendered = false;
};

} // namespace vexlor
