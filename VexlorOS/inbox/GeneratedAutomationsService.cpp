/*
 * Implements the automations service over the generated API client. Drafts become request bodies,
 * and answers are mapped to the item types that the store works with. Requests that change
 * something carry a key: create, duplicate and run take theirs from the shared slots in m_keys and
 * hand the call to RetriedRequestKey::track, while the others build the key from the automation's
 * id. Errors are not caught here; they reach the caller when it awaits the task.
 */
#include "VexlorOS/inbox/GeneratedAutomationsService.h"

#include "VexlorOS/inbox/AutomationMapper.h"
#include "VexlorOS/model/AutomationTypes.h"
#include "VexlorOS/model/ContextTypes.h"
#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/model/WorkspaceTypes.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// Gives 36 characters in upper case, with hyphens and without braces.
QString freshAutomationUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

AutomationModelBinding binding(const AutomationModelPolicy &policy)
{
    // A policy without a model of its own yields null here and becomes an inheriting binding. The
    // way back is AutomationModelPolicy::fromBinding, used by item below.
    if (const ModelRef *model = policy.model())
        return AutomationModelBinding::explicitModel(*model);
    return AutomationModelBinding::inherit(true);
}

// The fields that creating and patching share; the project is set only on create.
template <class Body> Body bodyFrom(const AutomationEditorDraft &draft)
{
    // The draft's id is not copied either, since update passes it beside the body.
    Body body;
    body.cron = draft.cron;
    body.enabled = draft.enabled;
    body.model = binding(draft.model);
    body.name = draft.name;
    body.prompt = draft.prompt;
    body.timezone = draft.timeZone;
    return body;
}

AutomationListItem item(const Automation &automation)
{
    return AutomationMapper::listItem(automation, AutomationModelPolicy::fromBinding(automation.model));
}

// The call is taken by value, so it lives in this coroutine's frame until its answer arrives.
QCoro::Task<AutomationListItem> mapped(QCoro::Task<Automation> call)
{
    const Automation automation = co_await std::move(call);
    co_return item(automation);
}

} // namespace

GeneratedAutomationsService::GeneratedAutomationsService(VexlorGeneratedClient api) : m_api(std::move(api)) {}

QCoro::Task<std::vector<AutomationListItem>> GeneratedAutomationsService::list(std::optional<QString> workspaceId)
{
    // One request is made and one page read; what lies beyond the limit is not fetched.
    const AutomationList page = co_await m_api.automationList(std::nullopt, automationLimit, std::move(workspaceId));
    std::vector<AutomationListItem> items;
    items.reserve(page.data.size());
    for (const Automation &automation : page.data)
        items.push_back(item(automation));
    co_return items;
}

QCoro::Task<AutomationListItem> GeneratedAutomationsService::get(QString id)
{
    return mapped(m_api.automationGet(std::move(id)));
}

QCoro::Task<AutomationListItem> GeneratedAutomationsService::create(AutomationEditorDraft draft)
{
    AutomationCreateRequest body = bodyFrom<AutomationCreateRequest>(draft);
    // Must be set before the key is made, because the encoded body goes into the key: the same
    // draft for another project is a different request.
    body.workspaceId = draft.workspaceId;
    // The unchanged draft saved again after a lost answer goes under the same key.
    QString key = m_keys.create->keyFor(u"auto-create-"_s, encodeJSON(body));
    // The key is copied here because track still needs it below. The body can be moved, as it has
    // already been encoded.
    QCoro::Task<Automation> call = m_api.automationCreate(std::move(body), key);
    return mapped(RetriedRequestKey::track(m_keys.create, std::move(key), std::move(call)));
}

QCoro::Task<AutomationListItem> GeneratedAutomationsService::update(AutomationEditorDraft draft)
{
    // Inside a coroutine, so the error appears when the caller awaits the task and not at the call
    // itself.
    if (!draft.id)
        throw AutomationsStoreError::notFound();
    AutomationPatchRequest body = bodyFrom<AutomationPatchRequest>(draft);
    const QString id = *draft.id;
    // The new UUID gives each call its own key, so saving the same draft twice sends two separate
    // patches.
    const Automation automation =
        co_await m_api.automationPatch(id, std::move(body), u"auto-patch-"_s + id + u'-' + freshAutomationUuid());
    co_return item(automation);
}

QCoro::Task<AutomationListItem> GeneratedAutomationsService::setEnabled(QString id, bool enabled)
{
    if (enabled)
        return mapped(m_api.automationEnable(id, u"auto-enable-"_s + id));
    return mapped(m_api.automationDisable(id, u"auto-disable-"_s + id));
}

QCoro::Task<AutomationListItem> GeneratedAutomationsService::duplicate(QString id)
{
    // There is no body to encode, so the id in the prefix is what tells requests apart. The key
    // must be made before the id is moved into the call.
    QString key = m_keys.duplicate->keyFor(u"auto-dup-"_s + id + u'-', {});
    QCoro::Task<Automation> call = m_api.automationDuplicate(std::move(id), key);
    return mapped(RetriedRequestKey::track(m_keys.duplicate, std::move(key), std::move(call)));
}

QCoro::Task<> GeneratedAutomationsService::deleteAutomation(QString id)
{
    // Built before the id is moved away; for the id "a1" it is "auto-del-a1".
    const QString key = u"auto-del-"_s + id;
    return m_api.automationDelete(std::move(id), key);
}

QCoro::Task<AutomationRunItem> GeneratedAutomationsService::runNow(QString id)
{
    // Works as in duplicate, with a slot of its own. The answer is a run and not an automation, so
    // it is awaited and mapped here instead of going through mapped.
    QString key = m_keys.run->keyFor(u"auto-run-"_s + id + u'-', {});
    QCoro::Task<AutomationRun> sent = m_api.automationRun(std::move(id), key);
    QCoro::Task<AutomationRun> call = RetriedRequestKey::track(m_keys.run, std::move(key), std::move(sent));
    const AutomationRun run = co_await std::move(call);
    co_return AutomationMapper::runItem(run);
}

QCoro::Task<std::vector<AutomationRunItem>> GeneratedAutomationsService::listRuns(QString automationId)
{
    const AutomationRunList page = co_await m_api.automationRunsList(std::move(automationId), std::nullopt, runLimit);
    std::vector<AutomationRunItem> runs;
    runs.reserve(page.data.size());
    for (const AutomationRun &run : page.data)
        runs.push_back(AutomationMapper::runItem(run));
    co_return runs;
}

QCoro::Task<std::vector<CatalogEntry>> GeneratedAutomationsService::modelCatalog()
{
    // Not const, so that the entries can be moved out of the answer instead of copied.
    CatalogList catalog = co_await m_api.modelsList();
    co_return std::move(catalog.data);
}

QCoro::Task<AutomationWorkspaceNames> GeneratedAutomationsService::workspaceNames()
{
    const WorkspaceList page = co_await m_api.workspaceList(std::nullopt, workspaceLimit);
    AutomationWorkspaceNames names;
    // If an id came twice, the later name would win. The map is keyed by the id as received, and
    // AutomationsStore::workspaceName looks it up after trimming.
    for (const Workspace &workspace : page.data)
        names.insert_or_assign(workspace.id, workspace.displayName);
    co_return names;
}

} // namespace vexlor
