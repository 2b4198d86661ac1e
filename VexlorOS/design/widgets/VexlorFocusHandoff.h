#pragma once

#include <QPointer>
#include <QWidget>

namespace vexlor {

// Names the control a screen's keyboard focus naturally starts at (the conversation's prompt
// field), for when the screen takes the place of the one the user worked in.
void setVexlorFirstControl(QWidget *screen, QWidget *control);
// The control named with setVexlorFirstControl (null while it cannot take the focus), else the first
// of the screen's Tab order that can take it; null when none can yet.
QWidget *vexlorFirstControl(QWidget *screen);

// Hands the keyboard focus on when one screen replaces another in the same place. Made before the
// leaving screen goes or is covered: when the focus is inside it, the focus is let go at once,
// since Qt would otherwise pass it on to the next control of the window's Tab order (a sidebar
// row far from where the user was typing). `to` then gives it to the arriving screen's first
// control, or to the first that can take it once one can (a field enabled as its screen loads),
// unless the user has put the focus somewhere in the meantime. Nothing happens when the focus
// was elsewhere.
class VexlorFocusHandoff {
public:
    explicit VexlorFocusHandoff(QWidget *leaving);
    bool heldFocus() const { return m_heldFocus; }
    void to(QWidget *arriving) const;

private:
    bool m_heldFocus = false;
};

} // namespace vexlor
