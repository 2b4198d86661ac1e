/*
 * Feeds hand-built events to the conversation event reducer and checks the transcript rows that
 * come back. Most tests cover one rule on a list of a few rows, where at() builds an event at a
 * chosen second and run() folds several events in order. The list returned by one apply call is
 * the input of the next, so rows and their buffers carry over between steps. The last test sends
 * two probe events of each event type through one small unsorted transcript and works out from the
 * result which rule handled the type.
 */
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
using Entries = std::vector<ConversationTranscriptEntry>;

// Folds the events over the list in the order given, so each event sees the rows left by the one
// before. The list is taken by value, so a caller that passes an lvalue keeps its own copy
// unchanged.
Entries run(Entries entries, const std::vector<EventEnvelope> &events)
{
    // Each pass moves the list into the reducer and assigns the result back, so the moved-from
    // list is not read again.
    for (const auto &e : events)
        entries = R::apply(e, std::move(entries));
    return entries;
}

// Places the event at the given second of one fixed minute. The second is padded to two digits, so
// 5 becomes 00:00:05Z and comparing the strings gives time order. Keep it between 0 and 59, or the
// result is no valid time.
EventEnvelope at(E type, JSONObject data, const QString &id, int second)
{
    return event(type, std::move(data), id, u"2026-01-01T00:00:%1Z"_s.arg(second, 2, 10, QChar(u'0')));
}

// Returns a pointer into the list, or null when no row has the id. The pointer holds only while
// that list lives and is not changed, so keep the list in a variable when the pointer is used
// later.
const ConversationTranscriptEntry *find(const Entries &entries, const QString &id)
{
    for (const auto &e : entries)
        if (e.id == id)
            return &e;
    return nullptr;
}

// Uses the comparison from TranscriptOrdering.h, so neighbours that compare equal count as
// ordered, and an empty list passes.
bool inOrder(const Entries &entries)
{
    return std::is_sorted(entries.begin(), entries.end(), transcriptOrderLess);
}

bool uniqueIds(const Entries &entries)
{
    // The insert reports false for an id already in the set, which ends the scan at the first
    // duplicate.
    std::set<QString> seen;
    for (const auto &e : entries)
        if (!seen.insert(e.id).second)
            return false;
    return true;
}
} // namespace

// The raw buffer joins the pieces exactly as received, and the shown text is worked out from it.
// Here the buffer "Hello — sess_abc1 world" shows as "Hello - world": the long dash becomes a
// hyphen and the identifier goes. The row keeps the time of the start event.
TEST(NarrativeRule, StreamsIntoOneRowPerSession)
{
    Entries entries;
    entries = R::apply(at(E::assistantTextStart, {}, u"e1"_s, 1), std::move(entries));
    entries = R::apply(at(E::assistantTextDelta, obj(R"({"text":"Hello — "})"), u"e2"_s, 2), std::move(entries));
    entries = R::apply(at(E::assistantTextDelta, obj(R"({"text":"sess_abc1 world"})"), u"e3"_s, 3), std::move(entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, u"assistant-sess1"_s);
    EXPECT_EQ(entries[0].createdAt, u"2026-01-01T00:00:01Z"_s);
    EXPECT_EQ(entries[0].rawBuf, u"Hello — sess_abc1 world"_s);
    EXPECT_EQ(entries[0].text, u"Hello - world"_s);
    EXPECT_TRUE(entries[0].isStreaming);

    // Both ends are applied to the same streaming list, which is passed without a move. An end
    // without text keeps the shown text and drops the buffer; an end with text replaces what was
    // streamed, cleaned in the same way.
    const auto ended = R::apply(at(E::assistantTextEnd, {}, u"e4"_s, 4), entries);
    EXPECT_FALSE(ended[0].rawBuf);
    EXPECT_FALSE(ended[0].isStreaming);
    EXPECT_EQ(ended[0].text, u"Hello - world"_s);
    const auto replaced = R::apply(at(E::assistantTextEnd, obj(R"({"text":"Final — answer"})"), u"e4"_s, 4), entries);
    EXPECT_EQ(replaced[0].text, u"Final - answer"_s);
    EXPECT_FALSE(replaced[0].rawBuf);
}

// Without an itemId the row id is "assistant-" plus a key: the session id, or with none the first
// field of the durable reference, or "live" when both are absent.
TEST(NarrativeRule, SessionPartOfTheRowId)
{
    auto live = at(E::assistantTextDelta, obj(R"({"text":"x"})"), u"e1"_s, 1);
    live.sessionId.reset();
    EXPECT_EQ(R::apply(live, {})[0].id, u"assistant-live"_s);
    live.durable = DurableRef{u"agg-7"_s, 3, 1};
    EXPECT_EQ(R::apply(live, {})[0].id, u"assistant-agg-7"_s);
    // This event still has the session id that at() gives it, so the itemId wins over it and is
    // used whole, without a prefix.
    EXPECT_EQ(R::apply(at(E::assistantTextDelta, obj(R"({"text":"x","itemId":"tr_9"})"), u"e1"_s, 1), {})[0].id,
              u"tr_9"_s);
}

// A row is made only when there is text to show. An empty delta or an end without text adds
// nothing to an empty list, while an end with text makes a row that is already finished and has no
// buffer.
TEST(NarrativeRule, DeltaWithoutStartAndEmptyPieces)
{
    EXPECT_EQ(R::apply(at(E::assistantTextDelta, obj(R"({"text":"Hi"})"), u"e1"_s, 1), {}).size(), 1u);
    EXPECT_TRUE(R::apply(at(E::assistantTextDelta, obj(R"({"text":""})"), u"e1"_s, 1), {}).empty());
    EXPECT_TRUE(R::apply(at(E::assistantTextEnd, {}, u"e1"_s, 1), {}).empty());
    const auto ended = R::apply(at(E::assistantTextEnd, obj(R"({"text":"Done"})"), u"e1"_s, 1), {});
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_FALSE(ended[0].isStreaming);
    EXPECT_FALSE(ended[0].rawBuf);
}

TEST(NarrativeRule, AnOpenThinkingBlockHidesTheRestUntilItCloses)
{
    Entries entries;
    // The pieces cut both the opening and the closing tag in two, so no single piece holds a full
    // tag. The tags can be recognised only in the joined raw buffer.
    const char *pieces[] = {"Let me check. <thi", "nk>The user wants", " a fix</thi", "nking> Here it is."};
    std::vector<QString> shown;
    int second = 1;
    for (const char *piece : pieces) {
        JSONObject data{{u"text"_s, QString::fromUtf8(piece)}};
        entries =
            R::apply(at(E::assistantTextDelta, data, u"e"_s + QString::number(second), second), std::move(entries));
        ++second;
        shown.push_back(entries[0].text);
    }
    // After the first piece "<thi" is not yet a tag and is shown. The second completes the opening
    // tag, and everything from there on is hidden, along with the space before it. Once the fourth
    // closes the block, the text after it appears, with one space left between the sentences.
    EXPECT_EQ(shown, (std::vector<QString>{u"Let me check. <thi"_s, u"Let me check."_s, u"Let me check."_s,
                                           u"Let me check. Here it is."_s}));
}

// The end dropped the raw buffer, so the next delta has to fill it from the shown text first:
// "One." plus " Two." gives "One. Two.". Without that step the earlier sentence would be lost from
// the row.
TEST(NarrativeRule, ReopensAnEndedRowFromItsShownText)
{
    auto entries = run({}, {at(E::assistantTextDelta, obj(R"({"text":"One."})"), u"e1"_s, 1),
                            at(E::assistantTextEnd, {}, u"e2"_s, 2),
                            at(E::assistantTextDelta, obj(R"({"text":" Two."})"), u"e3"_s, 3)});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, u"One. Two."_s);
    EXPECT_EQ(entries[0].rawBuf, u"One. Two."_s);
    EXPECT_TRUE(entries[0].isStreaming);
}

// The start event gives the row its id, and later deltas join the streaming thought although their
// own event ids differ. The first delta replaces the placeholder "Thinking" instead of adding to
// it.
TEST(ThoughtRule, PlaceholderDeltasAndEnd)
{
    auto entries = R::apply(at(E::assistantReasoningStart, {}, u"e1"_s, 1), {});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, u"thought-e1"_s);
    EXPECT_EQ(entries[0].text, u"Thinking"_s);
    EXPECT_TRUE(entries[0].isStreaming);
    entries = run(entries, {at(E::assistantReasoningDelta, obj(R"({"text":"Reading — "})"), u"e2"_s, 2),
                            at(E::assistantReasoningDelta, obj(R"({"text":"sess_1 files"})"), u"e3"_s, 3)});
    ASSERT_EQ(entries.size(), 1u);
    // Unlike a narrative, a thought keeps its text as received: both the long dash and the sess_1
    // identifier stay.
    EXPECT_EQ(entries[0].text, u"Reading — sess_1 files"_s);
    entries = R::apply(at(E::assistantReasoningEnd, {}, u"e4"_s, 4), std::move(entries));
    EXPECT_FALSE(entries[0].isStreaming);
    EXPECT_EQ(entries[0].text, u"Reading — sess_1 files"_s);
    // The thought has already ended here, so it is the itemId that leads this end to the row, and
    // its text replaces the old one.
    EXPECT_EQ(R::apply(at(E::assistantReasoningEnd, obj(R"({"text":"Summary","itemId":"thought-e1"})"), u"e5"_s, 5),
                       entries)[0]
                  .text,
              u"Summary"_s);

    // With no streaming thought, a delta starts a row of its own; an empty end adds nothing.
    const auto fresh = R::apply(at(E::assistantReasoningDelta, obj(R"({"text":"New"})"), u"e6"_s, 6), entries);
    EXPECT_TRUE(find(fresh, u"thought-e6"_s));
    EXPECT_EQ(R::apply(at(E::assistantReasoningEnd, {}, u"e7"_s, 7), {}).size(), 0u);
}

// A tool event adds no row; it removes the passing rows of its call. They are found by the
// toolCallId or, when the data has none, by "tool-" plus the event id.
TEST(ToolRule, RemovesTransientRowsOfTheCall)
{
    const Entries entries = {row(u"call-1"_s, T::progressLabel, u"Running"_s), row(u"call-1x"_s, T::activitySummary),
                             row(u"tool-e9"_s, T::outcomeSummary, u"o"_s, u"2026-01-01T00:00:02Z"_s)};
    auto withOther = entries;
    withOther[1].id = u"other"_s;
    // The whole id must match: call-1x stays when call-1 goes, though it begins with the same
    // characters.
    EXPECT_EQ(ids(R::apply(at(E::toolSucceeded, obj(R"({"toolCallId":"call-1"})"), u"e1"_s, 1), entries)),
              (std::vector<QString>{u"call-1x"_s, u"tool-e9"_s}));
    // With empty data the event id e9 leads to the row tool-e9, and the rows of other calls stay.
    EXPECT_EQ(ids(R::apply(at(E::toolFailed, {}, u"e9"_s, 1), entries)),
              (std::vector<QString>{u"call-1"_s, u"call-1x"_s}));
    // A row of another kind with the same id stays.
    const Entries prompt = {row(u"call-1"_s, T::userPrompt, u"x"_s)};
    EXPECT_EQ(R::apply(at(E::toolCalled, obj(R"({"toolCallId":"call-1"})"), u"e1"_s, 1), prompt), prompt);
}

TEST(SubagentRule, OneCardUpdatedInPlace)
{
    auto started = at(E::subagentStarted, obj(R"({"title":"Indexer sa_77"})"), u"e1"_s, 1);
    // The subagent id may come in the envelope, as here, or in the data, as in the next event.
    // Either way it names the card. The identifier sa_77 is scrubbed from the title, which leaves
    // "Indexer".
    started.subagentId = u"sa_7"_s;
    auto entries = R::apply(started, {});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, u"sa_7"_s);
    EXPECT_EQ(entries[0].text, u"Indexer"_s);
    EXPECT_TRUE(entries[0].isStreaming);

    // The itemId card-2 does not start a second card, because the existing one is found by its
    // subagent id. The card takes the new text but keeps its id and its first time, so it holds
    // its place in the transcript.
    entries =
        R::apply(at(E::subagentStatus, obj(R"({"subagentId":"sa_7","itemId":"card-2","text":"Working"})"), u"e2"_s, 5),
                 std::move(entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, u"sa_7"_s);
    EXPECT_EQ(entries[0].text, u"Working"_s);
    EXPECT_EQ(entries[0].createdAt, u"2026-01-01T00:00:01Z"_s);
    // A text that scrubs to nothing keeps the card's text.
    entries =
        R::apply(at(E::subagentCard, obj(R"({"subagentId":"sa_7","text":"sess_1"})"), u"e3"_s, 6), std::move(entries));
    EXPECT_EQ(entries[0].text, u"Working"_s);

    // With no subagent id and no text, the card falls back to the event id and the label
    // "Subagent".
    const auto anonymous = R::apply(at(E::subagentStatus, {}, u"e4"_s, 1), {});
    EXPECT_EQ(anonymous[0].id, u"e4"_s);
    EXPECT_EQ(anonymous[0].text, u"Subagent"_s);
}

TEST(MarkerRules, ModelSwitchAndTodos)
{
    // The display name is preferred, then the model id, then a plain sentence, so the marker
    // always has a text.
    EXPECT_EQ(
        R::apply(at(E::modelSwitched, obj(R"({"displayName":"Big Model","modelID":"m"})"), u"e1"_s, 1), {})[0].text,
        u"Switched to Big Model"_s);
    EXPECT_EQ(R::apply(at(E::modelSwitched, obj(R"({"modelID":"m-2"})"), u"e1"_s, 1), {})[0].text,
              u"Switched to m-2"_s);
    const auto plain = R::apply(at(E::modelSwitched, {}, u"e1"_s, 1), {});
    EXPECT_EQ(plain[0].text, u"Model switched"_s);
    EXPECT_EQ(plain[0].id, u"model-e1"_s);

    const auto bare = R::apply(at(E::todoUpdated, {}, u"e2"_s, 1), {});
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].id, u"todo-e2"_s);
    EXPECT_EQ(bare[0].text, u"Todos updated"_s);
    EXPECT_EQ(*bare[0].v2->asTodos(), (std::vector<TodoItemContent>{{u"todo-e2"_s, u"Todos updated"_s, u"pending"_s}}));
    const auto texted = R::apply(at(E::todoUpdated, obj(R"({"text":"Ship"})"), u"e3"_s, 1), {});
    EXPECT_EQ(texted[0].v2->asTodos()->at(0).id, u"todo-text"_s);
    const auto listed =
        R::apply(at(E::todoUpdated, obj(R"({"itemId":"tr_t","todos":[{"id":"1","text":"A"}]})"), u"e4"_s, 1), {});
    EXPECT_EQ(listed[0].id, u"tr_t"_s);
    EXPECT_EQ(listed[0].v2->asTodos()->at(0).text, u"A"_s);
}

// Every set of pills goes to one row with a fixed id, so a newer set replaces the older and brings
// its own time with it. An empty set is ignored and does not clear the row.
TEST(PillsRules, OneRowAndGoneOnceTheUserSpeaks)
{
    auto entries =
        run({}, {at(E::suggestionPills, obj(R"({"pills":[{"id":"1","label":"A"}]})"), u"e1"_s, 1),
                 at(E::suggestionPills, obj(R"({"text":"t","pills":[{"id":"2","label":"B"}]})"), u"e2"_s, 2)});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, u"suggestion-pills"_s);
    EXPECT_EQ(entries[0].v2->asSuggestionPills()->at(0).label, u"B"_s);
    EXPECT_EQ(entries[0].createdAt, u"2026-01-01T00:00:02Z"_s);
    EXPECT_EQ(R::apply(at(E::suggestionPills, obj(R"({"pills":[]})"), u"e3"_s, 3), entries), entries);

    // A pills block in a transcript item becomes the pills row; a user prompt clears it.
    entries = R::apply(at(E::transcriptItem,
                          obj(R"({"transcriptType":"system_notice","pills":[{"id":"3","label":"C"}]})"), u"e4"_s, 4),
                       std::move(entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].v2->asSuggestionPills()->at(0).label, u"C"_s);
    // The type alone does not make a pills row: with an empty list nothing is added.
    EXPECT_TRUE(
        R::apply(at(E::transcriptItem, obj(R"({"transcriptType":"suggestion_pills","pills":[]})"), u"e5"_s, 5), {})
            .empty());
    entries = R::apply(
        at(E::transcriptItem, obj(R"({"transcriptType":"user_prompt","itemId":"tr_u","text":"Go"})"), u"e6"_s, 6),
        std::move(entries));
    EXPECT_EQ(ids(entries), std::vector<QString>{u"tr_u"_s});
}

TEST(TranscriptItemRule, ReplacesTheOptimisticPrompt)
{
    Entries entries = {row(u"composer-admit-s-1"_s, T::userPrompt, u"Fix it"_s, u"2026-01-01T00:00:09Z"_s)};
    // The item's kind is read here from "type", while the pills test gives it as "transcriptType";
    // both keys work. The stored prompt takes over from the composer-admit row with the same text,
    // so the prompt is not shown twice.
    entries =
        R::apply(at(E::transcriptItem, obj(R"({"type":"user_prompt","itemId":"tr_p","text":"Fix it"})"), u"e1"_s, 10),
                 std::move(entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, u"tr_p"_s);
    // A parent summary never becomes a row; engine data without a noteworthy engine neither.
    EXPECT_TRUE(R::apply(at(E::transcriptItem, obj(R"({"type":"subagent_parent_summary","text":"x"})"), u"e2"_s, 1), {})
                    .empty());
    EXPECT_TRUE(R::apply(at(E::transcriptItem, obj(R"({"type":"user_prompt","text":"x","mnemra":{"state":"idle"}})"),
                            u"e3"_s, 1),
                         {})
                    .empty());
}

TEST(BlockOnlyRule, QuestionsAndEmptyData)
{
    // The data names no type, so the row becomes a system notice, though its block is a question.
    // The row's text comes from the question's prompt.
    const auto asNotice =
        R::apply(at(E::questionAsked, obj(R"({"questionId":"q","prompt":"Which?","options":[{"id":"a","label":"A"}]})"),
                    u"e1"_s, 1),
                 {});
    ASSERT_EQ(asNotice.size(), 1u);
    EXPECT_EQ(asNotice[0].type, T::systemNotice);
    EXPECT_EQ(asNotice[0].text, u"Which?"_s);
    EXPECT_TRUE(asNotice[0].v2->asClarifyingQuestion());
    const auto asQuestion = R::apply(
        at(E::questionAsked,
           obj(R"({"type":"clarifying_question","questionId":"q","prompt":"Which?","options":[{"id":"a","label":"A"}]})"),
           u"e1"_s, 1),
        {});
    EXPECT_EQ(asQuestion[0].type, T::clarifyingQuestion);
    // Empty data holds no block, and this rule adds a row only for a block.
    EXPECT_TRUE(R::apply(at(E::sessionDeleted, {}, u"e2"_s, 1), {}).empty());
}

// Every event type goes to exactly the rule the dispatch table names. Two probe events tell the
// ten rules apart by their visible effect on one small transcript.
TEST(EventDispatch, EveryTypeFollowsItsRuleAndLeavesTheTranscriptInOrder)
{
    enum Rule {
        noChange = 1,
        toolRows,
        thought,
        narrative,
        card,
        transcriptItem,
        pills,
        modelSwitch,
        todos,
        blockOnly
    };
    const std::map<E, Rule> expected = {
        {E::serverConnected, blockOnly},
        {E::sessionCreated, blockOnly},
        {E::sessionUpdated, noChange},
        {E::sessionDeleted, blockOnly},
        {E::sessionStatus, noChange},
        {E::sessionSync, blockOnly},
        {E::promptAdmitted, blockOnly},
        {E::assistantTextStart, narrative},
        {E::assistantTextDelta, narrative},
        {E::assistantTextEnd, narrative},
        {E::assistantReasoningStart, thought},
        {E::assistantReasoningDelta, thought},
        {E::assistantReasoningEnd, thought},
        {E::toolCalled, toolRows},
        {E::toolProgress, toolRows},
        {E::toolSucceeded, toolRows},
        {E::toolFailed, toolRows},
        {E::modelSwitched, modelSwitch},
        {E::compactionStarted, noChange},
        {E::compactionEnded, noChange},
        {E::contextUsage, blockOnly},
        {E::transcriptItem, transcriptItem},
        {E::todoUpdated, todos},
        {E::subagentStarted, card},
        {E::subagentStatus, card},
        {E::subagentSync, blockOnly},
        {E::subagentGeneration, blockOnly},
        {E::subagentCompleted, blockOnly},
        {E::subagentFailed, blockOnly},
        {E::subagentCancelled, blockOnly},
        {E::subagentTimedOut, blockOnly},
        {E::subagentCard, card},
        {E::subagentParentSummary, noChange},
        {E::automationRunFired, blockOnly},
        {E::automationRunLaunching, blockOnly},
        {E::automationRunSkipped, blockOnly},
        {E::automationRunFailed, blockOnly},
        {E::automationRunSucceeded, blockOnly},
        {E::automationRunCancelled, blockOnly},
        {E::automationRunSessionLinked, blockOnly},
        {E::workspaceUpdated, blockOnly},
        {E::githubConnectionUpdated, blockOnly},
        {E::questionAsked, blockOnly},
        {E::questionAnswered, blockOnly},
        {E::questionCancelled, blockOnly},
        {E::secretRequested, noChange},
        {E::secretStored, noChange},
        {E::sessionTitleUpdated, blockOnly},
        {E::suggestionPills, pills},
        {E::planUpdated, blockOnly},
        {E::indexingProgress, blockOnly},
    };
    // A key listed twice would be dropped by the map without a word, and the count shows that.
    // Together with the count of all event types, it makes a new type fail here until it has a
    // line in the table.
    ASSERT_EQ(expected.size(), 51u);
    ASSERT_EQ(allCases<E>().size(), 51u);

    // Out of order on purpose: every result must come back sorted.
    Entries base = {row(u"zz-late"_s, T::userPrompt, u"Later"_s, u"2026-01-01T00:00:30Z"_s),
                    row(u"probe"_s, T::progressLabel, u"Thinking"_s, u"2026-01-01T00:00:05Z"_s),
                    row(u"aa-early"_s, T::assistantNarrative, u"Early"_s, u"2026-01-01T00:00:01Z"_s)};
    // The itemId matches the progress row in the base list, so most rules leave their mark on that
    // row. The two type keys differ on purpose: the transcript item rule takes status_notice, the
    // block-only rule plan_projection.
    const JSONObject planData = obj(R"({"itemId":"probe","text":"Probe — x","type":"plan_projection",
        "transcriptType":"status_notice","steps":[{"id":"s","text":"Step"}]})");
    // The first probe has no pills, so under it the pills rule would look the same as no change.
    // This second probe tells the two apart.
    const JSONObject pillsData = obj(R"({"pills":[{"id":"p","label":"Yes"}]})");

    for (const E type : allCases<E>()) {
        SCOPED_TRACE(toRaw(type).toStdString());
        // The base list is passed without a move, so each type and each probe starts from the same
        // unsorted rows. Second 10 falls between the rows at 5 and 30.
        const auto first = R::apply(at(type, planData, u"ev"_s, 10), base);
        const auto second = R::apply(at(type, pillsData, u"ev"_s, 10), base);
        EXPECT_TRUE(inOrder(first) && inOrder(second));
        EXPECT_TRUE(uniqueIds(first) && uniqueIds(second));

        const auto *probe = find(first, u"probe"_s);
        Rule observed = noChange;
        if (!probe) {
            // Only the tool rule removes the row. This case must come first, because the later
            // ones read through the pointer.
            observed = toolRows;
        } else if (find(first, u"model-ev"_s)) {
            observed = modelSwitch;
        } else if (probe->type == T::subagentCard) {
            observed = card;
        } else if (probe->type == T::statusNotice && probe->v2 && probe->v2->asPlan()) {
            observed = transcriptItem;
        } else if (probe->type == T::todoProjection) {
            observed = todos;
        } else if (probe->type == T::planProjection) {
            observed = blockOnly;
        } else if (probe->type == T::progressLabel && probe->text != u"Thinking"_s) {
            // The thought rule takes the text as received, the narrative rule cleans it.
            observed = probe->text.contains(QChar(0x2014)) ? thought : narrative;
            // A delta continues the shown "Thinking" and gives "ThinkingProbe - x", while an end
            // replaces it and gives "Probe - x". The thought rule replaces the placeholder in both
            // cases.
            if (observed == thought)
                EXPECT_EQ(probe->text, u"Probe — x"_s);
            else
                EXPECT_TRUE(probe->text == u"Probe - x"_s || probe->text == u"ThinkingProbe - x"_s);
        } else if (find(second, u"suggestion-pills"_s)) {
            // Tested after the marks on the probe row, so a pills row counts only when the first
            // probe showed no other rule.
            observed = pills;
        } else {
            // Events that change no row still sort the list, so the result is compared with a
            // sorted copy. The base itself must stay unsorted for the next type.
            EXPECT_EQ(first, [&] {
                auto sorted = base;
                sortTranscriptEntries(sorted);
                return sorted;
            }());
        }
        EXPECT_EQ(observed, expected.at(type));
    }
}
