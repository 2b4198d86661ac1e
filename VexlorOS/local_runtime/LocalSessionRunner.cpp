#include "VexlorOS/local_runtime/LocalSessionRunner.h"

#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/client/VexlorSSEClient.h"
#include "VexlorOS/local_runtime/LocalAgentEngine.h"
#include "VexlorOS/local_runtime/RuntimeLogging.h"
#include "VexlorOS/platform/async/CancelledError.h"
#include "VexlorOS/platform/async/Sleep.h"

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace vexlor {
namespace {

// The payload field of each kind: a runner event carries exactly the one named like its kind.
using PayloadField = std::optional<JSONObject> RunnerEvent::*;
constexpr std::array<std::pair<std::u16string_view, PayloadField>, 8> payloadFields = {{
    {u"status", &RunnerEvent::status},
    {u"transcript", &RunnerEvent::transcript},
    {u"event", &RunnerEvent::event},
    {u"usage", &RunnerEvent::usage},
    {u"question", &RunnerEvent::question},
    {u"secrets", &RunnerEvent::secrets},
    {u"todos", &RunnerEvent::todos},
    {u"plan", &RunnerEvent::plan},
}};

bool isCode(const VexlorAPIError &error, QStringView code)
{
    return error.code == code;
}

} // namespace

LocalSessionRunner::LocalSessionRunner(LocalAgentEngine *engine, QString sessionId, QString workspaceId,
                                       LocalRuntimeIntervals intervals)
    : QObject(engine), m_engine(engine), m_sessionId(std::move(sessionId)), m_workspaceId(std::move(workspaceId)),
      m_intervals(intervals)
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
    try {
        // Runs from the event loop, so the engine's call returns (with this runner stored)
        // before anything is sent.
        co_await sleepFor(0ms, token);
    } catch (const CancelledError &) {
        co_return;
    }
    if (!m_engine)
        co_return;
    const bool claimed = co_await claim(token);
    if (token.isCancelled() || !claimed)
        co_return;
    renewLease();
    subscribe();
    // A prompt admitted before the control plane has the stream would reach the runner neither
    // live nor through the seeding's replay, and would wait for the next catch-up: seed only
    // once the stream is open (or has failed, which the catch-ups repair).
    co_await waitForStream(token);
    if (token.isCancelled() || m_stopped)
        co_return;
    co_await seedHistory(token);
    if (token.isCancelled() || m_stopped)
        co_return;
    // Drains wait for the seeding, so that a prompt seen live meanwhile is not answered with a
    // history that still lacks the session's earlier conversation.
    m_intakeReady = true;
    releaseHeldBackMessages();
    startDrainIfNeeded();
}

QCoro::Task<bool> LocalSessionRunner::claim(CancelToken token)
{
    const QPointer<LocalAgentEngine> engine = m_engine;
    if (!engine)
        co_return false;
    // Bound to the task's token: a cancelled start leaves no request behind.
    const VexlorGeneratedClient api = engine->api().cancellable(token);
    const QString sessionId = m_sessionId;
    RunnerClaimRequest request{engine->bindings().runnerDisplayName(), leaseSeconds, engine->bindings().runnerId()};
    try {
        const RunnerLease lease = co_await api.sessionRunnerClaim(sessionId, std::move(request));
        if (token.isCancelled())
            co_return false;
        m_generation = lease.generation;
        // Numbering goes on after the last event the control plane already holds. Events queued
        // before the lease was in have not been sent: they take the first numbers, so that no
        // number goes to two events (the control plane would keep only the first of them).
        m_nextClientSeq = lease.lastClientSeq + 1;
        for (RunnerEvent &event : m_outbox)
            event.clientSeq = m_nextClientSeq++;
        m_leaseHeld = true;
        scheduleFlush();
        co_return true;
    } catch (const VexlorAPIError &error) {
        if (token.isCancelled())
            co_return false;
        stop(/*forget=*/error.status == 404);
    } catch (...) {
        if (token.isCancelled())
            co_return false;
        stop(/*forget=*/false);
    }
    co_return false;
}

void LocalSessionRunner::renewLease()
{
    m_renewTask.start([this](CancelToken token) { return renewLoop(std::move(token)); }, lcRuntime(), "lease renewal");
}

QCoro::Task<> LocalSessionRunner::renewLoop(CancelToken token)
{
    for (;;) {
        if (token.isCancelled() || m_stopped)
            co_return;
        try {
            co_await m_intervals.wait(m_intervals.leaseRenewal, token);
        } catch (const CancelledError &) {
            co_return; // only a stop or the runner's end cancels the renewal
        }
        const QPointer<LocalAgentEngine> engine = m_engine;
        if (!engine || m_stopped)
            co_return;
        const VexlorGeneratedClient api = engine->api().cancellable(token);
        const QString sessionId = m_sessionId;
        RunnerClaimRequest request{std::nullopt, leaseSeconds, engine->bindings().runnerId()};
        try {
            const RunnerLease lease = co_await api.sessionRunnerClaim(sessionId, std::move(request));
            if (token.isCancelled())
                co_return;
            // The numbering stays: only this runner has appended since the first claim.
            m_generation = lease.generation;
        } catch (const VexlorAPIError &error) {
            if (token.isCancelled())
                co_return;
            if (isCode(error, u"conflict")) {
                stop(/*forget=*/false); // another runner holds the session now
                co_return;
            }
        } catch (...) {
            if (token.isCancelled())
                co_return;
            // A failed renewal is tried again at the next round; the lease may still hold.
        }
        // Every renewal attempt, also a failed one, is followed by a catch-up of the events.
        co_await catchUp(token);
        if (token.isCancelled())
            co_return;
        // Work held back by a missing folder or key goes ahead once they are there again (the
        // folder may come back on disk, or be bound by another window of the app).
        resumeHeldWork();
    }
}

void LocalSessionRunner::stop(bool forget)
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_drainTask.cancel();
    m_renewTask.cancel();
    m_catchUpTask.cancel();
    m_rewindTask.cancel();
    if (m_subscription)
        m_subscription->cancel();
    m_streamSettled.cancel(); // a start waiting for the stream ends
    // The flush is left to end by itself: it looks at `m_stopped` before every send.
    if (const QPointer<LocalAgentEngine> engine = m_engine) {
        if (forget)
            engine->bindings().forgetSession(m_sessionId);
        engine->removeRunner(m_sessionId, this);
    }
}

void LocalSessionRunner::emitStatus(const QString &lifecycleStatus, const std::optional<QString> &message)
{
    JSONObject payload{{u"lifecycleStatus"_s, lifecycleStatus}};
    if (message)
        payload.emplace(u"message"_s, *message);
    enqueue(u"status"_s, std::move(payload));
}

void LocalSessionRunner::appendTranscript(const QString &type, const std::optional<QString> &id,
                                          const std::optional<QString> &text, const JSONObject &meta)
{
    JSONObject payload{{u"type"_s, type}, {u"meta"_s, meta}};
    if (id)
        payload.emplace(u"id"_s, *id);
    if (text)
        payload.emplace(u"text"_s, *text);
    enqueue(u"transcript"_s, std::move(payload));
}

void LocalSessionRunner::emitEvent(const QString &type, const JSONObject &data)
{
    enqueue(u"event"_s, JSONObject{{u"type"_s, type}, {u"data"_s, data}});
}

void LocalSessionRunner::enqueue(const QString &kind, JSONObject payload)
{
    if (m_stopped)
        return;
    const auto field = std::find_if(payloadFields.begin(), payloadFields.end(),
                                    [&](const auto &entry) { return QStringView(entry.first) == kind; });
    Q_ASSERT(field != payloadFields.end());
    if (field == payloadFields.end())
        return;
    RunnerEvent event;
    event.clientSeq = m_nextClientSeq;
    event.kind = kind;
    event.*(field->second) = std::move(payload);
    m_outbox.push_back(std::move(event));
    ++m_nextClientSeq;
    scheduleFlush();
}

LocalRunnerEventQueue LocalSessionRunner::eventQueue()
{
    return [runner = QPointer<LocalSessionRunner>(this)](const QString &kind, JSONObject payload) {
        if (runner)
            runner->enqueue(kind, std::move(payload));
    };
}

void LocalSessionRunner::scheduleFlush()
{
    if (m_flushRunning || !m_leaseHeld || m_outbox.empty())
        return;
    m_flushRunning = true;
    m_flushTask.start([this](CancelToken token) { return flushTask(std::move(token)); }, lcRuntime(), "outbox flush");
}

QCoro::Task<> LocalSessionRunner::flushTask(CancelToken token)
{
    try {
        // From the event loop: events queued in the same turn of the loop go in one batch.
        co_await sleepFor(0ms, token);
    } catch (const CancelledError &) {
        co_return;
    }
    co_await flush(token);
    if (!token.isCancelled())
        m_flushRunning = false;
}

QCoro::Task<> LocalSessionRunner::flush(CancelToken token)
{
    if (!m_engine)
        co_return;
    auto pause = m_intervals.retryPauseFirst;
    for (;;) {
        const QPointer<LocalAgentEngine> engine = m_engine;
        if (!engine || m_outbox.empty() || m_stopped)
            co_return;

        const auto batchSize = std::min<qsizetype>(qsizetype(m_outbox.size()), batchLimit);
        RunnerAppendRequest request;
        request.events.assign(m_outbox.begin(), m_outbox.begin() + batchSize);
        request.generation = m_generation; // the lease as it stands now, also for older events
        request.runnerId = engine->bindings().runnerId();
        // Bound to the flush's token: a runner that goes leaves no append in flight.
        const VexlorGeneratedClient api = engine->api().cancellable(token);
        const QString sessionId = m_sessionId;

        bool progressed = false;
        try {
            const RunnerAppendResult result = co_await api.sessionRunnerAppend(sessionId, std::move(request));
            if (token.isCancelled())
                co_return;
            // Everything up to the acknowledged number goes, events queued meanwhile included.
            const auto before = m_outbox.size();
            std::erase_if(m_outbox, [&](const RunnerEvent &event) { return event.clientSeq <= result.lastClientSeq; });
            progressed = m_outbox.size() < before;
        } catch (const VexlorAPIError &error) {
            if (token.isCancelled())
                co_return;
            if (isCode(error, u"conflict")) {
                stop(/*forget=*/false);
                co_return;
            }
            if (error.status == 404) {
                stop(/*forget=*/true);
                co_return;
            }
        } catch (...) {
            if (token.isCancelled())
                co_return;
        }

        if (progressed) {
            // Whatever the control plane did not take yet goes again at once.
            pause = m_intervals.retryPauseFirst;
            continue;
        }
        // A failure, or an answer that took none of the batch: sending the same batch again at
        // once would only hammer a control plane that cannot take it, so wait first.
        try {
            co_await m_intervals.wait(pause, token);
        } catch (const CancelledError &) {
            co_return;
        }
        if (m_outbox.empty())
            co_return;
        pause = std::min(pause * 2, m_intervals.retryPauseLimit);
        if (m_stopped)
            co_return;
    }
}

} // namespace vexlor
