#include "VexlorOS/projects/WorkspacesFeature.h"

#include "VexlorOS/platform/SystemBrowserHandoffing.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/projects/ProjectsLogging.h"
#include "VexlorOS/projects/WorkspacesServing.h"

#include <QPointer>

namespace vexlor {

namespace {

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
    m_addRepoStore->setParent(this);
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

void WorkspacesFeature::prepareAddRepo()
{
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
    return new ProjectSettingsStore(workspaceId, displayName, m_service);
}

} // namespace vexlor

#include "moc_WorkspacesFeature.cpp"
