/*
 * Wraps the fixture service for view tests: calls are counted, failed on demand or held, and
 * otherwise passed to the fixture, which keeps the data and the record of cancels and retries. The
 * flags are read at call time, so a test sets them before the action that should meet them.
 */
#include "tests/screens/session/SubagentTestService.h"

#include "VexlorOS/platform/async/Sleep.h"

#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace vexlor::test {

SubagentTestService::SubagentTestService(const std::vector<Subagent> &subagents,
                                         std::map<QString, std::vector<TranscriptItem>> transcripts)
    : fixture(subagents, std::move(transcripts))
{
}

QCoro::Task<std::vector<Subagent>> SubagentTestService::list(QString sessionId)
{
    // Counted before the failure check, so failed calls count too. This is no coroutine: the
    // exception leaves the call itself, not an awaited task.
    ++listCalls;
    if (failList)
        throw std::runtime_error("list failed");
    return fixture.list(std::move(sessionId));
}

QCoro::Task<Subagent> SubagentTestService::get(QString sessionId, QString subagentId)
{
    ++getCalls;
    if (failGet)
        throw std::runtime_error("get failed");
    return fixture.get(std::move(sessionId), std::move(subagentId));
}

QCoro::Task<std::vector<TranscriptItem>> SubagentTestService::transcript(QString sessionId, QString subagentId)
{
    return fixture.transcript(std::move(sessionId), std::move(subagentId));
}

QCoro::Task<Subagent> SubagentTestService::cancel(QString sessionId, QString subagentId)
{
    if (failCancel) {
        // The fixture is not reached on this path, so the attempt is recorded here.
        fixture.cancelCalls.push_back(subagentId);
        throw std::runtime_error("cancel failed");
    }
    return fixture.cancel(std::move(sessionId), std::move(subagentId));
}

QCoro::Task<Subagent> SubagentTestService::retry(QString sessionId, QString subagentId)
{
    const CancelToken release = m_release;
    // Ends on releaseRetries() or when `holdRetries` is cleared. A release is permanent: the token
    // stays cancelled, so later retries are not held.
    while (holdRetries && !release.isCancelled())
        co_await sleepFor(1ms, CancelToken());
    QCoro::Task<Subagent> answer = fixture.retry(std::move(sessionId), std::move(subagentId));
    co_return co_await std::move(answer);
}

Subagent subagentWith(QString id, LifecycleStatusChild status, QString updatedAt, SubagentMode mode)
{
    Subagent s;
    s.id = std::move(id);
    s.parentSessionId = SubagentFixtures::parentSessionId();
    s.workspaceId = SubagentFixtures::workspaceId();
    // Reads `s.id` because `id` has been moved from; "sub_new" gives "Task sub_new".
    s.title = u"Task "_s + s.id;
    s.lifecycleStatus = status;
    s.mode = mode;
    s.createdAt = u"2026-07-12T06:00:00.000Z"_s;
    s.updatedAt = std::move(updatedAt);
    s.generation = 1;
    return s;
}

} // namespace vexlor::test
