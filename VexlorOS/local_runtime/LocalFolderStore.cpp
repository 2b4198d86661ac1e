/*
 * Keeps a cached copy of one workspace's stored folder path and signals when it changes. The
 * constructor, the bindings' observer, choose() and clear() all go through refresh(), which
 * re-reads the bindings and alone writes the cache. Callers therefore never set the path
 * themselves.
 */
#include "VexlorOS/local_runtime/LocalFolderStore.h"

#include <QPointer>

namespace vexlor {

LocalFolderStore::LocalFolderStore(QString workspaceId, LocalWorkspaceBindings bindings, QObject *parent)
    : QObject(parent), m_workspaceId(std::move(workspaceId)), m_bindings(std::move(bindings))
{
    m_bindings.observeFolders(this, [this](const QString &workspaceId) {
        if (workspaceId == m_workspaceId)
            refresh();
    });
    refresh();
}

bool LocalFolderStore::hasUsableFolder() const
{
    return m_bindings.folder(m_workspaceId).has_value();
}

QCoro::Task<bool> LocalFolderStore::choose(std::optional<QString> displayName)
{
    const QPointer<LocalFolderStore> self(this);
    // The chooser may stay open for minutes: the wait runs on copies, not on this store.
    LocalWorkspaceBindings bindings = m_bindings;
    const QString workspaceId = m_workspaceId;
    const std::optional<QUrl> chosen = co_await bindings.chooseFolder(workspaceId, std::move(displayName));
    // The store may have been destroyed during the wait; the result is still returned from the
    // local `chosen`.
    if (self)
        self->refresh();
    co_return chosen.has_value();
}

void LocalFolderStore::clear()
{
    m_bindings.clearFolder(m_workspaceId);
    refresh();
}

void LocalFolderStore::refresh()
{
    // A stored blank path counts as no folder.
    const QString stored = m_bindings.storedFolderPath(m_workspaceId).value_or(QString());
    std::optional<QString> path = stored.isEmpty() ? std::nullopt : std::optional(stored);
    // A second refresh for the same change stops here, so it emits nothing.
    if (path == m_folderPath)
        return;
    // Assigned before the signal, so a slot reading folderPath() gets the new value.
    m_folderPath = std::move(path);
    Q_EMIT folderPathChanged();
}

} // namespace vexlor

#include "moc_LocalFolderStore.cpp"
