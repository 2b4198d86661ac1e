/*
 * Builds the row widgets of the Projects list: a compact row that may carry a count view at its
 * end, and the "Load more" row, which swaps its title for a spinner. Symbol, chevron, divider and
 * click action are fixed at construction. Title, key and count come later, so one widget can serve
 * one project after another.
 */
#include "VexlorOS/screens/WorkspacesListRows.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorStatusDot.h"
#include "VexlorOS/screens/ProjectScreensKit.h"

#include <QHBoxLayout>

using namespace Qt::StringLiterals;

namespace vexlor {

WorkspacesCountView::WorkspacesCountView()
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(VexlorSpacing::sm);
    m_dot = new VexlorStatusDot(VexlorStatusKind::unread);
    m_count = new VexlorLabel({}, VexlorTypography::caption, VexlorColorTokens::textTertiary);
    m_count->setObjectName(u"count"_s);
    layout->addWidget(m_dot);
    layout->addWidget(m_count);
}

// Dot and number are independent. Without a count the label is hidden and cleared, but a count of
// 0 still shows "0".
void WorkspacesCountView::set(bool dot, std::optional<qint64> count)
{
    m_dot->setVisible(dot);
    m_count->setVisible(count.has_value());
    m_count->setText(count ? QString::number(*count) : QString());
}

WorkspacesListRow::WorkspacesListRow(const QString &symbol, bool chevron, bool divider, WorkspacesCountView *count,
                                     std::function<void(WorkspacesListRow *)> action)
    : VexlorCompactRow(u""_s, options(symbol, chevron, divider, count), {}), m_count(count)
{
    // The callback gets the row itself, so it can read rowKey at click time and find the project
    // bound then.
    setAction([this, action = std::move(action)] { action(this); });
    setContextMenuPolicy(Qt::CustomContextMenu);
}

// Static because it runs before the base class is constructed and so may touch no member. A null
// count leaves the trailing slot unset.
VexlorCompactRow::Options WorkspacesListRow::options(const QString &symbol, bool chevron, bool divider,
                                                     WorkspacesCountView *count)
{
    Options o;
    o.showsChevron = chevron;
    o.showsDivider = divider;
    o.titleLineLimit = 1;
    o.subtitleLineLimit = 1;
    o.leading = vexlorSymbolView(symbol, VexlorTypography::body, VexlorColorTokens::textSecondary);
    o.trailing = count;
    return o;
}

WorkspacesLoadMoreRow::WorkspacesLoadMoreRow(std::function<void()> action, QWidget *parent)
    : VexlorButtonBase(VexlorPressStyle::rowPress, parent)
{
    setAction(std::move(action));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, VexlorSpacing::md, 0, VexlorSpacing::md);
    layout->addStretch(1);
    m_title =
        new VexlorLabel(QStringLiteral("Load more"), VexlorTypography::callout, VexlorColorTokens::textSecondary, this);
    m_title->setLineLimit(1);
    // The label covers part of the button. Letting the mouse through here, and on the spinner,
    // keeps the whole row clickable.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_title, 0, Qt::AlignVCenter);
    auto *spinner = new VexlorLoadingState(QStringLiteral("Loading more projects"), this);
    spinner->setObjectName(QStringLiteral("workspaces.loadMore.spinner"));
    spinner->setFixedSize(VexlorLoadingState::spinnerSide, VexlorLoadingState::spinnerSide);
    spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner->hide();
    m_spinner = spinner;
    layout->addWidget(m_spinner, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    setAccessibleName(QStringLiteral("Load more projects"));
}

// Title and spinner are never visible together, and the disabled button takes no second click
// while a page loads.
void WorkspacesLoadMoreRow::setLoading(bool loading)
{
    m_loading = loading;
    m_title->setVisible(!loading);
    m_spinner->setVisible(loading);
    setEnabled(!loading);
}

} // namespace vexlor

#include "moc_WorkspacesListRows.cpp"
