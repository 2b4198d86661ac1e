#pragma once

#include "VexlorOS/client/ContextUsageServing.h"
#include "VexlorOS/client/VexlorGeneratedClient.h"

namespace vexlor {

// ContextUsageServing over the generated client. Keeps no state: each operation is one
// control-plane call, and every failure reaches the caller unchanged.
class GeneratedContextUsageService final : public ContextUsageServing {
public:
    explicit GeneratedContextUsageService(VexlorGeneratedClient api);

    QCoro::Task<ContextUsage> usage(QString sessionId, std::optional<QString> subagentId) override;
    // Compacts the session even when called for a subagent: the control plane compacts only whole
    // sessions. Needs the model key as well as the deployment proof. Each call carries a fresh
    // key, so a second compaction is never taken for a repeat of the first.
    QCoro::Task<> compact(QString sessionId, std::optional<QString> subagentId) override;

private:
    VexlorGeneratedClient m_api;
};

} // namespace vexlor
