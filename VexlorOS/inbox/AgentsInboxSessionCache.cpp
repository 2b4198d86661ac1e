/*
 * Stores sessions by id and adjusts a tally per project with every insertion and removal, so
 * whether a project has a running session is known without a scan. Insertion stores exactly what
 * it is given: a caller that wants the cached read marker kept passes the session through
 * carryOverReadState first, because the older copy is gone afterwards. Blank sessions are not
 * indexed; each request scans the cache and sorts the matches.
 */
#include "VexlorOS/inbox/AgentsInboxSessionCache.h"

#include "VexlorOS/inbox/AgentsInboxRowList.h"
#include "VexlorOS/inbox/AgentsInboxRowModel.h"

#include <algorithm>

namespace vexlor {

const Session *AgentsInboxSessionCache::find(const QString &sessionId) const
{
    const auto cached = m_sessions.constFind(sessionId);
    return cached == m_sessions.cend() ? nullptr : &*cached;
}

Session AgentsInboxSessionCache::carryOverReadState(const Session &session) const
{
    const Session *cached = find(session.id);
    if (!cached || !cached->lastReadAt)
        return session;
    // Times are compared as text, which matches time order only while they share one sortable
    // format. With a cached marker of 12:00, a session updated at 11:00 and read at 10:00 takes
    // over 12:00, while one updated at 12:30 is returned as it came.
    const QString &marker = *cached->lastReadAt;
    if (QString::compare(marker, session.updatedAt) < 0)
        return session; // changed since the user last read it
    if (session.lastReadAt && QString::compare(*session.lastReadAt, marker) >= 0)
        return session;
    Session carried = session;
    carried.lastReadAt = marker;
    // The list signal depends on the read marker, so it is worked out again with the carried one.
    carried.listSignal = sessionListSignal(carried.lifecycleStatus, carried.syncStatus, carried.updatedAt, marker);
    return carried;
}

void AgentsInboxSessionCache::count(const Session &session, int step)
{
    ProjectCount &count = m_projectCounts[session.workspaceId];
    count.sessions += step;
    count.running += isRunningLifecycle(session.lifecycleStatus) ? step : 0;
    // An entry at zero is dropped so that withRunningFlags finds no count and leaves the listed
    // flag alone.
    if (count.sessions == 0)
        m_projectCounts.remove(session.workspaceId);
}

void AgentsInboxSessionCache::insert(const Session &session)
{
    // The old copy leaves the tally before it is overwritten, since its project or status may
    // differ. An idle session replaced by a running one takes sessions from 1 to 0 and back to 1,
    // and running from 0 to 1.
    if (const Session *cached = find(session.id))
        count(*cached, -1);
    m_sessions.insert(session.id, session);
    count(session, 1);
}

void AgentsInboxSessionCache::remove(const QString &sessionId)
{
    const auto cached = m_sessions.constFind(sessionId);
    if (cached == m_sessions.cend())
        return;
    // Counted before the erase, which destroys the session that the iterator points at.
    count(*cached, -1);
    m_sessions.erase(cached);
}

QStringList AgentsInboxSessionCache::placeholderIds() const
{
    QStringList ids;
    for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it)
        if (it.key().startsWith(optimisticIdPrefix))
            ids << it.key();
    return ids;
}

void AgentsInboxSessionCache::nameWorkspace(const QString &workspaceId, const QString &displayName)
{
    m_workspaceNames.insert(workspaceId, displayName);
}

AgentsInboxWorkspaces AgentsInboxSessionCache::withRunningFlags(AgentsInboxWorkspaces workspaces) const
{
    for (AgentsInboxWorkspaceSummary &summary : workspaces)
        if (const auto count = m_projectCounts.constFind(summary.id); count != m_projectCounts.cend())
            summary.hasRunning = count->running > 0;
    return workspaces;
}

bool AgentsInboxSessionCache::isBlank(const Session &session, const QString &workspaceId, SessionRuntime runtime) const
{
    if (session.workspaceId != workspaceId || session.id.startsWith(optimisticIdPrefix) ||
        m_sessionsWithItems.contains(session.id))
        return false;
    // Read in place: a title of megabytes is never copied to be trimmed.
    const QStringView title = session.title ? QStringView(*session.title).trimmed() : QStringView();
    if (!title.isEmpty() && title != AgentsInboxRowModel::textNewSession)
        return false;
    using L = LifecycleStatusParent;
    if (session.lifecycleStatus != L::idle && session.lifecycleStatus != L::interrupted &&
        session.lifecycleStatus != L::paused)
        return false;
    // A session that names no runtime counts as a cloud one.
    return session.runtime.value_or(SessionRuntime::cloud) == runtime;
}

std::vector<Session> AgentsInboxSessionCache::blankSessions(const QString &workspaceId, SessionRuntime runtime) const
{
    std::vector<Session> blank;
    for (const Session &session : m_sessions)
        if (isBlank(session, workspaceId, runtime))
            blank.push_back(session);
    std::sort(blank.begin(), blank.end(), [](const Session &a, const Session &b) {
        return AgentsInboxRowList::inboxBefore(a.updatedAt, a.id, b.updatedAt, b.id);
    });
    return blank;
}

} // namespace vexlor
