#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace vexlor::test {

// One place the Tab key stops at in a window.
struct FocusStop {
    QWidget *widget = nullptr;
    QString name; // objectName, else accessible name, else class
    bool indicated = false;
    // Whether any of it shows: a row a list keeps ready beyond its edge takes Tab too.
    bool onScreen = true;
};

// How a stop is named in reports: its objectName, else its class and accessible name.
QString stopName(const QWidget *widget);

// Whether `widget`, given the keyboard focus by Tab, looks focused: the band along the edge of the
// widget, or of a field surface that holds it, differs between the focused and the unfocused
// picture. Text editors are judged by their surface alone, since their caret may blink inside
// their own edge. Leaves `widget` focused.
bool showsFocusIndication(QWidget *widget);

// Whether `widget`, given the keyboard focus by Tab, still looks focused after `detour` (a context
// menu opened and closed, a sheet opened and closed) has brought the focus back to it: the band
// where its ring belongs differs from the unfocused picture. False when the focus did not come
// back. Leaves `widget` focused.
bool showsFocusIndicationAfter(QWidget *widget, const std::function<void()> &detour);

// Whether the focus ring `widget` shows when Tab gives it the focus leaves what it draws inside
// `content` (in the widget's coordinates) as it was: no pixel there that differs from the
// background (the colour most of `content` has) changes between the unfocused and the focused
// picture. The ring must show at all (see showsFocusIndication). Leaves `widget` focused.
bool focusRingLeavesUncovered(QWidget *widget, const QRect &content);

// How the focus ring `widget` shows when Tab gives it the focus stands out, read from the pixels
// along the straight middle parts of the edge where it is drawn (its own or a surface's that hugs
// it): `ring` is the commonest colour of the outermost pixels that change with the focus, `inside`
// the commonest colour of the focused picture two pixels further in (the fill the ring borders),
// `outside` the commonest of the unfocused picture just outside (the canvas). Contrasts are WCAG
// ratios. `shows` is false when no pixel there changes. Leaves `widget` focused.
struct RingLook {
    bool shows = false;
    QRgb ring = 0, inside = 0, outside = 0;
    double againstInside = 0, againstOutside = 0;
};
RingLook focusRingLook(QWidget *widget);
// The WCAG contrast ratio of two opaque colours.
double contrastRatio(QRgb a, QRgb b);

// How the ring reads across the edge it is drawn along. Tab gives `widget` the focus and its window
// is drawn at two device pixels per point, where the ring's 1.5-point bands fill whole pixels; the
// pixels across the middle of the leading edge of `edge` (the widget, or the surface that draws its
// ring), from two points outside it to five points in, are read outside in, each run of one colour
// (two pixels wide at least) once. A ring that a user sees as a line has a run lighter, or darker,
// than the runs on both sides of it and 3:1 from each; one whose colour lies between the background
// and the control's fill only blurs the control's edge. Leaves `widget` focused.
struct EdgeProfile {
    std::vector<QRgb> runs;
    bool drawsALine = false;
    // The runs' colours, outside in, for a failure's message.
    std::string runsText() const;
};
EdgeProfile focusedEdgeProfile(QWidget *widget, QWidget *edge = nullptr);

// Every Tab stop of `window`, in Tab order from its first, each reached with the Tab key and
// judged by showsFocusIndication (those wholly clipped away are only recorded). Stops when Tab comes back to the first
// stop (or after `limit`).
std::vector<FocusStop> walkTabStops(QWidget *window, int limit = 150);

// Every Tab stop of `window`, in Tab order from its first, each reached with the Tab key, as the
// walk above meets them but without judging them. Stops when Tab comes back to the first stop.
std::vector<QWidget *> tabOrder(QWidget *window, int limit = 150);

// The names of the stops on screen that showed no focus.
QStringList unindicated(const std::vector<FocusStop> &stops);

} // namespace vexlor::test
