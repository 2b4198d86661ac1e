#pragma once

#include "VexlorOS/client/SessionStreamCoordinator.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace vexlor {

// How a screen keeps a store live on the application's stream: one scope, one owner of the claims
// (the coordinator's context) and one receiver of the events (a store's ingest). Each start takes
// a claim for the owner and hands its events to the receiver; the claims keep the coordinator's
// rules (a second start of the owner replaces its first, a destroyed owner stops its scope), and a
// receiver that is gone gets nothing. Without a coordinator, or once it is gone, nothing happens.
class SessionStreamBinding {
public:
    using Scope = SessionStreamCoordinator::Scope;

    template <class Receiver>
    SessionStreamBinding(SessionStreamCoordinator *coordinator, Scope scope, const QObject *owner, Receiver *receiver,
                         void (Receiver::*ingest)(const EventEnvelope &))
        : SessionStreamBinding(coordinator, std::move(scope), owner, receiver,
                               [receiver, ingest](const EventEnvelope &event) { (receiver->*ingest)(event); })
    {
    }

    const Scope &scope() const { return m_scope; }

    // The scope's stream for the owner, after `afterSeq` when given (SessionStreamCoordinator::start).
    void start(std::optional<qint64> afterSeq = std::nullopt);
    // The same for a screen that stays beside the others (SessionStreamCoordinator::startBeneath).
    void startBeneath();
    // Withdraws the owner's claim.
    void stop();
    // The receiver holds the scope's events up to `seq` (SessionStreamCoordinator::holdsUpTo).
    void holdsUpTo(qint64 seq);
    // Withdraws the newest claim of the scope, whoever made it, and closes the scope's stream
    // even when nobody claims it any more (SessionStreamCoordinator::stop(scope)).
    void stopScope();

private:
    using Ingest = std::function<void(const EventEnvelope &)>;

    SessionStreamBinding(SessionStreamCoordinator *coordinator, Scope scope, const QObject *owner,
                         const QObject *receiver, Ingest ingest);
    void deliver(const SessionStreamClaim *claim);

    QPointer<SessionStreamCoordinator> m_coordinator;
    Scope m_scope;
    const QObject *m_owner;
    QPointer<const QObject> m_receiver;
    Ingest m_ingest;
};

} // namespace vexlor
