#pragma once

#include "VexlorOS/client/LiveActivityControlling.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace vexlor {

// Declared, not included: moc cannot read the enumeration tables that the records pull in.
struct EventEnvelope;
class VexlorHTTPTransporting;
class VexlorSSESubscription;

// The application's single live event subscription. The conversation screen starts it for one
// session, the inbox and the sidebar for the inbox; each installs one handler that routes events
// to its store and stops the stream when it goes away. Nothing reopens a stream by itself: one that
// ended or failed stays down until reconnect(), which the application calls when it becomes
// active and which resumes after the last event received.
//
// Lives on the GUI thread; events reach the handler there. Opening a stream does not wait for the
// network (the transport only builds the request), so start, stop and reconnect take effect at
// once and never overlap.
class SessionStreamCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 reconnectGeneration READ reconnectGeneration NOTIFY reconnectGenerationChanged)

public:
    // What the stream is scoped to: one session, or the inbox of one project or of all projects.
    class Scope {
    public:
        struct Session {
            QString sessionId;
            bool operator==(const Session &) const = default;
        };
        struct Inbox {
            std::optional<QString> workspaceId; // absent: every project
            bool operator==(const Inbox &) const = default;
        };

        static Scope session(QString sessionId) { return Scope(Session{std::move(sessionId)}); }
        static Scope inbox(std::optional<QString> workspaceId = std::nullopt)
        {
            return Scope(Inbox{std::move(workspaceId)});
        }

        const Session *asSession() const { return std::get_if<Session>(&m_value); }
        const Inbox *asInbox() const { return std::get_if<Inbox>(&m_value); }

        bool operator==(const Scope &) const = default;

    private:
        explicit Scope(std::variant<Session, Inbox> value) : m_value(std::move(value)) {}
        std::variant<Session, Inbox> m_value;
    };

    using EventHandler = std::function<void(const EventEnvelope &)>;

    explicit SessionStreamCoordinator(std::shared_ptr<VexlorHTTPTransporting> transport, QObject *parent = nullptr);
    ~SessionStreamCoordinator() override;

    // Receives the live-activity follow-up of session lifecycle events; a no-op controller until
    // set. nullptr means none.
    void setLiveActivity(std::shared_ptr<LiveActivityControlling> controller);
    const std::shared_ptr<LiveActivityControlling> &liveActivity() const { return m_liveActivity; }
    // Called before each live-activity update.
    void setOnFollowAwayNeeded(std::function<void()> callback);

    qint64 reconnectGeneration() const { return m_reconnectGeneration; }
    // The last open failure or stream error; no screen shows it.
    const std::optional<QString> &lastErrorMessage() const { return m_lastErrorMessage; }
    const std::optional<Scope> &activeScope() const { return m_activeScope; }
    // The open stream, if any (for observers of its resume position).
    const std::shared_ptr<VexlorSSESubscription> &subscription() const { return m_subscription; }

    // Makes `scope` the active scope and `handler` the one handler. For the scope already open it
    // only swaps the handler; otherwise it closes the old stream and opens one at the live edge.
    // As with Qt's connect, `context` is the handler's owner: once it is destroyed the handler is
    // never called again, even when the owner forgot to stop.
    void start(const Scope &scope, const QObject *context, EventHandler handler);
    void startSession(const QString &sessionId, const QObject *context, EventHandler handler);
    void startInbox(const std::optional<QString> &workspaceId, const QObject *context, EventHandler handler);
    [[deprecated("pass the handler's owner as its context")]] void start(const Scope &scope, EventHandler handler);
    [[deprecated("pass the handler's owner as its context")]] void startSession(const QString &sessionId,
                                                                                EventHandler handler);
    [[deprecated("pass the handler's owner as its context")]] void startInbox(const std::optional<QString> &workspaceId,
                                                                              EventHandler handler);
    // Stops only if `scope` is the active one: a screen that goes away passes its own scope, so a
    // stream that another screen has taken over stays open.
    void stop(const Scope &scope);
    // Cancels and forgets the stream, the scope and the handler.
    void stop();
    // Reopens the active scope's stream after the last event delivered, keeping the handler. The
    // position survives reopens that failed before delivering anything; only a new scope starts
    // at the live edge.
    void reconnect();

    // The text shown for a session lifecycle in its live activity.
    static QString liveActivityStatusText(const QString &lifecycle);

Q_SIGNALS:
    void reconnectGenerationChanged();
    void lastErrorMessageChanged();
    void activeScopeChanged();

private:
    void open(std::optional<qint64> afterSeq, std::optional<QString> lastEventId);
    void deliver(quint64 epoch, const EventEnvelope &event);
    void streamFailed(quint64 openId, const QString &message);
    void setLastErrorMessage(std::optional<QString> message);
    void setActiveScope(std::optional<Scope> scope);
    static QCoro::Task<> handle(EventEnvelope event, std::shared_ptr<LiveActivityControlling> controller,
                                std::function<void()> onFollowAwayNeeded);

    std::shared_ptr<VexlorHTTPTransporting> m_transport;
    std::shared_ptr<LiveActivityControlling> m_liveActivity;
    std::function<void()> m_onFollowAwayNeeded;
    qint64 m_reconnectGeneration = 0;
    std::optional<QString> m_lastErrorMessage;
    std::optional<Scope> m_activeScope;
    std::shared_ptr<VexlorSSESubscription> m_subscription;
    EventHandler m_eventHandler;
    QPointer<const QObject> m_handlerContext;
    bool m_hasHandlerContext = false; // false only for the deprecated starts without a context
    // The last position delivered in the active scope, carried across reopens.
    std::optional<qint64> m_resumeSeq;
    std::optional<QString> m_resumeEventId;

    // Events travel to the GUI thread as queued work, so one can still be on its way when its
    // stream is stopped or replaced by another scope's. Every delivery carries the epoch of the
    // stream that produced it, and stop() starts a new epoch: a late event of session A never
    // reaches the handler that session B installed. A reconnect keeps the epoch, because its
    // in-flight events are of the same scope and lie before the resume position it reads.
    quint64 m_epoch = 0;
    // Errors are tagged with the open that produced them, so an old stream's late failure does not
    // overwrite the state of the stream that replaced it.
    quint64 m_openId = 0;
};

} // namespace vexlor
