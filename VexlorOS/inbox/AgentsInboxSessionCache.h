#pragma once

#include "VexlorOS/inbox/AgentsInboxTypes.h"
#include "VexlorOS/model/SessionTypes.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vexlor {

// Every session the inbox has seen, as last merged: read markers kept on this computer carried
// over, per-project counts of running sessions, project names, the created sessions the list has
// not shown yet, and which sessions are blank enough to reuse.
class AgentsInboxSessionCache {
public:
    static inline const QString optimisticIdPrefix = QStringLiteral("local-new-");

    bool contains(const QString &sessionId) const { return m_sessions.contains(sessionId); }
    // The cached copy, or a default session when there is none.
    Session value(const QString &sessionId) const { return m_sessions.value(sessionId); }
    const Session *find(const QString &sessionId) const;
    qsizetype size() const { return m_sessions.size(); }

    // `session` with the read marker of its cached copy when that marker is the newer one.
    Session carryOverReadState(const Session &session) const;
    void insert(const Session &session);
    void remove(const QString &sessionId);
    // The ids of the placeholder sessions of creations in flight.
    QStringList placeholderIds() const;

    // ---- project names ----
    // The project's display name; its id until the project list names it.
    QString workspaceName(const QString &workspaceId) const { return m_workspaceNames.value(workspaceId, workspaceId); }
    void nameWorkspace(const QString &workspaceId, const QString &displayName);
    // `workspaces` with each project's running flag from its cached sessions; a project with no
    // cached session keeps the flag its listing gave.
    AgentsInboxWorkspaces withRunningFlags(AgentsInboxWorkspaces workspaces) const;

    // ---- created sessions the list has not shown yet ----
    const QSet<QString> &awaitingListIds() const { return m_awaitingListIds; }
    void awaitListing(const QString &sessionId) { m_awaitingListIds.insert(sessionId); }
    void listed(const QString &sessionId) { m_awaitingListIds.remove(sessionId); }

    // ---- blank sessions ----
    // The cached sessions of the project and runtime that look blank (no title, resting), newest
    // first. Before one is reused or archived its transcript is checked for an item.
    std::vector<Session> blankSessions(const QString &workspaceId, SessionRuntime runtime) const;
    bool isBlank(const Session &session, const QString &workspaceId, SessionRuntime runtime) const;
    // A session whose transcript was seen to hold an item: never blank, whatever its title says.
    void noteHoldsItem(const QString &sessionId) { m_sessionsWithItems.insert(sessionId); }

private:
    void count(const Session &session, int step);

    QHash<QString, Session> m_sessions;
    // Of each project with cached sessions: how many, and how many of them run.
    struct ProjectCount {
        int sessions = 0;
        int running = 0;
    };
    QHash<QString, ProjectCount> m_projectCounts;
    QHash<QString, QString> m_workspaceNames;
    QSet<QString> m_awaitingListIds;
    QSet<QString> m_sessionsWithItems;
};

} // namespace vexlor
