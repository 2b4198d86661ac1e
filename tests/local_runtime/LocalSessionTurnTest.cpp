/*
 * Drives whole turns of a local session against a scripted chat service and a fake control plane,
 * then checks what the session reported and what it sent to the model. In most tests, answers are
 * queued on the rig first, the rig is started, a prompt is published, and the test waits for a
 * status before it reads the recorded events and requests. That order matters, because a prompt
 * can lead straight to a model call that needs its scripted answer. A few tests skip the rig and
 * call the static helpers of LocalAgentTurn directly.
 */
#include "VexlorOS/client/CredentialStoreError.h"
#include "VexlorOS/client/InMemoryCredentialStore.h"
#include "VexlorOS/local_runtime/LocalToolSchemas.h"
#include "VexlorOS/model/JSONCoding.h"
#include "tests/local_runtime/LocalSessionRig.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using vexlor::test::admitted;
using vexlor::test::ChatStreamScript;
using vexlor::test::FakeSessionControlPlane;
using vexlor::test::LocalSessionRig;
using vexlor::test::textAnswer;
using vexlor::test::waitUntil;

namespace {

// A keychain that cannot be read.
class UnreadableCredentialStore : public CredentialStoreing {
public:
    // Throwing, rather than returning nothing, is the point: ModelKeyTable uses this to show that
    // the lookup turns a failing store into "no key" instead of letting the exception out.
    std::optional<QString> readModelKey() const override { throw CredentialStoreError::unexpectedStatus(-25300); }
    QCoro::Task<> saveModelKey(std::optional<QString>) override { co_return; }
    std::optional<QString> readDeploymentProof() const override { return std::nullopt; }
    QCoro::Task<> saveDeploymentProof(std::optional<QString>) override { co_return; }
    QCoro::Task<> clearAll() override { co_return; }
};

// Builds an answer with no text and one tool call at index 0, its arguments sent in a single
// piece. The finish reason is "tool_calls", so the turn runs the tool and asks the model again.
ChatStreamScript toolAnswer(const std::string &id, const std::string &name, const std::string &arguments)
{
    return ChatStreamScript().toolCall(0, id, name, {arguments}).finish("tool_calls").done();
}

// The result refers into the request, so the request list must be kept in a local variable for as
// long as the messages are used. A request whose "messages" is not an array breaks the
// precondition, since the pointer is not checked.
const JSONArray &messagesOf(const JSONObject &request)
{
    return *request.at(u"messages"_s).asArray();
}

// A value that is no object, a missing key and a member that is no string give a null string,
// which compares equal to an empty one. A wrong message shape therefore shows up as a failed
// comparison and not as a crash.
QString text(const JSONValue &value, const QString &key)
{
    const JSONObject *object = value.asObject();
    if (!object || !object->contains(key) || !object->at(key).asString())
        return {};
    return *object->at(key).asString();
}

// Every tool call of every assistant message is answered by a tool message that follows it
// before the next non-tool message: what chat-completions services insist on.
::testing::AssertionResult everyToolCallAnswered(const JSONArray &messages)
{
    for (size_t i = 0; i < messages.size(); ++i) {
        const JSONObject &message = *messages[i].asObject();
        if (!message.contains(u"tool_calls"_s))
            continue;
        // Ids still waiting for a reply. Replies may come in any order, and one with an unknown id
        // changes nothing, because erasing an absent element has no effect.
        std::set<QString> open;
        for (const JSONValue &call : *message.at(u"tool_calls"_s).asArray())
            open.insert(text(call, u"id"_s));
        // The scan ends at the first message that is not a tool reply, so a reply placed after a
        // later user message leaves its id open and fails the check.
        size_t j = i + 1;
        for (; j < messages.size() && text(messages[j], u"role"_s) == u"tool"_s; ++j)
            open.erase(text(messages[j], u"tool_call_id"_s));
        if (!open.empty())
            return ::testing::AssertionFailure()
                   << "tool call " << open.begin()->toStdString() << " of message " << i << " has no reply";
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(LocalSessionTurn, LivePromptRunsToolsInTheBoundFolderAndReportsInOrder)
{
    LocalSessionRig rig;
    rig.controlPlane.setSessionModel(R"({"modelID":"coder","providerID":"acme"})");
    // The arguments come in two fragments, neither of which is valid JSON alone, so they must be
    // joined before they are parsed. The text also comes in two parts, which gives two delta
    // events but a single narrative.
    rig.chat.enqueue(ChatStreamScript()
                         .text("Writing ")
                         .text("the file.")
                         .toolCall(0, "call_w", "write_file", {R"({"path":"notes/hello.txt",)", R"("content":"hi"})"})
                         .finish("tool_calls")
                         .usage(1200, 80)
                         .done());
    rig.chat.enqueue(textAnswer("Done."));
    ASSERT_TRUE(rig.start());

    rig.controlPlane.publish(admitted(1, "m1", "Say hi"));
    // Idle is the last entry expected, so once it is there the trace can be compared as a whole.
    ASSERT_TRUE(waitUntil([&] { return rig.count("status:idle") == 1; }));

    // The order is part of the contract. Usage lands before the end of the first text, although
    // the script sends it after the tool call, and the tool events follow the narrative that
    // introduced them. The second half comes from the "Done." answer.
    const std::vector<std::string> expected = {
        "status:busy",
        "transcript:user_prompt",
        "event:assistant.text.start",
        "event:assistant.text.delta",
        "event:assistant.text.delta",
        "usage",
        "event:assistant.text.end",
        "transcript:assistant_narrative",
        "event:tool.called",
        "event:tool.succeeded",
        "transcript:activity_summary",
        "event:assistant.text.start",
        "event:assistant.text.delta",
        "event:assistant.text.end",
        "transcript:assistant_narrative",
        "status:idle",
    };
    EXPECT_EQ(rig.trace(), expected);
    const auto events = rig.controlPlane.appendedEvents();
    // Sequence numbers start at 1 and have no gaps: the event at index 0 carries 1, the one at
    // index 15 carries 16.
    for (size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i].clientSeq, qint64(i + 1));

    // Reading the file from disk shows that the relative path was resolved against the bound
    // folder, which the success event alone would not prove.
    QFile written(rig.folder() + u"/notes/hello.txt"_s);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "hi");

    // The prompt's entry carries its message id; the narrative names the session's model; the
    // usage counts map as the viewers expect them.
    EXPECT_EQ(events[1].transcript->at(u"meta"_s), JSONValue(JSONObject{{u"messageId"_s, u"m1"_s}}));
    EXPECT_EQ(events[1].transcript->at(u"text"_s), JSONValue(u"Say hi"_s));
    // The 1200 prompt tokens are reported under two names, as context size and as input; the 80
    // completion tokens become the output count.
    EXPECT_EQ(events[5].usage,
              (JSONObject{{u"promptContextTokens"_s, 1200}, {u"inputTokens"_s, 1200}, {u"outputTokens"_s, 80}}));
    EXPECT_EQ(events[7].transcript->at(u"text"_s), JSONValue(u"Writing the file."_s));
    EXPECT_EQ(
        events[7].transcript->at(u"meta"_s),
        JSONValue(JSONObject{{u"model"_s, JSONObject{{u"providerID"_s, u"acme"_s}, {u"modelID"_s, u"coder"_s}}}}));
    // The input is the parsed object and not the raw argument text, so this also proves that the
    // two fragments were joined correctly.
    EXPECT_EQ(events[8].event->at(u"data"_s),
              JSONValue(JSONObject{{u"toolCallId"_s, u"call_w"_s},
                                   {u"name"_s, u"write_file"_s},
                                   {u"input"_s, JSONObject{{u"path"_s, u"notes/hello.txt"_s}, {u"content"_s, u"hi"_s}}},
                                   {u"progress_label"_s, u"Running write_file"_s}}));

    // The second request carries the whole conversation: the system prompt, the prompt, the
    // assistant's tool call and its result.
    const auto requests = rig.chatRequests();
    ASSERT_EQ(requests.size(), 2u);
    // The provider goes before the model in the name sent to the service, whatever order the
    // session record lists them in.
    EXPECT_EQ(requests[0].at(u"model"_s), JSONValue(u"acme/coder"_s));
    EXPECT_TRUE(requests[0].contains(u"tools"_s));
    const JSONArray &messages = messagesOf(requests[1]);
    // Four and not five: the assistant's text and its tool call travel in one message, at index 2,
    // and the tool's reply follows directly.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(text(messages[0], u"role"_s), u"system"_s);
    EXPECT_TRUE(text(messages[0], u"content"_s).contains(u"Working directory: "_s + rig.folder()));
    EXPECT_EQ(text(messages[1], u"content"_s), u"Say hi"_s);
    EXPECT_EQ(text(messages[2], u"content"_s), u"Writing the file."_s);
    EXPECT_EQ(text(messages[3], u"tool_call_id"_s), u"call_w"_s);
    EXPECT_EQ(text(messages[3], u"content"_s), u"Wrote notes/hello.txt (2 bytes)"_s);
}

TEST(LocalSessionTurn, PromptsQueuedTogetherShareOneBusyAndUseTheFallbackModel)
{
    LocalSessionRig rig; // no session record: the fallback model is used
    // Both prompts are in place before the start, so the session finds them waiting together
    // instead of receiving the second one during or after the first turn.
    rig.controlPlane.log(admitted(1, "m1", "first"));
    rig.controlPlane.log(admitted(2, "m2", "second"));
    rig.chat.enqueue(textAnswer("one"));
    rig.chat.enqueue(textAnswer("two"));
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(waitUntil([&] { return rig.count("status:idle") == 1; }));
    // A second busy could still come after the first idle. Settling before counting gives it the
    // chance to appear.
    ASSERT_TRUE(rig.settle());

    EXPECT_EQ(rig.count("status:busy"), 1u);
    EXPECT_EQ(rig.count("transcript:user_prompt"), 2u);
    const auto requests = rig.chatRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].at(u"model"_s), JSONValue(u"vexlor/unknown"_s));
    const JSONArray &messages = messagesOf(requests[1]);
    // The first answer stands between the two prompts, so they ran one after the other, each with
    // its own request, and were not merged into one.
    ASSERT_EQ(messages.size(), 4u); // system, first, one, second
    EXPECT_EQ(text(messages[3], u"content"_s), u"second"_s);
}

TEST(LocalSessionTurn, LoopGuardRefusesTheThirdIdenticalCallAndWithholdsTools)
{
    LocalSessionRig rig;
    // The guard compares the raw argument text, so the three calls share one string. Their ids
    // differ, which must not make them count as different calls.
    const std::string same = R"({"command":"echo again"})";
    rig.chat.enqueue(toolAnswer("c1", "shell", same));
    rig.chat.enqueue(toolAnswer("c2", "shell", same));
    rig.chat.enqueue(toolAnswer("c3", "shell", same));
    rig.chat.enqueue(textAnswer("Giving up."));
    ASSERT_TRUE(rig.start());
    rig.controlPlane.publish(admitted(1, "m1", "loop"));
    ASSERT_TRUE(waitUntil([&] { return rig.count("status:idle") == 1; }));

    const auto requests = rig.chatRequests();
    // The guard fires while the third answer is handled, after three requests have already gone
    // out with tools. The fourth is the first one that can leave them out.
    ASSERT_EQ(requests.size(), 4u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(requests[i].contains(u"tools"_s)) << i;
    EXPECT_FALSE(requests[3].contains(u"tools"_s));
    EXPECT_FALSE(requests[3].contains(u"tool_choice"_s));

    // The trace holds only the kind of each event, so the outputs are collected here from the
    // events themselves, in the order they were reported.
    std::vector<std::pair<std::string, QString>> results;
    for (const RunnerEvent &event : rig.controlPlane.appendedEvents()) {
        const std::string kind = LocalSessionRig::describe(event);
        if (kind == "event:tool.succeeded" || kind == "event:tool.failed")
            results.emplace_back(kind, text(event.event->at(u"data"_s), u"output"_s));
    }
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0], std::make_pair(std::string("event:tool.succeeded"), u"again\n"_s));
    EXPECT_EQ(results[1].first, "event:tool.succeeded");
    // The refused call still gets a result: it is reported as failed, with the guard's message in
    // place of any command output.
    EXPECT_EQ(results[2], std::make_pair(std::string("event:tool.failed"), LocalAgentTurn::loopGuardMessage()));
}

TEST(LocalSessionTurn, FortyModelCallsAtMostAndTheLastGoesWithoutTools)
{
    LocalSessionRig rig;
    // One answer more than the limit, so a loop that went a step too far would show as a 41st
    // request. The title changes each round ("round 0", "round 1"), which keeps the arguments
    // distinct and the loop guard out of the way.
    for (int i = 0; i < 41; ++i)
        rig.chat.enqueue(toolAnswer("c" + std::to_string(i), "update_plan",
                                    R"({"steps":[],"title":"round )" + std::to_string(i) + R"("})"));
    ASSERT_TRUE(rig.start());
    rig.controlPlane.publish(admitted(1, "m1", "forever"));
    // Forty rounds of model call and tool run need more time than a single turn, hence the longer
    // limit.
    ASSERT_TRUE(waitUntil([&] { return rig.count("status:idle") == 1; }, 30s));
    ASSERT_TRUE(rig.settle());

    const auto requests = rig.chatRequests();
    ASSERT_EQ(requests.size(), 40u);
    EXPECT_TRUE(requests[38].contains(u"tools"_s));
    EXPECT_FALSE(requests[39].contains(u"tools"_s));
    // The fortieth answer asks for a tool again although none was offered. The turn then ends as
    // idle; reaching the limit is not reported as a failure.
    EXPECT_EQ(rig.count("status:failed"), 0u);
}

TEST(LocalSessionTurn, LoopGuardCountsExactTextAndStaysFired)
{
    // One state is carried through the whole table, so the rows depend on their order. The plain
    // shell call is counted 1, 2 and 3 in rows one, three and five, and the third count trips the
    // guard.
    LoopGuardState guard;
    const QString args = uR"({"command":"ls"})"_s;
    const struct {
        QString name;
        QString arguments;
        bool refused;
    } calls[] = {
        {u"shell"_s, args, false},
        {u"shell"_s, uR"({ "command":"ls"})"_s, false}, // spelt differently: a key of its own
        {u"shell"_s, args, false},
        {u"read_file"_s, args, false},  // same arguments, other tool
        {u"shell"_s, args, true},       // the third identical call
        {u"list_dir"_s, u"{}"_s, true}, // and everything after it
    };
    for (const auto &call : calls)
        EXPECT_EQ(LocalAgentTurn::checkLoopGuard(guard, call.name, call.arguments), call.refused)
            << call.name.toStdString() << " " << call.arguments.toStdString();
    EXPECT_TRUE(guard.fired);
    // The refused call is counted as well, so the total is 3. The key is the tool name, a bar and
    // the exact argument text.
    EXPECT_EQ(guard.counts.at(u"shell|"_s + args), 3);
}

TEST(LocalSessionTurn, SystemPromptHasFiveLinesAndNamesTheHostTruthfully)
{
    // The system name is passed in, so the expected text does not depend on the machine that runs
    // the test.
    const QString prompt = LocalAgentTurn::systemPrompt(u"/home/ana/proj"_s, u"Debian GNU/Linux 12 (bookworm)"_s);
    const QStringList lines = prompt.split(u'\n');
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], u"You are the VexlorOS agent running locally on the user's computer (Debian GNU/Linux 12 "
                        u"(bookworm), \"This Computer\" runtime)."_s);
    EXPECT_EQ(lines[1], u"Working directory: /home/ana/proj"_s);
    // The line count alone would accept four lines and a final line feed, since splitting then
    // yields an empty fifth element.
    EXPECT_FALSE(prompt.endsWith(u'\n'));
    // Nothing tells the model it runs on a Mac, neither the prompt nor a tool description.
    EXPECT_FALSE(prompt.contains(u"Mac"_s));
    // Encoding the schemas as one JSON text searches names and descriptions in a single pass. The
    // search is case-sensitive, so a word such as "machine" does not trip it.
    EXPECT_FALSE(QString::fromUtf8(encodeJSON(LocalToolSchemas::all())).contains(u"Mac"_s));
    // By default the system is the one this process runs on.
    EXPECT_TRUE(LocalAgentTurn::systemPrompt(u"/p"_s).contains(QSysInfo::prettyProductName()));
}

TEST(LocalSessionTurn, MissingKeyFailsOnceWithoutBusyAndRetriesOnNewWork)
{
    LocalSessionRig rig;
    // Takes the key away before any work arrives, so the first prompt already meets the missing
    // key.
    vexlor::test::runTask(rig.store->saveModelKey(std::nullopt));
    ASSERT_TRUE(rig.start());
    rig.controlPlane.publish(admitted(1, "m1", "hello"));
    ASSERT_TRUE(waitUntil([&] { return rig.count("status:failed") == 1; }));
    // Without settling, a session that kept retrying could pass, because its second failure might
    // come only after the check.
    ASSERT_TRUE(rig.settle());
    // Comparing the whole trace also rules out a busy status and a transcript entry for the prompt
    // that was not run.
    EXPECT_EQ(rig.trace(), std::vector<std::string>{"status:failed"});
    const auto failed = rig.controlPlane.appendedEvents().at(0);
    EXPECT_EQ(failed.status->at(u"message"_s), JSONValue(u"Vexlor AI key missing on this computer"_s));
    EXPECT_EQ(rig.runner->pendingPrompts().size(), 1u); // the prompt stays queued

    // Once a key is there, the next admitted prompt runs both, in order.
    vexlor::test::runTask(rig.store->saveModelKey(u"model-key"_s));
    // Two answers, one for the prompt held back and one for the new prompt. They are queued before
    // publishing because the model calls may follow at once.
    rig.chat.enqueue(textAnswer("a"));
    rig.chat.enqueue(textAnswer("b"));
    rig.controlPlane.publish(admitted(2, "m2", "again"));
    ASSERT_TRUE(waitUntil([&] { return rig.count("status:idle") == 1; }));
    EXPECT_EQ(rig.count("transcript:user_prompt"), 2u);
}

TEST(LocalSessionTurn, DeletedFolderFailsWithoutBusyAndKeepsThePrompt)
{
    LocalSessionRig rig;
    ASSERT_TRUE(rig.start());
    // The folder goes after the start while its binding is left alone, so the session has to check
    // the disk when work arrives and cannot rely on the binding.
    ASSERT_TRUE(QDir(rig.folder()).removeRecursively());
    rig.controlPlane.publish(admitted(1, "m1", "hello"));
    ASSERT_TRUE(waitUntil([&] { return rig.count("status:failed") == 1; }));
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.trace(), std::vector<std::string>{"status:failed"});
    EXPECT_EQ(rig.controlPlane.appendedEvents().at(0).status->at(u"message"_s),
              JSONValue(u"No local folder bound for this project on this computer"_s));
    EXPECT_EQ(rig.runner->pendingPrompts().size(), 1u);
}

TEST(LocalSessionTurn, APromptHeldForAMissingFolderRunsOnceAFolderIsBound)
{
    LocalSessionRig rig;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(QDir(rig.folder()).removeRecursively());
    rig.controlPlane.publish(admitted(1, "m1", "hello"));
    ASSERT_TRUE(waitUntil([&] { return rig.count("status:failed") == 1; }));
    ASSERT_EQ(rig.runner->pendingPrompts().size(), 1u);

    // The user binds a folder again; nobody sends another prompt.
    rig.chat.enqueue(textAnswer("done"));
    ASSERT_TRUE(QDir().mkpath(rig.folder()));
    // The folder is made and the answer queued first, because this call is what sets the held
    // prompt going. No prompt is published after it, so the idle status can only come from the new
    // binding.
    rig.bindings->setFolder(QUrl::fromLocalFile(rig.folder()), u"p1"_s);
    ASSERT_TRUE(waitUntil([&] { return rig.count("status:idle") == 1; }));
    EXPECT_EQ(rig.count("transcript:user_prompt"), 1u);
    EXPECT_TRUE(rig.runner->pendingPrompts().empty());
}

TEST(LocalSessionTurn, InferenceFailureReportsItsMessage)
{
    LocalSessionRig rig;
    rig.chat.enqueueError(401, "bad key");
    ASSERT_TRUE(rig.start());
    rig.controlPlane.publish(admitted(1, "m1", "hello"));
    ASSERT_TRUE(waitUntil([&] { return rig.count("status:failed") == 1; }));
    const auto events = rig.controlPlane.appendedEvents();
    // The message is put together from the HTTP status and the body of the reply, here 401 and
    // "bad key".
    EXPECT_EQ(events.back().status->at(u"message"_s), JSONValue(u"Vexlor inference HTTP 401: bad key"_s));
    // Nothing of the failed answer reaches the history.
    ASSERT_EQ(rig.runner->history().size(), 1u);
}

TEST(LocalSessionTurn, SkippedCallsAfterAQuestionAreAnsweredInTheNextRequest)
{
    LocalSessionRig rig;
    // Both calls come in one answer, the question first. The shell command would leave a file
    // behind, so its absence later proves that the command was skipped.
    rig.chat.enqueue(ChatStreamScript()
                         .toolCall(0, "call_q", "ask_question",
                                   {R"({"prompt":"Which colour?","options":[{"id":"b","label":"Blue"}]})"})
                         .toolCall(1, "call_s", "shell", {R"({"command":"touch ran.txt"})"})
                         .finish("tool_calls")
                         .done());
    rig.chat.enqueue(textAnswer("Blue it is."));
    ASSERT_TRUE(rig.start());
    rig.controlPlane.publish(admitted(1, "m1", "paint"));
    ASSERT_TRUE(waitUntil([&] { return rig.count("question") == 1; }));
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.count("status:idle"), 0u); // the session waits for the user
    // Only the question counts as called; the skipped command produces no such event.
    EXPECT_EQ(rig.count("event:tool.called"), 1u);
    EXPECT_FALSE(QFile::exists(rig.folder() + u"/ran.txt"_s));

    rig.controlPlane.publish(FakeSessionControlPlane::envelope(2, "question.answered", R"({"freeText":"blue"})"));
    ASSERT_TRUE(waitUntil([&] { return rig.count("status:idle") == 1; }));
    // One busy for the prompt and one for the continuation after the answer, while the wait in
    // between is not reported as idle.
    EXPECT_EQ(rig.count("status:busy"), 2u);
    EXPECT_EQ(rig.count("transcript:user_prompt"), 1u); // a continuation takes no prompt

    const auto requests = rig.chatRequests();
    ASSERT_EQ(requests.size(), 2u);
    const JSONArray &messages = messagesOf(requests[1]);
    EXPECT_TRUE(everyToolCallAnswered(messages));
    ASSERT_EQ(messages.size(), 6u); // system, prompt, assistant, two tool replies, the answer
    // The question's own tool reply is just a placeholder. What the user said comes as a separate
    // user message at the end, after the replies to both calls.
    EXPECT_EQ(text(messages[3], u"content"_s), u"awaiting_question"_s);
    EXPECT_EQ(text(messages[4], u"tool_call_id"_s), u"call_s"_s);
    EXPECT_TRUE(text(messages[4], u"content"_s).startsWith(u"Not run"_s));
    EXPECT_EQ(text(messages[5], u"role"_s), u"user"_s);
    EXPECT_EQ(text(messages[5], u"content"_s), u"User answered: blue"_s);
}

TEST(LocalAgentTurn, ModelKeyTable)
{
    struct Case {
        const char *name;
        std::shared_ptr<CredentialStoreing> store;
        std::optional<QString> expected;
    };
    // Shared pointers let one table mix two kinds of store with no store at all. The lookup gets a
    // plain pointer, and the table keeps ownership for the length of the test.
    const std::vector<Case> table = {
        {"stored key", std::make_shared<InMemoryCredentialStore>(u"sk-1"_s), u"sk-1"_s},
        {"key kept as stored, spaces included", std::make_shared<InMemoryCredentialStore>(u" sk-2 "_s), u" sk-2 "_s},
        {"empty key", std::make_shared<InMemoryCredentialStore>(u""_s), std::nullopt},
        {"no key", std::make_shared<InMemoryCredentialStore>(), std::nullopt},
        {"unreadable keychain", std::make_shared<UnreadableCredentialStore>(), std::nullopt},
        {"no credential store", nullptr, std::nullopt},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocalAgentTurn::modelKey(c.store.get()), c.expected);
    }
}
