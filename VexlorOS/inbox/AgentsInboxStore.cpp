// The inbox store's state, loading, paging and the session merge that every other path uses.

#include "VexlorOS/inbox/AgentsInboxStore.h"

#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/sessions/AgentsInboxRelativeTime.h"
#include "VexlorOS/sessions/ConversationStore.h"

#include <QPointer>
#include <QTimeZone>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vexlor {

AgentsInboxStore::AgentsInboxStore(AgentsInboxScope scope, std::shared_ptr<AgentsInboxTransporting> transport,
                                   Clock nowProvider, std::chrono::milliseconds creationPollInterval, QObject *parent)
    : QObject(parent), m_scope(std::move(scope)), m_transport(std::move(transport)), m_now(std::move(nowProvider)),
      m_creationPollInterval(creationPollInterval)
{
}

// Suspended loads and actions find the store gone through their QPointer and end without
// touching it.
AgentsInboxStore::~AgentsInboxStore() = default;

// ---- published setters ----

namespace {

bool rowBefore(const AgentsInboxRowModel &a, const AgentsInboxRowModel &b)
{
    return AgentsInboxStore::inboxBefore(a.updatedAt, a.id, b.updatedAt, b.id);
}

} // namespace

void AgentsInboxStore::setRows(AgentsInboxRows rows)
{
    m_rows = std::move(rows);
    m_rowsInOrder = std::is_sorted(m_rows.cbegin(), m_rows.cend(), rowBefore);
    m_sectionsPlaceable = false;
    Q_EMIT rowsChanged();
}

void AgentsInboxStore::setSections(AgentsInboxSections sections)
{
    m_sections = std::move(sections);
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

void AgentsInboxStore::setCreatedSessionId(AgentsInboxOptionalText id)
{
    m_createdSessionId = std::move(id);
    Q_EMIT createdSessionIdChanged();
}

void AgentsInboxStore::setLastErrorMessage(AgentsInboxOptionalText message)
{
    m_lastErrorMessage = std::move(message);
    Q_EMIT lastErrorMessageChanged();
}

void AgentsInboxStore::markCreating(const QString &workspaceId)
{
    m_creatingWorkspaceIds.insert(workspaceId);
    Q_EMIT creatingWorkspaceIdsChanged();
}

void AgentsInboxStore::unmarkCreating(const QString &workspaceId)
{
    m_creatingWorkspaceIds.remove(workspaceId);
    Q_EMIT creatingWorkspaceIdsChanged();
}

void AgentsInboxStore::setOptimisticSessionId(AgentsInboxOptionalText id)
{
    m_optimisticSessionId = std::move(id);
    Q_EMIT optimisticSessionIdChanged();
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
    QStringList placeholders;
    for (auto it = m_sessionCache.cbegin(); it != m_sessionCache.cend(); ++it)
        if (it.key().startsWith(optimisticIdPrefix))
            placeholders << it.key();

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
    resolveWorkspaceNames(page->data);
    mergeListedSessions(page->data);
    for (const Session &session : page->data)
        m_awaitingListIds.remove(session.id);
    setRows(makeRows(page->data));
    for (const QString &id : QList<QString>(m_awaitingListIds.cbegin(), m_awaitingListIds.cend()))
        if (const auto cached = m_sessionCache.constFind(id); cached != m_sessionCache.cend())
            upsertSession(Session(*cached));
    for (const QString &id : std::as_const(placeholders))
        if (const auto cached = m_sessionCache.constFind(id); cached != m_sessionCache.cend())
            upsertSession(Session(*cached));

    rebuildSections();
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
    setLoadState(m_rows.empty() ? AgentsInboxLoadState::error(message) : AgentsInboxLoadState::stale());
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
            resolveWorkspaceNames(page->data);
            mergeListedSessions(page->data);
            setRows(mergeRows(m_rows, makeRows(page->data)));
            rebuildSections();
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
        m_workspaceNames.insert(workspace.id, workspace.displayName);
    }
    setWorkspaces(std::move(summaries));
}

void AgentsInboxStore::resolveWorkspaceNames(const std::vector<Session> &sessions)
{
    for (const Session &session : sessions)
        if (!m_workspaceNames.contains(session.workspaceId))
            m_workspaceNames.insert(session.workspaceId, session.workspaceId);
}

void AgentsInboxStore::mergeListedSessions(const std::vector<Session> &sessions)
{
    for (const Session &session : sessions)
        cacheSession(carryOverReadState(session));
    refreshWorkspaceRunning();
}

AgentsInboxRowModel AgentsInboxStore::makeRow(const Session &session) const
{
    return AgentsInboxRowModel(session, m_workspaceNames.value(session.workspaceId, session.workspaceId),
                               m_scope.isAllRepos(), m_now());
}

AgentsInboxRows AgentsInboxStore::makeRows(const std::vector<Session> &sessions) const
{
    // Rows show the merged copy, so a read marker carried over shows in the row's status.
    AgentsInboxRows rows;
    rows.reserve(sessions.size());
    for (const Session &session : sessions)
        rows.push_back(makeRow(m_sessionCache.value(session.id, session)));
    return rows;
}

// ---- rows, sections, phase ----

bool AgentsInboxStore::inboxBefore(const QString &updatedA, const QString &idA, const QString &updatedB,
                                   const QString &idB)
{
    const int byTime = QString::compare(updatedA, updatedB);
    return byTime != 0 ? byTime > 0 : QString::compare(idA, idB) > 0;
}

namespace {

void sortRows(AgentsInboxRows &rows)
{
    std::sort(rows.begin(), rows.end(), rowBefore);
}

// Moves the row at `changed` to its place among rows that are in inbox order apart from it: the
// same order a full sort gives, for the cost of the rows it passes.
void moveIntoOrder(AgentsInboxRows &rows, AgentsInboxRows::iterator changed)
{
    const auto before = std::lower_bound(rows.begin(), changed, *changed, rowBefore);
    if (before != changed) {
        std::rotate(before, changed, changed + 1);
        return;
    }
    const auto after = std::lower_bound(changed + 1, rows.end(), *changed, rowBefore);
    std::rotate(changed, changed + 1, after);
}

const QString previousSevenDays = u"Previous 7 Days"_s;

// The first moment after `now` at which a row of the "Previous 7 Days" section passes to "Older":
// seven calendar days after it, for a row of the eighth day back; none for any other row (the
// other sections change only when the day does).
std::optional<QDateTime> olderFrom(const std::optional<QDateTime> &stamp, const QString &title, const QDateTime &now)
{
    if (!stamp || title != previousSevenDays)
        return std::nullopt;
    const QDateTime local = stamp->toLocalTime();
    if (local.date() != now.date().addDays(-7))
        return std::nullopt;
    const QDateTime older = local.addDays(7);
    return older > now ? std::optional<QDateTime>(older) : std::nullopt;
}

} // namespace

AgentsInboxRows AgentsInboxStore::mergeRows(AgentsInboxRows current, AgentsInboxRows incoming)
{
    // Current rows are expected to have distinct ids; of duplicates the later one wins.
    AgentsInboxRows merged;
    merged.reserve(current.size() + incoming.size());
    QHash<QString, size_t> position;
    for (AgentsInboxRows *source : {&current, &incoming}) {
        for (AgentsInboxRowModel &row : *source) {
            const auto found = position.constFind(row.id);
            if (found != position.cend()) {
                merged[*found] = std::move(row);
            } else {
                position.insert(row.id, merged.size());
                merged.push_back(std::move(row));
            }
        }
    }
    sortRows(merged);
    return merged;
}

void AgentsInboxStore::dropStaleTimestamps()
{
    if (m_readTimestamps.size() > 2 * qsizetype(m_rows.size()) + 64)
        m_readTimestamps.clear();
}

const std::optional<QDateTime> &AgentsInboxStore::readTimestamp(const QString &text)
{
    auto stamp = m_readTimestamps.constFind(text);
    if (stamp == m_readTimestamps.cend())
        stamp = m_readTimestamps.insert(text, parseInternetDateTime(text));
    return *stamp;
}

void AgentsInboxStore::rebuildSections()
{
    // In local time already, so placing a row does not convert the clock again.
    const QDateTime now = m_now().toLocalTime();
    dropStaleTimestamps();
    // Until the day changes or a row of the eighth day back passes seven days, every row stays
    // in the section it is placed in now.
    QDateTime until = now.date().addDays(1).startOfDay();
    AgentsInboxSections sections;
    QHash<QString, size_t> position;
    for (const AgentsInboxRowModel &row : m_rows) {
        const std::optional<QDateTime> &stamp = readTimestamp(row.updatedAt);
        const QString title = AgentsInboxRelativeTime::bucket(stamp, now);
        if (const std::optional<QDateTime> older = olderFrom(stamp, title, now))
            until = std::min(until, *older);
        auto found = position.constFind(title);
        if (found == position.cend()) {
            found = position.insert(title, sections.size());
            sections.push_back({title, {}});
        }
        sections[*found].rows.push_back(row);
    }
    m_sectionsPlaceable = m_rowsInOrder;
    m_sectionsFrom = now;
    m_sectionsUntil = until;
    m_sectionsZone = QTimeZone::systemTimeZoneId();
    setSections(std::move(sections));
}

bool AgentsInboxStore::placeInSections(const AgentsInboxRowModel &row)
{
    if (!m_sectionsPlaceable)
        return false;
    const QDateTime now = m_now().toLocalTime();
    if (now < m_sectionsFrom || now >= m_sectionsUntil || QTimeZone::systemTimeZoneId() != m_sectionsZone)
        return false;
    dropStaleTimestamps();
    const std::optional<QDateTime> &stamp = readTimestamp(row.updatedAt);
    const QString title = AgentsInboxRelativeTime::bucket(stamp, now);
    if (const std::optional<QDateTime> older = olderFrom(stamp, title, now))
        m_sectionsUntil = std::min(m_sectionsUntil, *older);
    // This row was placed at `now`: an earlier clock could place it elsewhere.
    m_sectionsFrom = now;

    bool placed = false;
    for (auto section = m_sections.begin(); section != m_sections.end(); ++section) {
        const auto old = std::find_if(section->rows.begin(), section->rows.end(),
                                      [&](const AgentsInboxRowModel &r) { return r.id == row.id; });
        if (old == section->rows.end())
            continue;
        if (section->title == title) {
            *old = row;
            moveIntoOrder(section->rows, old);
            placed = true;
        } else {
            section->rows.erase(old);
            if (section->rows.empty())
                m_sections.erase(section);
        }
        break;
    }
    if (!placed) {
        auto section = std::find_if(m_sections.begin(), m_sections.end(),
                                    [&](const AgentsInboxSection &s) { return s.title == title; });
        if (section == m_sections.end())
            section = m_sections.insert(m_sections.end(), AgentsInboxSection{title, {}});
        section->rows.insert(std::lower_bound(section->rows.begin(), section->rows.end(), row, rowBefore), row);
    }
    // Sections come in the order their first rows have in the list.
    std::sort(m_sections.begin(), m_sections.end(), [](const AgentsInboxSection &a, const AgentsInboxSection &b) {
        return rowBefore(a.rows.front(), b.rows.front());
    });
    Q_EMIT sectionsChanged();
    return true;
}

void AgentsInboxStore::updateLoadState()
{
    if (!m_rows.empty())
        setLoadState(AgentsInboxLoadState::ready());
    else
        setLoadState(searchQuery() ? AgentsInboxLoadState::filteredEmpty() : AgentsInboxLoadState::empty());
}

// ---- the session merge ----

ListSignal AgentsInboxStore::deriveListSignal(LifecycleStatusParent lifecycle, SyncStatus sync,
                                              const std::optional<QString> &lastReadAt, const QString &updatedAt)
{
    using L = LifecycleStatusParent;
    if (lifecycle == L::failed)
        return ListSignal::danger;
    if (lifecycle == L::paused || lifecycle == L::awaitingQuestion || lifecycle == L::awaitingSecret)
        return ListSignal::needsDecision;
    if (sync == SyncStatus::pausedSync || sync == SyncStatus::pausedConflict || sync == SyncStatus::writeDenied)
        return ListSignal::needsDecision;
    if (lifecycle == L::settingUp || lifecycle == L::busy || lifecycle == L::retrying)
        return ListSignal::running;
    if (!lastReadAt || QString::compare(*lastReadAt, updatedAt) < 0)
        return ListSignal::unread;
    return ListSignal::old;
}

Session AgentsInboxStore::carryOverReadState(const Session &session) const
{
    const auto cached = m_sessionCache.constFind(session.id);
    if (cached == m_sessionCache.cend() || !cached->lastReadAt)
        return session;
    const QString &marker = *cached->lastReadAt;
    if (QString::compare(marker, session.updatedAt) < 0)
        return session; // changed since the user last read it
    if (session.lastReadAt && QString::compare(*session.lastReadAt, marker) >= 0)
        return session;
    Session carried = session;
    carried.lastReadAt = marker;
    carried.listSignal = deriveListSignal(carried.lifecycleStatus, carried.syncStatus, marker, carried.updatedAt);
    return carried;
}

void AgentsInboxStore::upsertSession(const Session &incoming)
{
    if (!m_scope.isAllRepos() && incoming.workspaceId != m_scope.workspaceId())
        return;
    const Session session = carryOverReadState(incoming);
    cacheSession(session);
    if (!m_workspaceNames.contains(session.workspaceId))
        m_workspaceNames.insert(session.workspaceId, session.workspaceId);

    AgentsInboxRowModel row = makeRow(session);
    const auto sameId = [&](const AgentsInboxRowModel &r) { return r.id == session.id; };
    const auto existing = std::find_if(m_rows.begin(), m_rows.end(), sameId);
    // A page that listed the session twice leaves one copy for the row and the other to the sort.
    const bool listedTwice =
        existing != m_rows.end() && std::find_if(existing + 1, m_rows.end(), sameId) != m_rows.end();
    const bool moveOnly = m_rowsInOrder && !listedTwice;
    if (moveOnly && existing != m_rows.end()) {
        *existing = row;
        moveIntoOrder(m_rows, existing);
    } else if (moveOnly) {
        m_rows.insert(std::lower_bound(m_rows.begin(), m_rows.end(), row, rowBefore), row);
    } else {
        if (existing != m_rows.end())
            *existing = row;
        else
            m_rows.push_back(row);
        sortRows(m_rows);
        m_rowsInOrder = true;
        m_sectionsPlaceable = false;
    }
    Q_EMIT rowsChanged();

    if (!placeInSections(row))
        rebuildSections();
    refreshWorkspaceRunning();
    updateLoadState();
}

namespace {

bool isRunning(const Session &session)
{
    const LifecycleStatusParent lifecycle = session.lifecycleStatus;
    return lifecycle == LifecycleStatusParent::settingUp || lifecycle == LifecycleStatusParent::busy ||
           lifecycle == LifecycleStatusParent::retrying;
}

} // namespace

void AgentsInboxStore::countSession(const Session &session, int step)
{
    ProjectCount &count = m_projectCounts[session.workspaceId];
    count.sessions += step;
    count.running += isRunning(session) ? step : 0;
    if (count.sessions == 0)
        m_projectCounts.remove(session.workspaceId);
}

void AgentsInboxStore::cacheSession(const Session &session)
{
    if (const auto cached = m_sessionCache.constFind(session.id); cached != m_sessionCache.cend())
        countSession(*cached, -1);
    m_sessionCache.insert(session.id, session);
    countSession(session, 1);
}

void AgentsInboxStore::uncacheSession(const QString &sessionId)
{
    const auto cached = m_sessionCache.constFind(sessionId);
    if (cached == m_sessionCache.cend())
        return;
    countSession(*cached, -1);
    m_sessionCache.erase(cached);
}

void AgentsInboxStore::refreshWorkspaceRunning()
{
    if (m_workspaces.empty())
        return;
    // A project with no cached session keeps the flag its listing gave.
    AgentsInboxWorkspaces updated = m_workspaces;
    for (AgentsInboxWorkspaceSummary &summary : updated)
        if (const auto count = m_projectCounts.constFind(summary.id); count != m_projectCounts.cend())
            summary.hasRunning = count->running > 0;
    if (updated != m_workspaces)
        setWorkspaces(std::move(updated));
}

void AgentsInboxStore::forgetSession(const QString &sessionId)
{
    uncacheSession(sessionId);
    m_awaitingListIds.remove(sessionId);
    std::erase_if(m_rows, [&](const AgentsInboxRowModel &row) { return row.id == sessionId; });
    Q_EMIT rowsChanged();
    rebuildSections();
    updateLoadState();
}

} // namespace vexlor
