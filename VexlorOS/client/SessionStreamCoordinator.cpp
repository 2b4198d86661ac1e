#include "VexlorOS/client/SessionStreamCoordinator.h"

#include "VexlorOS/client/ClientLogging.h"
#include "VexlorOS/client/NoOpLiveActivityController.h"
#include "VexlorOS/client/VexlorHTTPTransporting.h"
#include "VexlorOS/client/VexlorSSEClient.h"
#include "VexlorOS/model/EventDataReaders.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/JSONReaders.h"
#include "VexlorOS/model/SessionTypes.h"
#include "VexlorOS/model/SetIfChanged.h"
#include "VexlorOS/platform/async/Detached.h"

#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &known) {
        return QString::fromUtf8(known.what());
    } catch (...) {
        return u"Unknown error"_s;
    }
}

} // namespace

std::chrono::milliseconds
SessionStreamCoordinator::RetryPolicy::pause(int attempt, std::optional<std::chrono::milliseconds> serverRetry) const
{
    using std::chrono::milliseconds;
    const milliseconds first = serverRetry ? std::max(*serverRetry, minimumPause) : firstPause;
    // A server that asks for more than the usual longest pause gets what it asked for.
    const milliseconds longest = std::max(maxPause, first);
    const double doubled = double(first.count()) * std::exp2(double(std::clamp(attempt, 0, 62)));
    const double nominal = std::min(doubled, double(longest.count()));
    const double draw = random ? random() : QRandomGenerator::global()->generateDouble();
    const double taken = std::clamp(jitter, 0.0, 1.0) * std::clamp(draw, 0.0, 1.0);
    return milliseconds(qint64(std::llround(nominal * (1.0 - taken))));
}

SessionStreamCoordinator::SessionStreamCoordinator(std::shared_ptr<VexlorHTTPTransporting> transport, QObject *parent)
    : SessionStreamCoordinator(std::move(transport), RetryPolicy{}, parent)
{
}

SessionStreamCoordinator::SessionStreamCoordinator(std::shared_ptr<VexlorHTTPTransporting> transport, RetryPolicy retry,
                                                   QObject *parent)
    : QObject(parent), m_transport(std::move(transport)), m_retry(std::move(retry)),
      m_liveActivity(std::make_shared<NoOpLiveActivityController>())
{
}

SessionStreamCoordinator::~SessionStreamCoordinator()
{
    m_reopenTask.cancel();
    for (const Claim &claim : m_claims)
        QObject::disconnect(claim.ownerGone);
    if (m_subscription)
        m_subscription->cancel();
}

void SessionStreamCoordinator::setLiveActivity(std::shared_ptr<LiveActivityControlling> controller)
{
    m_liveActivity = std::move(controller);
}

SessionStreamCoordinator::Claim SessionStreamCoordinator::takeClaim(const Scope &scope, const QObject *context)
{
    pruneDeadClaims();
    // One claim per owner: a screen that starts again replaces what it asked for before.
    for (auto it = m_claims.begin(); it != m_claims.end();) {
        if (it->owner == context && (context || it->scope == scope))
            it = forget(it);
        else
            ++it;
    }
    Claim claim{scope, context, context, new SessionStreamClaim(this), {}};
    if (context) {
        // An owner that goes without stopping gives its scope back all the same, on the next turn:
        // while it is being destroyed its own connections to our signals still stand, and a change
        // announced now would reach what is left of it. Its claim already emits nothing.
        claim.ownerGone = connect(const_cast<QObject *>(context), &QObject::destroyed, this, [this] {
            QMetaObject::invokeMethod(this, &SessionStreamCoordinator::releaseIfUnclaimed, Qt::QueuedConnection);
        });
    }
    return claim;
}

std::vector<SessionStreamCoordinator::Claim>::iterator
SessionStreamCoordinator::forget(std::vector<Claim>::iterator claim)
{
    QObject::disconnect(claim->ownerGone);
    claim->emitter->deleteLater();
    return m_claims.erase(claim);
}

const SessionStreamClaim *SessionStreamCoordinator::start(const Scope &scope, const QObject *context,
                                                          std::optional<qint64> afterSeq)
{
    m_claims.push_back(takeClaim(scope, context));
    const SessionStreamClaim *claim = m_claims.back().emitter;
    activate(scope, afterSeq);
    return claim;
}

const SessionStreamClaim *SessionStreamCoordinator::startBeneath(const Scope &scope, const QObject *context)
{
    Claim claim = takeClaim(scope, context);
    const SessionStreamClaim *emitter = claim.emitter;
    if (m_claims.empty()) {
        m_claims.push_back(std::move(claim));
        activate(scope, std::nullopt);
        return emitter;
    }
    // Someone else holds the stream, or gets it back on the next turn: this start waits its turn
    // beneath them (and shares the stream meanwhile when the open scope is its own).
    m_claims.insert(m_claims.begin(), std::move(claim));
    if (!m_activeScope)
        restoreSoon();
    return emitter;
}

void SessionStreamCoordinator::activate(const Scope &scope, std::optional<qint64> afterSeq)
{
    // A stream of this scope that dropped is already on its way back: it only gains a claim.
    if (m_activeScope == scope && m_subscription && !m_subscription->isClosed())
        return;
    closeStream();
    setActiveScope(scope);
    m_resumeSeq = afterSeq;
    setStreamStatus(StreamStatus::connecting);
    open(m_resumeSeq, std::nullopt);
}

const SessionStreamClaim *SessionStreamCoordinator::startSession(const QString &sessionId, const QObject *context)
{
    return start(Scope::session(sessionId), context);
}

const SessionStreamClaim *SessionStreamCoordinator::startInbox(const std::optional<QString> &workspaceId,
                                                               const QObject *context)
{
    return start(Scope::inbox(workspaceId), context);
}

void SessionStreamCoordinator::stop(const Scope &scope)
{
    const auto newest =
        std::find_if(m_claims.rbegin(), m_claims.rend(), [&](const Claim &c) { return c.scope == scope; });
    if (newest != m_claims.rend()) {
        withdraw(std::prev(newest.base()));
        return;
    }
    // Nobody asked for it through start() any more, but it is still open: close it all the same.
    if (m_activeScope == scope) {
        closeStream();
        restoreSoon();
    }
}

void SessionStreamCoordinator::stop(const Scope &scope, const QObject *context)
{
    const auto it = std::find_if(m_claims.begin(), m_claims.end(),
                                 [&](const Claim &c) { return c.owner == context && c.scope == scope; });
    if (it != m_claims.end())
        withdraw(it);
}

void SessionStreamCoordinator::stop()
{
    while (!m_claims.empty())
        forget(m_claims.begin());
    closeStream();
}

void SessionStreamCoordinator::withdraw(std::vector<Claim>::iterator claim)
{
    forget(claim);
    releaseIfUnclaimed();
}

void SessionStreamCoordinator::releaseIfUnclaimed()
{
    pruneDeadClaims();
    if (!m_activeScope || hasClaimFor(*m_activeScope))
        return;
    closeStream();
    restoreSoon();
}

void SessionStreamCoordinator::restoreSoon()
{
    // On the next turn: a screen that replaces the one that left (a switch between two
    // conversations) starts its own scope first, and the scope below never opens in between.
    if (m_restoreQueued || m_claims.empty())
        return;
    m_restoreQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_restoreQueued = false;
            restore();
        },
        Qt::QueuedConnection);
}

void SessionStreamCoordinator::restore()
{
    pruneDeadClaims();
    if (m_activeScope || m_claims.empty())
        return;
    setActiveScope(m_claims.back().scope);
    setStreamStatus(StreamStatus::connecting);
    open(std::nullopt, std::nullopt);
    // Its screen missed every event while another scope had the stream.
    ++m_reconnectGeneration;
    Q_EMIT reconnectGenerationChanged();
}

void SessionStreamCoordinator::pruneDeadClaims()
{
    for (auto it = m_claims.begin(); it != m_claims.end();) {
        if (it->isAlive())
            ++it;
        else
            it = forget(it);
    }
}

bool SessionStreamCoordinator::hasClaimFor(const Scope &scope) const
{
    return std::any_of(m_claims.begin(), m_claims.end(),
                       [&](const Claim &c) { return c.scope == scope && c.isAlive(); });
}

void SessionStreamCoordinator::closeStream()
{
    m_reopenTask.cancel();
    m_reopenPending = false;
    if (m_subscription)
        m_subscription->cancel();
    m_subscription.reset();
    ++m_epoch;
    setActiveScope(std::nullopt);
    m_resumeSeq.reset();
    m_resumeEventId.reset();
    m_reloadWhenLive = false;
    m_failedReopens = 0;
    setStreamStatus(StreamStatus::idle);
}

void SessionStreamCoordinator::reconnect()
{
    ++m_reconnectGeneration;
    Q_EMIT reconnectGenerationChanged();
    if (!m_activeScope)
        return;
    // The screens reload now, as the count says: the reopen asks for no second reload.
    reopen(false);
}

void SessionStreamCoordinator::reopen(bool reloadWithoutPosition)
{
    m_reopenTask.cancel();
    m_reopenPending = false;
    if (m_subscription) {
        // A stream that delivered nothing (a reopen that failed with a 503, say) leaves the
        // position of the one before it: opening at the live edge would skip every event between.
        if (auto eventId = m_subscription->lastEventId())
            m_resumeEventId = std::move(eventId);
        if (auto seq = m_subscription->lastSeq())
            m_resumeSeq = std::max(*seq, m_resumeSeq.value_or(*seq));
        m_subscription->cancel();
    }
    m_subscription.reset();
    // Nothing to resume from: the new stream starts at the live edge, and whatever was said
    // between the old stream's start and the new one's is known to no stream. The screens reload
    // it once the new one is live (reloading sooner could miss what comes before it is).
    m_reloadWhenLive = reloadWithoutPosition && !m_resumeSeq && !m_resumeEventId;
    setStreamStatus(StreamStatus::reconnecting);
    open(m_resumeSeq, m_resumeEventId);
}

void SessionStreamCoordinator::holdsUpTo(const Scope &scope, qint64 seq)
{
    if (m_activeScope == scope)
        m_resumeSeq = std::max(seq, m_resumeSeq.value_or(seq));
}

void SessionStreamCoordinator::scheduleReopen()
{
    if (!m_activeScope)
        return;
    setStreamStatus(StreamStatus::reconnecting);
    const std::chrono::milliseconds pause = m_retry.pause(m_failedReopens, m_serverRetry);
    ++m_failedReopens;
    m_reopenPending = true;
    const QPointer<SessionStreamCoordinator> self(this);
    const quint64 openId = m_openId;
    RetryPolicy::Wait wait = m_retry.wait;
    m_reopenTask.start(
        [self, wait, pause, openId](CancelToken token) { return reopenAfterPause(self, wait, pause, token, openId); },
        lcClient(), "event stream reopen");
}

QCoro::Task<> SessionStreamCoordinator::reopenAfterPause(QPointer<SessionStreamCoordinator> self,
                                                         RetryPolicy::Wait wait, std::chrono::milliseconds pause,
                                                         CancelToken token, quint64 openId)
{
    QCoro::Task<bool> paused = waitOut(std::move(wait), pause, token);
    // Stopped, replaced or reopened meanwhile: this pause no longer stands for the stream.
    if (!co_await std::move(paused) || !self || self->m_openId != openId || !self->m_activeScope)
        co_return;
    self->reopen(true);
}

void SessionStreamCoordinator::open(std::optional<qint64> afterSeq, std::optional<QString> lastEventId)
{
    if (!m_activeScope)
        return;
    VexlorQuery query;
    if (const auto *session = m_activeScope->asSession())
        query[u"aggregateId"_s] = session->sessionId;
    else if (const auto *inbox = m_activeScope->asInbox(); inbox && inbox->workspaceId)
        query[u"workspaceId"_s] = *inbox->workspaceId;
    if (afterSeq)
        query[u"afterSeq"_s] = QString::number(*afterSeq);

    const quint64 epoch = m_epoch;
    const quint64 openId = ++m_openId;
    const QPointer<SessionStreamCoordinator> self(this);
    // The handlers run on this thread, a few at a time per turn of its event loop (the stream
    // paces them by the time they take), and do their work in the call: work posted on from here
    // would escape that pacing, and a flood would then hold the window for a whole share of events.
    VexlorSSEHandlers handlers;
    handlers.onEvent = [self, epoch](const EventEnvelope &event, const VexlorSSERawEvent &) {
        if (self)
            self->deliver(epoch, event);
    };
    handlers.onConnected = [self, openId] {
        if (self)
            self->streamConnected(openId);
    };
    handlers.onRetry = [self, openId](qint64 milliseconds) {
        if (self)
            self->serverRetry(openId, milliseconds);
    };
    handlers.onError = [self, openId](std::exception_ptr error) {
        if (self)
            self->streamDropped(openId, describe(error));
    };
    handlers.onEnd = [self, openId] {
        if (self)
            self->streamDropped(openId, std::nullopt);
    };

    try {
        m_subscription =
            m_transport->subscribeEvents(u"/events/stream"_s, std::move(query), VexlorAuthRequirement::deployment,
                                         std::move(lastEventId), std::move(handlers));
        setLastErrorMessage(std::nullopt);
    } catch (...) {
        m_subscription.reset();
        setLastErrorMessage(describe(std::current_exception()));
        // A missing credential or a bad address may be fixed meanwhile: try again like a drop.
        scheduleReopen();
    }
}

void SessionStreamCoordinator::deliver(quint64 epoch, const EventEnvelope &event)
{
    if (epoch != m_epoch || !m_activeScope)
        return; // its stream was stopped or replaced while the event was on its way
    // Every live claim of the scope, newest first. A copy: a receiver may start or stop scopes.
    struct Recipient {
        bool owned;
        QPointer<const QObject> context;
        QPointer<SessionStreamClaim> claim;
    };
    std::vector<Recipient> recipients;
    for (auto it = m_claims.rbegin(); it != m_claims.rend(); ++it) {
        if (it->scope == *m_activeScope && it->isAlive())
            recipients.push_back({it->owner != nullptr, it->context, it->emitter});
    }
    const QPointer<SessionStreamCoordinator> self(this);
    for (const Recipient &recipient : recipients) {
        if (!self || epoch != m_epoch)
            return;
        // A claim whose owner went while an earlier one was served emits nothing.
        if (recipient.claim && (!recipient.owned || recipient.context))
            Q_EMIT recipient.claim->eventArrived(event);
    }
    if (self && epoch == m_epoch)
        Q_EMIT eventDelivered(event);
    if (!self || !m_liveActivity || !updatesLiveActivity(event))
        return;
    startDetached(updateLiveActivity(event, m_liveActivity), lcClient(), "live activity update");
}

void SessionStreamCoordinator::streamConnected(quint64 openId)
{
    if (openId != m_openId || !m_activeScope)
        return;
    m_failedReopens = 0;
    setStreamStatus(StreamStatus::live);
    if (std::exchange(m_reloadWhenLive, false)) {
        ++m_reconnectGeneration;
        Q_EMIT reconnectGenerationChanged();
    }
}

void SessionStreamCoordinator::serverRetry(quint64 openId, qint64 milliseconds)
{
    if (openId == m_openId)
        m_serverRetry = std::chrono::milliseconds(milliseconds);
}

void SessionStreamCoordinator::streamDropped(quint64 openId, std::optional<QString> message)
{
    if (openId != m_openId || !m_activeScope)
        return;
    if (message)
        setLastErrorMessage(std::move(message));
    // The dead subscription stays until the reopen: it holds the position to resume from.
    scheduleReopen();
}

bool SessionStreamCoordinator::updatesLiveActivity(const EventEnvelope &event)
{
    if (event.type != EventType::sessionStatus && event.type != EventType::sessionCreated &&
        event.type != EventType::sessionUpdated)
        return false;
    const std::optional<LifecycleStatusParent> lifecycle = eventdata::lifecycleStatus(event.data);
    return lifecycle && (isRunningLifecycle(*lifecycle) || isAwaitingUserLifecycle(*lifecycle));
}

QCoro::Task<> SessionStreamCoordinator::updateLiveActivity(EventEnvelope event,
                                                           std::shared_ptr<LiveActivityControlling> controller)
{
    // Only events that update the live activity come here: their lifecycle is there and known.
    const LifecycleStatusParent lifecycle = *eventdata::lifecycleStatus(event.data);
    QString sessionId;
    if (event.sessionId)
        sessionId = *event.sessionId;
    else if (const QString *fromData = json::stringAt(event.data, u"sessionId"_s))
        sessionId = *fromData;
    if (sessionId.isEmpty())
        co_return;

    const QString *titleText = json::stringAt(event.data, u"title"_s);
    const QString title = titleText ? *titleText : u"Task"_s;
    QString projectName = u"Project"_s;
    if (const QString *displayName = json::stringAt(event.data, u"workspaceDisplayName"_s))
        projectName = *displayName;
    else if (event.workspaceId)
        projectName = *event.workspaceId;
    using L = LifecycleStatusParent;
    const QString phase = lifecycle == L::retrying    ? u"retrying"_s
                          : lifecycle == L::settingUp ? u"setting_up"_s
                                                      : u"busy"_s;

    co_await controller->updateSessionActivity(sessionId, event.workspaceId, title, projectName, phase,
                                               liveActivityStatusText(lifecycle));
}

QString SessionStreamCoordinator::liveActivityStatusText(LifecycleStatusParent lifecycle)
{
    if (lifecycle == LifecycleStatusParent::settingUp)
        return u"Setting up"_s;
    if (lifecycle == LifecycleStatusParent::retrying)
        return u"Retrying"_s;
    if (isAwaitingUserLifecycle(lifecycle))
        return u"Needs attention"_s;
    return u"Working"_s;
}

void SessionStreamCoordinator::setLastErrorMessage(std::optional<QString> message)
{
    setIfChanged(m_lastErrorMessage, std::move(message), this, &SessionStreamCoordinator::lastErrorMessageChanged);
}

void SessionStreamCoordinator::setStreamStatus(StreamStatus status)
{
    setIfChanged(m_streamStatus, status, this, &SessionStreamCoordinator::streamStatusChanged);
}

void SessionStreamCoordinator::setActiveScope(std::optional<Scope> scope)
{
    setIfChanged(m_activeScope, std::move(scope), this, &SessionStreamCoordinator::activeScopeChanged);
}

} // namespace vexlor

#include "moc_SessionStreamCoordinator.cpp"
