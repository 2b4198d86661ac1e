/*
 * Builds the sample automations, runs, catalog entries and drafts that store tests start from, and
 * a rig that makes stores over one scripted service. A fixture inherits the rig, so gtest's new
 * fixture per test also brings a new service. Stores made by the same rig share that service:
 * answers set on it reach all of them, and their calls add up in one record.
 */
#pragma once

#include "VexlorOS/inbox/AutomationsStore.h"
#include "tests/support/ScriptedAutomationsService.h"

#include <memory>

namespace vexlor::test {

inline AutomationListItem automationItem(const QString &id, const QString &name, bool enabled = true,
                                         const QString &workspaceId = QStringLiteral("ws_demo"))
{
    AutomationListItem item;
    item.id = id;
    item.workspaceId = workspaceId;
    item.name = name;
    item.cron = QStringLiteral("0 9 * * 1-5");
    item.timeZone = QStringLiteral("UTC");
    item.scheduleSummary = QStringLiteral("Every weekday at 9:00 AM (UTC)");
    item.prompt = QStringLiteral("Do it.");
    item.enabled = enabled;
    return item;
}

inline AutomationRunItem automationRun(const QString &id, AutomationRunStatus status,
                                       std::optional<AutomationSkipReason> skipReason = std::nullopt)
{
    AutomationRunItem run;
    run.id = id;
    // The automation id is fixed, so a run built here belongs to the item that the rig's list
    // returns.
    run.automationId = QStringLiteral("auto_1");
    run.status = status;
    run.skipReason = skipReason;
    return run;
}

inline CatalogEntry catalogEntry(const QString &modelID)
{
    CatalogEntry entry;
    entry.modelID = modelID;
    entry.providerID = QStringLiteral("vexlor");
    entry.displayName = modelID;
    entry.available = true;
    entry.selectable = true;
    return entry;
}

// A draft that passes validation.
inline AutomationEditorDraft validDraft()
{
    // The id is left unset, which marks a new automation. A test that wants an update sets it
    // afterwards.
    AutomationEditorDraft draft;
    draft.workspaceId = QStringLiteral("ws_demo");
    draft.name = QStringLiteral("Morning docs");
    draft.prompt = QStringLiteral("Summarize.");
    draft.cron = QStringLiteral("0 9 * * 1-5");
    draft.timeZone = QStringLiteral("UTC");
    return draft;
}

// A store over a scripted service whose list, catalog and names already have answers.
struct AutomationStoreRig {
    std::shared_ptr<ScriptedAutomationsService> service = [] {
        auto fake = std::make_shared<ScriptedAutomationsService>();
        fake->listResult = {automationItem(QStringLiteral("auto_1"), QStringLiteral("Morning docs"))};
        fake->catalogResult = {catalogEntry(QStringLiteral("vexlor-agent-1"))};
        fake->namesResult = {{QStringLiteral("ws_demo"), QStringLiteral("Demo")}};
        return fake;
    }();

    std::unique_ptr<AutomationsStore> makeStore(std::optional<QString> filter = std::nullopt,
                                                std::optional<AutomationEditorDraft> draft = std::nullopt)
    {
        // The service is passed without a move, so the rig keeps its own handle and a test can
        // change answers after the store exists.
        return std::make_unique<AutomationsStore>(std::move(filter), service, std::move(draft));
    }
};

} // namespace vexlor::test
