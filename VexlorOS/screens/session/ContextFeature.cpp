/*
 * Builds context views from ids alone. makeStore() creates a store on the shared service, the view
 * is constructed on that store, and setParent() then hands the store to the view, so that both are
 * destroyed together.
 */
#include "VexlorOS/screens/session/ContextFeature.h"

#include "VexlorOS/screens/session/ContextDetailsView.h"
#include "VexlorOS/screens/session/ContextRingView.h"
#include "VexlorOS/sessions/ContextStore.h"

namespace vexlor {

ContextStore *ContextFeature::makeStore(const QString &sessionId, const std::optional<QString> &subagentId) const
{
    // Has no parent yet: the view needs the store in its constructor, so ownership can pass only
    // afterwards. Other callers must take ownership themselves.
    return new ContextStore(sessionId, subagentId, std::nullopt, m_service, std::nullopt,
                            ContextThresholdBands::defaultPolicy);
}

ContextRingView *ContextFeature::makeContextRing(const QString &sessionId, const std::optional<QString> &subagentId,
                                                 QWidget *parent) const
{
    ContextStore *store = makeStore(sessionId, subagentId);
    auto *ring = new ContextRingView(store, 28, 3, false, parent);
    store->setParent(ring);
    return ring;
}

ContextDetailsView *ContextFeature::makeContextDetails(const QString &sessionId,
                                                       const std::optional<QString> &subagentId, QWidget *parent) const
{
    ContextStore *store = makeStore(sessionId, subagentId);
    auto *details = new ContextDetailsView(store, parent);
    store->setParent(details);
    // The ring registers its refresh in its own constructor; the details view does so only when
    // asked.
    details->refreshWhenShown();
    return details;
}

} // namespace vexlor
