#pragma once

#include "VexlorOS/client/LiveActivityControlling.h"
#include "VexlorOS/platform/async/CancelToken.h"
#include "VexlorOS/platform/async/IntervalWait.h"
#include "VexlorOS/platform/async/Sleep.h"
#include "VexlorOS/platform/async/TaskHandle.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace vexlor {

// Declared, not included: moc cannot read the enumeration tables that the records pull in.
struct EventEnvelope;
enum class LifecycleStatusParent;
class VexlorHTTPTransporting;
class VexlorSSESubscription;

// One screen's claim on the live stream, as start() hands it out: while the claim is among the
// newest of the open scope, every event of that scope comes out of `eventArrived`, on the GUI
// thread. The coordinator owns it and lets it go (later) once the claim is withdrawn, replaced by
// another start of its owner, or its owner is destroyed; it emits nothing after that.
class SessionStreamClaim : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void eventArrived(const vexlor::EventEnvelope &event);
};

// The one subscription of the app's event stream that the screens share: the conversation, the
// inbox and the sidebar. The runner on this computer does not go through it: LocalRunnerIntake
// opens the runner's own stream of its session, apart from this one. The conversation screen
// starts it for one session, the inbox and the sidebar for the inbox; each connects its store to the claim it gets
// back and stops its scope when it goes away. The screens that asked for a stream are
// remembered in order: when the newest one stops, the stream of the one before it (the sidebar's
// inbox under an open conversation, say) opens again. At most one stream of its own is open at
// any time.
// The sidebar stays on screen beside the others and starts beneath them: showing it again never
// takes the stream from the conversation the user is watching.
//
// A stream that ends or fails reopens by itself after a growing pause, resuming after the last
// event delivered, or after the last event its screen holds when that is further on (a screen
// tells it with holdsUpTo()); reconnect(), which the application calls when it becomes active,
// does the same at once. A reopen with no position at all (the stream ended before its first
// event, and no screen said what it holds) comes back at the live edge: once it is live it counts
// as a reconnect, so that the screens reload what fell into the gap. A scope stopped on purpose
// stays stopped.
//
// Lives on the GUI thread; events reach the claims there. Opening a stream does not wait for the
// network (the transport only builds the request), so start, stop and reconnect take effect at
// once and never overlap.
class SessionStreamCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 reconnectGeneration READ reconnectGeneration NOTIFY reconnectGenerationChanged)
    Q_PROPERTY(StreamStatus streamStatus READ streamStatus NOTIFY streamStatusChanged)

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

    // Where the stream of the active scope stands.
    enum class StreamStatus {
        idle,         // no scope
        connecting,   // a new scope's stream is on its way
        live,         // the control plane answered the stream's request
        reconnecting, // the stream dropped (or was reopened) and is not back yet
    };
    Q_ENUM(StreamStatus)

    // How a dropped stream is reopened. The defaults are the product's; tests pass a wait of
    // their own (which records each pause and ends it when they say) and a fixed random source.
    struct RetryPolicy {
        using Wait = IntervalWait;

        // The first pause after a drop, doubled after every reopen that does not get through.
        std::chrono::milliseconds firstPause{1000};
        std::chrono::milliseconds maxPause{30000};
        // The shortest first pause a server's "retry" field may ask for.
        std::chrono::milliseconds minimumPause{100};
        // Up to this fraction of each pause is taken off at random, so that clients dropped
        // together do not all come back in the same instant.
        double jitter = 0.2;
        // Uniform in [0, 1); the process's random generator when absent.
        std::function<double()> random;
        // Ends early (throwing or not) once its token is cancelled.
        Wait wait = &sleepFor;

        // The pause before reopen number `attempt` (0: the first after a drop). A server's
        // reconnection time, when it sent one, takes the place of the first pause.
        std::chrono::milliseconds pause(int attempt, std::optional<std::chrono::milliseconds> serverRetry) const;
    };

    explicit SessionStreamCoordinator(std::shared_ptr<VexlorHTTPTransporting> transport, QObject *parent = nullptr);
    SessionStreamCoordinator(std::shared_ptr<VexlorHTTPTransporting> transport, RetryPolicy retry,
                             QObject *parent = nullptr);
    ~SessionStreamCoordinator() override;

    // Receives the live-activity follow-up of session lifecycle events; a no-op controller until
    // set. nullptr means none.
    void setLiveActivity(std::shared_ptr<LiveActivityControlling> controller);
    const std::shared_ptr<LiveActivityControlling> &liveActivity() const { return m_liveActivity; }

    qint64 reconnectGeneration() const { return m_reconnectGeneration; }
    StreamStatus streamStatus() const { return m_streamStatus; }
    // The last open failure or stream error; no screen shows it.
    const std::optional<QString> &lastErrorMessage() const { return m_lastErrorMessage; }
    const std::optional<Scope> &activeScope() const { return m_activeScope; }
    // The open stream, if any (for observers of its resume position).
    const std::shared_ptr<VexlorSSESubscription> &subscription() const { return m_subscription; }
    // Whether a reopen is waiting out its pause.
    bool isReopenPending() const { return m_reopenPending; }

    // Makes `scope` the active scope with a claim of `context`, its owner (a second start of the
    // same owner replaces its first), and returns the claim for the owner to connect to. For the
    // scope already open it only adds the claim; otherwise it closes the old stream and opens one
    // at the live edge, or after `afterSeq` when given (a screen that comes back with events up to
    // there). As with Qt's connect, once `context` is destroyed its claim emits nothing more and
    // its scope is stopped as if it had asked.
    const SessionStreamClaim *start(const Scope &scope, const QObject *context,
                                    std::optional<qint64> afterSeq = std::nullopt);
    // Like start(), for a screen that stays on screen beside the others (the sidebar): it never
    // takes the stream from a start still held. It waits beneath every other start, sharing the
    // stream while the open scope is its own, and its scope opens once all of them have stopped,
    // counted as a reconnect so that its screen reloads what it missed.
    const SessionStreamClaim *startBeneath(const Scope &scope, const QObject *context);
    const SessionStreamClaim *startSession(const QString &sessionId, const QObject *context);
    const SessionStreamClaim *startInbox(const std::optional<QString> &workspaceId, const QObject *context);
    // Withdraws the newest start of `scope` (of `context`, when given). When that leaves the
    // active scope without a claim its stream closes, and on the next turn of the event loop
    // (unless a start came first) the previous starter's scope opens again at the live edge,
    // counted as a reconnect so that its screen reloads what it missed. A scope that is not the
    // active one only loses its place in line.
    void stop(const Scope &scope);
    void stop(const Scope &scope, const QObject *context);
    // Cancels and forgets the stream, every scope and every claim.
    void stop();
    // Reopens the active scope's stream at once, after the last event delivered, keeping the
    // claims, and counts a reconnect (reconnectGeneration) at once so that the screens reload. The
    // position survives reopens that failed before delivering anything; only a new scope starts at
    // the live edge.
    void reconnect();
    // A screen of `scope` holds every event of it up to `seq` (its load read them): while `scope`
    // is open, its reopens resume no earlier than that. Ignored for any other scope.
    void holdsUpTo(const Scope &scope, qint64 seq);

    // The text shown for a session lifecycle in its live activity.
    static QString liveActivityStatusText(LifecycleStatusParent lifecycle);

Q_SIGNALS:
    // Every event the open stream delivers, whatever its scope and whoever claims it, after its
    // claims had it: for what follows the control plane beside the screens (a list that a change
    // reported on the stream makes stale).
    void eventDelivered(const vexlor::EventEnvelope &event);
    void reconnectGenerationChanged();
    void lastErrorMessageChanged();
    void activeScopeChanged();
    void streamStatusChanged();

private:
    struct Claim {
        Scope scope;
        const QObject *owner; // compared only; nullptr for the starts without a context
        QPointer<const QObject> context;
        // A child of the coordinator, which lets it go when the claim is forgotten.
        SessionStreamClaim *emitter;
        QMetaObject::Connection ownerGone;
        bool isAlive() const { return !owner || context; }
    };

    // Replaces the claims of `context` (of `scope`, for a start without one) by a new claim.
    Claim takeClaim(const Scope &scope, const QObject *context);
    // Erases a claim; its emitter goes on the next turn (it may be emitting right now).
    std::vector<Claim>::iterator forget(std::vector<Claim>::iterator claim);
    // Makes `scope` the active scope, unless its stream is already open.
    void activate(const Scope &scope, std::optional<qint64> afterSeq);
    void open(std::optional<qint64> afterSeq, std::optional<QString> lastEventId);
    // Closes the stream of the active scope and forgets the scope; the claims stay.
    void closeStream();
    // Reopens the active scope after its last delivered position.
    // `reloadWithoutPosition`: a reopen with nothing to resume from counts a reconnect once live.
    void reopen(bool reloadWithoutPosition);
    void scheduleReopen();
    static QCoro::Task<> reopenAfterPause(QPointer<SessionStreamCoordinator> self, RetryPolicy::Wait wait,
                                          std::chrono::milliseconds pause, CancelToken token, quint64 openId);
    void withdraw(std::vector<Claim>::iterator claim);
    void releaseIfUnclaimed();
    void restoreSoon();
    void restore();
    void pruneDeadClaims();
    bool hasClaimFor(const Scope &scope) const;
    void deliver(quint64 epoch, const EventEnvelope &event);
    void streamConnected(quint64 openId);
    void streamDropped(quint64 openId, std::optional<QString> message);
    void serverRetry(quint64 openId, qint64 milliseconds);
    void setLastErrorMessage(std::optional<QString> message);
    void setActiveScope(std::optional<Scope> scope);
    void setStreamStatus(StreamStatus status);
    // Whether `event` updates the live activity: a session event that shows the session at work.
    static bool updatesLiveActivity(const EventEnvelope &event);
    static QCoro::Task<> updateLiveActivity(EventEnvelope event, std::shared_ptr<LiveActivityControlling> controller);

    std::shared_ptr<VexlorHTTPTransporting> m_transport;
    RetryPolicy m_retry;
    std::shared_ptr<LiveActivityControlling> m_liveActivity;
    qint64 m_reconnectGeneration = 0;
    StreamStatus m_streamStatus = StreamStatus::idle;
    std::optional<QString> m_lastErrorMessage;
    std::optional<Scope> m_activeScope;
    std::shared_ptr<VexlorSSESubscription> m_subscription;
    // Every start not yet stopped, oldest first; the newest ones of the active scope get events.
    std::vector<Claim> m_claims;
    // The last position delivered in the active scope, carried across reopens.
    std::optional<qint64> m_resumeSeq;
    std::optional<QString> m_resumeEventId;
    // A reopen without any position is under way: the screens reload once it is live.
    bool m_reloadWhenLive = false;

    // Reopening after a drop: the pause under way, how many reopens in a row have not got
    // through, and the reconnection time the server asked for.
    TaskHandle m_reopenTask;
    bool m_reopenPending = false;
    int m_failedReopens = 0;
    std::optional<std::chrono::milliseconds> m_serverRetry;
    bool m_restoreQueued = false;

    // An event can still be in delivery when its stream is stopped or replaced by another scope's
    // (a receiver that switches scopes as it takes one). Every delivery carries the epoch of the
    // stream that produced it, and closing a stream starts a new epoch: a late event of session A
    // never reaches the claim that session B holds. A reopen keeps the epoch, because its
    // in-flight events are of the same scope and lie before the resume position it reads.
    quint64 m_epoch = 0;
    // The stream's other reports are tagged with the open that produced them, so an old stream's
    // late failure or end does not act on the stream that replaced it.
    quint64 m_openId = 0;
};

} // namespace vexlor
