// The operations of VexlorGeneratedClient for projects and the GitHub connection.

#include "VexlorOS/client/VexlorGeneratedClient.h"

#include "VexlorOS/client/GeneratedOperationMeta.h"
#include "VexlorOS/model/WorkspaceTypes.h"

using namespace Qt::StringLiterals;

namespace vexlor {

QCoro::Task<WorkspaceList> VexlorGeneratedClient::workspaceList(Text cursor, Integer limit) const
{
    VexlorQuery query;
    putQuery(query, u"cursor"_s, cursor);
    putQuery(query, u"limit"_s, limit);
    // The empty braces are the path ids: this operation has none, so the caller's choices all sit
    // in the query.
    return send<WorkspaceList>(request(generatedOperationIndex("workspace.list"), {}, std::move(query)));
}

QCoro::Task<Workspace> VexlorGeneratedClient::workspaceCreate(WorkspaceCreateRequest body, Key idempotencyKey) const
{
    // Path ids and query are both empty, and both must be written out: with one pair of braces
    // fewer, the key would stand in the query's place.
    return send<Workspace, WorkspaceCreateRequest>(
        request(generatedOperationIndex("workspace.create"), {}, {}, std::move(idempotencyKey)), std::move(body));
}

QCoro::Task<Workspace> VexlorGeneratedClient::workspaceGet(QString workspaceId) const
{
    // The query and the key are left to the defaults of request, as this read needs neither.
    return send<Workspace>(request(generatedOperationIndex("workspace.get"), {workspaceId}));
}

QCoro::Task<Workspace> VexlorGeneratedClient::workspaceAttach(QString workspaceId, WorkspaceAttachRequest body,
                                                              Key idempotencyKey) const
{
    // Naming the body type as the second template argument goes with passing a body; operations
    // without one name only the result type.
    return send<Workspace, WorkspaceAttachRequest>(
        request(generatedOperationIndex("workspace.attach"), {workspaceId}, {}, std::move(idempotencyKey)),
        std::move(body));
}

// The task carries no value, but its outcome still matters. The HTTP transport's sendWithoutResult
// waits for the whole answer: a 204 completes the task, while a 404 throws a VexlorAPIError.
QCoro::Task<> VexlorGeneratedClient::workspaceDelete(QString workspaceId, Key idempotencyKey) const
{
    return sendWithoutResult(
        request(generatedOperationIndex("workspace.delete"), {workspaceId}, {}, std::move(idempotencyKey)));
}

QCoro::Task<GithubConnectionStatus> VexlorGeneratedClient::githubConnectionGet() const
{
    return send<GithubConnectionStatus>(request(generatedOperationIndex("github.connection.get")));
}

QCoro::Task<> VexlorGeneratedClient::githubConnectionDisconnect(Key idempotencyKey) const
{
    return sendWithoutResult(
        request(generatedOperationIndex("github.connection.disconnect"), {}, {}, std::move(idempotencyKey)));
}

// Yields a GithubAuthorizeBegin, not a connection status. The status comes from
// githubAuthorizeCallback, or from githubConnectionGet at another time.
QCoro::Task<GithubAuthorizeBegin> VexlorGeneratedClient::githubAuthorizeBegin(Key idempotencyKey) const
{
    return send<GithubAuthorizeBegin>(
        request(generatedOperationIndex("github.authorize.begin"), {}, {}, std::move(idempotencyKey)));
}

// The body is moved into send, so it is handed over once; a caller that wants to repeat the call
// with the same key has to keep its own copy of both.
QCoro::Task<GithubConnectionStatus> VexlorGeneratedClient::githubAuthorizeCallback(GithubAuthorizeCallback body,
                                                                                   Key idempotencyKey) const
{
    return send<GithubConnectionStatus, GithubAuthorizeCallback>(
        request(generatedOperationIndex("github.authorize.callback"), {}, {}, std::move(idempotencyKey)),
        std::move(body));
}

// Answers with a Workspace, like workspaceCreate and workspaceAttach, and not with a
// GithubConnectionStatus as the authorize callback does.
QCoro::Task<Workspace> VexlorGeneratedClient::githubConnect(GithubConnectRequest body, Key idempotencyKey) const
{
    return send<Workspace, GithubConnectRequest>(
        request(generatedOperationIndex("github.connect"), {}, {}, std::move(idempotencyKey)), std::move(body));
}

// Has the same result type as githubAuthorizeBegin, so a completed task does not by itself report
// a working connection.
QCoro::Task<GithubAuthorizeBegin> VexlorGeneratedClient::githubReconnect(Key idempotencyKey) const
{
    return send<GithubAuthorizeBegin>(
        request(generatedOperationIndex("github.reconnect"), {}, {}, std::move(idempotencyKey)));
}

QCoro::Task<> VexlorGeneratedClient::githubRevoke(Key idempotencyKey) const
{
    // Apart from the operation name this matches githubConnectionDisconnect. The string alone
    // decides which of the two is sent, and exchanging them would still compile.
    return sendWithoutResult(request(generatedOperationIndex("github.revoke"), {}, {}, std::move(idempotencyKey)));
}

QCoro::Task<GithubInstallationList> VexlorGeneratedClient::githubInstallationsList(Text cursor, Integer limit) const
{
    VexlorQuery query;
    putQuery(query, u"cursor"_s, cursor);
    putQuery(query, u"limit"_s, limit);
    return send<GithubInstallationList>(
        request(generatedOperationIndex("github.installations.list"), {}, std::move(query)));
}

// The HTTP transport sends the names it finds in the map in ascending order: cursor,
// installationId, limit, q, whatever the order of the calls below.
QCoro::Task<GithubRepoList> VexlorGeneratedClient::githubReposList(Text cursor, Integer limit, Text q,
                                                                   Text installationId) const
{
    VexlorQuery query;
    putQuery(query, u"cursor"_s, cursor);
    putQuery(query, u"limit"_s, limit);
    // Passed on as typed, since the HTTP transport does the encoding: "c++ lib" becomes
    // q=c%2B%2B%20lib. Encoding it here as well would escape each "%" a second time.
    putQuery(query, u"q"_s, q);
    putQuery(query, u"installationId"_s, installationId);
    return send<GithubRepoList>(request(generatedOperationIndex("github.repos.list"), {}, std::move(query)));
}

} // namespace vexlor
