// Answers written by text events without an item id, stored by the server under ids of their own
// that only a page brings, in the order it stored them. A page may hold only part of what the
// server stored (the newest items, with a cursor to the rest): the answers whose stored forms it
// does not hold show their own words, and those it does hold show as their stored forms, each
// paired by the prompts the page lists before it, whatever words the answers share.

#include "VexlorOS/sessions/ConversationStore.h"

#include "tests/sessions/ConversationStoreTestSupport.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace conversation_page_window_test {

namespace {

using T = TranscriptItemType;

// One event of the log: a prompt's item ("p1"), or an answer's start, delta or end.
struct Step {
    enum Kind { prompt, start, delta, end } kind;
    QString text;
};

struct WindowCase {
    const char *name;
    std::vector<Step> log;
    // The page, in the server's storing order: prompts by id, narratives as id and text.
    std::vector<std::pair<QString, QString>> page;
    // The page holds the newest items alone, with a cursor to the earlier ones.
    bool newestOnly;
    // The prompts and narratives shown, in order: the id (an answer that shows its own words, "live")
    // and the text.
    std::vector<std::pair<QString, QString>> rows;
};

void PrintTo(const WindowCase &c, std::ostream *os)
{
    *os << c.name;
}

Step prompt(const QString &id)
{
    return {Step::prompt, id};
}
Step start()
{
    return {Step::start, {}};
}
Step delta(const QString &text)
{
    return {Step::delta, text};
}
Step end()
{
    return {Step::end, {}};
}

QString timeAt(qint64 second)
{
    return u"2099-01-01T00:%1:%2Z"_s.arg(second / 60, 2, 10, QChar(u'0')).arg(second % 60, 2, 10, QChar(u'0'));
}

std::vector<std::pair<QString, QString>> shownRows(const ConversationStore &store)
{
    std::vector<std::pair<QString, QString>> rows;
    for (const ConversationTranscriptEntry &entry : store.entries()) {
        if (entry.type == T::userPrompt)
            rows.emplace_back(entry.id, entry.text);
        else if (entry.type == T::assistantNarrative)
            rows.emplace_back(entry.id.startsWith(u"assistant-"_s) ? u"live"_s : entry.id, entry.text);
    }
    return rows;
}

std::string describe(const std::vector<std::pair<QString, QString>> &rows)
{
    std::string out;
    for (const auto &[id, text] : rows)
        out += " " + id.toStdString() + "[" + text.toStdString() + "]";
    return out;
}

class ConversationPageWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(ConversationPageWindowTest, EachAnswerPairsOnlyWithAStoredFormListedWhereItWasWritten)
{
    const WindowCase &c = GetParam();
    std::vector<EventEnvelope> events;
    // When each prompt and each answer ("n1", "n2", …) began: the page's items keep those times.
    std::map<QString, QString> began;
    qint64 seq = 0;
    int answers = 0;
    for (const Step &step : c.log) {
        ++seq;
        const QString id = u"e%1"_s.arg(seq);
        switch (step.kind) {
        case Step::prompt:
            began[step.text] = timeAt(seq);
            events.push_back(seqEvent(
                EventType::transcriptItem,
                JSONObject{{u"itemId"_s, step.text}, {u"transcriptType"_s, u"user_prompt"_s}, {u"text"_s, step.text}},
                id, seq, timeAt(seq)));
            break;
        case Step::start:
            began[u"n%1"_s.arg(++answers)] = timeAt(seq);
            events.push_back(seqEvent(EventType::assistantTextStart, {}, id, seq, timeAt(seq)));
            break;
        case Step::delta:
            events.push_back(
                seqEvent(EventType::assistantTextDelta, JSONObject{{u"text"_s, step.text}}, id, seq, timeAt(seq)));
            break;
        case Step::end:
            events.push_back(seqEvent(EventType::assistantTextEnd, {}, id, seq, timeAt(seq)));
            break;
        }
    }
    std::vector<TranscriptItem> page;
    for (const auto &[id, text] : c.page)
        page.push_back(text.isEmpty() ? item(id, T::userPrompt, id, began.at(id))
                                      : item(id, T::assistantNarrative, text, began.at(id)));

    StoreRig rig(sessionWith(LifecycleStatusParent::idle, ListSignal::old), page, events);
    if (c.newestOnly)
        rig.fake->transcriptCursor.previous = u"earlier"_s;
    runTask(rig.store->start());
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_EQ(shownRows(*rig.store), c.rows)
        << "shown:" << describe(shownRows(*rig.store)) << "\nwanted:" << describe(c.rows);
}

const QString done = u"Done."_s;

std::vector<Step> threeTurnsAnsweredAlike()
{
    return {prompt(u"p1"_s), start(), delta(done),     end(),   prompt(u"p2"_s), start(),
            delta(done),     end(),   prompt(u"p3"_s), start(), delta(done),     end()};
}

INSTANTIATE_TEST_SUITE_P(
    ConversationStore, ConversationPageWindowTest,
    ::testing::Values(
        // Three turns answered alike; the page holds the newest items only.
        WindowCase{"theNewestTurn",
                   threeTurnsAnsweredAlike(),
                   {{u"p3"_s, {}}, {u"n3"_s, done}},
                   true,
                   {{u"p1"_s, u"p1"_s},
                    {u"live"_s, done},
                    {u"p2"_s, u"p2"_s},
                    {u"live"_s, done},
                    {u"p3"_s, u"p3"_s},
                    {u"n3"_s, done}}},
        WindowCase{"theNewestTwoTurns",
                   threeTurnsAnsweredAlike(),
                   {{u"p2"_s, {}}, {u"n2"_s, done}, {u"p3"_s, {}}, {u"n3"_s, done}},
                   true,
                   {{u"p1"_s, u"p1"_s},
                    {u"live"_s, done},
                    {u"p2"_s, u"p2"_s},
                    {u"n2"_s, done},
                    {u"p3"_s, u"p3"_s},
                    {u"n3"_s, done}}},
        // The page begins with the stored form of the answer to a prompt older than it reaches.
        WindowCase{"aWindowBeginningWithAStoredForm",
                   threeTurnsAnsweredAlike(),
                   {{u"n2"_s, done}, {u"p3"_s, {}}, {u"n3"_s, done}},
                   true,
                   {{u"p1"_s, u"p1"_s},
                    {u"live"_s, done},
                    {u"p2"_s, u"p2"_s},
                    {u"n2"_s, done},
                    {u"p3"_s, u"p3"_s},
                    {u"n3"_s, done}}},
        // A prompt queued while the first answer is written: the server stores that answer after
        // the prompt, once it ends.
        WindowCase{"aPromptQueuedBeforeTheAnswerEnds",
                   {prompt(u"p1"_s), start(), delta(done), prompt(u"p2"_s), delta(u" Again."_s), end(), start(),
                    delta(done), end()},
                   {{u"p2"_s, {}}, {u"n1"_s, u"Done. Again."_s}, {u"n2"_s, done}},
                   true,
                   {{u"p1"_s, u"p1"_s}, {u"n1"_s, u"Done. Again."_s}, {u"p2"_s, u"p2"_s}, {u"n2"_s, done}}},
        // The first answer stopped after a prompt queued meanwhile, with no end of its own: stored
        // after that prompt all the same.
        WindowCase{"anAnswerStoppedAfterAQueuedPrompt",
                   {prompt(u"p1"_s), start(), delta(u"Half"_s), prompt(u"p2"_s), start(), delta(done), end()},
                   {{u"p2"_s, {}}, {u"n1"_s, u"Half"_s}, {u"n2"_s, done}},
                   true,
                   {{u"p1"_s, u"p1"_s}, {u"n1"_s, u"Half"_s}, {u"p2"_s, u"p2"_s}, {u"n2"_s, done}}},
        // A turn answered alike several times: the page holds the stored forms of its newest
        // answers only, and those of the earlier ones are older than it reaches.
        WindowCase{"theNewestAnswersOfATurn",
                   {prompt(u"p1"_s), start(), delta(done), end(), prompt(u"p2"_s), start(), delta(done), end(), start(),
                    delta(done), end(), start(), delta(done), end(), prompt(u"p3"_s), start(), delta(done), end()},
                   {{u"n3"_s, done}, {u"n4"_s, done}, {u"p3"_s, {}}, {u"n5"_s, done}},
                   true,
                   {{u"p1"_s, u"p1"_s},
                    {u"live"_s, done},
                    {u"p2"_s, u"p2"_s},
                    {u"live"_s, done},
                    {u"n3"_s, done},
                    {u"n4"_s, done},
                    {u"p3"_s, u"p3"_s},
                    {u"n5"_s, done}}},
        // The last answer ended before the page's prompt too: the newest stored form before that
        // prompt is its own.
        WindowCase{"theLastAnswerBeforeThePagesPrompt",
                   {prompt(u"p1"_s), start(), delta(done), end(), prompt(u"p2"_s), start(), delta(done), end(), start(),
                    delta(done), end(), start(), delta(done), end(), prompt(u"p3"_s)},
                   {{u"n3"_s, done}, {u"n4"_s, done}, {u"p3"_s, {}}},
                   true,
                   {{u"p1"_s, u"p1"_s},
                    {u"live"_s, done},
                    {u"p2"_s, u"p2"_s},
                    {u"live"_s, done},
                    {u"n3"_s, done},
                    {u"n4"_s, done},
                    {u"p3"_s, u"p3"_s}}},
        // A whole page (no cursor) may list a stored form after a later prompt (by date, stored
        // late): it is still the first answer's.
        WindowCase{"aWholePageListingAStoredFormLate",
                   {prompt(u"p1"_s), start(), delta(done), end(), prompt(u"p2"_s), start(), delta(u"Sure."_s), end()},
                   {{u"p1"_s, {}}, {u"p2"_s, {}}, {u"n2"_s, u"Sure."_s}, {u"n1"_s, done}},
                   false,
                   {{u"p1"_s, u"p1"_s}, {u"n1"_s, done}, {u"p2"_s, u"p2"_s}, {u"n2"_s, u"Sure."_s}}}),
    [](const ::testing::TestParamInfo<WindowCase> &info) { return std::string(info.param.name); });

} // namespace

} // namespace conversation_page_window_test
