#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

#include <algorithm>
#include <functional>

class QAbstractScrollArea;
class QWidget;

namespace vexlor {

// A control the keyboard moves about inside (an answer's links, one after the other): the part of
// it the keyboard is on comes into view, not the whole control, which may be taller than the view.
class VexlorKeyboardPart {
public:
    // In the control's coordinates; empty while the keyboard is on none of its parts.
    virtual QRect keyboardPart() const = 0;

protected:
    ~VexlorKeyboardPart() = default;
};

// Keeps the keyboard's control in view of a scrolling area (a page, a list) while what the keyboard
// did there lays it out anew. Return on "Show next 50" grows the group above the button, Space on
// "Run now" brings a run row above it when the run starts: the control moves, at once or when what
// it started comes back, and its ring would end below the view. From a key pressed on the focused
// control, or the focus coming to it other than by a click, every change of where it stands brings
// it fully back into view, ring included, until the focus leaves it, a click moves it, or the area
// is scrolled by the user (`letGo`, which the area calls for its own owner's scrolls too).
//
// The area keeps its own rule for where a control that takes the focus comes into view; this
// only brings back the one that holds it. A window that comes back to the front takes nothing up:
// whatever the user scrolled to before stays.
class VexlorKeyboardFocusInView : public QObject {
public:
    // `reveal` scrolls the area just far enough to show the whole of the focused widget.
    VexlorKeyboardFocusInView(QAbstractScrollArea *area, std::function<void(QWidget *focus)> reveal);
    ~VexlorKeyboardFocusInView() override;

    // The user or the area's owner scrolled: the control stays where that put it.
    void letGo();
    // The top `pixels` of the view lie under something the area's owner lays over it (the
    // conversation's subagent pill): a control there is not in view (at most half the view's height).
    void setCoveredTop(int pixels) { m_coveredTop = std::max(0, pixels); }
    // The control kept in view, if any.
    QWidget *kept() const { return m_kept; }

    // Whether the whole of `widget` shows in `area`'s viewport.
    static bool wholeInView(const QAbstractScrollArea *area, const QWidget *widget);
    // What of `focus` the keyboard is on, in its coordinates: its part (VexlorKeyboardPart), else
    // the whole of it.
    static QRect keyboardRect(const QWidget *focus);
    // Tells the area that holds `control` that the keyboard moved to another of its parts, which
    // comes into view as the control would.
    static void keyboardPartMoved(QWidget *control);
    // What shows `focus`'s ring: the field surface around an editor (its focus frame, or the widget
    // it is the focus proxy of) inside `within`, else the focus itself.
    static QWidget *ringSurface(QWidget *focus, const QWidget *within);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void focusChanged(QWidget *old, QWidget *now);
    void watch(QWidget *focus);
    void unwatch();
    void keep(QWidget *focus);
    void schedule();
    void bringBack();

    QAbstractScrollArea *m_area;
    QPointer<QWidget> m_viewport;
    std::function<void(QWidget *)> m_reveal;
    QPointer<QWidget> m_watched;      // the focus inside the area: its keys and where it stands
    QList<QPointer<QWidget>> m_chain; // it and what holds it, up to the viewport
    QPointer<QWidget> m_kept;
    bool m_scheduled = false;
    int m_coveredTop = 0;
    QMetaObject::Connection m_focusChanges;
};

} // namespace vexlor
