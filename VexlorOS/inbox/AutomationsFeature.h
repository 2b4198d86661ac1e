#pragma once

#include "VexlorOS/inbox/AutomationsServing.h"
#include "VexlorOS/inbox/AutomationsStore.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vexlor {

// The entry of the automations feature: builds stores over one shared service (the live adapter
// or the fixture service). Each call makes a fresh store, so two screens never share state.
struct AutomationsFeature {
    std::shared_ptr<AutomationsServing> service;

    // A store for the automations of `projectId` (all projects when absent), starting with the
    // default draft of a new automation in that project.
    std::unique_ptr<AutomationsStore> makeStore(std::optional<QString> projectId) const;

    // Ascending by name, compared case-insensitively in the user's language.
    static void sortByName(std::vector<AutomationListItem> &items);
};

} // namespace vexlor
