#pragma once

#include "VexlorOS/design/widgets/VexlorRows.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace vexlor {

class VexlorLabel;
class VexlorStatusDot;

// The count at the end of a Projects row: an optional unread dot, then the number.
class WorkspacesCountView : public QWidget {
public:
    WorkspacesCountView();
    void set(bool dot, std::optional<qint64> count);
    VexlorLabel *countLabel() const { return m_count; }

private:
    VexlorStatusDot *m_dot;
    VexlorLabel *m_count;
};

// A Projects list row: the design system's row, rebound in place when the list recycles it.
class WorkspacesListRow : public VexlorCompactRow {
public:
    WorkspacesListRow(const QString &symbol, bool chevron, bool divider, WorkspacesCountView *count,
                      std::function<void(WorkspacesListRow *)> action);
    WorkspacesCountView *count() const { return m_count; }
    QString rowKey;

private:
    static Options options(const QString &symbol, bool chevron, bool divider, WorkspacesCountView *count);
    WorkspacesCountView *m_count;
};

} // namespace vexlor
