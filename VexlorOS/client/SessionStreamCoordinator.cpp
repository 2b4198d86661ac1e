#include "VexlorOS/client/SessionStreamCoordinator.h"

#include "VexlorOS/client/ClientLogging.h"
#include "VexlorOS/client/NoOpLiveActivityController.h"
#include "VexlorOS/client/VexlorHTTPTransporting.h"
#include "VexlorOS/client/VexlorSSEClient.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/platform/async/Detached.h"

#include <QCoreApplication>
#include <QPointer>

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

const QString *stringMember(const JSONObject &data, const QString &key)
{
    const auto it = data.find(key);
    return it == data.end() ? nullptr : it->second.asString();
}

bool isActiveLifecycle(const QString &lifecycle)
{
    return lifecycle == u"setting_up" || lifecycle == u"busy" || lifecycle == u"retrying" ||
           lifecycle == u"awaiting_question" || lifecycle == u"awaiting_secret" || lifecycle == u"paused";
}

// Posts work to the GUI thread from whichever thread a stream callback runs on. The application
// object, not the coordinator, is the receiver: it outlives every stream, and the work itself
// checks whether the coordinator is still there.
template <class Work> void postToGuiThread(Work work)
{
    if (auto *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

} // namespace

SessionStreamCoordinator::SessionStreamCoordinator(std::shared_ptr<VexlorHTTPTransporting> transport, QObject *parent)
    : QObject(parent), m_transport(std::move(transport)), m_liveActivity(std::make_shared<NoOpLiveActivityController>())
{
}

SessionStreamCoordinator::~SessionStreamCoordinator()
{
    if (m_subscription)
        m_subscription->cancel();
}

void SessionStreamCoordinator::setLiveActivity(std::shared_ptr<LiveActivityControlling> controller)
{
    m_liveActivity = std::move(controller);
}

void SessionStreamCoordinator::setOnFollowAwayNeeded(std::function<void()> callback)
{
    m_onFollowAwayNeeded = std::move(callback);
}

void SessionStreamCoordinator::start(const Scope &scope, const QObject *context, EventHandler handler)
{
    // A stream that ended or failed by itself still counts as open here: only reconnect() reopens
    // the same scope, so screens that come and go do not hammer the control plane.
    if (m_activeScope == scope && m_subscription && !m_subscription->isClosed()) {
        m_eventHandler = std::move(handler);
        m_handlerContext = context;
        m_hasHandlerContext = context != nullptr;
        return;
    }
    stop();
    setActiveScope(scope);
    m_eventHandler = std::move(handler);
    m_handlerContext = context;
    m_hasHandlerContext = context != nullptr;
    open(std::nullopt, std::nullopt);
}

void SessionStreamCoordinator::startSession(const QString &sessionId, const QObject *context, EventHandler handler)
{
    start(Scope::session(sessionId), context, std::move(handler));
}

void SessionStreamCoordinator::startInbox(const std::optional<QString> &workspaceId, const QObject *context,
                                          EventHandler handler)
{
    start(Scope::inbox(workspaceId), context, std::move(handler));
}

void SessionStreamCoordinator::start(const Scope &scope, EventHandler handler)
{
    start(scope, nullptr, std::move(handler));
}

void SessionStreamCoordinator::startSession(const QString &sessionId, EventHandler handler)
{
    start(Scope::session(sessionId), nullptr, std::move(handler));
}

void SessionStreamCoordinator::startInbox(const std::optional<QString> &workspaceId, EventHandler handler)
{
    start(Scope::inbox(workspaceId), nullptr, std::move(handler));
}

void SessionStreamCoordinator::stop(const Scope &scope)
{
    if (m_activeScope && *m_activeScope == scope)
        stop();
}

void SessionStreamCoordinator::stop()
{
    if (m_subscription)
        m_subscription->cancel();
    m_subscription.reset();
    ++m_epoch;
    setActiveScope(std::nullopt);
    m_eventHandler = nullptr;
    m_handlerContext = nullptr;
    m_hasHandlerContext = false;
    m_resumeSeq.reset();
    m_resumeEventId.reset();
}

void SessionStreamCoordinator::reconnect()
{
    ++m_reconnectGeneration;
    Q_EMIT reconnectGenerationChanged();
    if (!m_activeScope)
        return;
    if (m_subscription) {
        // A stream that delivered nothing (a reopen that failed with a 503, say) leaves the
        // position of the one before it: opening at the live edge would skip every event between.
        if (auto eventId = m_subscription->lastEventId())
            m_resumeEventId = std::move(eventId);
        if (auto seq = m_subscription->lastSeq())
            m_resumeSeq = seq;
        m_subscription->cancel();
    }
    m_subscription.reset();
    open(m_resumeSeq, m_resumeEventId);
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
    VexlorSSEHandlers handlers;
    handlers.onEvent = [self, epoch](const EventEnvelope &event, const VexlorSSERawEvent &) {
        postToGuiThread([self, epoch, event] {
            if (self)
                self->deliver(epoch, event);
        });
    };
    handlers.onError = [self, openId](std::exception_ptr error) {
        postToGuiThread([self, openId, message = describe(error)] {
            if (self)
                self->streamFailed(openId, message);
        });
    };

    try {
        m_subscription =
            m_transport->subscribeEvents(u"/events/stream"_s, std::move(query), VexlorAuthRequirement::deployment,
                                         std::move(lastEventId), std::move(handlers));
        setLastErrorMessage(std::nullopt);
    } catch (...) {
        m_subscription.reset();
        setLastErrorMessage(describe(std::current_exception()));
    }
}

void SessionStreamCoordinator::deliver(quint64 epoch, const EventEnvelope &event)
{
    if (epoch != m_epoch)
        return; // its stream was stopped or replaced while the event was on its way
    const QPointer<SessionStreamCoordinator> self(this);
    // A handler whose owner is gone is never called; the live activity still follows.
    const bool ownerGone = m_hasHandlerContext && !m_handlerContext;
    if (m_eventHandler && !ownerGone) {
        // A copy: the handler may start another scope, which replaces the installed one.
        const EventHandler handler = m_eventHandler;
        handler(event);
    }
    if (!self)
        return;
    startDetached(handle(event, m_liveActivity, m_onFollowAwayNeeded), lcClient(), "live activity update");
}

void SessionStreamCoordinator::streamFailed(quint64 openId, const QString &message)
{
    if (openId != m_openId)
        return;
    // The dead subscription is kept: nothing reopens it before the next reconnect().
    setLastErrorMessage(message);
}

QCoro::Task<> SessionStreamCoordinator::handle(EventEnvelope event, std::shared_ptr<LiveActivityControlling> controller,
                                               std::function<void()> onFollowAwayNeeded)
{
    if (!controller)
        co_return;
    if (event.type != EventType::sessionStatus && event.type != EventType::sessionCreated &&
        event.type != EventType::sessionUpdated)
        co_return;
    const QString *lifecycleText = stringMember(event.data, u"lifecycleStatus"_s);
    const QString lifecycle = lifecycleText ? *lifecycleText : QString();
    if (!isActiveLifecycle(lifecycle))
        co_return;

    if (onFollowAwayNeeded)
        onFollowAwayNeeded();

    QString sessionId;
    if (event.sessionId)
        sessionId = *event.sessionId;
    else if (const QString *fromData = stringMember(event.data, u"sessionId"_s))
        sessionId = *fromData;
    if (sessionId.isEmpty())
        co_return;

    const QString *titleText = stringMember(event.data, u"title"_s);
    const QString title = titleText ? *titleText : u"Task"_s;
    QString projectName = u"Project"_s;
    if (const QString *displayName = stringMember(event.data, u"workspaceDisplayName"_s))
        projectName = *displayName;
    else if (event.workspaceId)
        projectName = *event.workspaceId;
    const QString phase = lifecycle == u"retrying"     ? u"retrying"_s
                          : lifecycle == u"setting_up" ? u"setting_up"_s
                                                       : u"busy"_s;

    co_await controller->updateSessionActivity(sessionId, event.workspaceId, title, projectName, phase,
                                               liveActivityStatusText(lifecycle));
}

QString SessionStreamCoordinator::liveActivityStatusText(const QString &lifecycle)
{
    if (lifecycle == u"setting_up")
        return u"Setting up"_s;
    if (lifecycle == u"retrying")
        return u"Retrying"_s;
    if (lifecycle == u"awaiting_question" || lifecycle == u"awaiting_secret" || lifecycle == u"paused")
        return u"Needs attention"_s;
    return u"Working"_s;
}

void SessionStreamCoordinator::setLastErrorMessage(std::optional<QString> message)
{
    if (m_lastErrorMessage == message)
        return;
    m_lastErrorMessage = std::move(message);
    Q_EMIT lastErrorMessageChanged();
}

void SessionStreamCoordinator::setActiveScope(std::optional<Scope> scope)
{
    if (m_activeScope == scope)
        return;
    m_activeScope = std::move(scope);
    Q_EMIT activeScopeChanged();
}

} // namespace vexlor
