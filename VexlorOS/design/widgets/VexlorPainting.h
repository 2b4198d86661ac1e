#pragma once

#include "VexlorOS/design/VexlorColorTokens.h"

#include <QColor>
#include <QRectF>

#include <optional>

class QPainter;

namespace vexlor {

// The shape of a quiet fill: a rounded rectangle of `radius`, or a circle.
struct VexlorQuietFillShape {
    enum class Kind { rounded, circle };
    Kind kind = Kind::rounded;
    qreal radius = 14;
    static constexpr VexlorQuietFillShape rounded(qreal radius) { return {Kind::rounded, radius}; }
    static constexpr VexlorQuietFillShape circle() { return {Kind::circle, 0}; }
};

// Paint helpers every design-system widget shares; colours are resolved through the theme.
struct VexlorPainting {
    // The focus treatment: a rounded rectangle stroked in the (contrast) strong border colour,
    // 1.5 wide while focused and nothing otherwise. The stroke lies inside `rect`, so the space is
    // always there and the content never moves. `under` is the fill the stroke lies on inside the
    // control's edge (none: the canvas); see focusRingColor, and focusRingLining for the band a
    // strong fill gets inside the ring.
    static void focusRing(QPainter &painter, const QRectF &rect, qreal radius, bool focused,
                          std::optional<VexlorColor> under = std::nullopt);
    // The ring's colour, opaque: the strong border colour as it shows on the canvas, unless that
    // stands less than 3:1 from the canvas, from `under` (on the canvas) or from any other surface
    // or resting fill a focusable control or row may show (the raised surface, the quiet, subtle
    // and card fills, a selected row's highlight), where a ring would hardly show (on the primary
    // button's fill it is nearly the fill's own colour; on the light highlight the plain colour
    // stands 2.6:1). Then the grey nearest to it in lightness that stands 3:1 from all of them,
    // or the one that stands furthest from the nearest when none does.
    static QColor focusRingColor(std::optional<VexlorColor> under = std::nullopt);
    // The band the ring lines itself with on a fill it would otherwise only soften: where the
    // ring's colour lies between the canvas's and the fill's (the primary fill, nearly black in
    // light and nearly white in dark), a ring in the fill's edge reads as a blurred edge of the
    // control, not as a line. A second band of 1.5 just inside it, in the grey that stands
    // furthest from both the fill and the ring, makes the ring a line against the canvas and the
    // lining a line against the fill. None where the ring is lighter or darker than both already.
    static std::optional<QColor> focusRingLining(std::optional<VexlorColor> under);
    // A filled, optionally stroked rounded rectangle; a stroke of `strokeWidth` lies inside `rect`.
    static void roundedBox(QPainter &painter, const QRectF &rect, qreal radius, std::optional<VexlorColor> fill,
                           std::optional<VexlorColor> stroke = std::nullopt, qreal strokeWidth = 1.0, double dim = 1.0);
    // The quiet fill of low-emphasis controls, blended from rest to pressed by `pressProgress`.
    static void quietFill(QPainter &painter, const QRectF &rect, VexlorQuietFillShape shape, double pressProgress);
    // The hairline divider along the bottom of `rect` (0.5 points, separator colour).
    static void hairline(QPainter &painter, const QRectF &rect);
    // An indeterminate spinner centred in `rect`, its phase taken from `elapsedMs`.
    static void spinner(QPainter &painter, const QRectF &rect, VexlorColor color, qint64 elapsedMs);
    // The symbol `name` centred in `rect` at `pixelSize`, tinted `color`.
    static void symbol(QPainter &painter, const QRectF &rect, const QString &name, int pixelSize, VexlorColor color,
                       double dim = 1.0);
};

} // namespace vexlor
