#pragma once

#include "VexlorOS/local_runtime/LocalRunnerEventQueue.h"
#include "VexlorOS/local_runtime/LocalRuntimeIntervals.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/JSONValue.h"
#include "VexlorOS/platform/async/TaskHandle.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <optional>

namespace vexlor {

class LocalAgentEngine;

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
    // Starts the flush unless one runs; a running flush keeps sending while events wait.
    void scheduleFlush();

    const QString &sessionId() const { return m_sessionId; }
    const QString &workspaceId() const { return m_workspaceId; }
    qint64 generation() const { return m_generation; }
    qint64 nextClientSeq() const { return m_nextClientSeq; }
    const std::deque<RunnerEvent> &outbox() const { return m_outbox; }
    bool isStopped() const { return m_stopped; }
    bool isFlushing() const { return m_flushRunning; }

private:
    QCoro::Task<> start(CancelToken token);
    // The first claim; on failure the runner stops (and forgets a session the control plane
    // does not know). Returns whether the lease was taken.
    QCoro::Task<bool> claim(CancelToken token);
    void renewLease();
    QCoro::Task<> renewLoop(CancelToken token);
    QCoro::Task<> flushTask(CancelToken token);
    QCoro::Task<> flush(CancelToken token);

    QPointer<LocalAgentEngine> m_engine;
    const QString m_sessionId;
    const QString m_workspaceId;
    const LocalRuntimeIntervals m_intervals;
    qint64 m_generation = 1;
    qint64 m_nextClientSeq = 1;
    std::deque<RunnerEvent> m_outbox; // not yet acknowledged, in clientSeq order
    bool m_flushRunning = false;
    bool m_stopped = false;

    TaskHandle m_startTask;
    TaskHandle m_flushTask;
    TaskHandle m_drainTask; // the loop of agent turns; cancelled by a stop
    TaskHandle m_renewTask;
};

} // namespace vexlor
