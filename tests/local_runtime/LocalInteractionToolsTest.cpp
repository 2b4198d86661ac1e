/*
 * Calls the interaction tools with JSON argument text and checks both the short result they return
 * and the event they queue. The fixture passes each tool a callback that appends to `queued`, so a
 * test can look at everything sent, in order. Tools drop unusable entries and unknown keys instead
 * of passing them on, and payloads are compared as encoded JSON. Generated identifiers differ on
 * every call, so they are removed before comparing and checked separately. The last test covers
 * the way back, from a user's answer to a line of summary text.
 */
#include "VexlorOS/local_runtime/LocalInteractionTools.h"
#include "VexlorOS/model/JSONCoding.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;

namespace {

struct QueuedEvent {
    QString kind;
    JSONObject payload;
};

class LocalInteractionToolsTest : public ::testing::Test {
protected:
    // Each call makes a new callback, but all of them append to the same list. The callback holds
    // `this`, so it must not be used after the fixture is gone.
    LocalRunnerEventQueue queue()
    {
        return [this](const QString &kind, JSONObject payload) { queued.push_back({kind, std::move(payload)}); };
    }

    // Dereferences the result directly, so the text has to be a JSON object.
    static JSONObject object(const char *json) { return *decodeJSONValue(QByteArrayView(json)).asObject(); }
    // The expected strings list their keys in alphabetical order, because that is how payloads are
    // encoded, whatever order the arguments had.
    static QString encoded(const JSONObject &payload) { return QString::fromUtf8(encodeJSONValue(payload)); }

    // The payload with its generated identifier replaced, so the rest compares exactly.
    static QString encodedWithout(JSONObject payload, const QString &generatedKey)
    {
        // Works on a copy, since the payload is passed by value; the queued event keeps its
        // identifier for later checks.
        payload.erase(generatedKey);
        return encoded(payload);
    }

    // GoogleTest creates a new fixture for each test, so the list starts out empty.
    std::vector<QueuedEvent> queued;
};

using Tool = LocalToolResult (*)(const QString &, const LocalRunnerEventQueue &);

} // namespace

// The first failing check decides the text, and a failure queues nothing.
TEST_F(LocalInteractionToolsTest, FailuresQueueNothing)
{
    struct Case {
        Tool tool;
        const char *arguments;
        QString output;
    };
    // Text that cannot be parsed, or is no object, is reported like arguments lacking the first
    // required field. With both prompt and options empty, the prompt is named because it is
    // checked first. A list with an element that is no object counts as missing altogether,
    // whereas a list of objects with none usable gets its own message about the required keys.
    const std::vector<Case> cases = {
        {LocalInteractionTools::askQuestion, "not json", u"ask_question: missing prompt"_s},
        {LocalInteractionTools::askQuestion, "[1,2]", u"ask_question: missing prompt"_s},
        {LocalInteractionTools::askQuestion, R"({"prompt":"","options":[]})", u"ask_question: missing prompt"_s},
        {LocalInteractionTools::askQuestion, R"({"prompt":"Pick","options":[]})", u"ask_question: missing options"_s},
        {LocalInteractionTools::askQuestion, R"({"prompt":"Pick","options":[{"id":"a","label":"A"},"b"]})",
         u"ask_question: missing options"_s},
        {LocalInteractionTools::askQuestion, R"({"prompt":"Pick","options":[{"id":"","label":"A"},{"id":"b"}]})",
         u"ask_question: options need id and label"_s},
        {LocalInteractionTools::requestSecrets, "not json", u"request_secrets: missing secrets"_s},
        {LocalInteractionTools::requestSecrets, R"({"secrets":[]})", u"request_secrets: missing secrets"_s},
        {LocalInteractionTools::requestSecrets, R"({"secrets":[{"key":"K","name":""}]})",
         u"request_secrets: secrets need key and name"_s},
        {LocalInteractionTools::updateTodos, "not json", u"update_todos: missing todos"_s},
        {LocalInteractionTools::updateTodos, R"({"todos":{"id":"1"}})", u"update_todos: missing todos"_s},
        {LocalInteractionTools::updatePlan, "not json", u"update_plan: missing steps"_s},
        {LocalInteractionTools::updatePlan, R"({"steps":[{"id":"1"},null]})", u"update_plan: missing steps"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.tool(QString::fromUtf8(c.arguments), queue()), LocalToolResult::failure(c.output)) << c.arguments;
    }
    // Checked once after the loop, which is enough because all cases share the list.
    EXPECT_TRUE(queued.empty());
}

TEST_F(LocalInteractionToolsTest, AskQuestionQueuesTheUsableOptions)
{
    // Two options go in and one comes out: the one with the empty id is dropped, and "extra" is
    // removed from the other. One usable option is enough for success.
    EXPECT_EQ(
        LocalInteractionTools::askQuestion(
            uR"({"prompt":"Which DB?","options":[{"id":"pg","label":"Postgres","extra":1},{"id":"","label":"None"}],"multiSelect":true})"_s,
            queue()),
        LocalToolResult::success(u"awaiting_question"_s));
    // A multiSelect that is not a boolean is left out.
    EXPECT_EQ(LocalInteractionTools::askQuestion(
                  uR"({"prompt":"Again?","options":[{"id":"y","label":"Yes"}],"multiSelect":"true"})"_s, queue()),
              LocalToolResult::success(u"awaiting_question"_s));

    // Guards the indexing below, and shows that each call queued exactly one event.
    ASSERT_EQ(queued.size(), size_t(2));
    EXPECT_EQ(queued[0].kind, u"question"_s);
    EXPECT_EQ(encodedWithout(queued[0].payload, u"questionId"_s),
              uR"({"multiSelect":true,"options":[{"id":"pg","label":"Postgres"}],"prompt":"Which DB?"})"_s);
    EXPECT_EQ(encodedWithout(queued[1].payload, u"questionId"_s),
              uR"({"options":[{"id":"y","label":"Yes"}],"prompt":"Again?"})"_s);

    // Every question gets a new id: "q_" and an upper-case UUID.
    const QString first = *queued[0].payload.at(u"questionId"_s).asString();
    const QString second = *queued[1].payload.at(u"questionId"_s).asString();
    EXPECT_NE(first, second);
    for (const QString &id : {first, second}) {
        EXPECT_TRUE(id.startsWith(u"q_"_s));
        // Two characters for the prefix and 36 for the UUID, which has 32 hex digits and 4
        // hyphens.
        EXPECT_EQ(id.size(), 2 + 36);
        // Upper-casing also turns the prefix into "Q_", so that is put back before comparing.
        // Equality then means that the rest had no lower-case letters.
        EXPECT_EQ(id, id.toUpper().replace(u"Q_"_s, u"q_"_s));
    }
}

TEST_F(LocalInteractionToolsTest, RequestSecretsKeepsTheGivenFieldOrMakesOne)
{
    // Three entries cover three rules: a "fieldId" inside an entry is dropped, an empty
    // description is left out while its secret stays, and an entry with an empty key is skipped
    // entirely.
    const QString secrets =
        uR"([{"key":"API_KEY","name":"API key","description":"From the dashboard","fieldId":"inner"},{"key":"TOKEN","name":"Token","description":""},{"key":"","name":"skipped"}])"_s;
    EXPECT_EQ(
        LocalInteractionTools::requestSecrets(u"{\"secrets\":"_s + secrets + u",\"fieldId\":\"sf_mine\"}"_s, queue()),
        LocalToolResult::success(u"awaiting_secret"_s));
    EXPECT_EQ(LocalInteractionTools::requestSecrets(u"{\"secrets\":"_s + secrets + u"}"_s, queue()),
              LocalToolResult::success(u"awaiting_secret"_s));
    // An empty field id is treated like a missing one, so this call has to generate an id as the
    // second call does.
    EXPECT_EQ(LocalInteractionTools::requestSecrets(u"{\"secrets\":"_s + secrets + u",\"fieldId\":\"\"}"_s, queue()),
              LocalToolResult::success(u"awaiting_secret"_s));

    ASSERT_EQ(queued.size(), size_t(3));
    EXPECT_EQ(queued[0].kind, u"secrets"_s);
    EXPECT_EQ(
        encoded(queued[0].payload),
        uR"({"fieldId":"sf_mine","secrets":[{"description":"From the dashboard","key":"API_KEY","name":"API key"},{"key":"TOKEN","name":"Token"}]})"_s);
    const QString made1 = *queued[1].payload.at(u"fieldId"_s).asString();
    const QString made2 = *queued[2].payload.at(u"fieldId"_s).asString();
    EXPECT_TRUE(made1.startsWith(u"sf_"_s));
    // Three characters of prefix plus 36 for the UUID.
    EXPECT_EQ(made1.size(), 3 + 36);
    EXPECT_NE(made1, made2);
    // A generated id changes nothing else: apart from it, the payload equals the one with the
    // given id.
    EXPECT_EQ(encodedWithout(queued[1].payload, u"fieldId"_s), encodedWithout(queued[0].payload, u"fieldId"_s));
}

TEST_F(LocalInteractionToolsTest, UpdateTodosSendsTheWholeValidList)
{
    // The result counts the entries kept, not those sent. Of four, the second goes because "done"
    // is not an accepted status and the fourth because its content is empty, which leaves 2. The
    // third keeps its fractional priority but loses "note".
    EXPECT_EQ(
        LocalInteractionTools::updateTodos(
            uR"({"todos":[{"id":"1","content":"Write tests","status":"in_progress","priority":2},{"id":"2","content":"Ship","status":"done"},{"id":"3","content":"Review","status":"pending","priority":1.5,"note":"x"},{"id":"4","content":"","status":"pending"}]})"_s,
            queue()),
        LocalToolResult::success(u"todos:2"_s));
    // An empty list is valid here, unlike empty options or secrets. It still queues an event, so
    // the receiver learns that the list is now empty.
    EXPECT_EQ(LocalInteractionTools::updateTodos(uR"({"todos":[]})"_s, queue()),
              LocalToolResult::success(u"todos:0"_s));

    ASSERT_EQ(queued.size(), size_t(2));
    EXPECT_EQ(queued[0].kind, u"todos"_s);
    EXPECT_EQ(
        encoded(queued[0].payload),
        uR"({"todos":[{"content":"Write tests","id":"1","priority":2,"status":"in_progress"},{"content":"Review","id":"3","priority":1.5,"status":"pending"}]})"_s);
    EXPECT_EQ(encoded(queued[1].payload), uR"({"todos":[]})"_s);
}

TEST_F(LocalInteractionToolsTest, UpdatePlanKeepsStepsWithIds)
{
    // The id decides whether a step stays. "s2" is kept without its empty label and its unaccepted
    // status "blocked", while the step without an id is dropped.
    EXPECT_EQ(
        LocalInteractionTools::updatePlan(
            uR"({"title":"Release","steps":[{"id":"s1","label":"Build","status":"completed"},{"id":"s2","label":"","status":"blocked"},{"label":"no id"}]})"_s,
            queue()),
        LocalToolResult::success(u"plan_updated"_s));
    // An empty title is left out of the payload, and an empty step list is accepted.
    EXPECT_EQ(LocalInteractionTools::updatePlan(uR"({"title":"","steps":[]})"_s, queue()),
              LocalToolResult::success(u"plan_updated"_s));

    ASSERT_EQ(queued.size(), size_t(2));
    EXPECT_EQ(queued[0].kind, u"plan"_s);
    EXPECT_EQ(encoded(queued[0].payload),
              uR"({"steps":[{"id":"s1","label":"Build","status":"completed"},{"id":"s2"}],"title":"Release"})"_s);
    EXPECT_EQ(encoded(queued[1].payload), uR"({"steps":[]})"_s);
}

TEST_F(LocalInteractionToolsTest, FollowUpSummaries)
{
    // Free text wins if it is not empty. Otherwise the option ids are joined with a comma,
    // skipping values that are not strings, so "pg", 3, "sqlite" gives "pg, sqlite". With nothing
    // usable the summary is "answered".
    const std::vector<std::pair<const char *, QString>> answers = {
        {R"({"freeText":"Use Postgres","optionIds":["pg"]})", u"Use Postgres"_s},
        {R"({"freeText":"","optionIds":["pg",3,"sqlite"]})", u"pg, sqlite"_s},
        {R"({"optionIds":[]})", u"answered"_s},
        {R"({})", u"answered"_s},
    };
    for (const auto &[data, summary] : answers)
        EXPECT_EQ(LocalInteractionTools::answerSummary(object(data)), summary) << data;

    // The summary is built from the names alone, so a secret's value does not appear in it.
    // Entries without a name are skipped, even those with a key, and if no name is left the text
    // is "values".
    const std::vector<std::pair<const char *, QString>> stored = {
        {R"({"secrets":[{"name":"API key","value":"never shown"},{"key":"T"},{},"x",{"name":"Token"}]})",
         u"API key, Token"_s},
        {R"({"secrets":[{"key":"K"}]})", u"values"_s},
        {R"({"secrets":"API key"})", u"values"_s},
    };
    for (const auto &[data, names] : stored)
        EXPECT_EQ(LocalInteractionTools::storedSecretNames(object(data)), names) << data;
}
