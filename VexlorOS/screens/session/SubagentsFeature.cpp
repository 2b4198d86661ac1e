/*
 * Builds the subagent widgets and hands each the services it needs. The card gets a loader of its
 * own over the shared service, while the detail screen gets a new store that is tied to its
 * lifetime.
 */
#include "VexlorOS/screens/session/SubagentsFeature.h"

#include "VexlorOS/inbox/SubagentCardLoader.h"
#include "VexlorOS/inbox/SubagentsStore.h"
#include "VexlorOS/screens/session/ContextRingView.h"
#include "VexlorOS/screens/session/SubagentCardLoaderView.h"
#include "VexlorOS/screens/session/SubagentDetailView.h"

namespace vexlor {

SubagentsFeature::SubagentsFeature(std::shared_ptr<SubagentServing> service,
                                   std::shared_ptr<ContextUsageServing> contextService)
    : m_service(std::move(service)), m_contextService(std::move(contextService))
{
}

SubagentCardLoaderView *SubagentsFeature::makeSubagentCard(const QString &sessionId, const QString &subagentId,
                                                           QWidget *parent) const
{
    return new SubagentCardLoaderView(std::make_unique<SubagentCardLoader>(sessionId, subagentId, m_service), parent);
}

SubagentDetailView *SubagentsFeature::makeSubagentDetail(const QString &sessionId, const QString &subagentId,
                                                         QWidget *parent) const
{
    std::unique_ptr<SubagentsStore> store = makeStore(sessionId);
    // The view is built on a raw pointer while the unique_ptr still owns the store, so a
    // constructor that throws leaks nothing. Ownership passes to the view only afterwards, as a
    // QObject child, which is deleted after the view's own destructor body has run.
    auto *view = new SubagentDetailView(
        store.get(), subagentId, {},
        [](ContextStore *contextStore) -> QWidget * { return new ContextRingView(contextStore, 28, 3, false); },
        parent);
    // The screen keeps its store for as long as it lives.
    store.release()->setParent(view);
    return view;
}

std::unique_ptr<SubagentsStore> SubagentsFeature::makeStore(const QString &sessionId) const
{
    return std::make_unique<SubagentsStore>(sessionId, m_service, m_contextService);
}

} // namespace vexlor
