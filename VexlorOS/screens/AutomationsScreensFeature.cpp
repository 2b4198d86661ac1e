/*
 * Gives each screen a store of its own and ties the two lifetimes together. The store stays in a
 * unique_ptr until the view has been built over it, then becomes the view's QObject child and is
 * deleted with it.
 */
#include "VexlorOS/screens/AutomationsScreensFeature.h"

namespace vexlor {

std::unique_ptr<AutomationsListView> AutomationsScreensFeature::makeListView(std::optional<QString> projectId,
                                                                             ListNavigation navigation) const
{
    std::unique_ptr<AutomationsStore> store = feature.makeStore(std::move(projectId));
    auto view =
        std::make_unique<AutomationsListView>(store.get(), std::move(navigation.create), std::move(navigation.open));
    view->setOnCreateInProject(std::move(navigation.createInProject));
    // Without release() the unique_ptr would delete the store on return and leave the view with
    // none; the parent set in the same statement is its owner from here on.
    store.release()->setParent(view.get());
    return view;
}

std::unique_ptr<AutomationEditorView> AutomationsScreensFeature::makeEditorView(std::optional<QString> automationId,
                                                                                std::optional<QString> projectId,
                                                                                EditorNavigation navigation) const
{
    std::unique_ptr<AutomationsStore> store = feature.makeStore(std::move(projectId));
    auto view = std::make_unique<AutomationEditorView>(store.get(), std::move(automationId),
                                                       std::move(navigation.saved), std::move(navigation.openSession));
    store.release()->setParent(view.get());
    return view;
}

} // namespace vexlor
