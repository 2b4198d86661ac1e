#include "VexlorOS/screens/AgentsInboxFeature.h"

namespace vexlor {

AgentsInboxFeature::AgentsInboxFeature(std::shared_ptr<AgentsInboxTransporting> transport,
                                       std::shared_ptr<ComposerTransporting> composerTransport,
                                       SessionStreamCoordinator *streamCoordinator,
                                       AgentsInboxScreen::Callbacks callbacks)
    : m_transport(std::move(transport)), m_composerTransport(std::move(composerTransport)),
      m_streamCoordinator(streamCoordinator), m_callbacks(std::move(callbacks))
{
}

AgentsInboxScreen *AgentsInboxFeature::makeAllSessionsScreen() const
{
    AgentsInboxScreen::Callbacks callbacks = m_callbacks;
    // Every project at once: there is no one project whose settings could open.
    callbacks.onOpenProjectSettings = {};
    return new AgentsInboxScreen(AgentsInboxScope::allRepos(), m_transport, m_composerTransport,
                                 m_streamCoordinator.data(), std::move(callbacks));
}

AgentsInboxScreen *AgentsInboxFeature::makeProjectSessionsScreen(const QString &workspaceId,
                                                                 const QString &displayName) const
{
    return new AgentsInboxScreen(AgentsInboxScope::repo(workspaceId, displayName), m_transport, m_composerTransport,
                                 m_streamCoordinator.data(), m_callbacks);
}

} // namespace vexlor
