/*
 * Draws scroll bars from the theme's colours and lays out their parts, passing every other control
 * on to the Fusion base. Drawing asks subControlRect for the handle's place, so a change to that
 * geometry moves the painted handle as well. Colours are read from the theme at each paint, and a
 * theme change triggers a repaint of the scroll bars.
 */
#include "VexlorOS/design/widgets/VexlorStyle.h"

#include "VexlorOS/design/widgets/VexlorPainting.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <algorithm>

namespace vexlor {

namespace {

// The handle's inset from the track's long edges and from its ends.
constexpr int handleInsetAcross = 3;
constexpr int handleInsetAlong = 2;

} // namespace

VexlorStyle::VexlorStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
    // The scheme changes the palette, which repaints every widget; the contrast setting does not.
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [] {
        // The style keeps no list of the bars it has drawn, so it looks through all widgets of the
        // application.
        for (QWidget *widget : QApplication::allWidgets())
            if (qobject_cast<QScrollBar *>(widget))
                widget->update();
    });
}

void VexlorStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                     const QWidget *widget) const
{
    // The cast gives null for an option of another type, in which case the base style draws.
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const VexlorTheme &theme = VexlorTheme::instance();
    const bool increased = theme.increasedContrast();
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const QRect track = bar->rect;
    painter->save();
    // The canvas goes down first, so whatever the subtle fill lets through is the canvas colour.
    painter->fillRect(track, theme.color(VexlorColorTokens::canvas));
    painter->fillRect(track, theme.color(VexlorContrast::fillSubtle(increased)));
    // A hairline on the edge towards the content.
    const bool rightToLeft = bar->direction == Qt::RightToLeft;
    // A vertical bar has its content on the left, or on the right in a right-to-left layout; a
    // horizontal bar has it above. QRect::right() is the last column inside the rectangle, so the
    // line stays within the track.
    const QRect edge = horizontal    ? QRect(track.left(), track.top(), track.width(), 1)
                       : rightToLeft ? QRect(track.right(), track.top(), 1, track.height())
                                     : QRect(track.left(), track.top(), 1, track.height());
    painter->fillRect(edge, theme.color(VexlorContrast::separator(increased)));

    // Asked through proxy() so that a style wrapped around this one can still adjust the geometry.
    const QRect slider = proxy()->subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
    // With nothing to scroll just the track is drawn.
    if (bar->maximum > bar->minimum && slider.isValid()) {
        // The insets swap with the orientation: a vertical slider 14 wide and 50 long becomes a
        // handle of 8 by 46, with a radius of 4.
        const QRectF handle = QRectF(slider).adjusted(
            horizontal ? handleInsetAlong : handleInsetAcross, horizontal ? handleInsetAcross : handleInsetAlong,
            horizontal ? -handleInsetAlong : -handleInsetAcross, horizontal ? -handleInsetAcross : -handleInsetAlong);
        const bool onHandle = bar->activeSubControls & SC_ScrollBarSlider;
        // The mouse-over state describes the whole bar, so the active part must be the handle too;
        // otherwise hovering over the track would highlight it.
        const bool engaged = onHandle && (bar->state & (State_MouseOver | State_Sunken));
        // At rest the strong border colour as the focus ring shows it, 3:1 from the track as from
        // every ground a control lies on; under the pointer and while dragged the secondary text
        // colour, stronger still.
        QColor colour = engaged ? theme.color(VexlorColorTokens::textSecondary)
                                : VexlorPainting::focusRingColor(VexlorContrast::fillSubtle(increased));
        // Scales the colour's own alpha, so an already translucent colour becomes fainter still.
        if (!(bar->state & State_Enabled))
            colour.setAlphaF(colour.alphaF() * 0.5);
        const qreal radius = std::min(handle.width(), handle.height()) / 2;
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawRoundedRect(handle, radius, radius);
    }
    painter->restore();
}

QRect VexlorStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                                  const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    const QRect whole = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? whole.width() : whole.height();
    // Widened first, because the difference of two ints can exceed an int, as can the product
    // below.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    // The handle's length is the visible share of the whole, at least the style's least.
    int handle = length;
    if (range > 0) {
        // For a length of 200, a page step of 100 and a range of 300 this is 200 * 100 / 400 = 50.
        // Without a range the handle keeps the full length.
        const qint64 shown = qint64(length) * bar->pageStep / (range + bar->pageStep);
        handle = int(std::clamp<qint64>(shown, proxy()->pixelMetric(PM_ScrollBarSliderMin, bar, widget), length));
    }
    // The handle travels over the length it does not cover: in the same example 150, so position
    // 150 of 0 to 300 starts it at 75.
    const int start =
        sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - handle, bar->upsideDown);
    const auto along = [&](int from, int to) {
        return horizontal ? QRect(from, 0, to - from, whole.height()) : QRect(0, from, whole.width(), to - from);
    };
    QRect rect;
    switch (subControl) {
    case SC_ScrollBarGroove:
        rect = along(0, length);
        break;
    case SC_ScrollBarSlider:
        rect = along(start, start + handle);
        break;
    // The two page areas fill what the handle leaves, without gap or overlap: 0 to 75 before it
    // and 125 to 200 after it in the example above.
    case SC_ScrollBarSubPage:
        rect = along(0, start);
        break;
    case SC_ScrollBarAddPage:
        rect = along(start + handle, length);
        break;
    // Empty rectangles leave the arrow buttons no area to be drawn or clicked in.
    case SC_ScrollBarSubLine:
    case SC_ScrollBarAddLine:
        return {};
    default:
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
    // Everything above is computed left to right; this mirrors it for right-to-left layouts, where
    // a handle at 0 to 50 of 200 lands at 150 to 200.
    return visualRect(bar->direction, whole, rect);
}

} // namespace vexlor
