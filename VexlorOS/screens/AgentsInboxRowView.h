#pragma once

#include "VexlorOS/design/widgets/VexlorRows.h"
// moc cannot read the enumeration macros of the model headers, and needs nothing from them.
#ifndef Q_MOC_RUN
#include "VexlorOS/inbox/AgentsInboxRowModel.h"
#endif

#include <functional>

class QMenu;

namespace vexlor {

class VexlorStatusDot;
class VexlorLabel;

// One session of the inbox: its status dot, title and caption (one line each), its age on the
// trailing side, and one accessible element with the store's summary ("inbox.session.<id>").
// The touch screen's swipe actions are its context menu (also on the Menu key) and its named
// accessibility actions: "Archive", then "Interrupt" only while the session can be interrupted,
// read as "Archive session" and "Interrupt session".
class AgentsInboxRowView : public VexlorCompactRow {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const QString &id)> archive;
        std::function<void(const QString &id)> interrupt;
    };

    AgentsInboxRowView(const AgentsInboxRowModel &row, std::function<void()> action, Actions actions = {},
                       QWidget *parent = nullptr);

    const AgentsInboxRowModel &row() const { return m_row; }
    // Shows another session in place (a recycled list row).
    void setRow(const AgentsInboxRowModel &row);
    VexlorStatusDot *dot() const { return m_dot; }
    VexlorLabel *timeLabel() const { return m_time; }
    // A new context menu for the current session, owned by the caller.
    QMenu *makeContextMenu() const;

protected:
    void updateAccessibility() override;

private:
    void fillContextMenu(QMenu *menu) const;

    AgentsInboxRowModel m_row;
    Actions m_actions;
    VexlorStatusDot *m_dot;
    VexlorLabel *m_time;
};

} // namespace vexlor
