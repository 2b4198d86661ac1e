// The log read on after a page, through the transcript: a replayed event the rows took in live
// already is only read again, and the read ends at the log's end or is given up (its replay failed). Rows and events
// in, rows out: here the answers of the session's own row (text events without item id, each with its place in the log)
// and the page's narratives, each answer given to its stored form by the log's order, words only holding a pair back.

#include "VexlorOS/sessions/ConversationTranscript.h"

#include "tests/sessions/SessionsTestSupport.h"

#include <gtest/gtest.h>

#include <variant>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace conversation_log_read_test {

namespace {

using Entries = std::vector<ConversationTranscriptEntry>;
using Rows = std::vector<std::pair<QString, QString>>;
using T = TranscriptItemType;

const QString sessionRow = u"assistant-sess1"_s;

QString timeAt(int second)
{
    return u"2099-01-01T00:00:%1Z"_s.arg(second, 2, 10, QChar(u'0'));
}

ConversationTranscriptEntry prompt(int second)
{
    return row(u"p%1"_s.arg(second), T::userPrompt, u"Go"_s, timeAt(second));
}

ConversationTranscriptEntry narrative(const QString &id, const QString &text, int second)
{
    return row(id, T::assistantNarrative, text, timeAt(second));
}

// A text event without item id, its second also its place in the log; `text` absent: none.
EventEnvelope text(EventType type, int second, std::optional<QString> piece = std::nullopt)
{
    JSONObject data;
    if (piece)
        data[u"text"_s] = JSONValue(*piece);
    EventEnvelope out = event(type, std::move(data), u"e%1"_s.arg(second), timeAt(second));
    out.durable = DurableRef{u"sess1"_s, second, 1};
    return out;
}

EventEnvelope end(int second)
{
    return text(EventType::assistantTextEnd, second);
}

EventEnvelope start(int second, std::optional<QString> piece = std::nullopt)
{
    return text(EventType::assistantTextStart, second, std::move(piece));
}

EventEnvelope delta(int second, const QString &piece)
{
    return text(EventType::assistantTextDelta, second, piece);
}

// The event as the narrative `id` writes it, under its item id.
EventEnvelope of(const QString &id, EventEnvelope written)
{
    written.data[u"itemId"_s] = JSONValue(id);
    return written;
}

// What happens after the page, in order.
struct Event {
    EventEnvelope event;
};
struct Reread {
    EventEnvelope event;
};
// The next page: the open read goes on, or a new one opens.
struct Page {
    Entries page;
};
// The replay that reaches the log's end is asked for here; it comes back with the next `Finish`
// (pages that come meanwhile are newer than it).
struct Ask {};
struct Finish {};
struct Abandon {};
using Step = std::variant<Event, Reread, Page, Ask, Finish, Abandon>;

struct ReadCase {
    const char *name;
    // The stored rows shown before, and the log's events the conversation took in since.
    Entries rows;
    std::vector<EventEnvelope> taken;
    Entries page;
    std::vector<Step> steps;
    Rows expected;
};

void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.name;
}

class ConversationLogReadTest : public ::testing::TestWithParam<ReadCase> {};

std::vector<TranscriptItem> itemsOf(const Entries &rows)
{
    std::vector<TranscriptItem> items;
    for (const ConversationTranscriptEntry &entry : rows)
        items.push_back(item(entry.id, entry.type, entry.text, entry.createdAt));
    return items;
}

TEST_P(ConversationLogReadTest, RowsAfterThePageAndTheLog)
{
    const ReadCase &c = GetParam();
    ConversationTranscript transcript;
    // The conversation read the log from its beginning (nothing before the first prompt), showed
    // the stored rows of a page, and took in the events of the log up to the page live, in order.
    transcript.noteLogRead(std::nullopt, 1);
    qint64 logEnd = 1;
    // The conversation's clock of reads: a page comes, a replay is asked for after it.
    qint64 clock = 0;
    std::optional<qint64> asked;
    const auto take = [&](const EventEnvelope &taken) {
        if (taken.durable) {
            logEnd = std::max(logEnd, taken.durable->seq);
            transcript.noteLogPlace(taken.durable->seq);
        }
        transcript.applyEvent(taken);
    };
    transcript.applyItems(itemsOf(c.rows));
    for (const EventEnvelope &taken : c.taken)
        take(taken);
    transcript.applyItemsBeforeLogRead(itemsOf(c.page), ++clock);
    ASSERT_TRUE(transcript.isReadingLog());

    for (const Step &step : c.steps) {
        if (const auto *next = std::get_if<Event>(&step))
            take(next->event);
        else if (const auto *again = std::get_if<Reread>(&step))
            transcript.rereadEvent(again->event);
        else if (const auto *page = std::get_if<Page>(&step))
            transcript.applyItemsBeforeLogRead(itemsOf(page->page), ++clock);
        else if (std::holds_alternative<Ask>(step))
            asked = ++clock;
        else if (std::holds_alternative<Finish>(step)) {
            // The replay reached the end of the log: it holds no event between those read, and the
            // pages before it were asked for store answers begun by then.
            transcript.noteLogRead(std::nullopt, logEnd);
            transcript.noteLogEnd(logEnd, asked ? *std::exchange(asked, std::nullopt) : ++clock);
            transcript.finishLogRead();
        } else {
            transcript.abandonLogRead();
        }
    }
    Rows shown;
    for (const ConversationTranscriptEntry &entry : transcript.entries())
        shown.emplace_back(entry.id, entry.text);
    EXPECT_EQ(shown, c.expected);
}

const QString login = u"I fixed the login."_s;
const QString tests = u"I ran all 42 tests."_s;

INSTANTIATE_TEST_SUITE_P(
    Join, ConversationLogReadTest,
    ::testing::Values(
        // The page stores the answer the session's row was writing: the row gives way to it, and
        // the answer goes on there, past the page's text too.
        ReadCase{"rowJoinsItsStoredForm",
                 {prompt(1)},
                 {start(2, u"I"_s)},
                 {prompt(1), narrative(u"itm_1"_s, u"I fixed"_s, 2)},
                 {Event{delta(3, u" fixed"_s)}, Finish{}, Event{delta(4, u" it."_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"I fixed it."_s}}},
        // A narrative shown before is the stored form of the answer before in the log: the next
        // answer, beginning with its words, equal to it, going on past it or empty, keeps a row of
        // its own.
        ReadCase{"shownNarrativeBegunByTheRow",
                 {prompt(1), narrative(u"itm_1"_s, login, 2)},
                 {start(2, login), end(3), start(4), delta(5, u"I"_s)},
                 {prompt(1), narrative(u"itm_1"_s, login, 2)},
                 // The replay brings the row's events again in the log's order.
                 {Reread{start(4)}, Reread{delta(5, u"I"_s)}, Finish{}, Event{delta(6, u" ran all 42 tests."_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, login}, {sessionRow, tests}}},
        ReadCase{"shownNarrativeEqualToTheRow",
                 {prompt(1), narrative(u"itm_1"_s, u"Done."_s, 2)},
                 {start(2, u"Done."_s), end(3), start(4, u"Done."_s)},
                 {prompt(1), narrative(u"itm_1"_s, u"Done."_s, 2)},
                 {Finish{}, Event{delta(5, u" Again."_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"Done."_s}, {sessionRow, u"Done. Again."_s}}},
        ReadCase{"shownNarrativeBeginningTheRow",
                 {prompt(1), narrative(u"itm_1"_s, u"Done."_s, 2)},
                 {start(2, u"Done."_s), end(3), start(4, u"Done. Then"_s)},
                 {prompt(1), narrative(u"itm_1"_s, u"Done."_s, 2)},
                 {Finish{}, Event{delta(5, u" more."_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"Done."_s}, {sessionRow, u"Done. Then more."_s}}},
        ReadCase{"shownNarrativeAndAnEmptyRow",
                 {prompt(1), narrative(u"itm_1"_s, u"Done."_s, 2)},
                 {start(2, u"Done."_s), end(3), start(4)},
                 {prompt(1), narrative(u"itm_1"_s, u"Done."_s, 2)},
                 {Finish{}, Event{delta(5, u"Next"_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"Done."_s}, {sessionRow, u"Next"_s}}},
        // The same when the read is given up.
        ReadCase{"shownNarrativeWhenTheReadIsBroken",
                 {prompt(1), narrative(u"itm_1"_s, u"Done."_s, 2)},
                 {start(2, u"Done."_s), end(3), start(4, u"D"_s)},
                 {prompt(1), narrative(u"itm_1"_s, u"Done."_s, 2)},
                 {Abandon{}, Event{delta(5, u"id it"_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"Done."_s}, {sessionRow, u"Did it"_s}}},
        // A narrative written under its id that the page stored before the conversation took in
        // any of its events: given up, the read no longer tells where the page stands among them,
        // and a start without words of its own past what was known then begins the words the page
        // holds, not more after them.
        ReadCase{"narrativeWithItsIdStoredBeforeItsStartWhenTheReadIsBroken",
                 {prompt(1)},
                 {},
                 {prompt(1), narrative(u"itm_1"_s, u"Done."_s, 2)},
                 {Abandon{}, Event{of(u"itm_1"_s, start(2))}, Event{of(u"itm_1"_s, delta(3, u"Done."_s))},
                  Event{of(u"itm_1"_s, end(4))}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"Done."_s}}},
        // The log begins the next answer during the read, before the row ever showed: the answer
        // shown before the page is still the earlier one, whether the read ends or breaks, and
        // the next read after a broken one keeps the new answer apart as well.
        ReadCase{"answerBegunInTheReadAfterAShownNarrative",
                 {prompt(1), narrative(u"itm_1"_s, login, 2)},
                 {start(2, login), end(3)},
                 {prompt(1), narrative(u"itm_1"_s, login, 2)},
                 {Event{start(4)}, Event{delta(5, u"I"_s)}, Finish{}, Event{delta(6, u" ran all 42 tests."_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, login}, {sessionRow, tests}}},
        ReadCase{"answerBegunInABrokenReadAfterAShownNarrative",
                 {prompt(1), narrative(u"itm_1"_s, login, 2)},
                 {start(2, login), end(3)},
                 {prompt(1), narrative(u"itm_1"_s, login, 2)},
                 {Event{start(4, u"I"_s)}, Abandon{}, Event{delta(5, u" ran all 42 tests."_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, login}, {sessionRow, tests}}},
        ReadCase{"answerBegunInABrokenReadStaysApartInTheNext",
                 {prompt(1), narrative(u"itm_1"_s, login, 2)},
                 {start(2, login), end(3)},
                 {prompt(1), narrative(u"itm_1"_s, login, 2)},
                 {Event{start(4, u"I"_s)}, Abandon{}, Page{{prompt(1), narrative(u"itm_1"_s, login, 2)}}, Finish{},
                  Event{delta(5, u" ran all 42 tests."_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, login}, {sessionRow, tests}}},
        // The log ends the row's answer with the start of the next: the ended one takes its stored
        // form on the page, and the next keeps the row.
        ReadCase{"answerEndedInTheReadKeepsItsStoredForm",
                 {prompt(1)},
                 {start(2, u"Done."_s)},
                 {prompt(1), narrative(u"itm_1"_s, u"Done."_s, 2)},
                 {Event{start(3, u"Done. Again"_s)}, Finish{}, Event{delta(4, u" and again."_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"Done."_s}, {sessionRow, u"Done. Again and again."_s}}},
        // Beside a shown answer the page brings the stored form of the row: it takes that one.
        ReadCase{"newNarrativeBesideAShownOne",
                 {prompt(1), narrative(u"itm_1"_s, u"Done."_s, 2), prompt(4)},
                 {start(2, u"Done."_s), end(3), start(5, u"D"_s)},
                 {prompt(1), narrative(u"itm_1"_s, u"Done."_s, 2), prompt(4), narrative(u"itm_2"_s, u"Do"_s, 5)},
                 {Event{delta(6, u"o"_s)}, Finish{}, Event{delta(7, u"ne again."_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"Done."_s}, {u"p4"_s, u"Go"_s}, {u"itm_2"_s, u"Done again."_s}}},
        // An answer still written whose words go on past one narrative and begin another is
        // neither's stored form while the log has not told (the two answers those are stored as
        // may both lie beyond what the conversation has read); once it has, each answer takes its own.
        ReadCase{"answerBetweenTwoNarrativesIsNeithers",
                 {prompt(1)},
                 {start(2, u"Tests pass. Deploying"_s)},
                 {prompt(1), narrative(u"itm_1"_s, u"Tests pass. Deploying now."_s, 2),
                  narrative(u"itm_2"_s, u"Tests"_s, 6)},
                 {Finish{}},
                 {{u"p1"_s, u"Go"_s},
                  {sessionRow, u"Tests pass. Deploying"_s},
                  {u"itm_1"_s, u"Tests pass. Deploying now."_s},
                  {u"itm_2"_s, u"Tests"_s}}},
        ReadCase{"answerBetweenTwoNarrativesTakesItsOwnOnceTheLogTells",
                 {prompt(1)},
                 {start(2, u"Tests pass. Deploying"_s)},
                 {prompt(1), narrative(u"itm_1"_s, u"Tests pass. Deploying now."_s, 2),
                  narrative(u"itm_2"_s, u"Tests"_s, 6)},
                 {Event{delta(3, u" now."_s)}, Event{end(4)}, Event{start(5, u"Tests"_s)}, Event{end(6)}, Finish{}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"Tests pass. Deploying now."_s}, {u"itm_2"_s, u"Tests"_s}}},
        // An ended answer keeps its stored form while words past a skip in the log's numbers show
        // as an answer of their own until a read of it (they may go on with that answer, so only
        // its exact words tell).
        ReadCase{"answerEndedBeforeASkipKeepsItsStoredForm",
                 {prompt(1)},
                 {start(2, u"Hello"_s), end(3)},
                 {prompt(1), narrative(u"itm_1"_s, u"Hello"_s, 2)},
                 {Finish{}, Event{start(5, u"Bye"_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"Hello"_s}, {sessionRow, u"Bye"_s}}},
        // Two answers over with the same words and two narratives holding them: the one a page
        // listed before the read to the log's end was asked for is stored by the log's end, and the
        // earlier answer takes it, though a page since lists the other first.
        ReadCase{"answersAlikeTakeTheNarrativeTheLogsEndStores",
                 {prompt(1)},
                 {},
                 {prompt(1), narrative(u"itm_2"_s, u"OK."_s, 4)},
                 {Event{start(2, u"OK."_s)}, Event{end(3)}, Event{start(4, u"OK."_s)}, Event{end(5)},
                  Event{start(6, u"Next"_s)}, Ask{},
                  Page{{prompt(1), narrative(u"itm_1"_s, u"OK."_s, 4), narrative(u"itm_2"_s, u"OK."_s, 4)}}, Finish{}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_2"_s, u"OK."_s}, {u"itm_1"_s, u"OK."_s}, {sessionRow, u"Next"_s}}},
        // A first page: the log's row is made out of sight, and takes the narrative it makes.
        ReadCase{"logRowJoinsThePagesNarrative",
                 {},
                 {},
                 {prompt(1), narrative(u"itm_1"_s, u"Hello"_s, 2)},
                 {Event{start(2)}, Event{delta(3, u"Hello"_s)}, Event{delta(4, u" world"_s)}, Finish{},
                  Event{delta(5, u"!"_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"Hello world!"_s}}},
        // A first page, and a log that holds the narrative's answer and begins the next after it.
        ReadCase{"logRowBegunAfterThePage",
                 {},
                 {},
                 {prompt(1), narrative(u"itm_1"_s, login, 2)},
                 {Event{start(2, login)}, Event{end(3)}, Event{start(4)}, Event{delta(5, u"I"_s)}, Finish{},
                  Event{delta(6, u" ran all 42 tests."_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, login}, {sessionRow, tests}}},
        // Words hold a pair back: an answer that begins no narrative of the page, nor is begun by
        // one, is not stored as it (both rows dated at the same second follow their ids).
        ReadCase{"logRowOfAnotherAnswer",
                 {},
                 {},
                 {prompt(1), narrative(u"itm_1"_s, u"Hello"_s, 2)},
                 {Event{start(2, u"Bye"_s)}, Finish{}},
                 {{u"p1"_s, u"Go"_s}, {sessionRow, u"Bye"_s}, {u"itm_1"_s, u"Hello"_s}}},
        // After the join, a start with a text of its own begins the next answer on a row of its own.
        ReadCase{"startWithTextAfterTheJoin",
                 {},
                 {},
                 {prompt(1), narrative(u"itm_1"_s, u"Hello"_s, 2)},
                 {Event{start(2)}, Event{delta(3, u"Hello"_s)}, Finish{}, Event{start(4, u"Bye"_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"Hello"_s}, {sessionRow, u"Bye"_s}}}),
    [](const auto &info) { return std::string(info.param.name); });

// The stream started again and lost an answer's start: it brings copies of logged events without
// their place and, between them, words the log never holds. A read of the log (a page of it, more
// follows) places the copies; the words stay between them, in the answer they are in there.
TEST(ConversationLogRead, WordsTheStreamBroughtBetweenCopiesStayBetweenThemOnceAReadPlacesThem)
{
    // Logged events (an answer's start the stream lost, among others); what the stream brings
    // (copies without their place, and the words); what a read brings; what the stream brings after.
    const auto reasoning = [](int second) {
        EventEnvelope out = event(EventType::assistantReasoningDelta, JSONObject{{u"text"_s, u"Looking."_s}},
                                  u"e%1"_s.arg(second), timeAt(second));
        out.durable = DurableRef{u"sess1"_s, second, 1};
        return out;
    };
    const auto withoutPlace = [](EventEnvelope copy) {
        copy.durable.reset();
        return copy;
    };
    EventEnvelope words = event(EventType::assistantTextDelta, JSONObject{{u"text"_s, u" twice."_s}}, u"live"_s);
    words.liveOnly = true;
    const struct {
        const char *name;
        // Read and shown before the stream starts again (the log is known whole up to them).
        std::vector<EventEnvelope> before;
        std::vector<EventEnvelope> streamed;
        std::vector<EventEnvelope> read;
        std::vector<EventEnvelope> after;
        std::vector<QString> expected;
    } cases[] = {
        // Read between the event before them and the answer's end: the next place the stream
        // brings does not move them past that end.
        {"the stream's next place comes after the answer's end",
         {start(1, u"Checked"_s)},
         {withoutPlace(reasoning(2)), words, withoutPlace(end(3))},
         {reasoning(2), end(3)},
         {start(4, u"Next."_s)},
         {u"Checked twice."_s, u"Next."_s}},
        // Read before the answer's start and its end: they are that answer's, and the end read
        // at its place stays after them.
        {"the read brings the answer's start before its end",
         {start(1, u"Done."_s), end(2)},
         {withoutPlace(reasoning(3)), words, withoutPlace(end(5))},
         {reasoning(3), start(4, u"Checked"_s), end(5)},
         {},
         {u"Done."_s, u"Checked twice."_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ConversationTranscript transcript;
        // As the store takes an event: once, or again with the place a copy came without.
        QSet<QString> seen;
        const auto take = [&](const EventEnvelope &taken, bool replayed) {
            if (replayed)
                transcript.noteReplayedEvent(taken);
            else
                transcript.noteStreamEvent(taken);
            const bool again = seen.contains(taken.id);
            seen.insert(taken.id);
            if (taken.durable)
                transcript.noteLogPlace(taken.durable->seq);
            if (!again)
                transcript.applyEvent(taken);
            else if (taken.durable)
                transcript.rereadEvent(taken);
        };
        for (const EventEnvelope &taken : c.before)
            take(taken, false);
        const qint64 known = c.before.back().durable->seq;
        transcript.noteLogRead(std::nullopt, known);
        transcript.noteStreamRestart(1);
        for (const EventEnvelope &taken : c.streamed)
            take(taken, false);
        for (const EventEnvelope &taken : c.read)
            take(taken, true);
        transcript.noteLogRead(known, c.read.back().durable->seq, false);
        for (const EventEnvelope &taken : c.after)
            take(taken, false);
        std::vector<QString> shown;
        for (const ConversationTranscriptEntry &entry : transcript.entries())
            if (entry.type == T::assistantNarrative)
                shown.push_back(entry.text);
        EXPECT_EQ(shown, c.expected);
    }
}

} // namespace

} // namespace conversation_log_read_test
