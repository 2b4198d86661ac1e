#pragma once

#include "VexlorOS/projects/AddRepoStore.h"
#include "VexlorOS/projects/ProjectSettingsStore.h"
#include "VexlorOS/projects/WorkspaceRowModel.h"
#include "VexlorOS/projects/WorkspacesStore.h"

#include <QObject>

#include <memory>
#include <optional>

namespace vexlor {

class ComposerTransporting;
class SystemBrowserHandoffing;
class WorkspacesServing;

// Everything about projects that the composition root creates once: the one project list store
// and the one add-a-project store, the service and the start composer's transport. The screens are
// built from it by the screens library and raise its navigation signals, which the root connects;
// this side prepares the stores for each screen and does the reloads a flow needs when it ends.
class WorkspacesFeature : public QObject {
    Q_OBJECT

public:
    WorkspacesFeature(std::shared_ptr<WorkspacesServing> service, std::shared_ptr<SystemBrowserHandoffing> browser,
                      std::shared_ptr<ComposerTransporting> composerTransport, QObject *parent = nullptr);

    WorkspacesStore *store() const { return m_store; }
    AddRepoStore *addRepoStore() const { return m_addRepoStore; }
    const std::shared_ptr<WorkspacesServing> &service() const { return m_service; }
    const std::shared_ptr<ComposerTransporting> &composerTransport() const { return m_composerTransport; }

    void reloadList();
    void reloadAfterAttach(const QString &workspaceId);

    // Store preparation before the add-a-project flow (a new project) or the attach flow.
    void prepareAddRepo();
    void prepareAttachRepo(const QString &workspaceId, const std::optional<QString> &preferredRepoFullName);
    // A new store for one project's settings screen, which owns it.
    ProjectSettingsStore *makeProjectSettingsStore(const QString &workspaceId, const QString &displayName);

Q_SIGNALS:
    // Where the project screens lead, emitted on the GUI thread by the screens built from this
    // feature (whenever they were built) for the composition root to connect.
    void openAllRepos();
    void openWorkspace(const vexlor::WorkspaceRowModel &row);
    void openAddRepo();
    void openSettings();
    void openAutomations();
    // The first session of a project just added or started from the list.
    void openFirstTask(const QString &sessionId);
    void openProjectSettings(const QString &workspaceId, const QString &displayName);

private:
    std::shared_ptr<WorkspacesServing> m_service;
    std::shared_ptr<ComposerTransporting> m_composerTransport;
    WorkspacesStore *m_store;
    AddRepoStore *m_addRepoStore;
};

} // namespace vexlor
