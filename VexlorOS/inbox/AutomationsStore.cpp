#include "VexlorOS/inbox/AutomationsStore.h"

#include "VexlorOS/inbox/AutomationCallOutcome.h"
#include "VexlorOS/inbox/AutomationSchedulePreset.h"
#include "VexlorOS/inbox/AutomationTimeZones.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexlor {

AutomationsStore::AutomationsStore(std::optional<QString> workspaceFilter, std::shared_ptr<AutomationsServing> service,
                                   std::optional<AutomationEditorDraft> draft, QObject *parent)
    : QObject(parent), m_workspaceFilter(std::move(workspaceFilter)), m_service(std::move(service)),
      m_draft(draft ? std::move(*draft) : defaultDraft(m_workspaceFilter))
{
}

AutomationEditorDraft AutomationsStore::defaultDraft(const std::optional<QString> &workspaceFilter)
{
    AutomationEditorDraft draft;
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
    std::optional<std::vector<AutomationListItem>> items = co_await resultOf(std::move(fetchItems));
    if (self && items)
        self->setItems(std::move(*items));
    std::optional<std::vector<CatalogEntry>> catalog = co_await resultOf(std::move(fetchCatalog));
    if (self && items && catalog)
        self->setCatalog(std::move(*catalog));
    // Without names the screens show project ids: not worth an error.
    std::optional<AutomationWorkspaceNames> names = co_await resultOf(std::move(fetchNames));
    if (self && items && catalog && names)
        self->setWorkspaceNames(std::move(*names));
    const bool failed = !items || !catalog;
    if (!self)
        co_return;
    setErrorMessage(failed ? std::optional<QString>(textLoadFailed) : std::nullopt);
    setIsLoading(false);
}

QCoro::Task<> AutomationsStore::openEditor(std::optional<QString> automationId)
{
    QPointer<AutomationsStore> self(this);
    const std::shared_ptr<AutomationsServing> service = m_service;
    if (automationId) {
        const std::optional<AutomationListItem> item = co_await resultOf(service->get(*automationId));
        if (!self)
            co_return;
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
            setDraft(std::move(draft));

            std::optional<std::vector<AutomationRunItem>> runs = co_await resultOf(service->listRuns(*automationId));
            if (!self)
                co_return;
            if (runs) {
                setRuns(std::move(*runs));
                setErrorMessage(std::nullopt);
            } else {
                setErrorMessage(textOpenFailed);
            }
        }
    } else {
        setDraft(defaultDraft(m_workspaceFilter));
        setRuns({});
        setErrorMessage(std::nullopt);
    }

    // The pickers keep what they had when these fail.
    std::optional<std::vector<CatalogEntry>> catalog = co_await resultOf(service->modelCatalog());
    if (!self)
        co_return;
    if (catalog)
        setCatalog(std::move(*catalog));
    std::optional<AutomationWorkspaceNames> names = co_await resultOf(service->workspaceNames());
    if (self && names)
        self->setWorkspaceNames(std::move(*names));
}

QString AutomationsStore::workspaceName(const QString &id) const
{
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
    if (m_draft == draft)
        return;
    m_draft = std::move(draft);
    Q_EMIT draftChanged();
}

void AutomationsStore::setItems(std::vector<AutomationListItem> items)
{
    if (m_items == items)
        return;
    m_items = std::move(items);
    Q_EMIT itemsChanged();
}

void AutomationsStore::setRuns(std::vector<AutomationRunItem> runs)
{
    if (m_runs == runs)
        return;
    m_runs = std::move(runs);
    Q_EMIT runsChanged();
}

void AutomationsStore::setCatalog(std::vector<CatalogEntry> catalog)
{
    if (m_catalog == catalog)
        return;
    m_catalog = std::move(catalog);
    Q_EMIT catalogChanged();
}

void AutomationsStore::setWorkspaceNames(AutomationWorkspaceNames names)
{
    if (m_workspaceNames == names)
        return;
    m_workspaceNames = std::move(names);
    Q_EMIT workspaceNamesChanged();
}

void AutomationsStore::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void AutomationsStore::setIsSaving(bool saving)
{
    if (m_isSaving == saving)
        return;
    m_isSaving = saving;
    Q_EMIT isSavingChanged();
}

void AutomationsStore::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

void AutomationsStore::announce(QString text)
{
    // Signalled even when the text repeats: each outcome is a new thing to say.
    m_lastAnnouncement = std::move(text);
    Q_EMIT lastAnnouncementChanged();
}

} // namespace vexlor
