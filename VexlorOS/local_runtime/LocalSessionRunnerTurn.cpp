// The agent turn: the drain that takes the owed continuation and the queued prompts one after
// another, runs their model calls and reports the session's status.

#include "VexlorOS/local_runtime/LocalAgentEngine.h"
#include "VexlorOS/local_runtime/LocalInferenceEvent.h"
#include "VexlorOS/local_runtime/LocalServiceTools.h"
#include "VexlorOS/local_runtime/LocalSessionRunner.h"
#include "VexlorOS/local_runtime/RuntimeLogging.h"
#include "VexlorOS/model/SessionTypes.h"
#include "VexlorOS/platform/async/CancelledError.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace vexlor {

QString LocalSessionRunner::systemPrompt(const QString &folderPath, const QString &operatingSystem)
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

ModelRef LocalSessionRunner::fallbackModel()
{
    return ModelRef{u"unknown"_s, u"vexlor"_s, std::nullopt};
}

void LocalSessionRunner::startDrainIfNeeded()
{
    // One drain at a time, and a new one only after the last has ended, also when that one was
    // cancelled and is still finishing a tool: its late history entries must not land inside
    // the next turn.
    if (m_drainRunning || m_stopped || m_interruptHold || m_preconditionHold || !m_intakeReady)
        return;
    if (m_pendingPrompts.empty() && !m_pendingContinuation)
        return;
    m_drainRunning = true;
    m_drainTask.start([this](CancelToken token) { return drain(std::move(token)); }, lcRuntime(), "agent turn");
}

void LocalSessionRunner::resumeHeldWork()
{
    if (!m_preconditionHold || m_stopped)
        return;
    const QPointer<LocalAgentEngine> engine = m_engine;
    if (!engine || !engine->bindings().folder(m_workspaceId) || !engine->modelKey())
        return;
    m_preconditionHold = false;
    startDrainIfNeeded();
}

QCoro::Task<> LocalSessionRunner::drain(CancelToken token)
{
    const QPointer<LocalSessionRunner> self(this);
    co_await runTurn(token);
    if (!self)
        co_return;
    m_drainRunning = false;
    m_turnSeq.reset();
    m_turnTaken = false;
    startDrainIfNeeded();
}

QCoro::Task<LocalSessionRunner::CallLoopEnd> LocalSessionRunner::runCallLoop(ModelRef model, QString apiKey,
                                                                             LocalToolExecutor executor,
                                                                             QString systemPrompt, CancelToken token,
                                                                             QString *failureMessage)
{
    const QPointer<LocalSessionRunner> self(this);
    // Each prompt, and each continuation, has a guard of its own.
    const auto guard = std::make_shared<LoopGuardState>();
    int callsThatAskedForMore = 0;
    for (;;) {
        if (token.isCancelled())
            co_return CallLoopEnd::cancelled;
        // The last call allowed goes without tools, and so does every call after the guard fired.
        const bool offerTools = callsThatAskedForMore != maxModelCallsPerTurn - 1 && !guard->fired;
        ModelCallResult result;
        std::exception_ptr failure;
        try {
            result = co_await runModelCall(model, apiKey, executor, systemPrompt, offerTools, guard, token);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return CallLoopEnd::gone;
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const CancelledError &) {
                co_return CallLoopEnd::cancelled;
            } catch (const LocalInferenceError &error) {
                *failureMessage = error.message;
            } catch (...) {
                *failureMessage = LocalServiceTools::describeFailure(failure);
            }
            co_return CallLoopEnd::failed;
        }
        if (result.awaiting)
            co_return CallLoopEnd::awaiting;
        if (!result.more)
            co_return CallLoopEnd::finished;
        if (++callsThatAskedForMore == maxModelCallsPerTurn)
            co_return CallLoopEnd::finished;
    }
}

QCoro::Task<> LocalSessionRunner::runTurn(CancelToken token)
{
    const QPointer<LocalSessionRunner> self(this);
    const QPointer<LocalAgentEngine> engine = m_engine;
    if (!engine)
        co_return;

    const std::optional<QUrl> folder = engine->bindings().folder(m_workspaceId);
    if (!folder) {
        emitStatus(u"failed"_s, u"No local folder bound for this project on this computer"_s);
        // Trying again at once would fail again at once: wait for new work.
        m_preconditionHold = true;
        co_return;
    }
    const std::optional<QString> key = engine->modelKey();
    if (!key) {
        emitStatus(u"failed"_s, u"Vexlor AI key missing on this computer"_s);
        m_preconditionHold = true;
        co_return;
    }

    ModelRef model = fallbackModel();
    {
        const VexlorGeneratedClient api = engine->api().cancellable(token);
        const QString sessionId = m_sessionId;
        try {
            const Session session = co_await api.sessionGet(sessionId);
            model = session.model;
        } catch (...) {
            // The turn goes on with the fallback model.
        }
    }
    if (!self || token.isCancelled())
        co_return;

    const QString folderPath = folder->toLocalFile();
    const LocalToolExecutor executor(folderPath, LocalToolExecutor::defaultShellTimeout);
    const QString prompt = systemPrompt(folderPath);
    emitStatus(u"busy"_s);

    QString failureMessage;
    CallLoopEnd end = CallLoopEnd::finished;
    bool ranAny = false;
    if (m_pendingContinuation) {
        // The follow-up message is in the history already; no prompt is taken.
        m_pendingContinuation = false;
        m_turnSeq = m_continuationSeq;
        m_turnTaken = true;
        ranAny = true;
        end = co_await runCallLoop(model, *key, executor, prompt, token, &failureMessage);
    }
    while ((!ranAny || end == CallLoopEnd::finished) && !token.isCancelled() && !m_pendingPrompts.empty()) {
        if (!self)
            co_return;
        const PendingPrompt next = m_pendingPrompts.front();
        m_pendingPrompts.pop_front();
        m_turnSeq = next.seq;
        m_turnTaken = true;
        appendTranscript(u"user_prompt"_s, std::nullopt, next.text, JSONObject{{u"messageId"_s, next.messageId}});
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
            emitStatus(u"idle"_s);
        break;
    case CallLoopEnd::failed:
        if (!token.isCancelled())
            emitStatus(u"failed"_s, failureMessage);
        break;
    case CallLoopEnd::awaiting: // the session waits for the user's answer
    case CallLoopEnd::gone:
        break;
    }
}

} // namespace vexlor
