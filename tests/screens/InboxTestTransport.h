#pragma once

#include "VexlorOS/fixtures/FakeAgentsInboxTransport.h"
#include "VexlorOS/platform/async/CancelToken.h"

#include <QString>

#include <optional>
#include <vector>

namespace vexlor::test {

// The fake inbox transport with what the screen tests must see: every call with its session id,
// idempotency key and search query, a page size of the test's choosing, and session lists that can
// be held until the test lets them answer.
class InboxTestTransport : public AgentsInboxTransporting {
public:
    struct Call {
        QString operation; // "list", "workspaces", "create", "interrupt", "delete"
        QString id;
        QString key;
        std::optional<QString> query;
        std::optional<QString> cursor; // lists only
    };

    InboxTestTransport(std::vector<Session> sessions = FakeAgentsInboxFixtures::sessions(),
                       std::vector<Workspace> workspaces = {FakeAgentsInboxFixtures::workspaceA(),
                                                            FakeAgentsInboxFixtures::workspaceB()});

    QCoro::Task<SessionList> listSessions(std::optional<QString> workspaceId, std::optional<QString> cursor,
                                          std::optional<qint64> limit, std::optional<QString> query) override;
    QCoro::Task<WorkspaceList> listWorkspaces() override;
    using AgentsInboxTransporting::createSession;
    QCoro::Task<Session> createSession(QString workspaceId, std::optional<QString> title,
                                       std::optional<SessionRuntime> runtime, QString idempotencyKey) override;
    QCoro::Task<Session> interruptSession(QString sessionId, QString idempotencyKey) override;
    QCoro::Task<> deleteSession(QString sessionId, QString idempotencyKey) override;
    QCoro::Task<TranscriptPage> transcriptPage(QString sessionId, qint64 limit) override;

    int count(const QString &operation) const;

    FakeAgentsInboxTransport fake;
    std::vector<Call> calls;
    std::optional<qint64> pageSize;
    // While set, session lists wait until `releaseLists()`.
    bool holdLists = false;
    void releaseLists() { m_release.cancel(); }

private:
    CancelToken m_release;
};

} // namespace vexlor::test
