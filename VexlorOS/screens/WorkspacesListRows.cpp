#include "VexlorOS/screens/WorkspacesListRows.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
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
    setAction([this, action = std::move(action)] { action(this); });
    setContextMenuPolicy(Qt::CustomContextMenu);
}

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

} // namespace vexlor
