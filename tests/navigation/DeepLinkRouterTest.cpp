#include "VexlorOS/navigation/DeepLinkRouter.h"
#include "VexlorOS/navigation/AppNavigationController.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace deep_link_router_test {
using T = DeepLinkTarget;

namespace {

const std::optional<QString> none;

DeepLinkTarget parse(const QString &text)
{
    return DeepLinkRouter(u"vexloros"_s).parse(QUrl(text));
}

struct LinkCase {
    const char *url;
    DeepLinkTarget expected;
};

void expectLinks(const std::vector<LinkCase> &cases)
{
    for (const LinkCase &c : cases)
        EXPECT_EQ(parse(QString::fromUtf8(c.url)), c.expected) << c.url;
}

} // namespace

TEST(DeepLinkRouter, HostForms)
{
    expectLinks({
        {"vexloros://workspaces", T::Workspaces{}},
        {"vexloros://anything-else", T::Workspaces{}},
        {"vexloros:", T::Workspaces{}},
        {"vexloros://session/sess_1", T::Conversation{u"sess_1"_s, none}},
        {"vexloros://session?sessionId=sess_2&workspaceId=ws_a", T::Conversation{u"sess_2"_s, u"ws_a"_s}},
        {"vexloros://session/sess_1?subagentId=child_1", T::Subagent{u"sess_1"_s, u"child_1"_s, none}},
        // An empty subagent id on the host form is ignored.
        {"vexloros://session/sess_1?subagentId=", T::Conversation{u"sess_1"_s, none}},
        {"vexloros://session", T::Unavailable{}},
        {"vexloros://subagent/child_1?session=sess_1", T::Subagent{u"sess_1"_s, u"child_1"_s, none}},
        {"vexloros://subagent?subagentId=child_1&sessionId=sess_1&workspaceId=ws_a",
         T::Subagent{u"sess_1"_s, u"child_1"_s, u"ws_a"_s}},
        // "session" wins over "sessionId".
        {"vexloros://subagent/child_1?sessionId=sess_b&session=sess_a", T::Subagent{u"sess_a"_s, u"child_1"_s, none}},
        {"vexloros://subagent/child_1", T::Unavailable{}},
        {"vexloros://la/sess_1", T::Conversation{u"sess_1"_s, none}},
        {"vexloros://la/sess_1?subagentId=child_1", T::Subagent{u"sess_1"_s, u"child_1"_s, none}},
        {"vexloros://live-activity?session=sess_3", T::Conversation{u"sess_3"_s, none}},
        // The host form prefers the path over the query.
        {"vexloros://la/sess_path?sessionId=sess_query", T::Conversation{u"sess_path"_s, none}},
        {"vexloros://automations", T::Automations{none}},
        {"vexloros://automations?workspaceId=ws_a", T::Automations{u"ws_a"_s}},
        {"vexloros://settings", T::Settings{}},
        {"vexloros://key", T::KeyOnboard{}},
        {"vexloros://add-repo?state=s1&installation_id=42", T::AddRepo{u"s1"_s, u"42"_s, none, none}},
    });
}

TEST(DeepLinkRouter, SegmentForms)
{
    expectLinks({
        {"vexloros://open/workspaces", T::Workspaces{}},
        {"vexloros://open/add-repo?setup_action=install", T::AddRepo{none, none, u"install"_s, none}},
        {"vexloros://open/github?state=s", T::AddRepo{u"s"_s, none, none, none}},
        {"vexloros://open/oauth-callback?error=denied", T::VexlorOAuth{none, none, u"denied"_s}},
        {"vexloros://open/settings", T::Settings{}},
        {"vexloros://open/key", T::KeyOnboard{}},
        {"vexloros://open/automations?workspaceId=ws_a", T::Automations{u"ws_a"_s}},
        {"vexloros://open/sessions/sess_1?workspaceId=ws_a", T::Conversation{u"sess_1"_s, u"ws_a"_s}},
        {"vexloros://open/sessions/sess_1/subagents/child_1", T::Subagent{u"sess_1"_s, u"child_1"_s, none}},
        {"vexloros://open/sessions/sess_1/subagents", T::Conversation{u"sess_1"_s, none}},
        {"vexloros://open/sessions", T::Unavailable{}},
        // The path "session" form does not consult a subagent id.
        {"vexloros://open/session/sess_1?subagentId=child_1", T::Conversation{u"sess_1"_s, none}},
        {"vexloros://open/session", T::Unavailable{}},
        {"vexloros://open/subagent/child_1?sessionId=sess_1", T::Subagent{u"sess_1"_s, u"child_1"_s, none}},
        {"vexloros://open/subagent/child_1", T::Unavailable{}},
        {"vexloros://open/la/sess_1?subagentId=child_1", T::Subagent{u"sess_1"_s, u"child_1"_s, none}},
        // The path form prefers the query's session id over the path.
        {"vexloros://open/live-activity/sess_path?sessionId=sess_query", T::Conversation{u"sess_query"_s, none}},
        {"vexloros://open/la", T::Unavailable{}},
        {"vexloros://open/Sessions/sess_1", T::Unavailable{}},
        {"vexloros://open/nowhere", T::Unavailable{}},
        // Doubled, leading and trailing slashes add no segment.
        {"vexloros://open//sessions///sess_1/", T::Conversation{u"sess_1"_s, none}},
    });
}

TEST(DeepLinkRouter, CallbacksAndQueryItems)
{
    expectLinks({
        {"vexloros://github-callback?state=gh_nonce_abc7", T::AddRepo{u"gh_nonce_abc7"_s, none, none, none}},
        {"vexloros://github?installation_id=9&installationId=7&setupAction=update&setup_action=install&error=e",
         T::AddRepo{none, u"7"_s, u"update"_s, u"e"_s}},
        {"vexloros://oauth/callback?code=a1&state=acct_nonce_xy9", T::VexlorOAuth{u"acct_nonce_xy9"_s, u"a1"_s, none}},
        // An item without "=" has no value; one with "=" and nothing after has the empty value.
        {"vexloros://oauth?state&code=", T::VexlorOAuth{none, u""_s, none}},
        // Percent-encoded names and values are decoded; "+" stays a plus.
        {"vexloros://oauth?st%61te=a%20b+c", T::VexlorOAuth{u"a b+c"_s, none, none}},
        // A repeated name still yields a target.
        {"vexloros://automations?workspaceId=ws_a&workspaceId=ws_b", T::Automations{u"ws_a"_s}},
    });
}

TEST(DeepLinkRouter, SchemeAndLetterCase)
{
    expectLinks({
        {"VEXLOROS://SESSION/sess_1", T::Conversation{u"sess_1"_s, none}},
        {"VexlorOS://Settings", T::Settings{}},
        {"https://vexlor.example/sessions/sess_1", T::Conversation{u"sess_1"_s, none}},
        {"https://any.host.example/open/sessions/sess_9", T::Unavailable{}},
        {"HTTPS://www.example.org/settings", T::Settings{}},
        {"http://vexlor.example/sessions/sess_1", T::Unavailable{}},
        {"otherapp://session/sess_1", T::Unavailable{}},
        {"/sessions/sess_1", T::Unavailable{}},
        {"", T::Unavailable{}},
    });
    // A router with a different scheme accepts its own.
    EXPECT_EQ(DeepLinkRouter(u"Vexloros-Dev"_s).parse(QUrl(u"vexloros-dev://key"_s)), DeepLinkTarget(T::KeyOnboard{}));
    EXPECT_EQ(DeepLinkRouter(u"vexloros"_s).parse(QUrl()), DeepLinkTarget(T::Unavailable{}));
}

// Ids from a link become route fields and request path segments: an id that could walk out of its
// segment, or that names nothing, never reaches them.
TEST(DeepLinkRouter, UnusableIdsAreRefused)
{
    expectLinks({
        {"vexloros://session/..", T::Unavailable{}},
        {"vexloros://session/.", T::Unavailable{}},
        {"vexloros://session?sessionId=a%2Fb", T::Unavailable{}},
        {"vexloros://session?sessionId=..%2F..%2Faccount", T::Unavailable{}},
        {"vexloros://session/sess_1?workspaceId=..", T::Unavailable{}},
        {"vexloros://session/sess_1?subagentId=..", T::Unavailable{}},
        {"vexloros://session?sessionId=sess%0A1", T::Unavailable{}},
        {"vexloros://session?sessionId=sess%001", T::Unavailable{}},
        {"vexloros://subagent/child%7F?session=sess_1", T::Unavailable{}},
        {"vexloros://automations?workspaceId=ws%2F..", T::Unavailable{}},
        {"vexloros://open/sessions/sess_1/subagents/..", T::Unavailable{}},
        // A required id left empty is missing.
        {"vexloros://session?sessionId=", T::Unavailable{}},
        {"vexloros://subagent/child_1?session=", T::Unavailable{}},
        {"vexloros://open/subagent/child_1?sessionId=&workspaceId=ws_a", T::Unavailable{}},
        {"vexloros://open/la?sessionId=", T::Unavailable{}},
        // Ids with dots, spaces or other characters that stay inside a segment are fine.
        {"vexloros://session/sess.1?workspaceId=ws%20a", T::Conversation{u"sess.1"_s, u"ws a"_s}},
        {"vexloros://session/...", T::Conversation{u"..."_s, none}},
    });
    const std::vector<std::pair<QString, bool>> ids = {
        {u"sess_1"_s, true}, {u""_s, false},         {u"."_s, false},    {u".."_s, false},
        {u"a/b"_s, false},   {u"a\u0085b"_s, false}, {u"a\tb"_s, false}, {u"é"_s, true},
    };
    for (const auto &[id, usable] : ids)
        EXPECT_EQ(DeepLinkRouter::isUsableId(id), usable) << id.toStdString();
}

// An optional id written with "=" and nothing after it names nothing: the link opens its target
// without it, as if the item were not there.
TEST(DeepLinkRouter, AnEmptyOptionalIdOpensItsTargetWithoutIt)
{
    expectLinks({
        {"vexloros://session/sess_1?workspaceId=", T::Conversation{u"sess_1"_s, none}},
        {"vexloros://session?sessionId=sess_1&workspaceId=&subagentId=", T::Conversation{u"sess_1"_s, none}},
        {"vexloros://open/sessions/sess_1?workspaceId=", T::Conversation{u"sess_1"_s, none}},
        {"vexloros://open/session/sess_1?workspaceId=", T::Conversation{u"sess_1"_s, none}},
        {"vexloros://open/sessions/sess_1/subagents/child_1?workspaceId=",
         T::Subagent{u"sess_1"_s, u"child_1"_s, none}},
        {"vexloros://la/sess_1?workspaceId=", T::Conversation{u"sess_1"_s, none}},
        {"vexloros://la/sess_1?subagentId=child_1&workspaceId=", T::Subagent{u"sess_1"_s, u"child_1"_s, none}},
        {"vexloros://open/la/sess_1?workspaceId=", T::Conversation{u"sess_1"_s, none}},
        {"vexloros://open/la/sess_1?subagentId=", T::Conversation{u"sess_1"_s, none}},
        {"vexloros://open/la/sess_1?subagentId=&workspaceId=ws_a", T::Conversation{u"sess_1"_s, u"ws_a"_s}},
        // An empty query session id gives way to the path's.
        {"vexloros://open/la/sess_1?sessionId=", T::Conversation{u"sess_1"_s, none}},
        {"vexloros://automations?workspaceId=", T::Automations{none}},
        {"vexloros://open/automations?workspaceId=", T::Automations{none}},
        {"vexloros://subagent/child_1?session=sess_1&workspaceId=", T::Subagent{u"sess_1"_s, u"child_1"_s, none}},
        // An empty "session" gives way to "sessionId".
        {"vexloros://subagent/child_1?session=&sessionId=sess_1", T::Subagent{u"sess_1"_s, u"child_1"_s, none}},
    });
}

// The twelve links a user-interface run opens, each with the screen that must end up on top of a
// fresh navigation after the link is applied.
TEST(DeepLinkRouter, FixtureLinksOpenTheirScreens)
{
    struct Case {
        const char *url;
        AppScreenID screen;
    };
    const std::vector<Case> cases = {
        {"vexloros://workspaces", AppScreenID::workspaces},
        {"vexloros://github-callback?state=gh_nonce_abc7", AppScreenID::addRepo},
        {"vexloros://oauth/callback?code=a1&state=acct_nonce_xy9", AppScreenID::settings},
        {"vexloros://open/sessions/sess_1?workspaceId=ws_a", AppScreenID::conversation},
        {"vexloros://session/sess_1", AppScreenID::conversation},
        {"vexloros://subagent/child_1?session=sess_1", AppScreenID::subagent},
        {"vexloros://la/sess_1?subagentId=child_1", AppScreenID::subagent},
        {"vexloros://la/sess_1", AppScreenID::conversation},
        {"vexloros://open/la/sess_1?subagentId=child_1", AppScreenID::subagent},
        {"vexloros://automations", AppScreenID::automations},
        {"vexloros://settings", AppScreenID::settings},
        {"vexloros://key", AppScreenID::keyOnboard},
    };
    for (const Case &c : cases) {
        AppNavigationController navigation;
        navigation.apply(parse(QString::fromUtf8(c.url)));
        EXPECT_EQ(toRaw(navigation.topScreenID()), toRaw(c.screen)) << c.url;
    }
}

} // namespace deep_link_router_test
