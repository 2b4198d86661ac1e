// The composed app against a control plane on this machine: an idle conversation whose stream ends
// before it brought a single event (as a proxy ends an idle stream) misses nothing said before the
// stream is back, also when the first reopens are refused; the sidebar's stream of every project
// does the same for the list.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/client/SessionStreamCoordinator.h"
#include "VexlorOS/screens/session/ConversationScreen.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using namespace vexlor::test;

// Named, not anonymous: the e2e files compile in batches, where names of other files would clash.
namespace stream_gap {

const QString projectId = u"ws_gap"_s;

struct Quiet {
    QString id, title, reply;
    bool logged; // its event log holds what its transcript shows
};

// Idle sessions (as many as the sidebar lists at first), each with a prompt and a reply; the first
// two have their work in the event log too, the last only in its transcript (a session stored
// before the log was kept, say).
const Quiet quiet[] = {
    {u"ses_q1"_s, u"Rename the cart"_s, u"The cart is a basket now."_s, true},
    {u"ses_q2"_s, u"Trim the logs"_s, u"The logs keep a week now."_s, true},
    {u"ses_q3"_s, u"Check the fonts"_s, u"Every font is embedded."_s, false},
};

JSONObject narrative(const QString &itemId, const QString &text)
{
    return JSONObject{{u"itemId"_s, JSONValue(itemId)}, {u"text"_s, JSONValue(text)}};
}

void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Gap"_s));
    int second = 60;
    for (const Quiet &q : quiet) {
        controlPlane.putSession(session(q.id, projectId, q.title));
        const QString prompt = u"Please: "_s + q.title;
        controlPlane.setTranscript(
            q.id, {item(q.id + u"_p"_s, TranscriptItemType::userPrompt, prompt, timestamp(++second)),
                   item(q.id + u"_n"_s, TranscriptItemType::assistantNarrative, q.reply, timestamp(++second))});
        if (!q.logged)
            continue;
        JSONObject reply = narrative(q.id + u"_n"_s, q.reply);
        reply[u"transcriptType"_s] = JSONValue(u"assistant_narrative"_s);
        controlPlane.emitEvent(EventType::transcriptItem, q.id, std::move(reply));
        controlPlane.emitEvent(EventType::sessionStatus, q.id,
                               JSONObject{{u"lifecycleStatus"_s, JSONValue(u"idle"_s)}});
    }
}

class StreamGap : public LiveAppTest {
protected:
    StreamGap() : LiveAppTest(&seed) {}

    ConversationScreen *conversation(const QString &sessionId) const
    {
        for (ConversationScreen *screen : app->window()->findChildren<ConversationScreen *>())
            if (screen->isVisible() && screen->store()->sessionId() == sessionId)
                return screen;
        return nullptr;
    }
};

TEST_F(StreamGap, AConversationWhoseStreamEndsBeforeItsFirstEventMissesNothing)
{
    // Short pauses between reopens, so that three refusals take well under a second.
    controlPlane.setRetryHint(100ms);
    const struct {
        const Quiet &session;
        int refusedReopens;
    } cases[] = {{quiet[0], 0}, {quiet[1], 3}, {quiet[2], 3}};
    int said = 0;
    for (const auto &c : cases) {
        const Quiet &q = c.session;
        SCOPED_TRACE(q.title.toStdString() + ", " + std::to_string(c.refusedReopens) + " refused reopens" +
                     (q.logged ? "" : ", nothing in its log"));
        ASSERT_TRUE(app->openSessionFromSidebar(q.title));
        ASSERT_TRUE(eventually([&] { return app->shows(q.reply); }));
        ASSERT_TRUE(eventually([&] {
            ConversationScreen *screen = conversation(q.id);
            return screen && screen->store()->hasLoadedOnce() && controlPlane.openStreamsFor(q.id) == 1;
        })) << "the conversation never loaded with its stream open";

        // The stream ends with nothing delivered. Its first reopen is held at the control plane
        // until the words said meanwhile are in the log; then come the refusals, if any.
        const size_t streamsBefore = controlPlane.streamRequestsFor(q.id).size();
        const size_t pagesBefore = controlPlane.count("session.transcript.get");
        const std::shared_ptr<Latch> firstReopen = controlPlane.holdNext("events.stream");
        if (c.refusedReopens > 0)
            controlPlane.refuseStreams(c.refusedReopens);
        controlPlane.closeStreams();
        ASSERT_TRUE(eventually([&] { return controlPlane.streamRequestsFor(q.id).size() > streamsBefore; }))
            << "the ended stream was never reopened";

        QStringList gap;
        for (int i = 0; i < 2; ++i) {
            gap << u"Said in the gap, number %1."_s.arg(++said);
            controlPlane.emitEvent(EventType::assistantTextDelta, q.id, narrative(u"n_gap_%1"_s.arg(said), gap.back()));
        }
        firstReopen->open();
        // One more while the reopens are refused: it lands whenever it lands.
        if (c.refusedReopens > 0) {
            ASSERT_TRUE(
                eventually([&] { return controlPlane.streamRequestsFor(q.id).size() >= streamsBefore + 2; }, 20s));
            gap << u"Said in the gap, number %1."_s.arg(++said);
            controlPlane.emitEvent(EventType::assistantTextDelta, q.id, narrative(u"n_gap_%1"_s.arg(said), gap.back()));
        }
        ASSERT_TRUE(eventually([&] { return controlPlane.openStreamsFor(q.id) == 1; }, 30s))
            << "the stream never came back";
        const std::vector<ControlPlaneRequest> reopens = controlPlane.streamRequestsFor(q.id);
        EXPECT_EQ(reopens.size(), streamsBefore + size_t(c.refusedReopens) + 1);

        for (const QString &text : gap)
            EXPECT_TRUE(eventually([&] { return app->shows(text); }, 10s)) << text.toStdString() << " never showed";
        const QString after = u"Said after the return, number %1."_s.arg(++said);
        controlPlane.emitEvent(EventType::assistantTextDelta, q.id, narrative(u"n_after_%1"_s.arg(said), after));
        EXPECT_TRUE(eventually([&] { return app->shows(after); }, 10s));
        for (const QString &text : gap)
            EXPECT_EQ(app->countShown(text), 1) << text.toStdString();
        EXPECT_EQ(app->countShown(q.reply), 1);
        // A conversation whose load read its log resumes after it; one with nothing in its log
        // has no place to resume from and reloads.
        EXPECT_EQ(reopens.back().query.count("afterSeq") == 1, q.logged) << reopens.back().raw.target;
        EXPECT_EQ(controlPlane.count("session.transcript.get") > pagesBefore, !q.logged)
            << "transcript pages read since the drop: " << controlPlane.count("session.transcript.get") - pagesBefore;
    }
}

TEST_F(StreamGap, TheSidebarsStreamEndingBeforeItsFirstEventMissesNothing)
{
    ASSERT_TRUE(eventually([&] { return app->sessionRow(quiet[0].title) != nullptr; }));
    const SessionStreamCoordinator *coordinator = app->environment()->streamCoordinator();
    ASSERT_TRUE(eventually([&] {
        return coordinator->activeScope() == SessionStreamCoordinator::Scope::inbox() &&
               controlPlane.openStreams() == 1;
    })) << "the sidebar's stream never opened";

    const size_t streamsBefore = controlPlane.streamRequests();
    const std::shared_ptr<Latch> reopen = controlPlane.holdNext("events.stream");
    controlPlane.closeStreams();
    ASSERT_TRUE(eventually([&] { return controlPlane.streamRequests() > streamsBefore; }))
        << "the ended stream was never reopened";
    // Renamed while no stream was open.
    const QString renamed = u"Rename the cart and the basket"_s;
    Session changed = *controlPlane.session(quiet[0].id);
    changed.title = renamed;
    changed.updatedAt = ControlPlaneData::timestamp(600);
    controlPlane.putSession(changed);
    controlPlane.emitEvent(EventType::sessionUpdated, quiet[0].id,
                           JSONObject{{u"sessionId"_s, JSONValue(quiet[0].id)}, {u"title"_s, JSONValue(renamed)}});
    reopen->open();
    ASSERT_TRUE(eventually([&] { return controlPlane.openStreams() == 1; }, 30s)) << "the stream never came back";
    EXPECT_TRUE(eventually([&] { return app->sessionRow(renamed) != nullptr; }, 10s))
        << "the sidebar still lists the old title";
}

} // namespace stream_gap
