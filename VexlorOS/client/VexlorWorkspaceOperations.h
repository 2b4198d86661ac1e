/*
 * Offers awaitable calls for managing workspaces and for linking them to GitHub. Authorization
 * takes two calls, githubAuthorizeBegin and then githubAuthorizeCallback, whose result is the
 * connection status that githubConnectionGet also yields. The class keeps no fields, so nothing
 * here remembers an authorization between the two calls.
 */
#pragma once

#include "VexlorOS/client/VexlorRequestSender.h"

namespace vexlor {

struct GithubAuthorizeBegin;
struct GithubAuthorizeCallback;
struct GithubConnectRequest;
struct GithubConnectionStatus;
struct GithubInstallationList;
struct GithubRepoList;
struct Workspace;
struct WorkspaceAttachRequest;
struct WorkspaceCreateRequest;
struct WorkspaceList;

// Projects (the API's workspaces) and the GitHub connection they are made from.
// One part of VexlorGeneratedClient, which callers hold; see there for the conventions.
class VexlorWorkspaceOperations : public virtual VexlorRequestSender {
public:
    // Workspaces (projects)
    QCoro::Task<WorkspaceList> workspaceList(Text cursor = {}, Integer limit = {}) const;
    QCoro::Task<Workspace> workspaceCreate(WorkspaceCreateRequest body, Key idempotencyKey = {}) const;
    QCoro::Task<Workspace> workspaceGet(QString workspaceId) const;
    // Takes the id of an existing workspace beside the body, where workspaceCreate takes a body
    // alone.
    QCoro::Task<Workspace> workspaceAttach(QString workspaceId, WorkspaceAttachRequest body,
                                           Key idempotencyKey = {}) const;
    QCoro::Task<> workspaceDelete(QString workspaceId, Key idempotencyKey = {}) const;

    // GitHub
    QCoro::Task<GithubConnectionStatus> githubConnectionGet() const;
    QCoro::Task<> githubConnectionDisconnect(Key idempotencyKey = {}) const;
    QCoro::Task<GithubAuthorizeBegin> githubAuthorizeBegin(Key idempotencyKey = {}) const;
    QCoro::Task<GithubConnectionStatus> githubAuthorizeCallback(GithubAuthorizeCallback body,
                                                                Key idempotencyKey = {}) const;
    // Yields a Workspace, not a connection status; for the latter, call githubConnectionGet.
    QCoro::Task<Workspace> githubConnect(GithubConnectRequest body, Key idempotencyKey = {}) const;
    // Yields the same type as githubAuthorizeBegin, so a caller can handle both results with the
    // same code.
    QCoro::Task<GithubAuthorizeBegin> githubReconnect(Key idempotencyKey = {}) const;
    // A POST whose answer is not read.
    QCoro::Task<> githubRevoke(Key idempotencyKey = {}) const;
    QCoro::Task<GithubInstallationList> githubInstallationsList(Text cursor = {}, Integer limit = {}) const;
    // To narrow by installation alone, fill the earlier places: githubReposList({}, {}, {},
    // installationId).
    QCoro::Task<GithubRepoList> githubReposList(Text cursor = {}, Integer limit = {}, Text q = {},
                                                Text installationId = {}) const;

protected:
    // Leaves construction to derived classes, as this group is one part of a larger client.
    VexlorWorkspaceOperations() = default;
};

} // namespace vexlor
