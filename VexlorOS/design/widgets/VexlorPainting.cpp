#include "VexlorOS/design/widgets/VexlorPainting.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorSymbol.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"

#include <QHash>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexlor {

namespace {
QColor mix(const QColor &a, const QColor &b, double t)
{
    const auto lerp = [t](float x, float y) { return float(x + (y - x) * t); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
                            lerp(a.alphaF(), b.alphaF()));
}
} // namespace

namespace {

// `top` laid over the opaque `bottom`.
QColor over(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    const auto channel = [a](double t, double b) { return t * a + b * (1 - a); };
    return QColor::fromRgbF(float(channel(top.redF(), bottom.redF())), float(channel(top.greenF(), bottom.greenF())),
                            float(channel(top.blueF(), bottom.blueF())));
}

double luminance(const QColor &c)
{
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A little over 3:1, so that the colours' rounding to whole levels on screen keeps it there.
constexpr double ringContrast = 3.1;

} // namespace

QColor VexlorPainting::focusRingColor(std::optional<VexlorColor> under)
{
    const VexlorTheme &theme = VexlorTheme::instance();
    const bool increased = theme.increasedContrast();
    const QColor canvas = over(theme.color(VexlorColorTokens::canvas), Qt::white);
    const QColor fill = under ? over(theme.color(*under), canvas) : canvas;
    const QColor strong = over(theme.color(VexlorContrast::borderStrong(increased)), canvas);
    // What the ring may lie on besides the canvas and `under`: the raised surface and the resting
    // fills of the controls and rows that take the focus (a selected row's highlight, a card, a
    // field) on either surface, which the painters do not all name. One ring stands from each.
    const QColor raised = over(theme.color(VexlorColorTokens::surfaceRaised), canvas);
    QList<QColor> grounds{canvas, fill, raised};
    for (const VexlorColor &ground :
         {VexlorContrast::fillQuiet(increased), VexlorContrast::fillSubtle(increased),
          VexlorColor(VexlorColorTokens::fillCard), VexlorColor(VexlorColorTokens::fillHighlight)})
        for (const QColor &surface : {canvas, raised})
            grounds.append(over(theme.color(ground), surface));
    // Worked out once for each set of colours: a ring is painted with every focus change.
    static QHash<QList<QRgb>, QRgb> found;
    QList<QRgb> key{strong.rgb()};
    for (const QColor &ground : std::as_const(grounds))
        key.append(ground.rgb());
    if (const auto known = found.constFind(key); known != found.cend())
        return QColor::fromRgb(*known);
    const auto standing = [&](const QColor &ring) {
        double least = std::numeric_limits<double>::max();
        for (const QColor &ground : std::as_const(grounds))
            least = std::min(least, contrast(ring, ground));
        return least;
    };
    QColor best = strong;
    if (standing(strong) < ringContrast) {
        double bestStanding = standing(strong);
        int bestDistance = 256;
        const int lightness = qGray(strong.rgb());
        for (int level = 0; level < 256; ++level) {
            const QColor grey(level, level, level);
            const double s = standing(grey);
            const int distance = std::abs(level - lightness);
            const bool enough = s >= ringContrast;
            const bool bestEnough = bestStanding >= ringContrast;
            if ((enough && (!bestEnough || distance < bestDistance)) || (!enough && !bestEnough && s > bestStanding)) {
                best = grey;
                bestStanding = s;
                bestDistance = distance;
            }
        }
    }
    if (found.size() > 64)
        found.clear();
    found.insert(key, best.rgb());
    return best;
}

std::optional<QColor> VexlorPainting::focusRingLining(std::optional<VexlorColor> under)
{
    if (!under)
        return std::nullopt;
    const VexlorTheme &theme = VexlorTheme::instance();
    const QColor canvas = over(theme.color(VexlorColorTokens::canvas), Qt::white);
    const QColor fill = over(theme.color(*under), canvas);
    const QColor ring = focusRingColor(under);
    const double r = luminance(ring);
    // Lighter or darker than both the canvas outside and the fill inside: the ring is a line.
    if ((r - luminance(canvas)) * (r - luminance(fill)) >= 0)
        return std::nullopt;
    static QHash<QPair<QRgb, QRgb>, QRgb> found;
    const QPair<QRgb, QRgb> key{ring.rgb(), fill.rgb()};
    if (const auto known = found.constFind(key); known != found.cend())
        return QColor::fromRgb(*known);
    QColor best;
    double bestStanding = -1;
    for (int level = 0; level < 256; ++level) {
        const QColor grey(level, level, level);
        const double standing = std::min(contrast(grey, fill), contrast(grey, ring));
        if (standing > bestStanding) {
            best = grey;
            bestStanding = standing;
        }
    }
    if (found.size() > 64)
        found.clear();
    found.insert(key, best.rgb());
    return best;
}

void VexlorPainting::focusRing(QPainter &painter, const QRectF &rect, qreal radius, bool focused,
                               std::optional<VexlorColor> under)
{
    if (!focused)
        return;
    constexpr qreal width = 1.5;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const auto band = [&](const QColor &color, qreal inset) {
        painter.setPen(QPen(color, width));
        const qreal corner = qMax<qreal>(0, radius - inset);
        painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), corner, corner);
    };
    band(focusRingColor(under), width / 2);
    if (const std::optional<QColor> lining = focusRingLining(under))
        band(*lining, width * 3 / 2);
    painter.restore();
}

void VexlorPainting::roundedBox(QPainter &painter, const QRectF &rect, qreal radius, std::optional<VexlorColor> fill,
                                std::optional<VexlorColor> stroke, qreal strokeWidth, double dim)
{
    const VexlorTheme &theme = VexlorTheme::instance();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.color(*fill, dim));
        painter.drawRoundedRect(rect, radius, radius);
    }
    if (stroke && strokeWidth > 0) {
        const qreal inset = strokeWidth / 2;
        painter.setPen(QPen(theme.color(*stroke, dim), strokeWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), qMax<qreal>(0, radius - inset),
                                qMax<qreal>(0, radius - inset));
    }
    painter.restore();
}

void VexlorPainting::quietFill(QPainter &painter, const QRectF &rect, VexlorQuietFillShape shape, double pressProgress)
{
    const VexlorTheme &theme = VexlorTheme::instance();
    const bool increased = theme.increasedContrast();
    const QColor color = mix(theme.color(VexlorContrast::fillQuiet(increased)),
                             theme.color(VexlorContrast::fillQuietPressed(increased)), pressProgress);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    if (shape.kind == VexlorQuietFillShape::Kind::circle) {
        const qreal side = qMin(rect.width(), rect.height());
        painter.drawEllipse(QRectF(0, 0, side, side).translated(rect.center() - QPointF(side / 2, side / 2)));
    } else {
        painter.drawRoundedRect(rect, shape.radius, shape.radius);
    }
    painter.restore();
}

void VexlorPainting::hairline(QPainter &painter, const QRectF &rect)
{
    const VexlorTheme &theme = VexlorTheme::instance();
    const QColor color = theme.color(VexlorContrast::separator(theme.increasedContrast()));
    // Filled without antialiasing, a half-point band covers no whole row of pixels at one device
    // pixel per point and vanishes. The line is laid on whole device pixels instead: as many rows
    // as half a point makes, and never fewer than one, ending on the last row inside `rect`.
    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.type() > QTransform::TxScale || toDevice.m22() <= 0) {
        const qreal height = VexlorHairline::width;
        painter.fillRect(QRectF(rect.left(), rect.bottom() - height, rect.width(), height), color);
        return;
    }
    const qreal scale = toDevice.m22();
    const int rows = qMax(1, qRound(VexlorHairline::width * scale));
    // A little slack: the bottom edge of a widget at a whole point lands on a whole device pixel
    // give or take rounding, and a fraction of a pixel past it is outside.
    const qreal bottom = std::floor(rect.bottom() * scale + toDevice.dy() + 1e-3);
    const qreal top = bottom - rows;
    // Back to the painter's coordinates, a hair inside the rows so no neighbouring row is touched.
    const qreal inset = 1e-3;
    const qreal y0 = (top + inset - toDevice.dy()) / scale;
    const qreal y1 = (bottom - inset - toDevice.dy()) / scale;
    painter.fillRect(QRectF(rect.left(), y0, rect.width(), y1 - y0), color);
}

void VexlorPainting::spinner(QPainter &painter, const QRectF &rect, VexlorColor color, qint64 elapsedMs)
{
    // Eight spokes; the brightest one steps round once a second.
    constexpr int spokes = 8;
    const qreal side = qMin(rect.width(), rect.height());
    const int lead = int((elapsedMs % 1000) * spokes / 1000);
    const QColor base = VexlorTheme::instance().color(color);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center());
    QPen pen(base, qMax<qreal>(1, side / 8), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < spokes; ++i) {
        const int age = (lead - i + spokes) % spokes;
        QColor c = base;
        c.setAlphaF(float(base.alphaF() * (1.0 - 0.8 * age / spokes)));
        pen.setColor(c);
        painter.setPen(pen);
        const qreal angle = 2 * M_PI * i / spokes - M_PI / 2;
        const QPointF dir(qCos(angle), qSin(angle));
        painter.drawLine(dir * side * 0.25, dir * side * 0.45);
    }
    painter.restore();
}

void VexlorPainting::symbol(QPainter &painter, const QRectF &rect, const QString &name, int pixelSize,
                            VexlorColor color, double dim)
{
    const QPixmap pixmap = VexlorSymbol::pixmap(name, pixelSize, VexlorTheme::instance().color(color),
                                                painter.device()->devicePixelRatioF());
    if (pixmap.isNull())
        return;
    painter.save();
    painter.setOpacity(painter.opacity() * dim);
    const QSizeF size = pixmap.deviceIndependentSize();
    painter.drawPixmap(QPointF(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2), pixmap);
    painter.restore();
}

} // namespace vexlor
