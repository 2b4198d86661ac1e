// Holes in what a conversation knows of its session's log: events the stream never brought, seen
// when a later one comes past them. The words past a hole show at once, as pieces of their answer;
// the hole is read by itself (also in an idle conversation, where no catch-up round runs), a read
// that fails is asked again after a longer wait each time, holes seen close together share one
// read, a read on its way that was asked for before a page came is let go for one asked for after
// it, and what the read brings joins the words it belongs to, once, in the log's order.

#include "VexlorOS/sessions/ConversationEventReducer.h"
#include "VexlorOS/sessions/ConversationStore.h"

#include "tests/sessions/ConversationStoreTestSupport.h"
#include "tests/support/ManualWaits.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace conversation_log_holes_test {

namespace {

using T = TranscriptItemType;
using Rows = std::vector<std::pair<QString, QString>>;
using std::chrono::milliseconds;

// An idle conversation over a log the test writes, the store's pauses in the test's hands.
class HoleRig {
public:
    explicit HoleRig(std::vector<TranscriptItem> page = {},
                     Session session = sessionWith(LifecycleStatusParent::idle, ListSignal::old))
        : rig(std::move(session), std::move(page), {}, waits.gated())
    {
    }

    // The next event of the log at sequence `seq`; the stream brings it unless `skipped`.
    void log(EventType type, JSONObject data, qint64 seq, bool skipped = false)
    {
        const EventEnvelope event = seqEvent(type, std::move(data), u"e%1"_s.arg(seq), seq,
                                             u"2099-01-01T00:00:%1Z"_s.arg(seq, 2, 10, QChar(u'0')));
        rig.fake->events.push_back(event);
        if (!skipped)
            rig.store->ingest(event);
    }
    void text(EventType type, const QString &words, qint64 seq, bool skipped = false, const QString &itemId = {})
    {
        JSONObject data{{u"text"_s, words}};
        if (!itemId.isEmpty())
            data[u"itemId"_s] = JSONValue(itemId);
        log(type, std::move(data), seq, skipped);
    }
    Rows narratives() const
    {
        Rows shown;
        for (const ConversationTranscriptEntry &entry : rig.store->entries())
            if (entry.type == T::assistantNarrative)
                shown.emplace_back(entry.id, entry.text);
        return shown;
    }
    // The texts of the narrative rows, in order.
    std::vector<QString> texts() const
    {
        std::vector<QString> shown;
        for (const auto &[id, text] : narratives())
            shown.push_back(text);
        return shown;
    }
    std::string describeWaits() const
    {
        std::string out = "pending " + std::to_string(waits.pendingCount()) + ", asked";
        for (const milliseconds interval : waits.intervals())
            out += " " + std::to_string(interval.count());
        return out + ", replays " + std::to_string(rig.fake->replayCalls);
    }
    // Lets the read's quiet waits pass (it waits again while holes keep coming) until it reads;
    // false when it never asks for one.
    bool passQuiet()
    {
        if (!waitsFor(ConversationStore::holeReadQuiet))
            return false;
        while (waits.pendingCount() == 1 && waits.intervals().back() == ConversationStore::holeReadQuiet) {
            const int asked = int(waits.intervals().size());
            waits.releaseFirst();
            if (!waitUntil([&] { return waits.pendingCount() == 1 || waits.endedCount() == asked; }))
                return false;
            if (!waitForPostedEvents())
                return false;
        }
        return true;
    }
    bool waitsFor(milliseconds interval) const
    {
        return waitUntil([&] {
            const std::vector<milliseconds> asked = waits.intervals();
            return waits.pendingCount() == 1 && !asked.empty() && asked.back() == interval;
        });
    }

    ManualWaits waits;
    StoreRig rig;
};

TEST(ConversationLogHoles, AFailedReadIsAskedAgainByItselfAndTheWordsPastTheHoleShowMeanwhile)
{
    HoleRig r;
    runTask(r.rig.store->start());
    r.text(EventType::assistantTextStart, u"I ran"_s, 1);
    r.text(EventType::assistantTextDelta, u" all"_s, 2, true);
    r.text(EventType::assistantTextDelta, u" 42 tests."_s, 3);
    r.log(EventType::assistantTextEnd, {}, 4);
    // Nothing else comes: the conversation is idle, no round runs.
    EXPECT_EQ(r.texts(), (std::vector<QString>{u"I ran"_s, u"42 tests."_s})) << "the words past the hole show";

    const qint64 replaysBefore = r.rig.fake->replayCalls;
    r.rig.transport->failReplay = true;
    ASSERT_TRUE(r.passQuiet());
    // Failed: asked again after the first back-off, then after twice as long.
    ASSERT_TRUE(r.waitsFor(ConversationStore::holeReadFirstBackOff)) << r.describeWaits();
    r.waits.releaseFirst();
    ASSERT_TRUE(r.waitsFor(ConversationStore::holeReadFirstBackOff * 2));
    EXPECT_EQ(r.texts(), (std::vector<QString>{u"I ran"_s, u"42 tests."_s}));

    r.rig.transport->failReplay = false;
    r.waits.releaseFirst();
    ASSERT_TRUE(waitUntil([&] { return r.texts() == std::vector<QString>{u"I ran all 42 tests."_s}; }))
        << "the hole's words join their answer once read";
    EXPECT_EQ(r.rig.fake->replayCalls, replaysBefore + 1) << "the failed reads never reached the log";
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_EQ(r.waits.pendingCount(), 0) << "nothing is read again once the log is known whole";
}

TEST(ConversationLogHoles, HolesSeenCloseTogetherShareOneRead)
{
    // A log that numbers its events in steps of two: every live event is past a number the
    // conversation has not seen, and only a read says it is no event.
    HoleRig r;
    runTask(r.rig.store->start());
    const qint64 replaysBefore = r.rig.fake->replayCalls;
    r.text(EventType::assistantTextStart, u"a"_s, 2);
    for (qint64 n = 1; n <= 3; ++n) {
        ASSERT_TRUE(waitUntil([&] { return r.waits.pendingCount() == 1; }));
        r.text(EventType::assistantTextDelta, u"b"_s, 2 + 2 * n);
        // The read waits while holes keep coming.
        r.waits.releaseFirst();
    }
    ASSERT_TRUE(r.passQuiet());
    ASSERT_TRUE(waitUntil([&] { return r.texts() == std::vector<QString>{u"abbb"_s}; }));
    EXPECT_EQ(r.rig.fake->replayCalls, replaysBefore + 1);
}

TEST(ConversationLogHoles, HolesKeepComingWithoutEndAndAreReadAfterAWhileAllTheSame)
{
    HoleRig r;
    runTask(r.rig.store->start());
    const qint64 replaysBefore = r.rig.fake->replayCalls;
    qint64 seq = 2;
    r.text(EventType::assistantTextStart, u"a"_s, seq);
    while (r.rig.fake->replayCalls == replaysBefore) {
        ASSERT_LE(seq, 2 + 2 * ConversationStore::holeReadMostWaits) << "the read waits for ever";
        ASSERT_TRUE(waitUntil([&] { return r.waits.pendingCount() == 1 || r.rig.fake->replayCalls > replaysBefore; }));
        seq += 2;
        r.text(EventType::assistantTextDelta, u"b"_s, seq);
        r.waits.releaseFirst();
    }
}

TEST(ConversationLogHoles, AReadFromALogBehindItsStreamLeavesThePiecesUntilTheNextHoleIsRead)
{
    HoleRig r;
    runTask(r.rig.store->start());
    r.text(EventType::assistantTextStart, u"Hello"_s, 1);
    // The stream brings " world" past two numbers the log does not hold yet: its read finds nothing.
    r.rig.store->ingest(seqEvent(EventType::assistantTextDelta, JSONObject{{u"text"_s, u" world"_s}}, u"e4"_s, 4,
                                 u"2099-01-01T00:00:04Z"_s));
    const qint64 replaysBefore = r.rig.fake->replayCalls;
    ASSERT_TRUE(r.passQuiet());
    ASSERT_TRUE(waitUntil([&] { return r.rig.fake->replayCalls == replaysBefore + 1; }));
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_EQ(r.texts(), (std::vector<QString>{u"Hello"_s, u"world"_s})) << "the words past the hole stay shown";
    EXPECT_EQ(r.waits.pendingCount(), 0) << "a read that moved nothing on is not asked again by itself";

    // The log has caught up; the next event past a hole reads both, once.
    r.rig.fake->events.clear();
    r.log(EventType::sessionSync, {}, 2, true);
    r.text(EventType::assistantTextDelta, u" world"_s, 4, true);
    r.text(EventType::assistantTextDelta, u"!"_s, 6);
    ASSERT_TRUE(r.passQuiet());
    ASSERT_TRUE(waitUntil([&] { return r.texts() == std::vector<QString>{u"Hello world!"_s}; }))
        << r.texts().size() << " rows";
    EXPECT_EQ(r.rig.fake->replayCalls, replaysBefore + 2);
}

TEST(ConversationLogHoles, AHoleIsReadWhateverRowsItHolds)
{
    // Items stored under their own ids that the stream never brought, and a live event past them.
    HoleRig r;
    runTask(r.rig.store->start());
    for (qint64 n = 1; n <= 3; ++n)
        r.log(EventType::transcriptItem,
              JSONObject{{u"itemId"_s, u"act_%1"_s.arg(n)},
                         {u"transcriptType"_s, u"activity_summary"_s},
                         {u"text"_s, u"Ran step %1"_s.arg(n)}},
              n, true);
    r.log(EventType::sessionStatus, JSONObject{{u"lifecycleStatus"_s, u"idle"_s}}, 4);
    ASSERT_TRUE(r.passQuiet());
    ASSERT_TRUE(waitUntil([&] {
        return std::count_if(r.rig.store->entries().begin(), r.rig.store->entries().end(),
                             [](const ConversationTranscriptEntry &e) { return e.id.startsWith(u"act_"_s); }) == 3;
    }));
}

TEST(ConversationLogHoles, WordsANarrativesStoredFormHoldsAreNotTakenTwiceWhenTheirHoleIsRead)
{
    // A narrative written with its id: one of its words never comes live, the page then holds the
    // narrative whole, and the hole is read with it: the row shows the words once.
    HoleRig r({item(u"p1"_s, T::userPrompt, u"Run the tests"_s, u"2099-01-01T00:00:00Z"_s)});
    runTask(r.rig.store->start());
    r.text(EventType::assistantTextStart, u"I ran"_s, 1, false, u"itm_1"_s);
    r.text(EventType::assistantTextDelta, u" all"_s, 2, true, u"itm_1"_s);
    r.text(EventType::assistantTextDelta, u" 42 tests."_s, 3, false, u"itm_1"_s);
    r.log(EventType::assistantTextEnd, JSONObject{{u"itemId"_s, u"itm_1"_s}}, 4);
    r.rig.fake->transcript.push_back(
        item(u"itm_1"_s, T::assistantNarrative, u"I ran all 42 tests."_s, u"2099-01-01T00:00:01Z"_s));
    // The round reads the hole too: the word it brings is in the page's text already.
    runTask(r.rig.store->refresh());
    EXPECT_EQ(r.rig.store->transcript().logKnownWholeUpTo(), 4);
    EXPECT_EQ(r.narratives(), (Rows{{u"itm_1"_s, u"I ran all 42 tests."_s}}));
}

TEST(ConversationLogHoles, ALiveItemPushedWithoutItsPlaceHoldsTheWordsTheLogPutsBeforeIt)
{
    // A narrative written with its id: a word of it never comes live, and its live item comes
    // without its place in the log. Read, the log puts the word before the item, which holds it:
    // the row shows the words once, as the item has them.
    HoleRig r({item(u"p1"_s, T::userPrompt, u"Run the tests"_s, u"2099-01-01T00:00:00Z"_s)});
    runTask(r.rig.store->start());
    r.text(EventType::assistantTextStart, u"I ran"_s, 1, false, u"itm_1"_s);
    r.text(EventType::assistantTextDelta, u" all 42 tests."_s, 2, true, u"itm_1"_s);
    r.log(EventType::assistantTextEnd, JSONObject{{u"itemId"_s, u"itm_1"_s}}, 3);
    const JSONObject stored{
        {u"itemId"_s, u"itm_1"_s}, {u"type"_s, u"assistant_narrative"_s}, {u"text"_s, u"I ran all 42 tests."_s}};
    r.log(EventType::transcriptItem, stored, 4, true);
    EventEnvelope placeless = r.rig.fake->events.back();
    placeless.durable.reset();
    r.rig.store->ingest(placeless);
    EXPECT_EQ(r.texts(), (std::vector<QString>{u"I ran all 42 tests."_s}));

    runTask(r.rig.store->refresh());
    EXPECT_EQ(r.rig.store->transcript().logKnownWholeUpTo(), 4);
    EXPECT_EQ(r.narratives(), (Rows{{u"itm_1"_s, u"I ran all 42 tests."_s}}));
}

TEST(ConversationLogHoles, ALiveItemTheStreamBroughtAfterStartingAgainWhileAReadWasOnItsWayComesPastWhatTheReadBrings)
{
    // A narrative written with its id begins past a hole; its words and end never come live. The
    // hole's read is on its way when the stream starts again and brings the narrative's live item
    // without its place. The read brings the words, not the item: the item lies past them, and
    // holds them. The row shows them once, as the item has them.
    HoleRig r;
    runTask(r.rig.store->start());
    const QString id = u"itm_1"_s;
    r.text(EventType::assistantTextStart, u"Done."_s, 1);
    r.log(EventType::assistantTextEnd, {}, 2, true);
    r.text(EventType::assistantTextStart, {}, 3, false, id);
    std::vector<std::shared_ptr<ManualBusyTicker>> &replays = r.rig.transport->heldReplays;
    r.rig.transport->holdReplays = true;
    ASSERT_TRUE(r.passQuiet());
    ASSERT_TRUE(waitUntil([&] { return replays.size() == 1; }));
    r.text(EventType::assistantTextDelta, u"Checked the build."_s, 4, true, id);
    r.log(EventType::assistantTextEnd, JSONObject{{u"itemId"_s, id}}, 5, true);
    r.rig.store->markStreamReconnecting();
    r.rig.store->ingest(seqEvent(
        EventType::transcriptItem,
        JSONObject{{u"itemId"_s, id}, {u"type"_s, u"assistant_narrative"_s}, {u"text"_s, u"Checked the build."_s}},
        u"e6"_s, std::nullopt, u"2099-01-01T00:00:06Z"_s));
    replays[0]->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return r.rig.store->transcript().logKnownWholeUpTo() == 5; }));
    EXPECT_EQ(r.texts(), (std::vector<QString>{u"Done."_s, u"Checked the build."_s}));
}

TEST(ConversationLogHoles, AStoredFormHoldingWordsTheLogNeverHadShowsOnceForItsAnswer)
{
    // Words streamed live only (before the conversation opened, or lost on the way) are in the
    // stored form and nowhere in the log; an answer that wrote no words holds none of another's,
    // and an earlier answer's words found inside the last one's stored form do not take it, nor
    // does one whose words begin it: a stored form of exactly the last answer's words is its own.
    // Opened on the whole log and a page that stores the answers (or the newest of them), each
    // answer shows once, as stored where the page holds it, else as its words (after the rest of
    // the log the stream brings, where a case has it).
    struct Case {
        const char *name;
        std::function<void(HoleRig &)> log;
        Rows stored;
        std::vector<QString> shown;
        std::function<void(HoleRig &)> streamed = {};
    };
    const auto at = [](int second) { return u"2099-01-01T00:00:%1Z"_s.arg(second, 2, 10, QChar(u'0')); };
    const std::vector<Case> cases{
        {"an earlier answer's first words",
         [](HoleRig &r) {
             r.text(EventType::assistantTextStart, {}, 1, true);
             r.text(EventType::assistantTextDelta, u"the build."_s, 2, true);
             r.log(EventType::assistantTextEnd, {}, 3, true);
             r.text(EventType::assistantTextStart, u"Done."_s, 4, true);
             r.log(EventType::assistantTextEnd, {}, 5, true);
         },
         {{u"n1"_s, u"Checked the build."_s}, {u"n2"_s, u"Done."_s}},
         {u"Checked the build."_s, u"Done."_s}},
        {"the last words and the end of an answer with an id",
         [](HoleRig &r) {
             r.text(EventType::assistantTextStart, {}, 1, true, u"itm_1"_s);
             r.text(EventType::assistantTextDelta, u"I ran"_s, 2, true, u"itm_1"_s);
         },
         {{u"itm_1"_s, u"I ran all 42 tests."_s}},
         {u"I ran all 42 tests."_s}},
        {"all words of an answer before one whose words it begins with",
         [](HoleRig &r) {
             r.log(EventType::assistantTextEnd, {}, 1, true);
             r.text(EventType::assistantTextStart, u"Done."_s, 2, true);
             r.log(EventType::assistantTextEnd, {}, 3, true);
         },
         {{u"n0"_s, u"Done. Done."_s}, {u"n1"_s, u"Done."_s}},
         {u"Done. Done."_s, u"Done."_s}},
        {"an answer without words before one the page stores (its own off the page)",
         [](HoleRig &r) {
             r.text(EventType::assistantTextStart, {}, 1, true);
             r.log(EventType::assistantTextEnd, {}, 2, true);
             r.text(EventType::assistantTextStart, {}, 3, true);
             r.text(EventType::assistantTextDelta, u"Done."_s, 4, true);
             r.log(EventType::assistantTextEnd, {}, 5, true);
         },
         {{u"n1"_s, u"Done."_s}},
         {u"Done."_s}},
        {"an answer whose words the last one's stored form holds (its own off the page)",
         [](HoleRig &r) {
             r.text(EventType::assistantTextStart, {}, 1, true);
             r.text(EventType::assistantTextDelta, u"tests pass"_s, 2, true);
             r.log(EventType::assistantTextEnd, {}, 3, true);
             r.text(EventType::assistantTextStart, {}, 4, true);
             r.text(EventType::assistantTextDelta, u"All tests pass now."_s, 5, true);
             r.log(EventType::assistantTextEnd, {}, 6, true);
         },
         {{u"n2"_s, u"All tests pass now."_s}},
         {u"tests pass"_s, u"All tests pass now."_s}},
        {"an answer whose words begin the last one's, stored as the last one's words (its own off the page)",
         [](HoleRig &r) {
             r.text(EventType::assistantTextStart, {}, 1, true);
             r.text(EventType::assistantTextDelta, u"Tests pass"_s, 2, true);
             r.log(EventType::assistantTextEnd, {}, 3, true);
             r.text(EventType::assistantTextStart, {}, 4, true);
             r.text(EventType::assistantTextDelta, u"Tests pass now."_s, 5, true);
             r.log(EventType::assistantTextEnd, {}, 6, true);
         },
         {{u"n2"_s, u"Tests pass now."_s}},
         {u"Tests pass"_s, u"Tests pass now."_s}},
        {"an answer whose words begin the last one's, stored with more as the last one's words",
         [](HoleRig &r) {
             r.text(EventType::assistantTextStart, u"Tests"_s, 1, true);
             r.log(EventType::assistantTextEnd, {}, 2, true);
             r.text(EventType::assistantTextStart, u"Tests pass"_s, 3, true);
             r.log(EventType::assistantTextEnd, {}, 4, true);
         },
         {{u"n1"_s, u"Tests pass"_s}, {u"n2"_s, u"Tests pass"_s}},
         {u"Tests pass"_s, u"Tests pass"_s}},
        {"an answer whose words an earlier one's take by pieces, until the last one writes all of its stored form",
         [](HoleRig &r) {
             r.text(EventType::assistantTextStart, {}, 1, true);
             r.text(EventType::assistantTextDelta, u"Tests"_s, 2, true);
             r.log(EventType::assistantTextEnd, {}, 3, true);
             r.text(EventType::assistantTextStart, u"Tests pass"_s, 4, true);
             r.log(EventType::assistantTextEnd, {}, 5, true);
             r.text(EventType::assistantTextStart, {}, 6, true);
             r.text(EventType::assistantTextDelta, u"Tests pass"_s, 7, true);
         },
         {{u"n1"_s, u"Tests pass"_s}, {u"n2"_s, u"Tests pass now."_s}},
         {u"Tests"_s, u"Tests pass"_s, u"Tests pass now."_s},
         [](HoleRig &r) {
             r.text(EventType::assistantTextDelta, u" now."_s, 8);
             r.log(EventType::assistantTextEnd, {}, 9);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TranscriptItem> page{item(u"p1"_s, T::userPrompt, u"Check the build"_s, at(0))};
        for (const auto &[id, text] : c.stored)
            page.push_back(item(id, T::assistantNarrative, text, at(int(page.size()))));
        HoleRig r(std::move(page));
        c.log(r);
        runTask(r.rig.store->start());
        if (c.streamed)
            c.streamed(r);
        // (An answer without words is an empty row, as the log makes it.)
        std::vector<QString> texts = r.texts();
        std::erase_if(texts, [](const QString &text) { return text.isEmpty(); });
        EXPECT_EQ(texts, c.shown);
        const Rows shown = r.narratives();
        for (const auto &stored : c.stored)
            EXPECT_NE(std::find(shown.begin(), shown.end(), stored), shown.end()) << stored.first.toStdString();
    }
}

TEST(ConversationLogHoles, TheLastAnswersStoredFormHoldingMoreThanItsWordsShowsThoughItsEndNeverCame)
{
    // Some of the answer's words and its end streamed live only and never reached the conversation;
    // the session still runs. The next round's page stores the whole answer: it shows once, as stored.
    const struct {
        const char *lost;
        std::vector<QString> deltas;
    } cases[] = {
        {"the rest of its words", {u"I ran"_s, u" all"_s}},
        {"its first words", {u"all 42 tests."_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lost);
        HoleRig r({item(u"p1"_s, T::userPrompt, u"Run the tests"_s, u"2099-01-01T00:00:00Z"_s)},
                  sessionWith(LifecycleStatusParent::busy, ListSignal::running));
        runTask(r.rig.store->start());
        ASSERT_TRUE(waitUntil([&] { return r.rig.ticker->waiterCount() == 1; }));
        r.text(EventType::assistantTextStart, {}, 1);
        QString streamed;
        qint64 seq = 2;
        for (const QString &delta : c.deltas) {
            r.text(EventType::assistantTextDelta, delta, seq++);
            streamed += delta;
        }
        ASSERT_EQ(r.texts(), std::vector<QString>{streamed});
        r.rig.fake->transcript.push_back(
            item(u"n1"_s, T::assistantNarrative, u"I ran all 42 tests."_s, u"2099-01-01T00:00:03Z"_s));
        const int replays = r.rig.fake->replayCalls;
        r.rig.ticker->releaseAll();
        ASSERT_TRUE(waitUntil([&] { return r.rig.fake->replayCalls > replays && r.rig.ticker->waiterCount() == 1; }));
        ASSERT_TRUE(waitForPostedEvents());
        EXPECT_EQ(r.narratives(), (Rows{{u"n1"_s, u"I ran all 42 tests."_s}}));
    }
}

TEST(ConversationLogHoles, LiveWordsHeardWhileThePageWasOnItsWayAreInTheFormItBrings)
{
    // An answer with an item id streams live only while the conversation opens; the page, asked
    // for before and answered after its words came, stores it whole. The words shown are the
    // stored ones, once: those heard before the page are in it, whenever they are taken.
    HoleRig r({item(u"p1"_s, T::userPrompt, u"Run the tests"_s, u"2099-01-01T00:00:00Z"_s)});
    r.rig.transport->holdRequests = true;
    QCoro::Task<> opening = r.rig.store->start();
    while (r.rig.fake->getCalls == 0) {
        ASSERT_TRUE(waitUntil([&] { return r.rig.transport->gate.waiterCount() == 1; }));
        r.rig.transport->gate.releaseAll();
    }
    ASSERT_TRUE(waitUntil([&] { return r.rig.transport->gate.waiterCount() == 1; }));
    ASSERT_EQ(r.rig.fake->transcriptCalls, 0) << "the page is on its way";
    const JSONObject keyed{{u"itemId"_s, u"itm_1"_s}};
    JSONObject words = keyed;
    words[u"text"_s] = u"I ran all 42 tests."_s;
    r.rig.store->ingest(seqEvent(EventType::assistantTextStart, keyed, u"e1"_s, std::nullopt));
    r.rig.store->ingest(seqEvent(EventType::assistantTextDelta, words, u"e2"_s, std::nullopt));
    r.rig.fake->transcript.push_back(
        item(u"itm_1"_s, T::assistantNarrative, u"I ran all 42 tests."_s, u"2099-01-01T00:00:01Z"_s));
    r.rig.transport->holdRequests = false;
    r.rig.transport->gate.releaseAll();
    runTask(std::move(opening));
    EXPECT_EQ(r.narratives(), (Rows{{u"itm_1"_s, u"I ran all 42 tests."_s}}));
}

// The stream brings an answer's start and a read its words; the stream loses the rest of the log (the
// answer's end, the next answer's start and words, seq 3-5).
void streamAnAnswerAndLoseTheRest(HoleRig &r)
{
    runTask(r.rig.store->start());
    r.text(EventType::assistantTextStart, {}, 1);
    r.text(EventType::assistantTextDelta, u"Checked the build."_s, 2, true);
    runTask(r.rig.store->refresh());
    ASSERT_EQ(r.texts(), (std::vector<QString>{u"Checked the build."_s}));
    r.log(EventType::assistantTextEnd, {}, 3, true);
    r.text(EventType::assistantTextStart, {}, 4, true);
    r.text(EventType::assistantTextDelta, u"Done."_s, 5, true);
}

// The stream brings a copy of the log's event `at` (0: the first) without its place.
void streamACopyWithoutItsPlace(HoleRig &r, size_t at)
{
    EventEnvelope copy = r.rig.fake->events[at];
    copy.durable.reset();
    r.rig.store->ingest(copy);
}

void expectTheTwoAnswersApart(const HoleRig &r)
{
    for (const QString &text : r.texts())
        EXPECT_FALSE(text.contains(u"build"_s) && text.contains(u"Done"_s)) << text.toStdString();
}

TEST(ConversationLogHoles, CopiesWithoutTheirPlaceStayApartFromWordsAReadPlacedUntilTheHoleTheyMayBeInIsRead)
{
    // Then the stream brings copies of the lost events without their place and an event past
    // them with its place: the copies may be the events of the hole before it, so the words of
    // the two answers never share a row, before or after the hole is read.
    HoleRig r;
    streamAnAnswerAndLoseTheRest(r);
    for (size_t at = 2; at < 5; ++at)
        streamACopyWithoutItsPlace(r, at);
    r.log(EventType::assistantTextEnd, {}, 6);
    expectTheTwoAnswersApart(r);
    ASSERT_TRUE(r.passQuiet());
    ASSERT_TRUE(waitUntil([&] { return r.rig.store->transcript().logKnownWholeUpTo() == 6; }));
    EXPECT_EQ(r.texts(), (std::vector<QString>{u"Checked the build."_s, u"Done."_s}));
}

TEST(ConversationLogHoles, CopiesWithoutTheirPlaceTheStreamBroughtBeforeItStartedAgainStayApartUntilTheLogIsRead)
{
    // As above, but the stream starts again before it brings anything with a place: the copies it
    // brought, and the words it brings after starting again, are in doubt until a read of the log
    // to its end shows where they are.
    HoleRig r;
    streamAnAnswerAndLoseTheRest(r);
    r.log(EventType::assistantTextEnd, {}, 6, true);
    streamACopyWithoutItsPlace(r, 2);
    streamACopyWithoutItsPlace(r, 3);
    r.rig.transport->holdRequests = true;
    QCoro::Task<> reconnecting = r.rig.store->reconnect();
    streamACopyWithoutItsPlace(r, 4);
    expectTheTwoAnswersApart(r);
    r.rig.transport->holdRequests = false;
    r.rig.transport->gate.releaseAll();
    runTask(std::move(reconnecting));
    ASSERT_TRUE(waitUntil([&] { return r.rig.store->transcript().logKnownWholeUpTo() == 6; }));
    EXPECT_EQ(r.texts(), (std::vector<QString>{u"Checked the build."_s, u"Done."_s}));
}

TEST(ConversationLogHoles, ACopyWithoutItsPlaceFromAStreamAtTheLiveEdgeNeverShowsBeforeWhatTheNextStreamBringsBeforeIt)
{
    // A read brought an answer's start; the stream started at the live edge and brought nothing
    // with a place when it brings a copy of the answer's last words without their place. The
    // conversation leaves and comes back, and the stream goes on from the end of the log known:
    // the words before the copy come first, with their place. The copy never shows before them,
    // and joins them once the stream brings it with its place.
    for (const QString &itemId : {QString(), u"itm_1"_s}) {
        SCOPED_TRACE(itemId.isEmpty() ? "an answer" : "a narrative with its id");
        HoleRig r;
        runTask(r.rig.store->start());
        r.text(EventType::assistantTextStart, u"Checked"_s, 1, true, itemId);
        runTask(r.rig.store->refresh());
        r.text(EventType::assistantTextDelta, u" the build"_s, 2, true, itemId);
        r.text(EventType::assistantTextDelta, u" twice."_s, 3, true, itemId);
        streamACopyWithoutItsPlace(r, 2);
        r.rig.store->leave();
        r.rig.store->ingest(r.rig.fake->events[1]);
        for (const QString &text : r.texts())
            EXPECT_FALSE(text.contains(u"twice. the"_s)) << text.toStdString();
        r.rig.store->ingest(r.rig.fake->events[2]);
        EXPECT_EQ(r.texts(), (std::vector<QString>{u"Checked the build twice."_s}));
    }
}

TEST(ConversationLogHoles, ACopyWithoutItsPlaceOfAnAnswerWithAnItemIdNeverShowsBeforeTheWordsAReadPlaced)
{
    // The stream brought the start, a read the first words; the stream lost the next words'
    // event and brings a copy of the one after without its place: it may belong anywhere past
    // the words read, so it shows once a read places it, after them.
    HoleRig r;
    runTask(r.rig.store->start());
    const QString id = u"itm_1"_s;
    r.text(EventType::assistantTextStart, {}, 1, false, id);
    r.text(EventType::assistantTextDelta, u"Checked"_s, 2, true, id);
    runTask(r.rig.store->refresh());
    ASSERT_EQ(r.narratives(), (Rows{{id, u"Checked"_s}}));
    r.text(EventType::assistantTextDelta, u" the build"_s, 3, true, id);
    r.text(EventType::assistantTextDelta, u" twice."_s, 4, true, id);
    EventEnvelope copy = r.rig.fake->events[3];
    copy.durable.reset();
    r.rig.store->ingest(copy);
    for (const QString &text : r.texts())
        EXPECT_TRUE(text.startsWith(u"Checked"_s)) << text.toStdString();
    r.log(EventType::assistantTextEnd, JSONObject{{u"itemId"_s, id}}, 5);
    ASSERT_TRUE(r.passQuiet());
    ASSERT_TRUE(waitUntil([&] { return r.rig.store->transcript().logKnownWholeUpTo() == 5; }));
    EXPECT_EQ(r.narratives(), (Rows{{id, u"Checked the build twice."_s}}));
}

TEST(ConversationLogHoles, ALiveItemHoldingLiveOnlyWordsBeforeTheLastAnswersIsItsThoughAnEarlierAnswerBeginsIt)
{
    // The last answer's first words streamed live only and never reached the conversation; its live
    // item stores them with those the log holds. An earlier answer's words begin the item's text:
    // it is still the last one's.
    HoleRig r;
    runTask(r.rig.store->start());
    r.text(EventType::assistantTextStart, u"Checked"_s, 1);
    r.log(EventType::assistantTextEnd, {}, 2);
    r.text(EventType::assistantTextStart, {}, 3);
    r.text(EventType::assistantTextDelta, u"it twice."_s, 4);
    r.log(EventType::assistantTextEnd, {}, 5);
    r.log(
        EventType::transcriptItem,
        JSONObject{{u"itemId"_s, u"n2"_s}, {u"type"_s, u"assistant_narrative"_s}, {u"text"_s, u"Checked it twice."_s}},
        6);
    const Rows rows = r.narratives();
    ASSERT_EQ(rows.size(), 2u) << r.texts().size();
    EXPECT_EQ(rows[0].second, u"Checked"_s);
    EXPECT_EQ(rows[1], (std::pair{u"n2"_s, u"Checked it twice."_s}));
}

TEST(ConversationLogHoles, ALiveItemHoldingTheLastAnswersWordsWithLiveOnlyWordsAmongThemIsIts)
{
    // Some of the last answer's words streamed live only and never reached the conversation: its
    // live item, at its place after the answer's end, stores them with those the log holds, in
    // order, wherever they came among them. The answer shows once, as stored.
    const struct {
        const char *where;
        std::vector<QString> logged;
    } cases[] = {
        {"between the log's words", {u"I ran"_s, u" all"_s, u" tests."_s}},
        {"between and after the log's words", {u"I ran"_s, u" 42"_s}},
        {"before and after the log's words", {{}, u"ran all"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        HoleRig r;
        runTask(r.rig.store->start());
        r.text(EventType::assistantTextStart, c.logged.front(), 1);
        qint64 seq = 2;
        for (size_t i = 1; i < c.logged.size(); ++i)
            r.text(EventType::assistantTextDelta, c.logged[i], seq++);
        r.log(EventType::assistantTextEnd, {}, seq++);
        r.log(EventType::transcriptItem,
              JSONObject{
                  {u"itemId"_s, u"n1"_s}, {u"type"_s, u"assistant_narrative"_s}, {u"text"_s, u"I ran all 42 tests."_s}},
              seq);
        EXPECT_EQ(r.narratives(), (Rows{{u"n1"_s, u"I ran all 42 tests."_s}}));
    }
}

TEST(ConversationLogHoles, LiveOnlyWordsTheStreamBroughtAfterLosingTheirAnswersStartJoinThatAnswer)
{
    // The stream lost the next answer's start and brought words the log never holds, then that
    // answer's end: read, the start comes before the words, which are its, not an answer of their own.
    HoleRig r;
    runTask(r.rig.store->start());
    r.text(EventType::assistantTextStart, u"Done."_s, 1);
    r.log(EventType::assistantTextEnd, {}, 2);
    r.text(EventType::assistantTextStart, u"Checked"_s, 3, true);
    EventEnvelope liveOnly =
        seqEvent(EventType::assistantTextDelta, JSONObject{{u"text"_s, u" twice."_s}}, u"live"_s, std::nullopt);
    liveOnly.liveOnly = true;
    r.rig.store->ingest(liveOnly);
    r.log(EventType::assistantTextEnd, {}, 4);
    ASSERT_TRUE(r.passQuiet());
    ASSERT_TRUE(waitUntil([&] { return r.rig.store->transcript().logKnownWholeUpTo() == 4; }));
    EXPECT_EQ(r.texts(), (std::vector<QString>{u"Done."_s, u"Checked twice."_s}));
}

TEST(ConversationLogHoles, AnEndWithWordsWithoutItsPlaceAfterAnAnswerThatEndedBeginsTheNextAnswer)
{
    // The stream brought an answer and its end, lost the next answer's start, and brings that
    // answer's end with its words but without its place: the answer that ended takes no more
    // words, so they show as the next answer's, before and after a read places the end.
    HoleRig r;
    runTask(r.rig.store->start());
    r.text(EventType::assistantTextStart, u"Done."_s, 1);
    r.log(EventType::assistantTextEnd, {}, 2);
    r.text(EventType::assistantTextStart, u"Checked the build."_s, 3, true);
    r.text(EventType::assistantTextEnd, u"Checked the build."_s, 4, true);
    EventEnvelope copy = r.rig.fake->events.back();
    copy.durable.reset();
    r.rig.store->ingest(copy);
    EXPECT_EQ(r.texts(), (std::vector<QString>{u"Done."_s, u"Checked the build."_s}));
    runTask(r.rig.store->refresh());
    ASSERT_TRUE(waitUntil([&] { return r.rig.store->transcript().logKnownWholeUpTo() == 4; }));
    EXPECT_EQ(r.texts(), (std::vector<QString>{u"Done."_s, u"Checked the build."_s}));
}

TEST(ConversationLogHoles, WordsWithoutAPlaceThatAReadAskedForAfterThemDidNotBringJoinTheAnswerBegunBefore)
{
    // The stream brought an answer and its end, lost the next answer's start, and brought words
    // without a place: a copy of a logged event, or words the log never holds. A read asked for
    // after them brings the start and the end, not them: they are the log's answer's, in it, and
    // no longer wait apart for a place no read will give.
    HoleRig r;
    runTask(r.rig.store->start());
    r.text(EventType::assistantTextStart, u"Done."_s, 1);
    r.log(EventType::assistantTextEnd, {}, 2);
    r.text(EventType::assistantTextStart, u"Checked"_s, 3, true);
    r.rig.store->ingest(
        seqEvent(EventType::assistantTextDelta, JSONObject{{u"text"_s, u" twice."_s}}, u"live"_s, std::nullopt));
    r.log(EventType::assistantTextEnd, {}, 4, true);
    runTask(r.rig.store->refresh());
    ASSERT_TRUE(waitUntil([&] { return r.rig.store->transcript().logKnownWholeUpTo() == 4; }));
    EXPECT_EQ(r.texts(), (std::vector<QString>{u"Done."_s, u"Checked twice."_s}));
}

TEST(ConversationLogHoles, LiveOnlyWordsTheStreamBroughtBeforeAnyPlaceJoinTheAnswerAReadAfterThemFinds)
{
    // The stream has brought nothing with a place yet (it lost the answer's events) when it brings
    // words the log never holds: they are kept where the log known then ends, before the answer
    // or, when a read brought it first, after its end. A read asked for after them finds the
    // answer ending before anything the stream brought later: the words are its, within it.
    for (const bool readFirst : {false, true}) {
        SCOPED_TRACE(readFirst ? "a read brought the answer before the words came" : "the words came first");
        HoleRig r;
        runTask(r.rig.store->start());
        r.text(EventType::assistantTextStart, u"Checked"_s, 1, true);
        r.text(EventType::assistantTextDelta, u" it"_s, 2, true);
        r.log(EventType::assistantTextEnd, {}, 3, true);
        if (readFirst) {
            runTask(r.rig.store->refresh());
            ASSERT_TRUE(waitUntil([&] { return r.rig.store->transcript().logKnownWholeUpTo() == 3; }));
        }
        EventEnvelope liveOnly =
            seqEvent(EventType::assistantTextDelta, JSONObject{{u"text"_s, u" twice."_s}}, u"live"_s, std::nullopt);
        liveOnly.liveOnly = true;
        r.rig.store->ingest(liveOnly);
        runTask(r.rig.store->refresh());
        ASSERT_TRUE(waitUntil([&] { return r.rig.store->transcript().logKnownWholeUpTo() == 3; }));
        EXPECT_EQ(r.texts(), (std::vector<QString>{u"Checked it twice."_s}));
    }
}

TEST(ConversationLogHoles, LiveOnlyWordsTheStreamBroughtBeforeAnyPlaceJoinTheAnswerAReadFindsStillWritten)
{
    // As above, but the log holds an answer that ended before the one the read finds begun and not
    // ended where the log ends: the words are the one still written's, there, before its end
    // the stream brings next with its place, not an answer of their own before both.
    HoleRig r;
    runTask(r.rig.store->start());
    r.text(EventType::assistantTextStart, u"Done."_s, 1, true);
    r.log(EventType::assistantTextEnd, {}, 2, true);
    r.text(EventType::assistantTextStart, u"Checked"_s, 3, true);
    EventEnvelope liveOnly =
        seqEvent(EventType::assistantTextDelta, JSONObject{{u"text"_s, u" twice."_s}}, u"live"_s, std::nullopt);
    liveOnly.liveOnly = true;
    r.rig.store->ingest(liveOnly);
    runTask(r.rig.store->refresh());
    ASSERT_TRUE(waitUntil([&] { return r.rig.store->transcript().logKnownWholeUpTo() == 3; }));
    EXPECT_EQ(r.texts(), (std::vector<QString>{u"Done."_s, u"Checked twice."_s}));
    r.log(EventType::assistantTextEnd, {}, 4);
    EXPECT_EQ(r.texts(), (std::vector<QString>{u"Done."_s, u"Checked twice."_s}));
}

TEST(ConversationLogHoles, ACopyReadAtItsPlaceComesAfterTheWordsTheStreamBroughtBeforeIt)
{
    // The stream lost an answer's start, brought words the log never holds and a copy of the
    // answer's end without its place, then the next answer's start with its place: both wait right
    // before that. A read places the end there too: the words came before it on the stream, and
    // stay within the answer.
    HoleRig r;
    runTask(r.rig.store->start());
    r.text(EventType::assistantTextStart, u"Checked"_s, 1, true);
    EventEnvelope liveOnly =
        seqEvent(EventType::assistantTextDelta, JSONObject{{u"text"_s, u" twice."_s}}, u"live"_s, std::nullopt);
    liveOnly.liveOnly = true;
    r.rig.store->ingest(liveOnly);
    r.log(EventType::assistantTextEnd, {}, 2, true);
    EventEnvelope copy = r.rig.fake->events.back();
    copy.durable.reset();
    r.rig.store->ingest(copy);
    r.text(EventType::assistantTextStart, u"Next."_s, 3);
    runTask(r.rig.store->refresh());
    ASSERT_TRUE(waitUntil([&] { return r.rig.store->transcript().logKnownWholeUpTo() == 3; }));
    EXPECT_EQ(r.texts(), (std::vector<QString>{u"Checked twice."_s, u"Next."_s}));
}

TEST(ConversationLogHoles, WordsMadeAgainOnceTheHoleIsReadSayWhatTheLogsEventsSay)
{
    // Once the read puts the hole's event before them, an answer's words (and a keyed narrative's)
    // are made again from what was kept of each event: pieces of every length (none, short, some
    // sharing their room with others, long ones on their own, thousands of characters in all),
    // each written at its own time. The row says what the log's events say applied in order.
    const int lengths[] = {1, 17, 0, 1023, 1024, 1025, 700, 300, 9000, 5, 1000, 900, 40};
    for (const QString &itemId : {QString(), u"itm_words"_s}) {
        SCOPED_TRACE(itemId.isEmpty() ? "an answer" : "a keyed narrative");
        HoleRig r;
        runTask(r.rig.store->start());
        r.text(EventType::assistantTextStart, u"Begun."_s, 1, false, itemId);
        qint64 seq = 2;
        for (int round = 0; round < 3; ++round) {
            for (const int length : lengths) {
                const QString piece = u" <%1>"_s.arg(seq).leftJustified(length, QChar(char16_t(u'a' + seq % 26)), true);
                r.text(EventType::assistantTextDelta, piece, seq, seq == 6, itemId);
                ++seq;
            }
        }
        r.text(EventType::assistantTextEnd, {}, seq, false, itemId);
        std::vector<ConversationTranscriptEntry> expected;
        for (const EventEnvelope &event : r.rig.fake->events)
            expected = ConversationEventReducer::apply(event, std::move(expected));
        ASSERT_EQ(expected.size(), 1u);

        ASSERT_TRUE(r.passQuiet());
        ASSERT_TRUE(waitUntil([&] { return r.texts().size() == 1; })) << r.texts().size() << " rows";
        EXPECT_EQ(r.texts().front(), expected.front().text);
        const auto row =
            std::find_if(r.rig.store->entries().begin(), r.rig.store->entries().end(),
                         [](const ConversationTranscriptEntry &e) { return e.type == T::assistantNarrative; });
        ASSERT_NE(row, r.rig.store->entries().end());
        EXPECT_EQ(row->createdAt, expected.front().createdAt);
    }
}

TEST(ConversationLogHoles, ARoundThatReadTheLogAfterItsPageLeavesNoReadOwed)
{
    // A round's replay is asked for once its page came: pairing the page's stored forms needs no
    // other read of the log.
    HoleRig r({item(u"p1"_s, T::userPrompt, u"Write the notes"_s, u"2099-01-01T00:00:00Z"_s)},
              sessionWith(LifecycleStatusParent::busy, ListSignal::running));
    // In the log before the conversation opens.
    r.text(EventType::assistantTextStart, u"The notes are ready."_s, 1, true);
    r.log(EventType::assistantTextEnd, {}, 2, true);
    runTask(r.rig.store->start());
    ASSERT_TRUE(waitUntil([&] { return r.rig.ticker->waiterCount() == 1; })) << "the first round came";
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_EQ(r.rig.fake->transcriptCalls, 2);
    EXPECT_EQ(r.rig.fake->replayCalls, 2) << "the opening's replay and the round's";
    EXPECT_EQ(r.waits.pendingCount(), 0) << r.describeWaits();
}

TEST(ConversationLogHoles, APageThatCameWhileAReadWasOnItsWayIsFollowedByAReadAskedForAfterItWithoutWaiting)
{
    // A running session's round cut short once its page came (the conversation left) hands the
    // page over, and the log is read after it; that replay is slow. Back, a round's page lists the
    // stored form of the last answer, and the session stops before that round's replay comes: the
    // slow replay was asked for before the page and cannot tell which answer the page's narrative
    // is. A read asked for after the page pairs them, while the slow one is still on its way.
    const QString words = u"The notes are ready."_s;
    HoleRig r({item(u"p1"_s, T::userPrompt, u"Write the notes"_s, u"2099-01-01T00:00:00Z"_s)},
              sessionWith(LifecycleStatusParent::busy, ListSignal::running));
    std::vector<std::shared_ptr<ManualBusyTicker>> &replays = r.rig.transport->heldReplays;
    r.rig.transport->holdReplays = true;
    QCoro::Task<> starting = r.rig.store->start();
    ASSERT_TRUE(waitUntil([&] { return replays.size() == 1; }));
    replays[0]->releaseAll();
    runTask(std::move(starting));
    r.text(EventType::assistantTextStart, words, 1);
    r.log(EventType::assistantTextEnd, {}, 2);
    // The first round asks for its replay once its page came; the conversation leaves meanwhile.
    ASSERT_TRUE(waitUntil([&] { return replays.size() == 2; }));
    r.rig.store->leave();
    replays[1]->releaseAll();
    ASSERT_TRUE(r.passQuiet());
    ASSERT_TRUE(waitUntil([&] { return replays.size() == 3; })) << "the log is read after the round's page";

    // Stored on the page only; the session stops once the next round's page came.
    r.rig.fake->transcript.push_back(item(u"n_1"_s, T::assistantNarrative, words, u"2099-01-01T00:00:02Z"_s));
    r.rig.fake->session.lifecycleStatus = LifecycleStatusParent::idle;
    r.rig.store->appear();
    ASSERT_TRUE(waitUntil([&] { return replays.size() == 4; })) << "the round asks for its replay";
    r.log(EventType::sessionStatus, JSONObject{{u"lifecycleStatus"_s, JSONValue(u"idle"_s)}}, 3);
    replays[3]->releaseAll();
    ASSERT_TRUE(r.passQuiet()) << r.describeWaits();
    ASSERT_TRUE(waitUntil([&] { return replays.size() == 5; })) << "no read follows the page while the slow one is out";
    replays[4]->releaseAll();
    EXPECT_TRUE(waitUntil([&] {
        return r.narratives() == Rows{{u"n_1"_s, words}};
    })) << (r.narratives().empty() ? std::string("no rows") : r.narratives().front().first.toStdString());

    // The slow replay comes at last: nothing changes, and nothing more is read.
    replays[2]->releaseAll();
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_EQ(r.narratives(), (Rows{{u"n_1"_s, words}}));
    EXPECT_EQ(replays.size(), 5u);
    EXPECT_EQ(r.waits.pendingCount(), 0);
}

} // namespace

} // namespace conversation_log_holes_test
