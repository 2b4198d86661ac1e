#include "VexlorOS/screens/AutomationsScreensFeature.h"

#include "VexlorOS/screens/AutomationEditorView.h"
#include "VexlorOS/screens/AutomationsListView.h"

namespace vexlor {

std::unique_ptr<AutomationsListView> AutomationsScreensFeature::makeListView(std::optional<QString> projectId) const
{
    std::unique_ptr<AutomationsStore> store = feature.makeStore(std::move(projectId));
    auto view = std::make_unique<AutomationsListView>(
        store.get(), [] {}, [](const AutomationListItem &) {});
    store.release()->setParent(view.get());
    return view;
}

std::unique_ptr<AutomationEditorView> AutomationsScreensFeature::makeEditorView(std::optional<QString> automationId,
                                                                                std::optional<QString> projectId) const
{
    std::unique_ptr<AutomationsStore> store = feature.makeStore(std::move(projectId));
    auto view = std::make_unique<AutomationEditorView>(
        store.get(), std::move(automationId), [] {}, [](const QString &) {});
    store.release()->setParent(view.get());
    return view;
}

} // namespace vexlor
