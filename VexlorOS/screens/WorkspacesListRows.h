#pragma once

#include "VexlorOS/design/widgets/VexlorButtonBase.h"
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

// The row under the last project while the server has more: "Load more" (callout, textSecondary)
// centred with 12 points above and below; while the next page loads, a small spinner labelled
// "Loading more projects" in its place, and the row takes no clicks. The whole row is the button.
class WorkspacesLoadMoreRow : public VexlorButtonBase {
    Q_OBJECT

public:
    explicit WorkspacesLoadMoreRow(std::function<void()> action, QWidget *parent = nullptr);
    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    VexlorLabel *titleLabel() const { return m_title; }
    QWidget *spinner() const { return m_spinner; }

private:
    VexlorLabel *m_title;
    QWidget *m_spinner;
    bool m_loading = false;
};

} // namespace vexlor
