// The agent turn: the drain that takes the owed continuation and the queued prompts one after
// another, runs their model calls and reports the session's status.

#include "VexlorOS/local_runtime/LocalAgentTurn.h"

#include "VexlorOS/client/CredentialStoreing.h"
#include "VexlorOS/local_runtime/GeneratedLocalRunnerServices.h"
#include "VexlorOS/local_runtime/LocalInferenceEvent.h"
#include "VexlorOS/local_runtime/LocalRunnerOutbox.h"
#include "VexlorOS/local_runtime/LocalRunnerWork.h"
#include "VexlorOS/local_runtime/LocalServiceTools.h"
#include "VexlorOS/local_runtime/LocalToolArguments.h"
#include "VexlorOS/local_runtime/LocalWorkspaceBindings.h"
#include "VexlorOS/local_runtime/RuntimeLogging.h"
#include "VexlorOS/model/SessionTypes.h"
#include "VexlorOS/platform/async/CancelledError.h"
#include "VexlorOS/platform/async/Settled.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace vexlor {

LocalAgentTurn::LocalAgentTurn(Resources resources, QString sessionId, QString workspaceId, LocalRunnerWork &work,
                               LocalRunnerOutbox &outbox)
    : m_resources(std::move(resources)), m_services(std::make_shared<GeneratedLocalRunnerServices>(m_resources.api)),
      m_sessionId(std::move(sessionId)), m_workspaceId(std::move(workspaceId)), m_work(work), m_outbox(outbox)
{
}

// The task handle cancels its token here: a suspended turn sees that at its next step and ends
// without touching this object again.
LocalAgentTurn::~LocalAgentTurn() = default;

void LocalAgentTurn::seedConversation(const std::vector<TranscriptItem> &items)
{
    for (const TranscriptItem &item : items) {
        if (item.type == TranscriptItemType::userPrompt) {
            if (item.text)
                m_history.push_back({LocalChatMessage::Role::user, *item.text, {}, std::nullopt, std::nullopt});
            if (item.meta)
                if (const auto messageId = LocalToolArguments::text(*item.meta, u"messageId"_s))
                    m_work.markSeen(*messageId);
        } else if (item.type == TranscriptItemType::assistantNarrative && item.text) {
            m_history.push_back({LocalChatMessage::Role::assistant, *item.text, {}, std::nullopt, std::nullopt});
        }
    }
}

void LocalAgentTurn::begin()
{
    // Drains wait for the seeding, so that a prompt seen live meanwhile is not answered with a
    // history that still lacks the session's earlier conversation.
    m_begun = true;
    releaseHeldBackMessages();
    startDrainIfNeeded();
}

void LocalAgentTurn::appendUserMessage(const QString &text)
{
    LocalChatMessage message{LocalChatMessage::Role::user, text, {}, std::nullopt, std::nullopt};
    // Before seeding has laid down the earlier conversation, and while a model call is in
    // flight, the message waits: it belongs after both.
    if (m_modelCallsInFlight > 0 || !m_begun)
        m_heldBackMessages.push_back(std::move(message));
    else
        m_history.push_back(std::move(message));
}

void LocalAgentTurn::releaseHeldBackMessages()
{
    for (auto &message : m_heldBackMessages)
        m_history.push_back(std::move(message));
    m_heldBackMessages.clear();
}

void LocalAgentTurn::cancel()
{
    m_drainTask.cancel();
}

void LocalAgentTurn::stop()
{
    m_stopped = true;
    m_drainTask.cancel();
}

QString LocalAgentTurn::systemPrompt(const QString &folderPath, const QString &operatingSystem)
{
    // The model is told the truth about the host, so it reaches for commands this system has.
    return QStringList{
        u"You are the VexlorOS agent running locally on the user's computer ("_s + operatingSystem +
            u", \"This Computer\" runtime)."_s,
        u"Working directory: "_s + folderPath,
        u"Tools: shell (zsh), read_file, write_file, edit_file, grep, list_dir, show_image, mnemra_recall, ask_question, request_secrets, update_todos, update_plan, spawn_subagent."_s,
        u"File paths are relative to the working directory. Prefer tools over guessing; prefer grep/read_file/edit_file over shell equivalents; verify your work (build/test) when practical. Be concise in your replies."_s,
        u"To show the user an image file, call show_image - never try to inline or base64 image data. Use ask_question only for genuine decisions that block progress. spawn_subagent delegates work to a cloud workspace clone, not this computer. If a few attempts at something fail, stop and answer with what you have instead of retrying variations."_s,
    }
        .join(u'\n');
}

ModelRef LocalAgentTurn::fallbackModel()
{
    return ModelRef{u"unknown"_s, u"vexlor"_s, std::nullopt};
}

std::optional<QString> LocalAgentTurn::modelKey(const CredentialStoreing *credentials)
{
    if (!credentials)
        return std::nullopt;
    try {
        auto key = credentials->readModelKey();
        if (!key || key->isEmpty())
            return std::nullopt;
        return key;
    } catch (...) {
        return std::nullopt; // an unreadable keychain counts as no key
    }
}

void LocalAgentTurn::startDrainIfNeeded()
{
    // One drain at a time, and a new one only after the last has ended, also when that one was
    // cancelled and is still finishing a tool: its late history entries must not land inside
    // the next turn.
    if (m_drainRunning || m_stopped || !m_begun || !m_work.isReady())
        return;
    m_drainRunning = true;
    m_drainTask.start([this](CancelToken token) { return drain(std::move(token)); }, lcRuntime(), "agent turn");
}

void LocalAgentTurn::resumeHeldWork()
{
    if (!m_work.preconditionHold() || m_stopped)
        return;
    if (!m_resources.bindings->folder(m_workspaceId) || !modelKey(m_resources.credentials.get()))
        return;
    m_work.releasePreconditionHold();
    startDrainIfNeeded();
}

QCoro::Task<> LocalAgentTurn::drain(CancelToken token)
{
    const QPointer<LocalAgentTurn> self(this);
    co_await runTurn(token);
    if (!self)
        co_return;
    m_drainRunning = false;
    m_work.drainEnded();
    startDrainIfNeeded();
}

QCoro::Task<LocalAgentTurn::CallLoopEnd> LocalAgentTurn::runCallLoop(ModelRef model, QString apiKey,
                                                                     LocalToolExecutor executor, QString systemPrompt,
                                                                     CancelToken token, QString *failureMessage)
{
    const QPointer<LocalAgentTurn> self(this);
    // Each prompt, and each continuation, has a guard of its own.
    const auto guard = std::make_shared<LoopGuardState>();
    int callsThatAskedForMore = 0;
    for (;;) {
        if (token.isCancelled())
            co_return CallLoopEnd::cancelled;
        // The last call allowed goes without tools, and so does every call after the guard fired.
        const bool offerTools = callsThatAskedForMore != maxModelCallsPerTurn - 1 && !guard->fired;
        const Settled<ModelCallResult> call =
            co_await settle(runModelCall(model, apiKey, executor, systemPrompt, offerTools, guard, token));
        if (!self)
            co_return CallLoopEnd::gone;
        if (call.failure) {
            try {
                std::rethrow_exception(call.failure);
            } catch (const CancelledError &) {
                co_return CallLoopEnd::cancelled;
            } catch (const LocalInferenceError &error) {
                *failureMessage = error.message;
            } catch (...) {
                *failureMessage = LocalServiceTools::describeFailure(call.failure);
            }
            co_return CallLoopEnd::failed;
        }
        const ModelCallResult &result = *call.value;
        if (result.awaiting)
            co_return CallLoopEnd::awaiting;
        if (!result.more)
            co_return CallLoopEnd::finished;
        if (++callsThatAskedForMore == maxModelCallsPerTurn)
            co_return CallLoopEnd::finished;
    }
}

QCoro::Task<> LocalAgentTurn::runTurn(CancelToken token)
{
    const QPointer<LocalAgentTurn> self(this);
    const std::optional<QUrl> folder = m_resources.bindings->folder(m_workspaceId);
    if (!folder) {
        m_outbox.emitStatus(u"failed"_s, u"No local folder bound for this project on this computer"_s);
        // Trying again at once would fail again at once: wait for new work.
        m_work.holdForPrecondition();
        co_return;
    }
    const std::optional<QString> key = modelKey(m_resources.credentials.get());
    if (!key) {
        m_outbox.emitStatus(u"failed"_s, u"Vexlor AI key missing on this computer"_s);
        m_work.holdForPrecondition();
        co_return;
    }

    ModelRef model = fallbackModel();
    {
        const VexlorGeneratedClient api = m_resources.api.cancellable(token);
        const QString sessionId = m_sessionId;
        // Without the session the turn goes on with the fallback model.
        const Settled<Session> session = co_await settle([&] { return api.sessionGet(sessionId); });
        if (session.value)
            model = session.value->model;
    }
    if (!self || token.isCancelled())
        co_return;

    const QString folderPath = folder->toLocalFile();
    const LocalToolExecutor executor(folderPath, LocalToolExecutor::defaultShellTimeout);
    const QString prompt = systemPrompt(folderPath);
    m_outbox.emitStatus(u"busy"_s);

    QString failureMessage;
    CallLoopEnd end = CallLoopEnd::finished;
    bool ranAny = false;
    if (m_work.takeContinuation()) {
        // The follow-up message is in the history already; no prompt is taken.
        ranAny = true;
        end = co_await runCallLoop(model, *key, executor, prompt, token, &failureMessage);
    }
    while ((!ranAny || end == CallLoopEnd::finished) && !token.isCancelled() && !m_work.pendingPrompts().empty()) {
        if (!self)
            co_return;
        const LocalRunnerWork::PendingPrompt next = *m_work.takePrompt();
        m_outbox.appendTranscript(u"user_prompt"_s, std::nullopt, next.text,
                                  JSONObject{{u"messageId"_s, next.messageId}});
        m_history.push_back({LocalChatMessage::Role::user, next.text, {}, std::nullopt, std::nullopt});
        ranAny = true;
        end = co_await runCallLoop(model, *key, executor, prompt, token, &failureMessage);
        if (end == CallLoopEnd::gone)
            co_return;
    }
    if (end == CallLoopEnd::gone || !self)
        co_return;

    switch (end) {
    case CallLoopEnd::finished:
    case CallLoopEnd::cancelled:
        if (!token.isCancelled())
            m_outbox.emitStatus(u"idle"_s);
        break;
    case CallLoopEnd::failed:
        if (!token.isCancelled())
            m_outbox.emitStatus(u"failed"_s, failureMessage);
        break;
    case CallLoopEnd::awaiting: // the session waits for the user's answer
    case CallLoopEnd::gone:
        break;
    }
}

} // namespace vexlor
