#pragma once

// moc cannot read the enumeration macros of these headers, and needs nothing from them.
#ifndef Q_MOC_RUN
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/inbox/AutomationsServing.h"
#endif

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vexlor {

// The state behind the automations screens of one scope (one project, or all of them): the list,
// the editor's draft and run history, the model catalog and the project names, with loading,
// saving and the row actions. Lives on the GUI thread.
//
// The asynchronous operations never throw: every failure ends as a fixed text in `errorMessage`
// (only a control-plane save error passes its own message through). Each checks after every
// suspension that the store still exists, so destroying it while a request is out is safe.
class AutomationsStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::vector<vexlor::AutomationListItem> items READ items NOTIFY itemsChanged)
    Q_PROPERTY(std::vector<vexlor::AutomationRunItem> runs READ runs NOTIFY runsChanged)
    Q_PROPERTY(std::vector<vexlor::CatalogEntry> catalog READ catalog NOTIFY catalogChanged)
    Q_PROPERTY(vexlor::AutomationWorkspaceNames workspaceNames READ workspaceNames NOTIFY workspaceNamesChanged)
    Q_PROPERTY(vexlor::AutomationEditorDraft draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)
    // A null text when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(QString lastAnnouncement READ lastAnnouncementText NOTIFY lastAnnouncementChanged)

public:
    static inline const QString textLoadFailed = QStringLiteral("Could not load automations");
    static inline const QString textOpenFailed = QStringLiteral("Could not open automation");
    static inline const QString textSaveFailed = QStringLiteral("Couldn't save. Try again.");

    // Without a draft the store starts with the default draft: a new automation in
    // `workspaceFilter` (absent means all projects). Calls nothing on the service.
    AutomationsStore(std::optional<QString> workspaceFilter, std::shared_ptr<AutomationsServing> service,
                     std::optional<AutomationEditorDraft> draft = std::nullopt, QObject *parent = nullptr);

    const std::vector<AutomationListItem> &items() const { return m_items; }
    const std::vector<AutomationRunItem> &runs() const { return m_runs; }
    const std::vector<CatalogEntry> &catalog() const { return m_catalog; }
    const AutomationWorkspaceNames &workspaceNames() const { return m_workspaceNames; }
    const AutomationEditorDraft &draft() const { return m_draft; }
    // The editor writes its fields through here.
    void setDraft(AutomationEditorDraft draft);
    bool isLoading() const { return m_isLoading; }
    bool isSaving() const { return m_isSaving; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    const std::optional<QString> &lastAnnouncement() const { return m_lastAnnouncement; }
    QString lastAnnouncementText() const { return m_lastAnnouncement.value_or(QString()); }
    const std::optional<QString> &workspaceFilter() const { return m_workspaceFilter; }
    const std::shared_ptr<AutomationsServing> &service() const { return m_service; }

    // A new automation in `workspaceFilter` (or in no project), weekdays at 9 AM in the system's
    // current zone, on the default model, enabled.
    static AutomationEditorDraft defaultDraft(const std::optional<QString> &workspaceFilter);

    // Refreshes the list, the catalog and the project names; the three are fetched at once and
    // applied in that order. A failed list or catalog shows "Could not load automations"; failed
    // names are silent.
    QCoro::Task<> load();
    // Prepares the draft and run history of the automation `automationId`, or a new draft without
    // one, then refreshes the catalog and the project names.
    QCoro::Task<> openEditor(std::optional<QString> automationId);

    // The display name of a project, looked up without surrounding blanks; the id itself when
    // the name is unknown, "Project" for a blank id.
    QString workspaceName(const QString &id) const;
    bool isAllProjects() const { return !m_workspaceFilter; }
    std::optional<QString> workspaceFilterName() const;

    // Validates and creates or updates the draft, then reloads. False when it did not save, or a
    // save was already running.
    QCoro::Task<bool> save();
    // Switches the automation to the opposite of the item's `enabled`.
    QCoro::Task<> setEnabled(AutomationListItem item);
    QCoro::Task<> duplicate(AutomationListItem item);
    QCoro::Task<> deleteAutomation(AutomationListItem item);
    // Starts a run; refreshes the run history when the editor shows this automation.
    QCoro::Task<> runNow(AutomationListItem item);

    // Throws AutomationsStoreError invalid with the text of the first failing check. Reads no
    // store state, so anything may check a draft the same way.
    static void validateDraft(const AutomationEditorDraft &draft);
    // The text a failed save shows for a control-plane error.
    static QString saveErrorMessage(const VexlorAPIError &error);

Q_SIGNALS:
    void itemsChanged();
    void runsChanged();
    void catalogChanged();
    void workspaceNamesChanged();
    void draftChanged();
    void isLoadingChanged();
    void isSavingChanged();
    void errorMessageChanged();
    void lastAnnouncementChanged();

private:
    void setItems(std::vector<AutomationListItem> items);
    void setRuns(std::vector<AutomationRunItem> runs);
    void setCatalog(std::vector<CatalogEntry> catalog);
    void setWorkspaceNames(AutomationWorkspaceNames names);
    void setIsLoading(bool loading);
    void setIsSaving(bool saving);
    void setErrorMessage(std::optional<QString> message);
    void announce(QString text);

    std::vector<AutomationListItem> m_items;
    std::vector<AutomationRunItem> m_runs;
    std::vector<CatalogEntry> m_catalog;
    AutomationWorkspaceNames m_workspaceNames;
    std::optional<QString> m_workspaceFilter;
    std::shared_ptr<AutomationsServing> m_service;
    AutomationEditorDraft m_draft;
    bool m_isLoading = false;
    bool m_isSaving = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_lastAnnouncement;
};

} // namespace vexlor

Q_DECLARE_METATYPE(vexlor::AutomationListItem)
Q_DECLARE_METATYPE(vexlor::AutomationRunItem)
Q_DECLARE_METATYPE(vexlor::AutomationEditorDraft)
