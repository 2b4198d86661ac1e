/*
 * Backs the settings screen of one project: load() refreshes its name and memory status, and
 * archive() deletes the workspace and reports the removal. Failures become display text through
 * failureText() instead of leaving the coroutines. Each await is followed by a check that the
 * store still exists before its members are touched again.
 */
#include "VexlorOS/projects/ProjectSettingsStore.h"

#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/model/SetIfChanged.h"
#include "VexlorOS/platform/async/Settled.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexlor {

// Members are initialised in declaration order, so m_displayName has to be declared before
// m_workspaceId; otherwise the id would already be moved from when the name is compared with it.
ProjectSettingsStore::ProjectSettingsStore(QString workspaceId, const QString &displayName,
                                           std::shared_ptr<WorkspacesServing> service, QObject *parent)
    : QObject(parent), m_displayName(resolvedDisplayName(displayName, workspaceId)),
      m_workspaceId(std::move(workspaceId)), m_service(std::move(service))
{
}

QString ProjectSettingsStore::resolvedDisplayName(const QString &name, const QString &workspaceId)
{
    // The screen's heading: a name of megabytes is cut, never copied whole to be trimmed.
    const QString trimmed = boundedTrimmedText(name);
    // An empty name, one equal to the id, or one such as "workspace_42" shows as "Project"; "Demo"
    // stays as it is.
    if (trimmed.isEmpty() || trimmed == workspaceId || trimmed.startsWith(u"workspace_"_s))
        return u"Project"_s;
    return trimmed;
}

// Rethrows to recover the exception's type, so the pointer must not be null. An API error without
// a message falls back to its code.
QString ProjectSettingsStore::failureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const VexlorAPIError &error) {
        return error.message.isEmpty() ? error.code : error.message;
    } catch (...) {
        return u"Something went wrong."_s;
    }
}

QCoro::Task<> ProjectSettingsStore::load()
{
    setPhase({Phase::Kind::loading});
    QPointer<ProjectSettingsStore> self(this);
    const std::shared_ptr<WorkspacesServing> service = m_service;
    const QString workspaceId = m_workspaceId;

    // A failure here is ignored and the current name stays, as it does for a blank answer; only
    // the memory status decides between ready and error.
    const Settled<WorkspaceProduct> product = co_await settle([&] { return service->getWorkspace(workspaceId); });
    if (!self)
        co_return;
    if (product.value) {
        const QString name = product.value->displayName.trimmed();
        if (!name.isEmpty())
            setDisplayName(name);
    }

    const Settled<MemoryStatus> status = co_await settle([&] { return service->workspaceMemoryStatus(workspaceId); });
    if (!self)
        co_return;
    if (status.failure) {
        setPhase(Phase::error(failureText(status.failure)));
        co_return;
    }
    // Stored before the phase turns ready, so listeners find the new snapshot. A failed load
    // leaves the previous one in place.
    setSnapshot(ProjectMemorySnapshot{status.value->workspaceId, EngineStat::fromFields(status.value->mnemra),
                                      EngineStat::fromFields(status.value->trabex)});
    setPhase({Phase::Kind::ready});
}

QCoro::Task<> ProjectSettingsStore::archive()
{
    // A second call during a running deletion returns without sending another request.
    if (m_isArchiving)
        co_return;
    setIsArchiving(true);
    setArchiveError(std::nullopt);
    QPointer<ProjectSettingsStore> self(this);
    const std::shared_ptr<WorkspacesServing> service = m_service;
    // Copied before the await, so the callback still runs after a successful deletion even if the
    // store was destroyed meanwhile.
    const std::function<void()> removed = m_onProjectRemoved;
    const Settled<void> deleted = co_await settle([&] { return service->deleteWorkspace(m_workspaceId); });
    if (deleted.failure) {
        if (!self)
            co_return;
        setArchiveError(failureText(deleted.failure));
        setIsArchiving(false);
        co_return;
    }
    // Whoever opened the screen hears first (it takes the row off at once), the list's reload follows.
    if (self) {
        setPhase({Phase::Kind::archived});
        Q_EMIT archived();
    }
    if (removed)
        removed();
    // Checked again because a handler of archived() or the callback may have destroyed the store.
    if (!self)
        co_return;
    setIsArchiving(false);
}

void ProjectSettingsStore::setPhase(const Phase &phase)
{
    setIfChanged(m_phase, phase, this, &ProjectSettingsStore::phaseChanged);
}

void ProjectSettingsStore::setSnapshot(const std::optional<ProjectMemorySnapshot> &snapshot)
{
    setIfChanged(m_snapshot, snapshot, this, &ProjectSettingsStore::snapshotChanged);
}

void ProjectSettingsStore::setIsArchiving(bool archiving)
{
    setIfChanged(m_isArchiving, archiving, this, &ProjectSettingsStore::isArchivingChanged);
}

void ProjectSettingsStore::setArchiveError(const std::optional<QString> &error)
{
    setIfChanged(m_archiveError, error, this, &ProjectSettingsStore::archiveErrorChanged);
}

void ProjectSettingsStore::setDisplayName(const QString &name)
{
    setIfChanged(m_displayName, name, this, &ProjectSettingsStore::displayNameChanged);
}

} // namespace vexlor

#include "moc_ProjectSettingsStore.cpp"
