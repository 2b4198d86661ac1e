/*
 * Paints a status kind as a still dot or a turning spinner inside one fixed frame. The widget
 * subscribes to the shared motion clock only while it is visible and its status is the spinning
 * one; a status change, showing and hiding each settle that anew. Painting derives everything from
 * the status and the clock's elapsed time.
 */
#include "VexlorOS/design/widgets/VexlorStatusDot.h"

#include "VexlorOS/design/VexlorStatusTint.h"
#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/design/widgets/VexlorPainting.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"

#include <QPainter>

namespace vexlor {

VexlorStatusDot::VexlorStatusDot(VexlorStatusKind status, QWidget *parent) : QWidget(parent), m_status(status)
{
    installVexlorAccessibility();
    setProperty("vexlorAccessibleKind", QStringLiteral("hidden"));
    setFixedSize(frame, frame);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] { update(); });
    connect(&VexlorTheme::instance().motionClock(), &VexlorMotionClock::tick, this, [this] {
        // The clock is shared, so its ticks can also reach a dot that is standing still; that one
        // skips the repaint.
        if (showsSpinner())
            update();
    });
}

void VexlorStatusDot::setStatus(VexlorStatusKind status)
{
    if (status == m_status)
        return;
    m_status = status;
    updateClock();
    update();
}

void VexlorStatusDot::updateClock()
{
    VexlorMotionClock &clock = VexlorTheme::instance().motionClock();
    // Qt marks a widget visible before it sends the show event, so the call from showEvent already
    // passes this test.
    if (showsSpinner() && isVisible())
        clock.subscribe(this, true);
    else
        clock.unsubscribe(this);
}

void VexlorStatusDot::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateClock();
}

void VexlorStatusDot::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    VexlorTheme::instance().motionClock().unsubscribe(this);
}

void VexlorStatusDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF box(0, 0, frame, frame);
    if (showsSpinner()) {
        VexlorPainting::spinner(painter, box, VexlorColorTokens::textSecondary,
                                VexlorTheme::instance().motionClock().elapsedMs());
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(VexlorTheme::instance().color(tint(m_status)));
    // (10 - 8) / 2.0 leaves 1 point on each side; dividing as a real number keeps the dot centred
    // for odd differences too.
    const qreal inset = (frame - dot) / 2.0;
    painter.drawEllipse(box.adjusted(inset, inset, -inset, -inset));
}

} // namespace vexlor

#include "moc_VexlorStatusDot.cpp"
