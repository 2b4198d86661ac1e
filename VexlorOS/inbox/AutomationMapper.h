#pragma once

#include "VexlorOS/inbox/AutomationItems.h"
#include "VexlorOS/model/AutomationTypes.h"

#include <QString>

#include <optional>

namespace vexlor {

// Wire records to the automation screens' items, and the spoken texts of their rows.
namespace AutomationMapper {

// The automation as a list item with the given model choice (callers make it from the
// automation's binding). The next run is kept only for an enabled automation; the latest run
// gives the last-run status and skip reason.
AutomationListItem listItem(const Automation &automation, const AutomationModelPolicy &model,
                            const std::optional<QString> &nextRunAt = std::nullopt,
                            const std::optional<AutomationRun> &lastRun = std::nullopt);
// The run as a run item; its error code and occurrence key are dropped.
AutomationRunItem runItem(const AutomationRun &run);

// "Name, schedule, Enabled, Model …[, project][, Next run …][, Last run …]". The project name is
// given only where the list mixes projects; an empty one is left out.
QString listAccessibilityLabel(const AutomationListItem &item, const std::optional<QString> &projectName);
// "Status[, error][, skip reason][, Opens conversation <session>]".
QString runAccessibilityLabel(const AutomationRunItem &run);

} // namespace AutomationMapper

} // namespace vexlor
