#pragma once

#include "VexlorOS/client/VexlorGeneratedClient.h"
#include "VexlorOS/local_runtime/LocalAgentTurn.h"
#include "VexlorOS/local_runtime/LocalChatMessage.h"
#include "VexlorOS/local_runtime/LocalInferenceClient.h"
#include "VexlorOS/local_runtime/LocalRunnerIntake.h"
#include "VexlorOS/local_runtime/LocalRunnerLease.h"
#include "VexlorOS/local_runtime/LocalRunnerOutbox.h"
#include "VexlorOS/local_runtime/LocalRunnerWork.h"
#include "VexlorOS/local_runtime/LocalRuntimeIntervals.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/JSONValue.h"
#include "VexlorOS/platform/async/TaskHandle.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace vexlor {

class CredentialStoreing;
class LocalWorkspaceBindings;

// This computer's worker for one local session. It claims the session from the control plane
// and reports what happens as numbered runner events; it is the one object the engine keeps for
// the session, and it wires together the parts that do the work: the lease, the outbox of runner
// events, the intake of the session's events, the owed work and the agent's turns. Made and
// started only by the engine, which owns it and hands it the services it uses; it knows nothing
// of the engine, and says that it stopped with `stopped`. Main thread only: its tasks and its
// network calls all resume there, so its state needs no lock.
class LocalSessionRunner : public QObject {
    Q_OBJECT
public:
    // What the runner uses of the runtime around it, shared with the other runners.
    struct Services {
        std::shared_ptr<LocalWorkspaceBindings> bindings;      // folders, this computer's runner id
        std::shared_ptr<const CredentialStoreing> credentials; // the model key; may be null
        VexlorGeneratedClient api;                             // the control plane, the event stream included
        LocalInferenceClient inference;                        // the model calls
    };

    LocalSessionRunner(Services services, QString sessionId, QString workspaceId, LocalRuntimeIntervals intervals = {},
                       QObject *parent = nullptr);
    ~LocalSessionRunner() override;

    // Runs the start sequence in a task of its own, from the event loop (never inside the call).
    void launch();

    // Stops the runner for good; only the first call does anything. Running work is cancelled,
    // except a flush in progress, which ends at its next look. With `forget` the session is no
    // longer resumed at the next launch.
    void stop(bool forget);

    // Queue one runner event (for the runner's own reports). Nothing is queued (and no number
    // used) once the runner stopped. Before the first claim has been answered nothing is sent:
    // the events wait for the lease.
    void emitStatus(const QString &lifecycleStatus, const std::optional<QString> &message = std::nullopt);
    void emitEvent(const QString &type, const JSONObject &data);

    // Work held back because the folder or the model key was missing goes ahead once both are
    // there; otherwise nothing happens.
    void resumeHeldWork();
    // A first claim that failed on the network and waits to be tried again is tried at once.
    void retryClaimNow() { m_lease.retryNow(); }

    const std::vector<LocalChatMessage> &history() const { return m_turn.history(); }
    const std::deque<LocalRunnerWork::PendingPrompt> &pendingPrompts() const { return m_work.pendingPrompts(); }
    bool pendingContinuation() const { return m_work.pendingContinuation(); }
    bool interruptHold() const { return m_work.interruptHold(); }
    bool isDraining() const { return m_turn.isDraining(); }
    qint64 lastDurableSeq() const { return m_intake.lastDurableSeq(); }
    bool sseFailed() const { return m_intake.sseFailed(); }
    bool isCatchingUp() const { return m_intake.isCatchingUp(); }
    // Whether the seeding is done (drains may start).
    bool isIntakeReady() const { return m_turn.hasBegun(); }
    // Whether the stream of the last subscription has opened (its head arrived).
    bool isStreamOpen() const { return m_intake.isStreamOpen(); }

    const QString &sessionId() const { return m_sessionId; }
    const QString &workspaceId() const { return m_workspaceId; }
    qint64 generation() const { return m_lease.generation(); }
    qint64 nextClientSeq() const { return m_outbox.nextClientSeq(); }
    // Not yet acknowledged, in clientSeq order.
    const std::deque<RunnerEvent> &outbox() const { return m_outbox.events(); }
    bool isStopped() const { return m_stopped; }
    bool isFlushing() const { return m_outbox.isFlushing(); }
    // Whether the first claim has been answered with a lease.
    bool holdsLease() const { return m_lease.holdsLease(); }

Q_SIGNALS:
    // The runner stopped for good (once, from inside `stop`): its owner lets it go. It is still
    // running code when this is emitted, so it is deleted from the event loop, not at once.
    void stopped();

private:
    QCoro::Task<> start(CancelToken token);
    // The control-plane calls of the lease and the outbox.
    QCoro::Task<RunnerLease> claim(bool first, CancelToken token);
    QCoro::Task<qint64> append(std::vector<RunnerEvent> batch, CancelToken token);
    QCoro::Task<> afterRenewal(CancelToken token);
    // One event of the session, taken in by the intake: what it asks of the runner.
    void dispatch(const EventEnvelope &envelope);
    size_t enqueueAdmittedPrompts(const std::vector<EventEnvelope> &envelopes);
    void interrupt(std::optional<qint64> seq);
    void addFollowUp(const QString &text, std::optional<qint64> seq);

    const Services m_services;
    const QString m_sessionId;
    const QString m_workspaceId;
    bool m_stopped = false;
    LocalRunnerWork m_work;
    LocalRunnerOutbox m_outbox;
    LocalRunnerLease m_lease;
    LocalRunnerIntake m_intake;
    LocalAgentTurn m_turn;
    TaskHandle m_startTask;
};

} // namespace vexlor
