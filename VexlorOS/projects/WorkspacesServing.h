/*
 * Declares the asynchronous interface between the project stores and the control plane. The stores
 * share one implementation through a shared_ptr and await the tasks it returns; a failure arrives
 * as an exception at the await, where WorkspacesStore mostly settles it into a value and maps it
 * to a user-facing error. Strings and options are passed by value, so an implementation written as
 * a coroutine keeps its own copies while suspended.
 */
#pragma once

#include "VexlorOS/model/AccountTypes.h"
#include "VexlorOS/model/SessionTypes.h"
#include "VexlorOS/model/WorkspaceTypes.h"
#include "VexlorOS/projects/WorkspaceProduct.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace vexlor {

// How the projects side reaches the control plane: projects, the first session of a new project,
// the GitHub App connection with its installations and repositories, and a project's memory.
// Every operation throws the transport's failure unchanged.
class WorkspacesServing {
public:
    virtual ~WorkspacesServing() = default;

    // WorkspacesStore passes no cursor for the first page and the previous page's next cursor for
    // later ones. A failure with the code "invalid_cursor" makes it start again from the first
    // page.
    virtual QCoro::Task<WorkspaceProductList> listWorkspaces(std::optional<QString> cursor,
                                                             std::optional<qint64> limit) = 0;
    virtual QCoro::Task<WorkspaceProduct> getWorkspace(QString workspaceId) = 0;
    virtual QCoro::Task<WorkspaceProduct> createWorkspace(QString displayName, std::optional<QString> subtitle) = 0;
    virtual QCoro::Task<WorkspaceProduct> attachRepository(QString workspaceId, QString repoId,
                                                           std::optional<QString> installationId) = 0;
    // WorkspacesStore lets a failure of this call through to its own caller instead of turning it
    // into a stored error.
    virtual QCoro::Task<Session> createFirstSession(QString workspaceId, std::optional<QString> title) = 0;
    // WorkspacesStore::load starts this before the answer of listWorkspaces is in, so an
    // implementation must allow overlapping calls.
    virtual QCoro::Task<GithubConnectionStatus> githubConnection() = 0;
    virtual QCoro::Task<GithubAuthorizeBegin> beginGithubAuthorization() = 0;
    virtual QCoro::Task<GithubConnectionStatus> completeGithubAuthorization(GithubAuthorizeCallback callback) = 0;
    virtual QCoro::Task<GithubInstallationList> listGithubInstallations(std::optional<QString> cursor,
                                                                        std::optional<qint64> limit) = 0;
    virtual QCoro::Task<GithubRepoList> listGithubRepositories(std::optional<QString> installationId,
                                                               std::optional<QString> query,
                                                               std::optional<QString> cursor,
                                                               std::optional<qint64> limit) = 0;
    virtual QCoro::Task<WorkspaceProduct> connectGithubRepository(QString repoId, std::optional<QString> installationId,
                                                                  std::optional<QString> displayName) = 0;
    virtual QCoro::Task<GithubAuthorizeBegin> reconnectGithub() = 0;
    virtual QCoro::Task<> revokeGithub() = 0;
    virtual QCoro::Task<> disconnectGithub() = 0;
    virtual QCoro::Task<MemoryStatus> workspaceMemoryStatus(QString workspaceId) = 0;
    // There is no result: finishing without an exception is what lets WorkspacesStore::archive
    // remove the row.
    virtual QCoro::Task<> deleteWorkspace(QString workspaceId) = 0;
};

} // namespace vexlor
