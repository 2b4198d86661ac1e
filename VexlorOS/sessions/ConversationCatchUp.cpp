#include "VexlorOS/sessions/ConversationCatchUp.h"
#include "VexlorOS/platform/async/Settled.h"
#include "VexlorOS/sessions/SessionsLogging.h"

#include <QPointer>

#include <utility>

namespace vexlor {

ConversationCatchUp::ConversationCatchUp(QString sessionId, std::shared_ptr<ConversationTransporting> transport,
                                         std::shared_ptr<ConversationBusyTicker> ticker, Readings readings,
                                         QObject *parent)
    : QObject(parent), m_sessionId(std::move(sessionId)), m_transport(std::move(transport)),
      m_ticker(std::move(ticker)), m_readings(std::move(readings))
{
}

// The handle cancels its task as it goes; the task finds the poll gone through its QPointer.
ConversationCatchUp::~ConversationCatchUp() = default;

void ConversationCatchUp::startIfNeeded()
{
    if (m_away || !m_readings.sessionRuns() || m_task)
        return;
    // A load fetches all a round would, and a round cancelled a moment ago may still wait for its
    // answer: the last of them to end starts the poll.
    if (m_loadsInFlight > 0 || m_roundsInFlight > 0) {
        m_startDeferred = true;
        return;
    }
    const qint64 epoch = m_epoch;
    // The handle is in place before the task runs: a task that finishes at once clears it again
    // through the epoch rule, instead of leaving a handle for a task that no longer exists.
    m_task.emplace();
    TaskHandle handle;
    handle.start([this, epoch](CancelToken token) { return run(std::move(token), epoch); }, lcSessions(),
                 "conversation catch-up");
    if (m_task && m_epoch == epoch)
        *m_task = std::move(handle);
}

void ConversationCatchUp::cancel()
{
    m_startDeferred = false;
    ++m_epoch;
    if (m_task)
        m_task->cancel();
    m_task.reset();
}

void ConversationCatchUp::leave()
{
    m_away = true;
    cancel();
}

void ConversationCatchUp::appear()
{
    m_away = false;
    // Whatever was stored while the screen was away comes with a round now, not a tick later.
    startIfNeeded();
}

void ConversationCatchUp::followSession()
{
    if (m_readings.sessionRuns())
        startIfNeeded();
    else
        cancel();
}

ConversationCatchUp::LoadInFlight::LoadInFlight(ConversationCatchUp *poll) : m_poll(poll)
{
    ++poll->m_loadsInFlight;
}

ConversationCatchUp::LoadInFlight::~LoadInFlight()
{
    end(LoadEnd::fetchedNothing);
}

void ConversationCatchUp::LoadInFlight::end(LoadEnd how)
{
    if (ConversationCatchUp *poll = m_poll) {
        m_poll.clear();
        poll->loadEnded(how);
    }
}

void ConversationCatchUp::loadEnded(LoadEnd how)
{
    --m_loadsInFlight;
    if (how == LoadEnd::fetchedSession) {
        // The last load to end follows the session it got; an earlier one's end is remembered as
        // a request.
        if (m_loadsInFlight > 0 || m_readings.sessionRuns())
            m_startDeferred = true;
        else
            cancel();
    }
    startIfAsked();
}

void ConversationCatchUp::startIfAsked()
{
    if (m_loadsInFlight > 0 || m_roundsInFlight > 0 || !m_startDeferred)
        return;
    m_startDeferred = false;
    startIfNeeded();
}

QCoro::Task<> ConversationCatchUp::run(CancelToken token, qint64 epoch)
{
    QPointer<ConversationCatchUp> self(this);
    const std::shared_ptr<ConversationBusyTicker> ticker = m_ticker;
    // A cancel always moves the epoch on, so a changed epoch stops the loop like the token does.
    auto shouldStop = [&]() { return token.isCancelled() || !self || m_epoch != epoch || !m_readings.sessionRuns(); };
    while (!shouldStop()) {
        ++m_roundsInFlight;
        std::optional<ConversationCatchUpRound> found = co_await round(token);
        if (!self)
            co_return;
        --m_roundsInFlight;
        if (m_epoch != epoch) {
            // Cancelled on its way (it found nothing): a start asked for meanwhile goes ahead now.
            startIfAsked();
            co_return;
        }
        // Nothing when the round failed.
        if (found)
            Q_EMIT roundFound(*found);
        if (shouldStop())
            break;
        co_await ticker->tick(token);
    }
    if (self && m_epoch == epoch)
        m_task.reset();
}

QCoro::Task<std::optional<ConversationCatchUpRound>> ConversationCatchUp::round(CancelToken token)
{
    QPointer<ConversationCatchUp> self(this);
    // The frame keeps the transport: the poll may be gone when a request returns.
    const std::shared_ptr<ConversationTransporting> transport = m_transport;
    const QString sessionId = m_sessionId;
    auto gone = [&]() { return !self || token.isCancelled(); };

    // The token aborts the request itself, so a cancelled round leaves nothing in flight.
    const Settled<Session> session = co_await settle([&] { return transport->getSession(sessionId, token); });
    if (gone() || !session.value)
        co_return std::nullopt;
    ConversationCatchUpRound found;
    found.session = *session.value;
    found.wasRunning = m_readings.sessionRuns();

    const Settled<TranscriptPage> page =
        co_await settle([&] { return transport->transcriptPage(sessionId, std::nullopt, transcriptPageLimit, token); });
    if (gone() || !page.value)
        co_return std::nullopt;
    found.page = page.value->data;

    const Settled<EventReplayPage> replay =
        co_await settle([&] { return transport->replayEvents(sessionId, m_readings.lastSeq(), token); });
    if (gone())
        co_return std::nullopt;
    if (replay.value) {
        found.events = replay.value->data;
        found.replayed = true;
        found.replayReachedEnd = ConversationTransporting::reachesLogEnd(*replay.value);
    }
    co_return found;
}

} // namespace vexlor
