/*
 * Hands the shared subagent and context services to newly made card loaders and detail stores. It
 * has no state besides those two pointers, and the caller owns what each call returns.
 */
#include "VexlorOS/inbox/SubagentsFeature.h"

#include "VexlorOS/fixtures/ContextFixtures.h"

namespace vexlor {

SubagentsFeature::SubagentsFeature(std::shared_ptr<SubagentServing> service,
                                   std::shared_ptr<ContextUsageServing> contextService)
    : m_service(std::move(service)), m_contextService(std::move(contextService))
{
}

std::unique_ptr<SubagentCardLoader> SubagentsFeature::makeSubagentCard(const QString &sessionId,
                                                                       const QString &subagentId) const
{
    return std::make_unique<SubagentCardLoader>(sessionId, subagentId, m_service);
}

std::unique_ptr<SubagentsStore> SubagentsFeature::makeStore(const QString &sessionId) const
{
    std::shared_ptr<ContextUsageServing> contextService = m_contextService;
    // The fallback goes into the local pointer only: m_contextService stays null, and each later
    // call builds another sample service for its own store.
    if (!contextService)
        contextService = ContextFixtures::makeService(ContextFixtures::high(), ContextFixtures::subagent());
    return std::make_unique<SubagentsStore>(sessionId, m_service, std::move(contextService));
}

} // namespace vexlor
