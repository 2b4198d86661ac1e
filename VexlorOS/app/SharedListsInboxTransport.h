#pragma once

#include "VexlorOS/inbox/AgentsInboxTransporting.h"

#include <memory>

namespace vexlor {

// The inbox transport that every session list of the window uses (the sidebar's, the start
// pane's, the sessions screens'). Each of them loads as it appears, and the sidebar reloads when
// the stream reconnects, so at start the same lists are asked for several times within moments.
// A list asked for while the same list (same parameters) is on its way gets that answer instead of
// a request of its own. Only requests in flight are shared: an ask after the answer came asks the
// control plane again, so nothing is served stale. Nor is a request shared across an action that
// changes what the lists read (creating, interrupting or deleting a session): a list asked for
// after such an action started never takes the answer of one sent before it ended. Every other
// operation passes through.
// GUI thread only.
class SharedListsInboxTransport final : public AgentsInboxTransporting {
public:
    explicit SharedListsInboxTransport(std::shared_ptr<AgentsInboxTransporting> inner);
    ~SharedListsInboxTransport() override;

    const std::shared_ptr<AgentsInboxTransporting> &inner() const { return m_inner; }

    QCoro::Task<SessionList> listSessions(std::optional<QString> workspaceId, std::optional<QString> cursor,
                                          std::optional<qint64> limit, std::optional<QString> query) override;
    QCoro::Task<WorkspaceList> listWorkspaces() override;
    QCoro::Task<Session> createSession(QString workspaceId, std::optional<QString> title,
                                       std::optional<SessionRuntime> runtime, QString idempotencyKey) override;
    using AgentsInboxTransporting::createSession;
    QCoro::Task<Session> interruptSession(QString sessionId, QString idempotencyKey) override;
    QCoro::Task<> deleteSession(QString sessionId, QString idempotencyKey) override;
    QCoro::Task<TranscriptPage> transcriptPage(QString sessionId, qint64 limit) override;

private:
    struct Flights;

    std::shared_ptr<AgentsInboxTransporting> m_inner;
    // Shared with the requests in flight, which may end after the transport is gone.
    std::shared_ptr<Flights> m_flights;
};

} // namespace vexlor
