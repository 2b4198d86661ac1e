#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <initializer_list>

namespace vexlor {

// Whether the user's last press was a key rather than a pointer's button: focus that moves because
// of it (a screen or sheet the keyboard opened, a control the keyboard disabled under itself) shows
// where it lands, as Tab's does. Until the first press, the pointer's.
bool vexlorKeyboardInUse();
// The reason to give `control` the focus with, so that it shows as focus from the keyboard does when
// `fromKeyboard` (a line edit shows its focus either way, and would select all its text for it).
Qt::FocusReason vexlorFocusReason(const QWidget *control, bool fromKeyboard);
// Whether the focus the application just gave (the last focus-in) only came back to where it was:
// the window became active again, a popup closed. No move of the user's to follow (a page scrolled
// away from the focused control stays where the user scrolled it).
bool vexlorFocusCameBack();

// The control that holds the keyboard focus of `widget`'s window, or that will hold it once the
// window is active again: while another window, a sheet or an alert is in front, the application's
// focus is there, but the window keeps its own and gives it back on activation. Null for none.
QWidget *vexlorWindowFocus(const QWidget *widget);

// Names the control a screen's keyboard focus naturally starts at (the conversation's prompt
// field), for when the screen takes the place of the one the user worked in.
void setVexlorFirstControl(QWidget *screen, QWidget *control);
// The control named with setVexlorFirstControl (null while it cannot take the focus), else the first
// of the screen's Tab order that can take it; null when none can yet.
QWidget *vexlorFirstControl(QWidget *screen);
// Names what holds the screen's focus while its named first control cannot take it (the waiting
// question's option while the prompt is locked); asked when needed, null for none. Without one, the
// first control in sight as the screen reads stands in.
void setVexlorStandIn(QWidget *screen, std::function<QWidget *()> standIn);
// What holds the screen's focus in its named control's stead now: the stand-in it names, else the
// first control in sight as the screen reads; null when none can take the focus.
QWidget *vexlorStandIn(QWidget *screen);

// Marks a screen whose only controls act at once on what it shows above them (Context's "Compact
// context", which one Space would set off): a screen change that held the focus brings it to the
// window's way back from that screen instead (its Back), leaving the page at its top.
void setVexlorOpensOnWayBack(QWidget *screen);
bool vexlorOpensOnWayBack(const QWidget *screen);

// Names the control that takes `control`'s place on its screen (the search field once its Clear
// button goes): when `control` goes or is put out of use while it holds its window's focus, the
// focus goes to `replacement` once that shows, in the same turn of the event loop or as it ends;
// when that cannot take it either, to its own replacement, and so on.
void setVexlorReplacement(QWidget *control, QWidget *replacement);
// Controls that stand in one place in turn (Cancel and Retry, Earlier and Later): each names the
// next one, the last the first, so the focus of one that goes passes to the one shown instead.
void setVexlorAlternatives(std::initializer_list<QWidget *> controls);

// Hands the focus on from a control of `container`'s window that can no longer hold it (disabled or
// hidden under it, or inside what was), in place of Qt, which passes it to the next control of the
// whole window's Tab order (the sidebar's first control, after a composer's last). For the window's
// containers to call from focusNextPrevChild, which Qt calls then; returns whether it handled it
// (false for Tab and Shift+Tab, and where the whole screen went).
//
// Nothing is decided while the screen is still changing: a screen hides a control and shows the
// one that takes its place one after the other (Cancel before Retry), and a control the focus was
// just given may go in the same turn. The focus stays where it is until the turn ends, and then,
// if it still cannot stay, goes to the control's replacement (setVexlorReplacement) once that can
// take it, else to what `nearest` offers (a list: the nearest of its rows that takes the focus),
// else to the next logical control of the same screen: the screen's named first control once it
// can take it (what stands in for it until then), or on a screen that names none, the nearest of
// its own Tab stops that stood there before (the next one, else the one before). This works from
// the window's own focus, so a control that goes while another window is in front leaves the
// focus where the window gives it back: Qt asks no container then, and the focus is handed on all
// the same as the turn ends.
bool vexlorCarryFocusOn(QWidget *container, const std::function<QWidget *(QWidget *focus)> &nearest = {});
// While vexlorCarryFocusOn hands a window's focus on: whether `control` could take the focus
// already when the focused control went. A control shown in that same turn (Reconnect, once Revoke
// goes) is no nearest control to go on to, only a named replacement is; true at any other time.
bool vexlorStoodBefore(const QWidget *control);
// The Tab stop inside `within` nearest `gone` (a control of it that went): the next of its stops
// in the window's Tab order that can take the focus (and stood before), else the one before; null
// for none.
QWidget *vexlorNearestStop(QWidget *within, QWidget *gone);

// Gives the keyboard focus to the screen's first control (vexlorFirstControl), at once or once one
// can take it, as a handoff does for a screen arriving where the user was (below); for a screen
// that comes up first (the window opening on it). Nothing happens while the focus is elsewhere in
// the window once the control can take it.
void vexlorFocusFirstControl(QWidget *screen);

// Hands the focus on from a control of `screen` that is about to rest or go because of what the
// user did with it (an answered question's option, a sent suggestion): to `standIn`, or with
// `thenFirstControl` to the screen's named first control when it can take it now, else to
// `standIn` until it can (unless the user moves the focus meanwhile). It shows as focus from the
// keyboard does when `fromKeyboard`: the leaving control showed its ring.
void vexlorPassFocusOn(QWidget *screen, QWidget *standIn, bool fromKeyboard, bool thenFirstControl);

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
//
// `alsoLeaving`: controls outside the screen that go with it or give way to the arriving one (the
// window toolbar's controls of a conversation, hidden while a screen is pushed over it): a focus
// there is handed on as one inside the screen, and a screen pushed from there gives it back there.
class VexlorFocusHandoff {
public:
    explicit VexlorFocusHandoff(QWidget *leaving, QWidget *alsoLeaving = nullptr);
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
    // The user was at the keyboard: what the focus lands on shows it.
    bool m_byKeyboard = false;
};

} // namespace vexlor
