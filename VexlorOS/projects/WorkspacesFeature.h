#pragma once

#include "VexlorOS/projects/AddRepoStore.h"
#include "VexlorOS/projects/ProjectSettingsStore.h"
#include "VexlorOS/projects/WorkspaceRowModel.h"
#include "VexlorOS/projects/WorkspacesStore.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace vexlor {

class ComposerTransporting;
class SystemBrowserHandoffing;
class WorkspacesServing;

// Everything about projects that the composition root creates once: the one project list store
// and the one add-a-project store, the service, the start composer's transport and the navigation
// callbacks the root installs. The screens are built from it by the screens library; this side
// prepares the stores for each screen and does the reloads a flow needs when it ends.
class WorkspacesFeature : public QObject {
    Q_OBJECT

public:
    WorkspacesFeature(std::shared_ptr<WorkspacesServing> service, std::shared_ptr<SystemBrowserHandoffing> browser,
                      std::shared_ptr<ComposerTransporting> composerTransport, QObject *parent = nullptr);

    WorkspacesStore *store() const { return m_store; }
    AddRepoStore *addRepoStore() const { return m_addRepoStore; }
    const std::shared_ptr<WorkspacesServing> &service() const { return m_service; }
    const std::shared_ptr<ComposerTransporting> &composerTransport() const { return m_composerTransport; }

    // Navigation, installed by the composition root; the non-optional ones default to doing nothing.
    std::function<void()> onOpenAllRepos = [] {};
    std::function<void(const WorkspaceRowModel &)> onOpenWorkspace = [](const WorkspaceRowModel &) {};
    std::function<void()> onOpenAddRepo = [] {};
    std::function<void()> onOpenCreateWorkspace;
    std::function<void()> onOpenSettings = [] {};
    std::function<void()> onOpenAutomations = [] {};
    std::function<void(const WorkspaceRowModel &)> onOpenWorkspaceDetail;
    std::function<void(const WorkspaceRowModel &)> onAttachRepo;
    std::function<void(const QString &)> onOpenFirstTask;
    std::function<void(const QString &, const QString &)> onOpenProjectSettings;
    // Opens a hosting address; when unset the screens open it in the desktop's browser (web pages only).
    std::function<void(const QUrl &)> onOpenHostingURL;

    // Read at call time, so screens built before the root installed a callback still reach it.
    std::function<void(const QString &)> forwardOpenFirstTask();
    std::function<void(const WorkspaceRowModel &)> forwardOpenProjectSettings();
    void reloadList();
    void reloadAfterAttach(const QString &workspaceId);

    // Store preparation before the add-a-project flow (a new project) or the attach flow.
    void prepareAddRepo();
    void prepareAttachRepo(const QString &workspaceId, const std::optional<QString> &preferredRepoFullName);
    // A new store for one project's settings screen, which owns it.
    ProjectSettingsStore *makeProjectSettingsStore(const QString &workspaceId, const QString &displayName,
                                                   std::function<void()> onArchived);

private:
    std::shared_ptr<WorkspacesServing> m_service;
    std::shared_ptr<ComposerTransporting> m_composerTransport;
    WorkspacesStore *m_store;
    AddRepoStore *m_addRepoStore;
};

} // namespace vexlor
