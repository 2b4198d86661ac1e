#pragma once

#include "VexlorOS/inbox/AutomationsFeature.h"

#include <QString>

#include <memory>
#include <optional>

namespace vexlor {

class AutomationEditorView;
class AutomationsListView;

// The automations feature's screens: each call makes a fresh store (the feature's) owned by the
// screen it returns, so two screens never share state. Their navigation callbacks do nothing; a
// caller that navigates installs its own through the composed screens of the app.
struct AutomationsScreensFeature {
    AutomationsFeature feature;

    // The automations of `projectId`, or of all projects when absent.
    std::unique_ptr<AutomationsListView> makeListView(std::optional<QString> projectId) const;
    // The editor of `automationId`, or of a new automation in `projectId` when absent.
    std::unique_ptr<AutomationEditorView> makeEditorView(std::optional<QString> automationId,
                                                         std::optional<QString> projectId) const;
};

} // namespace vexlor
