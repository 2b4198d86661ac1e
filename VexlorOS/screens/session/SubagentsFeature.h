#pragma once

#include "VexlorOS/client/ContextUsageServing.h"
#include "VexlorOS/client/SubagentServing.h"

#include <QString>

#include <memory>

class QWidget;

namespace vexlor {

class SubagentCardLoaderView;
class SubagentDetailView;
class SubagentsStore;

// The subagents feature: builds the card of one subagent and the detail screen of one subagent,
// with the store behind it. Every call builds new objects; the feature keeps no reference to them.
// The context service comes from whoever composes the feature (the sample one in the offline
// build); without one the detail screen has no context section.
class SubagentsFeature {
public:
    explicit SubagentsFeature(std::shared_ptr<SubagentServing> service,
                              std::shared_ptr<ContextUsageServing> contextService = nullptr);

    const std::shared_ptr<SubagentServing> &service() const { return m_service; }
    const std::shared_ptr<ContextUsageServing> &contextService() const { return m_contextService; }

    // The card of one subagent, loading and polling it while shown; no title hint, no action.
    SubagentCardLoaderView *makeSubagentCard(const QString &sessionId, const QString &subagentId,
                                             QWidget *parent = nullptr) const;
    // The detail screen of one subagent over a new store that it owns, its cancel confirmation not
    // shown, with the 28-point context ring of the subagent's model.
    SubagentDetailView *makeSubagentDetail(const QString &sessionId, const QString &subagentId,
                                           QWidget *parent = nullptr) const;
    // The store of the detail screen.
    std::unique_ptr<SubagentsStore> makeStore(const QString &sessionId) const;

private:
    std::shared_ptr<SubagentServing> m_service;
    std::shared_ptr<ContextUsageServing> m_contextService;
};

} // namespace vexlor
