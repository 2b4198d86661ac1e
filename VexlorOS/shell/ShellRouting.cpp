/*
 * Folds a navigation path into the shell's state: the selected session and two sheets that exclude
 * each other. Each call settles one matter, sheet routes before conversations, and returns the new
 * state with a replacement path, or nullopt when the path stands. Everything works on copies, so
 * the caller has to apply both results.
 */
#include "VexlorOS/shell/ShellRouting.h"

#include <algorithm>
#include <utility>

namespace vexlor {

namespace {

template <class T> AppRoutePath without(const AppRoutePath &path)
{
    AppRoutePath kept;
    std::copy_if(path.begin(), path.end(), std::back_inserter(kept), [](const AppRoute &r) { return !r.is<T>(); });
    return kept;
}

std::optional<AppRoutePath> changed(const AppRoutePath &before, AppRoutePath after)
{
    if (after == before)
        return std::nullopt;
    return after;
}

} // namespace

ShellRouteStep routeNavigation(const AppRoutePath &path, ShellRouteState state)
{
    // An empty path keeps the selected session and any open sheet.
    if (path.empty())
        return {state, std::nullopt};
    const auto addRepo =
        std::find_if(path.begin(), path.end(), [](const AppRoute &r) { return r.is<AppRoute::AddRepo>(); });
    // The first AddRepo supplies the payload, but all are removed, and a Settings route beside it
    // stays in the returned path.
    if (addRepo != path.end()) {
        const auto *payload = addRepo->as<AppRoute::AddRepo>();
        state = showingAddProject(
            state, AddRepoDL{payload->state, payload->installationId, payload->setupAction, payload->error});
        return {state, changed(path, without<AppRoute::AddRepo>(path))};
    }
    if (std::any_of(path.begin(), path.end(), [](const AppRoute &r) { return r.is<AppRoute::Settings>(); })) {
        state = showingSettings(state);
        return {state, changed(path, without<AppRoute::Settings>(path))};
    }
    // Context and SessionInfo are not listed, so they leave an open sheet up.
    if (std::any_of(path.begin(), path.end(), [](const AppRoute &r) {
            return r.is<AppRoute::Conversation>() || r.is<AppRoute::Subagent>() || r.is<AppRoute::Automations>() ||
                   r.is<AppRoute::AutomationEdit>() || r.is<AppRoute::ProjectSettings>();
        })) {
        state.showSettings = false;
        state.showAddProject = false;
        state.addRepoDL.reset();
    }
    const AppRoute &first = path.front();
    const auto *second = path.size() > 1 ? path[1].as<AppRoute::Conversation>() : nullptr;
    // The conversation becomes state and leaves the path: [Conversation a, Context] selects a and
    // returns [Context].
    if (const auto *conversation = first.as<AppRoute::Conversation>()) {
        state.selectedSessionId = conversation->sessionId;
        return {state, AppRoutePath(path.begin() + 1, path.end())};
    }
    if (first.is<AppRoute::SessionsRepo>() || first.is<AppRoute::SessionsAll>()) {
        if (second) {
            state.selectedSessionId = second->sessionId;
            return {state, AppRoutePath(path.begin() + 2, path.end())};
        }
        // A list route with no conversation right after it clears the selection.
        state.selectedSessionId.reset();
        return {state, AppRoutePath(path.begin() + 1, path.end())};
    }
    // The path stays whole here, so routing it again gives the same state.
    if (second && (first.is<AppRoute::Subagent>() || first.is<AppRoute::Context>() ||
                   first.is<AppRoute::SessionInfo>() || first.is<AppRoute::Automations>() ||
                   first.is<AppRoute::AutomationEdit>() || first.is<AppRoute::ProjectSettings>()))
        state.selectedSessionId = second->sessionId;
    return {state, std::nullopt};
}

ShellRouteState showingSettings(ShellRouteState state)
{
    state.showAddProject = false;
    state.addRepoDL.reset();
    state.showSettings = true;
    return state;
}

// Passing nullopt also drops the payload of an earlier request.
ShellRouteState showingAddProject(ShellRouteState state, std::optional<AddRepoDL> deepLink)
{
    state.showSettings = false;
    state.showAddProject = true;
    state.addRepoDL = std::move(deepLink);
    return state;
}

} // namespace vexlor
