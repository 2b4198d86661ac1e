/*
 * Supplies the sample run's expected data and a small model of its navigation, for checks from
 * outside. A check can take a link from deepLinkCases(), read it with parseCase() and turn the
 * target into a route with expectedRoute(), then compare that with the screen the table names. The
 * screen list relies on route types and screen ids sharing one order.
 */
#include "VexlorOS/app/CompositionFixtures.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace vexlor::CompositionFixtures {

NotificationPreferences notificationPreferences()
{
    return {.automationsEnabled = true,
            .masterEnabled = true,
            .sessionsEnabled = true,
            .subagentsEnabled = true,
            .updatedAt = u"2026-07-12T08:00:00Z"_s};
}

const std::vector<DeepLinkCase> &deepLinkCases()
{
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static const std::vector<DeepLinkCase> cases{
        {u"workspaces"_s, u"vexloros://workspaces"_s, AppScreenID::workspaces},
        {u"github-return"_s, u"vexloros://github-callback?state=gh_nonce_abc7"_s, AppScreenID::addRepo},
        {u"vexlor-oauth-return"_s, u"vexloros://oauth/callback?code=c1&state=acct_nonce_xy9"_s, AppScreenID::settings},
        {u"sessions-all-via-stack"_s, u"vexloros://open/sessions/sess_1?workspaceId=ws_a"_s, AppScreenID::conversation},
        {u"live-activity-session"_s, u"vexloros://session/sess_1"_s, AppScreenID::conversation},
        {u"live-activity-subagent"_s, u"vexloros://subagent/child_1?session=sess_1"_s, AppScreenID::subagent},
        {u"live-activity-path"_s, u"vexloros://la/sess_1?subagentId=child_1"_s, AppScreenID::subagent},
        {u"live-activity-la-session"_s, u"vexloros://la/sess_1"_s, AppScreenID::conversation},
        {u"live-activity-path-form"_s, u"vexloros://open/la/sess_1?subagentId=child_1"_s, AppScreenID::subagent},
        {u"automations"_s, u"vexloros://automations"_s, AppScreenID::automations},
        {u"settings"_s, u"vexloros://settings"_s, AppScreenID::settings},
        {u"key-onboard"_s, u"vexloros://key"_s, AppScreenID::keyOnboard},
    };
    return cases;
}

// The ids are numbered from the alternatives of the route variant: index 0 is cast to the id with
// value 0, and so on. The enum must therefore run from zero without gaps in the variant's order; a
// route type inserted in the middle needs its id at the same place.
std::vector<AppScreenID> allScreenIDs()
{
    std::vector<AppScreenID> ids;
    for (size_t index = 0; index < std::variant_size_v<AppRoute::Value>; ++index)
        ids.push_back(static_cast<AppScreenID>(index));
    return ids;
}

QStringList featureNames()
{
    return {u"AgentsInbox"_s,  u"Automations"_s, u"Composer"_s,  u"Context"_s,
            u"Conversation"_s, u"Settings"_s,    u"Subagents"_s, u"Workspaces"_s};
}

// Strict mode refuses malformed text instead of repairing it. An empty string is refused here as
// well and never reaches the router.
DeepLinkTarget parseCase(const QString &urlText, const DeepLinkRouter &router)
{
    const QUrl url(urlText, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return DeepLinkTarget::Unavailable{};
    return router.parse(url);
}

// The branches are chosen at compile time, one for each type the target can hold. A new target
// type without a branch still compiles and gives no route, so it has to be added here by hand.
std::optional<AppRoute> expectedRoute(const DeepLinkTarget &target)
{
    return std::visit(
        [](const auto &value) -> std::optional<AppRoute> {
            using T = std::decay_t<decltype(value)>;
            // The callback fields travel on into the route, whereas an OAuth return opens plain
            // Settings and drops its code and state.
            if constexpr (std::is_same_v<T, DeepLinkTarget::AddRepo>)
                return AppRoute::AddRepo{value.state, value.installationId, value.setupAction, value.error};
            else if constexpr (std::is_same_v<T, DeepLinkTarget::VexlorOAuth> ||
                               std::is_same_v<T, DeepLinkTarget::Settings>)
                return AppRoute::Settings{};
            else if constexpr (std::is_same_v<T, DeepLinkTarget::Conversation>)
                return AppRoute::Conversation{value.sessionId};
            else if constexpr (std::is_same_v<T, DeepLinkTarget::Subagent>)
                return AppRoute::Subagent{value.sessionId, value.subagentId};
            else if constexpr (std::is_same_v<T, DeepLinkTarget::Automations>)
                return AppRoute::Automations{value.workspaceId};
            else if constexpr (std::is_same_v<T, DeepLinkTarget::Workspaces>)
                return AppRoute::Workspaces{};
            else if constexpr (std::is_same_v<T, DeepLinkTarget::KeyOnboard>)
                return AppRoute::KeyOnboard{};
            else
                return std::nullopt;
        },
        target.value);
}

} // namespace vexlor::CompositionFixtures
