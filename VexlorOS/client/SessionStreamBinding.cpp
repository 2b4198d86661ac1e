/*
 * Forwards calls to the coordinator with the stored scope, and connects the claim each start
 * returns to the receiver's ingest. Coordinator and receiver are held weakly, so each is checked
 * before use.
 */
#include "VexlorOS/client/SessionStreamBinding.h"

namespace vexlor {

SessionStreamBinding::SessionStreamBinding(SessionStreamCoordinator *coordinator, Scope scope, const QObject *owner,
                                           const QObject *receiver, Ingest ingest)
    : m_coordinator(coordinator), m_scope(std::move(scope)), m_owner(owner), m_receiver(receiver),
      m_ingest(std::move(ingest))
{
}

void SessionStreamBinding::start(std::optional<qint64> afterSeq)
{
    if (m_coordinator)
        deliver(m_coordinator->start(m_scope, m_owner, afterSeq));
}

void SessionStreamBinding::startBeneath()
{
    if (m_coordinator)
        deliver(m_coordinator->startBeneath(m_scope, m_owner));
}

void SessionStreamBinding::stop()
{
    if (m_coordinator)
        m_coordinator->stop(m_scope, m_owner);
}

// Counts only while this scope is the open one, and never moves back: 7 after 9 leaves 9.
void SessionStreamBinding::holdsUpTo(qint64 seq)
{
    if (m_coordinator)
        m_coordinator->holdsUpTo(m_scope, seq);
}

void SessionStreamBinding::stopScope()
{
    if (m_coordinator)
        m_coordinator->stop(m_scope);
}

// Each start returns a new claim and the coordinator forgets the owner's earlier one, so
// connecting again doesn't double events.
void SessionStreamBinding::deliver(const SessionStreamClaim *claim)
{
    // The receiver is the connection's context: once it is gone, the claim's events go nowhere.
    if (m_receiver)
        QObject::connect(claim, &SessionStreamClaim::eventArrived, m_receiver.data(), m_ingest);
}

} // namespace vexlor
