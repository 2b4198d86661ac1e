// The composed app against a control plane on this machine: opening a conversation asks the
// control plane for each thing it shows once (the session, its context usage, the transcript page,
// the replay), though the conversation, its composer and its context ring all show them.

#include "tests/e2e/LiveAppRig.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace requests_once_test {

namespace {

const QString projectId = u"ws_shop"_s;

struct Opened {
    QString id;
    QString title;
    QString shownText;
};

const Opened sessionA{u"ses_a"_s, u"Fix the login page"_s, u"Looking at the password check."_s};
const Opened sessionB{u"ses_b"_s, u"Speed up the search"_s, u"Profiling the query."_s};

void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Shop"_s));
    Session a = session(sessionA.id, projectId, sessionA.title);
    Session b = session(sessionB.id, projectId, sessionB.title);
    b.updatedAt = timestamp(90);
    controlPlane.putSession(a);
    controlPlane.putSession(b);
    controlPlane.setTranscript(
        sessionA.id,
        {item(u"a1"_s, TranscriptItemType::userPrompt, u"The login page rejects good passwords"_s, timestamp(61)),
         item(u"a2"_s, TranscriptItemType::assistantNarrative, sessionA.shownText, timestamp(62))});
    controlPlane.setTranscript(
        sessionB.id, {item(u"b1"_s, TranscriptItemType::userPrompt, u"Search takes seconds"_s, timestamp(63)),
                      item(u"b2"_s, TranscriptItemType::assistantNarrative, sessionB.shownText, timestamp(64))});
}

JSONObject narrative(const QString &itemId, const QString &text)
{
    return JSONObject{{u"itemId"_s, JSONValue(itemId)}, {u"text"_s, JSONValue(text)}};
}

// The reads of one session, by operation, among the requests from `from` on.
std::map<std::string, int> sessionReads(const LoopbackControlPlane &controlPlane, size_t from, const QString &id)
{
    std::map<std::string, int> reads;
    const std::vector<ControlPlaneRequest> all = controlPlane.requests();
    for (size_t i = from; i < all.size(); ++i) {
        const ControlPlaneRequest &request = all[i];
        if (request.raw.method != "GET" || request.operationId == "events.stream")
            continue;
        const auto session = request.pathParameters.find("sessionId");
        if (session != request.pathParameters.end() && session->second == id.toStdString())
            ++reads[request.operationId];
    }
    return reads;
}

class RequestsOnce : public LiveAppTest {
protected:
    RequestsOnce() : LiveAppTest(&seed) {}

    // Opens the session from the sidebar and waits until everything its screen shows has been
    // asked for and a live event sent after that has come through: the opening is over.
    void open(const Opened &session, const QString &marker)
    {
        ASSERT_TRUE(app->openSessionFromSidebar(session.title));
        ASSERT_TRUE(eventually([&] { return app->shows(session.shownText); }))
            << "the transcript of " << session.title.toStdString();
        ASSERT_TRUE(eventually([&] { return controlPlane.openStreamsFor(session.id) == 1; }))
            << "no stream of " << session.id.toStdString() << " opened";
        ASSERT_TRUE(eventually([&] {
            const std::map<std::string, int> reads = sessionReads(controlPlane, openedFrom, session.id);
            return reads.contains("session.get") && reads.contains("session.context.get") &&
                   reads.contains("session.transcript.get") && reads.contains("session.events.replay");
        })) << "the opening of "
            << session.title.toStdString() << " never asked for all it shows";
        controlPlane.emitEvent(EventType::assistantTextDelta, session.id, narrative(u"n_"_s + marker, marker));
        ASSERT_TRUE(eventually([&] { return app->shows(marker); })) << "the live event after the opening";
        UiHarness::flush();
    }

    void expectEachReadOnce(const Opened &session)
    {
        const std::map<std::string, int> reads = sessionReads(controlPlane, openedFrom, session.id);
        std::cout << "reads of " << session.id.toStdString() << " as it opened:\n";
        for (const auto &[operation, times] : reads)
            std::cout << "  " << times << "x " << operation << '\n';
        for (const char *operation :
             {"session.get", "session.context.get", "session.transcript.get", "session.events.replay"})
            EXPECT_EQ(reads.contains(operation) ? reads.at(operation) : 0, 1)
                << operation << " of " << session.id.toStdString();
        // Nor is anything else about the session read twice.
        for (const auto &[operation, times] : reads)
            EXPECT_EQ(times, 1) << operation << " of " << session.id.toStdString();
    }

    size_t openedFrom = 0;
};

} // namespace

TEST_F(RequestsOnce, OpeningAConversationAsksForEachOfItsResourcesOnce)
{
    ASSERT_TRUE(eventually([&] { return app->sessionRow(sessionA.title) && app->sessionRow(sessionB.title); }));

    // The first opening, then another session, then the first again: each opening on its own.
    const std::pair<const Opened *, QString> openings[] = {
        {&sessionA, u"Hashes compare now."_s},
        {&sessionB, u"The index is in place."_s},
        {&sessionA, u"Back on the login page."_s},
    };
    for (const auto &[session, marker] : openings) {
        SCOPED_TRACE(session->title.toStdString());
        openedFrom = controlPlane.requests().size();
        open(*session, marker);
        expectEachReadOnce(*session);
    }
}

} // namespace requests_once_test
