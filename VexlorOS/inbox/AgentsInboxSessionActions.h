#pragma once

// moc cannot read the enumeration macros of these headers, and needs nothing from them.
#ifndef Q_MOC_RUN
#include "VexlorOS/inbox/AgentsInboxRowModel.h"
#include "VexlorOS/inbox/AgentsInboxSessionCache.h"
#include "VexlorOS/inbox/AgentsInboxTransporting.h"
#include "VexlorOS/model/SessionTypes.h"
#include "VexlorOS/platform/async/CancelToken.h"
#endif

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vexlor {

// The user's actions on the inbox's sessions: create (with its optimistic row), start from a
// composer, archive, interrupt, open and mark read. A project never has two creations in flight,
// and holds at most one blank session per runtime: a blank one is reused before a new one is
// made, and the surplus ones are archived.
//
// Owned by the inbox store, which publishes this state as its own. The actions only read the
// store's session cache; every change they make to the store's sessions, its error or its
// navigation is a signal the store applies (connected directly, so it has applied each one
// before the action goes on), and an interrupt returns whether it went through. Lives on the GUI
// thread; operations may outlive it and check after every wait that it still exists.
class AgentsInboxSessionActions : public QObject {
    Q_OBJECT

public:
    // `sessions` is the store's cache, which outlives these actions.
    AgentsInboxSessionActions(const AgentsInboxSessionCache &sessions,
                              std::shared_ptr<AgentsInboxTransporting> transport, std::function<QDateTime()> now,
                              std::chrono::milliseconds creationPollInterval);

    const std::optional<QString> &createdSessionId() const { return m_createdSessionId; }
    const QSet<QString> &creatingWorkspaceIds() const { return m_creatingWorkspaceIds; }
    const std::optional<QString> &optimisticSessionId() const { return m_optimisticSessionId; }

    // `project` absent asks for one.
    QCoro::Task<> createSession(std::optional<QString> project);
    // The session a composer sends its first prompt to: a blank one of the project reused, or a
    // new one. Throws StartComposerError without a project, and any transport failure unchanged.
    QCoro::Task<Session> startFromComposer(std::optional<QString> project, std::optional<SessionRuntime> runtime,
                                           std::optional<QString> idempotencyKey, CancelToken token);
    QCoro::Task<> archiveSession(QString sessionId);
    // Keeps the newest blank session of each runtime of the project and archives the others.
    QCoro::Task<> archiveBlankSessions(QString workspaceId);
    // True when the control plane interrupted the session; a failure is shown through
    // `failureChanged`.
    QCoro::Task<bool> interruptSession(QString sessionId);
    void openRow(const AgentsInboxRowModel &row);
    void markRead(const QString &sessionId);

Q_SIGNALS:
    void createdSessionIdChanged();
    void creatingWorkspaceIdsChanged();
    void optimisticSessionIdChanged();

    // A session to show as it is now: an optimistic row, a reused blank one, a read marker.
    void sessionChanged(const vexlor::Session &session);
    // A session the control plane just created, which no listed page may know yet.
    void sessionCreated(const vexlor::Session &session);
    // A session to drop: archived, or an optimistic row whose creation ended.
    void sessionGone(const QString &sessionId);
    // A session found to hold a transcript item: it is never again taken for blank.
    void transcriptItemFound(const QString &sessionId);
    // The message of the last failed action; none once an action went through.
    void failureChanged(const std::optional<QString> &message);
    // A create in the all-projects inbox needs a project first.
    void projectNeeded();
    void openSession(const QString &sessionId);

private:
    void setCreatedSessionId(std::optional<QString> id);
    void setOptimisticSessionId(std::optional<QString> id);
    void markCreating(const QString &workspaceId);
    void unmarkCreating(const QString &workspaceId);
    Session makeOptimisticSession(const QString &workspaceId) const;

    QCoro::Task<Session> performCreate(QString workspaceId, std::optional<SessionRuntime> runtime,
                                       std::optional<QString> idempotencyKey, bool alreadyMarked, CancelToken token);
    // True when the session's transcript has no item. A session found to hold one is reported
    // through `transcriptItemFound`; a failed check confirms nothing.
    QCoro::Task<bool> holdsNoTranscriptItem(QString sessionId);
    // The newest blank session of the project and runtime whose transcript is confirmed empty.
    QCoro::Task<std::optional<Session>> firstConfirmedBlank(QString workspaceId, SessionRuntime runtime);
    QCoro::Task<> archiveOtherBlankSessions(QString workspaceId, std::optional<QString> keepId, SessionRuntime runtime);

    const AgentsInboxSessionCache &m_sessions;
    const std::shared_ptr<AgentsInboxTransporting> m_transport;
    const std::function<QDateTime()> m_now;
    const std::chrono::milliseconds m_creationPollInterval;
    std::optional<QString> m_createdSessionId;
    QSet<QString> m_creatingWorkspaceIds;
    std::optional<QString> m_optimisticSessionId;
};

} // namespace vexlor
