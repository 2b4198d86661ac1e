#include "VexlorOS/platform/InstanceLock.h"

#include "VexlorOS/platform/PlatformLogging.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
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

// The executable a process runs, as /proc names it (without the mark of a file replaced since).
QString executableOf(const QString &pid)
{
    QString target = QFile::symLinkTarget(u"/proc/"_s + pid + u"/exe"_s);
    if (target.endsWith(u" (deleted)"_s))
        target.chop(10);
    if (!target.isEmpty())
        return target;
    // Another user's process hides its executable; its command line still names the program.
    QFile cmdline(u"/proc/"_s + pid + u"/cmdline"_s);
    if (!cmdline.open(QIODevice::ReadOnly))
        return {};
    const QByteArray first = cmdline.read(4096).split('\0').value(0);
    return QFile::decodeName(first);
}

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

bool isLeftBehind(int fd, const QString &socketPath)
{
    if (const std::optional<qint64> holder = holderOf(contentsOf(fd))) {
        if (isRunningVexlorOS(*holder))
            return false;
    } else {
        // Unreadable: only once its writer has long had the time to write it.
        struct stat status {};
        if (::fstat(fd, &status) != 0)
            return false;
        const std::time_t now = std::time(nullptr);
        const auto age = std::chrono::seconds(now > status.st_mtime ? now - status.st_mtime : status.st_mtime - now);
        if (age < unreadableGrace)
            return false;
    }
    return !socketAnswers(socketPath);
}

} // namespace

bool isRunningVexlorOS(qint64 pid)
{
    // This process is only starting: a lock naming it was left by an earlier process of that id.
    if (pid <= 0 || pid == qint64(::getpid()))
        return false;
    const QString theirs = executableOf(QString::number(pid));
    if (theirs.isEmpty())
        return false;
    const QString ours = executableOf(u"self"_s);
    // The same program even when another build of it runs from elsewhere.
    return theirs == ours || QFileInfo(theirs).fileName() == QFileInfo(ours).fileName();
}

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
    Descriptor lock{::open(encoded.constData(), O_RDONLY | O_CLOEXEC)};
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
    qCInfo(lcPlatform) << "Removed a link lock file left behind by a process that is gone";
    return true;
}

} // namespace vexlor::InstanceLock
