#pragma once

#include "VexlorOS/client/RecentEventWindow.h"
#include "VexlorOS/local_runtime/LocalChatMessage.h"
#include "VexlorOS/local_runtime/LocalLoopGuard.h"
#include "VexlorOS/local_runtime/LocalRunnerEventQueue.h"
#include "VexlorOS/local_runtime/LocalRuntimeIntervals.h"
#include "VexlorOS/local_runtime/LocalToolExecutor.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/JSONValue.h"
#include "VexlorOS/model/ModelRef.h"
#include "VexlorOS/platform/async/TaskHandle.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSysInfo>

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace vexlor {

class LocalAgentEngine;
class LocalRunnerServicing;
class VexlorSSESubscription;

// This computer's worker for one local session. It claims the session from the control plane
// (a 60-second lease, renewed every 30 seconds) and reports what happens as numbered runner
// events, sent in ordered batches from its outbox. Made and started only by the engine, which
// owns it; it holds the engine weakly. Main thread only: its tasks and its network calls all
// resume there, so its fields need no lock.
class LocalSessionRunner : public QObject {
public:
    static constexpr qint64 leaseSeconds = 60;
    static constexpr qsizetype batchLimit = 100;

    LocalSessionRunner(LocalAgentEngine *engine, QString sessionId, QString workspaceId,
                       LocalRuntimeIntervals intervals = {});
    ~LocalSessionRunner() override;

    // Runs the start sequence in a task of its own, from the event loop (never inside the call).
    void launch();

    // Stops the runner for good; only the first call does anything. Running work is cancelled,
    // except a flush in progress, which ends at its next look at `isStopped`. With `forget` the
    // session is no longer resumed at the next launch.
    void stop(bool forget);

    // Queue one runner event. Nothing is queued (and no number used) once the runner stopped.
    void emitStatus(const QString &lifecycleStatus, const std::optional<QString> &message = std::nullopt);
    void appendTranscript(const QString &type, const std::optional<QString> &id, const std::optional<QString> &text,
                          const JSONObject &meta);
    void emitEvent(const QString &type, const JSONObject &data);
    // Queues an event of `kind` carrying `payload` in the payload field of that name.
    void enqueue(const QString &kind, JSONObject payload);
    // `enqueue` for the runner's own tools; safe to call after the runner has gone.
    LocalRunnerEventQueue eventQueue();
    // Starts the flush unless one runs; a running flush keeps sending while events wait. Before
    // the first claim has been answered nothing is sent: the events wait for the lease.
    void scheduleFlush();

    // An admitted prompt waiting for its turn, with the durable sequence number of its admission
    // when it had one.
    struct PendingPrompt {
        QString messageId;
        QString text;
        std::optional<qint64> seq;
        bool operator==(const PendingPrompt &) const = default;
    };
    // What a model call tells its turn: `more` when tools were called and handled (the model is
    // to be called again), `awaiting` when a question or a secret request now waits for the user.
    struct ModelCallResult {
        bool more = false;
        bool awaiting = false;
        bool operator==(const ModelCallResult &) const = default;
    };

    static constexpr int maxModelCallsPerTurn = 40;
    static constexpr qint64 pageLimit = 100;

    // ---- event intake (LocalSessionRunnerIntake.cpp)
    // (Re)opens the runner's own event stream for its session.
    void subscribe();
    // Waits until the stream opened by the last `subscribe` is open or has failed, at most the
    // stream open limit.
    QCoro::Task<> waitForStream(CancelToken token);
    // Once at start: history, seen message ids, first sequence number and waiting prompts.
    QCoro::Task<> seedHistory(CancelToken token);
    // One event of the session, live or from a catch-up page.
    void handleServerEvent(const EventEnvelope &envelope, bool fromCatchUp);
    // Replays what came after the last taken-in event and repairs the stream.
    QCoro::Task<> catchUp(CancelToken token);
    // Whether the control plane's event log was found reset (and the position moved back).
    QCoro::Task<bool> detectRewind(CancelToken token);
    // Whether prompts that the stream missed were found on the first replay page and queued.
    QCoro::Task<bool> adoptFirstPagePrompts(CancelToken token);
    // Returns how many prompts were queued.
    size_t enqueueAdmittedPrompts(const std::vector<EventEnvelope> &envelopes);
    // Stable order of a replay page: by durable sequence number, events without one last.
    static std::vector<EventEnvelope> sortedPage(std::vector<EventEnvelope> envelopes);

    // ---- agent turn (LocalSessionRunnerTurn.cpp)
    // Starts the drain of queued work unless one runs, the runner is held or there is no work.
    void startDrainIfNeeded();
    // Runs the queued work: the pending continuation first, then the prompts in order. Never
    // fails; every failure ends as a status or as nothing.
    QCoro::Task<> runTurn(CancelToken token);
    // `operatingSystem` names the host's system as its users know it ("Debian GNU/Linux 12 (bookworm)").
    static QString systemPrompt(const QString &folderPath,
                                const QString &operatingSystem = QSysInfo::prettyProductName());
    // Work held back because the folder or the model key was missing goes ahead once both are
    // there; otherwise nothing happens.
    void resumeHeldWork();
    static ModelRef fallbackModel();

    // ---- model call (LocalSessionRunnerModelCall.cpp)
    // One streamed request with the history and its tool calls. Fails with the error that ended
    // the stream, or with CancelledError once `token` is cancelled.
    QCoro::Task<ModelCallResult> runModelCall(ModelRef model, QString apiKey, LocalToolExecutor executor,
                                              QString systemPrompt, bool offerTools,
                                              std::shared_ptr<LoopGuardState> loopGuard, CancelToken token);
    // Counts the call; true when it is not to be run.
    static bool checkLoopGuard(LoopGuardState &guard, const QString &name, const QString &argumentsJSON);
    static QString loopGuardMessage();

    const std::vector<LocalChatMessage> &history() const { return m_history; }
    const std::deque<PendingPrompt> &pendingPrompts() const { return m_pendingPrompts; }
    bool pendingContinuation() const { return m_pendingContinuation; }
    bool interruptHold() const { return m_interruptHold; }
    bool isDraining() const { return m_drainRunning; }
    qint64 lastDurableSeq() const { return m_lastDurableSeq; }
    bool sseFailed() const { return m_sseFailed; }
    bool isCatchingUp() const { return m_catchUpRunning; }
    bool isIntakeReady() const { return m_intakeReady; }
    // Whether the stream of the last `subscribe` has opened (its head arrived).
    bool isStreamOpen() const { return m_streamOpen; }

    const QString &sessionId() const { return m_sessionId; }
    const QString &workspaceId() const { return m_workspaceId; }
    qint64 generation() const { return m_generation; }
    qint64 nextClientSeq() const { return m_nextClientSeq; }
    const std::deque<RunnerEvent> &outbox() const { return m_outbox; }
    bool isStopped() const { return m_stopped; }
    bool isFlushing() const { return m_flushRunning; }
    // Whether the first claim has been answered with a lease.
    bool holdsLease() const { return m_leaseHeld; }

private:
    QCoro::Task<> start(CancelToken token);
    // The first claim; on failure the runner stops (and forgets a session the control plane
    // does not know). Returns whether the lease was taken.
    QCoro::Task<bool> claim(CancelToken token);
    void renewLease();
    QCoro::Task<> renewLoop(CancelToken token);
    QCoro::Task<> flushTask(CancelToken token);
    QCoro::Task<> flush(CancelToken token);

    // Intake helpers.
    void startCatchUp();
    void startRewindCheck();
    void onStreamOpened(quint64 streamGeneration);
    void onStreamError(quint64 streamGeneration);
    // Records a durable event as taken in; false when it was taken in before.
    bool takeIn(const EventEnvelope &envelope);
    void dispatch(const EventEnvelope &envelope);
    void handleInterruptRequest(std::optional<qint64> seq);
    void addFollowUp(const QString &text, std::optional<qint64> seq);
    // Forgets the sequence numbers that order work against interrupts (the log was reset).
    void forgetWorkSequence();

    // Turn helpers.
    enum class CallLoopEnd { finished, awaiting, cancelled, failed, gone };
    QCoro::Task<> drain(CancelToken token);
    QCoro::Task<CallLoopEnd> runCallLoop(ModelRef model, QString apiKey, LocalToolExecutor executor,
                                         QString systemPrompt, CancelToken token, QString *failureMessage);
    QCoro::Task<ModelCallResult> modelCallBody(ModelRef model, QString apiKey, LocalToolExecutor executor,
                                               QString systemPrompt, bool offerTools,
                                               std::shared_ptr<LoopGuardState> loopGuard, CancelToken token);
    QCoro::Task<LocalToolResult> dispatchTool(LocalToolCall call, JSONObject arguments, LocalToolExecutor executor,
                                              CancelToken token);
    // Answers the tool calls from `first` on that were not run, so that every call of the
    // assistant message has its reply.
    void answerSkippedCalls(const std::vector<LocalToolCall> &calls, size_t first, const QString &reason);
    // Adds a user message to the history, or holds it back while a model call is in flight so
    // that it lands after that call's tool replies.
    void appendUserMessage(const QString &text);
    void releaseHeldBackMessages();
    std::shared_ptr<LocalRunnerServicing> services();

    QPointer<LocalAgentEngine> m_engine;
    const QString m_sessionId;
    const QString m_workspaceId;
    const LocalRuntimeIntervals m_intervals;
    qint64 m_generation = 1;
    qint64 m_nextClientSeq = 1;
    std::deque<RunnerEvent> m_outbox; // not yet acknowledged, in clientSeq order
    // The first claim has been answered. Until then queued events are not sent, and their
    // numbers are provisional: the lease says where the numbering goes on.
    bool m_leaseHeld = false;
    bool m_flushRunning = false;
    bool m_stopped = false;

    // Event intake.
    std::shared_ptr<VexlorSSESubscription> m_subscription;
    quint64 m_streamGeneration = 0; // errors of an older stream are ignored
    bool m_sseFailed = false;
    bool m_streamOpen = false;
    // Cancelled once the current stream has opened or failed: ends the start's wait for it.
    CancelToken m_streamSettled;
    bool m_catchUpRunning = false;
    bool m_intakeReady = false; // seeding done: drains may start
    qint64 m_lastDurableSeq = -1;
    std::set<QString> m_seenMessageIds;
    // Durable events already taken in (the newest few thousand).
    RecentEventWindow m_takenEvents;

    // Work and turns.
    std::deque<PendingPrompt> m_pendingPrompts;
    bool m_pendingContinuation = false;
    std::optional<qint64> m_continuationSeq; // newest follow-up that owes the continuation
    bool m_interruptHold = false;
    // A drain ended on a precondition (no folder, no key): wait for new work before trying again.
    bool m_preconditionHold = false;
    bool m_drainRunning = false;     // until the drain task's body has ended, cancelled or not
    std::optional<qint64> m_turnSeq; // durable number of the work the running turn took
    bool m_turnTaken = false;        // the running drain has taken work (m_turnSeq is its number)
    std::vector<LocalChatMessage> m_history;
    int m_modelCallsInFlight = 0;
    std::vector<LocalChatMessage> m_heldBackMessages;
    std::shared_ptr<LocalRunnerServicing> m_services;

    TaskHandle m_startTask;
    TaskHandle m_flushTask;
    TaskHandle m_drainTask; // the loop of agent turns; cancelled by a stop
    TaskHandle m_renewTask;
    TaskHandle m_catchUpTask;
    TaskHandle m_rewindTask;
};

} // namespace vexlor
