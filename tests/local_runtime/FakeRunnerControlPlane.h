#pragma once

#include "VexlorOS/model/EventTypes.h"
#include "tests/support/LoopbackServer.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace vexlor::test {

// The runner's side of the control plane on a loopback server: answers claims and appends under
// "/api/v1/sessions/{id}/runner/…" through scriptable handlers, and records what arrived, when.
// The handlers run on the server's thread.
class FakeRunnerControlPlane {
public:
    struct Claim {
        RecordedRequest request;
        RunnerClaimRequest body;
        std::chrono::steady_clock::time_point at;
    };
    struct Append {
        RecordedRequest request;
        RunnerAppendRequest body;
        std::chrono::steady_clock::time_point at;
    };

    // Answers the claim number `index` (0 = the first).
    using ClaimHandler = std::function<ScriptedResponse(const RunnerClaimRequest &, size_t index)>;
    using AppendHandler = std::function<ScriptedResponse(const RunnerAppendRequest &, size_t index)>;

    FakeRunnerControlPlane();

    void onClaim(ClaimHandler handler);
    void onAppend(AppendHandler handler);

    // A lease as the control plane grants it.
    static ScriptedResponse lease(qint64 generation, qint64 lastClientSeq, const std::string &sessionId = "s1");
    // Takes every event of the batch.
    static ScriptedResponse acknowledge(qint64 lastClientSeq);
    static ScriptedResponse acknowledgeAll(const RunnerAppendRequest &request);
    static ScriptedResponse error(int status, const std::string &code);

    std::vector<Claim> claims() const;
    std::vector<Append> appends() const;
    // Every event that reached the control plane, in arrival order.
    std::vector<RunnerEvent> appendedEvents() const;

    QUrl baseURL() const { return m_server.url(); }
    LoopbackServer &server() { return m_server; }

private:
    ScriptedResponse answer(const RecordedRequest &request);

    LoopbackServer m_server;
    mutable std::mutex m_mutex;
    ClaimHandler m_onClaim;
    AppendHandler m_onAppend;
    std::vector<Claim> m_claims;
    std::vector<Append> m_appends;
};

} // namespace vexlor::test
