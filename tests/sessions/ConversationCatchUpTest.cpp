#include "VexlorOS/sessions/ConversationCatchUp.h"

#include "tests/sessions/ConversationStoreTestSupport.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

// A poll over the fake with a hand-released ticker, and a conversation that writes down what
// reaches it, in the order it would apply it.
struct PollRig {
    PollRig()
        : fake(std::make_shared<FakeConversationTransport>(
              sessionWith(LifecycleStatusParent::busy, ListSignal::running),
              std::vector<TranscriptItem>{item(u"t1"_s, TranscriptItemType::userPrompt, u"Go"_s)},
              std::vector<EventEnvelope>{seqEvent(EventType::sessionSync, {}, u"e4"_s, 4),
                                         seqEvent(EventType::sessionSync, {}, u"e9"_s, 9)})),
          ticker(std::make_shared<ManualBusyTicker>()),
          catchUp(u"sess_1"_s, fake, ticker,
                  {.sessionRuns = [this] { return runs; }, .lastSeq = [this] { return lastSeq; }})
    {
        QObject::connect(&catchUp, &ConversationCatchUp::roundFound, [this](const ConversationCatchUpRound &round) {
            steps.push_back(u"page "_s + QString::number(round.page.size()));
            for (const EventEnvelope &event : round.events)
                steps.push_back(u"event "_s + event.id);
            steps.push_back(u"session "_s + round.session.id + (round.wasRunning ? u" running"_s : u""_s));
        });
    }

    std::shared_ptr<FakeConversationTransport> fake;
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
    const qint64 epoch = rig.catchUp.epoch();

    rig.catchUp.cancel();
    EXPECT_FALSE(rig.catchUp.isRunning());
    rig.catchUp.startIfNeeded(); // the old task still waits; it wakes from the event loop
    EXPECT_EQ(rig.catchUp.epoch(), epoch + 1);
    ASSERT_TRUE(rig.catchUp.isRunning());

    // The cancelled task wakes through the event loop and leaves its loop then.
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_TRUE(rig.catchUp.isRunning());
    EXPECT_EQ(rig.ticker->waiterCount(), 1);

    const qint64 before = rig.fake->getCalls;
    rig.ticker->releaseAll();
    EXPECT_EQ(rig.fake->getCalls, before + 1); // the newer task goes on
}

} // namespace
