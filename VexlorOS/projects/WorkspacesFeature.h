#pragma once

#include "VexlorOS/projects/AddRepoStore.h"
#include "VexlorOS/projects/ProjectSettingsStore.h"
#include "VexlorOS/projects/WorkspaceRowModel.h"
#include "VexlorOS/projects/WorkspacesStore.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace vexlor {

class ComposerTransporting;
class SystemBrowserHandoffing;
class WorkspacesServing;
struct EventEnvelope;

// Everything about projects that the composition root creates once: the one project list store
// and the one add-a-project store, the service and the start composer's transport. The screens are
// built from it by the screens library and raise its navigation signals, which the root connects;
// this side prepares the stores for each screen and does the reloads a flow needs when it ends.
// The list follows the control plane whatever way a flow ends: a project the add-a-project store
// created, connected or attached a repository to, one archived from its settings screen, and a
// change the live stream reports reload it (and the project detail on screen).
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
    // The list no longer shows the control plane as it is: it is loaded again, then the detail on
    // screen. Changes that come while that runs are answered by one more round after it, not by
    // one each.
    void reloadAfterChange();
    // An event of the app's live stream, whatever its scope: a project or the GitHub connection
    // changed on the control plane (by this app or by another), and the list shows both.
    void applyEvent(const vexlor::EventEnvelope &event);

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
    static QCoro::Task<> reloadUntilCurrent(QPointer<WorkspacesFeature> feature);

    std::shared_ptr<WorkspacesServing> m_service;
    std::shared_ptr<ComposerTransporting> m_composerTransport;
    WorkspacesStore *m_store;
    AddRepoStore *m_addRepoStore;
    // A reload after a change is running, and another change came while it did.
    bool m_changeReloadRunning = false;
    bool m_changedMeanwhile = false;
};

} // namespace vexlor
