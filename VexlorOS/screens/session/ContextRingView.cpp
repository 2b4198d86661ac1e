/*
 * Draws a clickable usage ring and ties it to a details sheet. A projection change updates the
 * spoken value at once and moves m_shownProgress towards progress(), while paintEvent() takes
 * colour and markers straight from the store. A click does not open the sheet itself: it sets the
 * store's showDetails flag, and the resulting signal reaches onShowDetailsChanged(), which syncs
 * the sheet. Code that changes the flag elsewhere therefore opens or closes the sheet in the same
 * way. A handler given to setOnOpen() replaces this route.
 */
#include "VexlorOS/screens/session/ContextRingView.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/VexlorMotion.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/screens/session/ContextDetailsView.h"
#include "VexlorOS/sessions/ContextStore.h"
#include "VexlorOS/sessions/ContextUsageMapper.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// The projection's spoken sentence as a reader here hears it, once: the name says "Context usage"
// and the hint says what a press does ("Opens context window details"), so neither comes again in
// the value, and a projection still loading names no model ("unavailable for Unavailable").
QString spokenValue(const ContextProjection &projection)
{
    // A sentence such as "Context usage, 42% used. Double tap to open details." first loses its
    // ending, then its opening, and leaves "42% used."
    QString spoken = ContextUsageMapper::accessibilityLabel(projection);
    for (const QString &gesture : {u", Double tap to open details"_s, u" Double tap to open details."_s})
        if (spoken.endsWith(gesture))
            spoken.chop(gesture.size());
    const QString named = u"Context usage, "_s;
    if (spoken.startsWith(named))
        spoken.remove(0, named.size());
    // Without usage (loading, or its fetch failed) the model's name is a placeholder.
    if (!projection.used && !projection.limit)
        spoken.replace(u" for "_s + projection.modelDisplayName, QString());
    return spoken;
}

} // namespace

// Critical and error share the danger colour. Unknown takes the track's own colour, so an arc
// drawn in that state does not stand out from the track.
VexlorColorToken ContextRingView::tint(ContextDisplayState state)
{
    switch (state) {
    case ContextDisplayState::normal:
        return VexlorColorTokens::ringProgress;
    case ContextDisplayState::warning:
        return VexlorColorTokens::ringWarning;
    case ContextDisplayState::high:
        return VexlorColorTokens::high;
    case ContextDisplayState::critical:
    case ContextDisplayState::error:
        return VexlorColorTokens::ringDanger;
    case ContextDisplayState::compacting:
        return VexlorColorTokens::compact;
    case ContextDisplayState::unknown:
        break;
    }
    return VexlorColorTokens::ringTrack;
}

VexlorColorToken ContextRingView::tint() const
{
    return tint(m_store ? m_store->projection().displayState : ContextDisplayState::unknown);
}

ContextRingView::ContextRingView(ContextStore *store, double diameter, double lineWidth, bool compact, QWidget *parent)
    : VexlorButtonBase(VexlorPressStyle::none, parent), m_store(store), m_diameter(diameter), m_lineWidth(lineWidth),
      m_compact(compact), m_scope(new VexlorTaskScope(this))
{
    setObjectName(u"context-ring"_s);
    setAccessibleName(u"Context usage"_s);
    setAccessibleDescription(u"Opens context window details"_s);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    QPointer<ContextStore> guarded = m_store;
    // One refresh each time the ring comes on screen; leaving the screen cancels a pending one.
    refreshContextWhileVisible(m_scope, guarded);

    m_sheet = new SheetBinding(
        this,
        [guarded](QWidget *parent) -> QDialog * {
            // The sheet's view works on the ring's store and is not told to refreshWhenShown(), so
            // opening it adds no refresh of its own.
            auto *details = new ContextDetailsView(guarded);
            auto *sheet = new VexlorSheet(u"Context"_s, details, parent);
            // The sheet takes 60% of the window's height: 1000 gives 600. A window of 300 gives
            // 180, which is not above 200, so the frame is left unset, as it is without a parent.
            const int height = parent && parent->window() ? int(parent->window()->height() * 0.6) : 0;
            if (height > 200)
                sheet->setFrame({VexlorSheet::defaultWidth, height}, VexlorSheet::Sizing::resizable);
            sheet->setSizeGripEnabled(true);
            return sheet;
        },
        [guarded] {
            if (guarded)
                guarded->setShowDetails(false);
        },
        this);

    // A custom handler takes precedence and leaves showDetails untouched, so the ring's own sheet
    // stays closed.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onOpen)
            m_onOpen();
        else if (m_store)
            m_store->setShowDetails(true);
    });
    if (m_store) {
        connect(m_store, &ContextStore::projectionChanged, this, &ContextRingView::onProjectionChanged);
        connect(m_store, &ContextStore::showDetailsChanged, this, &ContextRingView::onShowDetailsChanged);
        // The signals report only later changes, so the present state is read by hand. The arc
        // starts at its value without animation, and details already marked as shown open at once,
        // which requires m_sheet to exist by now.
        m_detailsShown = m_store->showDetails();
        m_shownProgress = progress();
        setVexlorAccessibleValue(this, spokenValue(m_store->projection()));
        if (m_detailsShown)
            m_sheet->sync(true);
    }
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] { update(); });
}

double ContextRingView::progress() const
{
    return m_store ? m_store->projection().ringFraction() : 0;
}

bool ContextRingView::showsCompactionMarker() const
{
    return m_store && m_store->projection().displayState == ContextDisplayState::compacting;
}

bool ContextRingView::showsUnknownMarker() const
{
    return m_store && m_store->projection().displayState == ContextDisplayState::unknown;
}

// A 28-point ring that is not compact gives 28 * (44 / 28) = 44. The max() prevents a division by
// zero for a diameter of 0.
double ContextRingView::hitDiameter() const
{
    return m_compact ? m_diameter : m_diameter * (VexlorLayout::minHitTarget / std::max(m_diameter, 1.0));
}

QSize ContextRingView::sizeHint() const
{
    const int side = m_compact ? int(std::ceil(m_diameter)) : VexlorLayout::minHitTarget;
    return {side, side};
}

bool ContextRingView::hitButton(const QPoint &pos) const
{
    const QPointF centre = QRectF(rect()).center();
    // Half a point is added to measure from the middle of the pixel. In a 44-point square with its
    // centre at 22, pixel (0, 22) is about 21.5 away and counts, while the corner (0, 0) is about
    // 30.4 away and does not.
    const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - centre;
    return std::hypot(d.x(), d.y()) <= hitDiameter() / 2.0;
}

void ContextRingView::onProjectionChanged()
{
    setVexlorAccessibleValue(this, spokenValue(m_store->projection()));
    const double target = progress();
    // The animation starts from what is drawn now, not from the previous target, so a change
    // arriving halfway does not make the arc jump. If vexlorAnimate() returns false, the target is
    // taken at once.
    if (target != m_shownProgress) {
        // The step callback checks this pointer, so a step that arrives after the ring is
        // destroyed does nothing.
        QPointer<ContextRingView> self(this);
        if (!vexlorAnimate(this, m_shownProgress, target, VexlorMotion::standard, [self](double value) {
                if (self) {
                    self->m_shownProgress = value;
                    self->update();
                }
            }))
            m_shownProgress = target;
    }
    update();
}

void ContextRingView::onShowDetailsChanged()
{
    const bool shown = m_store->showDetails();
    // Closing the details returns assistive technologies to the ring.
    if (m_detailsShown && !shown)
        m_ringFocused = true;
    // Stored only after the comparison above, which needs the previous value to tell a closing
    // from a flag that was already false.
    m_detailsShown = shown;
    m_sheet->sync(shown);
}

void ContextRingView::paintEvent(QPaintEvent *)
{
    if (!m_store)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VexlorTheme &theme = VexlorTheme::instance();
    QRectF circle(0, 0, m_diameter, m_diameter);
    // Centred because the widget can be larger than the ring: 28 points in a 44-point square leave
    // 8 on each side, into which half the line width extends.
    circle.moveCenter(QRectF(rect()).center());

    auto stroke = [&](const QColor &color, Qt::PenCapStyle cap) {
        QPen pen(color, m_lineWidth, Qt::SolidLine, cap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        return pen;
    };
    painter.setBrush(Qt::NoBrush);
    painter.setPen(stroke(theme.color(VexlorColorTokens::ringTrack), Qt::FlatCap));
    painter.drawEllipse(circle);

    // Uses the animated value, not progress(). At 0.25 the span is -(0.25 * 360 * 16) = -1440, a
    // quarter turn that ends at three o'clock.
    if (m_shownProgress > 0) {
        painter.setPen(stroke(theme.color(tint()), Qt::RoundCap));
        // From twelve o'clock, clockwise (Qt's angles run counter-clockwise in 1/16 degrees).
        painter.drawArc(circle, 90 * 16, -int(std::round(m_shownProgress * 360 * 16)));
    }
    // Painted after the arc and translucent, so the occupied share stays visible beneath the
    // marker.
    if (showsCompactionMarker()) {
        painter.setPen(stroke(theme.color(VexlorColorTokens::compact, 0.35), Qt::FlatCap));
        painter.drawEllipse(circle);
    }
    if (showsUnknownMarker()) {
        QPen dashed = stroke(theme.color(VexlorColorTokens::ringTrack), Qt::FlatCap);
        // Dash lengths are in units of the pen width: 2 points on, 2 off.
        const double unit = std::max(m_lineWidth, 0.1);
        // With a 3-point line each entry is 2 / 3 of the pen width, which comes to 2 points. The
        // lower bound on the unit keeps a zero line width from dividing by zero.
        dashed.setDashPattern({2 / unit, 2 / unit});
        painter.setPen(dashed);
        painter.drawEllipse(circle);
    }
}

} // namespace vexlor

#include "moc_ContextRingView.cpp"
