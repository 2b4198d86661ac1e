// The model call of an agent turn: one streamed request with the conversation, the text reported
// while it streams, and the tool calls of the answer carried out one after another.

#include "VexlorOS/local_runtime/LocalAgentTurn.h"

#include "VexlorOS/local_runtime/LocalInteractionTools.h"
#include "VexlorOS/local_runtime/LocalRunnerOutbox.h"
#include "VexlorOS/local_runtime/LocalServiceTools.h"
#include "VexlorOS/local_runtime/LocalText.h"
#include "VexlorOS/local_runtime/LocalToolArguments.h"
#include "VexlorOS/platform/async/CancelledError.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace vexlor {
namespace {

// Limits for what is reported about a tool's output: this one for the live event, the next for the
// transcript preview. The history sent to the model keeps the output whole.
constexpr qsizetype toolEventCharacters = 2000;
constexpr qsizetype summaryCharacters = 400;

// The replies of tool calls that were never run. Chat-completions services refuse a history in
// which a tool call has no reply, so every call of an assistant message gets one.
QString pausedForUserReply()
{
    return u"Not run: the turn paused for the user's reply."_s;
}

QString interruptedReply()
{
    return u"Not run: the turn was interrupted."_s;
}

} // namespace

// Counts calls with the same name and argument text, and returns true from the third on. Once
// fired, the guard stays fired for this state: after three equal calls, a different call whose own
// count is 1 is refused too. The state comes from the caller, so counts can span several model
// calls.
bool LocalAgentTurn::checkLoopGuard(LoopGuardState &guard, const QString &name, const QString &argumentsJSON)
{
    // The arguments as the model wrote them: the same call spelt differently counts apart.
    const QString key = name + u'|' + argumentsJSON;
    const int count = ++guard.counts[key];
    if (count >= 3)
        guard.fired = true;
    return guard.fired;
}

QString LocalAgentTurn::loopGuardMessage()
{
    return u"Loop guard: this exact command has repeated 3 times. Stop exploring and answer the user now with what you already know."_s;
}

// Replies to the calls from index first to the end. A first equal to the number of calls adds
// nothing, which lets callers pass i + 1 after the last one.
void LocalAgentTurn::answerSkippedCalls(const std::vector<LocalToolCall> &calls, size_t first, const QString &reason)
{
    for (size_t i = first; i < calls.size(); ++i)
        m_history.push_back({LocalChatMessage::Role::tool, reason, {}, calls[i].id, calls[i].name});
}

// Wraps modelCallBody so that the in-flight count is put back on success and on failure alike. The
// exception is stored, the held-back messages are released, and only then is it thrown on to the
// caller.
QCoro::Task<LocalAgentTurn::ModelCallResult>
LocalAgentTurn::runModelCall(ModelRef model, QString apiKey, LocalToolExecutor executor, QString systemPrompt,
                             bool offerTools, std::shared_ptr<LoopGuardState> loopGuard, CancelToken token)
{
    const QPointer<LocalAgentTurn> self(this);
    // Follow-up messages that arrive meanwhile wait until this call's tool replies are in.
    ++m_modelCallsInFlight;
    std::exception_ptr failure;
    ModelCallResult result;
    try {
        result = co_await modelCallBody(std::move(model), std::move(apiKey), std::move(executor),
                                        std::move(systemPrompt), offerTools, std::move(loopGuard), token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        // With overlapping calls only the last one to end releases the messages; releasing earlier
        // could place a user message between another call's tool calls and their replies.
        if (--m_modelCallsInFlight == 0)
            releaseHeldBackMessages();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

// Streams one answer, then records it and runs its tool calls in order. Events go to the outbox as
// things happen, while m_history is extended only after the stream has ended. Leaving with
// CancelledError means the turn was cancelled or destroyed.
QCoro::Task<LocalAgentTurn::ModelCallResult>
LocalAgentTurn::modelCallBody(ModelRef model, QString apiKey, LocalToolExecutor executor, QString systemPrompt,
                              bool offerTools, std::shared_ptr<LoopGuardState> loopGuard, CancelToken token)
{
    const QPointer<LocalAgentTurn> self(this);

    // The request works on the history as it stands now.
    std::vector<LocalChatMessage> messages;
    messages.reserve(m_history.size() + 1);
    // The system prompt goes only into this request's copy and never into m_history, so each call
    // can bring a different one.
    messages.push_back({LocalChatMessage::Role::system, systemPrompt, {}, std::nullopt, std::nullopt});
    messages.insert(messages.end(), m_history.begin(), m_history.end());

    // One id ties together the start, delta and end events and the transcript entry of this
    // answer.
    const QString itemId = u"tr_local_"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const JSONArray tools = offerTools ? LocalToolExecutor::schemas() : JSONArray{};
    const LocalInferenceClient inference = m_resources.inference;
    LocalInferenceStream stream = inference.stream(model, messages, tools, apiKey);

    QString answer;
    bool textStarted = false;
    std::vector<LocalToolCall> calls;
    for (;;) {
        // A read that waits when the turn is cancelled ends the answer with what has arrived.
        std::optional<LocalInferenceEvent> event = co_await stream.next(token);
        // Checked before anything else, since the outbox and history below belong to the turn.
        if (!self)
            throw CancelledError();
        // The end of the stream and a cancelled wait both arrive here, so text received before the
        // cancellation is still closed, written to the transcript and kept in the history.
        if (!event)
            break;
        // An event that is delivered after cancellation is dropped, and the throw skips the
        // recording steps below the loop.
        if (token.isCancelled())
            throw CancelledError();
        if (const auto *delta = std::get_if<LocalInferenceEvent::TextDelta>(&event->value)) {
            // The start event is sent with the first delta, so an answer made only of tool calls
            // opens no text item.
            if (!textStarted)
                m_outbox.emitEvent(u"assistant.text.start"_s, JSONObject{{u"itemId"_s, itemId}});
            answer += delta->text;
            m_outbox.emitEvent(u"assistant.text.delta"_s, JSONObject{{u"itemId"_s, itemId}, {u"text"_s, delta->text}});
            textStarted = true;
        } else if (const auto *toolCalls = std::get_if<LocalInferenceEvent::ToolCalls>(&event->value)) {
            // Calls are gathered over all events and run only after the stream ends, because the
            // assistant message must list them together.
            calls.insert(calls.end(), toolCalls->calls.begin(), toolCalls->calls.end());
        } else if (const auto *usage = std::get_if<LocalInferenceEvent::Usage>(&event->value)) {
            JSONObject counts;
            // Only counts that were reported are sent. With 120 prompt tokens and no completion
            // count, both prompt keys get 120, outputTokens is absent, and the event still goes
            // out; with neither, nothing is sent.
            if (usage->promptTokens) {
                counts.emplace(u"promptContextTokens"_s, *usage->promptTokens);
                counts.emplace(u"inputTokens"_s, *usage->promptTokens);
            }
            if (usage->completionTokens)
                counts.emplace(u"outputTokens"_s, *usage->completionTokens);
            if (!counts.empty())
                m_outbox.enqueue(u"usage"_s, std::move(counts));
        }
    }
    // The stream is done with; dropping it now lets the request go before the tools run.
    stream = LocalInferenceStream();

    // Depends on textStarted rather than on the answer: an empty delta also opens the item, which
    // then has to be closed although there is no text to record.
    if (textStarted)
        m_outbox.emitEvent(u"assistant.text.end"_s, JSONObject{{u"itemId"_s, itemId}, {u"text"_s, answer}});
    if (!answer.isEmpty()) {
        const JSONObject modelMeta{{u"providerID"_s, model.providerID}, {u"modelID"_s, model.modelID}};
        m_outbox.appendTranscript(u"assistant_narrative"_s, itemId, answer, JSONObject{{u"model"_s, modelMeta}});
    }
    if (calls.empty()) {
        if (!answer.isEmpty())
            m_history.push_back({LocalChatMessage::Role::assistant, answer, {}, std::nullopt, std::nullopt});
        co_return ModelCallResult{};
    }
    // The message with all its calls must enter the history before any reply to them. From here
    // on, the paths that leave the loop with the turn alive after cancellation or a pause fill in
    // the missing replies first.
    m_history.push_back({LocalChatMessage::Role::assistant,
                         answer.isEmpty() ? std::nullopt : std::optional<QString>(answer), calls, std::nullopt,
                         std::nullopt});

    bool awaiting = false;
    for (size_t i = 0; i < calls.size(); ++i) {
        const LocalToolCall call = calls[i];
        // Looked at before each call. If the turn is cancelled while the first of three tools
        // runs, that tool's own result is recorded, and the second and third get the interrupted
        // reply before the throw.
        if (token.isCancelled()) {
            answerSkippedCalls(calls, i, interruptedReply());
            throw CancelledError();
        }
        JSONObject arguments = LocalToolArguments::parse(call.argumentsJSON);
        m_outbox.emitEvent(u"tool.called"_s, JSONObject{{u"toolCallId"_s, call.id},
                                                        {u"name"_s, call.name},
                                                        {u"input"_s, arguments},
                                                        {u"progress_label"_s, QString(u"Running "_s + call.name)}});
        LocalToolResult result;
        bool ran = false;
        // A refused call counts as a failed tool whose output is the guard's message. The loop
        // goes on, so the call gets its events and its reply in the history like one that ran.
        if (checkLoopGuard(*loopGuard, call.name, call.argumentsJSON)) {
            result = LocalToolResult::failure(loopGuardMessage());
        } else {
            ran = true;
            result = co_await dispatchTool(call, std::move(arguments), executor, token);
            // A tool that was running when the turn was interrupted still reports its result;
            // only a turn that has gone stops here.
            if (!self)
                throw CancelledError();
        }
        const QString outputHead = prefixCharacters(result.output, toolEventCharacters);
        m_outbox.emitEvent(result.ok ? u"tool.succeeded"_s : u"tool.failed"_s,
                           JSONObject{{u"toolCallId"_s, call.id}, {u"name"_s, call.name}, {u"output"_s, outputHead}});
        // An image call still gets its events and its history reply; only this activity line is
        // left out for it.
        if (call.name != u"show_image"_s) {
            m_outbox.appendTranscript(
                u"activity_summary"_s, std::nullopt, (result.ok ? u"Ran"_s : u"Failed"_s) + u": "_s + call.name,
                JSONObject{{u"toolCallId"_s, call.id},
                           {u"name"_s, call.name},
                           {u"ok"_s, result.ok},
                           {u"outputPreview"_s, prefixCharacters(result.output, summaryCharacters)}});
        }
        m_history.push_back({LocalChatMessage::Role::tool, result.output, {}, call.id, call.name});
        // Pauses only when the question or request really went out; a failed or refused one lets
        // the following calls run. With three calls and a successful question at index 1, the call
        // at index 2 gets the paused reply.
        if (ran && result.ok && (call.name == u"ask_question"_s || call.name == u"request_secrets"_s)) {
            awaiting = true;
            answerSkippedCalls(calls, i + 1, pausedForUserReply());
            break;
        }
    }
    // The first value is true because the answer contained calls; the second tells the caller that
    // the user has to reply first.
    co_return ModelCallResult{true, awaiting};
}

// Picks the handler by name: interaction tools answer at once through the event queue, service
// tools are awaited, and any other name goes to the executor with the parsed arguments. The named
// tools get the raw JSON text instead.
QCoro::Task<LocalToolResult> LocalAgentTurn::dispatchTool(LocalToolCall call, JSONObject arguments,
                                                          LocalToolExecutor executor, CancelToken token)
{
    const QString &name = call.name;
    // The queue and the context below are taken from the turn before the first co_await, so this
    // coroutine reads no member of the turn after a wait.
    const LocalRunnerEventQueue queue = m_outbox.eventQueue();
    if (name == u"ask_question"_s)
        co_return LocalInteractionTools::askQuestion(call.argumentsJSON, queue);
    if (name == u"request_secrets"_s)
        co_return LocalInteractionTools::requestSecrets(call.argumentsJSON, queue);
    if (name == u"update_todos"_s)
        co_return LocalInteractionTools::updateTodos(call.argumentsJSON, queue);
    if (name == u"update_plan"_s)
        co_return LocalInteractionTools::updatePlan(call.argumentsJSON, queue);

    const LocalServiceToolContext context{m_sessionId, m_workspaceId, m_services, queue};
    if (name == u"show_image"_s)
        co_return co_await LocalServiceTools::showImage(context, call.id, call.name, call.argumentsJSON, executor);
    if (name == u"mnemra_recall"_s)
        co_return co_await LocalServiceTools::recallMemory(context, call.argumentsJSON);
    if (name == u"spawn_subagent"_s)
        co_return co_await LocalServiceTools::spawnSubagent(context, call.id, call.argumentsJSON);
    // Cancelling the turn stops a running command; its output so far is still the result.
    co_return co_await executor.execute(name, std::move(arguments), std::move(token));
}

} // namespace vexlor
