#include "VexlorOS/projects/WorkspacesStore.h"

#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/model/SetIfChanged.h"
#include "VexlorOS/platform/async/Settled.h"
#include "VexlorOS/projects/AddRepoFlow.h"

#include <QCoroSignal>
#include <QPointer>
#include <QScopeGuard>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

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

QCoro::Task<> WorkspacesStore::load(bool force)
{
    // Every screen that shows the projects asks for them as it appears: at start that is several
    // asks within moments. An unforced one that comes while a load is on its way takes that load's
    // answer. A forced one is asked for because the list may have changed since (a repository was
    // attached, the user came back to the app): an answer to a request sent before that may not
    // show the change, so it asks anew.
    if (m_loadInFlight && !force) {
        const CancelToken loaded = *m_loadInFlight;
        if (!loaded.isCancelled()) {
            auto landed = qCoro(loaded.state(), &CancelState::cancelled);
            co_await std::move(landed);
        }
        co_return;
    }
    const CancelToken loaded;
    // The newest load is the one later unforced asks join.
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

    const quint64 generation = ++m_loadGeneration;
    const Settled<WorkspaceProductList> page = co_await std::move(pageTask);
    if (!self)
        co_return;
    // The page shows as soon as it lands; a GitHub status still on its way does not hold it up,
    // nor the loads that joined this one. An older load whose answer lands after a newer one's
    // was shown would put back what the newer one replaced: it is dropped.
    if (generation > m_shownPageGeneration) {
        m_shownPageGeneration = generation;
        applyPage(page, hadCache);
    }
    if (m_loadInFlight == loaded)
        m_loadInFlight.reset();
    loaded.cancel();

    // The service cannot call off a request: the GitHub answer is awaited even after a failed
    // page, and dropped then or when a newer load has begun.
    const Settled<GithubConnectionStatus> github = co_await std::move(githubTask);
    if (!self || page.failure || generation != m_loadGeneration)
        co_return;
    // A failed GitHub status only hides the connection.
    setGithub(github.value);
}

void WorkspacesStore::applyPage(const Settled<WorkspaceProductList> &page, bool hadCache)
{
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
        return;
    }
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
    if (apiErrorCode(page.failure) == u"invalid_cursor") {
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

QCoro::Task<WorkspacesStore::ArchiveOutcome> WorkspacesStore::archive(QString workspaceId)
{
    if (m_archivingIDs.contains(workspaceId))
        co_return ArchiveOutcome::alreadyArchiving;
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
        co_return ArchiveOutcome::failed;
    QSet<QString> remaining = m_archivingIDs;
    remaining.remove(workspaceId);
    if (deleted.failure) {
        setArchiveError(workspacesSafeErrorFrom(deleted.failure));
        setArchivingIDs(std::move(remaining));
        co_return ArchiveOutcome::failed;
    }
    removeRow(workspaceId);
    setArchivingIDs(std::move(remaining));
    co_return ArchiveOutcome::archived;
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
    setIfChanged(m_createDisplayName, name, this, &WorkspacesStore::createDisplayNameChanged);
}

// Each setter publishes only a real change.
void WorkspacesStore::setPhase(WorkspacesLoadPhase value)
{
    setIfChanged(m_phase, value, this, &WorkspacesStore::phaseChanged);
}

void WorkspacesStore::setRows(std::vector<WorkspaceRowModel> value)
{
    setIfChanged(m_rows, std::move(value), this, &WorkspacesStore::rowsChanged);
}

void WorkspacesStore::setGithub(const std::optional<GithubConnectionStatus> &value)
{
    setIfChanged(m_github, value, this, &WorkspacesStore::githubChanged);
}

void WorkspacesStore::setError(const std::optional<WorkspacesSafeError> &value)
{
    setIfChanged(m_error, value, this, &WorkspacesStore::errorChanged);
}

void WorkspacesStore::setDetail(const std::optional<WorkspaceDetailModel> &value)
{
    setIfChanged(m_detail, value, this, &WorkspacesStore::detailChanged);
}

void WorkspacesStore::setDetailError(const std::optional<WorkspacesSafeError> &value)
{
    setIfChanged(m_detailError, value, this, &WorkspacesStore::detailErrorChanged);
}

void WorkspacesStore::setIsRefreshing(bool value)
{
    setIfChanged(m_isRefreshing, value, this, &WorkspacesStore::isRefreshingChanged);
}

void WorkspacesStore::setCreateError(const std::optional<WorkspacesSafeError> &value)
{
    setIfChanged(m_createError, value, this, &WorkspacesStore::createErrorChanged);
}

void WorkspacesStore::setIsCreating(bool value)
{
    setIfChanged(m_isCreating, value, this, &WorkspacesStore::isCreatingChanged);
}

void WorkspacesStore::setArchiveError(const std::optional<WorkspacesSafeError> &value)
{
    setIfChanged(m_archiveError, value, this, &WorkspacesStore::archiveErrorChanged);
}

void WorkspacesStore::setArchivingIDs(QSet<QString> value)
{
    setIfChanged(m_archivingIDs, std::move(value), this, &WorkspacesStore::archivingIDsChanged);
}

void WorkspacesStore::setNextCursor(const std::optional<QString> &value)
{
    setIfChanged(m_nextCursor, value, this, &WorkspacesStore::nextCursorChanged);
}

void WorkspacesStore::setIsLoadingMore(bool value)
{
    setIfChanged(m_isLoadingMore, value, this, &WorkspacesStore::isLoadingMoreChanged);
}

} // namespace vexlor

#include "moc_WorkspacesStore.cpp"
