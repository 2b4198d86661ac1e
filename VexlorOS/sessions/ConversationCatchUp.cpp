#include "VexlorOS/sessions/ConversationCatchUp.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/platform/async/Settled.h"
#include "VexlorOS/sessions/SessionsLogging.h"

#include <utility>

namespace vexlor {

// A round's page comes again whole in the next round: the rows made of all of it are kept.
static_assert(size_t(ConversationCatchUp::transcriptPageLimit) <= keptMappingNewest);

ConversationCatchUp::ConversationCatchUp(QString sessionId, std::shared_ptr<ConversationTransporting> transport,
                                         std::shared_ptr<ConversationBusyTicker> ticker, Readings readings,
                                         QObject *parent)
    : QObject(parent), m_sessionId(std::move(sessionId)), m_transport(std::move(transport)),
      m_ticker(std::move(ticker)), m_readings(std::move(readings))
{
}

// Held by a round from its first request to its answer, a cancelled round's included: no round
// starts beside it, and its end lets a start asked for meanwhile go ahead.
class ConversationCatchUp::RoundInFlight {
public:
    explicit RoundInFlight(ConversationCatchUp *poll) : m_poll(poll) { ++poll->m_roundsInFlight; }
    ~RoundInFlight() { end(); }
    RoundInFlight(const RoundInFlight &) = delete;
    RoundInFlight &operator=(const RoundInFlight &) = delete;
    void end()
    {
        if (ConversationCatchUp *poll = m_poll) {
            m_poll.clear();
            --poll->m_roundsInFlight;
            poll->startIfAsked();
        }
    }

private:
    QPointer<ConversationCatchUp> m_poll;
};

// The running task sees its token cancelled and ends without touching the poll.
ConversationCatchUp::~ConversationCatchUp()
{
    cancel();
    if (m_closing)
        m_closing->cancel();
}

void ConversationCatchUp::startIfNeeded()
{
    if (m_away || !m_readings.sessionRuns() || m_run)
        return;
    // A load fetches all a round would, and a round cancelled a moment ago may still wait for its
    // answer: the last of them to end starts the poll.
    if (m_loadsInFlight > 0 || m_roundsInFlight > 0) {
        m_startDeferred = true;
        return;
    }
    // The token is in place before the task runs: a task that finishes at once clears it again.
    const CancelToken token;
    m_run = token;
    startDetached(run(token), lcSessions(), "conversation catch-up");
}

void ConversationCatchUp::cancel()
{
    m_startDeferred = false;
    if (m_run)
        m_run->cancel();
    m_run.reset();
}

void ConversationCatchUp::leave()
{
    m_away = true;
    cancel();
    if (m_closing) {
        m_closing->cancel();
        m_closing.reset();
        m_closingAsked = true;
    }
}

void ConversationCatchUp::appear()
{
    m_away = false;
    // Whatever was stored while the screen was away comes with a round now, not a tick later.
    startIfNeeded();
    startClosingIfAsked();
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

void ConversationCatchUp::runEnded()
{
    m_closingAsked = true;
    startClosingIfAsked();
}

void ConversationCatchUp::startIfAsked()
{
    if (m_loadsInFlight > 0 || m_roundsInFlight > 0)
        return;
    if (m_startDeferred) {
        m_startDeferred = false;
        startIfNeeded();
    }
    startClosingIfAsked();
}

void ConversationCatchUp::startClosingIfAsked()
{
    if (!m_closingAsked || m_away || m_loadsInFlight > 0 || m_roundsInFlight > 0 || m_closing || m_closingPosted)
        return;
    // Decided once what ends now is applied: a round hands over its page after it ends, and that
    // page may hold the stored forms.
    m_closingPosted = true;
    QMetaObject::invokeMethod(this, &ConversationCatchUp::startClosingRound, Qt::QueuedConnection);
}

void ConversationCatchUp::startClosingRound()
{
    m_closingPosted = false;
    if (!m_closingAsked || m_away || m_loadsInFlight > 0 || m_roundsInFlight > 0 || m_closing)
        return;
    m_closingAsked = false;
    if (m_run || m_readings.sessionRuns() || (m_readings.storedFormOwed && !m_readings.storedFormOwed()))
        return;
    const CancelToken token;
    m_closing = token;
    startDetached(closingRound(token), lcSessions(), "conversation catch-up after the run");
}

QCoro::Task<> ConversationCatchUp::closingRound(CancelToken token)
{
    const QPointer<ConversationCatchUp> self(this);
    RoundInFlight inFlight(this);
    std::optional<ConversationCatchUpRound> found = co_await round(token);
    if (!self || token.isCancelled())
        co_return;
    m_closing.reset();
    // Nothing when the round failed: the next run's end, or the next load, reads the page again.
    if (found)
        Q_EMIT roundFound(*found);
}

QCoro::Task<> ConversationCatchUp::run(CancelToken token)
{
    // The frame keeps the ticker: the poll may be gone when a tick comes.
    const std::shared_ptr<ConversationBusyTicker> ticker = m_ticker;
    const QPointer<ConversationCatchUp> self(this);
    while (m_readings.sessionRuns()) {
        RoundInFlight inFlight(this);
        std::optional<ConversationCatchUpRound> found = co_await round(token);
        if (!self)
            co_return;
        // A start asked for meanwhile goes ahead now. A round cancelled once its page came still
        // hands that over (and the session), without the events it no longer waited for.
        inFlight.end();
        if (token.isCancelled()) {
            if (found && self)
                Q_EMIT roundFound(*found);
            co_return;
        }
        // Nothing when the round failed.
        if (found)
            Q_EMIT roundFound(*found);
        if (token.isCancelled())
            co_return;
        if (!m_readings.sessionRuns())
            break;
        co_await ticker->tick(token);
        if (token.isCancelled())
            co_return;
    }
    m_run.reset();
}

QCoro::Task<std::optional<ConversationCatchUpRound>> ConversationCatchUp::round(CancelToken token)
{
    // The frame keeps the transport: the poll may be gone when a request returns.
    const std::shared_ptr<ConversationTransporting> transport = m_transport;
    const QString sessionId = m_sessionId;

    const std::optional<qint64> sessionAskedAt =
        m_readings.readClock ? std::optional<qint64>(m_readings.readClock()) : std::nullopt;
    // The token aborts the request itself, so a cancelled round leaves nothing in flight.
    const Settled<Session> session = co_await settle([&] { return transport->getSession(sessionId, token); });
    if (token.isCancelled() || !session.value)
        co_return std::nullopt;
    ConversationCatchUpRound found;
    found.session = *session.value;
    found.sessionAskedAt = sessionAskedAt;
    found.wasRunning = m_readings.sessionRuns();

    const Settled<TranscriptPage> page =
        co_await settle([&] { return transport->transcriptPage(sessionId, std::nullopt, transcriptPageLimit, token); });
    if (token.isCancelled() || !page.value)
        co_return std::nullopt;
    found.page = page.value->data;
    found.pageNewestOnly = page.value->cursor.previous.has_value();
    found.mappedItems = m_readings.unmappedItems ? m_readings.unmappedItems(found.page) : found.page;
    if (mapsOnAWorker(found.mappedItems)) {
        QCoro::Task<MappedItems> mapping = mapOnAWorker(found.mappedItems);
        found.mapped = co_await std::move(mapping);
        if (token.isCancelled())
            co_return std::nullopt;
    } else {
        found.mappedItems.clear();
    }

    const std::optional<qint64> after = m_readings.lastSeq();
    if (m_readings.readClock)
        found.replayAskedAt = m_readings.readClock();
    const Settled<EventReplayPage> replay =
        co_await settle([&] { return transport->replayEvents(sessionId, after, token); });
    if (token.isCancelled())
        co_return found;
    if (replay.value) {
        found.events = replay.value->data;
        found.replayedAfter = after;
        found.replayed = true;
        found.replayReachedEnd = ConversationTransporting::reachesLogEnd(*replay.value);
        if (m_readings.narrativeWork) {
            QCoro::Task<detail::PreparedNarratives> preparing =
                detail::prepareOnAWorker(m_readings.narrativeWork(found.events));
            found.narratives = co_await std::move(preparing);
            if (token.isCancelled())
                co_return found;
        }
    }
    co_return found;
}

} // namespace vexlor

#include "moc_ConversationCatchUp.cpp"
