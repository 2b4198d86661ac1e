/*
 * Creates automation stores over the service held here and sorts automation lists by name.
 */
#include "VexlorOS/inbox/AutomationsFeature.h"

#include <QCollator>

#include <algorithm>

namespace vexlor {

std::unique_ptr<AutomationsStore> AutomationsFeature::makeStore(std::optional<QString> projectId) const
{
    return std::make_unique<AutomationsStore>(std::move(projectId), service);
}

void AutomationsFeature::sortByName(std::vector<AutomationListItem> &items)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The sort is not stable: items whose names compare equal may end up in either order.
    std::sort(items.begin(), items.end(), [&collator](const AutomationListItem &a, const AutomationListItem &b) {
        return collator.compare(a.name, b.name) < 0;
    });
}

} // namespace vexlor
