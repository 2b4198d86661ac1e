#pragma once

#include "VexlorOS/model/SessionTypes.h"
#include "VexlorOS/model/TranscriptTypes.h"
#include "VexlorOS/model/WorkspaceTypes.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace vexlor {

// What the inbox asks of the control plane. Idempotency keys are made by the caller and passed
// through unchanged; every failure reaches the caller as thrown.
class AgentsInboxTransporting {
public:
    virtual ~AgentsInboxTransporting() = default;

    // One page of sessions, newest first.
    virtual QCoro::Task<SessionList> listSessions(std::optional<QString> workspaceId, std::optional<QString> cursor,
                                                  std::optional<qint64> limit, std::optional<QString> query) = 0;
    // The first page of at most 100 projects.
    virtual QCoro::Task<WorkspaceList> listWorkspaces() = 0;
    virtual QCoro::Task<Session> createSession(QString workspaceId, std::optional<QString> title,
                                               std::optional<SessionRuntime> runtime, QString idempotencyKey) = 0;
    // A cloud session (no runtime sent).
    QCoro::Task<Session> createSession(QString workspaceId, std::optional<QString> title, QString idempotencyKey)
    {
        return createSession(std::move(workspaceId), std::move(title), std::nullopt, std::move(idempotencyKey));
    }
    virtual QCoro::Task<Session> interruptSession(QString sessionId, QString idempotencyKey) = 0;
    virtual QCoro::Task<> deleteSession(QString sessionId, QString idempotencyKey) = 0;
    // The first `limit` items of a session's transcript: a session the inbox takes for blank by
    // its title and status is reused or archived only when this holds no item.
    virtual QCoro::Task<TranscriptPage> transcriptPage(QString sessionId, qint64 limit) = 0;
};

} // namespace vexlor
