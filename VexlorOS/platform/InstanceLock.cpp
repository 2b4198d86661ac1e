#include "VexlorOS/platform/InstanceLock.h"

#include "VexlorOS/platform/PlatformLogging.h"

#include <QByteArray>
#include <QFile>
#include <QLockFile>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vexlor::InstanceLock {

namespace {

// Closes a file descriptor when it goes.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The process id on the lock's first line, when that line is whole and holds nothing else.
std::optional<qint64> holderOf(const QByteArray &contents)
{
    const qsizetype end = contents.indexOf('\n');
    if (end <= 0)
        return std::nullopt;
    bool ok = false;
    const qint64 pid = contents.first(end).toLongLong(&ok);
    if (!ok || pid <= 0 || contents.first(end) != QByteArray::number(pid))
        return std::nullopt;
    return pid;
}

// What the open lock file says, read through its descriptor (at most a few kB).
QByteArray contentsOf(int fd)
{
    QByteArray contents(4096, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < contents.size()) {
        const ssize_t got = ::pread(fd, contents.data() + filled, size_t(contents.size() - filled), off_t(filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += got;
    }
    contents.truncate(filled);
    return contents;
}

// Judged while this start holds the lock file's own lock, so no live holder has it: every holder
// locks its file before it writes its process id, and keeps it locked while it runs (the lock is
// the kernel's, gone with the process however it ends). Who the file names does not matter: a
// process id may be reused by anything, even another copy of this program.
bool isLeftBehind(int fd, const QString &socketPath)
{
    if (!holderOf(contentsOf(fd))) {
        // Unreadable: a holder makes its file a moment before it locks and writes it, so only once
        // its writer has long had the time to.
        struct stat status {};
        if (::fstat(fd, &status) != 0)
            return false;
        const std::time_t now = std::time(nullptr);
        const auto age = std::chrono::seconds(now > status.st_mtime ? now - status.st_mtime : status.st_mtime - now);
        if (age < unreadableGrace)
            return false;
    }
    // Someone at the door is handed over to, whatever the file says.
    return !socketAnswers(socketPath);
}

// Something at the lock's path that is no file (a folder, a link, a pipe) is no lock a holder
// could keep: removed, so the start can make its own. A folder goes only when it is empty; what
// is inside one is left alone.
bool removeIfNoFile(const QByteArray &encoded, const struct stat &named)
{
    if (S_ISDIR(named.st_mode)) {
        if (::rmdir(encoded.constData()) != 0)
            return false;
    } else if (::unlink(encoded.constData()) != 0) {
        return false;
    }
    qCInfo(lcPlatform) << "Removed something at the link lock's path that was not a lock file";
    return true;
}

} // namespace

bool socketAnswers(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (encoded.isEmpty() || size_t(encoded.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0)
        return false;
    int result = 0;
    do {
        result = ::connect(socket.fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    } while (result != 0 && errno == EINTR);
    // A full queue still means a listener: a busy instance, not a dead one.
    return result == 0 || errno == EAGAIN || errno == EINPROGRESS;
}

bool removeIfLeftBehind(const QString &lockPath, const QString &socketPath)
{
    // The same guard QLockFile takes to remove a stale lock, so two starts never both remove.
    QLockFile guard(lockPath + u".rmlock"_s);
    if (!guard.tryLock(0))
        return false;
    const QByteArray encoded = QFile::encodeName(lockPath);
    struct stat found {};
    if (::lstat(encoded.constData(), &found) != 0)
        return errno == ENOENT; // gone meanwhile: the next try takes it
    if (!S_ISREG(found.st_mode))
        return removeIfNoFile(encoded, found);
    Descriptor lock{::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
    if (lock.fd < 0)
        return errno == ENOENT; // gone meanwhile: the next try takes it
    // A live holder keeps its file locked; a file still being written is locked a moment after.
    if (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    struct stat opened {};
    struct stat named {};
    if (::fstat(lock.fd, &opened) != 0 || ::stat(encoded.constData(), &named) != 0 || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino)
        return false; // replaced meanwhile: judged again at the next try
    // Judged on what is locked now, not on an earlier look.
    if (!isLeftBehind(lock.fd, socketPath))
        return false;
    if (::unlink(encoded.constData()) != 0)
        return false;
    qCInfo(lcPlatform) << "Removed a link lock file that no running process holds";
    return true;
}

} // namespace vexlor::InstanceLock
