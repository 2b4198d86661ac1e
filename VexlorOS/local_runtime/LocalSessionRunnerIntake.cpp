// The event intake of a session runner: its own event stream, the seeding at start, durable
// sequence tracking with catch-ups from the replay API, and the dispatch of each event.

#include "VexlorOS/client/VexlorSSEClient.h"
#include "VexlorOS/local_runtime/LocalAgentEngine.h"
#include "VexlorOS/local_runtime/LocalInteractionTools.h"
#include "VexlorOS/local_runtime/LocalSessionRunner.h"
#include "VexlorOS/local_runtime/LocalToolArguments.h"
#include "VexlorOS/local_runtime/RuntimeLogging.h"
#include "VexlorOS/model/TranscriptTypes.h"
#include "VexlorOS/platform/async/CancelledError.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vexlor {
namespace {

std::optional<qint64> durableSeq(const EventEnvelope &envelope)
{
    if (envelope.durable)
        return envelope.durable->seq;
    return std::nullopt;
}

// Event data is read as tool arguments are: a JSON string member, or nothing.
constexpr auto stringMember = &LocalToolArguments::text;

std::optional<qint64> largestSeq(const std::vector<EventEnvelope> &envelopes)
{
    std::optional<qint64> largest;
    for (const EventEnvelope &envelope : envelopes)
        if (const auto seq = durableSeq(envelope); seq && (!largest || *seq > *largest))
            largest = seq;
    return largest;
}

// The session's first replay page (no position given); a failed or cancelled request reads as no
// page (the callers try again at their next round). The client and the id are taken by value: the
// caller may be gone when the request ends.
QCoro::Task<std::optional<EventReplayPage>> firstReplayPage(VexlorGeneratedClient api, QString sessionId)
{
    std::optional<EventReplayPage> page;
    try {
        page = co_await api.sessionEventsReplay(sessionId, std::nullopt, std::nullopt, LocalSessionRunner::pageLimit);
    } catch (...) {
        qCDebug(lcRuntime, "event replay failed; tried again at the next round");
    }
    co_return page;
}

} // namespace

void LocalSessionRunner::subscribe()
{
    const QPointer<LocalAgentEngine> engine = m_engine;
    if (!engine || m_stopped)
        return;
    if (m_subscription) {
        m_subscription->cancel();
        m_subscription.reset();
    }
    const quint64 generation = ++m_streamGeneration;
    m_streamOpen = false;
    m_streamSettled.cancel(); // whoever waited for the previous stream stops waiting
    m_streamSettled = CancelToken();
    const QPointer<LocalSessionRunner> self(this);
    VexlorSSEHandlers handlers;
    // Posted like the events, so the runner learns of the open before the first event.
    handlers.onResponse = [self, generation] {
        if (LocalSessionRunner *runner = self.data()) {
            QMetaObject::invokeMethod(
                runner,
                [self, generation] {
                    if (self)
                        self->onStreamOpened(generation);
                },
                Qt::QueuedConnection);
        }
    };
    // Each callback reaches the runner through the event loop, one posted call per callback in
    // arrival order, so the stream's reader never runs runner code on its own stack.
    handlers.onEvent = [self](const EventEnvelope &envelope, const VexlorSSERawEvent &) {
        if (LocalSessionRunner *runner = self.data()) {
            QMetaObject::invokeMethod(
                runner,
                [self, envelope] {
                    if (self)
                        self->handleServerEvent(envelope, false);
                },
                Qt::QueuedConnection);
        }
    };
    handlers.onError = [self, generation](std::exception_ptr) {
        if (LocalSessionRunner *runner = self.data()) {
            QMetaObject::invokeMethod(
                runner,
                [self, generation] {
                    if (self)
                        self->onStreamError(generation);
                },
                Qt::QueuedConnection);
        }
    };
    try {
        m_subscription =
            engine->transport()->subscribeEvents(u"/events/stream"_s, VexlorQuery{{u"aggregateId"_s, m_sessionId}},
                                                 VexlorAuthRequirement::deployment, std::nullopt, std::move(handlers));
        m_sseFailed = false;
    } catch (...) {
        m_subscription.reset();
        m_sseFailed = true;
        m_streamSettled.cancel();
    }
}

void LocalSessionRunner::onStreamOpened(quint64 streamGeneration)
{
    if (streamGeneration != m_streamGeneration)
        return;
    m_streamOpen = true;
    m_streamSettled.cancel();
}

void LocalSessionRunner::onStreamError(quint64 streamGeneration)
{
    // A stream that was already replaced has nothing to say about the current one.
    if (streamGeneration != m_streamGeneration)
        return;
    m_sseFailed = true;
    m_streamOpen = false;
    m_streamSettled.cancel();
}

QCoro::Task<> LocalSessionRunner::waitForStream(CancelToken token)
{
    // A catch-up may replace the stream meanwhile: the wait goes on for the new one. Once `token`
    // is cancelled nothing of the runner is touched (the runner may be gone).
    for (;;) {
        if (token.isCancelled())
            co_return;
        const CancelToken settled = m_streamSettled;
        if (m_stopped || settled.isCancelled())
            co_return;
        QObject::connect(token.state(), &CancelState::cancelled, settled.state(), [settled] { settled.cancel(); });
        const auto limit = m_intervals.streamOpenLimit;
        try {
            co_await m_intervals.wait(limit, settled);
            co_return; // the limit passed: go on without the stream, as after a failure
        } catch (const CancelledError &) {
            // Settled, replaced, or the caller's token was cancelled: look again.
        }
    }
}

QCoro::Task<> LocalSessionRunner::seedHistory(CancelToken token)
{
    const QPointer<LocalSessionRunner> self(this);
    const QPointer<LocalAgentEngine> engine = m_engine;
    if (!engine)
        co_return;
    const VexlorGeneratedClient api = engine->api().cancellable(token);
    const QString sessionId = m_sessionId;

    std::optional<TranscriptPage> transcript;
    try {
        transcript = co_await api.sessionTranscriptGet(sessionId, std::nullopt, pageLimit);
    } catch (...) {
        // Nothing is seeded; the replay below still runs.
    }
    if (!self || token.isCancelled())
        co_return;
    if (transcript) {
        for (const TranscriptItem &item : transcript->data) {
            if (item.type == TranscriptItemType::userPrompt) {
                if (item.text)
                    m_history.push_back({LocalChatMessage::Role::user, *item.text, {}, std::nullopt, std::nullopt});
                if (item.meta)
                    if (const auto messageId = stringMember(*item.meta, u"messageId"_s))
                        m_seenMessageIds.insert(*messageId);
            } else if (item.type == TranscriptItemType::assistantNarrative && item.text) {
                m_history.push_back({LocalChatMessage::Role::assistant, *item.text, {}, std::nullopt, std::nullopt});
            }
        }
    }

    std::optional<EventReplayPage> page = co_await firstReplayPage(api, sessionId);
    if (!self || token.isCancelled() || !page)
        co_return;
    if (const auto largest = largestSeq(page->data))
        m_lastDurableSeq = *largest;
    // These events are history: taken in, never dispatched.
    for (const EventEnvelope &envelope : page->data)
        takeIn(envelope);
    enqueueAdmittedPrompts(page->data);
}

bool LocalSessionRunner::takeIn(const EventEnvelope &envelope)
{
    // Only durable events can come again in a replay page.
    if (!envelope.durable)
        return true;
    return m_takenEvents.insert(envelope);
}

void LocalSessionRunner::handleServerEvent(const EventEnvelope &envelope, bool fromCatchUp)
{
    if (m_stopped)
        return;
    const auto seq = durableSeq(envelope);
    if (!fromCatchUp && seq) {
        const qint64 last = m_lastDurableSeq;
        if (last < 0 || *seq == last + 1)
            m_lastDurableSeq = *seq;
        else if (*seq > last + 1)
            startCatchUp(); // a gap: the replay brings what the stream missed
        else if (last - *seq >= 10)
            startRewindCheck();
    }
    // An event seen live and again in a replay page is acted on once.
    if (!takeIn(envelope))
        return;
    dispatch(envelope);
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
            handleInterruptRequest(seq);
        break;
    }
    case EventType::promptAdmitted:
        enqueueAdmittedPrompts({envelope});
        break;
    case EventType::subagentParentSummary: {
        const QString subagentId = stringMember(data, u"subagentId"_s).value_or(u"unknown"_s);
        const QString status = stringMember(data, u"status"_s).value_or(u"done"_s);
        const QString summary = stringMember(data, u"summary"_s).value_or(status);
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

void LocalSessionRunner::handleInterruptRequest(std::optional<qint64> seq)
{
    // A request that reaches the runner late (in a replay, after a gap) applies only to work that
    // was admitted before it: the turn of a later prompt goes on, and a later prompt or follow-up
    // stays owed, exactly as if the request had arrived in order.
    const auto isLater = [&](const std::optional<qint64> &workSeq) { return seq && workSeq && *workSeq > *seq; };
    // Before its turn has taken its work, a drain stands for the work it is about to take.
    std::optional<qint64> drainWork = m_turnSeq;
    if (!m_turnTaken)
        drainWork = m_pendingContinuation      ? m_continuationSeq
                    : m_pendingPrompts.empty() ? std::nullopt
                                               : m_pendingPrompts.front().seq;
    const bool laterTurnRuns = m_drainRunning && isLater(drainWork);
    if (!laterTurnRuns)
        m_drainTask.cancel(); // the drain ends; a new one starts only after it has
    if (!isLater(m_continuationSeq))
        m_pendingContinuation = false;
    const bool laterPromptWaits = std::any_of(m_pendingPrompts.begin(), m_pendingPrompts.end(),
                                              [&](const PendingPrompt &prompt) { return isLater(prompt.seq); });
    if (!laterTurnRuns && !laterPromptWaits)
        m_interruptHold = true;
}

void LocalSessionRunner::addFollowUp(const QString &text, std::optional<qint64> seq)
{
    appendUserMessage(text);
    m_pendingContinuation = true;
    if (seq && (!m_continuationSeq || *seq > *m_continuationSeq))
        m_continuationSeq = seq;
    m_preconditionHold = false;
    startDrainIfNeeded();
}

size_t LocalSessionRunner::enqueueAdmittedPrompts(const std::vector<EventEnvelope> &envelopes)
{
    size_t queued = 0;
    for (const EventEnvelope &envelope : envelopes) {
        if (envelope.type != EventType::promptAdmitted)
            continue;
        const auto messageId = stringMember(envelope.data, u"messageId"_s);
        const auto text = stringMember(envelope.data, u"text"_s);
        if (!messageId || !text || m_seenMessageIds.contains(*messageId))
            continue;
        m_seenMessageIds.insert(*messageId);
        m_pendingPrompts.push_back({*messageId, *text, durableSeq(envelope)});
        ++queued;
    }
    if (queued > 0) {
        m_interruptHold = false;
        m_preconditionHold = false;
    }
    startDrainIfNeeded();
    return queued;
}

std::vector<EventEnvelope> LocalSessionRunner::sortedPage(std::vector<EventEnvelope> envelopes)
{
    std::stable_sort(envelopes.begin(), envelopes.end(), [](const EventEnvelope &a, const EventEnvelope &b) {
        const auto x = durableSeq(a);
        const auto y = durableSeq(b);
        if (x && y)
            return *x < *y;
        return x.has_value() && !y.has_value();
    });
    return envelopes;
}

void LocalSessionRunner::startCatchUp()
{
    // A catch-up in progress covers this one (it would end at once anyway); starting the task
    // again would cancel the running one.
    if (m_catchUpRunning || m_stopped)
        return;
    m_catchUpTask.start([this](CancelToken token) { return catchUp(std::move(token)); }, lcRuntime(), "catch-up");
}

void LocalSessionRunner::startRewindCheck()
{
    if (m_stopped)
        return;
    m_rewindTask.start(
        [this](CancelToken token) -> QCoro::Task<> {
            return [](QPointer<LocalSessionRunner> runner, CancelToken t) -> QCoro::Task<> {
                if (runner)
                    (void)co_await runner->detectRewind(std::move(t));
            }(QPointer<LocalSessionRunner>(this), std::move(token));
        },
        lcRuntime(), "rewind check");
}

QCoro::Task<> LocalSessionRunner::catchUp(CancelToken token)
{
    const QPointer<LocalSessionRunner> self(this);
    const QPointer<LocalAgentEngine> engine = m_engine;
    if (!engine || m_stopped || m_catchUpRunning)
        co_return;
    m_catchUpRunning = true;
    const VexlorGeneratedClient api = engine->api().cancellable(token);
    const QString sessionId = m_sessionId;

    std::optional<EventReplayPage> page;
    try {
        page = co_await api.sessionEventsReplay(sessionId, m_lastDurableSeq, std::nullopt, pageLimit);
    } catch (...) {
        // Nothing changes; the next catch-up, after the next renewal, tries again.
        qCDebug(lcRuntime, "catch-up replay failed");
    }
    if (!self)
        co_return;
    if (token.isCancelled() || !page) {
        m_catchUpRunning = false;
        co_return;
    }

    bool advanced = false;
    if (page->data.empty() && m_lastDurableSeq >= 0) {
        advanced = co_await detectRewind(token);
        if (!self)
            co_return;
    } else {
        const std::vector<EventEnvelope> sorted = sortedPage(std::move(page->data));
        for (const EventEnvelope &envelope : sorted)
            handleServerEvent(envelope, true);
        std::optional<qint64> last;
        for (const EventEnvelope &envelope : sorted)
            if (const auto seq = durableSeq(envelope))
                last = seq;
        if (last && *last > m_lastDurableSeq) {
            m_lastDurableSeq = *last;
            advanced = true;
        }
    }
    if (token.isCancelled()) {
        m_catchUpRunning = false;
        co_return;
    }

    const bool adopted = co_await adoptFirstPagePrompts(token);
    if (!self)
        co_return;
    // A page that deleted the session stopped the runner: nothing is reopened.
    if (m_stopped || (!adopted && !advanced && !m_sseFailed)) {
        m_catchUpRunning = false;
        co_return;
    }
    // The stream failed, or the replay showed that it missed events: open it afresh.
    m_sseFailed = false;
    if (!token.isCancelled())
        subscribe();
    m_catchUpRunning = false;
}

QCoro::Task<bool> LocalSessionRunner::detectRewind(CancelToken token)
{
    const QPointer<LocalSessionRunner> self(this);
    const QPointer<LocalAgentEngine> engine = m_engine;
    if (!engine || m_stopped || m_lastDurableSeq < 0)
        co_return false;
    const VexlorGeneratedClient api = engine->api().cancellable(token);
    const QString sessionId = m_sessionId;
    std::optional<EventReplayPage> page = co_await firstReplayPage(api, sessionId);
    if (!self || token.isCancelled() || !page || m_stopped)
        co_return false;
    const auto largest = largestSeq(page->data);
    if (!largest || *largest < 0 || *largest >= m_lastDurableSeq)
        co_return false;
    // The log was reset: numbering starts over, so the numbers that ordered work against
    // interrupts no longer compare with the new ones.
    m_lastDurableSeq = *largest;
    forgetWorkSequence();
    for (const EventEnvelope &envelope : page->data)
        takeIn(envelope);
    enqueueAdmittedPrompts(page->data);
    co_return true;
}

void LocalSessionRunner::forgetWorkSequence()
{
    for (PendingPrompt &prompt : m_pendingPrompts)
        prompt.seq.reset();
    m_turnSeq.reset();
    m_continuationSeq.reset();
}

QCoro::Task<bool> LocalSessionRunner::adoptFirstPagePrompts(CancelToken token)
{
    const QPointer<LocalSessionRunner> self(this);
    const QPointer<LocalAgentEngine> engine = m_engine;
    if (!engine || m_stopped)
        co_return false;
    const VexlorGeneratedClient api = engine->api().cancellable(token);
    const QString sessionId = m_sessionId;
    std::optional<EventReplayPage> page = co_await firstReplayPage(api, sessionId);
    if (!self || token.isCancelled() || !page)
        co_return false;
    const bool queued = enqueueAdmittedPrompts(page->data) > 0;
    co_return queued;
}

} // namespace vexlor
