// The log replayed onto a transcript page that already holds what it made: a narrative shows the
// live session's text once, plus only what is newer, whichever reaches the store first.

#include "tests/sessions/ConversationStoreTestSupport.h"

#include "VexlorOS/sessions/NarrativeStream.h"

#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace conversation_store_replay_test {

namespace {

const QString narrativeId = u"n1"_s;

QString replayTimeAt(qint64 seq)
{
    return u"2099-01-01T00:%1:%2Z"_s.arg(seq / 60, 2, 10, QChar(u'0')).arg(seq % 60, 2, 10, QChar(u'0'));
}

EventEnvelope textEvent(EventType type, qint64 seq, std::optional<QString> piece)
{
    JSONObject data{{u"itemId"_s, JSONValue(narrativeId)}};
    if (piece)
        data[u"text"_s] = JSONValue(*piece);
    return seqEvent(type, std::move(data), u"e%1"_s.arg(seq), seq, replayTimeAt(seq));
}

EventEnvelope start(qint64 seq, std::optional<QString> piece = std::nullopt)
{
    return textEvent(EventType::assistantTextStart, seq, std::move(piece));
}
EventEnvelope delta(qint64 seq, const QString &piece)
{
    return textEvent(EventType::assistantTextDelta, seq, piece);
}
EventEnvelope end(qint64 seq, std::optional<QString> piece = std::nullopt)
{
    return textEvent(EventType::assistantTextEnd, seq, std::move(piece));
}
EventEnvelope filler(qint64 seq)
{
    return seqEvent(EventType::sessionSync, {}, u"e%1"_s.arg(seq), seq, replayTimeAt(seq));
}

// A text long enough to be cleaned on a worker before its replay is taken, and what shows of it
// with `more` after it.
QString longPiece()
{
    return u"Hello, world. "_s.repeated(20000);
}
QString shownLong(const QString &more)
{
    return vexlor::detail::narrativeText(QString(longPiece() + more));
}

std::vector<TranscriptItem> pageWith(const std::optional<QString> &narrative)
{
    std::vector<TranscriptItem> page{
        item(u"p1"_s, TranscriptItemType::userPrompt, u"Say hello"_s, u"2099-01-01T00:00:00Z"_s)};
    if (narrative)
        page.push_back(item(narrativeId, TranscriptItemType::assistantNarrative, *narrative, replayTimeAt(1)));
    return page;
}

// The one narrative row of the transcript; fails when there is none or more than one.
const ConversationTranscriptEntry *theNarrative(const ConversationStore &store)
{
    const ConversationTranscriptEntry *found = nullptr;
    for (const ConversationTranscriptEntry &entry : store.entries()) {
        if (entry.type != TranscriptItemType::assistantNarrative)
            continue;
        EXPECT_EQ(found, nullptr) << "a second narrative row: " << entry.id.toStdString();
        found = &entry;
    }
    EXPECT_NE(found, nullptr) << "no narrative row";
    return found;
}

// Runs a store's first load with every request held, releasing them one at a time until the
// session has been answered (the page is then on its way) and calling `meanwhile` there.
template <class Meanwhile> void openWhilePageIsOnItsWay(StoreRig &rig, QCoro::Task<> load, Meanwhile meanwhile)
{
    while (rig.fake->transcriptCalls == 0 && rig.fake->getCalls == 0) {
        ASSERT_TRUE(waitUntil([&] { return rig.transport->gate.waiterCount() == 1; }));
        rig.transport->gate.releaseAll();
    }
    ASSERT_TRUE(waitUntil([&] { return rig.transport->gate.waiterCount() == 1; })); // the page request
    ASSERT_EQ(rig.fake->transcriptCalls, 0);
    meanwhile();
    rig.transport->holdRequests = false;
    rig.transport->gate.releaseAll();
    runTask(std::move(load));
}

// ---- one narrative, its page and its log, in each order they can reach the store ----

enum class Order {
    // The page first, then the whole log (a first opening).
    pageThenLog,
    // The log's events first (the live stream brought them), then the page.
    logThenPage,
    // The first two events first, then a page that saw the whole log (a reload after a drop).
    firstTwoThenPage,
    // The log's last two events come live while the opening waits for the page.
    lastTwoLiveWhilePageIsOnItsWay,
};

struct ReplayCase {
    const char *name;
    Order order;
    // The narrative as the page holds it; none when the page was taken before it began.
    std::optional<QString> stored;
    std::vector<EventEnvelope> log;
    // Live events after the opening.
    std::vector<EventEnvelope> later;
    QString expectedText;
    bool expectedStreaming;
};

class ReplayOntoPageTest : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(ReplayOntoPageTest, TheNarrativeShowsTheSessionsTextOnce)
{
    const ReplayCase &c = GetParam();
    StoreRig rig(sessionWith(LifecycleStatusParent::idle, ListSignal::old), pageWith(c.stored), c.log);
    ConversationStore &store = *rig.store;

    switch (c.order) {
    case Order::pageThenLog:
        runTask(store.start());
        break;
    case Order::logThenPage:
    case Order::firstTwoThenPage:
        for (size_t i = 0; i < (c.order == Order::logThenPage ? c.log.size() : 2); ++i)
            store.ingest(c.log[i]);
        runTask(store.start());
        break;
    case Order::lastTwoLiveWhilePageIsOnItsWay:
        rig.transport->holdRequests = true;
        openWhilePageIsOnItsWay(rig, store.start(), [&] {
            for (size_t i = c.log.size() - 2; i < c.log.size(); ++i)
                store.ingest(c.log[i]);
        });
        break;
    }
    for (const EventEnvelope &event : c.later)
        store.ingest(event);

    const ConversationTranscriptEntry *narrative = theNarrative(store);
    ASSERT_NE(narrative, nullptr);
    EXPECT_EQ(narrative->id, narrativeId);
    EXPECT_EQ(narrative->text, c.expectedText);
    EXPECT_EQ(narrative->isStreaming, c.expectedStreaming);
    EXPECT_EQ(store.lastSeq(), c.later.empty() ? c.log.back().durable->seq : c.later.back().durable->seq);
}

INSTANTIATE_TEST_SUITE_P(
    ConversationStore, ReplayOntoPageTest,
    ::testing::Values(
        // The page holds the narrative complete; its log ends it with or without its text.
        ReplayCase{"completeEndWithoutText",
                   Order::pageThenLog,
                   u"Hello"_s,
                   {start(1), delta(2, u"Hel"_s), delta(3, u"lo"_s), end(4)},
                   {},
                   u"Hello"_s,
                   false},
        ReplayCase{"completeEndWithText",
                   Order::pageThenLog,
                   u"Hello"_s,
                   {start(1), delta(2, u"Hel"_s), delta(3, u"lo"_s), end(4, u"Hello"_s)},
                   {},
                   u"Hello"_s,
                   false},
        // The page was taken mid-stream: the log has the rest, ended or still streaming.
        ReplayCase{"partialThenTheRest",
                   Order::pageThenLog,
                   u"Hel"_s,
                   {start(1), delta(2, u"Hel"_s), delta(3, u"lo"_s), end(4)},
                   {},
                   u"Hello"_s,
                   false},
        ReplayCase{"partialStillStreaming",
                   Order::pageThenLog,
                   u"Hel"_s,
                   {start(1), delta(2, u"Hel"_s), delta(3, u"lo"_s)},
                   {delta(4, u"!"_s)},
                   u"Hello!"_s,
                   true},
        // The agent went on with the same item: before the page was taken, or after it.
        ReplayCase{"continuedBeforeThePage",
                   Order::pageThenLog,
                   u"Hello world"_s,
                   {start(1), delta(2, u"Hel"_s), delta(3, u"lo"_s), end(4), start(5), delta(6, u" world"_s), end(7)},
                   {},
                   u"Hello world"_s,
                   false},
        ReplayCase{"continuedAfterThePage",
                   Order::pageThenLog,
                   u"Hello"_s,
                   {start(1), delta(2, u"Hel"_s), delta(3, u"lo"_s), end(4), start(5), delta(6, u" world"_s), end(7)},
                   {},
                   u"Hello world"_s,
                   false},
        ReplayCase{"reopenedLiveAfterTheOpening",
                   Order::pageThenLog,
                   u"Hello"_s,
                   {start(1), delta(2, u"Hel"_s), delta(3, u"lo"_s), end(4)},
                   {start(5), delta(6, u" again"_s), end(7)},
                   u"Hello again"_s,
                   false},
        // The log kept the start and the end but not the text: the page's text stands.
        ReplayCase{"logWithoutItsText", Order::pageThenLog, u"Hello"_s, {start(1), end(2)}, {}, u"Hello"_s, false},
        // The narrative began after the page was taken: the log alone makes it.
        ReplayCase{"notOnThePage",
                   Order::pageThenLog,
                   std::nullopt,
                   {start(1), delta(2, u"Hel"_s), delta(3, u"lo"_s), end(4)},
                   {},
                   u"Hello"_s,
                   false},
        // One event carries a text of hundreds of kilobytes, on the page or not, ended or not.
        ReplayCase{"aLongTextNotOnThePage",
                   Order::pageThenLog,
                   std::nullopt,
                   {start(1), delta(2, longPiece()), delta(3, u"Bye."_s), end(4)},
                   {},
                   shownLong(u"Bye."_s),
                   false},
        ReplayCase{"aLongTextOntoItsPage",
                   Order::pageThenLog,
                   shownLong(u"Bye."_s),
                   {start(1), delta(2, longPiece()), delta(3, u"Bye."_s), end(4)},
                   {},
                   shownLong(u"Bye."_s),
                   false},
        ReplayCase{"aLongTextStillStreaming",
                   Order::pageThenLog,
                   std::nullopt,
                   {start(1), delta(2, u"Hel"_s), delta(3, longPiece())},
                   {delta(4, u"Bye."_s)},
                   vexlor::detail::narrativeText(QString(u"Hel"_s + longPiece() + u"Bye."_s)),
                   true},
        ReplayCase{"aLongTextInTheEnd",
                   Order::pageThenLog,
                   u"Hel"_s,
                   {start(1), delta(2, u"Hel"_s), end(3, longPiece())},
                   {},
                   shownLong({}),
                   false},
        // The log reached the store before the page.
        ReplayCase{"logFirst",
                   Order::logThenPage,
                   u"Hello"_s,
                   {start(1), delta(2, u"Hel"_s), delta(3, u"lo"_s), end(4)},
                   {},
                   u"Hello"_s,
                   false},
        ReplayCase{"logFirstThenReopened",
                   Order::logThenPage,
                   u"Hello"_s,
                   {start(1), delta(2, u"Hel"_s), delta(3, u"lo"_s), end(4)},
                   {delta(5, u"!"_s)},
                   u"Hello!"_s,
                   true},
        // A page that saw more of the log than the conversation had.
        ReplayCase{"reloadEndWithoutText",
                   Order::firstTwoThenPage,
                   u"Hello"_s,
                   {start(1), delta(2, u"Hel"_s), delta(3, u"lo"_s), end(4)},
                   {},
                   u"Hello"_s,
                   false},
        ReplayCase{"reloadStillStreaming",
                   Order::firstTwoThenPage,
                   u"Hello"_s,
                   {start(1), delta(2, u"Hel"_s), delta(3, u"lo"_s)},
                   {delta(4, u"!"_s)},
                   u"Hello!"_s,
                   true},
        // Live events while the page is on its way are taken after the log, in its order.
        ReplayCase{"liveWhileOpeningEnded",
                   Order::lastTwoLiveWhilePageIsOnItsWay,
                   u"Hello"_s,
                   {start(1), delta(2, u"Hel"_s), delta(3, u"lo"_s), end(4)},
                   {},
                   u"Hello"_s,
                   false},
        ReplayCase{"liveWhileOpeningStreaming",
                   Order::lastTwoLiveWhilePageIsOnItsWay,
                   u"Hel"_s,
                   {start(1), delta(2, u"Hel"_s), delta(3, u"lo"_s), delta(4, u"!"_s)},
                   {},
                   u"Hello!"_s,
                   true}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- a log longer than one replay page ----

// The page was taken after the first pass; the agent went on with the same item beyond the first
// replay page (seq 111 on).
std::vector<EventEnvelope> longLog()
{
    std::vector<EventEnvelope> log{start(1), delta(2, u"Hel"_s), delta(3, u"lo"_s), end(4)};
    for (qint64 seq = 5; seq <= 110; ++seq)
        log.push_back(filler(seq));
    for (const EventEnvelope &event : {start(111), delta(112, u" world"_s), end(113)})
        log.push_back(event);
    return log;
}

// The opening reads the log to its end, a replay page at a time, each from where the last one
// stopped: the page's text counts once and the words past the first replay page show at once.
TEST(ConversationStoreReplay, TheOpeningReadsALongLogToItsEndAndThePagesTextCountsOnce)
{
    StoreRig rig(sessionWith(LifecycleStatusParent::idle, ListSignal::old), pageWith(u"Hello"_s), longLog());
    rig.fake->replayPageSize = ConversationTransporting::replayPageLimit;
    ConversationStore &store = *rig.store;

    runTask(store.start());
    EXPECT_EQ(rig.fake->replayCalls, 2) << "two replay pages, the second after the first one's last event";
    EXPECT_EQ(store.lastSeq(), 113);
    EXPECT_EQ(theNarrative(store)->text, u"Hello world"_s);
    EXPECT_FALSE(theNarrative(store)->isStreaming);

    // A reload reads after the log's end: nothing grows the text again.
    rig.fake->transcript = pageWith(u"Hello world"_s);
    runTask(store.refresh());
    EXPECT_EQ(store.lastSeq(), 113);
    EXPECT_EQ(theNarrative(store)->text, u"Hello world"_s);
}

TEST(ConversationStoreReplay, LiveEventsAfterALongLogReadGoOnFromItsEndAndAReloadCountsThemOnce)
{
    StoreRig rig(sessionWith(LifecycleStatusParent::idle, ListSignal::old), pageWith(u"Hello"_s), longLog());
    rig.fake->replayPageSize = ConversationTransporting::replayPageLimit;
    ConversationStore &store = *rig.store;
    runTask(store.start());

    // The stream's next events lie beyond the log read: what the agent adds continues the text.
    for (const EventEnvelope &event : {start(200), delta(201, u" again"_s)}) {
        rig.fake->events.push_back(event);
        store.ingest(event);
    }
    EXPECT_EQ(theNarrative(store)->text, u"Hello world again"_s);

    // A reload replays after the live events: neither the log nor the page grows the text again.
    rig.fake->transcript = pageWith(u"Hello world again"_s);
    runTask(store.refresh());
    EXPECT_EQ(store.lastSeq(), 201);
    EXPECT_EQ(theNarrative(store)->text, u"Hello world again"_s);
}

} // namespace

} // namespace conversation_store_replay_test
