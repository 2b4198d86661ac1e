// A session whose log is longer than one replay page, read on after a page that holds its text,
// with live events breaking into the read: the narrative shows the session's text once, plus only
// what is newer. A running session's opening reads a long log to its end itself, and its first
// round follows before any tick. A round's page while the next answer is written takes only the row its
// narrative was built in. And a conversation whose screen was left polls no more until it is
// shown again, when a running session is caught up at once.

#include "tests/sessions/ConversationStoreTestSupport.h"

#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace conversation_long_log_test {

namespace {

// The page's id of the narrative; text events name it only when they carry item ids.
const QString storedId = u"itm_1"_s;
const QString unkeyedRowId = u"assistant-sess_1"_s;

QString longLogTimeAt(qint64 seq)
{
    return u"2099-01-01T%1:%2:%3Z"_s.arg(seq / 3600, 2, 10, QChar(u'0'))
        .arg(seq / 60 % 60, 2, 10, QChar(u'0'))
        .arg(seq % 60, 2, 10, QChar(u'0'));
}

EventEnvelope textEvent(EventType type, qint64 seq, bool keyed, std::optional<QString> piece)
{
    JSONObject data;
    if (keyed)
        data[u"itemId"_s] = JSONValue(storedId);
    if (piece)
        data[u"text"_s] = JSONValue(*piece);
    return seqEvent(type, std::move(data), u"e%1"_s.arg(seq), seq, longLogTimeAt(seq));
}

// "Hello world" in `size` events: its first word at the start of the log and its second as the
// last event (beyond the first replay page in a longer log), everything between unrelated to it.
std::vector<EventEnvelope> logOf(qint64 size, bool keyed)
{
    if (size == 1)
        return {textEvent(EventType::assistantTextDelta, 1, keyed, u"Hello world"_s)};
    std::vector<EventEnvelope> log{textEvent(EventType::assistantTextStart, 1, keyed, std::nullopt),
                                   textEvent(EventType::assistantTextDelta, 2, keyed, u"Hello"_s)};
    for (qint64 seq = 3; seq < size; ++seq)
        log.push_back(seqEvent(EventType::sessionSync, {}, u"e%1"_s.arg(seq), seq, longLogTimeAt(seq)));
    log.push_back(textEvent(EventType::assistantTextDelta, size, keyed, u" world"_s));
    return log;
}

std::vector<TranscriptItem> pageWith(const QString &narrative)
{
    return {item(u"p1"_s, TranscriptItemType::userPrompt, u"Say hello"_s, longLogTimeAt(0)),
            item(storedId, TranscriptItemType::assistantNarrative, narrative, longLogTimeAt(1))};
}

std::vector<const ConversationTranscriptEntry *> narratives(const ConversationStore &store)
{
    std::vector<const ConversationTranscriptEntry *> found;
    for (const ConversationTranscriptEntry &entry : store.entries())
        if (entry.type == TranscriptItemType::assistantNarrative)
            found.push_back(&entry);
    return found;
}

enum class Live { none, durable, withoutDurable };
enum class When { whileThePageIsOnItsWay, afterTheFirstLoad };
enum class Then { catchUpRound, reload };

struct LongLogCase {
    qint64 size;
    bool keyed;
    Live live;
    When when;
    Then then;
};

std::string caseName(const ::testing::TestParamInfo<LongLogCase> &info)
{
    const LongLogCase &c = info.param;
    std::string name = "log" + std::to_string(c.size) + (c.keyed ? "_itemIds" : "_noItemIds");
    switch (c.live) {
    case Live::none:
        name += "_noLive";
        break;
    case Live::durable:
        name += "_liveDurable";
        break;
    case Live::withoutDurable:
        name += "_liveWithoutDurable";
        break;
    }
    if (c.live != Live::none)
        name += c.when == When::whileThePageIsOnItsWay ? "_duringLoad" : "_afterLoad";
    return name + (c.then == Then::catchUpRound ? "_thenRounds" : "_thenReloads");
}

std::vector<LongLogCase> longLogCases()
{
    std::vector<LongLogCase> cases;
    for (const qint64 size : {1, 100, 101, 250})
        for (const bool keyed : {true, false})
            for (const Live live : {Live::none, Live::durable, Live::withoutDurable})
                for (const When when : {When::whileThePageIsOnItsWay, When::afterTheFirstLoad})
                    for (const Then then : {Then::catchUpRound, Then::reload})
                        if (live != Live::none || when == When::afterTheFirstLoad)
                            cases.push_back({size, keyed, live, when, then});
    return cases;
}

class LongLogTest : public ::testing::TestWithParam<LongLogCase> {};

TEST_P(LongLogTest, TheNarrativeShowsTheSessionsTextOncePlusWhatIsNewer)
{
    const LongLogCase &c = GetParam();
    StoreRig rig(sessionWith(LifecycleStatusParent::busy, ListSignal::running), pageWith(u"Hello world"_s),
                 logOf(c.size, c.keyed));
    rig.fake->replayPageSize = ConversationTransporting::replayPageLimit;
    ConversationStore &store = *rig.store;
    int rounds = 0;
    QObject::connect(&store.catchUp(), &ConversationCatchUp::roundFound, &store, [&rounds] { ++rounds; });

    // The agent goes on: the log has it in its place, the next page stores it, and the stream
    // brings it with or without that place.
    const qint64 liveSeq = c.size + 1;
    const EventEnvelope logged = textEvent(EventType::assistantTextDelta, liveSeq, c.keyed, u" again"_s);
    EventEnvelope live = logged;
    if (c.live == Live::withoutDurable)
        live.durable.reset();
    const auto agentGoesOn = [&] {
        rig.fake->events.push_back(logged);
        rig.fake->transcript = pageWith(u"Hello world again"_s);
        store.ingest(live);
    };

    if (c.live != Live::none && c.when == When::whileThePageIsOnItsWay) {
        rig.transport->holdRequests = true;
        QCoro::Task<> opening = store.start();
        while (rig.fake->getCalls == 0) {
            ASSERT_TRUE(waitUntil([&] { return rig.transport->gate.waiterCount() == 1; }));
            rig.transport->gate.releaseAll();
        }
        ASSERT_TRUE(waitUntil([&] { return rig.transport->gate.waiterCount() == 1; }));
        ASSERT_EQ(rig.fake->transcriptCalls, 0) << "the page is on its way";
        agentGoesOn();
        rig.transport->holdRequests = false;
        rig.transport->gate.releaseAll();
        runTask(std::move(opening));
    } else {
        runTask(store.start());
        if (c.live != Live::none)
            agentGoesOn();
    }

    // Rounds or reloads until the conversation has read the log to its end.
    const qint64 lastSeq = c.live == Live::none ? c.size : liveSeq;
    for (int step = 0; step < 5 && (step == 0 || store.transcript().isReadingLog()); ++step) {
        if (c.then == Then::catchUpRound) {
            const int before = rounds;
            ASSERT_TRUE(waitUntil([&] { return rig.ticker->waiterCount() == 1; })) << "the catch-up waits";
            rig.ticker->releaseAll();
            ASSERT_TRUE(waitUntil([&] { return rounds == before + 1; }));
        } else {
            runTask(store.refresh());
        }
    }
    EXPECT_EQ(store.lastSeq(), lastSeq);
    EXPECT_FALSE(store.transcript().isReadingLog());

    const std::vector<const ConversationTranscriptEntry *> shown = narratives(store);
    ASSERT_EQ(shown.size(), 1u) << "the narrative shows once";
    EXPECT_EQ(shown.front()->id, storedId);
    EXPECT_EQ(shown.front()->text, c.live == Live::none ? u"Hello world"_s : u"Hello world again"_s);
}

INSTANTIATE_TEST_SUITE_P(ConversationStore, LongLogTest, ::testing::ValuesIn(longLogCases()), caseName);

// ---- text events without item ids ----

struct UnkeyedCase {
    const char *name;
    std::vector<TranscriptItem> page;
    std::vector<EventEnvelope> log;
    // Live events after the opening.
    std::vector<EventEnvelope> later;
    // The narratives shown, in order: id and text.
    std::vector<std::pair<QString, QString>> expected;
};

EventEnvelope longLogUnkeyed(EventType type, qint64 seq, std::optional<QString> piece = std::nullopt)
{
    return textEvent(type, seq, false, std::move(piece));
}

class UnkeyedNarrativeTest : public ::testing::TestWithParam<UnkeyedCase> {};

TEST_P(UnkeyedNarrativeTest, TheLogsRowJoinsThePagesNarrativeItBeginsOrContinues)
{
    const UnkeyedCase &c = GetParam();
    StoreRig rig(sessionWith(LifecycleStatusParent::idle, ListSignal::old), c.page, c.log);
    ConversationStore &store = *rig.store;
    runTask(store.start());
    // The control plane's log holds what its stream sends.
    for (const EventEnvelope &event : c.later) {
        rig.fake->events.push_back(event);
        store.ingest(event);
    }

    std::vector<std::pair<QString, QString>> shown;
    for (const ConversationTranscriptEntry *entry : narratives(store))
        shown.emplace_back(entry->id, entry->text);
    EXPECT_EQ(shown, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    ConversationStore, UnkeyedNarrativeTest,
    ::testing::Values(
        UnkeyedCase{"sameText",
                    pageWith(u"Hello from the log"_s),
                    {longLogUnkeyed(EventType::assistantTextStart, 1),
                     longLogUnkeyed(EventType::assistantTextDelta, 2, u"Hello"_s),
                     longLogUnkeyed(EventType::assistantTextDelta, 3, u" from the log"_s),
                     longLogUnkeyed(EventType::assistantTextEnd, 4)},
                    {},
                    {{storedId, u"Hello from the log"_s}}},
        // The log went on after the page was taken, and the stream goes on after the log.
        UnkeyedCase{"logAndStreamGoOn",
                    pageWith(u"Hello"_s),
                    {longLogUnkeyed(EventType::assistantTextStart, 1),
                     longLogUnkeyed(EventType::assistantTextDelta, 2, u"Hello"_s),
                     longLogUnkeyed(EventType::assistantTextDelta, 3, u" from"_s)},
                    {longLogUnkeyed(EventType::assistantTextDelta, 4, u" the log"_s)},
                    {{storedId, u"Hello from the log"_s}}},
        // Two answers share the log's one row; each page's narrative keeps its own text.
        UnkeyedCase{"twoAnswers",
                    {item(u"p1"_s, TranscriptItemType::userPrompt, u"Say hello"_s, longLogTimeAt(0)),
                     item(storedId, TranscriptItemType::assistantNarrative, u"Hello"_s, longLogTimeAt(1)),
                     item(u"p2"_s, TranscriptItemType::userPrompt, u"Again"_s, longLogTimeAt(4)),
                     item(u"itm_2"_s, TranscriptItemType::assistantNarrative, u"Second"_s, longLogTimeAt(5))},
                    {longLogUnkeyed(EventType::assistantTextStart, 1),
                     longLogUnkeyed(EventType::assistantTextDelta, 2, u"Hello"_s),
                     longLogUnkeyed(EventType::assistantTextEnd, 3), longLogUnkeyed(EventType::assistantTextStart, 5),
                     longLogUnkeyed(EventType::assistantTextDelta, 6, u"Second"_s),
                     longLogUnkeyed(EventType::assistantTextEnd, 7)},
                    {},
                    {{storedId, u"Hello"_s}, {u"itm_2"_s, u"Second"_s}}},
        // A different answer than the page's is not merged into it.
        UnkeyedCase{"differentAnswer",
                    pageWith(u"Hello"_s),
                    {longLogUnkeyed(EventType::assistantTextStart, 5, u"Goodbye"_s),
                     longLogUnkeyed(EventType::assistantTextEnd, 6)},
                    {},
                    {{storedId, u"Hello"_s}, {unkeyedRowId, u"Goodbye"_s}}},
        // After the join, a start with a text of its own begins a new answer.
        UnkeyedCase{"newAnswerAfterTheJoin",
                    pageWith(u"Hello"_s),
                    {longLogUnkeyed(EventType::assistantTextStart, 1),
                     longLogUnkeyed(EventType::assistantTextDelta, 2, u"Hello"_s),
                     longLogUnkeyed(EventType::assistantTextEnd, 3)},
                    {longLogUnkeyed(EventType::assistantTextStart, 8, u"Bye"_s)},
                    {{storedId, u"Hello"_s}, {unkeyedRowId, u"Bye"_s}}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- an answer taken live before the opening, under an id the first page lacks ----

EventEnvelope deltaOf(const QString &itemId, qint64 seq, const QString &piece)
{
    return seqEvent(EventType::assistantTextDelta, JSONObject{{u"itemId"_s, itemId}, {u"text"_s, piece}},
                    u"e%1"_s.arg(seq), seq, longLogTimeAt(seq));
}

std::vector<std::pair<QString, QString>> shownNarratives(const ConversationStore &store)
{
    std::vector<std::pair<QString, QString>> shown;
    for (const ConversationTranscriptEntry *entry : narratives(store))
        shown.emplace_back(entry->id, entry->text);
    return shown;
}

TEST(ConversationStoreLiveAnswer, AnAnswerTheFirstPageTookForAStoredOneShowsAsTheLogMadeIt)
{
    // The page saw the first answer. The second began in the log after it, and the stream brought
    // that without its place before the opening; its text begins the first answer's, so the page's
    // merge takes its live row for the stored narrative.
    const QString secondId = u"itm_2"_s;
    const EventEnvelope second = deltaOf(secondId, 3, u"Hel"_s);
    StoreRig rig(sessionWith(LifecycleStatusParent::idle, ListSignal::old), pageWith(u"Hello"_s),
                 {textEvent(EventType::assistantTextStart, 1, true, std::nullopt),
                  textEvent(EventType::assistantTextDelta, 2, true, u"Hello"_s), second});
    ConversationStore &store = *rig.store;
    const auto takeLive = [&](EventEnvelope event) {
        event.durable.reset();
        store.ingest(event);
    };
    takeLive(second);
    runTask(store.start());
    ASSERT_FALSE(store.transcript().isReadingLog());
    using Shown = std::vector<std::pair<QString, QString>>;
    EXPECT_EQ(shownNarratives(store), (Shown{{storedId, u"Hello"_s}, {secondId, u"Hel"_s}}));

    // The second answer goes on live, again without its place, and a reload's page holds all of it.
    const EventEnvelope more = deltaOf(secondId, 4, u"lo"_s);
    rig.fake->events.push_back(more);
    rig.fake->transcript = pageWith(u"Hello"_s);
    rig.fake->transcript.push_back(
        item(secondId, TranscriptItemType::assistantNarrative, u"Hello"_s, longLogTimeAt(3)));
    takeLive(more);
    runTask(store.refresh());
    EXPECT_FALSE(store.transcript().isReadingLog());
    EXPECT_EQ(store.lastSeq(), 4);
    EXPECT_EQ(shownNarratives(store), (Shown{{storedId, u"Hello"_s}, {secondId, u"Hello"_s}}));
}

// ---- a catch-up page while the next answer is written ----

struct WritingCase {
    const char *name;
    // Whether the conversation showed the stored answer before the round's page brought it.
    bool shownBefore;
    // The answer being written: its item id (none: the session's own row) and its text so far.
    std::optional<QString> itemId;
    QString text;
    // The narratives after the round, in order.
    std::vector<std::pair<QString, QString>> expected;
    // The answer's text once " ran all 42 tests." follows, when the round left it on screen.
    std::optional<QString> grown = std::nullopt;
};

// A running session opened on a stored prompt and answer (only the prompt when the answer is not
// shown before), its opening round run and the next waiting a tick; counts the rounds found.
struct RunningRounds {
    RunningRounds(const std::vector<TranscriptItem> &stored, bool shownBefore)
        : rig(sessionWith(LifecycleStatusParent::busy, ListSignal::running),
              shownBefore ? stored : std::vector<TranscriptItem>{stored.front()})
    {
        QObject::connect(&rig.store->catchUp(), &ConversationCatchUp::roundFound, rig.store.get(),
                         [this] { ++rounds; });
        runTask(rig.store->start());
    }
    // The opening's own round has run, and the next waits a tick.
    bool opened() const
    {
        return waitUntil([&] { return rig.ticker->waiterCount() == 1; });
    }

    StoreRig rig;
    int rounds = 0;
};

class AnswerBeingWrittenTest : public ::testing::TestWithParam<WritingCase> {};

TEST_P(AnswerBeingWrittenTest, ARoundsPageTakesOnlyTheRowItsNarrativeWasBuiltIn)
{
    const WritingCase &c = GetParam();
    const QString storedText = u"I fixed the login."_s;
    std::vector<TranscriptItem> stored = pageWith(storedText);
    // The stored form of the answer being written is stored once that answer began.
    if (!c.shownBefore)
        stored.back().createdAt = longLogTimeAt(11);
    RunningRounds running(stored, c.shownBefore);
    StoreRig &rig = running.rig;
    ConversationStore &store = *rig.store;
    const int &rounds = running.rounds;
    ASSERT_TRUE(running.opened()) << "the catch-up waits";
    const int roundsBefore = rounds;

    // The answer goes on in the log and comes live with its place; the round's page holds only the
    // stored rows.
    qint64 seq = 0;
    const auto write = [&](EventType type, const QString &piece) {
        JSONObject data{{u"text"_s, piece}};
        if (c.itemId)
            data[u"itemId"_s] = JSONValue(*c.itemId);
        ++seq;
        const EventEnvelope event = seqEvent(type, std::move(data), u"e%1"_s.arg(seq), seq, longLogTimeAt(10 + seq));
        rig.fake->events.push_back(event);
        store.ingest(event);
    };
    write(EventType::assistantTextStart, c.text);
    rig.fake->transcript = stored;
    rig.ticker->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return rounds == roundsBefore + 1; }));
    ASSERT_FALSE(store.transcript().isReadingLog());
    EXPECT_EQ(shownNarratives(store), c.expected);

    // A row the page left on screen goes on whole.
    if (!c.grown)
        return;
    write(EventType::assistantTextDelta, u" ran all 42 tests."_s);
    std::vector<std::pair<QString, QString>> grown = c.expected;
    grown.back().second = *c.grown;
    EXPECT_EQ(shownNarratives(store), grown);
}

const QString writtenId = u"itm_2"_s;

INSTANTIATE_TEST_SUITE_P(
    ConversationStore, AnswerBeingWrittenTest,
    ::testing::Values(
        // The stored answer is on screen already: it stands for no other row.
        WritingCase{"shownAnswerBegunByTheNewOne",
                    true,
                    writtenId,
                    u"I"_s,
                    {{storedId, u"I fixed the login."_s}, {writtenId, u"I"_s}},
                    u"I ran all 42 tests."_s},
        WritingCase{"shownAnswerEqualToTheNewOne",
                    true,
                    writtenId,
                    u"I fixed the login."_s,
                    {{storedId, u"I fixed the login."_s}, {writtenId, u"I fixed the login."_s}},
                    u"I fixed the login. ran all 42 tests."_s},
        WritingCase{"shownAnswerBeginsTheNewOne",
                    true,
                    writtenId,
                    u"I fixed the login. Then"_s,
                    {{storedId, u"I fixed the login."_s}, {writtenId, u"I fixed the login. Then"_s}},
                    u"I fixed the login. Then ran all 42 tests."_s},
        WritingCase{"shownAnswerAndAnEmptyNewOne",
                    true,
                    writtenId,
                    QString(),
                    {{storedId, u"I fixed the login."_s}, {writtenId, QString()}},
                    u"ran all 42 tests."_s},
        // The page brings a stored narrative the rows did not show: a row written under its own id
        // is that narrative's, whatever the words of another (even none yet).
        WritingCase{"newAnswerBeginsTheStoredOne",
                    false,
                    writtenId,
                    u"I"_s,
                    {{storedId, u"I fixed the login."_s}, {writtenId, u"I"_s}},
                    u"I ran all 42 tests."_s},
        WritingCase{"newAnswerEqualToTheStoredOne",
                    false,
                    writtenId,
                    u"I fixed the login."_s,
                    {{storedId, u"I fixed the login."_s}, {writtenId, u"I fixed the login."_s}},
                    u"I fixed the login. ran all 42 tests."_s},
        WritingCase{"newAnswerBegunByTheStoredOne",
                    false,
                    writtenId,
                    u"I fixed the login. Then"_s,
                    {{storedId, u"I fixed the login."_s}, {writtenId, u"I fixed the login. Then"_s}},
                    u"I fixed the login. Then ran all 42 tests."_s},
        WritingCase{"emptyPlaceholder",
                    false,
                    writtenId,
                    QString(),
                    {{storedId, u"I fixed the login."_s}, {writtenId, QString()}},
                    u"ran all 42 tests."_s},
        // Without item id the page's narrative is the answer's stored form by the log's order once
        // the log holds what the page stores (a narrative holding more than the log wrote of an
        // answer still written may be an earlier answer's the log does not hold).
        WritingCase{
            "sessionsOwnRow", false, std::nullopt, u"I fixed the login."_s, {{storedId, u"I fixed the login."_s}}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the same for answers without an item id (the session's own row) ----

using Rows = std::vector<std::pair<QString, QString>>;

struct UnkeyedWritingCase {
    const char *name;
    // Whether the conversation showed the stored narrative before the round's page brought it.
    bool shownBefore;
    QString storedText;
    // The answer's start text (empty: a start without text), then its deltas; the first `live` of
    // them came live before the round, the rest are in the log only.
    std::vector<QString> written;
    size_t live;
    // Every row after the round, then after " ran all 42 tests." and a text end, in order.
    Rows afterRound;
    Rows afterEnd;
};

std::vector<std::pair<QString, QString>> shownRows(const ConversationStore &store)
{
    std::vector<std::pair<QString, QString>> shown;
    for (const ConversationTranscriptEntry &entry : store.entries())
        shown.emplace_back(entry.id, entry.text);
    return shown;
}

class UnkeyedAnswerBeingWrittenTest : public ::testing::TestWithParam<UnkeyedWritingCase> {};

TEST_P(UnkeyedAnswerBeingWrittenTest, ARoundsPageJoinsTheSessionsRowOnlyToItsStoredForm)
{
    const UnkeyedWritingCase &c = GetParam();
    std::vector<TranscriptItem> stored = pageWith(c.storedText);
    // The stored form of the answer being written is stored once that answer began.
    if (!c.shownBefore)
        stored.back().createdAt = longLogTimeAt(11);
    RunningRounds running(stored, c.shownBefore);
    StoreRig &rig = running.rig;
    ConversationStore &store = *rig.store;
    const int &rounds = running.rounds;
    ASSERT_TRUE(running.opened()) << "the catch-up waits";
    const int roundsBefore = rounds;

    qint64 seq = 0;
    const auto write = [&](EventType type, const QString &piece, bool live) {
        JSONObject data;
        if (!piece.isEmpty())
            data[u"text"_s] = JSONValue(piece);
        ++seq;
        const EventEnvelope event = seqEvent(type, std::move(data), u"e%1"_s.arg(seq), seq, longLogTimeAt(10 + seq));
        rig.fake->events.push_back(event);
        if (live)
            store.ingest(event);
    };
    for (size_t at = 0; at < c.written.size(); ++at)
        write(at == 0 ? EventType::assistantTextStart : EventType::assistantTextDelta, c.written[at], at < c.live);
    rig.fake->transcript = stored;
    rig.ticker->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return rounds == roundsBefore + 1; }));
    ASSERT_FALSE(store.transcript().isReadingLog());
    EXPECT_EQ(shownRows(store), c.afterRound);

    write(EventType::assistantTextDelta, u" ran all 42 tests."_s, true);
    write(EventType::assistantTextEnd, QString(), true);
    EXPECT_EQ(shownRows(store), c.afterEnd);
    EXPECT_TRUE(std::none_of(store.entries().begin(), store.entries().end(),
                             [](const ConversationTranscriptEntry &entry) { return entry.isStreaming; }));
}

const QString askedPrompt = u"Say hello"_s;
const QString storedAnswer = u"I fixed the login."_s;

INSTANTIATE_TEST_SUITE_P(
    ConversationStore, UnkeyedAnswerBeingWrittenTest,
    ::testing::Values(
        // The stored answer is on screen already: the next answer keeps its own row, whatever the
        // two begin with.
        UnkeyedWritingCase{
            "shownAnswerBegunByTheNewOne",
            true,
            storedAnswer,
            {QString(), u"I"_s},
            2,
            {{u"p1"_s, askedPrompt}, {storedId, storedAnswer}, {unkeyedRowId, u"I"_s}},
            {{u"p1"_s, askedPrompt}, {storedId, storedAnswer}, {unkeyedRowId, u"I ran all 42 tests."_s}}},
        UnkeyedWritingCase{"shownAnswerEqualToTheNewOne",
                           true,
                           storedAnswer,
                           {QString(), storedAnswer},
                           2,
                           {{u"p1"_s, askedPrompt}, {storedId, storedAnswer}, {unkeyedRowId, storedAnswer}},
                           {{u"p1"_s, askedPrompt},
                            {storedId, storedAnswer},
                            {unkeyedRowId, u"I fixed the login. ran all 42 tests."_s}}},
        UnkeyedWritingCase{
            "shownAnswerBeginsTheNewOne",
            true,
            storedAnswer,
            {u"I fixed the login. Then"_s},
            1,
            {{u"p1"_s, askedPrompt}, {storedId, storedAnswer}, {unkeyedRowId, u"I fixed the login. Then"_s}},
            {{u"p1"_s, askedPrompt},
             {storedId, storedAnswer},
             {unkeyedRowId, u"I fixed the login. Then ran all 42 tests."_s}}},
        UnkeyedWritingCase{"shownAnswerAndAnEmptyStart",
                           true,
                           storedAnswer,
                           {QString()},
                           1,
                           {{u"p1"_s, askedPrompt}, {storedId, storedAnswer}, {unkeyedRowId, QString()}},
                           {{u"p1"_s, askedPrompt}, {storedId, storedAnswer}, {unkeyedRowId, u"ran all 42 tests."_s}}},
        // The page brings the storedAnswer form of the answer being written: the row joins it, and the
        // answer goes on there.
        UnkeyedWritingCase{"newAnswerBeginsItsStoredForm",
                           false,
                           storedAnswer,
                           {QString(), u"I"_s, u" fixed the login."_s},
                           2,
                           {{u"p1"_s, askedPrompt}, {storedId, storedAnswer}},
                           {{u"p1"_s, askedPrompt}, {storedId, u"I fixed the login. ran all 42 tests."_s}}},
        UnkeyedWritingCase{"newAnswerEqualToItsStoredForm",
                           false,
                           storedAnswer,
                           {QString(), storedAnswer},
                           2,
                           {{u"p1"_s, askedPrompt}, {storedId, storedAnswer}},
                           {{u"p1"_s, askedPrompt}, {storedId, u"I fixed the login. ran all 42 tests."_s}}},
        UnkeyedWritingCase{"newAnswerBegunByItsStoredForm",
                           false,
                           u"I fixed"_s,
                           {QString(), u"I fixed"_s, u" the login."_s},
                           3,
                           {{u"p1"_s, askedPrompt}, {storedId, storedAnswer}},
                           {{u"p1"_s, askedPrompt}, {storedId, u"I fixed the login. ran all 42 tests."_s}}},
        UnkeyedWritingCase{"emptyStartOfTheStoredAnswer",
                           false,
                           storedAnswer,
                           {QString(), storedAnswer},
                           1,
                           {{u"p1"_s, askedPrompt}, {storedId, storedAnswer}},
                           {{u"p1"_s, askedPrompt}, {storedId, u"I fixed the login. ran all 42 tests."_s}}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the opening of a running session ----

class RunningOpeningTest : public ::testing::TestWithParam<qint64> {};

TEST_P(RunningOpeningTest, TheOpeningReadsALongLogToItsEndAndTheFirstRoundFollowsBeforeAnyTick)
{
    const qint64 size = GetParam();
    // The page was taken before the agent wrote its last word; the log's last event holds it.
    StoreRig rig(sessionWith(LifecycleStatusParent::busy, ListSignal::running), pageWith(u"Hello"_s),
                 logOf(size, true));
    rig.fake->replayPageSize = ConversationTransporting::replayPageLimit;
    ConversationStore &store = *rig.store;
    // What the opening itself showed and asked for, as it ends; by then the server stores the
    // whole answer.
    std::optional<QString> openedWith;
    qint64 openingReplays = 0;
    QObject::connect(&store, &ConversationStore::lastSeqChanged, &store,
                     [&] { rig.fake->transcript = pageWith(u"Hello world"_s); });
    QObject::connect(&store, &ConversationStore::loadStateChanged, &store, [&] {
        if (store.loadState().kind != ConversationLoadState::Kind::ready || openedWith)
            return;
        openingReplays = rig.fake->replayCalls;
        const std::vector<const ConversationTranscriptEntry *> shown = narratives(store);
        openedWith = shown.size() == 1 ? shown.front()->text : u"%1 narratives"_s.arg(shown.size());
    });
    runTask(store.start());
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_EQ(openingReplays, 2) << "the opening reads the log on past its first replay page";
    EXPECT_EQ(openedWith, u"Hello world"_s);

    // The first round came at once and found the log read.
    EXPECT_EQ(rig.ticker->waiterCount(), 1) << "the poll goes on per tick";
    EXPECT_EQ(rig.fake->transcriptCalls, 2);
    EXPECT_EQ(rig.fake->replayCalls, 3);
    EXPECT_EQ(store.lastSeq(), size);
    EXPECT_FALSE(store.transcript().isReadingLog());
    const std::vector<const ConversationTranscriptEntry *> shown = narratives(store);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front()->text, u"Hello world"_s);
}

// One past the first replay page, and a second page all but full.
INSTANTIATE_TEST_SUITE_P(ConversationStore, RunningOpeningTest, ::testing::Values(101, 199),
                         [](const auto &info) { return "log" + std::to_string(info.param); });

// ---- a screen that was left ----

enum class Left {
    // After the first load.
    afterTheLoad,
    // During the first load, which lands while the screen is away.
    duringTheLoadLandingAway,
    // During the first load, which is still on its way when the screen shows it again.
    duringTheLoadLandingShown,
};

struct LeftCase {
    const char *name;
    Left left;
    bool runs;
};

void PrintTo(const LeftCase &c, std::ostream *os)
{
    *os << c.name;
}

class ShownAgainTest : public ::testing::TestWithParam<LeftCase> {};

TEST_P(ShownAgainTest, NothingPollsWhileAwayAndShownAgainARunningSessionCatchesUpAtOnce)
{
    const LeftCase &c = GetParam();
    const Session session = c.runs ? sessionWith(LifecycleStatusParent::busy, ListSignal::running)
                                   : sessionWith(LifecycleStatusParent::idle, ListSignal::old);
    StoreRig rig(session, pageWith(u"Hello"_s));
    ConversationStore &store = *rig.store;

    std::optional<QCoro::Task<>> opening;
    if (c.left == Left::afterTheLoad) {
        runTask(store.start());
    } else {
        rig.transport->holdRequests = true;
        opening = store.start();
        ASSERT_TRUE(waitUntil([&] { return rig.transport->gate.waiterCount() == 1; }));
    }
    store.leave();
    if (c.left == Left::duringTheLoadLandingAway) {
        rig.transport->holdRequests = false;
        rig.transport->gate.releaseAll();
        runTask(std::move(*opening));
        ASSERT_TRUE(store.hasLoadedOnce());
        ASSERT_EQ(store.header().isRunning(), c.runs);
    }
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_FALSE(store.catchUp().isRunning());

    // Away, nothing polls: not the session handed over, nor a tick.
    store.applySession(session, false);
    rig.ticker->releaseAll();
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_FALSE(store.catchUp().isRunning());
    EXPECT_EQ(rig.ticker->waiterCount(), 0);

    // Meanwhile the agent stored a row.
    const QString storedAway = u"Stored while away"_s;
    rig.fake->transcript.push_back(
        item(u"itm_away"_s, TranscriptItemType::assistantNarrative, storedAway, longLogTimeAt(9)));
    const qint64 pagesBefore = rig.fake->transcriptCalls;
    store.appear();
    if (c.left == Left::duringTheLoadLandingShown) {
        rig.transport->holdRequests = false;
        rig.transport->gate.releaseAll();
        runTask(std::move(*opening));
    }
    ASSERT_TRUE(waitForPostedEvents());
    const qint64 loadPages = c.left == Left::duringTheLoadLandingShown ? 1 : 0;
    if (!c.runs) {
        EXPECT_FALSE(store.catchUp().isRunning());
        EXPECT_EQ(rig.ticker->waiterCount(), 0);
        EXPECT_EQ(rig.fake->transcriptCalls, pagesBefore + loadPages);
        return;
    }

    // One round at once (after the load that was on its way), then one per tick.
    EXPECT_EQ(rig.fake->transcriptCalls, pagesBefore + loadPages + 1);
    EXPECT_TRUE(std::any_of(store.entries().begin(), store.entries().end(),
                            [&](const ConversationTranscriptEntry &entry) { return entry.text == storedAway; }));
    ASSERT_TRUE(store.catchUp().isRunning());
    ASSERT_EQ(rig.ticker->waiterCount(), 1);
    rig.ticker->releaseAll();
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_EQ(rig.fake->transcriptCalls, pagesBefore + loadPages + 2);
    EXPECT_EQ(rig.ticker->waiterCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(ConversationStoreLeave, ShownAgainTest,
                         ::testing::Values(LeftCase{"afterTheLoad", Left::afterTheLoad, true},
                                           LeftCase{"duringTheLoadLandingAway", Left::duringTheLoadLandingAway, true},
                                           LeftCase{"duringTheLoadLandingShown", Left::duringTheLoadLandingShown, true},
                                           LeftCase{"idleAfterTheLoad", Left::afterTheLoad, false},
                                           LeftCase{"idleDuringTheLoad", Left::duringTheLoadLandingAway, false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

} // namespace conversation_long_log_test
