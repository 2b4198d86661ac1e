#include "tests/sessions/ConversationStoreTestSupport.h"

#include "VexlorOS/client/VexlorCap.h"
#include "VexlorOS/sessions/ConversationEventReducer.h"
#include "VexlorOS/sessions/ConversationPageMapping.h"

#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QPointer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using namespace vexlor::test;

namespace conversation_store_load_test {

namespace {

using LoadKind = ConversationLoadState::Kind;

std::vector<TranscriptItem> twoItems()
{
    return {item(u"t1"_s, TranscriptItemType::userPrompt, u"Tighten it"_s, u"2026-07-12T10:01:00Z"_s),
            item(u"t2"_s, TranscriptItemType::assistantNarrative, u"Done."_s, u"2026-07-12T10:02:00Z"_s)};
}

// ---- the load-outcome table ----

struct LoadCase {
    const char *name;
    bool withEntries; // a first load showed entries; the case runs as a refresh
    bool failCapabilities;
    bool failSession;
    bool failTranscript;
    bool failReplay;
    LoadKind expectedState;
    std::optional<QString> expectedError;
    bool expectCatchUp;
};

class LoadOutcomeTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadOutcomeTest, EndsInTheStateOfTheTable)
{
    const LoadCase &c = GetParam();
    StoreRig rig(sessionWith(LifecycleStatusParent::busy, ListSignal::running),
                 c.withEntries ? twoItems() : std::vector<TranscriptItem>{});
    ConversationStore &store = *rig.store;
    if (c.withEntries) {
        runTask(store.start());
        ASSERT_EQ(store.entries().size(), 2u);
        store.cancelCatchUp();
    }
    rig.transport->failCapabilities = c.failCapabilities;
    rig.transport->failReplay = c.failReplay;
    if (c.failSession)
        rig.fake->failGetWith = std::make_exception_ptr(VexlorAPIError(u"internal"_s, u"Session broke"_s, 500));
    if (c.failTranscript)
        rig.fake->failTranscriptWith =
            std::make_exception_ptr(VexlorAPIError(u"internal"_s, u"Transcript broke"_s, 500));

    runTask(c.withEntries ? store.refresh() : store.start());

    EXPECT_TRUE(store.hasLoadedOnce());
    EXPECT_EQ(store.loadState().kind, c.expectedState);
    if (c.expectedState == LoadKind::error) {
        EXPECT_EQ(store.loadState().message, *c.expectedError);
    }
    EXPECT_EQ(store.lastErrorMessage(), c.expectedError);
    EXPECT_EQ(store.catchUp().isRunning(), c.expectCatchUp);
    // A failed capabilities request keeps the three chat capabilities.
    EXPECT_EQ(store.capabilityFeatures(), VexlorCap::chatCapabilities());
    if (c.failSession && !c.withEntries) {
        EXPECT_FALSE(store.chrome().has_value());
        EXPECT_EQ(store.streamState().kind, ConversationStreamState::Kind::connecting);
    } else {
        EXPECT_TRUE(store.chrome().has_value());
        EXPECT_EQ(store.streamState().kind, ConversationStreamState::Kind::live);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ConversationStore, LoadOutcomeTest,
    ::testing::Values(
        LoadCase{"capabilitiesFailed", false, true, false, false, false, LoadKind::empty, std::nullopt, true},
        LoadCase{"sessionFailedEmpty", false, false, true, false, false, LoadKind::error, u"Session broke"_s, false},
        LoadCase{"sessionFailedWithEntries", true, false, true, false, false, LoadKind::stale, u"Session broke"_s,
                 false},
        LoadCase{"transcriptFailedEmpty", false, false, false, true, false, LoadKind::empty, u"Transcript broke"_s,
                 true},
        LoadCase{"transcriptFailedWithEntries", true, false, false, true, false, LoadKind::stale, u"Transcript broke"_s,
                 true},
        LoadCase{"replayFailed", true, false, false, false, true, LoadKind::ready, std::nullopt, true},
        LoadCase{"allSucceededEmpty", false, false, false, false, false, LoadKind::empty, std::nullopt, true},
        LoadCase{"allSucceeded", true, false, false, false, false, LoadKind::ready, std::nullopt, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ConversationStoreLoad, InitialLoadShowsLoadingOnceAndRefreshKeepsTheState)
{
    StoreRig rig(sessionWith(LifecycleStatusParent::idle, ListSignal::old), twoItems());
    ConversationStore &store = *rig.store;
    std::vector<LoadKind> states;
    QObject::connect(&store, &ConversationStore::loadStateChanged, &store,
                     [&] { states.push_back(store.loadState().kind); });

    runTask(store.start());
    EXPECT_EQ(states, (std::vector<LoadKind>{LoadKind::loading, LoadKind::ready}));
    EXPECT_EQ(rig.fake->getCalls, 1);

    runTask(store.start()); // loads only once
    EXPECT_EQ(rig.fake->getCalls, 1);
    EXPECT_EQ(rig.transport->capabilitiesCalls, 1);

    states.clear();
    runTask(store.refresh());
    EXPECT_EQ(rig.fake->getCalls, 2);
    EXPECT_EQ(store.loadState().kind, LoadKind::ready);
    EXPECT_TRUE(states.empty()); // still ready: a state that stays is not published again

    rig.fake->capabilitiesDoc.features = {u"ask_question.v2"_s};
    runTask(store.reconnect());
    EXPECT_EQ(store.streamState().kind, ConversationStreamState::Kind::live);
    EXPECT_TRUE(store.allowsAskQuestion());
    EXPECT_FALSE(store.allowsChatSecrets());
}

// A reload asks for the session, then the page and the log. When the stream tells the session
// began running while the reload's session is on its way, that session was served before: the
// header keeps what the stream told, and the catch-up follows the load.
TEST(ConversationStoreLoad, ASessionAReloadFetchedBeforeTheStreamToldItRunsDoesNotShowItStopped)
{
    // The log has a place the reload reads on from, so the stream's events are not held meanwhile.
    StoreRig rig(
        sessionWith(LifecycleStatusParent::idle, ListSignal::old), twoItems(),
        {seqEvent(EventType::sessionStatus, JSONObject{{u"lifecycleStatus"_s, JSONValue(u"idle"_s)}}, u"s0"_s, 1)});
    ConversationStore &store = *rig.store;
    runTask(store.start());
    ASSERT_NE(store.chrome()->status.kind, VexlorStatusKind::running);

    ManualBusyTicker &gate = rig.transport->gate;
    rig.transport->holdRequests = true;
    QCoro::Task<> reloading = store.refresh();
    const int sessionsAsked = rig.fake->getCalls;
    ASSERT_TRUE(waitUntil([&] { return gate.waiterCount() == 1; })) << "capabilities";
    gate.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return gate.waiterCount() == 1; })) << "the session";
    store.ingest(event(EventType::sessionStatus, JSONObject{{u"lifecycleStatus"_s, JSONValue(u"busy"_s)}}, u"s1"_s,
                       u"2099-01-01T00:00:01Z"_s, u"sess_1"_s));
    ASSERT_EQ(store.chrome()->status.kind, VexlorStatusKind::running);
    // The session comes as it was before the run began; the page waits.
    gate.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return rig.fake->getCalls == sessionsAsked + 1 && gate.waiterCount() == 1; }));
    EXPECT_EQ(store.chrome()->status.kind, VexlorStatusKind::running);

    rig.fake->session = sessionWith(LifecycleStatusParent::busy, ListSignal::running);
    rig.transport->holdRequests = false;
    gate.releaseAll();
    runTask(std::move(reloading));
    EXPECT_EQ(store.chrome()->status.kind, VexlorStatusKind::running);
    EXPECT_TRUE(store.catchUp().isRunning()) << "the catch-up follows the load";
}

TEST(ConversationStoreLoad, ReplaysAfterTheLastSequenceAndMarksStoredSecrets)
{
    auto secretField = item(u"t_secret_1"_s, TranscriptItemType::systemNotice, std::nullopt, u"2026-07-12T10:07:00Z"_s,
                            obj(R"({"fieldId":"f1","secrets":[{"key":"api_token","name":"API token"}]})"));
    auto emptyStored = item(u"s0"_s, TranscriptItemType::systemNotice, u"Secret stored"_s, u"2026-07-12T10:08:00Z"_s,
                            obj(R"({"kind":"secret_stored","fieldId":""})"));
    auto stored = item(u"s1"_s, TranscriptItemType::systemNotice, u"Secret stored"_s, u"2026-07-12T10:09:00Z"_s,
                       obj(R"({"kind":"secret_stored","fieldId":"f1"})"));

    StoreRig rig(sessionWith(LifecycleStatusParent::idle, ListSignal::old), {secretField, emptyStored, stored},
                 {seqEvent(EventType::sessionSync, {}, u"e1"_s, 4), seqEvent(EventType::sessionSync, {}, u"e2"_s, 9)});
    runTask(rig.store->start());
    EXPECT_EQ(rig.store->lastSeq(), 9);
    EXPECT_EQ(rig.store->transcript().submittedSecretFieldIds(), QSet<QString>{u"f1"_s});
    EXPECT_EQ(rig.store->interactionGate(), ConversationInteractionGate::open);

    rig.fake->events.push_back(seqEvent(EventType::sessionSync, {}, u"e3"_s, 12));
    runTask(rig.store->refresh());
    EXPECT_EQ(rig.store->lastSeq(), 12);
    EXPECT_EQ(rig.store->seenEventIds().size(), 3u);
}

// ---- busy catch-up ----

TEST(ConversationStoreCatchUp, StartsOnceRunsPerTickAndStopsWhenTheSessionStops)
{
    StoreRig rig; // busy
    ConversationStore &store = *rig.store;
    runTask(store.start());
    // The first round follows the load without waiting; the next one waits for a tick.
    ASSERT_TRUE(store.catchUp().isRunning());
    EXPECT_EQ(rig.fake->getCalls, 2);
    EXPECT_EQ(rig.fake->transcriptCalls, 2);
    EXPECT_EQ(rig.fake->replayCalls, 2);
    EXPECT_EQ(rig.ticker->waiterCount(), 1);

    rig.ticker->releaseAll();
    EXPECT_EQ(rig.fake->getCalls, 3);
    EXPECT_EQ(rig.fake->transcriptCalls, 3);
    EXPECT_EQ(rig.ticker->waiterCount(), 1);

    rig.fake->session.lifecycleStatus = LifecycleStatusParent::completed;
    rig.fake->session.listSignal = ListSignal::old;
    rig.ticker->releaseAll();
    EXPECT_FALSE(store.catchUp().isRunning());
    EXPECT_EQ(store.chrome()->status.kind, VexlorStatusKind::idle);
    EXPECT_EQ(store.loadState().kind, LoadKind::empty);
    // The round's session plus the quiet fetch that follows a session that stopped running.
    EXPECT_TRUE(waitUntil([&] { return rig.fake->getCalls == 5; }));
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_EQ(rig.ticker->waiterCount(), 0) << "no further round waits";
    EXPECT_EQ(rig.fake->getCalls, 5);
}

// A page that comes again is made into rows only where it changed, and a page with a long answer
// never on the window's thread: the load and the round that follows it fetch the same page (a long
// answer was cleaned twice in one turn of the loop), a round then fetches it decoded anew (a copy
// of each text: the same page), and a later round brings one answer changed and one more item,
// which are made again. The first page with a long answer is made into rows on a worker.
TEST(ConversationStoreCatchUp, APageThatComesAgainIsMadeIntoRowsOnlyWhereItChangedAndALongOneOnAWorker)
{
    struct Road {
        const char *name;
        QString answer;
        qsizetype mappedAfterLoad, mappedAfterCopy, mappedAfterChange; // on the window's thread
    };
    const QString line = u"Answer **one** with sess_0123456789abcdef0123 in it.\n\n"_s;
    const Road roads[] = {
        {"a short page", line.repeated(10), 3, 3, 5},
        // The two short items of the last round are made here: the long answer is not made again.
        {"a page with a long answer", line.repeated(2'000), 0, 0, 2},
    };
    ASSERT_GE(roads[1].answer.size(), workerMappingLength);
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        std::vector<TranscriptItem> page = twoItems();
        page.push_back(item(u"t3"_s, TranscriptItemType::assistantNarrative, road.answer, u"2026-07-12T10:03:00Z"_s));
        const QString cleaned = ConversationEventReducer::entry(page.back(), false)->text;
        ASSERT_FALSE(cleaned.contains(u"sess_"_s)) << "scrubbed";
        StoreRig rig(sessionWith(LifecycleStatusParent::busy, ListSignal::running), page);
        ConversationStore &store = *rig.store;
        runTask(store.start());
        // Each round has ended once it waits for the next tick.
        const auto roundsEnded = [&](int pages) {
            return waitUntil([&] { return rig.fake->transcriptCalls == pages && rig.ticker->waiterCount() == 1; });
        };
        ASSERT_TRUE(roundsEnded(2)) << "the load and the round after it";
        EXPECT_EQ(store.transcript().itemsMapped(), road.mappedAfterLoad);
        ASSERT_EQ(store.entries().size(), 3u);
        EXPECT_EQ(store.entries()[2].text, cleaned);

        for (TranscriptItem &stored : rig.fake->transcript)
            stored.text = QString(stored.text->constData(), stored.text->size());
        rig.ticker->releaseAll();
        ASSERT_TRUE(roundsEnded(3));
        EXPECT_EQ(store.transcript().itemsMapped(), road.mappedAfterCopy);

        rig.fake->transcript[1].text = u"Done, and checked."_s;
        rig.fake->transcript.push_back(
            item(u"t4"_s, TranscriptItemType::assistantNarrative, u"One more."_s, u"2026-07-12T10:04:00Z"_s));
        rig.ticker->releaseAll();
        ASSERT_TRUE(roundsEnded(4));
        EXPECT_EQ(store.transcript().itemsMapped(), road.mappedAfterChange);
        ASSERT_EQ(store.entries().size(), 4u);
        EXPECT_EQ(store.entries()[1].text, u"Done, and checked."_s);
        EXPECT_EQ(store.entries()[2].text, cleaned);
        EXPECT_EQ(store.entries()[3].text, u"One more."_s);
        store.cancelCatchUp();
    }
}

// ---- no round beside a load ----

// A log of `count` events; with `statuses`, some of them say the session is busy (the log is cut
// by the first replay page while the agent still runs).
std::vector<EventEnvelope> longLog(int count, bool statuses)
{
    std::vector<EventEnvelope> log;
    for (int seq = 1; seq <= count; ++seq) {
        const bool status = statuses && seq % 40 == 0;
        log.push_back(seqEvent(status ? EventType::sessionStatus : EventType::sessionSync,
                               status ? obj(R"({"lifecycleStatus":"busy"})") : JSONObject{}, u"e%1"_s.arg(seq), seq));
    }
    return log;
}

struct RequestCounts {
    qint64 sessions = 0;
    qint64 pages = 0;
    qint64 replays = 0;
    bool operator==(const RequestCounts &) const = default;
};

std::ostream &operator<<(std::ostream &os, const RequestCounts &c)
{
    return os << c.sessions << " session, " << c.pages << " transcript and " << c.replays << " replay requests";
}

RequestCounts countsOf(const FakeConversationTransport &fake)
{
    return {fake.getCalls, fake.transcriptCalls, fake.replayCalls};
}

// What asks for a catch-up round while a load of a long log is on its way.
enum class MidLoad {
    // The load's own replay: its status events say the session runs.
    replayedStatus,
    // The composer hands over the session it fetched while the page is on its way.
    sessionHandedOver,
    // A live status event arrives while a reload waits for its page.
    liveStatusDuringReload,
};

class OneRoundAtATimeTest : public ::testing::TestWithParam<MidLoad> {};

TEST_P(OneRoundAtATimeTest, NoRoundRunsBesideALoadOfALongLogAndTheFirstFollowsItsEndAtOnce)
{
    const MidLoad trigger = GetParam();
    StoreRig rig(sessionWith(LifecycleStatusParent::busy, ListSignal::running), twoItems(),
                 longLog(300, trigger == MidLoad::replayedStatus));
    rig.fake->replayPageSize = ConversationTransporting::replayPageLimit;
    ConversationStore &store = *rig.store;

    RequestCounts before;
    if (trigger == MidLoad::liveStatusDuringReload) {
        runTask(store.start());
        store.cancelCatchUp();
        before = countsOf(*rig.fake);
    }
    rig.transport->holdRequests = true;
    QCoro::Task<> load = trigger == MidLoad::liveStatusDuringReload ? store.refresh() : store.start();
    // Every request waits at the gate: release them one by one up to the page request.
    while (rig.fake->getCalls == before.sessions) {
        ASSERT_TRUE(waitUntil([&] { return rig.transport->gate.waiterCount() == 1; }));
        rig.transport->gate.releaseAll();
    }
    ASSERT_TRUE(waitUntil([&] { return rig.transport->gate.waiterCount() == 1; }));
    if (trigger == MidLoad::sessionHandedOver)
        store.applySession(rig.fake->session, false);
    if (trigger == MidLoad::liveStatusDuringReload)
        store.ingest(seqEvent(EventType::sessionStatus, obj(R"({"lifecycleStatus":"busy"})"), u"live"_s, 301));
    // Asked for while the load waits for its page, no round begins beside it.
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_EQ(rig.transport->gate.waiterCount(), 1);
    rig.transport->holdRequests = false;
    rig.transport->gate.releaseAll();
    runTask(std::move(load));
    ASSERT_TRUE(waitForPostedEvents());

    // The load asked for the session and the page once, and for replay pages until the log's end
    // (a first load reads the 300 events in three full pages and a fourth that finds the end; the
    // reload goes on after them); the first round, right after it, asked for each once more.
    const qint64 loadReplays = trigger == MidLoad::liveStatusDuringReload ? 1 : 4;
    const RequestCounts two{before.sessions + 2, before.pages + 2, before.replays + loadReplays + 1};
    EXPECT_EQ(countsOf(*rig.fake), two);
    ASSERT_TRUE(store.catchUp().isRunning());
    EXPECT_EQ(rig.ticker->waiterCount(), 1);
    rig.ticker->releaseAll();
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_EQ(countsOf(*rig.fake), (RequestCounts{two.sessions + 1, two.pages + 1, two.replays + 1}));
    EXPECT_EQ(rig.ticker->waiterCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(ConversationStoreCatchUp, OneRoundAtATimeTest,
                         ::testing::Values(MidLoad::replayedStatus, MidLoad::sessionHandedOver,
                                           MidLoad::liveStatusDuringReload),
                         [](const auto &info) {
                             switch (info.param) {
                             case MidLoad::replayedStatus:
                                 return std::string("replayedStatus");
                             case MidLoad::sessionHandedOver:
                                 return std::string("sessionHandedOver");
                             case MidLoad::liveStatusDuringReload:
                                 return std::string("liveStatusDuringReload");
                             }
                             return std::string();
                         });

// A round fetches the session first and its page and events after it. When the stream tells the
// conversation the session stopped while the round is still on its way, the session the round
// fetched before is older than that: the header keeps what the stream told, and no round follows.
TEST(ConversationStoreCatchUp, ASessionARoundFetchedBeforeTheStreamToldItStoppedDoesNotShowItRunningAgain)
{
    StoreRig rig; // busy
    std::vector<std::shared_ptr<ManualBusyTicker>> &replays = rig.transport->heldReplays;
    rig.transport->holdReplays = true;
    QCoro::Task<> starting = rig.store->start();
    ASSERT_TRUE(waitUntil([&] { return replays.size() == 1; }));
    replays[0]->releaseAll();
    runTask(std::move(starting));
    // The first round fetched the session (running) and its page, and waits for its events.
    ASSERT_TRUE(waitUntil([&] { return replays.size() == 2; }));
    EXPECT_EQ(rig.store->chrome()->status.kind, VexlorStatusKind::running);

    rig.fake->session = sessionWith(LifecycleStatusParent::idle, ListSignal::old);
    EventEnvelope stopped = event(EventType::sessionStatus, JSONObject{{u"lifecycleStatus"_s, JSONValue(u"idle"_s)}},
                                  u"s1"_s, u"2099-01-01T00:00:01Z"_s, u"sess_1"_s);
    rig.store->ingest(stopped);
    ASSERT_NE(rig.store->chrome()->status.kind, VexlorStatusKind::running);
    EXPECT_FALSE(rig.store->catchUp().isRunning());

    const auto sessionsFetched = rig.fake->getCalls;
    replays[1]->releaseAll();
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_NE(rig.store->chrome()->status.kind, VexlorStatusKind::running);
    EXPECT_FALSE(rig.store->catchUp().isRunning());
    EXPECT_EQ(rig.ticker->waiterCount(), 0);
    EXPECT_EQ(replays.size(), 2u) << "no round follows";
    EXPECT_LE(rig.fake->getCalls, sessionsFetched + 1) << "at most the quiet fetch after the run";
}

TEST(ConversationStoreCatchUp, LeaveCancelsAndSendsOneQuietFetch)
{
    StoreRig rig;
    runTask(rig.store->start());
    const qint64 before = rig.fake->getCalls;
    const auto lastError = rig.store->lastErrorMessage();
    rig.store->leave();
    EXPECT_FALSE(rig.store->catchUp().isRunning());
    EXPECT_TRUE(waitUntil([&] { return rig.fake->getCalls == before + 1; }));
    rig.fake->failGetWith = std::make_exception_ptr(VexlorAPIError(u"internal"_s, u"x"_s, 500));
    rig.store->leave();
    ASSERT_TRUE(waitUntil([&] { return rig.fake->getCalls == before + 2; }));
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_EQ(rig.store->lastErrorMessage(), lastError);
    EXPECT_EQ(rig.ticker->waiterCount(), 0);
}

// ---- lifetime ----

QCoro::Task<> startAndFlag(ConversationStore *store, bool &finished)
{
    co_await store->start();
    finished = true;
}

TEST(ConversationStoreLifetime, DestroyedWhileALoadIsSuspended)
{
    StoreRig rig;
    rig.transport->holdRequests = true;
    QPointer<ConversationStore> watched(rig.store.get());
    int lateUpdates = 0;
    QObject::connect(rig.store.get(), &ConversationStore::chromeChanged, [&] { ++lateUpdates; });
    bool finished = false;
    (void)startAndFlag(rig.store.get(), finished);
    ASSERT_EQ(rig.transport->gate.waiterCount(), 1); // waiting for capabilities
    rig.store.reset();
    EXPECT_FALSE(watched);
    rig.transport->holdRequests = false;
    rig.transport->gate.releaseAll();
    EXPECT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(lateUpdates, 0);
    EXPECT_EQ(rig.fake->getCalls, 0); // nothing after the capabilities answer
}

TEST(ConversationStoreLifetime, DestroyedWhileTheCatchUpWaitsOrFetches)
{
    StoreRig rig;
    runTask(rig.store->start());
    ASSERT_EQ(rig.ticker->waiterCount(), 1);
    rig.store.reset(); // the catch-up's wait is cancelled with the store
    EXPECT_TRUE(waitUntil([&] { return rig.ticker->waiterCount() == 0; }));

    StoreRig second;
    runTask(second.store->start());
    const qint64 pages = second.fake->transcriptCalls;
    second.transport->holdRequests = true;
    second.ticker->releaseAll(); // the round now waits inside its session request
    ASSERT_EQ(second.transport->gate.waiterCount(), 1);
    second.store.reset();
    second.transport->holdRequests = false;
    second.transport->gate.releaseAll();
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_EQ(second.fake->transcriptCalls, pages); // the round ended without its transcript request
}

// ---- derived readings ----

TEST(ConversationStoreReadings, PendingActivityAndTheSpokenStatus)
{
    StoreRig rig(sessionWith(LifecycleStatusParent::busy, ListSignal::running), {});
    ConversationStore &store = *rig.store;
    EXPECT_EQ(store.header().statusAccessibilityLabel(), u"Status unknown"_s);
    EXPECT_FALSE(store.showsPendingActivity()); // no chrome
    runTask(store.start());
    EXPECT_TRUE(store.showsPendingActivity()); // running, no prompt or narrative at all

    store.ingest(seqEvent(EventType::transcriptItem,
                          obj(R"({"itemId":"p1","transcriptType":"user_prompt","text":"Go"})"), u"e1"_s, 1,
                          u"2099-01-01T00:00:01Z"_s));
    store.ingest(seqEvent(EventType::toolCalled, obj(R"({"toolName":"shell","toolCallId":"c1"})"), u"e2"_s, 2,
                          u"2099-01-01T00:00:02Z"_s));
    EXPECT_TRUE(store.showsPendingActivity()); // other kinds after the prompt do not matter
    store.ingest(
        seqEvent(EventType::assistantTextDelta, obj(R"({"text":"Work"})"), u"e3"_s, 3, u"2099-01-01T00:00:03Z"_s));
    EXPECT_FALSE(store.showsPendingActivity()); // a narrative streams
    store.ingest(seqEvent(EventType::assistantTextEnd, {}, u"e4"_s, 4, u"2099-01-01T00:00:04Z"_s));
    EXPECT_FALSE(store.showsPendingActivity()); // a finished narrative follows the prompt
    EXPECT_EQ(store.header().statusAccessibilityLabel(), store.chrome()->status.accessibilityLabel);
}

TEST(ConversationStoreReadings, TheGateFollowsCapabilities)
{
    const auto question = item(u"t_q_1"_s, TranscriptItemType::systemNotice, u"Which?"_s, u"2026-07-12T10:06:30Z"_s,
                               obj(R"({"questionId":"q1","prompt":"Which?","options":[{"id":"a","label":"A"}]})"));
    const auto secret = item(u"t_secret_1"_s, TranscriptItemType::systemNotice, std::nullopt, u"2026-07-12T10:07:00Z"_s,
                             obj(R"({"fieldId":"sf1","secrets":[{"key":"k","name":"K"}]})"));
    struct Case {
        std::vector<QString> features;
        ConversationInteractionGate expected;
    };
    for (const Case &c :
         {Case{{u"ask_question.v2"_s, u"chat_secrets.v2"_s}, ConversationInteractionGate::awaitingQuestion},
          Case{{u"chat_secrets.v2"_s}, ConversationInteractionGate::awaitingSecret},
          Case{{}, ConversationInteractionGate::open}}) {
        StoreRig rig(sessionWith(LifecycleStatusParent::idle, ListSignal::old), {question, secret});
        rig.fake->capabilitiesDoc.features = c.features;
        runTask(rig.store->start());
        EXPECT_EQ(rig.store->interactionGate(), c.expected) << c.features.size();
    }
}

} // namespace

} // namespace conversation_store_load_test
