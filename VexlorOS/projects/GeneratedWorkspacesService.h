#pragma once

#include "VexlorOS/client/VexlorGeneratedClient.h"
#include "VexlorOS/projects/WorkspacesServing.h"

namespace vexlor {

// WorkspacesServing over the generated client. A thin translation layer: builds each request,
// awaits it and returns the decoded value; keeps no state, retries nothing, maps no errors.
// Projects are decoded straight into WorkspaceProduct, whose list signal follows its availability.
class GeneratedWorkspacesService final : public WorkspacesServing {
public:
    explicit GeneratedWorkspacesService(VexlorGeneratedClient api);

    QCoro::Task<WorkspaceProductList> listWorkspaces(std::optional<QString> cursor,
                                                     std::optional<qint64> limit) override;
    QCoro::Task<WorkspaceProduct> getWorkspace(QString workspaceId) override;
    // Key "ws-create-" and a fresh UUID.
    QCoro::Task<WorkspaceProduct> createWorkspace(QString displayName, std::optional<QString> subtitle) override;
    // Key "ws-attach-<workspace id>-<repository id>-" and a fresh UUID.
    QCoro::Task<WorkspaceProduct> attachRepository(QString workspaceId, QString repoId,
                                                   std::optional<QString> installationId) override;
    // Key: a bare fresh UUID.
    QCoro::Task<Session> createFirstSession(QString workspaceId, std::optional<QString> title) override;
    QCoro::Task<GithubConnectionStatus> githubConnection() override;
    QCoro::Task<GithubAuthorizeBegin> beginGithubAuthorization() override;
    QCoro::Task<GithubConnectionStatus> completeGithubAuthorization(GithubAuthorizeCallback callback) override;
    QCoro::Task<GithubInstallationList> listGithubInstallations(std::optional<QString> cursor,
                                                                std::optional<qint64> limit) override;
    QCoro::Task<GithubRepoList> listGithubRepositories(std::optional<QString> installationId,
                                                       std::optional<QString> query, std::optional<QString> cursor,
                                                       std::optional<qint64> limit) override;
    // Key "connect-<repository id>-" and a fresh UUID.
    QCoro::Task<WorkspaceProduct> connectGithubRepository(QString repoId, std::optional<QString> installationId,
                                                          std::optional<QString> displayName) override;
    QCoro::Task<GithubAuthorizeBegin> reconnectGithub() override;
    QCoro::Task<> revokeGithub() override;
    QCoro::Task<> disconnectGithub() override;
    QCoro::Task<MemoryStatus> workspaceMemoryStatus(QString workspaceId) override;
    // Key "ws-del-" and a fresh UUID.
    QCoro::Task<> deleteWorkspace(QString workspaceId) override;

    const VexlorGeneratedClient &api() const { return m_api; }

private:
    VexlorGeneratedClient m_api;
};

// The platform's canonical upper-case UUID text, 36 characters; a fresh one for each call.
QString freshUppercaseUUID();

} // namespace vexlor
