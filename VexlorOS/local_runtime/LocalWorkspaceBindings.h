#pragma once

#include "VexlorOS/model/Fields.h"
#include "VexlorOS/platform/FolderChoosing.h"
#include "VexlorOS/platform/UserDefaults.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexlor {

// What this computer remembers for local sessions, in the user defaults: the folder bound to each
// project, the local sessions to resume at the next launch, and the runner id under which it
// claims sessions. Nothing is cached: every read goes to the defaults, every change writes the
// whole value back, so two instances on the same defaults always agree.
class LocalWorkspaceBindings {
public:
    struct KnownSession {
        QString sessionId;
        QString workspaceId;
        bool operator==(const KnownSession &) const = default;
        VEXLOR_FIELDS(KnownSession, sessionId, workspaceId)
    };

    // The computer's user-facing name, or nothing when it has none.
    using HostNameProvider = std::function<std::optional<QString>()>;

    static inline const QString foldersKey = QStringLiteral("localRuntime.folders");
    static inline const QString sessionsKey = QStringLiteral("localRuntime.sessions");
    static inline const QString runnerIdKey = QStringLiteral("localRuntime.runnerId");

    // The pretty host name when the system has one, else the host name; nothing when both are empty.
    static std::optional<QString> currentHostName();

    explicit LocalWorkspaceBindings(std::shared_ptr<UserDefaults> defaults,
                                    std::shared_ptr<FolderChoosing> chooser = {},
                                    HostNameProvider hostName = &LocalWorkspaceBindings::currentHostName);

    // The bound folder, only while its path names an existing directory.
    std::optional<QUrl> folder(const QString &workspaceId) const;
    // The stored path as it is, without looking at the disk.
    std::optional<QString> storedFolderPath(const QString &workspaceId) const;
    void setFolder(const QUrl &folder, const QString &workspaceId);
    // Calls `observer` with the project's id after every folder bound through this object (or a
    // copy's chooser), as long as `context` lives. Main thread only.
    void observeFolders(const QObject *context, std::function<void(const QString &workspaceId)> observer);
    void clearFolder(const QString &workspaceId);
    // Asks the user for a folder and binds it; nothing (and no change) when the user cancels.
    QCoro::Task<std::optional<QUrl>> chooseFolder(QString workspaceId,
                                                  std::optional<QString> displayName = std::nullopt);

    std::vector<KnownSession> knownSessions() const;
    // Adds the session at the end of the known list, moving it there when it is already known.
    void rememberSession(const QString &sessionId, const QString &workspaceId);
    void forgetSession(const QString &sessionId);

    QString runnerDisplayName() const;
    // Made once, on first use, and kept for good.
    QString runnerId();

    const std::shared_ptr<UserDefaults> &defaults() const { return m_defaults; }

private:
    struct FolderObservers {
        std::vector<std::pair<QPointer<const QObject>, std::function<void(const QString &)>>> list;
        void notify(const QString &workspaceId);
    };

    std::shared_ptr<UserDefaults> m_defaults;
    std::shared_ptr<FolderObservers> m_folderObservers = std::make_shared<FolderObservers>();
    std::shared_ptr<FolderChoosing> m_chooser;
    HostNameProvider m_hostName;
};

} // namespace vexlor
