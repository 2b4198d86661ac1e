#pragma once

// moc cannot read the enumeration macros of these headers, and needs nothing from them.
#ifndef Q_MOC_RUN
#include "VexlorOS/navigation/AppRoute.h"
#include "VexlorOS/navigation/DeepLinkTarget.h"
#endif

#include <QObject>

#include <vector>

namespace vexlor {

using AppRoutePath = std::vector<AppRoute>;

// The window's one navigation state: a root screen, the screens pushed above it (the last one is
// on top), and a counter whose every step asks the window shell to drop its selected session.
// Lives on the GUI thread. A write publishes its property's signal only when the value changes;
// each step of the counter is published.
class AppNavigationController : public QObject {
    Q_OBJECT
    Q_PROPERTY(vexlor::AppRoutePath path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(vexlor::AppRoute root READ root NOTIFY rootChanged)
    Q_PROPERTY(quint64 sessionDeselectTick READ sessionDeselectTick NOTIFY sessionDeselectTickChanged)

public:
    explicit AppNavigationController(QObject *parent = nullptr);

    const AppRoutePath &path() const { return m_path; }
    const AppRoute &root() const { return m_root; }
    quint64 sessionDeselectTick() const { return m_sessionDeselectTick; }

    // Replaces the whole path (a first task opens its conversation this way).
    void setPath(AppRoutePath path);
    void push(AppRoute route);
    // Removes the top screen; on an empty path nothing is written or published.
    void pop();
    // The root, then an empty path.
    void setRoot(AppRoute root);
    // One step of the counter; the largest value steps to 0.
    void deselectSession();
    // Shows the place a link leads to: root, an emptied path, the counter step (kept for session and
    // subagent links, which select a session), then the link's own path.
    void apply(const DeepLinkTarget &target);

    // The screen on top: the last route of the path, or the root.
    AppScreenID topScreenID() const;

Q_SIGNALS:
    void pathChanged();
    void rootChanged();
    void sessionDeselectTickChanged();

private:
    void writeRoot(AppRoute root);

    AppRoutePath m_path;
    AppRoute m_root = AppRoute::Workspaces{};
    quint64 m_sessionDeselectTick = 0;
};

} // namespace vexlor
