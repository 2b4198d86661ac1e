#include "VexlorOS/inbox/LiveAgentsInboxTransport.h"

#include "VexlorOS/client/VexlorHTTPPath.h"

using namespace Qt::StringLiterals;

namespace vexlor {

// The three operations with an id in their path are coroutines, so a refused id is thrown where
// the call is awaited, like every other failure. The client's operation copies what it needs
// before its first suspension, so nothing of this transport is used once a request is in flight.
void LiveAgentsInboxTransport::checkPathId(const QString &sessionId)
{
    VexlorHTTPPath::requireSegmentId(sessionId, u"Invalid session id"_s);
}

QCoro::Task<SessionList> LiveAgentsInboxTransport::listSessions(std::optional<QString> workspaceId,
                                                                std::optional<QString> cursor,
                                                                std::optional<qint64> limit,
                                                                std::optional<QString> query)
{
    // The generated operation sends exactly the inbox's query: the given parameters and the order.
    return m_client.sessionList(std::move(cursor), limit, std::move(workspaceId), std::move(query),
                                u"updated_at_desc"_s);
}

QCoro::Task<WorkspaceList> LiveAgentsInboxTransport::listWorkspaces()
{
    return m_client.workspaceList(std::nullopt, workspacePageLimit);
}

QCoro::Task<Session> LiveAgentsInboxTransport::createSession(QString workspaceId, std::optional<QString> title,
                                                             std::optional<SessionRuntime> runtime,
                                                             QString idempotencyKey)
{
    SessionCreateRequest body;
    body.workspaceId = std::move(workspaceId);
    body.title = std::move(title);
    body.runtime = runtime;
    return m_client.sessionCreate(std::move(body), std::move(idempotencyKey));
}

QCoro::Task<Session> LiveAgentsInboxTransport::interruptSession(QString sessionId, QString idempotencyKey)
{
    checkPathId(sessionId);
    co_return co_await m_client.sessionInterrupt(std::move(sessionId), std::move(idempotencyKey));
}

QCoro::Task<> LiveAgentsInboxTransport::deleteSession(QString sessionId, QString idempotencyKey)
{
    checkPathId(sessionId);
    co_await m_client.sessionDelete(std::move(sessionId), std::move(idempotencyKey));
}

QCoro::Task<TranscriptPage> LiveAgentsInboxTransport::transcriptPage(QString sessionId, qint64 limit)
{
    checkPathId(sessionId);
    co_return co_await m_client.sessionTranscriptGet(std::move(sessionId), std::nullopt, limit);
}

} // namespace vexlor
