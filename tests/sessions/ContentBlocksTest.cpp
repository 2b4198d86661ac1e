/*
 * Checks how an entry's metadata, kind and text become one typed content block, and how the
 * request and response bodies for questions and secrets are encoded and decoded. Metadata keys or
 * the kind select a category, and that category's reader either returns a block or nothing.
 * Malformed list items are dropped one by one, while a missing required part discards the whole
 * block. Further tests cover values computed from a block, such as a pill's submit text or an
 * engine's fraction, and the messages of the interaction gate.
 */
#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/model/SessionTypes.h"
#include "VexlorOS/model/TranscriptTypes.h"
#include "VexlorOS/sessions/ConversationV2MetaParser.h"

#include "SessionsTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

using Kind = ConversationV2Content::Kind;

// Kind and text default to absent, so a call with metadata alone tests selection by the metadata's
// own keys.
std::optional<ConversationV2Content> parse(std::optional<JSONObject> meta, std::optional<QString> kind = {},
                                           std::optional<QString> text = {})
{
    return ConversationV2MetaParser::parse(meta, kind, text);
}

} // namespace

TEST(ConversationV2MetaParser, QuestionKeepsOnlyWellFormedOptions)
{
    // Only the first option has a string for both id and label. The numeric id and the bare string
    // cost their own items, not the question.
    const auto block = parse(obj(R"({"questionId":"q1","prompt":"Which?","options":[
        {"id":"a","label":"A"},{"id":7,"label":"B"},"plain"]})"));
    ASSERT_TRUE(block && block->asClarifyingQuestion());
    const auto &q = *block->asClarifyingQuestion();
    EXPECT_EQ(q.questionId, u"q1"_s);
    EXPECT_EQ(q.prompt, u"Which?"_s);
    ASSERT_EQ(q.options.size(), 1u);
    EXPECT_EQ(q.options[0], (AskOption{u"a"_s, u"A"_s}));
    EXPECT_FALSE(q.multiSelect);
    EXPECT_TRUE(q.answeredOptionIds.empty());
    EXPECT_FALSE(q.isAnswered());
}

TEST(ConversationV2MetaParser, QuestionPromptFallsBackToTheText)
{
    // The metadata has no prompt, so the entry's text takes its place; with neither, as in the
    // call without text, there is no question. The 3 among the answered ids isn't a string and is
    // left out.
    const JSONObject meta = obj(R"({"questionId":"q1","options":[{"id":"a","label":"A"}],
        "multiSelect":true,"answeredOptionIds":["a",3]})");
    const auto withText = parse(meta, std::nullopt, u"From text"_s);
    ASSERT_TRUE(withText);
    EXPECT_EQ(withText->asClarifyingQuestion()->prompt, u"From text"_s);
    EXPECT_TRUE(withText->asClarifyingQuestion()->multiSelect);
    EXPECT_EQ(withText->asClarifyingQuestion()->answeredOptionIds, std::vector<QString>{u"a"_s});
    EXPECT_FALSE(parse(meta));
    // A question needs at least one usable option: the first list is empty, and the only option in
    // the second lacks a label.
    EXPECT_FALSE(parse(obj(R"({"questionId":"q1","prompt":"P","options":[]})")));
    EXPECT_FALSE(parse(obj(R"({"questionId":"q1","prompt":"P","options":[{"id":"a"}]})")));
    // Selected by kind, the question needs metadata.
    EXPECT_FALSE(parse(std::nullopt, u"clarifying_question"_s, u"P"_s));
}

TEST(ConversationV2MetaParser, ASelectedCategoryNeverFallsThrough)
{
    // An unusable question id still selects the question reader, which gives nothing.
    EXPECT_FALSE(parse(obj(R"({"questionId":5,"todos":[{"id":"t","text":"x"}]})")));
    // "fieldId" without "secrets" does not select the secret field: the to-dos are read.
    const auto todos = parse(obj(R"({"fieldId":"f","todos":[{"id":"t","text":"x"}]})"));
    ASSERT_TRUE(todos);
    EXPECT_EQ(todos->kind(), Kind::todos);
    // The kind selects the secret reader here, and it gives nothing without a field id and with an
    // empty list.
    EXPECT_FALSE(parse(obj(R"({"secrets":[]})"), u"secret_field"_s));
}

TEST(ConversationV2MetaParser, SecretField)
{
    // A secret needs both key and name to be present, but they may be empty. So the second item is
    // kept, while the one with only a key and the empty object are dropped, leaving two of four.
    const auto block = parse(obj(R"({"fieldId":"f1","secrets":[{"key":"K","name":"Key","description":"d"},
        {"key":"","name":""},{"key":"x"},{}],"isSubmitted":true})"));
    ASSERT_TRUE(block && block->asSecretField());
    const auto &field = *block->asSecretField();
    ASSERT_EQ(field.secrets.size(), 2u);
    EXPECT_EQ(field.secrets[0].description, u"d"_s);
    EXPECT_FALSE(field.secrets[1].description);
    EXPECT_TRUE(field.isSubmitted);
    // The field id is required even when the kind has already chosen the reader, and an empty id
    // counts as missing.
    EXPECT_FALSE(parse(obj(R"({"secrets":[{"key":"K","name":"Key"}]})"), u"secret_field"_s));
    EXPECT_FALSE(parse(obj(R"({"fieldId":"","secrets":[{"key":"K","name":"Key"}]})")));
}

TEST(ConversationV2MetaParser, SuggestionPillsAndTheirSubmitText)
{
    // The fourth pill has no label and is dropped. A blank action doesn't cost the first pill its
    // place; it only makes the submit text fall back to the label. A usable action is trimmed, so
    // "  run tests \n" is sent as "run tests".
    const auto block = parse(obj(R"({"pills":[{"id":"1","label":"Go on","action":"   "},
        {"id":"2","label":"Label","action":"  run tests \n"},{"id":"3","label":"Plain"},{"id":"4"}]})"));
    ASSERT_TRUE(block && block->asSuggestionPills());
    const auto &pills = *block->asSuggestionPills();
    ASSERT_EQ(pills.size(), 3u);
    EXPECT_EQ(pills[0].submitText(), u"Go on"_s);
    EXPECT_EQ(pills[1].submitText(), u"run tests"_s);
    EXPECT_EQ(pills[2].submitText(), u"Plain"_s);
    // The label is the last resort and is returned untrimmed, so a blank label gives a blank
    // submit text.
    const SuggestionPillContent blank{u"x"_s, u"  "_s, std::nullopt};
    EXPECT_EQ(blank.submitText(), u"  "_s);
    EXPECT_FALSE(parse(obj(R"({"pills":[]})")));
}

TEST(ConversationV2MetaParser, PlanProjection)
{
    // With the kind given, an empty metadata object and a text are enough for a plan, and the text
    // becomes its title. Absent metadata is not the same as an empty object: it gives no plan even
    // with that text.
    const auto titled = parse(JSONObject{}, u"plan_projection"_s, u"Ship it"_s);
    ASSERT_TRUE(titled && titled->asPlan());
    EXPECT_EQ(titled->asPlan()->title, u"Ship it"_s);
    EXPECT_TRUE(titled->asPlan()->steps.empty());
    EXPECT_FALSE(parse(std::nullopt, u"plan_projection"_s, u"Ship it"_s));
    EXPECT_FALSE(parse(JSONObject{}, u"plan_projection"_s));
    // An empty text counts as present.
    EXPECT_TRUE(parse(JSONObject{}, u"plan_projection"_s, u""_s));

    // Two of the four steps survive: one takes its words from "title", the other from "text". The
    // third has no words and the 7 isn't an object. A step without a status is pending.
    const auto plan = parse(obj(R"({"planId":"p","steps":[{"id":"s1","title":"Read","status":"completed"},
        {"text":"Write"},{"id":"s3"},7]})"));
    ASSERT_TRUE(plan && plan->asPlan());
    const auto &steps = plan->asPlan()->steps;
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].text, u"Read"_s);
    EXPECT_TRUE(steps[0].isFinished());
    EXPECT_EQ(steps[1].status, u"pending"_s);
    EXPECT_FALSE(steps[1].id.isEmpty());
    EXPECT_FALSE(plan->asPlan()->title);
    EXPECT_EQ(plan->asPlan()->planId, u"p"_s);
    // Id-less steps get a fresh identity on every parse.
    EXPECT_NE(parse(obj(R"({"steps":[{"text":"x"}]})")), parse(obj(R"({"steps":[{"text":"x"}]})")));

    // A step's words under each key a plan may carry them: "label" is how a run on this computer
    // sends them (its plan tool asks the model for a label).
    const struct {
        const char *step;
        std::optional<QString> text; // nothing: the step is dropped
    } words[] = {
        {R"({"id":"a","text":"Read"})", u"Read"_s},
        {R"({"id":"a","title":"Read"})", u"Read"_s},
        {R"({"id":"a","label":"Read","status":"in_progress"})", u"Read"_s},
        {R"({"id":"a","text":"Read","label":"Skim"})", u"Read"_s},
        {R"({"id":"a","title":"Read","label":"Skim"})", u"Read"_s},
        {R"({"id":"a","label":""})", std::nullopt},
        {R"({"id":"a","label":7})", std::nullopt},
        {R"({"id":"a","content":"Read"})", std::nullopt},
    };
    // Where two keys are present, "label" gives way to both "text" and "title". A step with only
    // "content" is dropped, although a to-do item may carry its words there.
    for (const auto &row : words) {
        SCOPED_TRACE(row.step);
        // The plan gets a title so that it still exists when its only step is dropped; the rows
        // that expect no step can then look at an empty list.
        const std::string meta = std::string(R"({"title":"T","steps":[)") + row.step + "]}";
        const auto labelled = parse(obj(meta.c_str()));
        ASSERT_TRUE(labelled && labelled->asPlan());
        const auto &taken = labelled->asPlan()->steps;
        ASSERT_EQ(taken.size(), row.text ? 1u : 0u);
        if (row.text) {
            EXPECT_EQ(taken.front().text, *row.text);
        }
    }
}

TEST(ConversationV2MetaParser, Todos)
{
    // A to-do takes its words from "content" or "text", and an item whose words are empty is
    // dropped. The status "done" makes the first item count as done.
    const auto fromArray =
        parse(obj(R"({"todos":[{"id":"1","content":"Lint","status":"done"},{"id":"2","text":""}]})"));
    ASSERT_TRUE(fromArray && fromArray->asTodos());
    ASSERT_EQ(fromArray->asTodos()->size(), 1u);
    EXPECT_EQ(fromArray->asTodos()->at(0).text, u"Lint"_s);
    EXPECT_TRUE(fromArray->asTodos()->at(0).isDone());

    const auto fromText = parse(std::nullopt, u"todo_projection"_s, u"Write docs"_s);
    ASSERT_TRUE(fromText && fromText->asTodos());
    EXPECT_EQ(*fromText->asTodos(), (std::vector<TodoItemContent>{{u"todo-text"_s, u"Write docs"_s, u"pending"_s}}));
    EXPECT_FALSE(parse(std::nullopt, u"todo_projection"_s, u""_s));
    // An array without usable items falls back to the text.
    const auto fallback = parse(obj(R"({"todos":[3]})"), std::nullopt, u"T"_s);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->asTodos()->at(0).id, u"todo-text"_s);
}

// A step's or to-do's id keys its row: each one read has an id of its own, kept when the item
// names a usable one and generated otherwise (missing, empty or not a string).
TEST(ConversationV2MetaParser, EveryStepAndTodoHasAnIdOfItsOwn)
{
    // An absent value marks a generated id. Its text can't be known beforehand, so such ids are
    // only checked for being non-empty and distinct.
    const std::optional<QString> generated;
    const struct {
        const char *meta;
        std::vector<std::optional<QString>> ids; // in order; absent: a generated one
    } cases[] = {
        {R"({"steps":[{"id":"","text":"Do"}]})", {generated}},
        {R"({"steps":[{"id":"","text":"Do"},{"id":"","title":"Do"}]})", {generated, generated}},
        {R"({"steps":[{"id":"s1","text":"A"},{"id":"","text":"B"},{"text":"C"},{"id":7,"text":"D"}]})",
         {u"s1"_s, generated, generated, generated}},
        {R"({"todos":[{"id":"","content":"A"},{"id":"","text":"B"}]})", {generated, generated}},
        {R"({"todos":[{"id":"t1","content":"A"},{"id":null,"text":"B"},{"id":"","text":""}]})", {u"t1"_s, generated}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.meta);
        const JSONObject meta = obj(c.meta);
        // Both readers run on every row and their ids go into one list. The size check below thus
        // also shows that a reader adds no ids when its key is missing. In the last row three
        // items give two ids, because the one with empty text is dropped.
        std::vector<QString> ids;
        if (const auto plan = ConversationV2MetaParser::parsePlanProjection(meta, std::nullopt))
            for (const PlanStepContent &step : plan->steps)
                ids.push_back(step.id);
        if (const auto todos = ConversationV2MetaParser::parseTodoProjection(meta, std::nullopt))
            for (const TodoItemContent &todo : *todos)
                ids.push_back(todo.id);
        ASSERT_EQ(ids.size(), c.ids.size());
        for (size_t index = 0; index < ids.size(); ++index) {
            EXPECT_FALSE(ids[index].isEmpty()) << index;
            if (c.ids[index]) {
                EXPECT_EQ(ids[index], *c.ids[index]) << index;
            }
        }
        // A set drops repeated values, so the sizes match only if no id occurs twice.
        const std::set<QString> distinct(ids.begin(), ids.end());
        EXPECT_EQ(distinct.size(), ids.size()) << "two rows share a key";
    }
}

TEST(ConversationV2MetaParser, IndexingProgressOnlyWhenNoteworthy)
{
    // Two engines that are merely available give no block at all.
    EXPECT_FALSE(parse(obj(R"({"mnemra":{"state":"available"},"trabex":{"state":"available"}})")));
    // One running engine is enough for a block. Its fraction is 3 of 4, or 0.75, and the idle
    // engine beside it adds no pill, so a single pill is expected.
    const auto block =
        parse(obj(R"({"mnemra":{"state":"running","processed":3,"total":4},"trabex":{"state":"idle"}})"));
    ASSERT_TRUE(block && block->asIndexing());
    const auto &progress = *block->asIndexing();
    ASSERT_TRUE(progress.mnemra);
    EXPECT_DOUBLE_EQ(progress.mnemra->fraction(), 0.75);
    EXPECT_EQ(progress.mnemra->statusLabel(), u"Indexing"_s);
    ASSERT_EQ(progress.pills().size(), 1u);
    EXPECT_EQ(progress.pills()[0].displayText(), u"Mnemra · running"_s);
    // An engine without a state can't be read, and choosing the category by kind doesn't make up
    // for it.
    EXPECT_FALSE(parse(obj(R"({"mnemra":{}})"), u"indexing_progress"_s));
    // Counts that do not fit read as absent.
    const auto huge = ConversationV2MetaParser::parseIndexingEngine(
        JSONValue(obj(R"({"state":"running","processed":1e30,"total":2.9})")));
    ASSERT_TRUE(huge);
    EXPECT_FALSE(huge->processed);
    // A fractional count loses its fraction instead of being rounded: 2.9 reads as 2, not 3.
    EXPECT_EQ(huge->total, 2);
}

TEST(IndexingEngineContent, FractionLabelAndKey)
{
    struct Case {
        IndexingEngineContent engine;
        double fraction;
        QString label;
        QString key;
    };
    // For a running engine the second field is clamped, so 150 gives 1 and -5 gives 0. With no
    // such value and no usable counts, including 3 of 0, the fraction is 0.35. Other states ignore
    // their counts: degraded with 9 and 3 still gives 1. The unlisted state "warming" borrows the
    // label and key of idle, yet its fraction is 0 where idle has 1.
    const std::vector<Case> cases = {
        {{u"running"_s, 150.0, {}, {}}, 1.0, u"Indexing"_s, u"running"_s},
        {{u"running"_s, -5.0, {}, {}}, 0.0, u"Indexing"_s, u"running"_s},
        {{u"running"_s, {}, {}, {}}, 0.35, u"Indexing"_s, u"running"_s},
        {{u"running"_s, {}, 3, 0}, 0.35, u"Indexing"_s, u"running"_s},
        {{u"idle"_s, {}, {}, {}}, 1.0, u"Idle"_s, u"idle"_s},
        {{u"available"_s, {}, {}, {}}, 1.0, u"Ready"_s, u"ready"_s},
        {{u"degraded"_s, {}, 9, 3}, 1.0, u"Degraded"_s, u"degraded"_s},
        {{u"unavailable"_s, {}, {}, {}}, 0.0, u"Unavailable"_s, u"unavailable"_s},
        {{u"warming"_s, {}, {}, {}}, 0.0, u"Idle"_s, u"idle"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.engine.state.toStdString());
        EXPECT_DOUBLE_EQ(c.engine.fraction(), c.fraction);
        EXPECT_EQ(c.engine.statusLabel(), c.label);
        EXPECT_EQ(c.engine.statusKey(), c.key);
    }
}

TEST(ConversationV2MetaParser, KindNamesAndGate)
{
    // An entry kind without a transcript type of its own, or no kind at all, reads as a system
    // notice.
    EXPECT_EQ(transcriptKindForEntryKind(u"plan_projection"_s), TranscriptItemType::planProjection);
    EXPECT_EQ(transcriptKindForEntryKind(u"question.asked"_s), TranscriptItemType::systemNotice);
    EXPECT_EQ(transcriptKindForEntryKind(std::nullopt), TranscriptItemType::systemNotice);
    // An open gate gives no message at all rather than an empty one, in step with isBlocking()
    // being false for it.
    EXPECT_FALSE(blockingMessage(ConversationInteractionGate::open));
    EXPECT_EQ(blockingMessage(ConversationInteractionGate::awaitingQuestion),
              u"Answer the question above to continue."_s);
    EXPECT_EQ(blockingMessage(ConversationInteractionGate::awaitingSecret),
              u"Enter the requested secret above to continue."_s);
    EXPECT_TRUE(isBlocking(ConversationInteractionGate::awaitingSecret));
    EXPECT_FALSE(isBlocking(ConversationInteractionGate::open));
}

TEST(ConversationRequestBodies, AnswerSecretsAndReceipt)
{
    // The comparison is byte for byte, so key order counts: keys come out alphabetically. An
    // absent free text is left out instead of written as null, while an empty list of option ids
    // is still written.
    EXPECT_EQ(encodeJSON(QuestionAnswerRequest{.optionIds = {u"a"_s}, .questionId = u"q"_s}),
              QByteArray(R"({"optionIds":["a"],"questionId":"q"})"));
    EXPECT_EQ(encodeJSON(QuestionAnswerRequest{u"free"_s, {}, u"q"_s}),
              QByteArray(R"({"freeText":"free","optionIds":[],"questionId":"q"})"));
    EXPECT_EQ(encodeJSON(SessionSecretsSubmitRequest{u"f"_s, {{u"API_KEY"_s, u"v"_s}}}),
              QByteArray(R"({"fieldId":"f","values":{"API_KEY":"v"}})"));

    // A null session reads as absent. The field id and the stored keys are required: leaving out
    // the first, or sending a string in place of the list, throws instead of yielding a default.
    const auto receipt = decodeJSON<SessionSecretsSubmitResponse>(
        QByteArrayView(R"({"fieldId":"f","storedKeys":["A"],"session":null})"));
    EXPECT_EQ(receipt.storedKeys, std::vector<QString>{u"A"_s});
    EXPECT_FALSE(receipt.session);
    EXPECT_THROW(decodeJSON<SessionSecretsSubmitResponse>(QByteArrayView(R"({"storedKeys":[]})")), DecodeError);
    EXPECT_THROW(decodeJSON<SessionSecretsSubmitResponse>(QByteArrayView(R"({"fieldId":"f","storedKeys":"A"})")),
                 DecodeError);
}
