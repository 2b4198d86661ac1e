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

void ConversationCatchUp::startIfNeeded(bool afterFetch)
{
    if (m_away || !m_readings.sessionRuns() || m_task)
        return;
    // The load fetches all a round would; its end decides.
    if (m_loadsInFlight > 0) {
        m_startDeferred = true;
        return;
    }
    const qint64 epoch = m_epoch;
    // The handle is in place before the task runs: a task that finishes at once clears it again
    // through the epoch rule, instead of leaving a handle for a task that no longer exists.
    m_task.emplace();
    TaskHandle handle;
    handle.start([this, epoch, afterFetch](CancelToken token) { return run(std::move(token), epoch, afterFetch); },
                 lcSessions(), "conversation catch-up");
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

void ConversationCatchUp::followSession()
{
    if (m_readings.sessionRuns())
        startIfNeeded();
    else
        cancel();
}

void ConversationCatchUp::followSessionAfterLoad()
{
    if (m_readings.sessionRuns())
        startIfNeeded(true);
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
    if (m_loadsInFlight > 0) {
        // The last load to end follows the session; this one's end is remembered as a request.
        if (how != LoadEnd::fetchedNothing)
            m_startDeferred = true;
        return;
    }
    const bool asked = std::exchange(m_startDeferred, false);
    switch (how) {
    case LoadEnd::fetchedAll:
        followSessionAfterLoad();
        break;
    case LoadEnd::fetchedSession:
        followSession();
        break;
    case LoadEnd::fetchedNothing:
        if (asked)
            startIfNeeded();
        break;
    }
}

QCoro::Task<> ConversationCatchUp::run(CancelToken token, qint64 epoch, bool waitFirst)
{
    QPointer<ConversationCatchUp> self(this);
    const std::shared_ptr<ConversationBusyTicker> ticker = m_ticker;
    // A cancel always moves the epoch on, so a changed epoch stops the loop like the token does.
    auto shouldStop = [&]() { return token.isCancelled() || !self || m_epoch != epoch || !m_readings.sessionRuns(); };
    if (waitFirst && !shouldStop())
        co_await ticker->tick(token);
    while (!shouldStop()) {
        std::optional<ConversationCatchUpRound> found = co_await round(token);
        // Nothing when the round failed, was cancelled or the poll went.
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
