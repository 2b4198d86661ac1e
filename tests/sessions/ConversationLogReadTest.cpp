// The log read on after a page, through the transcript: a replayed event the rows took in live
// already is only read again, and the read ends at the log's end or when an event from outside the
// replays breaks in. Rows and events in, rows out: here the session's own row (text events without
// item id) and the page's narratives can be read whole, each answer given to its stored form by
// the server's order (a narrative stored before an answer began is an earlier one).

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

// The session's own row as live text events left it.
ConversationTranscriptEntry writing(const QString &text, int second)
{
    ConversationTranscriptEntry entry = narrative(sessionRow, text, second);
    entry.isStreaming = true;
    return entry;
}

// A text event without item id; `text` absent: none.
EventEnvelope text(EventType type, int second, std::optional<QString> piece = std::nullopt)
{
    JSONObject data;
    if (piece)
        data[u"text"_s] = JSONValue(*piece);
    return event(type, std::move(data), u"e%1"_s.arg(second), timeAt(second));
}

EventEnvelope start(int second, std::optional<QString> piece = std::nullopt)
{
    return text(EventType::assistantTextStart, second, std::move(piece));
}

EventEnvelope delta(int second, const QString &piece)
{
    return text(EventType::assistantTextDelta, second, piece);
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
struct Finish {};
struct Abandon {};
using Step = std::variant<Event, Reread, Page, Finish, Abandon>;

struct ReadCase {
    const char *name;
    Entries rows;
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
    // The rows as the conversation showed them: stored rows from a page, the session's own row from
    // the live start of its answer.
    Entries stored;
    for (const ConversationTranscriptEntry &entry : c.rows)
        if (entry.id != sessionRow)
            stored.push_back(entry);
    transcript.applyItems(itemsOf(stored));
    for (const ConversationTranscriptEntry &entry : c.rows) {
        if (entry.id != sessionRow)
            continue;
        JSONObject data;
        if (!entry.text.isEmpty())
            data[u"text"_s] = JSONValue(entry.text);
        transcript.applyEvent(
            event(EventType::assistantTextStart, std::move(data), u"w"_s + entry.createdAt, entry.createdAt));
    }
    transcript.applyItemsBeforeLogRead(itemsOf(c.page));
    ASSERT_TRUE(transcript.isReadingLog());

    for (const Step &step : c.steps) {
        if (const auto *taken = std::get_if<Event>(&step))
            transcript.applyEvent(taken->event);
        else if (const auto *again = std::get_if<Reread>(&step))
            transcript.rereadEvent(again->event);
        else if (const auto *next = std::get_if<Page>(&step))
            transcript.applyItemsBeforeLogRead(itemsOf(next->page));
        else if (std::holds_alternative<Finish>(step))
            transcript.finishLogRead();
        else
            transcript.abandonLogRead();
    }
    Rows shown;
    for (const ConversationTranscriptEntry &entry : transcript.entries())
        shown.emplace_back(entry.id, entry.text);
    EXPECT_EQ(shown, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Join, ConversationLogReadTest,
    ::testing::Values(
        // The page stores the answer the session's row was writing: the row gives way to it, and
        // the answer goes on there.
        ReadCase{"rowJoinsItsStoredForm",
                 {prompt(1), writing(u"I"_s, 2)},
                 {prompt(1), narrative(u"itm_1"_s, u"I fixed"_s, 2)},
                 {Finish{}, Event{delta(5, u" it."_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"I fixed it."_s}}},
        // A narrative the rows showed under its own id is an earlier answer: the row beginning
        // with its words, equal to it or going on past it is the next one, and keeps its own.
        ReadCase{"shownNarrativeBegunByTheRow",
                 {prompt(1), narrative(u"itm_1"_s, u"I fixed the login."_s, 2), writing(u"I"_s, 4)},
                 {prompt(1), narrative(u"itm_1"_s, u"I fixed the login."_s, 2)},
                 // The replay brings the row's events again in the log's order.
                 {Reread{start(3)}, Reread{delta(4, u"I"_s)}, Finish{}, Event{delta(5, u" ran all 42 tests."_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"I fixed the login."_s}, {sessionRow, u"I ran all 42 tests."_s}}},
        ReadCase{"shownNarrativeEqualToTheRow",
                 {prompt(1), narrative(u"itm_1"_s, u"Done."_s, 2), writing(u"Done."_s, 4)},
                 {prompt(1), narrative(u"itm_1"_s, u"Done."_s, 2)},
                 {Finish{}, Event{delta(5, u" Again."_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"Done."_s}, {sessionRow, u"Done. Again."_s}}},
        ReadCase{"shownNarrativeBeginningTheRow",
                 {prompt(1), narrative(u"itm_1"_s, u"Done."_s, 2), writing(u"Done. Then"_s, 4)},
                 {prompt(1), narrative(u"itm_1"_s, u"Done."_s, 2)},
                 {Finish{}, Event{delta(5, u" more."_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"Done."_s}, {sessionRow, u"Done. Then more."_s}}},
        ReadCase{"shownNarrativeAndAnEmptyRow",
                 {prompt(1), narrative(u"itm_1"_s, u"Done."_s, 2), writing(QString(), 4)},
                 {prompt(1), narrative(u"itm_1"_s, u"Done."_s, 2)},
                 {Finish{}, Event{delta(5, u"Next"_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"Done."_s}, {sessionRow, u"Next"_s}}},
        // The same when an event from outside the replays ends the read.
        ReadCase{"shownNarrativeWhenTheReadIsBroken",
                 {prompt(1), narrative(u"itm_1"_s, u"Done."_s, 2), writing(u"D"_s, 4)},
                 {prompt(1), narrative(u"itm_1"_s, u"Done."_s, 2)},
                 {Abandon{}, Event{delta(5, u"id it"_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"Done."_s}, {sessionRow, u"Did it"_s}}},
        // The log begins the next answer during the read, before the row ever showed: the answer
        // shown before the page is still an earlier one, whether the read ends or breaks.
        ReadCase{"answerBegunInTheReadAfterAShownNarrative",
                 {prompt(1), narrative(u"itm_1"_s, u"I fixed the login."_s, 2)},
                 {prompt(1), narrative(u"itm_1"_s, u"I fixed the login."_s, 2)},
                 {Event{start(3)}, Event{delta(4, u"I"_s)}, Finish{}, Event{delta(5, u" ran all 42 tests."_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"I fixed the login."_s}, {sessionRow, u"I ran all 42 tests."_s}}},
        ReadCase{"answerBegunInABrokenReadAfterAShownNarrative",
                 {prompt(1), narrative(u"itm_1"_s, u"I fixed the login."_s, 2)},
                 {prompt(1), narrative(u"itm_1"_s, u"I fixed the login."_s, 2)},
                 {Event{start(3, u"I"_s)}, Abandon{}, Event{delta(5, u" ran all 42 tests."_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"I fixed the login."_s}, {sessionRow, u"I ran all 42 tests."_s}}},
        // The next read, after the broken one, keeps that row apart as well.
        ReadCase{"answerBegunInABrokenReadStaysApartInTheNext",
                 {prompt(1), narrative(u"itm_1"_s, u"I fixed the login."_s, 2)},
                 {prompt(1), narrative(u"itm_1"_s, u"I fixed the login."_s, 2)},
                 {Event{start(3, u"I"_s)}, Abandon{},
                  Page{{prompt(1), narrative(u"itm_1"_s, u"I fixed the login."_s, 2)}}, Finish{},
                  Event{delta(5, u" ran all 42 tests."_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"I fixed the login."_s}, {sessionRow, u"I ran all 42 tests."_s}}},
        // The log ends the row's answer with the start of the next: the ended one finds its stored
        // form on the page (stored once it began), and the next keeps the row.
        ReadCase{"answerEndedInTheReadKeepsItsStoredForm",
                 {prompt(1), writing(u"Done."_s, 3)},
                 {prompt(1), narrative(u"itm_1"_s, u"Done."_s, 3)},
                 {Event{start(4, u"Done. Again"_s)}, Finish{}, Event{delta(5, u" and again."_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"Done."_s}, {sessionRow, u"Done. Again and again."_s}}},
        // Beside a shown answer the page brings the stored form of the row: it joins that one.
        ReadCase{"newNarrativeBesideAShownOne",
                 {prompt(1), narrative(u"itm_1"_s, u"Done."_s, 2), prompt(3), writing(u"D"_s, 4)},
                 {prompt(1), narrative(u"itm_1"_s, u"Done."_s, 2), prompt(3), narrative(u"itm_2"_s, u"Do"_s, 4)},
                 {Finish{}, Event{delta(5, u"ne again."_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"Done."_s}, {u"p3"_s, u"Go"_s}, {u"itm_2"_s, u"Done again."_s}}},
        // A first page: the log's row is made out of sight, and joins the narrative it makes.
        ReadCase{"logRowJoinsThePagesNarrative",
                 {},
                 {prompt(1), narrative(u"itm_1"_s, u"Hello"_s, 2)},
                 {Event{start(2)}, Event{delta(3, u"Hello"_s)}, Event{delta(4, u" world"_s)}, Finish{},
                  Event{delta(6, u"!"_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"Hello world!"_s}}},
        // A first page, and a log that begins an answer after it: a narrative holding more than
        // the log made of the answer is an earlier one.
        ReadCase{"logRowBegunAfterThePage",
                 {},
                 {prompt(1), narrative(u"itm_1"_s, u"I fixed the login."_s, 2)},
                 {Event{start(3)}, Event{delta(4, u"I"_s)}, Finish{}, Event{delta(5, u" ran all 42 tests."_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"I fixed the login."_s}, {sessionRow, u"I ran all 42 tests."_s}}},
        // A row that begins no narrative of the page, nor is begun by one, is another answer.
        ReadCase{"logRowOfAnotherAnswer",
                 {},
                 {prompt(1), narrative(u"itm_1"_s, u"Hello"_s, 2)},
                 {Event{start(5, u"Bye"_s)}, Finish{}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"Hello"_s}, {sessionRow, u"Bye"_s}}},
        // After the join, a start with a text of its own begins the next answer on a row of its own.
        ReadCase{"startWithTextAfterTheJoin",
                 {},
                 {prompt(1), narrative(u"itm_1"_s, u"Hello"_s, 2)},
                 {Event{start(2)}, Event{delta(3, u"Hello"_s)}, Finish{}, Event{start(6, u"Bye"_s)}},
                 {{u"p1"_s, u"Go"_s}, {u"itm_1"_s, u"Hello"_s}, {sessionRow, u"Bye"_s}}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

} // namespace conversation_log_read_test
