#include "VexlorOS/local_runtime/LocalRunnerIntake.h"

#include "VexlorOS/client/VexlorSSEClient.h"
#include "VexlorOS/local_runtime/LocalDurableSeq.h"
#include "VexlorOS/local_runtime/LocalRunnerWork.h"
#include "VexlorOS/local_runtime/RuntimeLogging.h"
#include "VexlorOS/platform/async/Settled.h"

#include <algorithm>
#include <set>

using namespace Qt::StringLiterals;

namespace vexlor {
namespace {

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
    const Settled<EventReplayPage> page = co_await settle(
        [&] { return api.sessionEventsReplay(sessionId, std::nullopt, std::nullopt, LocalRunnerIntake::pageLimit); });
    if (page.failure)
        qCDebug(lcRuntime, "event replay failed; tried again at the next round");
    co_return page.value;
}

// Every event the session's log holds, page after page by position: a long session has more
// than one page, and the events past the first are history too. Nothing when a page fails.
QCoro::Task<std::optional<std::vector<EventEnvelope>>> wholeLog(VexlorGeneratedClient api, QString sessionId)
{
    std::vector<EventEnvelope> events;
    std::optional<qint64> after; // the first page is asked for without a position
    for (;;) {
        const Settled<EventReplayPage> page = co_await settle(
            [&] { return api.sessionEventsReplay(sessionId, after, std::nullopt, LocalRunnerIntake::pageLimit); });
        if (page.failure) {
            qCDebug(lcRuntime, "event log read failed; tried again at the next round");
            co_return std::nullopt;
        }
        const std::vector<EventEnvelope> &data = page.value->data;
        const auto largest = largestSeq(data);
        events.insert(events.end(), data.begin(), data.end());
        // A page short of the limit is the last; one that does not move on ends the reading too.
        if (qint64(data.size()) < LocalRunnerIntake::pageLimit || !largest || (after && *largest <= *after))
            co_return events;
        after = largest;
    }
}

// The whole transcript, page after page; what was read before a page failed is kept. Nothing
// when the first page fails.
QCoro::Task<std::optional<std::vector<TranscriptItem>>> wholeTranscript(VexlorGeneratedClient api, QString sessionId)
{
    std::optional<std::vector<TranscriptItem>> items;
    std::optional<QString> cursor;
    std::set<QString> cursors; // a cursor seen twice would read the same pages again
    for (;;) {
        const Settled<TranscriptPage> page =
            co_await settle([&] { return api.sessionTranscriptGet(sessionId, cursor, LocalRunnerIntake::pageLimit); });
        if (page.failure)
            co_return items;
        if (!items)
            items.emplace();
        items->insert(items->end(), page.value->data.begin(), page.value->data.end());
        const std::optional<QString> &next = page.value->cursor.next;
        if (page.value->data.empty() || !next || next->isEmpty() || !cursors.insert(*next).second)
            co_return items;
        cursor = next;
    }
}

} // namespace

LocalRunnerIntake::LocalRunnerIntake(VexlorGeneratedClient api, QString sessionId, LocalRuntimeIntervals intervals,
                                     Handlers handlers)
    : m_api(std::move(api)), m_sessionId(std::move(sessionId)), m_intervals(std::move(intervals)),
      m_handlers(std::move(handlers))
{
}

// The task handles cancel their tokens here: a suspended catch-up sees that at its next step and
// ends without touching this object again.
LocalRunnerIntake::~LocalRunnerIntake() = default;

void LocalRunnerIntake::close()
{
    m_closed = true;
    m_catchUpTask.cancel();
    m_rewindTask.cancel();
    if (m_subscription)
        m_subscription->cancel();
    m_streamSettled.cancel(); // a start waiting for the stream ends
}

void LocalRunnerIntake::subscribe()
{
    if (m_closed)
        return;
    if (m_subscription) {
        m_subscription->cancel();
        m_subscription.reset();
    }
    const quint64 generation = ++m_streamGeneration;
    m_streamOpen = false;
    m_streamSettled.cancel(); // whoever waited for the previous stream stops waiting
    m_streamSettled = CancelToken();
    const QPointer<LocalRunnerIntake> self(this);
    VexlorSSEHandlers handlers;
    // The handlers run on this thread in the stream's order, a few at a time per turn of its event
    // loop (the stream paces them by the time they take), and do their work in the call: work
    // posted on from here would escape that pacing.
    handlers.onConnected = [self, generation] {
        if (self)
            self->onStreamOpened(generation);
    };
    handlers.onEvent = [self](const EventEnvelope &envelope, const VexlorSSERawEvent &) {
        if (self)
            self->handleServerEvent(envelope, false);
    };
    // A stream the server ended cleanly hears nothing more either: it is reopened as a failed
    // one is, by the next catch-up, which also brings what came meanwhile.
    const auto streamLost = [self, generation] {
        if (self)
            self->onStreamError(generation);
    };
    handlers.onError = [streamLost](std::exception_ptr) { streamLost(); };
    handlers.onEnd = streamLost;
    try {
        // Scoped to the session alone: no position (a catch-up brings what came before) and no
        // last event id.
        m_subscription = m_api.eventsStream(m_sessionId, std::nullopt, std::nullopt, std::nullopt, std::move(handlers));
        m_sseFailed = false;
    } catch (...) {
        m_subscription.reset();
        m_sseFailed = true;
        m_streamSettled.cancel();
    }
}

void LocalRunnerIntake::onStreamOpened(quint64 streamGeneration)
{
    if (streamGeneration != m_streamGeneration)
        return;
    m_streamOpen = true;
    m_streamSettled.cancel();
}

void LocalRunnerIntake::onStreamError(quint64 streamGeneration)
{
    // A stream that was already replaced has nothing to say about the current one.
    if (streamGeneration != m_streamGeneration)
        return;
    m_sseFailed = true;
    m_streamOpen = false;
    m_streamSettled.cancel();
}

QCoro::Task<> LocalRunnerIntake::waitForStream(CancelToken token)
{
    // A catch-up may replace the stream meanwhile: the wait goes on for the new one. Once `token`
    // is cancelled nothing of the intake is touched (it may be gone).
    for (;;) {
        if (token.isCancelled())
            co_return;
        const CancelToken settled = m_streamSettled;
        if (m_closed || settled.isCancelled())
            co_return;
        QObject::connect(token.state(), &CancelState::cancelled, settled.state(), [settled] { settled.cancel(); });
        const auto limit = m_intervals.streamOpenLimit;
        // The limit passed: go on without the stream, as after a failure. Otherwise the stream
        // settled, was replaced, or the caller's token was cancelled: look again.
        const bool passed = co_await waitOut(m_intervals.wait, limit, settled);
        if (passed)
            co_return;
    }
}

QCoro::Task<> LocalRunnerIntake::seed(CancelToken token)
{
    const QPointer<LocalRunnerIntake> self(this);
    const VexlorGeneratedClient api = m_api.cancellable(token);
    const QString sessionId = m_sessionId;

    // A failed fetch seeds nothing; the log below is still read. Every page is read: a prompt
    // answered beyond the first page must count as answered.
    const std::optional<std::vector<TranscriptItem>> transcript = co_await wholeTranscript(api, sessionId);
    if (!self || token.isCancelled())
        co_return;
    if (transcript)
        m_handlers.seeded(*transcript);
    (void)co_await readHistory(token);
    if (self)
        m_seeded = true;
}

QCoro::Task<bool> LocalRunnerIntake::readHistory(CancelToken token)
{
    const QPointer<LocalRunnerIntake> self(this);
    if (m_closed)
        co_return false;
    const VexlorGeneratedClient api = m_api.cancellable(token);
    std::optional<std::vector<EventEnvelope>> log = co_await wholeLog(api, m_sessionId);
    if (!self || token.isCancelled() || !log || m_closed)
        co_return false;
    // The position is the newest event: nothing up to it is dispatched by a catch-up, not even the
    // first, so answers, stored secrets and reports that were acted on before are not again.
    if (const auto largest = largestSeq(*log))
        m_lastDurableSeq = *largest;
    m_historyRead = true;
    // The one piece of history that is acted on: a reply to the runner's question that came while
    // no runner was up. The turn that asked waits for it, and nothing else would ever end the wait.
    // A reply that reached the open stream while the log was on its way has been acted on already.
    std::optional<EventEnvelope> reply = LocalRunnerWork::replyNotActedOn(*log);
    if (reply && !takeIn(*reply))
        reply.reset();
    for (const EventEnvelope &envelope : *log)
        takeIn(envelope);
    m_handlers.enqueueAdmittedPrompts(*log);
    if (reply)
        m_handlers.dispatch(*reply);
    co_return true;
}

bool LocalRunnerIntake::takeIn(const EventEnvelope &envelope)
{
    // Only durable events can come again in a replay page.
    if (!envelope.durable)
        return true;
    return m_takenEvents.insert(envelope);
}

void LocalRunnerIntake::handleServerEvent(const EventEnvelope &envelope, bool fromCatchUp)
{
    if (m_closed)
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
    m_handlers.dispatch(envelope);
}

std::vector<EventEnvelope> LocalRunnerIntake::sortedPage(std::vector<EventEnvelope> envelopes)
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

void LocalRunnerIntake::startCatchUp()
{
    // A catch-up in progress covers this one (it would end at once anyway); starting the task
    // again would cancel the running one.
    if (m_catchUpRunning || m_closed)
        return;
    m_catchUpTask.start([this](CancelToken token) { return catchUp(std::move(token)); }, lcRuntime(), "catch-up");
}

void LocalRunnerIntake::startRewindCheck()
{
    if (m_closed)
        return;
    m_rewindTask.start(
        [this](CancelToken token) -> QCoro::Task<> {
            return [](QPointer<LocalRunnerIntake> intake, CancelToken t) -> QCoro::Task<> {
                if (intake)
                    (void)co_await intake->detectRewind(std::move(t));
            }(QPointer<LocalRunnerIntake>(this), std::move(token));
        },
        lcRuntime(), "rewind check");
}

QCoro::Task<> LocalRunnerIntake::catchUp(CancelToken token)
{
    const QPointer<LocalRunnerIntake> self(this);
    if (m_closed || m_catchUpRunning)
        co_return;
    m_catchUpRunning = true;
    const VexlorGeneratedClient api = m_api.cancellable(token);
    const QString sessionId = m_sessionId;

    // Before the seeding has laid down the conversation nothing is taken in: the seeding reads
    // the log as history. When it could not, the log is read now, as history, before anything
    // is replayed.
    if (!m_seeded) {
        m_catchUpRunning = false;
        co_return;
    }
    if (!m_historyRead) {
        const bool read = co_await readHistory(token);
        if (!self)
            co_return;
        if (!read || token.isCancelled()) {
            m_catchUpRunning = false;
            co_return;
        }
    }

    Settled<EventReplayPage> replay =
        co_await settle([&] { return api.sessionEventsReplay(sessionId, m_lastDurableSeq, std::nullopt, pageLimit); });
    // A failure changes nothing; the next catch-up, after the next renewal, tries again.
    if (replay.failure)
        qCDebug(lcRuntime, "catch-up replay failed");
    if (!self)
        co_return;
    std::optional<EventReplayPage> &page = replay.value;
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
    // A page that deleted the session closed the intake: nothing is reopened.
    if (m_closed || (!adopted && !advanced && !m_sseFailed)) {
        m_catchUpRunning = false;
        co_return;
    }
    // The stream failed, or the replay showed that it missed events: open it afresh.
    m_sseFailed = false;
    if (!token.isCancelled())
        subscribe();
    m_catchUpRunning = false;
}

QCoro::Task<bool> LocalRunnerIntake::detectRewind(CancelToken token)
{
    const QPointer<LocalRunnerIntake> self(this);
    if (m_closed || m_lastDurableSeq < 0)
        co_return false;
    const VexlorGeneratedClient api = m_api.cancellable(token);
    const QString sessionId = m_sessionId;
    std::optional<EventReplayPage> page = co_await firstReplayPage(api, sessionId);
    if (!self || token.isCancelled() || !page || m_closed)
        co_return false;
    auto largest = largestSeq(page->data);
    if (!largest || *largest < 0 || *largest >= m_lastDurableSeq)
        co_return false;
    std::vector<EventEnvelope> events = std::move(page->data);
    if (qint64(events.size()) >= pageLimit) {
        // A full first page says nothing about where the log ends. It was reset only when it no
        // longer reaches the position: look just below it, and only then read it all.
        const qint64 position = m_lastDurableSeq;
        const Settled<EventReplayPage> near =
            co_await settle([&] { return api.sessionEventsReplay(sessionId, position - 1, std::nullopt, pageLimit); });
        if (!self || token.isCancelled() || !near.value || m_closed || !near.value->data.empty())
            co_return false;
        std::optional<std::vector<EventEnvelope>> log = co_await wholeLog(api, sessionId);
        if (!self || token.isCancelled() || !log || m_closed)
            co_return false;
        largest = largestSeq(*log);
        if (!largest || *largest < 0 || *largest >= m_lastDurableSeq)
            co_return false;
        events = std::move(*log);
    }
    // The log was reset: numbering starts over, so the numbers that ordered work against
    // interrupts no longer compare with the new ones.
    m_lastDurableSeq = *largest;
    m_handlers.logReset();
    for (const EventEnvelope &envelope : events)
        takeIn(envelope);
    m_handlers.enqueueAdmittedPrompts(events);
    co_return true;
}

QCoro::Task<bool> LocalRunnerIntake::adoptFirstPagePrompts(CancelToken token)
{
    const QPointer<LocalRunnerIntake> self(this);
    if (m_closed)
        co_return false;
    const VexlorGeneratedClient api = m_api.cancellable(token);
    const QString sessionId = m_sessionId;
    std::optional<EventReplayPage> page = co_await firstReplayPage(api, sessionId);
    if (!self || token.isCancelled() || !page)
        co_return false;
    const bool queued = m_handlers.enqueueAdmittedPrompts(page->data) > 0;
    co_return queued;
}

} // namespace vexlor
