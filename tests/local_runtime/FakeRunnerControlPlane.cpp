/*
 * Gives scripted answers to a runner's claim and append requests and keeps what arrived for the
 * test to inspect. The server hands each request to answer(), which decodes the body, records it
 * with its arrival time and then runs the current handler. The records are read back as copies.
 * One mutex covers records and handlers, since the server's thread and the test's thread both use
 * them.
 */
#include "tests/local_runtime/FakeRunnerControlPlane.h"

#include "VexlorOS/model/JSONCoding.h"

namespace vexlor::test {

FakeRunnerControlPlane::FakeRunnerControlPlane()
{
    // Both defaults are in place before answer() is connected to the server, so a request cannot
    // meet an empty handler.
    m_onClaim = [](const RunnerClaimRequest &, size_t) { return lease(1, 0); };
    m_onAppend = [](const RunnerAppendRequest &request, size_t) { return acknowledgeAll(request); };
    m_server.setHandler([this](const RecordedRequest &request) { return answer(request); });
}

void FakeRunnerControlPlane::onClaim(ClaimHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_onClaim = std::move(handler);
}

void FakeRunnerControlPlane::onAppend(AppendHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_onAppend = std::move(handler);
}

ScriptedResponse FakeRunnerControlPlane::lease(qint64 generation, qint64 lastClientSeq, const std::string &sessionId)
{
    return ScriptedResponse::json(
        200, R"({"generation":)" + std::to_string(generation) + R"(,"lastClientSeq":)" + std::to_string(lastClientSeq) +
                 R"(,"leaseExpiresAt":"2026-12-12T18:00:00Z","runnerId":"r","sessionId":")" + sessionId + R"("})");
}

ScriptedResponse FakeRunnerControlPlane::acknowledge(qint64 lastClientSeq)
{
    return ScriptedResponse::json(200, R"({"accepted":1,"duplicates":0,"lastClientSeq":)" +
                                           std::to_string(lastClientSeq) + "}");
}

ScriptedResponse FakeRunnerControlPlane::acknowledgeAll(const RunnerAppendRequest &request)
{
    // A batch ending in clientSeq 6 is acknowledged with 6; an empty one has no last event and
    // gets 0.
    return acknowledge(request.events.empty() ? 0 : request.events.back().clientSeq);
}

ScriptedResponse FakeRunnerControlPlane::error(int status, const std::string &code)
{
    return ScriptedResponse::json(status, R"({"code":")" + code + R"(","message":"scripted failure"})");
}

ScriptedResponse FakeRunnerControlPlane::answer(const RecordedRequest &request)
{
    // Taken before the lock, so waiting for the mutex does not shift the recorded time.
    const auto now = std::chrono::steady_clock::now();
    const bool isClaim = request.method == "POST" && request.path.ends_with("/runner/claim");
    const bool isAppend = request.method == "POST" && request.path.ends_with("/runner/events");
    if (!isClaim && !isAppend)
        return error(404, "not_found");
    try {
        std::unique_lock lock(m_mutex);
        if (isClaim) {
            const auto body = decodeJSON<RunnerClaimRequest>(QByteArrayView(request.body));
            const size_t index = m_claims.size();
            // Decoding comes first: a body that throws there leaves no record and uses up no
            // index.
            m_claims.push_back({request, body, now});
            // The handler is copied and called unlocked, so it may itself call claims() or
            // onClaim(), which take this non-recursive mutex.
            auto handler = m_onClaim;
            lock.unlock();
            return handler(body, index);
        }
        const auto body = decodeJSON<RunnerAppendRequest>(QByteArrayView(request.body));
        const size_t index = m_appends.size();
        m_appends.push_back({request, body, now});
        auto handler = m_onAppend;
        lock.unlock();
        return handler(body, index);
    } catch (const std::exception &) {
        // A handler that throws ends here too, as it is called inside the try.
        return error(400, "invalid_request");
    }
}

std::vector<FakeRunnerControlPlane::Claim> FakeRunnerControlPlane::claims() const
{
    std::lock_guard lock(m_mutex);
    return m_claims;
}

std::vector<FakeRunnerControlPlane::Append> FakeRunnerControlPlane::appends() const
{
    std::lock_guard lock(m_mutex);
    return m_appends;
}

std::vector<RunnerEvent> FakeRunnerControlPlane::appendedEvents() const
{
    std::vector<RunnerEvent> events;
    for (const Append &append : appends())
        events.insert(events.end(), append.body.events.begin(), append.body.events.end());
    return events;
}

} // namespace vexlor::test
