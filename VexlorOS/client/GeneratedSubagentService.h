#pragma once

#include "VexlorOS/client/SubagentServing.h"
#include "VexlorOS/client/VexlorGeneratedClient.h"

namespace vexlor {

// SubagentServing over the generated client. Keeps no state: each operation is one control-plane
// call, lists read only their first page, and every failure reaches the caller unchanged.
class GeneratedSubagentService final : public SubagentServing {
public:
    explicit GeneratedSubagentService(VexlorGeneratedClient api);

    // The first 100 subagents the control plane returns.
    QCoro::Task<std::vector<Subagent>> list(QString sessionId) override;
    QCoro::Task<Subagent> get(QString sessionId, QString subagentId) override;
    // The first 200 transcript items.
    QCoro::Task<std::vector<TranscriptItem>> transcript(QString sessionId, QString subagentId) override;
    // Always the same key for one subagent, so a repeated cancel is recognised as the same request.
    QCoro::Task<Subagent> cancel(QString sessionId, QString subagentId) override;
    // A fresh key each time: a retry is meant to run again.
    QCoro::Task<Subagent> retry(QString sessionId, QString subagentId) override;

    static constexpr qint64 listLimit = 100;
    static constexpr qint64 transcriptLimit = 200;

private:
    VexlorGeneratedClient m_api;
};

} // namespace vexlor
