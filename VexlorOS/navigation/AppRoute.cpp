/*
 * Hashes a route so that equal routes get equal hashes, as Qt's hash containers require. The case
 * index goes in first, then the payload fields through RouteHasher.
 */
#include "VexlorOS/navigation/AppRoute.h"

#include <QHashFunctions>

namespace vexlor {

namespace {

struct RouteHasher {
    size_t seed;
    QtPrivate::QHashCombine combine{};

    void feed(const QString &text) { seed = combine(seed, text); }
    void feed(const std::optional<QString> &text)
    {
        // The flag keeps an absent text apart from an empty one, which equality also treats as
        // different.
        seed = combine(seed, text.has_value() ? 1 : 0);
        if (text)
            seed = combine(seed, *text);
    }
    // The comma fold runs left to right, so field order is part of the hash.
    template <class... Fields> void feedAll(const Fields &...fields) { (feed(fields), ...); }
};

} // namespace

size_t qHash(const AppRoute &route, size_t seed) noexcept
{
    // Mixing in the index separates cases with the same payload: Conversation (4) and SessionInfo
    // (7) both hold just a session id.
    RouteHasher hasher{QtPrivate::QHashCombine{}(seed, route.value.index())};
    // Cases without a branch, such as Settings, have no fields, so their index is enough. A new
    // case with fields needs a branch, or its routes would all share one hash.
    std::visit(
        [&hasher](const auto &payload) {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, AppRoute::AddRepo>)
                hasher.feedAll(payload.state, payload.installationId, payload.setupAction, payload.error);
            else if constexpr (std::is_same_v<T, AppRoute::SessionsRepo> ||
                               std::is_same_v<T, AppRoute::ProjectSettings>)
                hasher.feedAll(payload.workspaceId, payload.displayName);
            else if constexpr (std::is_same_v<T, AppRoute::Conversation> || std::is_same_v<T, AppRoute::SessionInfo>)
                hasher.feedAll(payload.sessionId);
            else if constexpr (std::is_same_v<T, AppRoute::Subagent>)
                hasher.feedAll(payload.sessionId, payload.subagentId);
            else if constexpr (std::is_same_v<T, AppRoute::Context>)
                hasher.feedAll(payload.sessionId, payload.subagentId);
            else if constexpr (std::is_same_v<T, AppRoute::Automations>)
                hasher.feedAll(payload.workspaceId);
            else if constexpr (std::is_same_v<T, AppRoute::AutomationEdit>)
                hasher.feedAll(payload.automationId, payload.workspaceId);
        },
        route.value);
    return hasher.seed;
}

} // namespace vexlor
