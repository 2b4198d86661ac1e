#include "VexlorOS/local_runtime/LocalSessionRunner.h"

#include "VexlorOS/local_runtime/LocalDurableSeq.h"
#include "VexlorOS/local_runtime/LocalInteractionTools.h"
#include "VexlorOS/local_runtime/LocalToolArguments.h"
#include "VexlorOS/local_runtime/LocalWorkspaceBindings.h"
#include "VexlorOS/local_runtime/RuntimeLogging.h"
#include "VexlorOS/platform/async/IntervalWait.h"
#include "VexlorOS/platform/async/Sleep.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace vexlor {
namespace {

// Event data is read as tool arguments are: a JSON string member, or nothing.

} // namespace

LocalSessionRunner::LocalSessionRunner(Services services, QString sessionId, QString workspaceId,
                                       LocalRuntimeIntervals intervals, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_sessionId(std::move(sessionId)),
      m_workspaceId(std::move(workspaceId)),
      m_outbox(
          intervals,
          [this](std::vector<RunnerEvent> batch, CancelToken token) { return append(std::move(batch), token); },
          [this](bool forget) { stop(forget); }),
      m_lease(
          intervals, [this](bool first, CancelToken token) { return claim(first, std::move(token)); },
          [this](bool forget) { stop(forget); }, [this](CancelToken token) { return afterRenewal(std::move(token)); }),
      m_intake(m_services.api, m_sessionId, intervals,
               {
                   .seeded = [this](const std::vector<TranscriptItem> &items) { m_turn.seedConversation(items); },
                   .dispatch = [this](const EventEnvelope &envelope) { dispatch(envelope); },
                   .enqueueAdmittedPrompts =
                       [this](const std::vector<EventEnvelope> &page) { return enqueueAdmittedPrompts(page); },
                   .logReset = [this] { m_work.forgetSequence(); },
               }),
      m_turn({m_services.bindings, m_services.credentials, m_services.api, m_services.inference}, m_sessionId,
             m_workspaceId, m_work, m_outbox)
{
}

// The task handles cancel their tokens here: every suspended task of this runner sees that at
// its next step and ends without touching the runner again.
LocalSessionRunner::~LocalSessionRunner() = default;

void LocalSessionRunner::launch()
{
    m_startTask.start([this](CancelToken token) { return start(std::move(token)); }, lcRuntime(), "runner start");
}

QCoro::Task<> LocalSessionRunner::start(CancelToken token)
{
    // Runs from the event loop, so the engine's call returns (with this runner stored) before
    // anything is sent.
    const bool passed = co_await waitOut(sleepFor, 0ms, token);
    if (!passed)
        co_return;
    const std::optional<RunnerLease> lease = co_await m_lease.claim(token);
    if (token.isCancelled() || !lease)
        co_return;
    // Events queued before the lease was in have not been sent: they are numbered from it now.
    m_outbox.open(lease->lastClientSeq);
    m_lease.startRenewals();
    m_intake.subscribe();
    // A prompt admitted before the control plane has the stream would reach the runner neither
    // live nor through the seeding's replay, and would wait for the next catch-up: seed only
    // once the stream is open (or has failed, which the catch-ups repair).
    co_await m_intake.waitForStream(token);
    if (token.isCancelled() || m_stopped)
        co_return;
    co_await m_intake.seed(token);
    if (token.isCancelled() || m_stopped)
        co_return;
    m_turn.begin();
}

QCoro::Task<RunnerLease> LocalSessionRunner::claim(bool first, CancelToken token)
{
    // Bound to the task's token: a cancelled start or renewal leaves no request behind.
    const VexlorGeneratedClient api = m_services.api.cancellable(token);
    const QString sessionId = m_sessionId;
    LocalWorkspaceBindings &bindings = *m_services.bindings;
    RunnerClaimRequest request{first ? std::optional(bindings.runnerDisplayName()) : std::nullopt,
                               LocalRunnerLease::leaseSeconds, bindings.runnerId()};
    co_return co_await api.sessionRunnerClaim(sessionId, std::move(request));
}

QCoro::Task<qint64> LocalSessionRunner::append(std::vector<RunnerEvent> batch, CancelToken token)
{
    RunnerAppendRequest request;
    request.events = std::move(batch);
    request.generation = m_lease.generation(); // the lease as it stands now, also for older events
    request.runnerId = m_services.bindings->runnerId();
    // Bound to the flush's token: a runner that goes leaves no append in flight.
    const VexlorGeneratedClient api = m_services.api.cancellable(token);
    const QString sessionId = m_sessionId;
    const RunnerAppendResult result = co_await api.sessionRunnerAppend(sessionId, std::move(request));
    co_return result.lastClientSeq;
}

QCoro::Task<> LocalSessionRunner::afterRenewal(CancelToken token)
{
    // Every renewal attempt, also a failed one, is followed by a catch-up of the events.
    co_await m_intake.catchUp(token);
    if (token.isCancelled())
        co_return;
    // Work held back by a missing folder or key goes ahead once they are there again (the
    // folder may come back on disk, or be bound by another window of the app).
    resumeHeldWork();
}

void LocalSessionRunner::stop(bool forget)
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_turn.stop();
    m_lease.release();
    m_intake.close();
    m_outbox.close(); // a flush in progress ends at its next look
    if (forget)
        m_services.bindings->forgetSession(m_sessionId);
    Q_EMIT stopped();
}

void LocalSessionRunner::emitStatus(const QString &lifecycleStatus, const std::optional<QString> &message)
{
    m_outbox.emitStatus(lifecycleStatus, message);
}

void LocalSessionRunner::emitEvent(const QString &type, const JSONObject &data)
{
    m_outbox.emitEvent(type, data);
}

void LocalSessionRunner::resumeHeldWork()
{
    m_turn.resumeHeldWork();
}

void LocalSessionRunner::dispatch(const EventEnvelope &envelope)
{
    const JSONObject &data = envelope.data;
    const auto seq = durableSeq(envelope);
    switch (envelope.type) {
    case EventType::sessionDeleted:
        stop(/*forget=*/true);
        break;
    case EventType::sessionStatus: {
        const auto it = data.find(u"interruptRequested"_s);
        if (it != data.end() && it->second.asBool() && *it->second.asBool())
            interrupt(seq);
        break;
    }
    case EventType::promptAdmitted:
        enqueueAdmittedPrompts({envelope});
        break;
    case EventType::subagentParentSummary: {
        const QString subagentId = LocalToolArguments::text(data, u"subagentId"_s).value_or(u"unknown"_s);
        const QString status = LocalToolArguments::text(data, u"status"_s).value_or(u"done"_s);
        const QString summary = LocalToolArguments::text(data, u"summary"_s).value_or(status);
        addFollowUp(u"Subagent "_s + subagentId + u" "_s + status + u". Outcome: "_s + summary + u". "_s +
                        u"Write a very short report of this outcome for the user."_s,
                    seq);
        break;
    }
    case EventType::questionAnswered:
        addFollowUp(u"User answered: "_s + LocalInteractionTools::answerSummary(data), seq);
        break;
    case EventType::questionCancelled:
        addFollowUp(u"User cancelled the question."_s, seq);
        break;
    case EventType::secretStored:
        addFollowUp(u"Secret "_s + LocalInteractionTools::storedSecretNames(data) + u" stored."_s, seq);
        break;
    default:
        break;
    }
}

size_t LocalSessionRunner::enqueueAdmittedPrompts(const std::vector<EventEnvelope> &envelopes)
{
    const size_t queued = m_work.admit(envelopes);
    m_turn.startDrainIfNeeded();
    return queued;
}

void LocalSessionRunner::interrupt(std::optional<qint64> seq)
{
    if (m_work.interrupt(seq, m_turn.isDraining()))
        m_turn.cancel();
}

void LocalSessionRunner::addFollowUp(const QString &text, std::optional<qint64> seq)
{
    m_turn.appendUserMessage(text);
    m_work.oweContinuation(seq);
    m_turn.startDrainIfNeeded();
}

} // namespace vexlor

#include "moc_LocalSessionRunner.cpp"
