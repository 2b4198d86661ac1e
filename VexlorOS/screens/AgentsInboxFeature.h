#pragma once

#include "VexlorOS/screens/AgentsInboxScreen.h"

#include <QPointer>

#include <memory>

namespace vexlor {

// What the composition root asks of the inbox feature: the screen of every project's sessions
// and the screen of one project's sessions. The caller owns each screen it is given.
class AgentsInboxFeatureProviding {
public:
    using AllReposView = AgentsInboxScreen;
    using RepoSessionsView = AgentsInboxScreen;

    virtual ~AgentsInboxFeatureProviding() = default;
    virtual AllReposView *makeAllSessionsScreen() const = 0;
    virtual RepoSessionsView *makeProjectSessionsScreen(const QString &workspaceId,
                                                        const QString &displayName) const = 0;
};

// The inbox feature: builds inbox screens from the services the composition root gives it; the
// caller connects each screen's store to its navigation. A plain value; it keeps nothing of the
// screens it builds.
class AgentsInboxFeature : public AgentsInboxFeatureProviding {
public:
    AgentsInboxFeature(std::shared_ptr<AgentsInboxTransporting> transport,
                       std::shared_ptr<ComposerTransporting> composerTransport,
                       SessionStreamCoordinator *streamCoordinator);

    AgentsInboxScreen *makeAllSessionsScreen() const override;
    AgentsInboxScreen *makeProjectSessionsScreen(const QString &workspaceId, const QString &displayName) const override;

private:
    std::shared_ptr<AgentsInboxTransporting> m_transport;
    std::shared_ptr<ComposerTransporting> m_composerTransport;
    QPointer<SessionStreamCoordinator> m_streamCoordinator;
};

} // namespace vexlor
