#pragma once

#include "VexlorOS/inbox/AutomationsFeature.h"
#include "VexlorOS/screens/AutomationEditorView.h"
#include "VexlorOS/screens/AutomationsListView.h"

#include <QString>

#include <memory>
#include <optional>

namespace vexlor {

// The automations feature's screens, as the composition builds them for its routes: each call
// makes a fresh store (the feature's) owned by the screen it returns, so two screens never share
// state. Where a screen leads is its caller's; a way left out does nothing.
struct AutomationsScreensFeature {
    AutomationsFeature feature;

    struct ListNavigation {
        AutomationsListView::OnCreate create;
        AutomationsListView::OnOpen open;
        // The list of all projects asks which project a new automation goes to; without this it
        // creates as a list of one project does.
        AutomationsListView::OnCreateInProject createInProject;
    };
    struct EditorNavigation {
        AutomationEditorView::OnSaved saved;
        AutomationEditorView::OnOpenSession openSession;
    };

    // The automations of `projectId`, or of all projects when absent.
    std::unique_ptr<AutomationsListView> makeListView(std::optional<QString> projectId,
                                                      ListNavigation navigation = {}) const;
    // The editor of `automationId`, or of a new automation in `projectId` when absent.
    std::unique_ptr<AutomationEditorView> makeEditorView(std::optional<QString> automationId,
                                                         std::optional<QString> projectId,
                                                         EditorNavigation navigation = {}) const;
};

} // namespace vexlor
