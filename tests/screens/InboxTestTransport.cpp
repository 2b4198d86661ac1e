/*
 * Wraps the fake inbox: calls are logged, handed on, and answered with whatever the fake returns.
 * Logging comes first because the arguments are moved into the fake afterwards, and because a held
 * list must be countable while it still waits.
 */
#include "tests/screens/InboxTestTransport.h"

#include "VexlorOS/platform/async/Sleep.h"

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace vexlor::test {

InboxTestTransport::InboxTestTransport(std::vector<Session> sessions, std::vector<Workspace> workspaces)
    : fake(std::move(sessions), std::move(workspaces), {})
{
}

QCoro::Task<SessionList> InboxTestTransport::listSessions(std::optional<QString> workspaceId,
                                                          std::optional<QString> cursor, std::optional<qint64> limit,
                                                          std::optional<QString> query)
{
    calls.push_back({u"list"_s, workspaceId.value_or(QString()), QString(), query, cursor});
    // Polls every millisecond until the test releases the lists or clears `holdLists`. The sleep
    // gets a token of its own, so a release ends the loop and does not cancel the sleep.
    const CancelToken release = m_release;
    while (holdLists && !release.isCancelled())
        co_await sleepFor(1ms, CancelToken());
    // The fake is asked only after the hold, so a held list is answered from its state at that
    // moment. A set `pageSize` overrides the caller's limit: with 2 set, a limit of 50 becomes 2.
    QCoro::Task<SessionList> page =
        fake.listSessions(std::move(workspaceId), std::move(cursor), pageSize ? pageSize : limit, std::move(query));
    co_return co_await std::move(page);
}

QCoro::Task<WorkspaceList> InboxTestTransport::listWorkspaces()
{
    calls.push_back({u"workspaces"_s, {}, {}, {}, {}});
    return fake.listWorkspaces();
}

QCoro::Task<Session> InboxTestTransport::createSession(QString workspaceId, std::optional<QString> title,
                                                       std::optional<SessionRuntime> runtime, QString idempotencyKey)
{
    // No session exists yet, so the id logged here is the workspace's.
    calls.push_back({u"create"_s, workspaceId, idempotencyKey, {}, {}});
    return fake.createSession(std::move(workspaceId), std::move(title), runtime, std::move(idempotencyKey));
}

QCoro::Task<Session> InboxTestTransport::interruptSession(QString sessionId, QString idempotencyKey)
{
    calls.push_back({u"interrupt"_s, sessionId, idempotencyKey, {}, {}});
    return fake.interruptSession(std::move(sessionId), std::move(idempotencyKey));
}

QCoro::Task<> InboxTestTransport::deleteSession(QString sessionId, QString idempotencyKey)
{
    calls.push_back({u"delete"_s, sessionId, idempotencyKey, {}, {}});
    return fake.deleteSession(std::move(sessionId), std::move(idempotencyKey));
}

QCoro::Task<TranscriptPage> InboxTestTransport::transcriptPage(QString sessionId, qint64 limit)
{
    // Forwarded without an entry in `calls`, so `count` does not see it.
    return fake.transcriptPage(std::move(sessionId), limit);
}

int InboxTestTransport::count(const QString &operation) const
{
    return int(
        std::count_if(calls.begin(), calls.end(), [&](const Call &call) { return call.operation == operation; }));
}

} // namespace vexlor::test
