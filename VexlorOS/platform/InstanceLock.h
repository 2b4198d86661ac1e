#pragma once

#include "VexlorOS/platform/FileDescriptor.h"

#include <QString>

#include <optional>

namespace vexlor {

// The lock that says which process is the running instance: the kernel's advisory lock (flock) on
// a file beside the link socket, which every holder keeps on its open file while it runs and the
// kernel releases however the holder ends. The lock's own state decides, never the process id the
// file names (that id may since belong to any program, another copy of this one included), nor
// the file's age or contents: a file nobody holds that way is free, whatever it says.
//
// Nothing here waits or follows a link: the file is opened without blocking (a pipe put at its
// path would otherwise stop the start for good) and never through a link. What is at the lock's
// path and cannot be a lock (a link, a pipe, a socket, an empty folder) is removed; a folder with
// files in it is left alone and named in the failure, as is a file of another user.
class InstanceLock {
public:
    explicit InstanceLock(QString path);
    ~InstanceLock(); // unlocks

    enum class Result {
        held,   // this process holds it now
        taken,  // a live process holds it
        failed, // it cannot be had here: failure() says why
    };
    // Takes the lock when nobody holds it. Never waits.
    Result tryLock();
    // Removes the file (when it is still this lock's) and lets go of the lock.
    void unlock();
    bool isLocked() const { return m_file.isValid(); }
    const QString &path() const { return m_path; }
    // Why the last tryLock() failed, in plain words naming what to remove where that helps.
    const QString &failure() const { return m_failure; }

    // Makes room at `path` for something new: whatever is there goes, except a folder with files
    // in it and, with `keepFiles`, a regular file. Never follows a link.
    struct Cleared {
        bool busy = false;              // another start is clearing it right now: ask again
        std::optional<QString> failure; // why it stays, in plain words
    };
    static Cleared clearPath(const QString &path, bool keepFiles, const QString &what);

    // Whether something listens on the local socket at `path` (a connection is taken, or waits in
    // its queue). Asks without waiting.
    static bool socketAnswers(const QString &path);

private:
    Result fail(QString why);

    QString m_path;
    FileDescriptor m_file;
    QString m_failure;
};

} // namespace vexlor
