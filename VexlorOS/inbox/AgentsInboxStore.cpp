// The inbox store's published state, loading, paging and the session merge that every other path
// uses; the actions and the intake of live events hand their changes back through it.

#include "VexlorOS/inbox/AgentsInboxStore.h"

#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/model/SetIfChanged.h"
#include "VexlorOS/platform/async/Settled.h"
#include "VexlorOS/sessions/ConversationStore.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexlor {

AgentsInboxStore::AgentsInboxStore(AgentsInboxScope scope, std::shared_ptr<AgentsInboxTransporting> transport,
                                   Clock nowProvider, std::chrono::milliseconds creationPollInterval, QObject *parent)
    : QObject(parent), m_scope(std::move(scope)), m_transport(std::move(transport)), m_now(std::move(nowProvider)),
      m_rows(m_now),
      m_actions(std::make_unique<AgentsInboxSessionActions>(m_sessions, m_transport, m_now, creationPollInterval))
{
    connectActions();
}

// The default connection type calls these handlers directly while both objects live on one thread.
// An action that emits a signal and then reads the session cache therefore already sees the
// change; a queued connection would let it go on with the old state.
void AgentsInboxStore::connectActions()
{
    const AgentsInboxSessionActions *actions = m_actions.get();
    using Actions = AgentsInboxSessionActions;
    connect(actions, &Actions::createdSessionIdChanged, this, &AgentsInboxStore::createdSessionIdChanged);
    connect(actions, &Actions::creatingWorkspaceIdsChanged, this, &AgentsInboxStore::creatingWorkspaceIdsChanged);
    connect(actions, &Actions::optimisticSessionIdChanged, this, &AgentsInboxStore::optimisticSessionIdChanged);
    connect(actions, &Actions::sessionChanged, this, &AgentsInboxStore::upsertSession);
    connect(actions, &Actions::sessionCreated, this, [this](const Session &session) {
        // A page read before the session existed leaves it out; it is put back until one lists it.
        m_sessions.awaitListing(session.id);
        upsertSession(session);
    });
    connect(actions, &Actions::sessionGone, this, &AgentsInboxStore::forgetSession);
    connect(actions, &Actions::transcriptItemFound, this,
            [this](const QString &sessionId) { m_sessions.noteHoldsItem(sessionId); });
    connect(actions, &Actions::failureChanged, this, &AgentsInboxStore::setLastErrorMessage);
    connect(actions, &Actions::projectNeeded, this, &AgentsInboxStore::projectNeeded);
    connect(actions, &Actions::openSession, this, &AgentsInboxStore::openSession);
}

// Suspended loads and actions find the store gone through their QPointer and end without
// touching it.
AgentsInboxStore::~AgentsInboxStore() = default;

// ---- published setters ----

void AgentsInboxStore::setRows(AgentsInboxRows rows)
{
    // The list keeps its own notes on the rows (their order, whether the sections still fit), so
    // it takes only rows that differ.
    if (rows == m_rows.rows())
        return;
    m_rows.replace(std::move(rows));
    Q_EMIT rowsChanged();
}

// Places all the rows anew and announces the sections only when that changed something. It runs
// after rows were replaced or removed; a single upserted row is placed on its own in
// upsertSession.
void AgentsInboxStore::placeAllRows()
{
    if (m_rows.placeAll())
        Q_EMIT sectionsChanged();
}

void AgentsInboxStore::setLoadState(AgentsInboxLoadState state)
{
    setIfChanged(m_loadState, std::move(state), this, &AgentsInboxStore::loadStateChanged);
}

void AgentsInboxStore::setSearchText(QString text)
{
    setIfChanged(m_searchText, std::move(text), this, &AgentsInboxStore::searchTextChanged);
}

void AgentsInboxStore::setNextCursor(AgentsInboxOptionalText cursor)
{
    setIfChanged(m_nextCursor, std::move(cursor), this, &AgentsInboxStore::nextCursorChanged);
}

void AgentsInboxStore::setIsLoadingMore(bool loading)
{
    setIfChanged(m_isLoadingMore, loading, this, &AgentsInboxStore::isLoadingMoreChanged);
}

void AgentsInboxStore::setIsRefreshing(bool refreshing)
{
    setIfChanged(m_isRefreshing, refreshing, this, &AgentsInboxStore::isRefreshingChanged);
}

void AgentsInboxStore::setWorkspaces(AgentsInboxWorkspaces workspaces)
{
    setIfChanged(m_workspaces, std::move(workspaces), this, &AgentsInboxStore::workspacesChanged);
}

void AgentsInboxStore::setLastErrorMessage(AgentsInboxOptionalText message)
{
    setIfChanged(m_lastErrorMessage, std::move(message), this, &AgentsInboxStore::lastErrorMessageChanged);
}

std::optional<QString> AgentsInboxStore::searchQuery() const
{
    // A search text of blanks alone counts as no search, both for the request and for the choice
    // between the empty states.
    const QString trimmed = m_searchText.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

std::optional<QString> AgentsInboxStore::projectFor(const std::optional<QString> &chosen) const
{
    // A store bound to one project ignores the caller's choice; only the all-projects inbox uses
    // it, and there the result may be absent.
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
    // Cleared before the load, which takes the query from the stored text when it asks for the
    // page.
    setSearchText(QString());
    return load(AgentsInboxLoadTrigger::search);
}

// Fetches the projects when needed, then the first page, and rebuilds the rows from it. Each call
// raises m_loadGeneration, so the latest load wins: if a search starts as generation 5 while a
// refresh of generation 4 waits, the refresh ends at its next check without touching the state,
// and the search clears the refreshing flag for both.
QCoro::Task<> AgentsInboxStore::load(AgentsInboxLoadTrigger trigger)
{
    using T = AgentsInboxLoadTrigger;
    QPointer<AgentsInboxStore> self(this);
    // A copy of the shared pointer keeps the transport alive through the waits, even when the
    // store is destroyed meanwhile.
    const std::shared_ptr<AgentsInboxTransporting> transport = m_transport;
    const qint64 generation = ++m_loadGeneration;
    // Asked after every wait. `self` is tested first because m_loadGeneration may be read only
    // while the store exists.
    const auto superseded = [&] { return !self || generation != m_loadGeneration; };

    if (trigger == T::refresh || trigger == T::refreshAll)
        setIsRefreshing(true);
    else if (!m_hasLoadedOnce)
        setLoadState(AgentsInboxLoadState::loading());

    // Projects come before the page so that its rows can be built with their display names. A
    // search or a revisit reuses the known projects, unless there are none.
    if (m_workspaces.empty() || trigger == T::initial || trigger == T::refreshAll) {
        const Settled<WorkspaceList> projects = co_await settle([&] { return transport->listWorkspaces(); });
        if (superseded())
            co_return;
        if (!projects.value) {
            failLoad(projects.failure);
            co_return;
        }
        applyWorkspaceList(*projects.value);
    }

    // Placeholder rows of creations in flight, put back after the page. Only their ids are noted:
    // one whose creation ends while the page is on its way is gone from the cache by then and
    // must not come back.
    const QStringList placeholders = m_sessions.placeholderIds();

    // Created before the request goes out, so that events arriving during the wait are kept and
    // can be applied on top of the page, which may be older than they are.
    ListingInFlight listing(this);
    const Settled<SessionList> page = co_await settle(
        [&] { return transport->listSessions(m_scope.workspaceId(), std::nullopt, pageSize, searchQuery()); });
    if (superseded())
        co_return;
    if (!page.value) {
        failLoad(page.failure);
        co_return;
    }

    // From here to the end nothing waits, so no other load can cut in between these steps. The
    // merge precedes makeRows, which reads the merged copies out of the cache.
    setNextCursor(page.value->cursor.next);
    mergeListedSessions(page.value->data);
    // Sessions on this page stop awaiting a listing before the awaited ids are read below, so only
    // those the page left out are put back.
    for (const Session &session : page.value->data)
        m_sessions.listed(session.id);
    setRows(makeRows(page.value->data));
    // Copied because upsertSession emits signals whose handlers could change the set during the
    // loop. Each session is copied as well, since the upsert overwrites the cache entry it was
    // found in.
    const QSet<QString> awaited = m_sessions.awaitingListIds();
    for (const QString &id : awaited)
        if (const Session *cached = m_sessions.find(id))
            upsertSession(Session(*cached));
    for (const QString &id : placeholders)
        if (const Session *cached = m_sessions.find(id))
            upsertSession(Session(*cached));
    // Comes after the sessions put back, so a deletion or change told during the wait has the last
    // word over them too.
    listing.applyToldSinceAsked();

    placeAllRows();
    m_hasLoadedOnce = true;
    setLastErrorMessage(std::nullopt);
    updateLoadState();
    setIsRefreshing(false);
}

void AgentsInboxStore::failLoad(const std::exception_ptr &failure)
{
    // Set on failure too: the next appearance is then a revisit, which keeps the shown state
    // instead of going back to loading. The projects are still fetched again if none are known.
    m_hasLoadedOnce = true;
    const QString message = ConversationStore::failureMessage(failure);
    setLastErrorMessage(message);
    // Rows already shown stay and are marked stale; the error state is used only when there is
    // nothing to show.
    setLoadState(rows().empty() ? AgentsInboxLoadState::error(message) : AgentsInboxLoadState::stale());
    setIsRefreshing(false);
}

// Appends the page behind m_nextCursor. It notes the current load generation without raising it,
// so paging never cancels a load, while a load does make a waiting page obsolete. The
// m_isLoadingMore flag keeps a second page from being requested until this one has ended.
QCoro::Task<> AgentsInboxStore::loadMore()
{
    if (!m_nextCursor || m_isLoadingMore)
        co_return;
    QPointer<AgentsInboxStore> self(this);
    const std::shared_ptr<AgentsInboxTransporting> transport = m_transport;
    const qint64 generation = m_loadGeneration;
    setIsLoadingMore(true);

    ListingInFlight listing(this);
    const Settled<SessionList> page = co_await settle(
        [&] { return transport->listSessions(m_scope.workspaceId(), m_nextCursor, pageSize, searchQuery()); });
    if (!self)
        co_return;
    // A load started meanwhile (a new search, a refresh) owns the list now: this page belongs to
    // the list before it and is dropped.
    const bool current = generation == m_loadGeneration;
    if (page.value) {
        if (current) {
            setNextCursor(page.value->cursor.next);
            // The cache is merged first, as in load, because makeRows takes its sessions from
            // there.
            mergeListedSessions(page.value->data);
            setRows(AgentsInboxRowList::mergeRows(rows(), makeRows(page.value->data)));
            listing.applyToldSinceAsked();
            placeAllRows();
            updateLoadState();
        }
        // Cleared even when the page was dropped; otherwise the guard at the top would block
        // paging from then on.
        setIsLoadingMore(false);
        co_return;
    }

    // A cursor the server no longer accepts cannot be retried, so the list is loaded again from
    // its first page, which also replaces the cursor. The loading flag stays set throughout. When
    // a newer load owns the list, neither this nor another failure is shown.
    if (apiErrorCode(page.failure) == u"invalid_cursor") {
        if (current) {
            co_await load(AgentsInboxLoadTrigger::cursorReset);
            if (!self)
                co_return;
        }
    } else if (current) {
        setLastErrorMessage(ConversationStore::failureMessage(page.failure));
    }
    setIsLoadingMore(false);
}

// Takes the running flags from the listed counts of active sessions and stores the names that
// makeRow looks up. Once sessions are merged, refreshWorkspaceRunning replaces the flag of each
// project that has cached sessions.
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
    // The read marker must be carried over before the insertion replaces the cached copy it comes
    // from.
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
    // A session of another project is neither cached nor shown when the store is bound to one
    // project.
    if (!m_scope.isAllRepos() && incoming.workspaceId != m_scope.workspaceId())
        return;
    const Session session = m_sessions.carryOverReadState(incoming);
    m_sessions.insert(session);

    const AgentsInboxRowModel row = makeRow(session);
    // The row is stored before the signals go out, so their listeners can read the new one. Its
    // section is dealt with afterwards and has a signal of its own.
    m_rows.upsert(row);
    Q_EMIT sessionRowChanged(row.id);
    Q_EMIT rowsChanged();
    m_rows.place(row);
    Q_EMIT sectionsChanged();
    refreshWorkspaceRunning();
    updateLoadState();
}

void AgentsInboxStore::forgetSession(const QString &sessionId)
{
    m_sessions.remove(sessionId);
    // Also ends the wait for a listing, so later loads do not go on looking for a session that is
    // gone.
    m_sessions.listed(sessionId);
    m_rows.remove(sessionId);
    Q_EMIT sessionRowChanged(sessionId);
    Q_EMIT rowsChanged();
    placeAllRows();
    updateLoadState();
}

// ---- live events ----

void AgentsInboxStore::applyEvent(const EventEnvelope &event)
{
    // Events that change nothing end here and are not kept for a listing either.
    const std::optional<AgentsInboxEventIntake::Change> change = m_events.take(event, m_sessions);
    if (!change)
        return;
    // The event is applied at once and also kept, because the page on its way may overwrite its
    // effect with older data.
    if (m_listingsInFlight > 0)
        m_toldWhileListing.push_back(event);
    applyChange(*change);
}

void AgentsInboxStore::applyChange(const AgentsInboxEventIntake::Change &change)
{
    if (change.upsert)
        upsertSession(*change.upsert);
    if (change.deletedId)
        forgetSession(*change.deletedId);
}

// Notes where in the stream of kept events this listing began, counted from the first one ever
// kept. With 5 dropped earlier and 2 held, m_from is 7, and applyToldSinceAsked starts at index 7
// - 5 = 2, past the events told before this request.
AgentsInboxStore::ListingInFlight::ListingInFlight(AgentsInboxStore *store)
    : m_store(store), m_from(store->m_toldDropped + qint64(store->m_toldWhileListing.size()))
{
    ++store->m_listingsInFlight;
}

// Only the last listing to end empties the kept events, since an earlier one may still need them.
// Their number goes into m_toldDropped, so positions keep counting upwards. Nothing is done once
// the store is gone.
AgentsInboxStore::ListingInFlight::~ListingInFlight()
{
    AgentsInboxStore *store = m_store;
    if (!store || --store->m_listingsInFlight > 0)
        return;
    store->m_toldDropped += qint64(store->m_toldWhileListing.size());
    store->m_toldWhileListing.clear();
}

void AgentsInboxStore::ListingInFlight::applyToldSinceAsked()
{
    AgentsInboxStore *store = m_store;
    if (!store)
        return;
    // Each is worked out again against the sessions as the list left them.
    for (size_t i = size_t(m_from - store->m_toldDropped); i < store->m_toldWhileListing.size(); ++i) {
        // Copied out because applying it emits signals, and a handler that brings in another event
        // could grow the list and move its elements.
        const EventEnvelope told = store->m_toldWhileListing[i];
        if (const std::optional<AgentsInboxEventIntake::Change> change =
                AgentsInboxEventIntake::changeOf(told, store->m_sessions))
            store->applyChange(*change);
    }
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
    QPointer<AgentsInboxStore> self(this);
    // False means the failure message was already published. Reloading then would clear that
    // message as soon as the load succeeded.
    const bool interrupted = co_await m_actions->interruptSession(std::move(sessionId));
    if (!self || !interrupted)
        co_return;
    // This trigger does not raise the refreshing flag, and once something has loaded it does not
    // show the loading state either, so the list is updated quietly.
    co_await load(AgentsInboxLoadTrigger::afterInterrupt);
}

void AgentsInboxStore::openRow(const AgentsInboxRowModel &row)
{
    m_actions->openRow(row);
}

void AgentsInboxStore::markRead(const QString &sessionId)
{
    m_actions->markRead(sessionId);
}

void AgentsInboxStore::openProjectAutomations()
{
    // Does nothing when the scope names no project, as there would be none to open the automations
    // of.
    if (const std::optional<QString> project = m_scope.workspaceId())
        Q_EMIT openAutomations(*project);
}

} // namespace vexlor

#include "moc_AgentsInboxStore.cpp"
