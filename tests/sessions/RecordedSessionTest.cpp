// A realistic session, a few hundred events long, reduced event by event from an optimistic
// prompt to its final transcript.

#include "VexlorOS/sessions/ConversationEventReducer.h"
#include "VexlorOS/sessions/TranscriptOrdering.h"

#include "SessionsTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;
namespace R = ConversationEventReducer;

namespace {
using T = TranscriptItemType;
using E = EventType;

// Builds the list of events the test replays. One tick counter gives each event its id, its time
// and its durable position, so the list is in strict time order and no two events share an id.
class Recorder {
public:
    std::vector<EventEnvelope> events;

    // The counter moves before it is used, so the first event is tick 1, with id ev-0001. The
    // subagent goes on the envelope and not into the data.
    void add(E type, JSONObject data, std::optional<QString> subagentId = std::nullopt)
    {
        ++m_clock;
        EventEnvelope e = event(type, std::move(data), u"ev-%1"_s.arg(m_clock, 4, 10, QChar(u'0')), stamp(m_clock));
        e.durable = DurableRef{u"sess1"_s, m_clock, 1};
        e.subagentId = std::move(subagentId);
        events.push_back(std::move(e));
    }

    // A tick is a tenth of a second. Tick 605 gives minute 1, second 0 and 500 milliseconds, so
    // 10:01:00.500. The padded fields make the text order of two stamps their time order, which
    // holds while the minutes stay below 60. It is static so that the test can name the time of an
    // event by its tick.
    static QString stamp(int tick)
    {
        return u"2026-05-04T10:%1:%2.%3Z"_s.arg(tick / 600, 2, 10, QChar(u'0'))
            .arg(tick / 10 % 60, 2, 10, QChar(u'0'))
            .arg(tick % 10 * 100, 3, 10, QChar(u'0'));
    }

    // Streams `text` in pieces of `size` characters.
    void stream(E delta, const QString &text, int size, const QString &itemId = {})
    {
        // The last piece may be shorter, since mid stops at the end of the text, and an empty text
        // adds no event. The size must be above zero or the loop would not end.
        for (qsizetype at = 0; at < text.size(); at += size) {
            JSONObject data{{u"text"_s, text.mid(at, size)}};
            if (!itemId.isEmpty())
                data[u"itemId"_s] = itemId;
            add(delta, std::move(data));
        }
    }

private:
    int m_clock = 0;
};

// The order of the calls is the session's timeline, and the expected rows follow it. The test also
// relies on the first prompt being the third event, as its stored copy is given the time of tick
// 3.
std::vector<EventEnvelope> recordSession()
{
    Recorder r;
    r.add(E::serverConnected, {});
    r.add(E::sessionStatus, obj(R"({"status":"busy"})"));
    r.add(E::transcriptItem,
          obj(R"({"transcriptType":"user_prompt","itemId":"tr_u1","text":"Fix the flaky login test"})"));
    r.add(E::promptAdmitted, obj(R"({"messageId":"m1"})"));

    r.add(E::assistantReasoningStart, obj(R"({"itemId":"tr_th1"})"));
    // Pieces of two characters turn the 116 characters into 58 events, a good part of the more
    // than 200 the test asks for.
    r.stream(E::assistantReasoningDelta,
             u"The login test waits on a timer that the CI machines do not always honour; "
             "a fake clock would make it deterministic."_s,
             2, u"tr_th1"_s);
    r.add(E::assistantReasoningEnd, obj(R"({"itemId":"tr_th1"})"));

    for (int call = 1; call <= 5; ++call) {
        // The progress row takes the tool call's id as its item id, which ties the row to the
        // call's later events. None of these rows is in the expected transcript, not even that of
        // the second call, which fails.
        const QString id = u"call-%1"_s.arg(call);
        r.add(E::toolCalled, JSONObject{{u"toolCallId"_s, id}, {u"name"_s, u"shell"_s}});
        r.add(E::transcriptItem, JSONObject{{u"transcriptType"_s, u"progress_label"_s},
                                            {u"itemId"_s, id},
                                            {u"text"_s, u"Running step %1"_s.arg(call)}});
        for (int tick = 0; tick < 8; ++tick)
            r.add(E::toolProgress, JSONObject{{u"toolCallId"_s, id}, {u"bytes"_s, tick * 100}});
        r.add(E::contextUsage, obj(R"({"promptContextTokens":1200,"contextLimit":200000})"));
        r.add(call == 2 ? E::toolFailed : E::toolSucceeded, JSONObject{{u"toolCallId"_s, id}});
    }

    // The narrative streams in 25-character pieces, with a thinking block, an em dash and an
    // internal id in the middle of it.
    r.add(E::assistantTextStart, {});
    // The first piece ends in "<think" and the next begins with ">", so the tag can be recognised
    // only across pieces. The events name no item, so the text gathers under the row
    // assistant-sess1.
    r.stream(E::assistantTextDelta,
             u"I found the cause. <think>should I mention sess_a1b2? no</think>The test — as written — "
             "sleeps for 200 ms (see sess_a1b2 : log) , which is too short on busy runners. "
             "I replaced the sleep with a fake clock and ran the suite 50 times: all green.\n\n"
             "Before I open the pull request, one question."_s,
             25);
    r.add(E::assistantTextEnd, {});

    r.add(E::questionAsked, obj(R"({"type":"clarifying_question","itemId":"q-row","questionId":"q1",
        "prompt":"Which branch should the fix go to?","options":[{"id":"main","label":"main"},{"id":"rel","label":"release/2.4"}]})"));
    r.add(E::sessionStatus, obj(R"({"status":"awaiting_question"})"));
    r.add(E::questionAnswered, obj(R"({"questionId":"q1","optionIds":["main"]})"));
    r.add(E::transcriptItem, obj(R"({"transcriptType":"user_prompt","itemId":"tr_u2","text":"main",
        "kind":"ask_question_answer","questionId":"q1","optionIds":["main"]})"));

    r.add(E::subagentStarted, obj(R"({"title":"Search for other flaky tests"})"), u"sa_9"_s);
    // Sixty syncs and a status on each fourth step make 75 events for one card. The last status
    // comes at step 60 and says 60 * 25 = 1500 files, the text the card is expected to end with;
    // the summary of the completion does not replace it.
    for (int step = 1; step <= 60; ++step) {
        r.add(E::subagentSync, obj(R"({"state":"syncing"})"), u"sa_9"_s);
        if (step % 4 == 0)
            r.add(E::subagentStatus, JSONObject{{u"text"_s, u"Scanned %1 files"_s.arg(step * 25)}}, u"sa_9"_s);
    }
    r.add(E::subagentCompleted, obj(R"({"summary":"3 candidates"})"), u"sa_9"_s);

    r.add(E::todoUpdated, obj(R"({"itemId":"todos","todos":[{"id":"1","text":"Fake clock","status":"completed"},
        {"id":"2","content":"Open pull request"}]})"));
    r.add(E::planUpdated, obj(R"({"type":"plan_projection","itemId":"plan","title":"Stabilise login",
        "steps":[{"id":"a","text":"Find cause","status":"completed"},{"id":"b","text":"Fix"}]})"));
    r.add(E::modelSwitched, obj(R"({"displayName":"Fast Model","modelID":"fast-1"})"));

    r.add(E::assistantTextStart, obj(R"({"itemId":"tr_n2"})"));
    r.stream(E::assistantTextDelta, u"The pull request is open against main."_s, 25, u"tr_n2"_s);
    r.add(E::assistantTextEnd, obj(R"({"itemId":"tr_n2"})"));

    r.add(E::suggestionPills, obj(R"({"pills":[{"id":"p1","label":"Merge it"}]})"));
    // A second set of suggestions takes the place of the first: the final row holds p2 and p3 and
    // no longer p1.
    r.add(E::suggestionPills, obj(R"({"pills":[{"id":"p2","label":"Show the diff","action":"Show me the diff"},
        {"id":"p3","label":"Run again"}]})"));
    r.add(E::sessionStatus, obj(R"({"status":"idle"})"));
    r.add(E::sessionUpdated, {});
    return r.events;
}

struct Expected {
    QString id;
    T type;
    QString text;
};

} // namespace

// Checks the order and the ids after each event, then the final rows, then what an answer and a
// page of stored rows make of them. The later parts use the rows left by the earlier ones and
// reach them by index, so they depend on the order of the expected list.
TEST(RecordedSession, ReducesToTheExpectedTranscript)
{
    const auto events = recordSession();
    ASSERT_GT(events.size(), 200u);

    // The composer's optimistic echo is on screen before any event arrives.
    std::vector<ConversationTranscriptEntry> entries = {
        row(u"composer-admit-sess1-draft"_s, T::userPrompt, u"Fix the flaky login test"_s, u"2026-05-04T09:59:59Z"_s)};
    std::set<EventType> seenTypes;
    for (const auto &e : events) {
        entries = R::apply(e, std::move(entries));
        seenTypes.insert(e.type);
        // Checked inside the loop, so that a row out of place or an id held twice is reported with
        // the event that caused it, even if a later event would put it right.
        ASSERT_TRUE(std::is_sorted(entries.begin(), entries.end(), transcriptOrderLess)) << e.id.toStdString();
        std::set<QString> unique;
        for (const auto &entry : entries)
            ASSERT_TRUE(unique.insert(entry.id).second) << entry.id.toStdString();
    }
    EXPECT_GE(seenTypes.size(), 20u);

    // Both values come from the recorded events, so adding events to the session does not break
    // the expectations that use them.
    QString modelSwitchId;
    QString subagentStart;
    for (const auto &e : events) {
        if (e.type == E::modelSwitched)
            modelSwitchId = e.id;
        if (e.type == E::subagentStarted)
            subagentStart = e.createdAt;
    }
    // The composer's echo is absent, since tr_u1 has the same text and replaces it. In the
    // narrative the thinking block and the internal id are gone, the dashes are plain hyphens, and
    // the spaces left before the colon and the comma are closed.
    const std::vector<Expected> expected = {
        {u"tr_u1"_s, T::userPrompt, u"Fix the flaky login test"_s},
        {u"tr_th1"_s, T::thoughtLabel,
         u"The login test waits on a timer that the CI machines do not always honour; a fake clock would make it "
         "deterministic."_s},
        {u"assistant-sess1"_s, T::assistantNarrative,
         u"I found the cause. The test - as written - sleeps for 200 ms (see: log), which is too short on busy "
         "runners. I replaced the sleep with a fake clock and ran the suite 50 times: all green.\n\n"
         "Before I open the pull request, one question."_s},
        {u"q-row"_s, T::clarifyingQuestion, u"Which branch should the fix go to?"_s},
        {u"tr_u2"_s, T::userPrompt, u"main"_s},
        {u"sa_9"_s, T::subagentCard, u"Scanned 1500 files"_s},
        {u"todos"_s, T::todoProjection, u"Todos updated"_s},
        {u"plan"_s, T::planProjection, u""_s},
        {u"model-"_s + modelSwitchId, T::modelSwitchMarker, u"Switched to Fast Model"_s},
        {u"tr_n2"_s, T::assistantNarrative, u"The pull request is open against main."_s},
        {u"suggestion-pills"_s, T::suggestionPills, u""_s},
    };
    // Has to stop the test on a mismatch, because the code below indexes both lists.
    ASSERT_EQ(entries.size(), expected.size()) << ::testing::PrintToString(ids(entries));
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].id.toStdString());
        EXPECT_EQ(entries[i].id, expected[i].id);
        EXPECT_EQ(entries[i].type, expected[i].type);
        EXPECT_EQ(entries[i].text, expected[i].text);
        EXPECT_FALSE(entries[i].rawBuf);
    }

    // Streaming ended everywhere but on the live subagent card.
    for (const auto &entry : entries)
        EXPECT_EQ(entry.isStreaming, entry.type == T::subagentCard) << entry.id.toStdString();
    EXPECT_EQ(entries[5].subagentId, u"sa_9"_s);
    // The card keeps the time of its start through all later updates, which holds its place in the
    // order.
    EXPECT_EQ(entries[5].createdAt, subagentStart);
    EXPECT_EQ(entries[3].v2->asClarifyingQuestion()->options.size(), 2u);
    ASSERT_EQ(entries[6].v2->asTodos()->size(), 2u);
    EXPECT_EQ(entries[6].v2->asTodos()->at(1).text, u"Open pull request"_s);
    EXPECT_EQ(entries[7].v2->asPlan()->title, u"Stabilise login"_s);
    const auto &pills = *entries[10].v2->asSuggestionPills();
    ASSERT_EQ(pills.size(), 2u);
    // A pill with an action submits the action and not its label.
    EXPECT_EQ(pills[0].submitText(), u"Show me the diff"_s);
    EXPECT_TRUE(entries[10].isHiddenInTranscript());

    // The answer recorded by the session is what the store will apply to the question.
    std::optional<AskAnswer> answer;
    for (const auto &e : events)
        if (e.type == E::questionAnswered)
            answer = askAnswerFromMeta(e.data);
    // Stops the test if no answer was found, as the answer is dereferenced below.
    ASSERT_EQ(answer, (AskAnswer{u"q1"_s, {u"main"_s}}));
    // Reducing the answer event leaves the question row unanswered; it becomes answered when the
    // rows are normalized with the answer.
    EXPECT_FALSE(entries[3].v2->asClarifyingQuestion()->isAnswered());
    const auto normalized = normalizeTranscriptEntries(entries, {*answer});
    EXPECT_TRUE(normalized[3].v2->asClarifyingQuestion()->isAnswered());

    // A catch-up page then brings the stored rows: the stored narrative replaces the one the
    // text events built, the stored card ends the live card's streaming mark, and the stored
    // rows that were already shown are taken over whole.
    std::vector<TranscriptItem> page = {
        item(u"tr_u1"_s, T::userPrompt, u"Fix the flaky login test"_s, Recorder::stamp(3)),
        item(u"tr_n1"_s, T::assistantNarrative, entries[2].text + u" Thanks."_s, entries[2].createdAt),
        item(u"sa_9"_s, T::subagentCard, u"Found 3 candidates"_s, subagentStart, obj(R"({"subagentId":"sa_9"})")),
        item(u"tr_sum"_s, T::activitySummary, u"Failed: ask_question was not available"_s, Recorder::stamp(2)),
    };
    std::vector<ConversationTranscriptEntry> mapped;
    for (const auto &stored : page)
        if (auto e = R::entry(stored, false))
            mapped.push_back(std::move(*e));
    // Four stored items give three rows: the activity summary yields none, so it cannot add a row
    // to the merge.
    ASSERT_EQ(mapped.size(), 3u);
    const auto caughtUp = R::merge(entries, mapped);
    EXPECT_FALSE(
        std::any_of(caughtUp.begin(), caughtUp.end(), [](const auto &e) { return e.id == u"assistant-sess1"_s; }));
    // One row leaves and one comes. The text of tr_n1 begins with the streamed text, so it
    // replaces assistant-sess1, and with the same time it lands at index 2. The prompt and the
    // card are replaced under their own ids.
    ASSERT_EQ(caughtUp.size(), entries.size());
    EXPECT_EQ(caughtUp[2].id, u"tr_n1"_s);
    EXPECT_EQ(caughtUp[5].id, u"sa_9"_s);
    EXPECT_FALSE(caughtUp[5].isStreaming);
    EXPECT_EQ(caughtUp[5].text, u"Found 3 candidates"_s);
    // The suggestions stay because, going back from the end, the merge meets the answer tr_n2
    // before any user prompt.
    EXPECT_EQ(caughtUp.back().id, u"suggestion-pills"_s);
}
