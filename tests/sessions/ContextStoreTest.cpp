/*
 * Drives a store that fetches context usage for a session or subagent, turns it into a projection
 * and words an announcement when the state changes. Tests either hand a usage straight to apply()
 * or go through refresh() and compactNow(), which call a service. A fixture service serves the
 * simple paths. A scripted one leaves each fetch pending until the test answers it, which makes it
 * possible to check loading, overlapping fetches, failures and a store destroyed in the middle.
 * With the scripted service, a refresh must be started before its answer is given, and run to its
 * end afterwards.
 */
#include "VexlorOS/sessions/ContextStore.h"
#include "VexlorOS/fixtures/ContextFixtures.h"
#include "VexlorOS/sessions/ContextUsageMapper.h"

#include "tests/support/RunTask.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <tuple>

using namespace vexlor;
using namespace Qt::StringLiterals;
using State = ContextDisplayState;

namespace {

// Only the counts and the compaction phase matter to these tests; the other arguments stay fixed,
// so two calls with the same numbers describe the same usage.
ContextUsage usageOf(qint64 used, qint64 limit = 1000, std::optional<QString> phase = std::nullopt)
{
    return ContextFixtures::usage(used, limit, 200, ContextFixtures::model(), std::move(phase), std::nullopt,
                                  u"2026-07-12T09:00:00.000Z"_s, std::nullopt, std::nullopt);
}

// A service whose answers the test gives one by one, so calls can overlap and a store can go
// away while one is pending.
class ScriptedService : public ContextUsageServing {
public:
    // The promise is shared between this record and the suspended usage() call, so the test can
    // still answer after the caller has gone.
    struct Call {
        QString sessionId;
        std::optional<QString> subagentId;
        std::shared_ptr<QPromise<ContextUsage>> answer;
    };
    // Calls are appended and not removed when answered, so an index stays the number of the call,
    // counted from 0 for the whole test.
    std::deque<Call> usageCalls;
    int compactCalls = 0;
    bool failCompact = false;

    // The call is recorded before the wait begins. A test can therefore find it in usageCalls
    // right after starting a refresh, while the coroutine stays suspended until answer() or fail()
    // finishes the promise.
    QCoro::Task<ContextUsage> usage(QString sessionId, std::optional<QString> subagentId) override
    {
        auto promise = std::make_shared<QPromise<ContextUsage>>();
        promise->start();
        usageCalls.push_back({sessionId, subagentId, promise});
        QFuture<ContextUsage> future = promise->future();
        co_return co_await future;
    }
    // The attempt is counted before the failure is thrown, so a failed compaction still shows up
    // in compactCalls. Nothing is awaited here, so a compaction ends at once.
    QCoro::Task<> compact(QString, std::optional<QString>) override
    {
        ++compactCalls;
        if (failCompact)
            throw std::runtime_error("the server said no");
        co_return;
    }

    // The index must belong to a call already made and not yet answered. The result is added
    // before finish(), since a finished promise accepts no more results.
    void answer(std::size_t index, const ContextUsage &usage)
    {
        usageCalls[index].answer->addResult(usage);
        usageCalls[index].answer->finish();
    }
    // The stored exception is thrown again where usage() awaits the future, so the store meets it
    // as a failed fetch.
    void fail(std::size_t index)
    {
        usageCalls[index].answer->setException(std::make_exception_ptr(std::runtime_error("offline")));
        usageCalls[index].answer->finish();
    }
};

// The session is given the high usage and its subagent a separate one, so a test can tell from the
// model which of the two was asked for.
std::shared_ptr<FixtureContextUsageService> fixtureService()
{
    return ContextFixtures::makeService(ContextFixtures::high(), ContextFixtures::subagent());
}

} // namespace

TEST(ContextStoreTest, StartsUnknownForItsOwner)
{
    ContextStore session(u"sess_1"_s, std::nullopt, u"Fix login"_s, fixtureService());
    EXPECT_EQ(session.owner(), (ContextOwnerRef{ContextOwnerKind::session, u"sess_1"_s, std::nullopt, u"Fix login"_s}));
    EXPECT_EQ(session.projection().displayState, State::unknown);
    EXPECT_EQ(session.projection().modelDisplayName, u"Unavailable"_s);
    EXPECT_EQ(session.projection().model, (ModelRef{u"unknown"_s, u"unknown"_s, std::nullopt}));
    EXPECT_EQ(session.projection().owner, session.owner());
    EXPECT_EQ(session.previousState(), State::unknown);
    EXPECT_FALSE(session.lastAnnouncement());
    EXPECT_FALSE(session.isLoading());

    // With a subagent id, that id becomes the owner's own and the session id moves to the parent's
    // place; for a plain session the parent is absent.
    ContextStore child(u"sess_1"_s, u"child_1"_s, std::nullopt, fixtureService());
    EXPECT_EQ(child.owner(), (ContextOwnerRef{ContextOwnerKind::subagent, u"child_1"_s, u"sess_1"_s, std::nullopt}));

    // An initial projection is taken as it is, owner included, and counts as shown.
    const auto initial = ContextFixtures::projection(ContextFixtures::warning(), ContextOwnerKind::session, u"x"_s);
    ContextStore seeded(u"sess_1"_s, std::nullopt, std::nullopt, fixtureService(), initial);
    EXPECT_EQ(seeded.projection(), initial);
    EXPECT_EQ(seeded.previousState(), State::warning);
}

TEST(ContextStoreTest, RefreshShowsTheUsageOfTheSessionOrTheSubagent)
{
    ContextStore child(u"sess_1"_s, u"child_1"_s, std::nullopt, fixtureService());
    int announcements = 0;
    QObject::connect(&child, &ContextStore::lastAnnouncementChanged, [&] { ++announcements; });
    test::runTask(child.refresh(false));
    EXPECT_EQ(child.projection().model, ContextFixtures::subagentModel()); // asked with both ids
    EXPECT_EQ(child.projection().displayState, State::high);
    EXPECT_EQ(child.projection().owner.kind, ContextOwnerKind::subagent);
    EXPECT_EQ(child.projection().modelDisplayName, u"vexlor/vexlor-agent-1-fast"_s);
    EXPECT_EQ(child.lastAnnouncement(), u"Context high: 900 of 1000 tokens"_s);
    EXPECT_EQ(announcements, 1);

    // From the initial unknown to normal is announced, with no text.
    auto service = fixtureService();
    // This replaces the high usage set up for the session, so the first fetch leads from unknown
    // to normal.
    service->usageByKey[u"sess_1"_s] = ContextFixtures::normal();
    ContextStore session(u"sess_1"_s, std::nullopt, std::nullopt, service);
    // The counter carries on from 1, so the 2 expected below means one signal from this store,
    // although its announcement is absent both before and after.
    QObject::connect(&session, &ContextStore::lastAnnouncementChanged, [&] { ++announcements; });
    test::runTask(session.refresh(false));
    EXPECT_EQ(session.projection().displayState, State::normal);
    EXPECT_EQ(session.lastAnnouncement(), std::nullopt);
    EXPECT_EQ(announcements, 2);
}

TEST(ContextStoreTest, AnnouncesChangesOfState)
{
    // A single store takes all the steps, so their order matters: what a step announces depends on
    // the state and text left by the one before it. Inserting or moving a step changes what the
    // later ones should expect.
    ContextStore store(u"sess_1"_s, std::nullopt, std::nullopt, fixtureService());
    struct Step {
        const char *name;
        std::optional<ContextUsage> usage;
        std::optional<QString> error;
        State state;
        std::optional<QString> announcement;
    };
    // A rise is announced, while a drop from critical to high keeps the old text, 960 included.
    // Leaving compaction is announced as finished only if the phase says so; otherwise the text is
    // cleared. A limit of 0 makes the state unknown and clears the text too. Coming out of an
    // error straight into critical keeps the error text.
    const Step steps[] = {
        {"unknown to warning", usageOf(700), {}, State::warning, u"Context warning: 700 of 1000 tokens"_s},
        {"same usage again: unchanged", usageOf(700), {}, State::warning, u"Context warning: 700 of 1000 tokens"_s},
        {"up to critical", usageOf(960), {}, State::critical, u"Context critical: 960 of 1000 tokens"_s},
        {"down to high: kept", usageOf(900), {}, State::high, u"Context critical: 960 of 1000 tokens"_s},
        {"up to critical again", usageOf(970), {}, State::critical, u"Context critical: 970 of 1000 tokens"_s},
        {"compaction starts", usageOf(970, 1000, u"started"_s), {}, State::compacting, u"Context compaction started"_s},
        {"compaction ends", usageOf(300, 1000, u"ended"_s), {}, State::normal, u"Context compaction finished"_s},
        {"window lost", usageOf(300, 0), {}, State::unknown, std::nullopt},
        {"back to normal", usageOf(300), {}, State::normal, std::nullopt},
        {"compaction starts",
         usageOf(980, 1000, u"Compacting"_s),
         {},
         State::compacting,
         u"Context compaction started"_s},
        {"compaction over, phase not ended", usageOf(300), {}, State::normal, std::nullopt},
        {"error", std::nullopt, u"oops"_s, State::error, u"Context usage error"_s},
        {"error to critical: not announced", usageOf(990), {}, State::critical, u"Context usage error"_s},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        store.apply(step.usage, false, step.error);
        EXPECT_EQ(store.projection().displayState, step.state);
        EXPECT_EQ(store.previousState(), step.state);
        EXPECT_EQ(store.lastAnnouncement(), step.announcement);
    }
}

TEST(ContextStoreTest, AFailedFetchShowsTheErrorProjection)
{
    auto service = std::make_shared<ScriptedService>();
    ContextStore store(u"sess_1"_s, std::nullopt, std::nullopt, service);
    // The store shows real numbers first, so the checks after the failure prove that used and
    // limit were dropped and not just never set.
    store.apply(usageOf(700), false, std::nullopt);
    ASSERT_EQ(store.projection().displayState, State::warning);

    // The refresh runs up to the service's pending answer as soon as it is called. That is why
    // loading is already true and the call already recorded before runTask() is reached.
    auto refresh = store.refresh(false);
    EXPECT_TRUE(store.isLoading());
    ASSERT_EQ(service->usageCalls.size(), 1u);
    EXPECT_EQ(service->usageCalls[0].sessionId, u"sess_1"_s);
    EXPECT_EQ(service->usageCalls[0].subagentId, std::nullopt);
    // The exception says "offline", but the projection shows the store's own fixed wording
    // instead.
    service->fail(0);
    test::runTask(std::move(refresh));
    EXPECT_FALSE(store.isLoading());
    EXPECT_EQ(store.projection().displayState, State::error);
    EXPECT_EQ(store.projection().errorMessage, u"Context usage unavailable"_s);
    EXPECT_FALSE(store.projection().used);
    EXPECT_FALSE(store.projection().limit);
    EXPECT_EQ(store.projection().modelDisplayName, u"Unavailable"_s);
    EXPECT_EQ(store.lastAnnouncement(), u"Context usage error"_s);

    // A later success replaces the error completely.
    auto again = store.refresh(false);
    // The failed call keeps its place at index 0, so the second fetch is number 1.
    service->answer(1, usageOf(200));
    test::runTask(std::move(again));
    EXPECT_EQ(store.projection().displayState, State::normal);
    EXPECT_FALSE(store.projection().errorMessage);
}

TEST(ContextStoreTest, OverlappingRefreshesLetTheLastToFinishWin)
{
    auto service = std::make_shared<ScriptedService>();
    ContextStore store(u"sess_1"_s, std::nullopt, std::nullopt, service);
    auto first = store.refresh(false);
    auto second = store.refresh(false);
    ASSERT_EQ(service->usageCalls.size(), 2u);
    // The later request is answered first and shows 900. The earlier one then ends with 100 and
    // replaces it, so the order of finishing decides, not the order of asking.
    service->answer(1, usageOf(900));
    test::runTask(std::move(second));
    EXPECT_FALSE(store.isLoading()); // the first to finish clears it
    service->answer(0, usageOf(100));
    test::runTask(std::move(first));
    EXPECT_EQ(store.projection().used, 100);

    // A view that appears while a fetch is on its way takes that fetch's answer; a refresh asked
    // for after a change (a turn ended, say) never does.
    auto fetching = store.refresh(false);
    // Joining makes no call of its own, so the count goes only from 2 to 3 for these two
    // refreshes, and the single answer at index 2 completes both.
    auto appearing = store.refresh(false, ContextStore::Fetch::joinOnItsWay);
    ASSERT_EQ(service->usageCalls.size(), 3u);
    // The default mode fetches anew even though a call is pending, which adds the fourth. An
    // answer already on its way could describe the time before the change.
    auto afterAChange = store.refresh(false);
    ASSERT_EQ(service->usageCalls.size(), 4u);
    service->answer(2, usageOf(300));
    test::runTask(std::move(fetching));
    test::runTask(std::move(appearing));
    EXPECT_EQ(store.projection().used, 300);
    service->answer(3, usageOf(400));
    test::runTask(std::move(afterAChange));
    EXPECT_EQ(store.projection().used, 400);
}

TEST(ContextStoreTest, ManualCompactionIsGatedByTheProjection)
{
    // No usage yet: no request.
    auto service = fixtureService();
    // The service is shared by all three stores in this test, so each check of an empty list also
    // covers the stores before it.
    ContextStore fresh(u"sess_1"_s, std::nullopt, std::nullopt, service);
    test::runTask(fresh.compactNow());
    EXPECT_TRUE(service->compactCalls.empty());

    // A compaction already started: no request.
    ContextStore busy(u"sess_1"_s, std::nullopt, std::nullopt, service);
    busy.apply(ContextFixtures::compacting(), false, std::nullopt);
    ASSERT_FALSE(busy.projection().manualCompactAvailable);
    test::runTask(busy.compactNow());
    EXPECT_TRUE(service->compactCalls.empty());

    // Allowed: compact, then fetch again and show the compaction.
    ContextStore child(u"sess_1"_s, u"child_1"_s, std::nullopt, service);
    // The refresh has to come first: without a usage the projection doesn't allow compaction, and
    // compactNow() would return without a request, as it did for the first store.
    test::runTask(child.refresh(false));
    ASSERT_TRUE(child.projection().manualCompactAvailable);
    test::runTask(child.compactNow());
    ASSERT_EQ(service->compactCalls.size(), 1u);
    // Both ids reach the service, so the subagent's context is compacted and not that of its
    // session.
    EXPECT_EQ(service->compactCalls[0], std::make_pair(u"sess_1"_s, std::optional<QString>(u"child_1"_s)));
    EXPECT_EQ(child.projection().displayState, State::compacting);
    EXPECT_EQ(child.projection().compactionReason, ContextCompactionReason::manual);
    EXPECT_FALSE(child.projection().manualCompactAvailable);
    EXPECT_EQ(child.lastAnnouncement(), u"Context compaction started"_s);
}

TEST(ContextStoreTest, AFailedCompactionShowsItsErrorWithoutRefetching)
{
    auto service = std::make_shared<ScriptedService>();
    service->failCompact = true;
    ContextStore store(u"sess_1"_s, std::nullopt, std::nullopt, service);
    // The usage is applied as stale so that the flag found after the failure can only have come
    // from the earlier projection, and its high state allows the manual compaction.
    store.apply(usageOf(900), true, std::nullopt);
    bool loadingSeen = false;
    // Listening for the signal also catches a load that starts and ends within compactNow();
    // asking isLoading() afterwards would miss it.
    QObject::connect(&store, &ContextStore::isLoadingChanged, [&] { loadingSeen = true; });
    test::runTask(store.compactNow());
    EXPECT_EQ(service->compactCalls, 1);
    EXPECT_TRUE(service->usageCalls.empty());
    EXPECT_FALSE(loadingSeen);
    EXPECT_EQ(store.projection().displayState, State::error);
    EXPECT_EQ(store.projection().errorMessage, u"Compaction failed"_s);
    EXPECT_TRUE(store.projection().stale); // carried over from the shown projection
    EXPECT_FALSE(store.projection().used);
    EXPECT_EQ(store.lastAnnouncement(), u"Context usage error"_s);
}

TEST(ContextStoreTest, AStoreThatGoesDuringARefreshIsLeftAlone)
{
    auto service = std::make_shared<ScriptedService>();
    auto store = std::make_unique<ContextStore>(u"sess_1"_s, std::nullopt, std::nullopt, service);
    // The refresh is now suspended inside the service, waiting for an answer that comes only after
    // the store is gone.
    auto refresh = store->refresh(false);
    ASSERT_EQ(service->usageCalls.size(), 1u);
    // The store's own hold on the service ends here. The test keeps one reference, so a count
    // above 1 means that the suspended refresh keeps the service alive by itself.
    store.reset();
    EXPECT_GT(service.use_count(), 1) << "the refresh let go of its service while the answer was awaited";
    // The answer resumes a refresh whose store no longer exists. It has to notice this and end
    // without writing a projection or changing the loading flag.
    service->answer(0, usageOf(100));
    // Under the address sanitizer a touch of the freed store fails here.
    EXPECT_NO_THROW(test::runTask(std::move(refresh))) << "the refresh did not end once its answer came";
    EXPECT_EQ(service->usageCalls.size(), 1u) << "the gone store's usage was fetched again";
    // Only the test's own reference is left once the task has ended and its coroutine has let go
    // of what it held.
    EXPECT_EQ(service.use_count(), 1) << "the ended refresh still holds the service";
}

TEST(ContextStoreTest, DetailsOpenAndClose)
{
    ContextStore store(u"sess_1"_s, std::nullopt, std::nullopt, fixtureService());
    // Opening the details needs no usage: nothing has been fetched, and the store still has its
    // initial unknown projection.
    store.openDetails();
    EXPECT_TRUE(store.showDetails());
    store.closeDetails();
    EXPECT_FALSE(store.showDetails());
}
