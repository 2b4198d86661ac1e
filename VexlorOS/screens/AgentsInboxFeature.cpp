/*
 * Builds inbox screens that differ only in scope, all projects or one, and hands each the same
 * shared transports and stream coordinator. The coordinator is not owned: it is held through a
 * QPointer, so a screen made after its destruction receives null rather than a dangling pointer.
 */
#include "VexlorOS/screens/AgentsInboxFeature.h"

namespace vexlor {

AgentsInboxFeature::AgentsInboxFeature(std::shared_ptr<AgentsInboxTransporting> transport,
                                       std::shared_ptr<ComposerTransporting> composerTransport,
                                       SessionStreamCoordinator *streamCoordinator)
    : m_transport(std::move(transport)), m_composerTransport(std::move(composerTransport)),
      m_streamCoordinator(streamCoordinator)
{
}

AgentsInboxScreen *AgentsInboxFeature::makeAllSessionsScreen() const
{
    // Created without a parent here, so nothing in this class deletes it.
    return new AgentsInboxScreen(AgentsInboxScope::allRepos(), m_transport, m_composerTransport,
                                 m_streamCoordinator.data());
}

AgentsInboxScreen *AgentsInboxFeature::makeProjectSessionsScreen(const QString &workspaceId,
                                                                 const QString &displayName) const
{
    return new AgentsInboxScreen(AgentsInboxScope::repo(workspaceId, displayName), m_transport, m_composerTransport,
                                 m_streamCoordinator.data());
}

} // namespace vexlor
