#pragma once

#include "VexlorOS/client/ContextUsageServing.h"
#include "VexlorOS/client/SubagentServing.h"
#include "VexlorOS/inbox/SubagentCardLoader.h"
#include "VexlorOS/inbox/SubagentsStore.h"

#include <memory>

namespace vexlor {

// The subagents feature: builds the state behind a subagent card and behind the detail screen of
// one subagent. Every call builds new objects; the feature keeps no reference to them.
class SubagentsFeature {
public:
    explicit SubagentsFeature(std::shared_ptr<SubagentServing> service,
                              std::shared_ptr<ContextUsageServing> contextService = nullptr);

    const std::shared_ptr<SubagentServing> &service() const { return m_service; }
    const std::shared_ptr<ContextUsageServing> &contextService() const { return m_contextService; }

    // A card loader for one subagent, without a title hint or an action.
    std::unique_ptr<SubagentCardLoader> makeSubagentCard(const QString &sessionId, const QString &subagentId) const;
    // The store of the detail screen. Without a context service of its own the feature gives the
    // store the offline one built from the context samples, which knows only the sample sessions.
    std::unique_ptr<SubagentsStore> makeStore(const QString &sessionId) const;

private:
    std::shared_ptr<SubagentServing> m_service;
    std::shared_ptr<ContextUsageServing> m_contextService;
};

} // namespace vexlor
