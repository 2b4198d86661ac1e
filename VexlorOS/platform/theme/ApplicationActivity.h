#pragma once

#include <QObject>

namespace vexlor {

// Tells views when the application becomes active (the window comes to the front again), from
// QGuiApplication::applicationStateChanged. Tests drive `setState` directly, since the offscreen
// platform never changes the application state.
class ApplicationActivity : public QObject {
    Q_OBJECT

public:
    // Follows the running application when `followApplication` is true (and one exists).
    explicit ApplicationActivity(bool followApplication = true, QObject *parent = nullptr);

    bool isActive() const { return m_active; }
    // Records a new state; `becameActive` fires on each move from a non-active state to active.
    void setState(Qt::ApplicationState state);

Q_SIGNALS:
    void becameActive();

private:
    bool m_active = false;
};

} // namespace vexlor
