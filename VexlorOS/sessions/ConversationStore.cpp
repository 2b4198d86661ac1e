#include "VexlorOS/sessions/ConversationStore.h"
#include "VexlorOS/model/EventDataReaders.h"
#include "VexlorOS/model/JSONReaders.h"
#include "VexlorOS/model/SetIfChanged.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/platform/async/Settled.h"
#include "VexlorOS/platform/async/Worker.h"
#include "VexlorOS/sessions/ConversationAnswerOrder.h"
#include "VexlorOS/sessions/SessionsLogging.h"

#include "VexlorOS/client/VexlorCap.h"

#include <QCoroSignal>
#include <QPointer>

#include <utility>

using namespace Qt::StringLiterals;

namespace vexlor {

ConversationStore::ConversationStore(QString sessionId, std::shared_ptr<ConversationTransporting> transport,
                                     std::shared_ptr<ConversationBusyTicker> busyTicker, IntervalWait wait,
                                     QObject *parent)
    : QObject(parent), m_sessionId(std::move(sessionId)), m_capabilityFeatures(VexlorCap::chatCapabilities()),
      m_transport(std::move(transport)), m_actions(m_sessionId, m_transport),
      m_catchUp(m_sessionId, m_transport, std::move(busyTicker),
                {.sessionRuns = [this] { return m_header.isRunning(); },
                 .lastSeq = [this] { return replayStart(); },
                 .unmappedItems =
                     [this](const std::vector<TranscriptItem> &items) { return m_transcript.unmappedItems(items); },
                 .readClock = [this] { return ++m_readClock; },
                 .narrativeWork =
                     [this](const std::vector<EventEnvelope> &events) { return m_transcript.narrativeWork(events); },
                 .storedFormOwed = [this] { return m_transcript.answerAwaitsStoredForm(); }}),
      m_wait(std::move(wait))
{
    m_transcript.setReadClock([this] { return m_readClock; });
    connect(&m_transcript, &ConversationTranscript::entriesChanged, this, &ConversationStore::entriesChanged);
    connect(&m_transcript, &ConversationTranscript::entriesChangedAt, this, &ConversationStore::entriesChangedAt);
    connect(&m_header, &ConversationHeader::chromeChanged, this, &ConversationStore::chromeChanged);
    connect(&m_header, &ConversationHeader::chromeChanged, this,
            [this] { m_transcript.noteSessionRuns(m_header.isRunning()); });
    connect(&m_header, &ConversationHeader::contextUsageChanged, this, &ConversationStore::contextUsageChanged);
    connect(&m_header, &ConversationHeader::titleAnnouncementChanged, this,
            &ConversationStore::titleAnnouncementChanged);
    connect(&m_header, &ConversationHeader::statusAnnouncementChanged, this,
            &ConversationStore::statusAnnouncementChanged);
    connect(&m_follow, &ConversationFollowState::followModeChanged, this, &ConversationStore::followModeChanged);
    connect(&m_follow, &ConversationFollowState::hasUnseenContentChanged, this,
            &ConversationStore::hasUnseenContentChanged);
    connect(&m_catchUp, &ConversationCatchUp::roundFound, this, &ConversationStore::applyCatchUpRound);
}

// The catch-up cancels its task as it goes; suspended loads and actions find the store gone
// through their QPointer and end without touching it.
ConversationStore::~ConversationStore()
{
    if (m_holeRead)
        m_holeRead->cancel();
}

// ---- published setters ----

void ConversationStore::setLoadState(ConversationLoadState state)
{
    setIfChanged(m_loadState, std::move(state), this, &ConversationStore::loadStateChanged);
}

void ConversationStore::setStreamState(ConversationStreamState state)
{
    setIfChanged(m_streamState, std::move(state), this, &ConversationStore::streamStateChanged);
}

void ConversationStore::setLastErrorMessage(OptionalText message)
{
    setIfChanged(m_lastErrorMessage, std::move(message), this, &ConversationStore::lastErrorMessageChanged);
}

void ConversationStore::setLastSeq(OptionalSeq seq)
{
    setIfChanged(m_lastSeq, seq, this, &ConversationStore::lastSeqChanged);
}

void ConversationStore::setSelectedSubagentId(OptionalText id)
{
    setIfChanged(m_selectedSubagentId, std::move(id), this, &ConversationStore::selectedSubagentIdChanged);
}

void ConversationStore::setInteractionGate(ConversationInteractionGate gate)
{
    setIfChanged(m_interactionGate, gate, this, &ConversationStore::interactionGateChanged);
}

void ConversationStore::setLatestSuggestionPills(SuggestionPills pills)
{
    setIfChanged(m_latestSuggestionPills, std::move(pills), this, &ConversationStore::latestSuggestionPillsChanged);
}

void ConversationStore::setCapabilityFeatures(QSet<QString> features)
{
    setIfChanged(m_capabilityFeatures, std::move(features), this, &ConversationStore::capabilityFeaturesChanged);
}

void ConversationStore::setArchiving(bool archiving)
{
    setIfChanged(m_isArchiving, archiving, this, &ConversationStore::isArchivingChanged);
}

ConversationLoadState ConversationStore::settledLoadState() const
{
    return entries().empty() ? ConversationLoadState::empty() : ConversationLoadState::ready();
}

// ---- loading ----

QCoro::Task<> ConversationStore::start()
{
    QPointer<ConversationStore> self(this);
    if (!m_hasLoadedOnce) {
        co_await load(ConversationLoadTrigger::initial);
        if (!self)
            co_return;
    }
    updateStreamState();
}

QCoro::Task<> ConversationStore::refresh()
{
    QPointer<ConversationStore> self(this);
    co_await load(ConversationLoadTrigger::refresh);
    if (self)
        updateStreamState();
}

QCoro::Task<> ConversationStore::reconnect()
{
    QPointer<ConversationStore> self(this);
    setStreamState(ConversationStreamState::reconnecting());
    // The stream starts again after the end of the log known now.
    streamRestarts();
    co_await load(ConversationLoadTrigger::reconnect);
    if (self)
        updateStreamState();
}

QCoro::Task<> ConversationStore::load(ConversationLoadTrigger trigger)
{
    QPointer<ConversationStore> self(this);
    // No catch-up round starts while the load runs: it fetches what a round would.
    ConversationCatchUp::LoadInFlight inFlight = m_catchUp.loadBegins();
    // Live events wait while the load reads the log, so that the transcript meets them after it,
    // in the log's order: from the page on, and from the start when the load reads the log from
    // its first event (before it, they would move the replay past the events they follow).
    bool holdsLiveEvents = false;
    if (!m_lastSeq)
        holdLiveEvents(holdsLiveEvents);
    QCoro::Task<ConversationCatchUp::LoadEnd> steps = loadSteps(trigger, holdsLiveEvents);
    const ConversationCatchUp::LoadEnd end = co_await std::move(steps);
    if (!self)
        co_return;
    if (holdsLiveEvents)
        releaseLiveEvents();
    inFlight.end(end);
}

void ConversationStore::holdLiveEvents(bool &holds)
{
    if (holds)
        return;
    holds = true;
    ++m_liveEventHolds;
}

QCoro::Task<ConversationCatchUp::LoadEnd> ConversationStore::loadSteps(ConversationLoadTrigger trigger,
                                                                       bool &holdsLiveEvents)
{
    using LoadEnd = ConversationCatchUp::LoadEnd;
    QPointer<ConversationStore> self(this);
    // The frame keeps the transport: the store may be gone when a request returns.
    const std::shared_ptr<ConversationTransporting> transport = m_transport;
    const QString sessionId = m_sessionId;

    if (trigger == ConversationLoadTrigger::initial)
        setLoadState(ConversationLoadState::loading());

    // Capabilities: a failure keeps the set we had, so the blocks stay usable.
    const Settled<Capabilities> capabilities = co_await settle([&] { return transport->capabilities(); });
    if (!self)
        co_return LoadEnd::fetchedNothing;
    if (capabilities.value) {
        QSet<QString> features;
        for (const QString &feature : capabilities.value->features)
            features.insert(feature);
        setCapabilityFeatures(std::move(features));
    }

    // The first load takes the session this opening fetched (the composer asks for it as well);
    // a reload asks again.
    const qint64 sessionAskedAt = ++m_readClock;
    const Settled<Session> session = co_await settle([&] {
        if (trigger == ConversationLoadTrigger::initial)
            return openingSession();
        return transport->getSession(sessionId);
    });
    if (!self)
        co_return LoadEnd::fetchedNothing;
    if (!session.value) {
        const QString message = failureMessage(session.failure);
        m_hasLoadedOnce = true;
        setLastErrorMessage(message);
        setLoadState(entries().empty() ? ConversationLoadState::error(message) : ConversationLoadState::stale());
        co_return LoadEnd::fetchedNothing;
    }
    // A status the stream told while the session was on its way is newer than it.
    if (!chrome() || !statusToldSince(sessionAskedAt))
        m_header.showSession(ConversationHeader::normalizedSession(*session.value));
    Q_EMIT sessionLoaded(*session.value);

    Settled<TranscriptPage> page = co_await settle(
        [&] { return transport->transcriptPage(sessionId, std::nullopt, ConversationCatchUp::transcriptPageLimit); });
    if (!self)
        co_return LoadEnd::fetchedNothing;
    if (!page.value) {
        const QString message = failureMessage(page.failure);
        m_hasLoadedOnce = true;
        setLastErrorMessage(message);
        setLoadState(entries().empty() ? ConversationLoadState::empty() : ConversationLoadState::stale());
        co_return LoadEnd::fetchedSession;
    }
    // A page with a long answer is made into rows on a worker: the window's thread takes them.
    if (std::vector<TranscriptItem> unmapped = m_transcript.unmappedItems(page.value->data); mapsOnAWorker(unmapped)) {
        QCoro::Task<MappedItems> mapping = mapOnAWorker(unmapped);
        MappedItems mapped = co_await std::move(mapping);
        if (!self)
            co_return LoadEnd::fetchedNothing;
        m_transcript.takeMapped(unmapped, std::move(mapped));
    }
    applyTranscriptItems(page.value->data, ++m_readClock, page.value->cursor.previous.has_value());
    // The rows hold what they need of the page: its items are let go of before the log is read,
    // which may take many requests.
    page = {};
    holdLiveEvents(holdsLiveEvents);
    m_transcript.holdNewLastAnswer(true);

    // A failed replay is not reported: the next round or the live stream brings the events. The
    // log is read to its end, a page at a time, each from where the last one stopped.
    for (;;) {
        const std::optional<qint64> after = replayStart();
        const qint64 askedAt = ++m_readClock;
        const Settled<EventReplayPage> replay =
            co_await settle([&] { return transport->replayEvents(sessionId, after); });
        if (!self)
            co_return LoadEnd::fetchedNothing;
        if (!replay.value) {
            m_transcript.holdNewLastAnswer(false);
            m_transcript.abandonLogRead();
            break;
        }
        QCoro::Task<detail::PreparedNarratives> preparing =
            detail::prepareOnAWorker(m_transcript.narrativeWork(replay.value->data));
        const detail::PreparedNarratives prepared = co_await std::move(preparing);
        if (!self)
            co_return LoadEnd::fetchedNothing;
        const bool atLogEnd = ConversationTransporting::reachesLogEnd(*replay.value);
        ingestReplay(replay.value->data, atLogEnd, after, askedAt, prepared);
        if (atLogEnd || replay.value->data.empty() || replayStart() == after)
            break;
    }
    m_transcript.holdNewLastAnswer(false);
    m_hasLoadedOnce = true;
    readLogHoleIfNeeded();

    setLastErrorMessage(std::nullopt);
    setLoadState(settledLoadState());
    co_return LoadEnd::fetchedSession;
}

void ConversationStore::noteAdmitted(const QString &messageId)
{
    if (messageId.isEmpty() || m_admittedMessageIds.contains(messageId))
        return;
    m_admittedMessageIds.insert(messageId);
    Q_EMIT promptAdmittedSeen(messageId);
}

void ConversationStore::applyTranscriptItems(const std::vector<TranscriptItem> &items, std::optional<qint64> arrivedAt,
                                             bool newestOnly)
{
    for (const TranscriptItem &item : items) {
        if (item.type != TranscriptItemType::userPrompt || !item.meta)
            continue;
        if (const QString *messageId = json::stringAt(*item.meta, u"messageId"_s))
            noteAdmitted(*messageId);
    }
    // A replay always follows: the log is read on after the page.
    m_transcript.applyItemsBeforeLogRead(items, arrivedAt, newestOnly);
    m_logReadOwed = true;
    if (arrivedAt)
        m_pageArrivedAt = std::max(m_pageArrivedAt, *arrivedAt);
    reconcileInteractiveState();
}

void ConversationStore::updateStreamState()
{
    if (m_streamState.kind == ConversationStreamState::Kind::error)
        setStreamState(ConversationStreamState::reconnecting());
    else if (m_streamState.kind == ConversationStreamState::Kind::idle)
        setStreamState(ConversationStreamState::connecting());
    if (chrome())
        setStreamState(ConversationStreamState::live());
}

void ConversationStore::markStreamReconnecting()
{
    setStreamState(ConversationStreamState::reconnecting());
    streamRestarts();
}

QCoro::Task<Session> ConversationStore::openingSession()
{
    if (const std::shared_ptr<SessionFetch> fetch = m_openingFetch) {
        if (!fetch->landed.isCancelled()) {
            auto landed = qCoro(fetch->landed.state(), &CancelState::cancelled);
            co_await std::move(landed);
        }
        if (fetch->failure)
            std::rethrow_exception(fetch->failure);
        co_return *fetch->value;
    }
    QPointer<ConversationStore> self(this);
    const std::shared_ptr<ConversationTransporting> transport = m_transport;
    const QString sessionId = m_sessionId;
    const auto fetch = std::make_shared<SessionFetch>();
    m_openingFetch = fetch;
    const Settled<Session> session = co_await settle([&] { return transport->getSession(sessionId); });
    fetch->value = session.value;
    fetch->failure = session.failure;
    // A failure is not kept: the next ask tries again.
    if (self && session.failure && m_openingFetch == fetch)
        m_openingFetch.reset();
    fetch->landed.cancel();
    if (session.failure)
        std::rethrow_exception(session.failure);
    co_return *session.value;
}

void ConversationStore::leave()
{
    // The next opening fetches the session anew.
    m_openingFetch.reset();
    m_catchUp.leave();
    // The stream stops with the screen; it starts again after the end of the log known then.
    streamRestarts();
    sendMarkRead("session fetch on leaving");
}

void ConversationStore::sendMarkRead(const char *why)
{
    startDetached(m_actions.markRead(), lcSessions(), why);
}

// ---- derived readings ----

void ConversationStore::refreshInteractionGate()
{
    setInteractionGate(
        m_transcript.pendingGate(allowsAskQuestion(), allowsChatSecrets()).value_or(ConversationInteractionGate::open));
}

void ConversationStore::reconcileInteractiveState()
{
    m_transcript.normalize();
    setLatestSuggestionPills(m_transcript.latestSuggestionPills());
    refreshInteractionGate();
}

bool ConversationStore::showsPendingActivity() const
{
    return m_header.isRunning() && m_transcript.awaitsNarrative();
}

bool ConversationStore::allowsAskQuestion() const
{
    return m_capabilityFeatures.contains(VexlorCap::askQuestion.toString());
}

bool ConversationStore::allowsChatSecrets() const
{
    return m_capabilityFeatures.contains(VexlorCap::chatSecrets.toString());
}

// ---- live events and whole sessions: how they enter the store and reach its parts ----

void ConversationStore::ingest(const EventEnvelope &event)
{
    if (m_liveEventHolds > 0) {
        m_heldLiveEvents.push_back({event, m_heardAt.value_or(m_readClock)});
        return;
    }
    if (!m_seenEventIds.contains(event.id)) {
        if (std::optional<detail::NarrativeWork> work = m_transcript.narrativeWork({event})) {
            startDetached(takeAfterNarrativeWork(event, std::move(*work)), lcSessions(), "long answer text");
            return;
        }
    }
    takeLiveEvent(event);
}

void ConversationStore::takeLiveEvent(const EventEnvelope &event)
{
    takeEvent(event);
    readLogHoleIfNeeded();
}

QCoro::Task<> ConversationStore::takeAfterNarrativeWork(EventEnvelope event, detail::NarrativeWork work)
{
    // The text is cleaned on a worker; the live events after it wait, so that they are taken in
    // the order they came.
    QPointer<ConversationStore> self(this);
    bool holdsLiveEvents = false;
    holdLiveEvents(holdsLiveEvents);
    QCoro::Task<detail::PreparedNarratives> preparing = detail::prepareOnAWorker(std::move(work));
    const detail::PreparedNarratives prepared = co_await std::move(preparing);
    if (!self)
        co_return;
    takeLiveEvent(event, prepared);
    releaseLiveEvents();
}

void ConversationStore::takeLiveEvent(const EventEnvelope &event, const detail::PreparedNarratives &prepared)
{
    const detail::PreparedNarrativeScope scope(prepared);
    takeLiveEvent(event);
}

void ConversationStore::releaseLiveEvents()
{
    if (--m_liveEventHolds > 0)
        return;
    const std::vector<HeldLiveEvent> held = std::exchange(m_heldLiveEvents, {});
    for (const auto &[event, heardAt] : held) {
        if (!event) {
            streamRestarts(heardAt);
            continue;
        }
        m_heardAt = heardAt;
        m_transcript.liveEventsHeardAt(heardAt);
        ingest(*event);
        m_transcript.liveEventsHeardAt(std::nullopt);
        m_heardAt.reset();
    }
}

void ConversationStore::streamRestarts(std::optional<qint64> heardAt)
{
    // The events held back came before the stream started again: the start takes its turn after them.
    if (m_liveEventHolds > 0)
        m_heldLiveEvents.push_back({std::nullopt, heardAt.value_or(m_readClock)});
    else
        m_transcript.noteStreamRestart(heardAt.value_or(m_readClock));
}

void ConversationStore::readLogHoleIfNeeded()
{
    // What the conversation shows past a hole shows as it is until the hole is read (see
    // ConversationAnswerOrder); a lost event is read whatever rows it writes. So is the rest of the
    // log after a page whose read stopped short (a round cancelled or failed on its way).
    if (!m_hasLoadedOnce || !needsLogRead())
        return;
    ++m_holesSeen;
    if (m_holeRead) {
        // A replay on its way that was asked for before the last page came cannot say which
        // answers the page's narratives are the stored forms of: it is let go, and a read asked
        // for after the page follows it. (Waiting for a slow one would leave those answers
        // unpaired for as long as it takes; and once it came, bringing nothing new, the reads
        // would end there.)
        if (!m_logReadOwed || !m_holeReadAskedAt || *m_holeReadAskedAt > m_pageArrivedAt)
            return;
        m_holeRead->cancel();
        m_holeReadAskedAt.reset();
    }
    const CancelToken token;
    m_holeRead = token;
    startDetached(readLogHoles(token), lcSessions(), "conversation gap read");
}

QCoro::Task<> ConversationStore::readLogHoles(CancelToken token)
{
    QPointer<ConversationStore> self(this);
    const std::shared_ptr<ConversationTransporting> transport = m_transport;
    const IntervalWait wait = m_wait;
    const QString sessionId = m_sessionId;
    // Holes seen close together share one read: it waits until a moment passes without another,
    // but not for ever while they keep coming.
    for (int waited = 0;; ++waited) {
        const int seen = m_holesSeen;
        const bool passed = co_await waitOut(wait, holeReadQuiet, token);
        if (!passed || !self)
            co_return;
        if (m_holesSeen == seen || waited + 1 >= holeReadMostWaits)
            break;
    }
    std::chrono::milliseconds backOff = holeReadFirstBackOff;
    while (needsLogRead()) {
        const std::optional<qint64> after = replayStart();
        const qint64 askedAt = ++m_readClock;
        m_holeReadAskedAt = askedAt;
        const Settled<EventReplayPage> replay =
            co_await settle([&] { return transport->replayEvents(sessionId, after, token); });
        if (!self || token.isCancelled())
            co_return;
        m_holeReadAskedAt.reset();
        if (!replay.value) {
            // Asked again by itself, later each time, also when nothing else happens meanwhile.
            const bool passed = co_await waitOut(wait, backOff, token);
            if (!passed || !self)
                co_return;
            backOff = std::min(backOff * 2, holeReadLastBackOff);
            continue;
        }
        backOff = holeReadFirstBackOff;
        QCoro::Task<detail::PreparedNarratives> preparing =
            detail::prepareOnAWorker(m_transcript.narrativeWork(replay.value->data));
        const detail::PreparedNarratives prepared = co_await std::move(preparing);
        if (!self || token.isCancelled())
            co_return;
        ingestReplay(replay.value->data, ConversationTransporting::reachesLogEnd(*replay.value), after, askedAt,
                     prepared);
        // A read that moved nothing on is not asked again until another hole is seen.
        if (replay.value->data.empty() || replayStart() == after)
            break;
    }
    m_holeRead.reset();
}

bool ConversationStore::needsLogRead() const
{
    return m_transcript.logHasHole() || m_logReadOwed || m_transcript.streamAwaitsLogRead();
}

std::optional<qint64> ConversationStore::replayStart() const
{
    // A replay goes on from where the log stops being known whole: the events the stream skipped
    // come with it (answers without item id need every event, in the log's order, to know which
    // answer each is).
    if (m_transcript.logHasHole())
        return m_transcript.logKnownWholeUpTo();
    return m_lastSeq;
}

void ConversationStore::ingestReplay(const std::vector<EventEnvelope> &events, bool reachesLogEnd,
                                     std::optional<qint64> after, std::optional<qint64> askedAt,
                                     const detail::PreparedNarratives &prepared)
{
    const detail::PreparedNarrativeScope scope(prepared);
    const std::optional<ConversationFollowState::Tail> tailBefore = m_follow.tailBefore(entries());
    {
        // The answers without item id take the page's events together and change their rows once.
        const ConversationTranscript::AnswerBatch batch(m_transcript);
        std::optional<qint64> reached;
        for (const EventEnvelope &event : events) {
            if (event.durable && event.durable->aggregateID == m_sessionId)
                reached = std::max(event.durable->seq, reached.value_or(event.durable->seq));
            // One taken in live before the replay brought it in the log's order is retaken.
            takeEvent(event, true);
        }
        // A replay brings the log's events after `after` without a break: the numbers it skips are
        // no events. (One that brings none but reaches the end says the log ends at `after`; from the
        // beginning, that the log is empty.)
        if (reached)
            m_transcript.noteLogRead(after, std::max(*reached, after.value_or(*reached)), reachesLogEnd);
        else if (reachesLogEnd)
            m_transcript.noteLogRead(after, after.value_or(0));
        if (reachesLogEnd && askedAt)
            m_transcript.noteLogEnd(reached.value_or(after.value_or(0)), *askedAt);
    }
    m_header.releaseIfReplied(m_replied);
    reconcileInteractiveState();
    m_follow.noteRowsChanged(tailBefore, entries());
    if (m_loadState.kind == ConversationLoadState::Kind::empty && !entries().empty())
        setLoadState(ConversationLoadState::ready());
    if (reachesLogEnd) {
        m_transcript.finishLogRead();
        // A round's page carries the time its replay was asked for: that replay came after it.
        if (askedAt && *askedAt >= m_pageArrivedAt)
            m_logReadOwed = false;
    }
}

void ConversationStore::retakeEvent(const EventEnvelope &event, bool replayed)
{
    if (!event.durable || event.durable->aggregateID != m_sessionId)
        return;
    // A copy of it that came without its place takes that place. A replay's moves the sequence on
    // past it (the next replay begins after it); a live repeat moves nothing the store shows.
    m_transcript.noteLogPlace(event.durable->seq);
    if (replayed)
        setLastSeq(std::max(event.durable->seq, m_lastSeq.value_or(0)));
    m_transcript.rereadEvent(event);
}

void ConversationStore::takeEvent(const EventEnvelope &event, bool replayed)
{
    // An event is applied once for the life of the store, however often it is delivered: live
    // (without its durable reference) and again in a replay (with it), or long after. Its place in
    // the log counts when it comes with it.
    // Where the live stream stands in the log: an event it brings without a place of its own
    // comes after the last one it brought with one, also one the conversation had taken already.
    if (!event.durable || event.durable->aggregateID == m_sessionId) {
        if (replayed)
            m_transcript.noteReplayedEvent(event);
        else
            m_transcript.noteStreamEvent(event);
    }
    if (!m_seenEventIds.insert(event.id)) {
        retakeEvent(event, replayed);
        return;
    }
    if (event.durable && event.durable->aggregateID == m_sessionId)
        m_transcript.noteLogPlace(event.durable->seq);
    if (event.durable)
        setLastSeq(std::max(event.durable->seq, m_lastSeq.value_or(0)));

    const JSONObject &data = event.data;
    if (event.type == EventType::sessionUpdated || event.type == EventType::sessionStatus) {
        if (!replayed && eventdata::lifecycleStatus(data))
            m_statusToldAt = m_readClock;
        const bool wasRunning = m_header.isRunning();
        if (m_header.applyStatusEvent(data, m_replied)) {
            m_catchUp.followSession();
            // The page read last may be older than the answers stored at the run's end.
            if (wasRunning && !m_header.isRunning())
                m_catchUp.runEnded();
        }
        applyGate(data);
    } else if (event.type == EventType::contextUsage) {
        m_header.applyContextUsageEvent(event);
    }

    if (const QString *title = json::stringAt(data, u"title"_s); title && !title->isEmpty()) {
        const QString *dataType = json::stringAt(data, u"type"_s);
        if (event.type == EventType::sessionUpdated || (dataType && *dataType == u"session.title.updated"_s))
            m_header.applyTitle(*title);
    }

    if (event.type == EventType::promptAdmitted) {
        if (const QString *messageId = json::stringAt(data, u"messageId"_s))
            noteAdmitted(*messageId);
    }

    m_transcript.recordEvent(event);

    const ConversationEntries &rows = m_transcript.entries();
    const std::optional<ConversationFollowState::Tail> tailBefore = m_follow.tailBefore(rows);
    m_transcript.applyEvent(event);
    m_header.releaseIfReplied(m_replied);
    reconcileInteractiveState();

    m_follow.noteRowsChanged(tailBefore, rows);

    if (m_loadState.kind == ConversationLoadState::Kind::empty && !rows.empty())
        setLoadState(ConversationLoadState::ready());
}

bool ConversationStore::statusToldSince(qint64 askedAt) const
{
    return m_statusToldAt && *m_statusToldAt >= askedAt;
}

void ConversationStore::applyGate(const JSONObject &eventData)
{
    const std::optional<LifecycleStatusParent> lifecycle = eventdata::lifecycleStatus(eventData);
    if (!lifecycle)
        return;
    if (*lifecycle == LifecycleStatusParent::awaitingQuestion)
        setInteractionGate(ConversationInteractionGate::awaitingQuestion);
    else if (*lifecycle == LifecycleStatusParent::awaitingSecret)
        setInteractionGate(ConversationInteractionGate::awaitingSecret);
    else
        refreshInteractionGate();
}

void ConversationStore::applyCatchUpRound(const ConversationCatchUpRound &round)
{
    if (!round.mapped.empty())
        m_transcript.takeMapped(round.mappedItems, round.mapped);
    // The round's page came before its replay was asked for.
    applyTranscriptItems(round.page, round.replayAskedAt, round.pageNewestOnly);
    if (round.replayed)
        ingestReplay(round.events, round.replayReachedEnd, round.replayedAfter, round.replayAskedAt, round.narratives);
    else
        m_transcript.abandonLogRead();
    readLogHoleIfNeeded();
    // The round asked for its session before its page and events. A status the stream told since
    // is newer than that session, and the stream brings whatever changed after it: the session is
    // left (it would show a session that stopped meanwhile running again, and poll it once more).
    if (!round.sessionAskedAt || !statusToldSince(*round.sessionAskedAt))
        applySession(ConversationHeader::normalizedSession(round.session), false);
    if (round.wasRunning && !m_header.isRunning())
        setLoadState(settledLoadState());
}

void ConversationStore::applySession(const Session &session, bool expectingReply)
{
    const bool wasRunning = m_header.isRunning();
    const std::optional<QString> fallbackAnchorId =
        expectingReply ? m_transcript.lastUserPromptId() : std::optional<QString>();
    m_header.applySession(session, expectingReply, fallbackAnchorId, m_replied);

    m_transcript.normalize();
    refreshInteractionGate();
    m_catchUp.followSession();

    if (wasRunning && !m_header.isRunning())
        sendMarkRead("session fetch after the run ended");
}

// ---- composer hand-offs and edits: an admit beginning, the prompt echoed at once, a failed
// prompt taken back, and the transcript cut before an edited prompt is resent ----

void ConversationStore::beginAdmit()
{
    m_header.holdUntilReply(m_transcript.lastUserPromptId());
    Q_EMIT followAwayNeeded();
    m_header.showRunning();
    m_catchUp.followSession();
}

void ConversationStore::echoPrompt(const QString &text, const QString &idempotencyKey)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;

    m_header.anchorReplyAt(m_transcript.echoPrompt(trimmed, idempotencyKey));
    beginAdmit();
    m_transcript.removeSuggestionPills();
    setLatestSuggestionPills({});
    setFollowMode(true);
    setHasUnseenContent(false);
    const auto kind = m_loadState.kind;
    if (kind == ConversationLoadState::Kind::idle || kind == ConversationLoadState::Kind::loading ||
        kind == ConversationLoadState::Kind::empty)
        setLoadState(ConversationLoadState::ready());
}

void ConversationStore::retractPrompt(const QString &idempotencyKey)
{
    if (!m_transcript.retractPrompt(idempotencyKey))
        return;
    m_header.dropReplyHold();
    reconcileInteractiveState();
    if (entries().empty())
        setLoadState(ConversationLoadState::empty());
    m_catchUp.followSession();
}

void ConversationStore::truncate(const QString &fromEntryId)
{
    if (!m_transcript.truncate(fromEntryId))
        return;
    setLatestSuggestionPills({});
    reconcileInteractiveState();
    refreshInteractionGate();
    if (entries().empty())
        setLoadState(ConversationLoadState::empty());
}

std::optional<QString> ConversationStore::editBlockedReason() const
{
    if (chrome() && chrome()->status.isTerminal)
        return textCannotEdit;
    if (m_interactionGate == ConversationInteractionGate::awaitingQuestion)
        return textAnswerToContinue;
    if (m_interactionGate == ConversationInteractionGate::awaitingSecret)
        return textSecretToContinue;
    return std::nullopt;
}

// ---- user actions: the requests go through the actions, what they return is applied here ----

QCoro::Task<> ConversationStore::interrupt()
{
    QPointer<ConversationStore> self(this);
    const ConversationActionResult<Session> result = co_await m_actions.interrupt();
    if (!self)
        co_return;
    if (!result.value) {
        setLastErrorMessage(result.failure);
        co_return;
    }
    applySession(*result.value, false);
    refreshInteractionGate();
}

QCoro::Task<> ConversationStore::archive()
{
    if (m_isArchiving)
        co_return;
    QPointer<ConversationStore> self(this);
    setArchiving(true);
    const std::optional<QString> failure = co_await m_actions.archive();
    if (!self)
        co_return;
    if (failure)
        setLastErrorMessage(*failure);
    if (!failure) {
        // A receiver may hand the conversation away; the store must still be here afterwards.
        Q_EMIT archived();
        if (!self)
            co_return;
    }
    setArchiving(false);
}

QCoro::Task<QByteArray> ConversationStore::loadAttachment(QString attachmentId)
{
    return m_actions.attachmentData(std::move(attachmentId));
}

QCoro::Task<std::optional<QString>> ConversationStore::answerQuestion(QString entryId, QString questionId,
                                                                      std::vector<QString> optionIds,
                                                                      std::optional<QString> freeText)
{
    if (optionIds.empty())
        co_return std::nullopt;
    QPointer<ConversationStore> self(this);
    const ConversationActionResult<Session> result =
        co_await m_actions.answerQuestion(questionId, optionIds, std::move(freeText));
    if (!self)
        co_return std::nullopt;
    if (!result.value) {
        setLastErrorMessage(result.failure);
        co_return result.failure;
    }
    if (m_transcript.recordAnswer(entryId, optionIds))
        refreshInteractionGate();
    m_header.anchorReplyAt(entryId);
    applySession(*result.value, true);
    setLastErrorMessage(std::nullopt);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ConversationStore::submitSecrets(QString entryId, QString fieldId,
                                                                     std::map<QString, QString> values)
{
    if (values.empty())
        co_return std::nullopt;
    QPointer<ConversationStore> self(this);
    const ConversationActionResult<SessionSecretsSubmitResponse> receipt =
        co_await m_actions.submitSecrets(fieldId, std::move(values));
    if (!self)
        co_return std::nullopt;
    if (!receipt.value) {
        setLastErrorMessage(receipt.failure);
        co_return receipt.failure;
    }
    m_transcript.recordSecretSubmitted(entryId, fieldId);
    refreshInteractionGate();
    m_header.anchorReplyAt(entryId);
    if (!receipt.value->session)
        beginAdmit();
    else
        applySession(*receipt.value->session, true);
    setLastErrorMessage(std::nullopt);
    co_return std::nullopt;
}

// ---- where the user goes from here ----

void ConversationStore::selectSubagent(const QString &subagentId)
{
    setSelectedSubagentId(subagentId);
    Q_EMIT openSubagent(m_sessionId, subagentId);
}

void ConversationStore::requestProjectSettings()
{
    if (chrome() && !chrome()->workspaceId.isEmpty())
        Q_EMIT openProjectSettings(chrome()->workspaceId, u"Project"_s);
}

} // namespace vexlor

#include "moc_ConversationStore.cpp"
