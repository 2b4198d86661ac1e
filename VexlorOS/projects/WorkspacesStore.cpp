#include "VexlorOS/projects/WorkspacesStore.h"

#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/projects/AddRepoFlow.h"
#include "VexlorOS/projects/Settled.h"

#include <QCoroSignal>
#include <QPointer>
#include <QScopeGuard>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

bool isInvalidCursor(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const VexlorAPIError &error) {
        return error.code == u"invalid_cursor";
    } catch (...) {
        return false;
    }
}

std::vector<WorkspaceRowModel> rowsOf(const std::vector<WorkspaceProduct> &products)
{
    std::vector<WorkspaceRowModel> rows;
    rows.reserve(products.size());
    for (const WorkspaceProduct &product : products)
        rows.push_back(rowModelFromProduct(product));
    return rows;
}

void eraseId(std::vector<WorkspaceRowModel> &rows, const QString &id)
{
    std::erase_if(rows, [&](const WorkspaceRowModel &row) { return row.id == id; });
}

} // namespace

WorkspacesStore::WorkspacesStore(std::shared_ptr<WorkspacesServing> service, QObject *parent)
    : QObject(parent), m_service(std::move(service))
{
}

bool WorkspacesStore::needsGithubAttention() const
{
    if (!m_github)
        return false;
    return githubConnectionStateKind(m_github->state) != GithubConnectionStateKind::connected;
}

QCoro::Task<> WorkspacesStore::load(bool /*force*/)
{
    // Every screen that shows the projects asks for them as it appears, and activation asks too:
    // at start that is several asks within moments. One that comes while a load is on its way
    // takes that load's answer (it was asked for moments ago); the next one after it asks anew.
    if (m_loadInFlight) {
        const CancelToken loaded = *m_loadInFlight;
        if (!loaded.isCancelled()) {
            auto landed = qCoro(loaded.state(), &CancelState::cancelled);
            co_await std::move(landed);
        }
        co_return;
    }
    const CancelToken loaded;
    m_loadInFlight = loaded;
    QPointer<WorkspacesStore> self(this);
    // However this load ends, the loads that joined it go on.
    const auto landed = qScopeGuard([self, loaded] {
        if (self && self->m_loadInFlight == loaded)
            self->m_loadInFlight.reset();
        loaded.cancel();
    });
    const bool hadCache = !m_cachedRows.empty();
    if (hadCache) {
        setPhase(WorkspacesLoadPhase::refreshing);
        setIsRefreshing(true);
        setRows(m_cachedRows);
    } else {
        setPhase(WorkspacesLoadPhase::loading);
        setError(std::nullopt);
    }

    // Both requests start here, so the load waits for the network once, not twice.
    const std::shared_ptr<WorkspacesServing> service = m_service;
    QCoro::Task<Settled<WorkspaceProductList>> pageTask = settle(service->listWorkspaces(std::nullopt, pageSize));
    QCoro::Task<Settled<GithubConnectionStatus>> githubTask = settle(service->githubConnection());

    const Settled<WorkspaceProductList> page = co_await std::move(pageTask);
    // The service cannot call off a request, so after a failed page the GitHub answer is awaited
    // and dropped.
    const Settled<GithubConnectionStatus> github = co_await std::move(githubTask);
    if (!self)
        co_return;

    if (page.failure) {
        setIsRefreshing(false);
        setError(workspacesSafeErrorFrom(page.failure));
        if (hadCache) {
            setPhase(WorkspacesLoadPhase::stale);
            setRows(m_cachedRows);
        } else {
            setPhase(WorkspacesLoadPhase::error);
            setRows({});
        }
        co_return;
    }

    // A failed GitHub status only hides the connection; the list applies as usual.
    setGithub(github.value);
    setNextCursor(page.value->cursor.next);
    m_cachedRows = rowsOf(page.value->data);
    setRows(m_cachedRows);
    setPhase(m_rows.empty() ? WorkspacesLoadPhase::empty : WorkspacesLoadPhase::ready);
    setError(std::nullopt);
    setIsRefreshing(false);
}

QCoro::Task<> WorkspacesStore::refresh()
{
    return load(true);
}

QCoro::Task<> WorkspacesStore::loadMore()
{
    if (!m_nextCursor || m_isLoadingMore)
        co_return;
    setIsLoadingMore(true);
    QPointer<WorkspacesStore> self(this);
    const std::shared_ptr<WorkspacesServing> service = m_service;
    const Settled<WorkspaceProductList> page = co_await settle(service->listWorkspaces(m_nextCursor, pageSize));
    if (!self)
        co_return;

    if (page.value) {
        setNextCursor(page.value->cursor.next);
        std::vector<WorkspaceRowModel> rows = m_rows;
        QSet<QString> shown;
        for (const WorkspaceRowModel &row : m_rows)
            shown.insert(row.id);
        for (WorkspaceRowModel &row : rowsOf(page.value->data))
            if (!shown.contains(row.id))
                rows.push_back(std::move(row));
        setRows(std::move(rows));
        m_cachedRows = m_rows;
        setPhase(m_rows.empty() ? WorkspacesLoadPhase::empty : WorkspacesLoadPhase::ready);
        setError(std::nullopt);
        setIsLoadingMore(false);
        co_return;
    }
    if (isInvalidCursor(page.failure)) {
        // The cursor went stale (the list changed underneath): start again from the first page.
        co_await load(true);
        if (!self)
            co_return;
        setIsLoadingMore(false);
        co_return;
    }
    setError(workspacesSafeErrorFrom(page.failure));
    setIsLoadingMore(false);
}

QCoro::Task<std::optional<WorkspaceRowModel>> WorkspacesStore::create()
{
    const QString name = m_createDisplayName.trimmed();
    if (name.isEmpty()) {
        setCreateError(WorkspacesSafeError::generic(enterNameMessage));
        co_return std::nullopt;
    }
    setIsCreating(true);
    setCreateError(std::nullopt);
    QPointer<WorkspacesStore> self(this);
    const std::shared_ptr<WorkspacesServing> service = m_service;
    const Settled<WorkspaceProduct> created = co_await settle(service->createWorkspace(name, std::nullopt));
    if (!self)
        co_return std::nullopt;
    if (created.failure) {
        setCreateError(workspacesSafeErrorFrom(created.failure));
        setIsCreating(false);
        co_return std::nullopt;
    }
    WorkspaceRowModel row = rowModelFromProduct(*created.value);
    std::vector<WorkspaceRowModel> rows = m_rows;
    rows.insert(rows.begin(), row);
    m_cachedRows.insert(m_cachedRows.begin(), row);
    setRows(std::move(rows));
    setPhase(WorkspacesLoadPhase::ready);
    setCreateDisplayName(QString());
    setIsCreating(false);
    co_return row;
}

QCoro::Task<bool> WorkspacesStore::archive(QString workspaceId)
{
    if (m_archivingIDs.contains(workspaceId))
        co_return false;
    QSet<QString> ids = m_archivingIDs;
    ids.insert(workspaceId);
    setArchivingIDs(std::move(ids));
    setArchiveError(std::nullopt);
    QPointer<WorkspacesStore> self(this);
    const std::shared_ptr<WorkspacesServing> service = m_service;
    const Settled<bool> deleted =
        co_await settle([](std::shared_ptr<WorkspacesServing> s, QString id) -> QCoro::Task<bool> {
            co_await s->deleteWorkspace(std::move(id));
            co_return true;
        }(service, workspaceId));
    if (!self)
        co_return false;
    QSet<QString> remaining = m_archivingIDs;
    remaining.remove(workspaceId);
    if (deleted.failure) {
        setArchiveError(workspacesSafeErrorFrom(deleted.failure));
        setArchivingIDs(std::move(remaining));
        co_return false;
    }
    removeRow(workspaceId);
    setArchivingIDs(std::move(remaining));
    co_return true;
}

void WorkspacesStore::removeRow(const QString &workspaceId)
{
    dropRows(workspaceId);
    if (m_detail && m_detail->row.id == workspaceId) {
        setDetail(std::nullopt);
        setDetailError(std::nullopt);
    }
    if (m_rows.empty())
        setPhase(WorkspacesLoadPhase::empty);
}

QCoro::Task<> WorkspacesStore::loadDetail(QString workspaceId)
{
    setDetailError(std::nullopt);
    QPointer<WorkspacesStore> self(this);
    const std::shared_ptr<WorkspacesServing> service = m_service;
    const Settled<WorkspaceProduct> product = co_await settle(service->getWorkspace(workspaceId));
    if (!self)
        co_return;
    if (product.value) {
        setDetail(WorkspaceDetailModel::fromProduct(*product.value));
        if (product.value->availability == WorkspaceProductAvailability::removed) {
            setDetailError(WorkspacesSafeError::notFound());
            dropRows(workspaceId);
        }
        co_return;
    }
    const WorkspacesSafeError error = workspacesSafeErrorFrom(product.failure);
    setDetailError(error);
    if (error.kind() == WorkspacesSafeError::Kind::notFound) {
        dropRows(workspaceId);
        setDetail(std::nullopt);
    }
}

void WorkspacesStore::clearDetail()
{
    setDetail(std::nullopt);
    setDetailError(std::nullopt);
}

QCoro::Task<Session> WorkspacesStore::createFirstSession(QString workspaceId)
{
    const std::shared_ptr<WorkspacesServing> service = m_service;
    co_return co_await service->createFirstSession(std::move(workspaceId), std::nullopt);
}

void WorkspacesStore::dropRows(const QString &workspaceId)
{
    std::vector<WorkspaceRowModel> rows = m_rows;
    eraseId(rows, workspaceId);
    setRows(std::move(rows));
    eraseId(m_cachedRows, workspaceId);
}

void WorkspacesStore::setCreateDisplayName(const QString &name)
{
    if (m_createDisplayName == name)
        return;
    m_createDisplayName = name;
    Q_EMIT createDisplayNameChanged();
}

// Each setter publishes only a real change.
#define VEXLOR_STORE_SETTER(Name, Type, member, signal)                                                                \
    void WorkspacesStore::Name(Type value)                                                                             \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = std::move(value);                                                                                     \
        Q_EMIT signal();                                                                                               \
    }

VEXLOR_STORE_SETTER(setPhase, WorkspacesLoadPhase, m_phase, phaseChanged)
VEXLOR_STORE_SETTER(setRows, std::vector<WorkspaceRowModel>, m_rows, rowsChanged)
VEXLOR_STORE_SETTER(setGithub, const std::optional<GithubConnectionStatus> &, m_github, githubChanged)
VEXLOR_STORE_SETTER(setError, const std::optional<WorkspacesSafeError> &, m_error, errorChanged)
VEXLOR_STORE_SETTER(setDetail, const std::optional<WorkspaceDetailModel> &, m_detail, detailChanged)
VEXLOR_STORE_SETTER(setDetailError, const std::optional<WorkspacesSafeError> &, m_detailError, detailErrorChanged)
VEXLOR_STORE_SETTER(setIsRefreshing, bool, m_isRefreshing, isRefreshingChanged)
VEXLOR_STORE_SETTER(setCreateError, const std::optional<WorkspacesSafeError> &, m_createError, createErrorChanged)
VEXLOR_STORE_SETTER(setIsCreating, bool, m_isCreating, isCreatingChanged)
VEXLOR_STORE_SETTER(setArchiveError, const std::optional<WorkspacesSafeError> &, m_archiveError, archiveErrorChanged)
VEXLOR_STORE_SETTER(setArchivingIDs, QSet<QString>, m_archivingIDs, archivingIDsChanged)
VEXLOR_STORE_SETTER(setNextCursor, const std::optional<QString> &, m_nextCursor, nextCursorChanged)
VEXLOR_STORE_SETTER(setIsLoadingMore, bool, m_isLoadingMore, isLoadingMoreChanged)

#undef VEXLOR_STORE_SETTER

} // namespace vexlor
