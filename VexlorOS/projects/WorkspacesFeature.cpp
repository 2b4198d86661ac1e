/*
 * Builds the list store and the add-a-project store over one service and loads the list again when
 * something changed. The add store's signal, a settings store's removal callback and matching live
 * events all arrive at reloadAfterChange, which lets one reloadUntilCurrent loop run at a time.
 * Two flags link them: one says that a loop runs, the other that a change still waits for a round.
 * The coroutines hold the feature through a QPointer, since it may be destroyed while they wait.
 */
#include "VexlorOS/projects/WorkspacesFeature.h"

#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/platform/SystemBrowserHandoffing.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/platform/async/Settled.h"
#include "VexlorOS/projects/ProjectsLogging.h"
#include "VexlorOS/projects/WorkspacesServing.h"

#include <QPointer>

#include <utility>

namespace vexlor {

namespace {

// The id is taken by value because the coroutine goes on after the caller's reference may be gone.
QCoro::Task<> loadThenDetail(QPointer<WorkspacesFeature> feature, QString workspaceId)
{
    if (!feature)
        co_return;
    co_await feature->store()->load(true);
    if (!feature)
        co_return;
    co_await feature->store()->loadDetail(workspaceId);
}

} // namespace

WorkspacesFeature::WorkspacesFeature(std::shared_ptr<WorkspacesServing> service,
                                     std::shared_ptr<SystemBrowserHandoffing> browser,
                                     std::shared_ptr<ComposerTransporting> composerTransport, QObject *parent)
    : QObject(parent), m_service(service), m_composerTransport(std::move(composerTransport)),
      m_store(new WorkspacesStore(service, this)), m_addRepoStore(new AddRepoStore(service, std::move(browser)))
{
    // The store is created without a parent; from here on it is deleted with the feature.
    m_addRepoStore->setParent(this);
    connect(m_addRepoStore, &AddRepoStore::projectListChanged, this, &WorkspacesFeature::reloadAfterChange);
}

void WorkspacesFeature::reloadList()
{
    // The store publishes its own failures; only the unexpected is logged.
    startDetached(m_store->load(true), lcProjects(), "project list reload");
}

void WorkspacesFeature::reloadAfterAttach(const QString &workspaceId)
{
    startDetached(loadThenDetail(QPointer(this), workspaceId), lcProjects(), "project reload after attach");
}

void WorkspacesFeature::reloadAfterChange()
{
    m_changedMeanwhile = true;
    // The flag above is set first, so a running loop sees the change even though this call returns
    // here. Three changes during one round leave it true once and cost one more round, two in all.
    if (std::exchange(m_changeReloadRunning, true))
        return;
    startDetached(reloadUntilCurrent(QPointer(this)), lcProjects(), "project list reload after a change");
}

QCoro::Task<> WorkspacesFeature::reloadUntilCurrent(QPointer<WorkspacesFeature> feature)
{
    // The flag is cleared before the load, so a change that comes during the load sets it again;
    // clearing it afterwards would lose that change.
    while (feature && std::exchange(feature->m_changedMeanwhile, false)) {
        // The store publishes its own failures; settled, so that a load that throws all the same
        // never leaves the next change without its reload.
        QCoro::Task<Settled<void>> load = settle(feature->m_store->load(true));
        co_await std::move(load);
        // The project detail on screen follows as well (a repository attached, say).
        if (!feature || !feature->m_store->detail())
            continue;
        QCoro::Task<Settled<void>> detail = settle(feature->m_store->loadDetail(feature->m_store->detail()->row.id));
        co_await std::move(detail);
    }
    // Nothing suspends between the loop's last test and this line, so no change on this thread can
    // find a loop marked as running that has already ended.
    if (feature)
        feature->m_changeReloadRunning = false;
}

void WorkspacesFeature::applyEvent(const EventEnvelope &event)
{
    if (event.type == EventType::workspaceUpdated || event.type == EventType::githubConnectionUpdated)
        reloadAfterChange();
}

void WorkspacesFeature::prepareAddRepo()
{
    // Both are cleared, or the project of an earlier prepareAttachRepo would still be the target.
    m_addRepoStore->attachWorkspaceId.reset();
    m_addRepoStore->preferredRepoFullName.reset();
}

void WorkspacesFeature::prepareAttachRepo(const QString &workspaceId,
                                          const std::optional<QString> &preferredRepoFullName)
{
    m_addRepoStore->attachWorkspaceId = workspaceId;
    m_addRepoStore->preferredRepoFullName = preferredRepoFullName;
}

ProjectSettingsStore *WorkspacesFeature::makeProjectSettingsStore(const QString &workspaceId,
                                                                  const QString &displayName)
{
    auto *store = new ProjectSettingsStore(workspaceId, displayName, m_service);
    // The list follows an archive made there, also when its screen was left while it ran.
    store->setOnProjectRemoved([feature = QPointer(this)] {
        if (feature)
            feature->reloadAfterChange();
    });
    return store;
}

} // namespace vexlor

#include "moc_WorkspacesFeature.cpp"
