#include "VexlorOS/sessions/ConversationCatchUp.h"

#include "tests/sessions/ConversationStoreTestSupport.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

// A poll over the fake (behind the recorder, which can hold requests) with a hand-released ticker,
// and a conversation that writes down what reaches it, in the order it would apply it.
struct PollRig {
    PollRig()
        : fake(std::make_shared<FakeConversationTransport>(
              sessionWith(LifecycleStatusParent::busy, ListSignal::running),
              std::vector<TranscriptItem>{item(u"t1"_s, TranscriptItemType::userPrompt, u"Go"_s)},
              std::vector<EventEnvelope>{seqEvent(EventType::sessionSync, {}, u"e4"_s, 4),
                                         seqEvent(EventType::sessionSync, {}, u"e9"_s, 9)})),
          transport(std::make_shared<RecordingConversationTransport>(fake)),
          ticker(std::make_shared<ManualBusyTicker>()), catchUp(u"sess_1"_s, transport, ticker,
                                                                {.sessionRuns = [this] { return runs; },
                                                                 .lastSeq = [this] { return lastSeq; },
                                                                 .unmappedItems = {},
                                                                 .readClock = {},
                                                                 .narrativeWork = {},
                                                                 .storedFormOwed = {}})
    {
        QObject::connect(&catchUp, &ConversationCatchUp::roundFound, [this](const ConversationCatchUpRound &round) {
            steps.push_back(u"page "_s + QString::number(round.page.size()));
            for (const EventEnvelope &event : round.events)
                steps.push_back(u"event "_s + event.id);
            steps.push_back(u"session "_s + round.session.id + (round.wasRunning ? u" running"_s : u""_s));
        });
    }

    std::shared_ptr<FakeConversationTransport> fake;
    std::shared_ptr<RecordingConversationTransport> transport;
    std::shared_ptr<ManualBusyTicker> ticker;
    bool runs = true;
    std::optional<qint64> lastSeq = 4;
    std::vector<QString> steps;
    ConversationCatchUp catchUp;
};

TEST(ConversationCatchUp, RoundsHandOverPageEventsAndSessionOncePerTickWhileTheSessionRuns)
{
    PollRig rig;
    rig.runs = false;
    rig.catchUp.startIfNeeded();
    EXPECT_FALSE(rig.catchUp.isRunning());
    EXPECT_EQ(rig.fake->getCalls, 0);

    rig.runs = true;
    rig.catchUp.followSession();
    // The first round runs without waiting, then the task waits for a tick.
    ASSERT_TRUE(rig.catchUp.isRunning());
    EXPECT_EQ(rig.steps, (std::vector<QString>{u"page 1"_s, u"event e9"_s, u"session sess_1 running"_s}));
    EXPECT_EQ(rig.ticker->waiterCount(), 1);

    rig.catchUp.followSession();
    rig.catchUp.startIfNeeded();
    EXPECT_EQ(rig.fake->getCalls, 1); // never restarted while running
    EXPECT_EQ(rig.ticker->waiterCount(), 1);

    rig.lastSeq = 9;
    rig.ticker->releaseAll();
    EXPECT_EQ(rig.fake->getCalls, 2);
    EXPECT_EQ(rig.steps.size(), 5u); // no event after the newest sequence
    EXPECT_EQ(rig.ticker->waiterCount(), 1);

    rig.runs = false;
    rig.ticker->releaseAll();
    EXPECT_FALSE(rig.catchUp.isRunning());
    EXPECT_EQ(rig.fake->getCalls, 2);
    EXPECT_EQ(rig.ticker->waiterCount(), 0);
}

TEST(ConversationCatchUp, AFailedRoundHandsOverNothingAndTheNextTickTriesAgain)
{
    PollRig rig;
    rig.fake->failTranscriptWith = std::make_exception_ptr(VexlorAPIError(u"internal"_s, u"x"_s, 500));
    rig.catchUp.startIfNeeded();
    EXPECT_TRUE(rig.steps.empty());
    EXPECT_EQ(rig.fake->replayCalls, 0);
    ASSERT_EQ(rig.ticker->waiterCount(), 1);

    rig.fake->failTranscriptWith = nullptr;
    rig.ticker->releaseAll();
    EXPECT_EQ(rig.steps.size(), 3u);
    rig.catchUp.cancel();
}

TEST(ConversationCatchUp, ACancelledTaskThatEndsLateLeavesTheNewerHandleAlone)
{
    PollRig rig;
    rig.catchUp.startIfNeeded();
    ASSERT_TRUE(rig.catchUp.isRunning());

    rig.catchUp.cancel();
    EXPECT_FALSE(rig.catchUp.isRunning());
    rig.catchUp.startIfNeeded(); // the old task still waits; it wakes from the event loop
    ASSERT_TRUE(rig.catchUp.isRunning());

    // The cancelled task wakes through the event loop and leaves its loop then.
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_TRUE(rig.catchUp.isRunning());
    EXPECT_EQ(rig.ticker->waiterCount(), 1);

    const qint64 before = rig.fake->getCalls;
    rig.ticker->releaseAll();
    EXPECT_EQ(rig.fake->getCalls, before + 1); // the newer task goes on
}

const std::vector<QString> oneRound{u"page 1"_s, u"event e9"_s, u"session sess_1 running"_s};

// Whether the session runs when the screen shows the conversation again.
class PollShownAgainTest : public ::testing::TestWithParam<bool> {};

TEST_P(PollShownAgainTest, NothingPollsWhileAwayAndShownAgainARunningSessionIsCaughtUpAtOnce)
{
    const bool runs = GetParam();
    PollRig rig;
    rig.runs = runs;
    rig.catchUp.followSession();
    rig.catchUp.leave();
    EXPECT_FALSE(rig.catchUp.isRunning());
    const qint64 before = rig.fake->getCalls;

    // Away, neither the session nor a status that says it runs starts the poll.
    rig.runs = true;
    rig.catchUp.followSession();
    rig.catchUp.startIfNeeded();
    rig.runs = runs;
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_FALSE(rig.catchUp.isRunning());
    EXPECT_EQ(rig.ticker->waiterCount(), 0);
    EXPECT_EQ(rig.fake->getCalls, before);

    rig.steps.clear();
    rig.catchUp.appear();
    ASSERT_TRUE(waitForPostedEvents());
    if (!runs) {
        EXPECT_FALSE(rig.catchUp.isRunning());
        EXPECT_EQ(rig.ticker->waiterCount(), 0);
        EXPECT_EQ(rig.fake->getCalls, before);
        EXPECT_TRUE(rig.steps.empty());
        return;
    }
    // One round before any tick, then one per tick.
    EXPECT_EQ(rig.steps, oneRound);
    EXPECT_EQ(rig.fake->getCalls, before + 1);
    ASSERT_TRUE(rig.catchUp.isRunning());
    EXPECT_EQ(rig.ticker->waiterCount(), 1);

    // Shown again while it polls: still one poll.
    rig.catchUp.appear();
    EXPECT_EQ(rig.fake->getCalls, before + 1);
    EXPECT_EQ(rig.ticker->waiterCount(), 1);

    rig.ticker->releaseAll();
    EXPECT_EQ(rig.fake->getCalls, before + 2);
    EXPECT_EQ(rig.ticker->waiterCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(ConversationCatchUp, PollShownAgainTest, ::testing::Bool(),
                         [](const auto &info) { return std::string(info.param ? "running" : "notRunning"); });

TEST(ConversationCatchUp, ARoundCancelledOnItsWayEndsBeforeTheNextOneBegins)
{
    PollRig rig;
    rig.transport->holdRequests = true;
    rig.catchUp.startIfNeeded();
    // The round's session request is on its way.
    ASSERT_TRUE(waitUntil([&] { return rig.transport->gate.waiterCount() == 1; }));

    // Shown again while the round runs, or a status saying the session runs: no second round.
    rig.catchUp.appear();
    rig.catchUp.followSession();
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_EQ(rig.transport->gate.waiterCount(), 1);

    // Left and shown again before the answer: the next round waits until the cancelled one ends.
    rig.catchUp.leave();
    rig.catchUp.appear();
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_EQ(rig.transport->gate.waiterCount(), 1) << "a second round began beside the first";

    rig.transport->holdRequests = false;
    rig.transport->gate.releaseAll();
    // The cancelled round hands over nothing; the next one runs once it has ended, then waits.
    ASSERT_TRUE(waitUntil([&] { return rig.ticker->waiterCount() == 1; }));
    EXPECT_EQ(rig.steps, oneRound);
    EXPECT_EQ(rig.fake->getCalls, 2);
    EXPECT_EQ(rig.fake->transcriptCalls, 1);
    EXPECT_TRUE(rig.catchUp.isRunning());
}

} // namespace
