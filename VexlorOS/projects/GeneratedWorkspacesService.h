#pragma once

#include "VexlorOS/client/RetriedRequestKey.h"
#include "VexlorOS/client/VexlorGeneratedClient.h"
#include "VexlorOS/projects/WorkspacesServing.h"

namespace vexlor {

// WorkspacesServing over the generated client. A thin translation layer: builds each request,
// awaits it and returns the decoded value; retries nothing, maps no errors, and keeps no state but
// the key of each making request whose answer was lost: the same request asked for again (a retry
// of the unchanged form) repeats it (RetriedRequestKey).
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
    struct Keys {
        std::shared_ptr<RetriedRequestKey> create = std::make_shared<RetriedRequestKey>();
        std::shared_ptr<RetriedRequestKey> attach = std::make_shared<RetriedRequestKey>();
        std::shared_ptr<RetriedRequestKey> firstSession = std::make_shared<RetriedRequestKey>();
        std::shared_ptr<RetriedRequestKey> connect = std::make_shared<RetriedRequestKey>();
    };
    Keys m_keys;
};

// The platform's canonical upper-case UUID text, 36 characters; a fresh one for each call.
QString freshUppercaseUUID();

} // namespace vexlor
