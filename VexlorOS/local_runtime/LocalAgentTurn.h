#pragma once

#include "VexlorOS/client/VexlorGeneratedClient.h"
#include "VexlorOS/local_runtime/LocalChatMessage.h"
#include "VexlorOS/local_runtime/LocalInferenceClient.h"
#include "VexlorOS/local_runtime/LocalLoopGuard.h"
#include "VexlorOS/local_runtime/LocalToolExecutor.h"
#include "VexlorOS/model/ModelRef.h"
#include "VexlorOS/model/TranscriptTypes.h"
#include "VexlorOS/platform/async/TaskHandle.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSysInfo>

#include <memory>
#include <vector>

namespace vexlor {

class CredentialStoreing;
class LocalRunnerOutbox;
class LocalRunnerServicing;
class LocalRunnerWork;
class LocalWorkspaceBindings;

// The agent side of a session runner: the conversation with the model and the turns that take
// the owed work from `work` one after another, each a series of model calls whose tool calls
// are run in the session's folder, reported through `outbox`. One drain of work runs at a time.
// Main thread only.
class LocalAgentTurn : public QObject {
public:
    static constexpr int maxModelCallsPerTurn = 40;

    // What the turns use of the runtime around them. The folder bound to the project and the
    // model key are looked up at every turn, since either may come (or go) between turns.
    struct Resources {
        std::shared_ptr<const LocalWorkspaceBindings> bindings;
        std::shared_ptr<const CredentialStoreing> credentials; // may be null: no model key
        VexlorGeneratedClient api;                             // the session's record, the service tools
        LocalInferenceClient inference;                        // the model calls
    };

    // `work` and `outbox` belong to the same runner and outlive this object.
    LocalAgentTurn(Resources resources, QString sessionId, QString workspaceId, LocalRunnerWork &work,
                   LocalRunnerOutbox &outbox);
    ~LocalAgentTurn() override;

    // The session's earlier conversation, from its transcript: laid down before any turn runs.
    void seedConversation(const std::vector<TranscriptItem> &items);
    // Seeding is done: turns may run from now on.
    void begin();
    bool hasBegun() const { return m_begun; }
    // Starts the drain of owed work unless one runs, the work is held or there is none.
    void startDrainIfNeeded();
    // Work held back because the folder or the model key was missing goes ahead once both are
    // there; otherwise nothing happens.
    void resumeHeldWork();
    // Cancels the running drain (an interrupt); a new one starts only after it has ended.
    void cancel();
    // Runs no more turns.
    void stop();
    // Adds a user message (a follow-up) to the conversation, or holds it back while a model call
    // is in flight or the conversation is not seeded yet, so that it lands after both.
    void appendUserMessage(const QString &text);

    const std::vector<LocalChatMessage> &history() const { return m_history; }
    // Until the drain task's body has ended, cancelled or not.
    bool isDraining() const { return m_drainRunning; }

    // `operatingSystem` names the host's system as its users know it ("Debian GNU/Linux 12 (bookworm)").
    static QString systemPrompt(const QString &folderPath,
                                const QString &operatingSystem = QSysInfo::prettyProductName());
    // Counts the call; true when it is not to be run.
    static bool checkLoopGuard(LoopGuardState &guard, const QString &name, const QString &argumentsJSON);
    static QString loopGuardMessage();
    // The stored model key; nothing when there is no store, no key or an empty one, or when it
    // cannot be read.
    static std::optional<QString> modelKey(const CredentialStoreing *credentials);

private:
    // What a model call tells its turn: `more` when tools were called and handled (the model is
    // to be called again), `awaiting` when a question or a secret request now waits for the user.
    struct ModelCallResult {
        bool more = false;
        bool awaiting = false;
    };
    enum class CallLoopEnd { finished, awaiting, cancelled, failed, gone };

    // The model of a session whose record could not be read.
    static ModelRef fallbackModel();

    QCoro::Task<> drain(CancelToken token);
    // Runs the owed work: the continuation first, then the prompts in order. Never fails; every
    // failure ends as a status or as nothing.
    QCoro::Task<> runTurn(CancelToken token);
    QCoro::Task<CallLoopEnd> runCallLoop(ModelRef model, QString apiKey, LocalToolExecutor executor,
                                         QString systemPrompt, CancelToken token, QString *failureMessage);
    // One streamed request with the history and its tool calls. Fails with the error that ended
    // the stream, or with CancelledError once `token` is cancelled.
    QCoro::Task<ModelCallResult> runModelCall(ModelRef model, QString apiKey, LocalToolExecutor executor,
                                              QString systemPrompt, bool offerTools,
                                              std::shared_ptr<LoopGuardState> loopGuard, CancelToken token);
    QCoro::Task<ModelCallResult> modelCallBody(ModelRef model, QString apiKey, LocalToolExecutor executor,
                                               QString systemPrompt, bool offerTools,
                                               std::shared_ptr<LoopGuardState> loopGuard, CancelToken token);
    QCoro::Task<LocalToolResult> dispatchTool(LocalToolCall call, JSONObject arguments, LocalToolExecutor executor,
                                              CancelToken token);
    // Answers the tool calls from `first` on that were not run, so that every call of the
    // assistant message has its reply.
    void answerSkippedCalls(const std::vector<LocalToolCall> &calls, size_t first, const QString &reason);
    void releaseHeldBackMessages();

    const Resources m_resources;
    const std::shared_ptr<LocalRunnerServicing> m_services; // over m_resources.api
    const QString m_sessionId;
    const QString m_workspaceId;
    LocalRunnerWork &m_work;
    LocalRunnerOutbox &m_outbox;
    bool m_begun = false; // seeding done: drains may start
    bool m_stopped = false;
    bool m_drainRunning = false;
    std::vector<LocalChatMessage> m_history;
    int m_modelCallsInFlight = 0;
    std::vector<LocalChatMessage> m_heldBackMessages;
    TaskHandle m_drainTask; // the loop of agent turns
};

} // namespace vexlor
