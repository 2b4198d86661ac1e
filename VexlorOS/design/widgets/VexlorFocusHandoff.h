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
// control. When the named one cannot take it yet (a prompt field disabled while a question
// waits), the first control in sight that can, as the screen reads from the top, holds it
// meanwhile (the question's first option), and the named one gets it once it can, unless the user
// has moved the focus in the meantime (Qt passing it on from a control disabled or hidden under
// it does not count). With nothing named, the first of the screen's Tab order that can take it,
// at once or once one can (a field enabled as its screen loads). Nothing happens when the focus
// was elsewhere.
//
// A screen pushed over another is left the same way; `covers` notes on the covered screen the
// control that held the focus (the row that opened the pushed screen), and when that screen comes
// back on top `back` returns the focus to it, showing as it did, or to the screen's first control
// once it is gone.
class VexlorFocusHandoff {
public:
    explicit VexlorFocusHandoff(QWidget *leaving);
    bool heldFocus() const { return m_heldFocus; }
    void to(QWidget *arriving) const;
    void covers(QWidget *covered) const;
    // `from`: a control outside the leaving screen the user went back with (the toolbar's Back,
    // which goes once nothing is left to go back to); the focus leaves it for the returning one.
    void back(QWidget *arriving, QWidget *from = nullptr) const;

private:
    bool m_heldFocus = false;
    QPointer<QWidget> m_control;
    bool m_fromKeyboard = false;
};

} // namespace vexlor
