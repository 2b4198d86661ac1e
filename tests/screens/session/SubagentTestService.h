#pragma once

#include "VexlorOS/fixtures/FixtureSubagentService.h"
#include "VexlorOS/platform/async/CancelToken.h"

#include <memory>

namespace vexlor::test {

// The fixture subagent service with what the view tests also need to see: how often each call
// came, failures on demand, and a retry that can be held until the test lets it answer.
class SubagentTestService : public SubagentServing {
public:
    SubagentTestService(const std::vector<Subagent> &subagents = SubagentFixtures::subagents(),
                        std::map<QString, std::vector<TranscriptItem>> transcripts = SubagentFixtures::transcripts());

    QCoro::Task<std::vector<Subagent>> list(QString sessionId) override;
    QCoro::Task<Subagent> get(QString sessionId, QString subagentId) override;
    QCoro::Task<std::vector<TranscriptItem>> transcript(QString sessionId, QString subagentId) override;
    QCoro::Task<Subagent> cancel(QString sessionId, QString subagentId) override;
    QCoro::Task<Subagent> retry(QString sessionId, QString subagentId) override;

    FixtureSubagentService fixture;
    int listCalls = 0;
    int getCalls = 0;
    bool failList = false;
    bool failGet = false;
    bool failCancel = false;
    // While set, retries wait until `releaseRetries()`.
    bool holdRetries = false;
    void releaseRetries() { m_release.cancel(); }

private:
    CancelToken m_release;
};

// A subagent of the fixture session with the given status, updated at `updatedAt`.
Subagent subagentWith(QString id, LifecycleStatusChild status, QString updatedAt,
                      SubagentMode mode = SubagentMode::readOnly);

} // namespace vexlor::test
