/*
 * Checks that the change reports for a conversation's entries say enough for a listener to keep
 * its own copy exact without taking every row again. One test compares pairs of lists directly;
 * the next two send events through a store; the last drives a bare transcript of a thousand rows.
 * Where a copy is kept, `follow` runs on each report and reads the new rows from the entries, so
 * the entries must already hold the change when the report goes out. The steps within a test build
 * on one another: each expected index or row count depends on the rows the earlier steps left.
 */
#include "VexlorOS/sessions/ConversationEntriesChange.h"
#include "VexlorOS/sessions/ConversationStore.h"
#include "VexlorOS/sessions/ConversationTranscript.h"
#include "VexlorOS/sessions/TranscriptOrdering.h"

#include "tests/sessions/ConversationStoreTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace conversation_entries_change_test {

namespace {

using Change = ConversationEntriesChange;
using ChangeKind = ConversationEntriesChange::Kind;

// What a screen that keeps a copy of the entries does with one report.
void follow(std::vector<ConversationTranscriptEntry> &copy, const std::vector<ConversationTranscriptEntry> &entries,
            Change change)
{
    // The index names the first row the report touches, and the rows themselves come from
    // `entries`, not from the report. A failed ASSERT leaves only this function, so the copy then
    // stays as it was and the caller's comparison fails as well.
    switch (change.kind) {
    case ChangeKind::reset:
        copy = entries;
        break;
    case ChangeKind::appended:
        // The copy must end exactly where the new rows begin: with one row held and index 1,
        // entries 1 onwards are added. A report missed earlier would make the sizes differ here,
        // before a row could be doubled or skipped.
        ASSERT_EQ(qsizetype(copy.size()), change.index);
        copy.insert(copy.end(), entries.begin() + change.index, entries.end());
        break;
    case ChangeKind::changed:
        // One row is swapped in its place, so the lists must have equal length; a row added or
        // removed has to be reported as another kind.
        ASSERT_EQ(copy.size(), entries.size());
        copy[size_t(change.index)] = entries[size_t(change.index)];
        break;
    case ChangeKind::replaced:
        // The index may equal the length of the shorter list. Going from {a, b, c} to {a, b} gives
        // index 2: row c is erased and nothing is inserted after it.
        ASSERT_LE(change.index, qsizetype(std::min(copy.size(), entries.size())));
        copy.erase(copy.begin() + change.index, copy.end());
        copy.insert(copy.end(), entries.begin() + change.index, entries.end());
        break;
    }
}

TEST(ConversationEntriesChange, NamesWhatChanged)
{
    const auto a = row(u"a"_s, TranscriptItemType::userPrompt, u"one"_s);
    const auto b = row(u"b"_s, TranscriptItemType::assistantNarrative, u"two"_s);
    // Keeps b's id and differs in its text alone, so a row that only grew must already count as
    // changed.
    auto b2 = b;
    b2.text += u" more"_s;
    const auto c = row(u"c"_s, TranscriptItemType::statusNotice, u"three"_s);
    const struct {
        const char *name;
        std::vector<ConversationTranscriptEntry> before, after;
        // No value means there is nothing to report. The default Change{} is expected where not
        // even the first row is kept, as from {a, b} to {b}, unless the lists have equal length
        // and that first row is the only difference, which is a change at 0. Otherwise the index
        // counts the equal rows at the front: {a, c} to {a, b, c} shares one row, so everything
        // from 1 is replaced.
        std::optional<Change> change;
    } cases[] = {
        {"nothing", {a, b}, {a, b}, std::nullopt},
        {"both empty", {}, {}, std::nullopt},
        {"first fill", {}, {a}, Change{}},
        {"appended", {a}, {a, b, c}, Change{ChangeKind::appended, 1}},
        {"last changed", {a, b}, {a, b2}, Change{ChangeKind::changed, 1}},
        {"first changed", {a, b}, {b2, b}, Change{ChangeKind::changed, 0}},
        {"two changed", {a, b}, {b2, a}, Change{}},
        {"changed and appended", {a, b}, {a, b2, c}, Change{ChangeKind::replaced, 1}},
        {"inserted", {a, c}, {a, b, c}, Change{ChangeKind::replaced, 1}},
        {"removed", {a, b, c}, {a, b}, Change{ChangeKind::replaced, 2}},
        {"removed the first", {a, b}, {b}, Change{}},
        {"emptied", {a}, {}, Change{}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Change::between(c.before, c.after), c.change) << c.name;
}

TEST(ConversationEntriesChange, StoreReportsAStreamedDeltaAsOneChangedEntry)
{
    auto fake = std::make_shared<FakeConversationTransport>(
        FakeConversationFixtures::session(), std::vector<TranscriptItem>{}, std::vector<EventEnvelope>{});
    // The store is never started in this test, so its rows come only from the events ingested
    // below.
    ConversationStore store(u"sess_1"_s, fake, std::make_shared<ManualBusyTicker>());
    std::vector<Change> reported;
    QObject::connect(&store, &ConversationStore::entriesChangedAt, [&](Change change) { reported.push_back(change); });
    // The first two deltas share the item id n1, so the second grows row 0 from "Hel" to "Hello"
    // and must not add a row. The third has another id and a later time, which puts it at row 1.
    store.ingest(event(EventType::assistantTextDelta, obj(R"({"itemId":"n1","text":"Hel"})"), u"e1"_s,
                       u"2099-01-01T00:00:00Z"_s, u"sess_1"_s));
    store.ingest(event(EventType::assistantTextDelta, obj(R"({"itemId":"n1","text":"lo"})"), u"e2"_s,
                       u"2099-01-01T00:00:00Z"_s, u"sess_1"_s));
    store.ingest(event(EventType::assistantTextDelta, obj(R"({"itemId":"n2","text":"Next"})"), u"e3"_s,
                       u"2099-01-01T00:00:01Z"_s, u"sess_1"_s));
    // Must stop the test on a wrong count, because the lines after it index into the list.
    ASSERT_EQ(reported.size(), 3u) << "one report per change; repeated assignments of equal entries report nothing";
    EXPECT_EQ(reported[0], Change{});
    EXPECT_EQ(reported[1], (Change{ChangeKind::changed, 0}));
    EXPECT_EQ(reported[2], (Change{ChangeKind::appended, 1}));
    EXPECT_EQ(store.entries().front().text, u"Hello"_s);
}

// A screen keeps a copy of the entries up to date from the reports alone. Whatever path an event
// takes through the store (a streamed delta into a row in the middle, a question that sorts in,
// an answer that only the normalisation applies, an edit of equal length), the copy must come out
// equal to the store's entries, and an event that changes nothing must report nothing.
TEST(ConversationEntriesChange, ReportsKeepACopyOfTheEntriesExact)
{
    auto fake = std::make_shared<FakeConversationTransport>(
        FakeConversationFixtures::session(), std::vector<TranscriptItem>{}, std::vector<EventEnvelope>{});
    ConversationStore store(u"sess_1"_s, fake, std::make_shared<ManualBusyTicker>());
    std::vector<ConversationTranscriptEntry> copy;
    std::vector<Change> reported;
    // A lambda connected without a context object runs directly inside the emit, so `follow` sees
    // the entries as they are at the moment of the report. A report sent before the entries were
    // updated would copy old rows and show up as a mismatch.
    QObject::connect(&store, &ConversationStore::entriesChangedAt, [&](Change change) {
        reported.push_back(change);
        follow(copy, store.entries(), change);
    });
    const auto delta = [](const char *item, const char *text, const QString &id, const QString &at) {
        JSONObject data{{u"itemId"_s, QString::fromUtf8(item)}, {u"text"_s, QString::fromUtf8(text)}};
        return event(EventType::assistantTextDelta, std::move(data), id, at, u"sess_1"_s);
    };
    // Every prompt made here has the item id p1, so the second one edits the first row. "Ask one"
    // and "Ask 1!!" both have seven characters, so a comparison of lengths alone would miss the
    // edit.
    const auto prompt = [](const char *text, const QString &id, const QString &at) {
        JSONObject data{{u"type"_s, u"user_prompt"_s}, {u"itemId"_s, u"p1"_s}, {u"text"_s, QString::fromUtf8(text)}};
        return event(EventType::transcriptItem, std::move(data), id, at, u"sess_1"_s);
    };
    // The times decide the places. The question at t2 arrives after n2, which is stamped t3, yet
    // belongs before it, so the rows become p1, n1, q7, n2. That is why the answer changes row 2
    // and the last delta row 3, though n2 was appended at 2.
    const QString t0 = u"2099-01-01T00:00:00Z"_s;
    const QString t1 = u"2099-01-01T00:00:01Z"_s;
    const QString t2 = u"2099-01-01T00:00:02Z"_s;
    const QString t3 = u"2099-01-01T00:00:03Z"_s;
    const char *asked = R"({"questionId":"q7","prompt":"Which one?","options":[{"id":"a","label":"A"}]})";
    const struct {
        const char *name;
        EventEnvelope event;
        // The one report expected, when the event makes exactly one.
        std::optional<Change> only;
    } steps[] = {
        {"prompt", prompt("Ask one", u"e1"_s, t0), Change{}},
        {"narrative starts", delta("n1", "Hel", u"e2"_s, t1), Change{ChangeKind::appended, 1}},
        {"later narrative", delta("n2", "Next", u"e3"_s, t3), Change{ChangeKind::appended, 2}},
        {"delta into the middle row", delta("n1", "lo", u"e4"_s, t1), Change{ChangeKind::changed, 1}},
        {"empty delta", delta("n1", "", u"e5"_s, t1), std::nullopt},
        {"question sorts in", event(EventType::questionAsked, obj(asked), u"e6"_s, t2, u"sess_1"_s), std::nullopt},
        {"delta after the question", delta("n1", " there", u"e7"_s, t1), Change{ChangeKind::changed, 1}},
        {"answer",
         event(EventType::questionAnswered, obj(R"({"questionId":"q7","optionIds":["a"]})"), u"e8"_s, t3, u"sess_1"_s),
         Change{ChangeKind::changed, 2}},
        {"edit of equal length", prompt("Ask 1!!", u"e9"_s, t0), Change{ChangeKind::changed, 0}},
        {"last delta", delta("n2", "!", u"e10"_s, t3), Change{ChangeKind::changed, 3}},
    };
    for (const auto &step : steps) {
        // Cleared before each step so that the count below covers this event alone.
        reported.clear();
        store.ingest(step.event);
        EXPECT_EQ(copy, store.entries()) << step.name;
        // A step without an expected report is checked only through the copy, however many reports
        // it makes. That an empty delta stays silent is checked separately after the loop.
        if (step.only) {
            ASSERT_EQ(reported.size(), 1u) << step.name;
            EXPECT_EQ(reported.front(), *step.only) << step.name;
        }
    }
    ASSERT_EQ(store.entries().size(), 4u);
    EXPECT_EQ(store.entries()[0].text, u"Ask 1!!"_s);
    EXPECT_EQ(store.entries()[1].text, u"Hello there"_s);
    // The question's details sit behind pointers, so both are checked before the next line reads
    // through them.
    ASSERT_TRUE(store.entries()[2].v2 && store.entries()[2].v2->asClarifyingQuestion());
    EXPECT_EQ(store.entries()[2].v2->asClarifyingQuestion()->answeredOptionIds, std::vector<QString>{u"a"_s});
    EXPECT_EQ(store.entries()[3].text, u"Next!"_s);

    reported.clear();
    // The event has an id of its own, so the silence comes from its empty text and not from
    // repeating an event already sent.
    store.ingest(delta("n1", "", u"e11"_s, t1));
    EXPECT_TRUE(reported.empty()) << "an event that changes nothing reports nothing";
}

// In a long transcript an event is compared over the newest rows only, and the rows are changed in
// place. Whatever the event does (adds a row, grows one, sorts one in among the newest, removes
// one, touches a row far above the newest), the reports must still keep a copy exact, a new row
// must still be reported as appended, and an event that changes nothing must report nothing.
TEST(ConversationEntriesChange, ReportsStayExactInALongTranscript)
{
    const QDateTime start(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC);
    // Row i is stamped i seconds after the start; the milliseconds let a later event fall between
    // two seeded rows.
    const auto at = [&](int second, int ms = 0) {
        return start.addSecs(second).addMSecs(ms).toString(Qt::ISODateWithMs);
    };
    constexpr int seeded = 1000;
    std::vector<TranscriptItem> items;
    for (int i = 0; i < seeded; ++i) {
        // Odd rows are narratives and even rows are prompts, which the steps rely on: tr_00101 can
        // take a text delta, and tr_00100 is stored again as a prompt. Ids are padded to five
        // digits, so their text order agrees with their number order.
        items.push_back(item(u"tr_%1"_s.arg(i, 5, 10, QChar(u'0')),
                             i % 2 ? TranscriptItemType::assistantNarrative : TranscriptItemType::userPrompt,
                             u"row %1"_s.arg(i), at(i)));
    }
    ConversationTranscript transcript;
    transcript.applyItems(items);
    transcript.normalize();
    // Taken after the seeded rows are normalised and before the connection is made, so the copy
    // starts out equal and no report from the seeding reaches it.
    std::vector<ConversationTranscriptEntry> copy = transcript.entries();
    std::vector<Change> reported;
    QObject::connect(&transcript, &ConversationTranscript::entriesChangedAt, [&](Change change) {
        reported.push_back(change);
        follow(copy, transcript.entries(), change);
    });
    const auto delta = [](const QString &item, const char *text, const QString &id, const QString &when) {
        JSONObject data{{u"itemId"_s, item}, {u"text"_s, QString::fromUtf8(text)}};
        return event(EventType::assistantTextDelta, std::move(data), id, when, u"sess_1"_s);
    };
    // Builds a user prompt, whatever its name says. A new item id adds a row, while a known one
    // rewrites that row's text to "in between" and leaves the row count alone.
    const auto notice = [](const QString &item, const QString &id, const QString &when) {
        JSONObject data{{u"type"_s, u"user_prompt"_s}, {u"itemId"_s, item}, {u"text"_s, u"in between"_s}};
        return event(EventType::transcriptItem, std::move(data), id, when, u"sess_1"_s);
    };
    const auto ended = [](const QString &item, const QString &id, const QString &when) {
        return event(EventType::assistantTextEnd, JSONObject{{u"itemId"_s, item}}, id, when, u"sess_1"_s);
    };
    const char *asked = R"({"questionId":"q7","prompt":"Which one?","options":[{"id":"a","label":"A"}]})";
    const auto pills = [](const QString &id, const QString &when) {
        return event(EventType::suggestionPills, obj(R"({"pills":[{"id":"p","label":"Go on","prompt":"Go on"}]})"), id,
                     when, u"sess_1"_s);
    };
    const struct {
        const char *name;
        EventEnvelope event;
        // An empty list means the reports are not compared for that step, not that none may come;
        // the copy still has to match.
        std::vector<Change> reports;
        // The whole count after the step: 1000 seeded, 1001 with live_1, 1002 with mid, 1003 with
        // the pills, 1002 once a prompt removes them, 1003 with the question and 1004 with the
        // last prompt.
        qsizetype rows;
    } steps[] = {
        {"new row",
         delta(u"live_1"_s, "Hello", u"e1"_s, at(seeded)),
         {Change{ChangeKind::appended, seeded}},
         seeded + 1},
        {"the new row grows",
         delta(u"live_1"_s, " there", u"e2"_s, at(seeded)),
         {Change{ChangeKind::changed, seeded}},
         seeded + 1},
        {"a row sorts in among the newest", notice(u"mid"_s, u"e3"_s, at(seeded - 10, 500)), {}, seeded + 2},
        {"pills appended", pills(u"e4"_s, at(seeded + 1)), {}, seeded + 3},
        {"a prompt takes the pills away", notice(u"mid"_s, u"e5"_s, at(seeded - 10, 500)), {}, seeded + 2},
        {"a row far above grows", delta(u"tr_00101"_s, " more", u"e6"_s, at(101)), {}, seeded + 2},
        {"the row far above ends", ended(u"tr_00101"_s, u"e16"_s, at(101)), {}, seeded + 2},
        {"a row far above is stored again", notice(u"tr_00100"_s, u"e9"_s, at(100)), {}, seeded + 2},
        {"the new row grows after that", delta(u"live_1"_s, "!", u"e10"_s, at(seeded)), {}, seeded + 2},
        {"the new row ends", ended(u"live_1"_s, u"e11"_s, at(seeded)), {}, seeded + 2},
        {"a question is asked",
         event(EventType::questionAsked, obj(asked), u"e12"_s, at(seeded + 3), u"sess_1"_s),
         {},
         seeded + 3},
        {"it is answered",
         event(EventType::questionAnswered, obj(R"({"questionId":"q7","optionIds":["a"]})"), u"e13"_s, at(seeded + 4),
               u"sess_1"_s),
         {},
         seeded + 3},
        {"the user speaks last", notice(u"p_last"_s, u"e15"_s, at(seeded + 5)), {}, seeded + 4},
        {"the ended row above streams again", delta(u"live_1"_s, " Again", u"e14"_s, at(seeded)), {}, seeded + 4},
        {"nothing touched",
         event(EventType::sessionStatus, obj(R"({"status":"busy"})"), u"e7"_s, at(seeded + 2)),
         {},
         seeded + 4},
        {"an empty delta", delta(u"live_1"_s, "", u"e8"_s, at(seeded)), {}, seeded + 4},
    };
    // The readings, walked out of the rows the slow way.
    const auto gate = [&]() -> std::optional<ConversationInteractionGate> {
        // A question holds the gate for as long as it has no answered option. It is the only kind
        // of gate these steps bring about, so no other is looked for.
        for (const auto &e : transcript.entries()) {
            if (const auto *q = e.v2 ? e.v2->asClarifyingQuestion() : nullptr; q && q->answeredOptionIds.empty())
                return ConversationInteractionGate::awaitingQuestion;
        }
        return std::nullopt;
    };
    const auto awaits = [&] {
        std::optional<TranscriptItemType> last;
        // A narrative still streaming anywhere means nothing is awaited, even with a prompt below
        // it. Otherwise the last prompt or narrative decides, and other rows, such as the
        // question, are passed over. Rows with neither kind count as awaiting.
        for (const auto &e : transcript.entries()) {
            if (e.type == TranscriptItemType::assistantNarrative && e.isStreaming)
                return false;
            if (e.type == TranscriptItemType::userPrompt || e.type == TranscriptItemType::assistantNarrative)
                last = e.type;
        }
        return !last || *last == TranscriptItemType::userPrompt;
    };
    const auto hasPills = [&] {
        return std::any_of(transcript.entries().begin(), transcript.entries().end(),
                           [](const auto &e) { return e.v2 && e.v2->asSuggestionPills(); });
    };
    for (const auto &step : steps) {
        reported.clear();
        // One event goes through all three calls before anything is checked, and the reports of
        // all three are gathered together. So "new row" must yield a single report across the
        // whole sequence, not one per call.
        transcript.recordEvent(step.event);
        transcript.applyEvent(step.event);
        transcript.normalize();
        EXPECT_EQ(copy, transcript.entries()) << step.name;
        EXPECT_EQ(transcript.pendingGate(true, true), gate()) << step.name;
        EXPECT_EQ(transcript.awaitsNarrative(), awaits()) << step.name;
        EXPECT_EQ(!transcript.latestSuggestionPills().empty(), hasPills()) << step.name;
        EXPECT_EQ(qsizetype(transcript.entries().size()), step.rows) << step.name;
        if (!step.reports.empty()) {
            EXPECT_EQ(reported, step.reports) << step.name;
        }
    }
    // Still holds the reports of the last step, as the loop clears the list only at the start of a
    // step. The empty delta therefore has to stay last in the table.
    EXPECT_TRUE(reported.empty()) << "an empty delta changes nothing";
    const auto &entries = transcript.entries();
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(), transcriptOrderLess));
    const auto mid = std::find_if(entries.begin(), entries.end(), [](const auto &e) { return e.id == u"mid"_s; });
    ASSERT_NE(mid, entries.end());
    // The row is stamped 990.5 seconds. Seeded rows 0 to 990 are earlier, which makes 991 rows
    // before it, so it stands at index 991, or 1000 - 9.
    EXPECT_EQ(mid - entries.begin(), seeded - 9);
    // The delta far above the newest rows was added to its own row's text, and that row kept its
    // place.
    EXPECT_EQ(entries[101].text, u"row 101 more"_s);
}

} // namespace

} // namespace conversation_entries_change_test
