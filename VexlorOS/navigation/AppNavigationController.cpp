/*
 * Holds the window's root screen and the path above it, and turns a parsed link into both. Plain
 * navigation goes through push, pop, setPath and setRoot. A link goes through apply, which resets
 * the state first and then asks targetPath which screens to stack. Listeners hear of root, path
 * and counter separately, so a handler can run while a link is only partly applied.
 */
#include "VexlorOS/navigation/AppNavigationController.h"

#include "VexlorOS/model/SetIfChanged.h"

namespace vexlor {

namespace {

// The list screen a session link opens above: the session's project when the link names one
// (shown under its id until the list loads its name), else all sessions.
AppRoute sessionListRoute(const std::optional<QString> &workspaceId)
{
    if (workspaceId)
        return AppRoute::SessionsRepo{*workspaceId, *workspaceId};
    return AppRoute::SessionsAll{};
}

// The path a target shows above the root; nothing for targets that show the root itself.
std::optional<AppRoutePath> targetPath(const DeepLinkTarget &target)
{
    using T = DeepLinkTarget;
    if (const auto *addRepo = target.as<T::AddRepo>())
        return AppRoutePath{
            AppRoute::AddRepo{addRepo->state, addRepo->installationId, addRepo->setupAction, addRepo->error}};
    // Both targets end on the settings screen; the route carries none of the OAuth values.
    if (target.is<T::VexlorOAuth>() || target.is<T::Settings>())
        return AppRoutePath{AppRoute::Settings{}};
    if (const auto *conversation = target.as<T::Conversation>())
        return AppRoutePath{sessionListRoute(conversation->workspaceId),
                            AppRoute::Conversation{conversation->sessionId}};
    if (const auto *subagent = target.as<T::Subagent>())
        return AppRoutePath{sessionListRoute(subagent->workspaceId), AppRoute::Conversation{subagent->sessionId},
                            AppRoute::Subagent{subagent->sessionId, subagent->subagentId}};
    if (const auto *automations = target.as<T::Automations>())
        return AppRoutePath{AppRoute::Automations{automations->workspaceId}};
    // For example, an onboarding link lands here: apply has already made that screen the root, so
    // the path stays empty.
    return std::nullopt;
}

} // namespace

AppNavigationController::AppNavigationController(QObject *parent) : QObject(parent) {}

void AppNavigationController::setPath(AppRoutePath path)
{
    setIfChanged(m_path, std::move(path), this, &AppNavigationController::pathChanged);
}

void AppNavigationController::push(AppRoute route)
{
    // Adding a route always changes the path, so the signal needs no comparison.
    m_path.push_back(std::move(route));
    Q_EMIT pathChanged();
}

void AppNavigationController::pop()
{
    if (m_path.empty())
        return;
    m_path.pop_back();
    Q_EMIT pathChanged();
}

void AppNavigationController::writeRoot(AppRoute root)
{
    setIfChanged(m_root, std::move(root), this, &AppNavigationController::rootChanged);
}

void AppNavigationController::setRoot(AppRoute root)
{
    // A directly connected rootChanged handler still sees the old path, since it is emptied
    // afterwards.
    writeRoot(std::move(root));
    setPath({});
}

void AppNavigationController::deselectSession()
{
    ++m_sessionDeselectTick; // unsigned: wraps to 0 after the largest value
    Q_EMIT sessionDeselectTickChanged();
}

void AppNavigationController::apply(const DeepLinkTarget &target)
{
    using T = DeepLinkTarget;
    writeRoot(target.is<T::KeyOnboard>() ? AppRoute(AppRoute::KeyOnboard{}) : AppRoute(AppRoute::Workspaces{}));
    // Opening the conversation already on top therefore publishes two path changes, first the
    // empty path and then the same one again.
    setPath({});
    if (!target.is<T::Conversation>() && !target.is<T::Subagent>())
        deselectSession();
    if (auto path = targetPath(target))
        setPath(std::move(*path));
}

AppScreenID AppNavigationController::topScreenID() const
{
    return m_path.empty() ? m_root.screenID() : m_path.back().screenID();
}

} // namespace vexlor

#include "moc_AppNavigationController.cpp"
