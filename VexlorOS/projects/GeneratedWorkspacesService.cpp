/*
 * Sends the requests behind the projects screens in two ways: some are assembled here from the
 * operation table and sent over the client's transport, the others go through the generated
 * client's own calls. Creating, attaching, connecting and opening a first session each have their
 * own key holder in m_keys and keep one order: encode the body, take the key for it, send, then
 * track the call under that key. Methods that check a project id are coroutines, so a refused id
 * shows up when their task is awaited, not at the call.
 */
#include "VexlorOS/projects/GeneratedWorkspacesService.h"

#include "VexlorOS/client/GeneratedOperationMeta.h"
#include "VexlorOS/client/VexlorHTTPPath.h"
#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/projects/GithubConnectionRequests.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// The request of a projects operation whose answer is decoded as a project rather than as the
// wire record: method, route and credentials still come from the operation table.
VexlorRequest workspaceRequest(std::size_t row, const std::optional<QString> &workspaceId = std::nullopt,
                               VexlorQuery query = {}, std::optional<QString> idempotencyKey = std::nullopt)
{
    // The row comes from generatedOperationIndex, so callers name an operation instead of relying
    // on its position in the table.
    const GeneratedOperationMeta &meta = GeneratedOperationMeta::all().at(row);
    VexlorRequest request;
    request.method = meta.method;
    request.path = meta.path;
    // Without an id the path stays exactly as the table has it, so an operation whose route
    // contains the placeholder must be given one. With the id "p1", a route "/x/{workspaceId}/y"
    // becomes "/x/p1/y".
    if (workspaceId) {
        request.path.replace(u"{workspaceId}"_s, VexlorHTTPPath::encodeSegment(*workspaceId));
    }
    request.query = std::move(query);
    request.auth = meta.authRequirement();
    request.idempotencyKey = std::move(idempotencyKey);
    return request;
}

// A project id goes into the path as one segment; one that would read as another route is refused
// before anything is sent.
void requireWorkspaceId(const QString &workspaceId)
{
    // Returns nothing for callers to test, so a refusal has to leave as an exception; that is what
    // stops the code after the call.
    VexlorHTTPPath::requireSegmentId(workspaceId, u"Invalid project id"_s);
}

// Takes the transport by value, so a request outlives neither it nor its arguments.
template <class Result, class Body = VexlorEmpty>
QCoro::Task<Result> perform(std::shared_ptr<VexlorHTTPTransporting> transport, VexlorRequest request,
                            std::optional<Body> body = std::nullopt)
{
    // The transport and the request are parameters kept in the coroutine's frame, so both last
    // until the answer has arrived. An operation without a body leaves Body as VexlorEmpty and
    // passes no value.
    co_return co_await transport->send<Result, Body>(std::move(request.method), std::move(request.path),
                                                     std::move(request.query), request.auth, std::move(body),
                                                     std::move(request.idempotencyKey));
}

QCoro::Task<> performWithoutResult(std::shared_ptr<VexlorHTTPTransporting> transport, VexlorRequest request)
{
    // Awaiting here, instead of returning the inner task, keeps this reference to the transport
    // until the request has ended.
    co_await transport->sendWithoutResult(std::move(request));
}

// Owns the task it is given and converts the wire record once that has finished; a failure of the
// call passes through unconverted.
QCoro::Task<WorkspaceProduct> productFromWire(QCoro::Task<Workspace> call)
{
    const Workspace workspace = co_await std::move(call);
    co_return WorkspaceProduct::fromWire(workspace);
}

} // namespace

QString freshUppercaseUUID()
{
    // The text has 36 characters, as the hyphens stay and only the braces are dropped.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

GeneratedWorkspacesService::GeneratedWorkspacesService(VexlorGeneratedClient api) : m_api(std::move(api)) {}

QCoro::Task<WorkspaceProductList> GeneratedWorkspacesService::listWorkspaces(std::optional<QString> cursor,
                                                                             std::optional<qint64> limit)
{
    VexlorQuery query;
    // An absent cursor or limit adds no query item at all; a limit of 50 is sent as the text "50".
    if (cursor)
        query[u"cursor"_s] = *cursor;
    if (limit)
        query[u"limit"_s] = QString::number(*limit);
    return perform<WorkspaceProductList>(
        m_api.transport(), workspaceRequest(generatedOperationIndex("workspace.list"), std::nullopt, std::move(query)));
}

QCoro::Task<WorkspaceProduct> GeneratedWorkspacesService::getWorkspace(QString workspaceId)
{
    // Must stay ahead of building the request, since the id is put into its path.
    requireWorkspaceId(workspaceId);
    // g++ 12 may destroy a temporary inside a co_await expression twice: the call is named first.
    QCoro::Task<WorkspaceProduct> call = perform<WorkspaceProduct>(
        m_api.transport(), workspaceRequest(generatedOperationIndex("workspace.get"), workspaceId));
    co_return co_await std::move(call);
}

QCoro::Task<WorkspaceProduct> GeneratedWorkspacesService::createWorkspace(QString displayName,
                                                                          std::optional<QString> subtitle)
{
    // The unchanged form sent again after a lost answer goes under the same key.
    WorkspaceCreateRequestBody body{std::move(displayName), std::move(subtitle)};
    // The body has to be encoded before it is moved into the request below, because its encoded
    // form is what tells a repeated form from an edited one.
    QString key = m_keys.create->keyFor(u"ws-create-"_s, encodeJSON(body));
    QCoro::Task<WorkspaceProduct> call = perform<WorkspaceProduct, WorkspaceCreateRequestBody>(
        m_api.transport(), workspaceRequest(generatedOperationIndex("workspace.create"), std::nullopt, {}, key),
        std::move(body));
    // The request got its own copy of the key, so the key can be moved here; the call is tied to
    // the same key it was sent with.
    return RetriedRequestKey::track(m_keys.create, std::move(key), std::move(call));
}

QCoro::Task<WorkspaceProduct> GeneratedWorkspacesService::attachRepository(QString workspaceId, QString repoId,
                                                                           std::optional<QString> installationId)
{
    requireWorkspaceId(workspaceId);
    // The repository id is copied, not moved, because the key prefix below still needs it.
    WorkspaceAttachRequestBody body{repoId, std::move(installationId)};
    // For project "p1" and repository "r1" the prefix is "ws-attach-p1-r1-". The project id is in
    // the path and not in the body, so without it in the prefix, attaching one repository to two
    // projects would look like the same request to keyFor.
    QString key = m_keys.attach->keyFor(u"ws-attach-"_s + workspaceId + u'-' + repoId + u'-', encodeJSON(body));
    QCoro::Task<WorkspaceProduct> sent = perform<WorkspaceProduct, WorkspaceAttachRequestBody>(
        m_api.transport(), workspaceRequest(generatedOperationIndex("workspace.attach"), workspaceId, {}, key),
        std::move(body));
    QCoro::Task<WorkspaceProduct> call = RetriedRequestKey::track(m_keys.attach, std::move(key), std::move(sent));
    co_return co_await std::move(call);
}

QCoro::Task<Session> GeneratedWorkspacesService::createFirstSession(QString workspaceId, std::optional<QString> title)
{
    // The project id travels in the body here, not in the path, so it does not go through
    // requireWorkspaceId. Being part of the encoded body, it also sets apart the first sessions of
    // different projects, which is why the key needs no prefix.
    SessionCreateRequest body;
    body.workspaceId = std::move(workspaceId);
    body.title = std::move(title);
    QString key = m_keys.firstSession->keyFor(QString(), encodeJSON(body));
    QCoro::Task<Session> call = m_api.sessionCreate(std::move(body), key);
    return RetriedRequestKey::track(m_keys.firstSession, std::move(key), std::move(call));
}

QCoro::Task<GithubConnectionStatus> GeneratedWorkspacesService::githubConnection()
{
    // GeneratedSettingsService uses these same helpers, so a change to one of them affects both
    // services.
    return GithubConnectionRequests::connection(m_api);
}

QCoro::Task<GithubAuthorizeBegin> GeneratedWorkspacesService::beginGithubAuthorization()
{
    return GithubConnectionRequests::beginAuthorization(m_api);
}

QCoro::Task<GithubConnectionStatus>
GeneratedWorkspacesService::completeGithubAuthorization(GithubAuthorizeCallback callback)
{
    return GithubConnectionRequests::completeAuthorization(m_api, std::move(callback));
}

QCoro::Task<GithubInstallationList> GeneratedWorkspacesService::listGithubInstallations(std::optional<QString> cursor,
                                                                                        std::optional<qint64> limit)
{
    return m_api.githubInstallationsList(std::move(cursor), limit);
}

QCoro::Task<GithubRepoList> GeneratedWorkspacesService::listGithubRepositories(std::optional<QString> installationId,
                                                                               std::optional<QString> query,
                                                                               std::optional<QString> cursor,
                                                                               std::optional<qint64> limit)
{
    // The generated call takes its arguments in another order than this method: cursor, limit,
    // query, installation. Three of them have the same type, so swapping them would still compile.
    return m_api.githubReposList(std::move(cursor), limit, std::move(query), std::move(installationId));
}

QCoro::Task<WorkspaceProduct> GeneratedWorkspacesService::connectGithubRepository(QString repoId,
                                                                                  std::optional<QString> installationId,
                                                                                  std::optional<QString> displayName)
{
    // Built before the repository id is moved into the body; for "r1" it is "connect-r1-".
    const QString prefix = u"connect-"_s + repoId + u'-';
    GithubConnectRequest body;
    body.repoId = std::move(repoId);
    body.installationId = std::move(installationId);
    body.displayName = std::move(displayName);
    QString key = m_keys.connect->keyFor(prefix, encodeJSON(body));
    QCoro::Task<Workspace> call = m_api.githubConnect(std::move(body), key);
    // Tracking wraps the request itself and the conversion comes outside it, so an error while
    // converting the record is not taken for a failed request.
    return productFromWire(RetriedRequestKey::track(m_keys.connect, std::move(key), std::move(call)));
}

QCoro::Task<GithubAuthorizeBegin> GeneratedWorkspacesService::reconnectGithub()
{
    return GithubConnectionRequests::reconnect(m_api);
}

QCoro::Task<> GeneratedWorkspacesService::revokeGithub()
{
    return GithubConnectionRequests::revoke(m_api);
}

QCoro::Task<> GeneratedWorkspacesService::disconnectGithub()
{
    return GithubConnectionRequests::disconnect(m_api);
}

QCoro::Task<MemoryStatus> GeneratedWorkspacesService::workspaceMemoryStatus(QString workspaceId)
{
    requireWorkspaceId(workspaceId);
    // The id is moved away here, so the check has to come first.
    QCoro::Task<MemoryStatus> call = m_api.memoryStatusGet(std::move(workspaceId));
    co_return co_await std::move(call);
}

QCoro::Task<> GeneratedWorkspacesService::deleteWorkspace(QString workspaceId)
{
    requireWorkspaceId(workspaceId);
    // Each delete draws a new key, so deleting again after a lost answer goes out under a
    // different one, unlike creating or attaching.
    QCoro::Task<> call =
        performWithoutResult(m_api.transport(), workspaceRequest(generatedOperationIndex("workspace.delete"),
                                                                 workspaceId, {}, u"ws-del-"_s + freshUppercaseUUID()));
    co_await std::move(call);
}

} // namespace vexlor
