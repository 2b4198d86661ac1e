#pragma once

#include "VexlorOS/platform/FileDescriptor.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <sys/stat.h>

namespace vexlor {

// The bound folder of a local session, held open, and every path the file tools take opened
// beneath that descriptor.
//
// A path is walked one component at a time, each opened relative to the directory reached before
// it and never through a symbolic link: a link is read, and its text walked the same way. What is
// finally read, written or listed is the very object the walk checked, so a folder swapped for a
// link after the check (by a command of the session's own shell, say) cannot lead a tool out. A
// path is inside when its walk passes through the bound folder itself (the same directory on
// disk), however it is spelt: relative, absolute, through "..", or through a link whose target
// stays inside, absolute targets included.
class LocalFolderAccess {
public:
    // Opens `folder` (its own links followed: the user chose it).
    explicit LocalFolderAccess(const QString &folder);

    // Where a path leads.
    struct Location {
        enum class State {
            inside,
            outside,
            failed, // the walk stopped inside the folder: `error` says why
        };
        State state = State::failed;
        int error = 0;
        // The real absolute path, for texts shown and the search's target.
        QByteArray realPath;
        // The target itself (opened for its path only), when it exists.
        FileDescriptor target;
        struct stat status {};
        // The directory that holds the target and the target's name in it; for a target that does
        // not exist yet, the deepest directory that does, and the names still missing below it
        // (the last one the target's). No holder when the target is a directory the walk started
        // from or reached through "..".
        FileDescriptor holder;
        QByteArray name;
        QList<QByteArray> missing;

        bool exists() const { return target.isValid(); }
        bool isDirectory() const { return exists() && S_ISDIR(status.st_mode); }
        QString fileName() const;
    };

    // Walks `path`: absolute when it begins with "/", else from the bound folder ("" is the
    // folder itself). Opens nothing but directories and links on the way, for their path only.
    Location locate(const QString &path) const;
    // The bound folder itself, held open for its path only; invalid when it could not be opened.
    const FileDescriptor &root() const { return m_root; }

    // The regular file at `location` opened for reading: the very file the walk checked, or the
    // error number when it cannot be (not a regular file, replaced meanwhile, unreadable).
    static std::variant<FileDescriptor, int> open(const Location &location);

    // The whole content of the regular file at `location`, at most `limit` bytes (one more tells
    // that it is larger); the error number when it cannot be read.
    static std::variant<QByteArray, int> read(const Location &location, qint64 limit);
    // Whether this process may write the file at `location`, as the system judges it (the file's
    // permissions, its file system): a file the user made read-only is theirs to keep. True when
    // there is no file yet.
    static bool isWritable(const Location &location);
    // Replaces the file at `location` with `bytes` in one step (a temporary file beside it, renamed
    // over it), making the missing folders first. The error number when that fails.
    static std::optional<int> replace(Location &location, const QByteArray &bytes);

    struct Entry {
        QByteArray name;
        bool isDirectory = false;
    };
    // The entries of the directory at `location`, hidden ones included; the error number when it
    // cannot be listed.
    static std::variant<std::vector<Entry>, int> list(const Location &location);

    // The description of an error number, as the system words it.
    static QString describe(int error);

private:
    QByteArray m_folder;
    QByteArray m_realFolder;
    FileDescriptor m_root;
    dev_t m_rootDevice = 0;
    ino_t m_rootInode = 0;
    int m_rootError = 0;
};

} // namespace vexlor
