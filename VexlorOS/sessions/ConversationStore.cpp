#include "VexlorOS/sessions/ConversationStore.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/sessions/SessionsLogging.h"

#include "VexlorOS/client/CredentialStoreError.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/client/VexlorCap.h"
#include "VexlorOS/model/DecodeError.h"
#include "VexlorOS/sessions/ConversationEventReducer.h"
#include "VexlorOS/sessions/ConversationV2MetaParser.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexlor {

ConversationStore::ConversationStore(QString sessionId, std::shared_ptr<ConversationTransporting> transport,
                                     std::shared_ptr<ConversationBusyTicker> busyTicker, QObject *parent)
    : QObject(parent), m_sessionId(std::move(sessionId)), m_capabilityFeatures(VexlorCap::chatCapabilities()),
      m_transport(std::move(transport)), m_busyTicker(std::move(busyTicker))
{
}

// The catch-up handle cancels its task as it goes; suspended loads and actions find the store
// gone through their QPointer and end without touching it.
ConversationStore::~ConversationStore() = default;

// ---- published setters ----

void ConversationStore::setChrome(OptionalChrome chrome)
{
    m_chrome = std::move(chrome);
    Q_EMIT chromeChanged();
}

void ConversationStore::setEntries(ConversationEntries entries)
{
    // Callers hand in a new list and leave `m_entries` as it was, so the two compare here.
    const std::optional<ConversationEntriesChange> change = ConversationEntriesChange::between(m_entries, entries);
    m_entries = std::move(entries);
    if (change)
        m_entriesReconciled = false;
    Q_EMIT entriesChanged();
    if (change)
        Q_EMIT entriesChangedAt(*change);
}

void ConversationStore::setLoadState(ConversationLoadState state)
{
    m_loadState = std::move(state);
    Q_EMIT loadStateChanged();
}

void ConversationStore::setStreamState(ConversationStreamState state)
{
    m_streamState = std::move(state);
    Q_EMIT streamStateChanged();
}

void ConversationStore::setFollowMode(bool follow)
{
    m_followMode = follow;
    Q_EMIT followModeChanged();
}

void ConversationStore::setHasUnseenContent(bool unseen)
{
    m_hasUnseenContent = unseen;
    Q_EMIT hasUnseenContentChanged();
}

void ConversationStore::setLastErrorMessage(OptionalText message)
{
    m_lastErrorMessage = std::move(message);
    Q_EMIT lastErrorMessageChanged();
}

void ConversationStore::setLastSeq(OptionalSeq seq)
{
    m_lastSeq = seq;
    Q_EMIT lastSeqChanged();
}

void ConversationStore::setSelectedSubagentId(OptionalText id)
{
    m_selectedSubagentId = std::move(id);
    Q_EMIT selectedSubagentIdChanged();
}

void ConversationStore::setInteractionGate(ConversationInteractionGate gate)
{
    m_interactionGate = gate;
    Q_EMIT interactionGateChanged();
}

void ConversationStore::setLatestSuggestionPills(SuggestionPills pills)
{
    m_latestSuggestionPills = std::move(pills);
    Q_EMIT latestSuggestionPillsChanged();
}

void ConversationStore::setTitleAnnouncement(OptionalText text)
{
    m_titleAnnouncement = std::move(text);
    Q_EMIT titleAnnouncementChanged();
}

void ConversationStore::setStatusAnnouncement(OptionalText text)
{
    m_statusAnnouncement = std::move(text);
    Q_EMIT statusAnnouncementChanged();
}

void ConversationStore::setContextUsage(OptionalContextUsage usage)
{
    m_contextUsage = std::move(usage);
    Q_EMIT contextUsageChanged();
}

void ConversationStore::setCapabilityFeatures(QSet<QString> features)
{
    m_capabilityFeatures = std::move(features);
    Q_EMIT capabilityFeaturesChanged();
}

void ConversationStore::setArchiving(bool archiving)
{
    m_isArchiving = archiving;
    Q_EMIT isArchivingChanged();
}

// ---- small helpers ----

QString ConversationStore::failureMessage(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const VexlorAPIError &apiError) {
        return apiError.message;
    } catch (const NetworkError &networkError) {
        return networkError.description;
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return u"The operation couldn\u2019t be completed."_s;
    }
}

ConversationLoadState ConversationStore::settledLoadState() const
{
    return m_entries.empty() ? ConversationLoadState::empty() : ConversationLoadState::ready();
}

bool ConversationStore::chromeIsRunning() const
{
    return m_chrome && m_chrome->status.kind == VexlorStatusKind::running;
}

void ConversationStore::clearHold()
{
    m_holdBusyUntilReply = false;
    m_holdBusyAnchorId.reset();
}

std::optional<QString> ConversationStore::lastUserPromptId() const
{
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->type == TranscriptItemType::userPrompt)
            return it->id;
    }
    return std::nullopt;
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
    std::optional<Capabilities> capabilities;
    try {
        capabilities = co_await transport->capabilities();
    } catch (...) {
        // kept as they were (above)
    }
    if (!self)
        co_return;
    if (capabilities) {
        QSet<QString> features;
        for (const QString &feature : capabilities->features)
            features.insert(feature);
        setCapabilityFeatures(std::move(features));
    }

    std::optional<Session> session;
    std::exception_ptr failure;
    try {
        session = co_await transport->getSession(sessionId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!session) {
        const QString message = failureMessage(failure);
        m_hasLoadedOnce = true;
        setLastErrorMessage(message);
        setLoadState(m_entries.empty() ? ConversationLoadState::error(message) : ConversationLoadState::stale());
        co_return;
    }
    const Session normalized = normalizedSession(*session);
    setChrome(ConversationChromeModel(normalized));
    setContextUsage(normalized.context);

    std::optional<TranscriptPage> page;
    try {
        page = co_await transport->transcriptPage(sessionId, std::nullopt, transcriptPageLimit);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!page) {
        const QString message = failureMessage(failure);
        m_hasLoadedOnce = true;
        setLastErrorMessage(message);
        setLoadState(m_entries.empty() ? ConversationLoadState::empty() : ConversationLoadState::stale());
        syncCatchUpWithStatus();
        co_return;
    }
    applyTranscriptItems(page->data);

    // A failed replay is not reported: the next round or the live stream brings the events.
    std::optional<EventReplayPage> replay;
    try {
        replay = co_await transport->replayEvents(sessionId, m_lastSeq);
    } catch (...) {
        // not reported (above)
    }
    if (!self)
        co_return;
    if (replay) {
        for (const EventEnvelope &event : replay->data)
            ingest(event);
    }

    m_hasLoadedOnce = true;
    setLastErrorMessage(std::nullopt);
    setLoadState(settledLoadState());
    syncCatchUpWithStatus();
}

void ConversationStore::applyTranscriptItems(const std::vector<TranscriptItem> &items)
{
    for (auto &[questionId, optionIds] : askAnswersFromItems(items))
        m_askAnswers[questionId] = optionIds;
    m_submittedSecretFieldIds.unite(storedSecretFieldIds(items));
    m_entriesReconciled = false;

    ConversationEntries mapped;
    mapped.reserve(items.size());
    for (const TranscriptItem &item : items) {
        if (auto entry = ConversationEventReducer::entry(item, false))
            mapped.push_back(std::move(*entry));
    }
    setEntries(ConversationEventReducer::merge(m_entries, std::move(mapped)));
    reconcileInteractiveState();
}

void ConversationStore::updateStreamState()
{
    if (m_streamState.kind == ConversationStreamState::Kind::error)
        setStreamState(ConversationStreamState::reconnecting());
    else if (m_streamState.kind == ConversationStreamState::Kind::idle)
        setStreamState(ConversationStreamState::connecting());
    if (m_chrome)
        setStreamState(ConversationStreamState::live());
}

void ConversationStore::markStreamReconnecting()
{
    setStreamState(ConversationStreamState::reconnecting());
}

void ConversationStore::leave()
{
    cancelCatchUp();
    startDetached(quietSessionFetch(m_transport, m_sessionId), lcSessions(), "session fetch on leaving");
}

QCoro::Task<> ConversationStore::quietSessionFetch(std::shared_ptr<ConversationTransporting> transport,
                                                   QString sessionId)
{
    try {
        (void)co_await transport->getSession(std::move(sessionId));
    } catch (...) {
        // Only the request matters (the control plane marks the session read); nothing is shown.
    }
}

// ---- busy catch-up ----

void ConversationStore::startCatchUpIfNeeded()
{
    if (!chromeIsRunning() || m_catchUpTask)
        return;
    const qint64 epoch = m_catchUpEpoch;
    // The handle is in place before the task runs: a task that finishes at once clears it again
    // through the epoch rule, instead of leaving a handle for a task that no longer exists.
    m_catchUpTask.emplace();
    TaskHandle handle;
    runCatchUpInto(handle, epoch);
    if (m_catchUpTask && m_catchUpEpoch == epoch)
        *m_catchUpTask = std::move(handle);
}

void ConversationStore::runCatchUpInto(TaskHandle &handle, qint64 epoch)
{
    handle.start([this, epoch](CancelToken token) { return runCatchUp(std::move(token), epoch); }, lcSessions(),
                 "conversation catch-up");
}

void ConversationStore::cancelCatchUp()
{
    ++m_catchUpEpoch;
    if (m_catchUpTask)
        m_catchUpTask->cancel();
    m_catchUpTask.reset();
}

QCoro::Task<> ConversationStore::runCatchUp(CancelToken token, qint64 epoch)
{
    QPointer<ConversationStore> self(this);
    const std::shared_ptr<ConversationBusyTicker> ticker = m_busyTicker;
    // A cancel always moves the epoch on, so a changed epoch stops the loop like the token does.
    auto shouldStop = [&]() { return token.isCancelled() || !self || m_catchUpEpoch != epoch || !chromeIsRunning(); };
    while (!shouldStop()) {
        co_await catchUpRound(token);
        if (shouldStop())
            break;
        co_await ticker->tick(token);
    }
    if (self && m_catchUpEpoch == epoch)
        m_catchUpTask.reset();
}

QCoro::Task<> ConversationStore::catchUpRound()
{
    co_await catchUpRound(CancelToken());
}

QCoro::Task<> ConversationStore::catchUpRound(CancelToken token)
{
    QPointer<ConversationStore> self(this);
    const std::shared_ptr<ConversationTransporting> transport = m_transport;
    const QString sessionId = m_sessionId;
    auto gone = [&]() { return !self || token.isCancelled(); };

    std::optional<Session> session;
    // Failures of a round are not shown: the next tick tries again. The token aborts the request
    // itself, so a cancelled round leaves nothing in flight.
    try {
        session = co_await transport->getSession(sessionId, token);
    } catch (...) {
    }
    if (gone() || !session)
        co_return;
    const bool wasRunning = chromeIsRunning();

    std::optional<TranscriptPage> page;
    try {
        page = co_await transport->transcriptPage(sessionId, std::nullopt, transcriptPageLimit, token);
    } catch (...) {
        // as above
    }
    if (gone() || !page)
        co_return;
    applyTranscriptItems(page->data);

    std::optional<EventReplayPage> replay;
    try {
        replay = co_await transport->replayEvents(sessionId, m_lastSeq, token);
    } catch (...) {
        // as above
    }
    if (gone())
        co_return;
    if (replay) {
        for (const EventEnvelope &event : replay->data)
            ingest(event);
    }

    applySession(normalizedSession(*session), false);
    if (wasRunning && !chromeIsRunning())
        setLoadState(settledLoadState());
}

// ---- derived readings ----

void ConversationStore::refreshInteractionGate()
{
    if (m_capabilityFeatures.contains(VexlorCap::askQuestion.toString())) {
        for (const ConversationTranscriptEntry &entry : m_entries) {
            const ClarifyingQuestionContent *question = entry.v2 ? entry.v2->asClarifyingQuestion() : nullptr;
            if (question && question->answeredOptionIds.empty()) {
                setInteractionGate(ConversationInteractionGate::awaitingQuestion);
                return;
            }
        }
    }
    if (m_capabilityFeatures.contains(VexlorCap::chatSecrets.toString())) {
        for (const ConversationTranscriptEntry &entry : m_entries) {
            const SecretFieldContent *field = entry.v2 ? entry.v2->asSecretField() : nullptr;
            if (field && !field->isSubmitted) {
                setInteractionGate(ConversationInteractionGate::awaitingSecret);
                return;
            }
        }
    }
    if (m_interactionGate != ConversationInteractionGate::open)
        setInteractionGate(ConversationInteractionGate::open);
}

ConversationEntries ConversationStore::markSecretFieldsSubmitted(ConversationEntries entries,
                                                                 const QSet<QString> &fieldIds)
{
    if (fieldIds.isEmpty())
        return entries;
    for (ConversationTranscriptEntry &entry : entries) {
        const SecretFieldContent *field = entry.v2 ? entry.v2->asSecretField() : nullptr;
        if (field && !field->isSubmitted && fieldIds.contains(field->fieldId)) {
            SecretFieldContent submitted = *field;
            submitted.isSubmitted = true;
            entry.v2 = ConversationV2Content::secretField(std::move(submitted));
        }
    }
    return entries;
}

QSet<QString> ConversationStore::storedSecretFieldIds(const std::vector<TranscriptItem> &items)
{
    QSet<QString> ids;
    for (const TranscriptItem &item : items) {
        if (!item.meta || item.meta->empty())
            continue;
        const QString *kind = json::stringAt(*item.meta, u"kind"_s);
        const QString *fieldId = json::stringAt(*item.meta, u"fieldId"_s);
        if (kind && *kind == u"secret_stored"_s && fieldId && !fieldId->isEmpty())
            ids.insert(*fieldId);
    }
    return ids;
}

Session ConversationStore::normalizedSession(Session session)
{
    switch (session.listSignal) {
    case ListSignal::unread:
        session.listSignal = ListSignal::old;
        session.lastReadAt = session.updatedAt;
        break;
    case ListSignal::running:
        switch (session.lifecycleStatus) {
        case LifecycleStatusParent::awaitingQuestion:
        case LifecycleStatusParent::awaitingSecret:
            session.listSignal = ListSignal::needsDecision;
            break;
        case LifecycleStatusParent::failed:
            session.listSignal = ListSignal::danger;
            break;
        case LifecycleStatusParent::idle:
        case LifecycleStatusParent::interrupted:
        case LifecycleStatusParent::completed:
        case LifecycleStatusParent::paused:
            session.listSignal = ListSignal::old;
            break;
        case LifecycleStatusParent::settingUp:
        case LifecycleStatusParent::busy:
        case LifecycleStatusParent::retrying:
            break;
        }
        break;
    case ListSignal::needsDecision:
    case ListSignal::old:
    case ListSignal::danger:
        break;
    }
    return session;
}

bool ConversationStore::showsPendingActivity() const
{
    if (!chromeIsRunning())
        return false;
    std::optional<TranscriptItemType> lastTurn;
    for (const ConversationTranscriptEntry &entry : m_entries) {
        if (entry.type == TranscriptItemType::assistantNarrative && entry.isStreaming)
            return false;
        if (entry.type == TranscriptItemType::userPrompt || entry.type == TranscriptItemType::assistantNarrative)
            lastTurn = entry.type;
    }
    return !lastTurn || *lastTurn == TranscriptItemType::userPrompt;
}

bool ConversationStore::allowsAskQuestion() const
{
    return hasCapability(VexlorCap::askQuestion.toString());
}

bool ConversationStore::allowsChatSecrets() const
{
    return hasCapability(VexlorCap::chatSecrets.toString());
}

QString ConversationStore::statusAccessibilityLabel() const
{
    return m_chrome ? m_chrome->status.accessibilityLabel : textStatusUnknown;
}

} // namespace vexlor
