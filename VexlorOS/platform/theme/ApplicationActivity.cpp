/*
 * Turns the application's state changes into one signal for each move from non-active to active,
 * using the last recorded state to ignore repeats.
 */
#include "VexlorOS/platform/theme/ApplicationActivity.h"

#include <QGuiApplication>

namespace vexlor {

ApplicationActivity::ApplicationActivity(bool followApplication, QObject *parent) : QObject(parent)
{
    if (!followApplication || !qGuiApp)
        return;
    // The starting state is recorded without a signal.
    m_active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &ApplicationActivity::setState);
}

void ApplicationActivity::setState(Qt::ApplicationState state)
{
    const bool active = state == Qt::ApplicationActive;
    const bool became = active && !m_active;
    // Stored before the signal, so slots already see isActive() as true.
    m_active = active;
    if (became)
        Q_EMIT becameActive();
}

} // namespace vexlor

#include "moc_ApplicationActivity.cpp"
