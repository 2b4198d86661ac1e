#include "VexlorOS/sessions/ConversationStore.h"
#include "VexlorOS/model/SetIfChanged.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/platform/async/Settled.h"
#include "VexlorOS/sessions/SessionsLogging.h"

#include "VexlorOS/client/VexlorCap.h"

#include <QCoroSignal>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexlor {

ConversationStore::ConversationStore(QString sessionId, std::shared_ptr<ConversationTransporting> transport,
                                     std::shared_ptr<ConversationBusyTicker> busyTicker, QObject *parent)
    : QObject(parent), m_sessionId(std::move(sessionId)), m_capabilityFeatures(VexlorCap::chatCapabilities()),
      m_transport(std::move(transport)), m_actions(m_sessionId, m_transport),
      m_catchUp(m_sessionId, m_transport, std::move(busyTicker),
                {.sessionRuns = [this] { return m_header.isRunning(); },
                 .applyPage = [this](const std::vector<TranscriptItem> &items) { applyTranscriptItems(items); },
                 .lastSeq = [this] { return m_lastSeq; },
                 .ingest = [this](const EventEnvelope &event) { ingest(event); },
                 .applySession =
                     [this](const Session &session, bool wasRunning) {
                         applySession(ConversationHeader::normalizedSession(session), false);
                         if (wasRunning && !m_header.isRunning())
                             setLoadState(settledLoadState());
                     }})
{
    connect(&m_transcript, &ConversationTranscript::entriesChanged, this, &ConversationStore::entriesChanged);
    connect(&m_transcript, &ConversationTranscript::entriesChangedAt, this, &ConversationStore::entriesChangedAt);
    connect(&m_header, &ConversationHeader::chromeChanged, this, &ConversationStore::chromeChanged);
    connect(&m_header, &ConversationHeader::contextUsageChanged, this, &ConversationStore::contextUsageChanged);
    connect(&m_header, &ConversationHeader::titleAnnouncementChanged, this,
            &ConversationStore::titleAnnouncementChanged);
    connect(&m_header, &ConversationHeader::statusAnnouncementChanged, this,
            &ConversationStore::statusAnnouncementChanged);
    connect(&m_follow, &ConversationFollowState::followModeChanged, this, &ConversationStore::followModeChanged);
    connect(&m_follow, &ConversationFollowState::hasUnseenContentChanged, this,
            &ConversationStore::hasUnseenContentChanged);
}

// The catch-up cancels its task as it goes; suspended loads and actions find the store gone
// through their QPointer and end without touching it.
ConversationStore::~ConversationStore() = default;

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
    co_await load(ConversationLoadTrigger::reconnect);
    if (self)
        updateStreamState();
}

QCoro::Task<> ConversationStore::load(ConversationLoadTrigger trigger)
{
    QPointer<ConversationStore> self(this);
    // The frame keeps the transport: the store may be gone when a request returns.
    const std::shared_ptr<ConversationTransporting> transport = m_transport;
    const QString sessionId = m_sessionId;

    if (trigger == ConversationLoadTrigger::initial)
        setLoadState(ConversationLoadState::loading());

    // Capabilities: a failure keeps the set we had, so the blocks stay usable.
    const Settled<Capabilities> capabilities = co_await settle([&] { return transport->capabilities(); });
    if (!self)
        co_return;
    if (capabilities.value) {
        QSet<QString> features;
        for (const QString &feature : capabilities.value->features)
            features.insert(feature);
        setCapabilityFeatures(std::move(features));
    }

    // The first load takes the session this opening fetched (the composer asks for it as well);
    // a reload asks again.
    const Settled<Session> session = co_await settle([&] {
        if (trigger == ConversationLoadTrigger::initial)
            return openingSession();
        return transport->getSession(sessionId);
    });
    if (!self)
        co_return;
    if (!session.value) {
        const QString message = failureMessage(session.failure);
        m_hasLoadedOnce = true;
        setLastErrorMessage(message);
        setLoadState(entries().empty() ? ConversationLoadState::error(message) : ConversationLoadState::stale());
        co_return;
    }
    m_header.showSession(ConversationHeader::normalizedSession(*session.value));

    const Settled<TranscriptPage> page = co_await settle(
        [&] { return transport->transcriptPage(sessionId, std::nullopt, ConversationCatchUp::transcriptPageLimit); });
    if (!self)
        co_return;
    if (!page.value) {
        const QString message = failureMessage(page.failure);
        m_hasLoadedOnce = true;
        setLastErrorMessage(message);
        setLoadState(entries().empty() ? ConversationLoadState::empty() : ConversationLoadState::stale());
        m_catchUp.followSession();
        co_return;
    }
    applyTranscriptItems(page.value->data);

    // A failed replay is not reported: the next round or the live stream brings the events.
    const Settled<EventReplayPage> replay =
        co_await settle([&] { return transport->replayEvents(sessionId, m_lastSeq); });
    if (!self)
        co_return;
    if (replay.value) {
        for (const EventEnvelope &event : replay.value->data)
            ingest(event);
    }

    m_hasLoadedOnce = true;
    setLastErrorMessage(std::nullopt);
    setLoadState(settledLoadState());
    // This load has just fetched what a catch-up round fetches: a poll waits for its first tick.
    m_catchUp.followSessionAfterLoad();
}

void ConversationStore::applyTranscriptItems(const std::vector<TranscriptItem> &items)
{
    m_transcript.applyItems(items);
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
    m_catchUp.cancel();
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

} // namespace vexlor
