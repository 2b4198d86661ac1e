/*
 * Holds the state of the automations screens and fills it from the service. load and openEditor
 * are coroutines that settle each request into a value or a failure, then pass the values to the
 * private setters, which update a member together with its change signal. Both keep the service
 * alive through a local shared pointer and watch the store through a QPointer, because the store
 * may be destroyed while a request is out. After a suspension no member may be touched before that
 * pointer has been tested.
 */
#include "VexlorOS/inbox/AutomationsStore.h"

#include "VexlorOS/inbox/AutomationSchedulePreset.h"
#include "VexlorOS/inbox/AutomationTimeZones.h"
#include "VexlorOS/model/SetIfChanged.h"
#include "VexlorOS/platform/async/Settled.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexlor {

// The default draft reads m_workspaceFilter after the parameter was moved into it. This works
// because m_workspaceFilter is declared before m_draft, and members are initialised in order of
// declaration.
AutomationsStore::AutomationsStore(std::optional<QString> workspaceFilter, std::shared_ptr<AutomationsServing> service,
                                   std::optional<AutomationEditorDraft> draft, QObject *parent)
    : QObject(parent), m_workspaceFilter(std::move(workspaceFilter)), m_service(std::move(service)),
      m_draft(draft ? std::move(*draft) : defaultDraft(m_workspaceFilter))
{
}

AutomationEditorDraft AutomationsStore::defaultDraft(const std::optional<QString> &workspaceFilter)
{
    AutomationEditorDraft draft;
    // Without a filter the project stays empty, and validateDraft then refuses to create the
    // automation until a project is set.
    draft.workspaceId = workspaceFilter.value_or(QString());
    draft.cron = AutomationSchedulePreset::defaultCron;
    draft.timeZone = AutomationTimeZones::currentIdentifier();
    draft.model = AutomationModelPolicy::inheritDefault();
    draft.enabled = true;
    return draft;
}

QCoro::Task<> AutomationsStore::load()
{
    QPointer<AutomationsStore> self(this);
    // Kept for the whole call: the fetches below run on the service even if this store goes.
    const std::shared_ptr<AutomationsServing> service = m_service;
    setIsLoading(true);
    // All three start now and run side by side; they are awaited, and applied, in a fixed order.
    QCoro::Task<std::vector<AutomationListItem>> fetchItems = service->list(m_workspaceFilter);
    QCoro::Task<std::vector<CatalogEntry>> fetchCatalog = service->modelCatalog();
    QCoro::Task<AutomationWorkspaceNames> fetchNames = service->workspaceNames();

    // Every fetch is awaited to its end, also after a failure, so none outlives this call. What
    // comes after a failed list or catalog is not applied.
    Settled<std::vector<AutomationListItem>> items = co_await settle(std::move(fetchItems));
    // Applied at once, without waiting for the catalog: a catalog that fails later still leaves
    // the new list on screen, together with the error text.
    if (self && items.value)
        self->setItems(std::move(*items.value));
    Settled<std::vector<CatalogEntry>> catalog = co_await settle(std::move(fetchCatalog));
    if (self && items.value && catalog.value)
        self->setCatalog(std::move(*catalog.value));
    // Without names the screens show project ids: not worth an error.
    Settled<AutomationWorkspaceNames> names = co_await settle(std::move(fetchNames));
    if (self && items.value && catalog.value && names.value)
        self->setWorkspaceNames(std::move(*names.value));
    // Failed names are left out on purpose, so they do not raise the error text.
    const bool failed = !items.value || !catalog.value;
    // The coroutine's locals outlive the store, but its members do not, so this test must stay
    // ahead of the two setters below.
    if (!self)
        co_return;
    // A successful load also clears an error text left by an earlier operation.
    setErrorMessage(failed ? std::optional<QString>(textLoadFailed) : std::nullopt);
    setIsLoading(false);
}

QCoro::Task<> AutomationsStore::openEditor(std::optional<QString> automationId)
{
    QPointer<AutomationsStore> self(this);
    const std::shared_ptr<AutomationsServing> service = m_service;
    // The id is a by-value parameter and so lives in the coroutine frame; it is still valid for
    // the second request, after the first suspension.
    if (automationId) {
        const Settled<AutomationListItem> fetched = co_await settle(service->get(*automationId));
        if (!self)
            co_return;
        const std::optional<AutomationListItem> &item = fetched.value;
        // On failure the earlier draft and runs stay as they were, and the method still goes on to
        // refresh the pickers below.
        if (!item) {
            setErrorMessage(textOpenFailed);
        } else {
            AutomationEditorDraft draft;
            draft.id = item->id;
            draft.workspaceId = item->workspaceId;
            draft.name = item->name;
            draft.prompt = item->prompt;
            draft.cron = item->cron;
            draft.timeZone = item->timeZone;
            draft.model = item->model;
            draft.enabled = item->enabled;
            // Set before the history is requested, so the editor can show the automation while its
            // runs are still loading, and keeps it if that request fails.
            setDraft(std::move(draft));

            Settled<std::vector<AutomationRunItem>> runs = co_await settle(service->listRuns(*automationId));
            if (!self)
                co_return;
            if (runs.value) {
                setRuns(std::move(*runs.value));
                setErrorMessage(std::nullopt);
            } else {
                setErrorMessage(textOpenFailed);
            }
        }
    } else {
        // A new automation needs no request here. The empty run list removes the history of the
        // automation that was open before.
        setDraft(defaultDraft(m_workspaceFilter));
        setRuns({});
        setErrorMessage(std::nullopt);
    }

    // The pickers keep what they had when these fail.
    Settled<std::vector<CatalogEntry>> catalog = co_await settle(service->modelCatalog());
    if (!self)
        co_return;
    if (catalog.value)
        setCatalog(std::move(*catalog.value));
    // Requested after the catalog has arrived, unlike in load, where the requests run side by
    // side. A failed catalog does not stop this one.
    Settled<AutomationWorkspaceNames> names = co_await settle(service->workspaceNames());
    if (self && names.value)
        self->setWorkspaceNames(std::move(*names.value));
}

QString AutomationsStore::workspaceName(const QString &id) const
{
    // An id of " p1 " is looked up as "p1", and "p1" is also what comes back when no name is
    // known. Before the names are loaded, every id that is not blank takes that path.
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        return u"Project"_s;
    const auto found = m_workspaceNames.find(trimmed);
    return found != m_workspaceNames.end() ? found->second : trimmed;
}

std::optional<QString> AutomationsStore::workspaceFilterName() const
{
    if (!m_workspaceFilter)
        return std::nullopt;
    return workspaceName(*m_workspaceFilter);
}

void AutomationsStore::setDraft(AutomationEditorDraft draft)
{
    setIfChanged(m_draft, std::move(draft), this, &AutomationsStore::draftChanged);
}

void AutomationsStore::setItems(std::vector<AutomationListItem> items)
{
    setIfChanged(m_items, std::move(items), this, &AutomationsStore::itemsChanged);
}

void AutomationsStore::setRuns(std::vector<AutomationRunItem> runs)
{
    setIfChanged(m_runs, std::move(runs), this, &AutomationsStore::runsChanged);
}

void AutomationsStore::setCatalog(std::vector<CatalogEntry> catalog)
{
    setIfChanged(m_catalog, std::move(catalog), this, &AutomationsStore::catalogChanged);
}

void AutomationsStore::setWorkspaceNames(AutomationWorkspaceNames names)
{
    setIfChanged(m_workspaceNames, std::move(names), this, &AutomationsStore::workspaceNamesChanged);
}

void AutomationsStore::setIsLoading(bool loading)
{
    setIfChanged(m_isLoading, loading, this, &AutomationsStore::isLoadingChanged);
}

void AutomationsStore::setIsSaving(bool saving)
{
    setIfChanged(m_isSaving, saving, this, &AutomationsStore::isSavingChanged);
}

void AutomationsStore::setErrorMessage(std::optional<QString> message)
{
    setIfChanged(m_errorMessage, std::move(message), this, &AutomationsStore::errorMessageChanged);
}

void AutomationsStore::announce(QString text)
{
    // Signalled even when the text repeats: each outcome is a new thing to say.
    m_lastAnnouncement = std::move(text);
    // The text is stored first, so a slot that reads lastAnnouncement during the signal gets the
    // new one.
    Q_EMIT lastAnnouncementChanged();
}

} // namespace vexlor

#include "moc_AutomationsStore.cpp"
