/*
 * Copies automation and run records into the items that the screens hold, then builds the spoken
 * text of a row from such an item. The schedule words are worked out once, in listItem, so a
 * changed cron or zone needs a newly mapped item. The label functions collect their parts in
 * spoken order and leave the joining to spokenSummary.
 */
#include "VexlorOS/inbox/AutomationMapper.h"

#include "VexlorOS/inbox/AutomationScheduleSummary.h"
#include "VexlorOS/model/AccessibleText.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace vexlor::AutomationMapper {

AutomationListItem listItem(const Automation &automation, const AutomationModelPolicy &model,
                            const std::optional<QString> &nextRunAt, const std::optional<AutomationRun> &lastRun)
{
    AutomationListItem item;
    item.id = automation.id;
    item.workspaceId = automation.workspaceId;
    item.name = automation.name;
    item.cron = automation.cron;
    item.timeZone = automation.timezone;
    item.scheduleSummary = AutomationScheduleSummary::summary(automation.cron, automation.timezone);
    item.prompt = automation.prompt;
    item.model = model;
    item.enabled = automation.enabled;
    if (automation.enabled)
        item.nextRunAt = nextRunAt;
    if (lastRun) {
        item.lastRunStatus = lastRun->status;
        item.lastRunSkipReason = lastRun->skipReason;
    }
    item.createdAt = automation.createdAt;
    item.updatedAt = automation.updatedAt;
    return item;
}

AutomationRunItem runItem(const AutomationRun &run)
{
    // The values are matched by position, so they must follow the member order of
    // AutomationRunItem. Swapping two of the same type, such as the session id and the error
    // message, would still compile.
    return AutomationRunItem{run.id,        run.automationId, run.status,    run.skipReason,
                             run.sessionId, run.errorMessage, run.createdAt, run.updatedAt};
}

QString listAccessibilityLabel(const AutomationListItem &item, const std::optional<QString> &projectName)
{
    QStringList parts{item.name, item.scheduleSummary, item.enabledLabel(), u"Model "_s + item.model.label()};
    if (projectName && !projectName->isEmpty())
        parts.append(*projectName);
    // The item is a plain struct that can be filled without listItem, so enabled is tested again
    // to keep a disabled automation from announcing a next run.
    if (item.enabled && item.nextRunAt)
        parts.append(u"Next run "_s + *item.nextRunAt);
    if (item.lastRunStatus)
        parts.append(u"Last run "_s + AutomationStatusCopy::runStatusLabel(*item.lastRunStatus));
    return spokenSummary(parts);
}

QString runAccessibilityLabel(const AutomationRunItem &run)
{
    QStringList parts{AutomationStatusCopy::runStatusLabel(run.status)};
    if (run.isFailed() && run.errorMessage)
        parts.append(*run.errorMessage);
    if (run.isSkipped() && run.skipReason)
        parts.append(AutomationStatusCopy::skipReasonLabel(*run.skipReason));
    if (run.sessionId)
        parts.append(u"Opens conversation "_s + *run.sessionId);
    return spokenSummary(parts);
}

} // namespace vexlor::AutomationMapper
