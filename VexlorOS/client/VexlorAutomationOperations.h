/*
 * Declares the control-plane calls for automations as coroutines: paged listing, creation,
 * reading, changing, running and the list of past runs. The methods are const and hand back a
 * task, so a result or failure reaches the caller when the task is awaited.
 */
#pragma once

#include "VexlorOS/client/VexlorRequestSender.h"

namespace vexlor {

// Forward declarations are enough to declare these signatures; code that calls a method needs the
// full record types.
struct Automation;
struct AutomationCreateRequest;
struct AutomationList;
struct AutomationPatchRequest;
struct AutomationRun;
struct AutomationRunList;

// Automations: prompts that the control plane starts as sessions on a cron schedule.
// One part of VexlorGeneratedClient, which callers hold; see there for the conventions.
class VexlorAutomationOperations : public virtual VexlorRequestSender {
public:
    QCoro::Task<AutomationList> automationList(Text cursor = {}, Integer limit = {}, Text workspaceId = {}) const;
    QCoro::Task<Automation> automationCreate(AutomationCreateRequest body, Key idempotencyKey = {}) const;
    QCoro::Task<Automation> automationGet(QString automationId) const;
    QCoro::Task<Automation> automationPatch(QString automationId, AutomationPatchRequest body,
                                            Key idempotencyKey = {}) const;
    QCoro::Task<> automationDelete(QString automationId, Key idempotencyKey = {}) const;
    QCoro::Task<Automation> automationEnable(QString automationId, Key idempotencyKey = {}) const;
    QCoro::Task<Automation> automationDisable(QString automationId, Key idempotencyKey = {}) const;
    QCoro::Task<Automation> automationDuplicate(QString automationId, Key idempotencyKey = {}) const;
    QCoro::Task<AutomationRun> automationRun(QString automationId, Key idempotencyKey = {}) const;
    QCoro::Task<AutomationRunList> automationRunsList(QString automationId, Text cursor = {}, Integer limit = {}) const;

protected:
    // Protected, so this part exists only as a base of a larger client, whose most derived class
    // constructs the shared virtual VexlorRequestSender.
    VexlorAutomationOperations() = default;
};

} // namespace vexlor
