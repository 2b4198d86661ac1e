#pragma once

#include "VexlorOS/local_runtime/LocalWorkspaceBindings.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace vexlor {

// The folder bound to one project on this computer, as the screens that show or change it observe
// it (the project's settings, the local setup sheet). It follows bindings made elsewhere too.
class LocalFolderStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> folderPath READ folderPath NOTIFY folderPathChanged)

public:
    // `bindings` is a copy: copies share the defaults, the chooser and the observers.
    LocalFolderStore(QString workspaceId, LocalWorkspaceBindings bindings, QObject *parent = nullptr);

    const QString &workspaceId() const { return m_workspaceId; }
    // The stored path (an empty one counts as none), whether or not it still exists on disk.
    const std::optional<QString> &folderPath() const { return m_folderPath; }
    // True while the bound folder names an existing directory: what a local session needs.
    bool hasUsableFolder() const;

    // Asks the user for a folder and binds it; true when one was bound, false when the user
    // cancelled (nothing changes then).
    QCoro::Task<bool> choose(std::optional<QString> displayName);
    void clear();

Q_SIGNALS:
    void folderPathChanged();

private:
    void refresh();

    QString m_workspaceId;
    LocalWorkspaceBindings m_bindings;
    std::optional<QString> m_folderPath;
};

} // namespace vexlor
