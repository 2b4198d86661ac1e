// The operations of VexlorGeneratedClient for automations.

#include "VexlorOS/client/VexlorGeneratedClient.h"

#include "VexlorOS/client/GeneratedOperationMeta.h"
#include "VexlorOS/model/AutomationTypes.h"

using namespace Qt::StringLiterals;

namespace vexlor {

// Lists, edits and runs automations through the control plane. Operations that act on one
// automation put its id in the path, while listing and creating have no path parameter. Paging and
// filter values are gathered in a query first, and writes pass the caller's key along. Apart from
// deletion, which yields no value, each method names the record type its answer is decoded into
// and returns the pending task directly.
QCoro::Task<AutomationList> VexlorGeneratedClient::automationList(Text cursor, Integer limit, Text workspaceId) const
{
    VexlorQuery query;
    putQuery(query, u"cursor"_s, cursor);
    putQuery(query, u"limit"_s, limit);
    putQuery(query, u"workspaceId"_s, workspaceId);
    return send<AutomationList>(request(generatedOperationIndex("automation.list"), {}, std::move(query)));
}

QCoro::Task<Automation> VexlorGeneratedClient::automationCreate(AutomationCreateRequest body, Key idempotencyKey) const
{
    return send<Automation, AutomationCreateRequest>(
        request(generatedOperationIndex("automation.create"), {}, {}, std::move(idempotencyKey)), std::move(body));
}

QCoro::Task<Automation> VexlorGeneratedClient::automationGet(QString automationId) const
{
    return send<Automation>(request(generatedOperationIndex("automation.get"), {automationId}));
}

QCoro::Task<Automation> VexlorGeneratedClient::automationPatch(QString automationId, AutomationPatchRequest body,
                                                               Key idempotencyKey) const
{
    // The id is copied into the path list, while key and body are moved. They are separate
    // objects, so the order in which the arguments are evaluated does not matter.
    return send<Automation, AutomationPatchRequest>(
        request(generatedOperationIndex("automation.patch"), {automationId}, {}, std::move(idempotencyKey)),
        std::move(body));
}

QCoro::Task<> VexlorGeneratedClient::automationDelete(QString automationId, Key idempotencyKey) const
{
    return sendWithoutResult(
        request(generatedOperationIndex("automation.delete"), {automationId}, {}, std::move(idempotencyKey)));
}

// Enabling and disabling are separate operations without a body, so the wanted state is carried by
// the chosen row alone.
QCoro::Task<Automation> VexlorGeneratedClient::automationEnable(QString automationId, Key idempotencyKey) const
{
    return send<Automation>(
        request(generatedOperationIndex("automation.enable"), {automationId}, {}, std::move(idempotencyKey)));
}

QCoro::Task<Automation> VexlorGeneratedClient::automationDisable(QString automationId, Key idempotencyKey) const
{
    return send<Automation>(
        request(generatedOperationIndex("automation.disable"), {automationId}, {}, std::move(idempotencyKey)));
}

QCoro::Task<Automation> VexlorGeneratedClient::automationDuplicate(QString automationId, Key idempotencyKey) const
{
    return send<Automation>(
        request(generatedOperationIndex("automation.duplicate"), {automationId}, {}, std::move(idempotencyKey)));
}

// Yields a run record, not the automation, unlike the enable, disable and duplicate calls beside
// it.
QCoro::Task<AutomationRun> VexlorGeneratedClient::automationRun(QString automationId, Key idempotencyKey) const
{
    return send<AutomationRun>(
        request(generatedOperationIndex("automation.run"), {automationId}, {}, std::move(idempotencyKey)));
}

QCoro::Task<AutomationRunList> VexlorGeneratedClient::automationRunsList(QString automationId, Text cursor,
                                                                         Integer limit) const
{
    VexlorQuery query;
    putQuery(query, u"cursor"_s, cursor);
    // The argument type picks the putQuery overload: cursor is text, limit an integer. Leaving
    // limit out means an empty optional; 0 is a value.
    putQuery(query, u"limit"_s, limit);
    return send<AutomationRunList>(
        request(generatedOperationIndex("automation.runs.list"), {automationId}, std::move(query)));
}

} // namespace vexlor
