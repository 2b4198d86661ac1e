/*
 * Keeps a computer's local bindings in UserDefaults: which folder belongs to which workspace,
 * which sessions are known, and the runner's id. Folders and sessions are each stored as one whole
 * value, so a change reads it, edits the copy and writes it all back. Values of an unexpected type
 * read as empty instead of failing. Setting or choosing a folder stores the binding first and then
 * tells the folder observers, so an observer that reads the folder back finds the new one.
 */
#include "VexlorOS/local_runtime/LocalWorkspaceBindings.h"

#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/model/JSONCoding.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QUuid>
#include <QVariantMap>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vexlor {
namespace {

using FolderMap = QMap<QString, QString>;

// A map holding anything but text reads as empty as a whole: a half-trusted map could bind a
// project to a path nobody chose.
FolderMap readFolders(const UserDefaults &defaults)
{
    // A key never written gives an invalid QVariant, which fails this type test too and so reads
    // as no bindings.
    const QVariant stored = defaults.value(LocalWorkspaceBindings::foldersKey);
    if (stored.typeId() != QMetaType::QVariantMap)
        return {};
    FolderMap folders;
    const QVariantMap map = stored.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return {};
        folders.insert(it.key(), it.value().toString());
    }
    return folders;
}

// Stored as a QVariantMap of strings because readFolders accepts nothing else; another container
// type would read back as empty.
void writeFolders(UserDefaults &defaults, const FolderMap &folders)
{
    QVariantMap map;
    for (auto it = folders.cbegin(); it != folders.cend(); ++it)
        map.insert(it.key(), it.value());
    defaults.setValue(LocalWorkspaceBindings::foldersKey, map);
}

std::vector<LocalWorkspaceBindings::KnownSession> readSessions(const UserDefaults &defaults)
{
    const QVariant stored = defaults.value(LocalWorkspaceBindings::sessionsKey);
    if (stored.typeId() != QMetaType::QByteArray)
        return {};
    try {
        // The view points into the temporary returned by toByteArray(), which lives only to the
        // end of this full expression, so the decoding has to finish within it.
        return decodeJSON<std::vector<LocalWorkspaceBindings::KnownSession>>(QByteArrayView(stored.toByteArray()));
    } catch (const std::exception &) {
        return {};
    }
}

void writeSessions(UserDefaults &defaults, const std::vector<LocalWorkspaceBindings::KnownSession> &sessions)
{
    QByteArray data;
    try {
        data = encodeJSON(sessions);
    } catch (const std::exception &) {
        return; // an unencodable list leaves the stored one as it was
    }
    defaults.setValue(LocalWorkspaceBindings::sessionsKey, data);
}

// A free function over UserDefaults, so that chooseFolder can call it after its wait without using
// the object. An earlier path for the same workspace is replaced. A URL that is not a local file
// gives an empty path, which storedFolderPath reports as unbound.
void bindFolder(UserDefaults &defaults, const QUrl &folder, const QString &workspaceId)
{
    FolderMap folders = readFolders(defaults);
    folders.insert(workspaceId, folder.toLocalFile());
    writeFolders(defaults, folders);
}

// PRETTY_HOSTNAME of /etc/machine-info, the name the user gave this computer ("Team Mac Mini").
std::optional<QString> prettyHostName()
{
    QFile file(u"/etc/machine-info"_s);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(u"PRETTY_HOSTNAME="_s))
            continue;
        // 16 is the length of "PRETTY_HOSTNAME=".
        QString value = line.mid(16);
        // Strips one pair of matching quotes: "Team Mac Mini" with its quotes is 15 characters,
        // and mid(1, 13) leaves the name. The size test keeps a lone quote from counting as its
        // own partner.
        if (value.size() >= 2 && (value.startsWith(u'"') || value.startsWith(u'\'')) && value.endsWith(value.front()))
            value = value.mid(1, value.size() - 2);
        // An empty value, quoted or not, does not end the search; a later line may still supply
        // the name.
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> LocalWorkspaceBindings::currentHostName()
{
    if (auto pretty = prettyHostName())
        return pretty;
    const QString host = QSysInfo::machineHostName();
    if (host.isEmpty())
        return std::nullopt;
    return host;
}

// `defaults` must not be null, since the methods dereference it unchecked. `chooser` may be null;
// chooseFolder then gives no folder.
LocalWorkspaceBindings::LocalWorkspaceBindings(std::shared_ptr<UserDefaults> defaults,
                                               std::shared_ptr<FolderChoosing> chooser, HostNameProvider hostName)
    : m_defaults(std::move(defaults)), m_chooser(std::move(chooser)), m_hostName(std::move(hostName))
{
}

// Checks the disk on each call and leaves the binding alone, so a folder that is missing now is
// returned again once it is back. storedFolderPath gives the path without that check.
std::optional<QUrl> LocalWorkspaceBindings::folder(const QString &workspaceId) const
{
    const auto path = storedFolderPath(workspaceId);
    if (!path)
        return std::nullopt;
    const QFileInfo info(*path);
    if (!info.exists() || !info.isDir())
        return std::nullopt;
    return QUrl::fromLocalFile(*path);
}

std::optional<QString> LocalWorkspaceBindings::storedFolderPath(const QString &workspaceId) const
{
    const FolderMap folders = readFolders(*m_defaults);
    const auto it = folders.constFind(workspaceId);
    if (it == folders.cend() || it.value().isEmpty())
        return std::nullopt;
    return it.value();
}

void LocalWorkspaceBindings::setFolder(const QUrl &folder, const QString &workspaceId)
{
    bindFolder(*m_defaults, folder, workspaceId);
    m_folderObservers->notify(workspaceId);
}

// The observer lasts as long as its context: notify drops entries whose context reads as null, so
// one registered with a null context is never called.
void LocalWorkspaceBindings::observeFolders(const QObject *context,
                                            std::function<void(const QString &workspaceId)> observer)
{
    m_folderObservers->list.emplace_back(context, std::move(observer));
}

void LocalWorkspaceBindings::FolderObservers::notify(const QString &workspaceId)
{
    std::erase_if(list, [](const auto &entry) { return !entry.first; });
    // A copy: an observer may add another.
    const auto current = list;
    // The context is tested again right before the call, since an observer called earlier in this
    // loop may have ended it. Observers added during the loop are first called at the next notify.
    for (const auto &[context, observer] : current)
        if (context)
            observer(workspaceId);
}

// Clearing a workspace that has no binding leaves the map's content the same. Observers are not
// called here.
void LocalWorkspaceBindings::clearFolder(const QString &workspaceId)
{
    FolderMap folders = readFolders(*m_defaults);
    folders.remove(workspaceId);
    writeFolders(*m_defaults, folders);
}

QCoro::Task<std::optional<QUrl>> LocalWorkspaceBindings::chooseFolder(QString workspaceId,
                                                                      std::optional<QString> displayName)
{
    // Everything the binding needs is copied out first: the chooser may stay open for minutes,
    // and nothing after the wait touches this object.
    auto chooser = m_chooser;
    auto defaults = m_defaults;
    auto observers = m_folderObservers;
    if (!chooser)
        co_return std::nullopt;
    // The dialog's title, with the project's name as the service gave it bounded to a line.
    FolderChoiceRequest request{u"Choose the folder for "_s +
                                    boundedText(displayName.value_or(workspaceId), TextLines::one) +
                                    u" on this computer"_s,
                                u"Use Folder"_s};
    const std::optional<QString> chosen = co_await chooser->chooseFolder(std::move(request));
    // A dismissed or empty choice leaves any earlier binding in place and notifies nobody.
    if (!chosen || chosen->isEmpty())
        co_return std::nullopt;
    const QUrl url = QUrl::fromLocalFile(*chosen);
    // The same two steps as setFolder, done on the local copies.
    bindFolder(*defaults, url, workspaceId);
    observers->notify(workspaceId);
    co_return url;
}

std::vector<LocalWorkspaceBindings::KnownSession> LocalWorkspaceBindings::knownSessions() const
{
    return readSessions(*m_defaults);
}

// Keeps one entry per session id and puts it last. With (s1, w1), (s2, w1) stored, remembering s1
// for w2 gives (s2, w1), (s1, w2).
void LocalWorkspaceBindings::rememberSession(const QString &sessionId, const QString &workspaceId)
{
    auto sessions = readSessions(*m_defaults);
    std::erase_if(sessions, [&](const KnownSession &known) { return known.sessionId == sessionId; });
    sessions.push_back({sessionId, workspaceId});
    writeSessions(*m_defaults, sessions);
}

void LocalWorkspaceBindings::forgetSession(const QString &sessionId)
{
    auto sessions = readSessions(*m_defaults);
    std::erase_if(sessions, [&](const KnownSession &known) { return known.sessionId == sessionId; });
    writeSessions(*m_defaults, sessions);
}

// Asks for the host name on each call, so it follows a rename of the computer, unlike the stored
// runnerId.
QString LocalWorkspaceBindings::runnerDisplayName() const
{
    if (auto host = m_hostName(); host && !host->isEmpty())
        return *host;
    return u"This Computer"_s;
}

// Made once and then read back, so the id stays the same when the host name changes later.
QString LocalWorkspaceBindings::runnerId()
{
    const QVariant stored = m_defaults->value(runnerIdKey);
    if (stored.typeId() == QMetaType::QString && !stored.toString().isEmpty())
        return stored.toString();

    QString base = u"mac"_s;
    if (auto host = m_hostName(); host && !host->isEmpty())
        base = QString(*host).replace(u' ', u'-').toLower();
    // The first eight characters of the UUID are hex digits before its first dash. Host "Team Mac
    // Mini" gives an id such as team-mac-mini-3F2A91BC; without a host name it starts with mac.
    const QString id = base + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
    m_defaults->setValue(runnerIdKey, id);
    return id;
}

} // namespace vexlor
