/*
 * Draws three dots and moves a highlight through them with a coroutine that runs while the widget
 * is visible. Each step advances m_phase and requests a repaint, and paintEvent takes the strength
 * of each dot from opacity. Under reduce motion the coroutine ends at once and opacity ignores the
 * phase.
 */
#include "VexlorOS/screens/session/SubagentChromeDots.h"

#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/platform/async/IntervalWait.h"

#include <QPainter>
#include <QPointer>
#include <QShowEvent>

using namespace Qt::StringLiterals;

namespace vexlor {

SubagentChromeDots::SubagentChromeDots(SessionScreenTimers timers, QWidget *parent)
    : QWidget(parent), m_timers(std::move(timers))
{
    setProperty("vexlorAccessibleKind", u"hidden"_s);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] { update(); });
    m_tasks = new VexlorTaskScope(this);
    // The task gets a weak pointer and copies of the timer values, so a wait that ends after the
    // widget is gone reads none of its members.
    QPointer<SubagentChromeDots> self(this);
    SessionScreenTimers::Wait wait = m_timers.wait;
    const std::chrono::milliseconds step = m_timers.dotsStep;
    m_tasks->whileVisible([self, wait, step](CancelToken token) { return animate(self, wait, step, token); });
}

QSize SubagentChromeDots::sizeHint() const
{
    // Three dots and the two gaps between them: 3 * 4 + 2 * 3 = 18 wide, and 4 high.
    return {3 * diameter + 2 * spacing, diameter};
}

double SubagentChromeDots::opacity(int index) const
{
    if (VexlorTheme::instance().reduceMotion())
        return 1.0;
    return index == m_phase ? 1.0 : dimmed;
}

void SubagentChromeDots::showEvent(QShowEvent *event)
{
    // Each appearance starts from the first dot.
    if (!event->spontaneous())
        m_phase = 0;
    QWidget::showEvent(event);
}

QCoro::Task<> SubagentChromeDots::animate(QPointer<SubagentChromeDots> dots, SessionScreenTimers::Wait wait,
                                          std::chrono::milliseconds step, CancelToken token)
{
    if (VexlorTheme::instance().reduceMotion())
        co_return;
    for (;;) {
        QCoro::Task<bool> pause = waitOut(wait, step, token);
        const bool passed = co_await std::move(pause);
        // The widget can be destroyed during the wait, so the pointer is tested before the phase
        // is touched.
        if (!passed || !dots)
            co_return;
        // The phase runs 0, 1, 2 and wraps, as (2 + 1) % 3 is 0.
        dots->m_phase = (dots->m_phase + 1) % 3;
        dots->update();
    }
}

void SubagentChromeDots::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal top = (height() - diameter) / 2.0;
    for (int index = 0; index < 3; ++index) {
        painter.setBrush(VexlorTheme::instance().color(VexlorColorTokens::statusRunning, opacity(index)));
        // The left edges fall at 0, 7 and 14.
        painter.drawEllipse(QRectF(index * (diameter + spacing), top, diameter, diameter));
    }
}

} // namespace vexlor

#include "moc_SubagentChromeDots.cpp"
