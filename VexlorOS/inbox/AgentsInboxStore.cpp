// The inbox store's published state, loading, paging and the session merge that every other path
// uses; the actions and the intake of live events hand their changes back through it.

#include "VexlorOS/inbox/AgentsInboxStore.h"

#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/sessions/ConversationStore.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexlor {

AgentsInboxStore::AgentsInboxStore(AgentsInboxScope scope, std::shared_ptr<AgentsInboxTransporting> transport,
                                   Clock nowProvider, std::chrono::milliseconds creationPollInterval, QObject *parent)
    : QObject(parent), m_scope(std::move(scope)), m_transport(std::move(transport)), m_now(std::move(nowProvider)),
      m_rows(m_now), m_actions(std::make_unique<AgentsInboxSessionActions>(static_cast<Host &>(*this), m_sessions,
                                                                           m_transport, m_now, creationPollInterval))
{
    connect(m_actions.get(), &AgentsInboxSessionActions::createdSessionIdChanged, this,
            &AgentsInboxStore::createdSessionIdChanged);
    connect(m_actions.get(), &AgentsInboxSessionActions::creatingWorkspaceIdsChanged, this,
            &AgentsInboxStore::creatingWorkspaceIdsChanged);
    connect(m_actions.get(), &AgentsInboxSessionActions::optimisticSessionIdChanged, this,
            &AgentsInboxStore::optimisticSessionIdChanged);
}

// Suspended loads and actions find the store gone through their QPointer and end without
// touching it.
AgentsInboxStore::~AgentsInboxStore() = default;

// ---- published setters ----

void AgentsInboxStore::setRows(AgentsInboxRows rows)
{
    m_rows.replace(std::move(rows));
    Q_EMIT rowsChanged();
}

void AgentsInboxStore::placeAllRows()
{
    m_rows.placeAll();
    Q_EMIT sectionsChanged();
}

void AgentsInboxStore::setLoadState(AgentsInboxLoadState state)
{
    m_loadState = std::move(state);
    Q_EMIT loadStateChanged();
}

void AgentsInboxStore::setSearchText(QString text)
{
    m_searchText = std::move(text);
    Q_EMIT searchTextChanged();
}

void AgentsInboxStore::setNextCursor(AgentsInboxOptionalText cursor)
{
    m_nextCursor = std::move(cursor);
    Q_EMIT nextCursorChanged();
}

void AgentsInboxStore::setIsLoadingMore(bool loading)
{
    m_isLoadingMore = loading;
    Q_EMIT isLoadingMoreChanged();
}

void AgentsInboxStore::setIsRefreshing(bool refreshing)
{
    m_isRefreshing = refreshing;
    Q_EMIT isRefreshingChanged();
}

void AgentsInboxStore::setWorkspaces(AgentsInboxWorkspaces workspaces)
{
    m_workspaces = std::move(workspaces);
    Q_EMIT workspacesChanged();
}

void AgentsInboxStore::setLastErrorMessage(AgentsInboxOptionalText message)
{
    m_lastErrorMessage = std::move(message);
    Q_EMIT lastErrorMessageChanged();
}

void AgentsInboxStore::setIsSearchPresented(bool presented)
{
    m_isSearchPresented = presented;
    Q_EMIT isSearchPresentedChanged();
}

void AgentsInboxStore::setIsWorkspacePickerPresented(bool presented)
{
    m_isWorkspacePickerPresented = presented;
    Q_EMIT isWorkspacePickerPresentedChanged();
}

std::optional<QString> AgentsInboxStore::searchQuery() const
{
    const QString trimmed = m_searchText.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

std::optional<QString> AgentsInboxStore::projectFor(const std::optional<QString> &chosen) const
{
    return m_scope.isAllRepos() ? chosen : m_scope.workspaceId();
}

// ---- loading ----

QCoro::Task<> AgentsInboxStore::onAppear()
{
    return load(m_hasLoadedOnce ? AgentsInboxLoadTrigger::revisit : AgentsInboxLoadTrigger::initial);
}

QCoro::Task<> AgentsInboxStore::refresh()
{
    return load(AgentsInboxLoadTrigger::refresh);
}

QCoro::Task<> AgentsInboxStore::refreshAll()
{
    return load(AgentsInboxLoadTrigger::refreshAll);
}

QCoro::Task<> AgentsInboxStore::submitSearch()
{
    return load(AgentsInboxLoadTrigger::search);
}

QCoro::Task<> AgentsInboxStore::clearSearch()
{
    setSearchText(QString());
    setIsSearchPresented(false);
    return load(AgentsInboxLoadTrigger::search);
}

QCoro::Task<> AgentsInboxStore::load(AgentsInboxLoadTrigger trigger)
{
    using T = AgentsInboxLoadTrigger;
    QPointer<AgentsInboxStore> self(this);
    const std::shared_ptr<AgentsInboxTransporting> transport = m_transport;
    const qint64 generation = ++m_loadGeneration;
    const auto superseded = [&] { return !self || generation != m_loadGeneration; };

    if (trigger == T::refresh || trigger == T::refreshAll)
        setIsRefreshing(true);
    else if (!m_hasLoadedOnce)
        setLoadState(AgentsInboxLoadState::loading());

    std::exception_ptr failure;
    if (m_workspaces.empty() || trigger == T::initial || trigger == T::refreshAll) {
        std::optional<WorkspaceList> projects;
        try {
            projects = co_await transport->listWorkspaces();
        } catch (...) {
            failure = std::current_exception();
        }
        if (superseded())
            co_return;
        if (!projects) {
            failLoad(failure);
            co_return;
        }
        applyWorkspaceList(*projects);
    }

    // Placeholder rows of creations in flight, put back after the page. Only their ids are noted:
    // one whose creation ends while the page is on its way is gone from the cache by then and
    // must not come back.
    const QStringList placeholders = m_sessions.placeholderIds();

    std::optional<SessionList> page;
    try {
        page = co_await transport->listSessions(m_scope.workspaceId(), std::nullopt, pageSize, searchQuery());
    } catch (...) {
        failure = std::current_exception();
    }
    if (superseded())
        co_return;
    if (!page) {
        failLoad(failure);
        co_return;
    }

    setNextCursor(page->cursor.next);
    mergeListedSessions(page->data);
    for (const Session &session : page->data)
        m_sessions.listed(session.id);
    setRows(makeRows(page->data));
    const QSet<QString> awaited = m_sessions.awaitingListIds();
    for (const QString &id : awaited)
        if (const Session *cached = m_sessions.find(id))
            upsertSession(Session(*cached));
    for (const QString &id : placeholders)
        if (const Session *cached = m_sessions.find(id))
            upsertSession(Session(*cached));

    placeAllRows();
    m_hasLoadedOnce = true;
    setLastErrorMessage(std::nullopt);
    updateLoadState();
    setIsRefreshing(false);
}

void AgentsInboxStore::failLoad(const std::exception_ptr &failure)
{
    m_hasLoadedOnce = true;
    const QString message = ConversationStore::failureMessage(failure);
    setLastErrorMessage(message);
    setLoadState(rows().empty() ? AgentsInboxLoadState::error(message) : AgentsInboxLoadState::stale());
    setIsRefreshing(false);
}

QCoro::Task<> AgentsInboxStore::loadMore()
{
    if (!m_nextCursor || m_isLoadingMore)
        co_return;
    QPointer<AgentsInboxStore> self(this);
    const std::shared_ptr<AgentsInboxTransporting> transport = m_transport;
    const qint64 generation = m_loadGeneration;
    setIsLoadingMore(true);

    std::optional<SessionList> page;
    std::exception_ptr failure;
    try {
        page = co_await transport->listSessions(m_scope.workspaceId(), m_nextCursor, pageSize, searchQuery());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A load started meanwhile (a new search, a refresh) owns the list now: this page belongs to
    // the list before it and is dropped.
    const bool current = generation == m_loadGeneration;
    if (page) {
        if (current) {
            setNextCursor(page->cursor.next);
            mergeListedSessions(page->data);
            setRows(AgentsInboxRowList::mergeRows(rows(), makeRows(page->data)));
            placeAllRows();
            updateLoadState();
        }
        setIsLoadingMore(false);
        co_return;
    }

    bool invalidCursor = false;
    try {
        std::rethrow_exception(failure);
    } catch (const VexlorAPIError &error) {
        invalidCursor = error.code == u"invalid_cursor"_s;
    } catch (...) {
    }
    if (invalidCursor) {
        if (current) {
            co_await load(AgentsInboxLoadTrigger::cursorReset);
            if (!self)
                co_return;
        }
    } else if (current) {
        setLastErrorMessage(ConversationStore::failureMessage(failure));
    }
    setIsLoadingMore(false);
}

void AgentsInboxStore::applyWorkspaceList(const WorkspaceList &list)
{
    AgentsInboxWorkspaces summaries;
    summaries.reserve(list.data.size());
    for (const Workspace &workspace : list.data) {
        summaries.push_back({workspace.id, workspace.displayName, workspace.counts.activeSessions > 0});
        m_sessions.nameWorkspace(workspace.id, workspace.displayName);
    }
    setWorkspaces(std::move(summaries));
}

void AgentsInboxStore::mergeListedSessions(const std::vector<Session> &sessions)
{
    for (const Session &session : sessions)
        m_sessions.insert(m_sessions.carryOverReadState(session));
    refreshWorkspaceRunning();
}

AgentsInboxRowModel AgentsInboxStore::makeRow(const Session &session) const
{
    return AgentsInboxRowModel(session, m_sessions.workspaceName(session.workspaceId), m_scope.isAllRepos(), m_now());
}

AgentsInboxRows AgentsInboxStore::makeRows(const std::vector<Session> &sessions) const
{
    // Rows show the merged copy, so a read marker carried over shows in the row's status.
    AgentsInboxRows rows;
    rows.reserve(sessions.size());
    for (const Session &session : sessions) {
        const Session *cached = m_sessions.find(session.id);
        rows.push_back(makeRow(cached ? *cached : session));
    }
    return rows;
}

void AgentsInboxStore::updateLoadState()
{
    if (!rows().empty())
        setLoadState(AgentsInboxLoadState::ready());
    else
        setLoadState(searchQuery() ? AgentsInboxLoadState::filteredEmpty() : AgentsInboxLoadState::empty());
}

void AgentsInboxStore::refreshWorkspaceRunning()
{
    if (m_workspaces.empty())
        return;
    AgentsInboxWorkspaces updated = m_sessions.withRunningFlags(m_workspaces);
    if (updated != m_workspaces)
        setWorkspaces(std::move(updated));
}

// ---- the session merge ----

void AgentsInboxStore::upsertSession(const Session &incoming)
{
    if (!m_scope.isAllRepos() && incoming.workspaceId != m_scope.workspaceId())
        return;
    const Session session = m_sessions.carryOverReadState(incoming);
    m_sessions.insert(session);

    const AgentsInboxRowModel row = makeRow(session);
    m_rows.upsert(row);
    Q_EMIT rowsChanged();
    m_rows.place(row);
    Q_EMIT sectionsChanged();
    refreshWorkspaceRunning();
    updateLoadState();
}

void AgentsInboxStore::forgetSession(const QString &sessionId)
{
    m_sessions.remove(sessionId);
    m_sessions.listed(sessionId);
    m_rows.remove(sessionId);
    Q_EMIT rowsChanged();
    placeAllRows();
    updateLoadState();
}

// ---- live events ----

void AgentsInboxStore::applyEvent(const EventEnvelope &event)
{
    const std::optional<AgentsInboxEventIntake::Change> change = m_events.take(event, m_sessions);
    if (!change)
        return;
    if (change->upsert)
        upsertSession(*change->upsert);
    if (change->deletedId)
        forgetSession(*change->deletedId);
}

// ---- session actions ----

QCoro::Task<> AgentsInboxStore::createSession(std::optional<QString> workspaceId)
{
    return m_actions->createSession(projectFor(workspaceId));
}

QCoro::Task<Session> AgentsInboxStore::startFromComposer(std::optional<QString> workspaceId,
                                                         std::optional<SessionRuntime> runtime,
                                                         std::optional<QString> idempotencyKey, CancelToken token)
{
    return m_actions->startFromComposer(projectFor(workspaceId), runtime, std::move(idempotencyKey), std::move(token));
}

QCoro::Task<> AgentsInboxStore::archiveSession(QString sessionId)
{
    return m_actions->archiveSession(std::move(sessionId));
}

QCoro::Task<> AgentsInboxStore::archiveBlankSessions(QString workspaceId)
{
    return m_actions->archiveBlankSessions(std::move(workspaceId));
}

QCoro::Task<> AgentsInboxStore::interruptSession(QString sessionId)
{
    return m_actions->interruptSession(std::move(sessionId));
}

void AgentsInboxStore::openRow(const AgentsInboxRowModel &row)
{
    m_actions->openRow(row);
}

void AgentsInboxStore::markRead(const QString &sessionId)
{
    m_actions->markRead(sessionId);
}

void AgentsInboxStore::openAutomations()
{
    if (const std::optional<QString> project = m_scope.workspaceId(); project && onOpenAutomations)
        onOpenAutomations(*project);
}

void AgentsInboxStore::showFailure(std::optional<QString> message)
{
    setLastErrorMessage(std::move(message));
}

void AgentsInboxStore::askForProject()
{
    setIsWorkspacePickerPresented(true);
}

QCoro::Task<> AgentsInboxStore::reloadAfterInterrupt()
{
    return load(AgentsInboxLoadTrigger::afterInterrupt);
}

void AgentsInboxStore::openSession(const QString &sessionId)
{
    if (onOpenSession)
        onOpenSession(sessionId);
}

} // namespace vexlor
