/*
 * Shows one inbox session as a compact row with a status dot, a relative time and a context menu
 * of actions. Construction and later updates both go through setRow, which stores the model and
 * then refreshes the widgets and the accessible name. The menu is filled from that stored model,
 * so its entries follow the row's latest state.
 */
#include "VexlorOS/screens/AgentsInboxRowView.h"

#include "VexlorOS/design/widgets/VexlorAccessibleActions.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorStatusDot.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/screens/AgentsInboxViewLogic.h"

#include <QMenu>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

VexlorCompactRow::Options rowOptions(VexlorStatusDot *dot, VexlorLabel *time)
{
    VexlorCompactRow::Options options;
    options.subtitle = QString();
    options.titleLineLimit = 1;
    options.subtitleLineLimit = 1;
    options.leading = dot;
    options.trailing = time;
    return options;
}

} // namespace

AgentsInboxRowView::AgentsInboxRowView(const AgentsInboxRowModel &row, std::function<void()> action, Actions actions,
                                       QWidget *parent)
    : VexlorCompactRow(
          row.title,
          rowOptions(new VexlorStatusDot(row.status.kind),
                     new VexlorLabel(row.relativeTime, VexlorTypography::caption, VexlorColorTokens::textTertiary)),
          std::move(action), parent),
      m_actions(std::move(actions))
{
    // The dot and label are created inside the base initializer, before this class's members
    // exist, so they are fetched back here. The casts rely on rowOptions placing exactly these
    // types in the two slots.
    m_dot = static_cast<VexlorStatusDot *>(leading());
    m_time = static_cast<VexlorLabel *>(trailing());
    m_time->setLineLimit(1);
    setVexlorContextMenu(this, [this](QMenu *menu) { fillContextMenu(menu); });
    // Comes after the pointers are set, because setRow dereferences both.
    setRow(row);
}

void AgentsInboxRowView::setRow(const AgentsInboxRowModel &row)
{
    m_row = row;
    setObjectName(u"inbox.session."_s + row.id);
    setTitle(row.title);
    setSubtitle(row.secondaryLine);
    m_dot->setStatus(row.status.kind);
    m_time->setText(row.relativeTime);
    updateAccessibility();
}

void AgentsInboxRowView::updateAccessibility()
{
    // The base runs first so that the session's own summary, set next, is the name that stays.
    VexlorCompactRow::updateAccessibility();
    setAccessibleName(boundedWholeText(m_row.accessibilitySummary));
}

QMenu *AgentsInboxRowView::makeContextMenu() const
{
    return makeVexlorContextMenu(this);
}

void AgentsInboxRowView::fillContextMenu(QMenu *menu) const
{
    // The id and handler are copied into each entry's lambda, so an open menu still acts on the
    // session it was opened for if setRow changes the row meanwhile.
    const QString id = m_row.id;
    for (const AgentsInboxViewLogic::RowAction &entry : AgentsInboxViewLogic::rowActions(m_row)) {
        QAction *item = menu->addAction(vexlorMenuText(entry.title));
        item->setToolTip(entry.accessibilityLabel);
        item->setData(entry.accessibilityLabel);
        setVexlorAccessibleName(item, entry.accessibilityLabel);
        const auto handler =
            entry.kind == AgentsInboxViewLogic::RowAction::Kind::archive ? m_actions.archive : m_actions.interrupt;
        // Using the menu as context ends the connection with it. An unset handler makes the entry
        // do nothing.
        connect(item, &QAction::triggered, menu, [handler, id] {
            if (handler)
                handler(id);
        });
    }
}

} // namespace vexlor

#include "moc_AgentsInboxRowView.cpp"
