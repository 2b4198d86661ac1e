#include "VexlorOS/platform/InstanceLock.h"

#include "VexlorOS/platform/PlatformLogging.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

QString described(int error)
{
    return QString::fromLocal8Bit(std::system_category().message(error));
}

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return u"."_s;
    return slash == 0 ? u"/"_s : path.first(slash);
}

int openRetrying(const char *path, int flags, mode_t mode = 0)
{
    int fd = -1;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Says who holds the lock, as lock files have always read: the process id, the program's name and
// the host, a line each.
void writeHolder(int fd)
{
    const QByteArray holder = QByteArray::number(qint64(::getpid())) + '\n' +
                              QCoreApplication::applicationName().toUtf8() + '\n' +
                              QSysInfo::machineHostName().toUtf8() + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, holder.constData(), size_t(holder.size()), 0) != holder.size())
        qCWarning(lcPlatform) << "Could not write the link lock's holder";
}

} // namespace

InstanceLock::InstanceLock(QString path) : m_path(std::move(path)) {}

InstanceLock::~InstanceLock()
{
    unlock();
}

InstanceLock::Result InstanceLock::fail(QString why)
{
    m_failure = std::move(why);
    return Result::failed;
}

InstanceLock::Result InstanceLock::tryLock()
{
    if (isLocked())
        return Result::held;
    m_failure.clear();
    const QByteArray encoded = QFile::encodeName(m_path);
    const QString what = u"the link socket's lock file"_s;
    // A few rounds: what was in the way, or a file another start removed just as this one opened
    // it, is looked at again at once.
    bool madeOpenable = false;
    for (int round = 0; round < 4; ++round) {
        // Never blocks (a pipe opens at once for reading and writing), never through a link.
        FileDescriptor file(
            openRetrying(encoded.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
        if (!file) {
            const int error = errno;
            struct stat found {};
            const bool exists = ::lstat(encoded.constData(), &found) == 0;
            if (exists && S_ISREG(found.st_mode) && (error == EACCES || error == EPERM)) {
                // A lock file made unreadable: this user's own is made readable again (its holder,
                // if any, keeps its lock through its open file); another user's is not this
                // app's to change.
                if (found.st_uid != ::geteuid())
                    return fail(m_path + u" belongs to another user and cannot be opened: remove it"_s);
                if (madeOpenable || ::fchmodat(AT_FDCWD, encoded.constData(), 0600, AT_SYMLINK_NOFOLLOW) != 0)
                    return fail(u"cannot open "_s + m_path + u" ("_s + described(error) + u"): remove it"_s);
                madeOpenable = true;
                continue;
            }
            if (!exists || S_ISREG(found.st_mode))
                return fail(u"cannot make "_s + what + u" "_s + m_path + u": "_s + described(error));
            // A link, a folder or a socket: no lock a holder could keep.
            const Cleared cleared = clearPath(m_path, true, what);
            if (cleared.busy)
                return Result::taken; // another start is at it: asked again shortly
            if (cleared.failure)
                return fail(*cleared.failure);
            continue;
        }
        struct stat opened {};
        if (::fstat(file.get(), &opened) != 0)
            return fail(u"cannot read "_s + m_path + u": "_s + described(errno));
        if (!S_ISREG(opened.st_mode)) {
            // A pipe (or a device): opened without waiting, and no lock either.
            file.reset();
            const Cleared cleared = clearPath(m_path, true, what);
            if (cleared.busy)
                return Result::taken;
            if (cleared.failure)
                return fail(*cleared.failure);
            continue;
        }
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK || errno == EINTR)
                return Result::taken;
            return fail(u"cannot lock "_s + m_path + u": "_s + described(errno));
        }
        // Locked, but maybe a file another start has just removed: only the one at the path counts.
        struct stat named {};
        if (::lstat(encoded.constData(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
            continue;
        writeHolder(file.get());
        m_file = std::move(file);
        return Result::held;
    }
    return fail(m_path + u" keeps changing: remove it"_s);
}

void InstanceLock::unlock()
{
    if (!m_file)
        return;
    // Removed while still locked, and only while it is still this lock's own file.
    const QByteArray encoded = QFile::encodeName(m_path);
    struct stat opened {};
    struct stat named {};
    if (::fstat(m_file.get(), &opened) == 0 && ::lstat(encoded.constData(), &named) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
        ::unlink(encoded.constData());
    m_file.reset();
}

InstanceLock::Cleared InstanceLock::clearPath(const QString &path, bool keepFiles, const QString &what)
{
    const QString folder = folderOf(path);
    const QByteArray name = QFile::encodeName(path.sliced(path.lastIndexOf(u'/') + 1));
    FileDescriptor directory(openRetrying(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory)
        return {false, u"cannot open "_s + folder + u": "_s + described(errno)};
    // Starts clearing the same path take turns: one could otherwise remove the lock file another
    // has just made where the first saw a link.
    if (::flock(directory.get(), LOCK_EX | LOCK_NB) != 0)
        return {errno == EWOULDBLOCK, errno == EWOULDBLOCK
                                          ? std::nullopt
                                          : std::optional(u"cannot lock "_s + folder + u": "_s + described(errno))};
    struct stat found {};
    if (::fstatat(directory.get(), name.constData(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return {};
        return {false, u"cannot look at "_s + path + u": "_s + described(errno)};
    }
    if (keepFiles && S_ISREG(found.st_mode))
        return {};
    if (S_ISDIR(found.st_mode)) {
        if (::unlinkat(directory.get(), name.constData(), AT_REMOVEDIR) == 0) {
            qCInfo(lcPlatform) << "Removed an empty folder where" << what << "belongs";
            return {};
        }
        if (errno == ENOTEMPTY || errno == EEXIST)
            return {false, path + u" is a folder with files in it where "_s + what + u" belongs: remove it"_s};
        return {false, path + u" is a folder where "_s + what + u" belongs, and cannot be removed ("_s +
                           described(errno) + u"): remove it"_s};
    }
    if (::unlinkat(directory.get(), name.constData(), 0) != 0)
        return {false, u"cannot remove "_s + path + u" where "_s + what + u" belongs: "_s + described(errno)};
    qCInfo(lcPlatform) << "Removed something where" << what << "belongs";
    return {};
}

bool InstanceLock::socketAnswers(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    // Only a socket at the path itself is a door: connecting would follow a link to any other.
    struct stat found {};
    if (::lstat(encoded.constData(), &found) != 0 || !S_ISSOCK(found.st_mode))
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (encoded.isEmpty() || size_t(encoded.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket)
        return false;
    int result = 0;
    do {
        result = ::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    } while (result != 0 && errno == EINTR);
    // A full queue still means a listener: a busy instance, not a dead one.
    return result == 0 || errno == EAGAIN || errno == EINPROGRESS;
}

} // namespace vexlor
