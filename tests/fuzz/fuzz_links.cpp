// Links from outside the app: the single-instance socket's messages and their framing, the launch
// argument, deep links and browser callbacks. Whatever arrives, only links of the app's own scheme
// (and the service's https links) get through, a message is taken whole or not at all, and no id
// that could leave its path segment reaches a route.

#include "VexlorOS/navigation/DeepLinkRouter.h"
#include "VexlorOS/platform/VexlorURLSchemeIntake.h"
#include "VexlorOS/projects/AddRepoStore.h"
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>
#include <string>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

bool isOwnScheme(const QUrl &url)
{
    return url.isValid() && url.scheme().compare(u"vexloros"_s, Qt::CaseInsensitive) == 0;
}

// What the door passes on: the app's own links, and the service's https links (with a host).
bool isDoorLink(const QUrl &url)
{
    return isOwnScheme(url) ||
           (url.isValid() && url.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0 && !url.host().isEmpty());
}

// The bytes of one connection arriving in pieces, read as the door reads them (what is buffered,
// up to the limit): the first whole line under the limit, or a refusal once the limit passes
// without one; never a part of a longer line.
void checkFraming(QByteArrayView input)
{
    using Frame = VexlorURLSchemeIntake::Frame;
    const qsizetype limit = VexlorURLSchemeIntake::maxMessageBytes;
    const qsizetype lineEnd = input.first(std::min(input.size(), limit)).indexOf('\n');
    qsizetype arrived = 0;
    for (const qsizetype piece : fuzz::chunkSchedule(input, input.size())) {
        arrived += piece;
        const Frame frame = VexlorURLSchemeIntake::frameMessage(input.first(std::min(arrived, limit)));
        if (frame.state == Frame::State::incomplete) {
            VEXLOR_FUZZ_CHECK(arrived < limit && (lineEnd < 0 || lineEnd >= arrived),
                              "a message left waiting after " + std::to_string(arrived) + " bytes");
            continue;
        }
        if (frame.state == Frame::State::tooLong) {
            VEXLOR_FUZZ_CHECK(lineEnd < 0 && arrived >= limit, "a message within the limit refused");
        } else {
            VEXLOR_FUZZ_CHECK(lineEnd >= 0 && frame.line == input.first(lineEnd),
                              "the line taken is not the first whole line: " + fuzz::describe(frame.line));
        }
        return;
    }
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
            VEXLOR_FUZZ_CHECK(isDoorLink(*message->link), "the socket passed on " + fuzz::describe(input));
        else
            VEXLOR_FUZZ_CHECK(input == "activate", "an activation from " + fuzz::describe(input));
    }
    checkFraming(input);

    const QString text = QString::fromUtf8(input);
    if (const auto link = VexlorURLSchemeIntake::launchLink({u"vexloros"_s, u"-vexlor-deeplink"_s, text})) {
        VEXLOR_FUZZ_CHECK(isDoorLink(*link), "the launch argument passed on " + fuzz::describe(text));
        // Handed to a running window, it arrives whole and as itself.
        const QByteArray sent = VexlorURLSchemeIntake::messageFor(*link);
        VEXLOR_FUZZ_CHECK(!sent.isEmpty() && sent.size() <= VexlorURLSchemeIntake::maxMessageBytes,
                          "a launch link that cannot be handed over: " + fuzz::describe(text));
        const VexlorURLSchemeIntake::Frame frame = VexlorURLSchemeIntake::frameMessage(sent);
        const auto arrived = frame.state == VexlorURLSchemeIntake::Frame::State::complete
                                 ? VexlorURLSchemeIntake::parseMessage(frame.line.trimmed())
                                 : std::nullopt;
        VEXLOR_FUZZ_CHECK(arrived && arrived->link && arrived->link->toEncoded() == link->toEncoded(),
                          "a launch link arrived otherwise: " + fuzz::describe(text));
    }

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
