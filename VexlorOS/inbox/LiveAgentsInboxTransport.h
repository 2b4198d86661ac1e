#pragma once

#include "VexlorOS/client/VexlorGeneratedClient.h"
#include "VexlorOS/inbox/AgentsInboxTransporting.h"

namespace vexlor {

// The inbox transport over the generated client. Holds nothing but the client; retries, caches
// and maps nothing.
//
// A session id goes into a request path as one percent-encoded segment. An empty id, "." or ".."
// would name another resource once the URL is resolved ("/sessions/" itself, or its parent), so
// such an id is refused with an "invalid_request" VexlorAPIError before anything is sent.
class LiveAgentsInboxTransport final : public AgentsInboxTransporting {
public:
    static constexpr qint64 workspacePageLimit = 100;

    explicit LiveAgentsInboxTransport(VexlorGeneratedClient client) : m_client(std::move(client)) {}

    const VexlorGeneratedClient &client() const { return m_client; }

    using AgentsInboxTransporting::createSession;
    QCoro::Task<SessionList> listSessions(std::optional<QString> workspaceId, std::optional<QString> cursor,
                                          std::optional<qint64> limit, std::optional<QString> query) override;
    QCoro::Task<WorkspaceList> listWorkspaces() override;
    QCoro::Task<Session> createSession(QString workspaceId, std::optional<QString> title,
                                       std::optional<SessionRuntime> runtime, QString idempotencyKey) override;
    QCoro::Task<Session> interruptSession(QString sessionId, QString idempotencyKey) override;
    QCoro::Task<> deleteSession(QString sessionId, QString idempotencyKey) override;
    QCoro::Task<TranscriptPage> transcriptPage(QString sessionId, qint64 limit) override;

    // Throws the "invalid_request" error for an id that cannot stand as its own path segment.
    static void checkPathId(const QString &sessionId);

private:
    const VexlorGeneratedClient m_client;
};

} // namespace vexlor
