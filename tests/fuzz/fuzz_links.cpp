// Links from outside the app: the single-instance socket's messages, the launch argument, deep
// links and browser callbacks. Whatever arrives, only links of the app's own scheme get through,
// and no id that could leave its path segment reaches a route.

#include "VexlorOS/navigation/DeepLinkRouter.h"
#include "VexlorOS/platform/VexlorURLSchemeIntake.h"
#include "VexlorOS/projects/AddRepoStore.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

bool isOwnScheme(const QUrl &url)
{
    return url.isValid() && url.scheme().compare(u"vexloros"_s, Qt::CaseInsensitive) == 0;
}

void checkId(const QString &id, const char *what)
{
    VEXLOR_FUZZ_CHECK(DeepLinkRouter::isUsableId(id),
                      std::string(what) + " " + fuzz::describe(id) + " reached a route");
    VEXLOR_FUZZ_CHECK(!id.contains(u'/') && id != u"."_s && id != u".."_s,
                      std::string(what) + " " + fuzz::describe(id) + " could leave its path segment");
}

} // namespace

VEXLOR_FUZZ_PROPERTY(links)
{
    // The socket: one message per connection.
    if (const auto message = VexlorURLSchemeIntake::parseMessage(input)) {
        if (message->link)
            VEXLOR_FUZZ_CHECK(isOwnScheme(*message->link), "the socket passed on " + fuzz::describe(input));
        else
            VEXLOR_FUZZ_CHECK(input == "activate", "an activation from " + fuzz::describe(input));
    }

    const QString text = QString::fromUtf8(input);
    if (const auto link = VexlorURLSchemeIntake::launchLink({u"vexloros"_s, u"-vexlor-deeplink"_s, text}))
        VEXLOR_FUZZ_CHECK(isOwnScheme(*link), "the launch argument passed on " + fuzz::describe(text));

    const QUrl url(text);
    const DeepLinkTarget target = DeepLinkRouter(u"vexloros"_s).parse(url);
    if (const auto *conversation = target.as<DeepLinkTarget::Conversation>()) {
        checkId(conversation->sessionId, "session id");
        if (conversation->workspaceId)
            checkId(*conversation->workspaceId, "project id");
    }
    if (const auto *subagent = target.as<DeepLinkTarget::Subagent>()) {
        checkId(subagent->sessionId, "session id");
        checkId(subagent->subagentId, "subagent id");
        if (subagent->workspaceId)
            checkId(*subagent->workspaceId, "project id");
    }
    // A GitHub callback is read without throwing, whatever the link holds.
    (void)parseGithubCallbackURL(url);
}
