#include "VexlorOS/local_runtime/LocalFolderAccess.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <limits>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace vexlor {

namespace {

// As the system's own limit on links in one lookup.
constexpr int maxLinks = 40;

// Opens `name` in the directory `at` for its path only: a link is opened as the link, a named
// pipe or a device is not opened at all, and nothing is read.
int openPath(int at, const char *name, int more = 0)
{
    int fd = -1;
    do {
        fd = ::openat(at, name, O_PATH | O_NOFOLLOW | O_CLOEXEC | more);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

QByteArray parentText(const QByteArray &absolute)
{
    const qsizetype slash = absolute.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : absolute.first(slash);
}

QByteArray joinedText(const QByteArray &folder, const QByteArray &name)
{
    if (folder.endsWith('/'))
        return folder + name;
    return folder + '/' + name;
}

// The text of the link opened (for its path only) as `link`; empty with `error` set when it
// cannot be read.
QByteArray linkText(int link, int &error)
{
    QByteArray text(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlinkat(link, "", text.data(), size_t(text.size()));
    if (length < 0) {
        error = errno;
        return {};
    }
    if (length >= text.size()) {
        error = ENAMETOOLONG;
        return {};
    }
    text.truncate(length);
    return text;
}

// One directory of the walk, or, last, the target.
struct Step {
    FileDescriptor fd;
    struct stat status {};
    QByteArray name;
};

// The directories from where the walk stands back to where it started, each opened from the one
// before it (the first from the bound folder, the system's root, or the parent of either that ".."
// led to).
struct Walk {
    std::vector<Step> steps;
    QByteArray startText; // the real path of steps[0]

    int startAt(FileDescriptor fd, QByteArray text)
    {
        steps.clear();
        Step start;
        start.fd = std::move(fd);
        if (!start.fd || ::fstat(start.fd.get(), &start.status) != 0)
            return errno ? errno : EBADF;
        steps.push_back(std::move(start));
        startText = std::move(text);
        return 0;
    }

    // ".." goes back the way the walk came, and from where it started to that folder's parent
    // as the system has it now.
    int up()
    {
        if (steps.size() > 1) {
            steps.pop_back();
            return 0;
        }
        FileDescriptor parent(openPath(steps.front().fd.get(), "..", O_DIRECTORY));
        if (!parent)
            return errno;
        return startAt(std::move(parent), parentText(startText));
    }

    QByteArray text() const
    {
        QByteArray path = startText;
        for (size_t index = 1; index < steps.size(); ++index)
            path = joinedText(path, steps[index].name);
        return path;
    }
};

template <class Call> ssize_t retried(const Call &call)
{
    ssize_t result = -1;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t now =
            retried([&] { return ::write(fd, bytes.constData() + written, size_t(bytes.size() - written)); });
        if (now <= 0)
            return false;
        written += now;
    }
    return true;
}

// A name no other write is using, hidden from listings, short enough for any file name limit.
QByteArray temporaryName()
{
    return ".vexlor-write-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

} // namespace

QString LocalFolderAccess::Location::fileName() const
{
    return QFile::decodeName(realPath.sliced(realPath.lastIndexOf('/') + 1));
}

LocalFolderAccess::LocalFolderAccess(const QString &folder) : m_folder(QFile::encodeName(folder))
{
    m_root.reset(::open(m_folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    if (!m_root || ::fstat(m_root.get(), &status) != 0) {
        m_rootError = errno ? errno : EBADF;
        m_root.reset();
        return;
    }
    m_rootDevice = status.st_dev;
    m_rootInode = status.st_ino;
    // For texts only: what is opened goes through the descriptor.
    if (char *real = ::realpath(m_folder.constData(), nullptr)) {
        m_realFolder = QByteArray(real);
        std::free(real);
    } else {
        m_realFolder = m_folder;
    }
}

LocalFolderAccess::Location LocalFolderAccess::locate(const QString &path) const
{
    Location location;
    const QByteArray encoded = QFile::encodeName(path);
    const bool absolute = encoded.startsWith('/');
    if (!m_root) {
        // Without the folder nothing is inside; an absolute path elsewhere is still outside.
        location.error = m_rootError;
        location.realPath = absolute ? encoded : joinedText(m_folder, encoded);
        if (absolute && encoded != m_folder && !encoded.startsWith(QByteArray(m_folder + '/')))
            location.state = Location::State::outside;
        return location;
    }
    const auto fromSystemRoot = [](Walk &walk) {
        return walk.startAt(FileDescriptor(openPath(AT_FDCWD, "/", O_DIRECTORY)), QByteArray("/"));
    };
    Walk walk;
    int error = absolute ? fromSystemRoot(walk)
                         : walk.startAt(FileDescriptor(::fcntl(m_root.get(), F_DUPFD_CLOEXEC, 0)), m_realFolder);

    std::deque<QByteArray> pending;
    for (const QByteArray &part : encoded.split('/'))
        pending.push_back(part);
    QList<QByteArray> missing; // not there (yet): taken as written, ".." included
    int links = 0;
    while (error == 0 && !pending.empty()) {
        const QByteArray part = std::move(pending.front());
        pending.pop_front();
        if (part.isEmpty() || part == ".")
            continue;
        if (part.contains('\0')) {
            error = EINVAL;
            break;
        }
        if (!missing.isEmpty()) {
            if (part == "..")
                missing.removeLast();
            else
                missing.append(part);
            continue;
        }
        if (part == "..") {
            error = walk.up();
            continue;
        }
        const Step &here = walk.steps.back();
        if (!S_ISDIR(here.status.st_mode)) {
            error = ENOTDIR;
            break;
        }
        FileDescriptor next(openPath(here.fd.get(), part.constData()));
        if (!next) {
            if (errno == ENOENT)
                missing.append(part);
            else
                error = errno;
            continue;
        }
        Step step;
        if (::fstat(next.get(), &step.status) != 0) {
            error = errno;
            break;
        }
        if (S_ISLNK(step.status.st_mode)) {
            // Followed by this walk, from the folder that holds it (or from the system's root),
            // never by the system: the text is read from the very link checked.
            if (++links > maxLinks) {
                error = ELOOP;
                break;
            }
            const QByteArray target = linkText(next.get(), error);
            if (error)
                break;
            const QList<QByteArray> parts = target.split('/');
            pending.insert(pending.begin(), parts.begin(), parts.end());
            if (target.startsWith('/'))
                error = fromSystemRoot(walk);
            continue;
        }
        step.fd = std::move(next);
        step.name = part;
        walk.steps.push_back(std::move(step));
    }

    // Inside when the walk passes through the bound folder itself.
    const bool inside = std::any_of(walk.steps.begin(), walk.steps.end(), [this](const Step &step) {
        return step.status.st_dev == m_rootDevice && step.status.st_ino == m_rootInode;
    });
    location.realPath = walk.text();
    for (const QByteArray &part : missing)
        location.realPath = joinedText(location.realPath, part);
    if (!inside) {
        location.state = Location::State::outside;
        return location;
    }
    if (error) {
        location.error = error;
        return location;
    }
    location.state = Location::State::inside;
    if (!missing.isEmpty()) {
        location.holder = std::move(walk.steps.back().fd);
        location.missing = std::move(missing);
        return location;
    }
    Step &target = walk.steps.back();
    location.status = target.status;
    location.name = target.name;
    location.target = std::move(target.fd);
    if (walk.steps.size() > 1)
        location.holder = std::move(walk.steps[walk.steps.size() - 2].fd);
    return location;
}

std::variant<FileDescriptor, int> LocalFolderAccess::open(const Location &location)
{
    if (!location.exists())
        return ENOENT;
    if (S_ISDIR(location.status.st_mode))
        return EISDIR;
    // Only regular files: a named pipe would wait for a writer, a device may never end.
    if (!S_ISREG(location.status.st_mode) || !location.holder)
        return EINVAL;
    FileDescriptor file(::openat(location.holder.get(), location.name.constData(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file)
        return errno;
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0)
        return errno;
    // Replaced since the walk looked at it: not the file checked.
    if (opened.st_dev != location.status.st_dev || opened.st_ino != location.status.st_ino)
        return ESTALE;
    return file;
}

std::variant<QByteArray, int> LocalFolderAccess::read(const Location &location, qint64 limit)
{
    std::variant<FileDescriptor, int> opened = open(location);
    if (const int *error = std::get_if<int>(&opened))
        return *error;
    const FileDescriptor &file = std::get<FileDescriptor>(opened);
    QByteArray bytes;
    const qint64 wanted = limit < std::numeric_limits<qint64>::max() ? limit + 1 : limit;
    bytes.reserve(qsizetype(std::min<qint64>(wanted, std::max<qint64>(location.status.st_size, 0) + 1)));
    char chunk[64 * 1024];
    while (bytes.size() < wanted) {
        const size_t room = size_t(std::min<qint64>(qint64(sizeof chunk), wanted - bytes.size()));
        const ssize_t got = retried([&] { return ::read(file.get(), chunk, room); });
        if (got < 0)
            return errno;
        if (got == 0)
            break;
        bytes.append(chunk, got);
    }
    return bytes;
}

bool LocalFolderAccess::isWritable(const Location &location)
{
    if (!location.exists())
        return true;
    // The very file the walk checked, with the process's effective rights.
    if (::faccessat(location.target.get(), "", W_OK, AT_EACCESS | AT_EMPTY_PATH) == 0)
        return true;
    return errno != EACCES && errno != EPERM && errno != EROFS;
}

std::optional<int> LocalFolderAccess::replace(Location &location, const QByteArray &bytes)
{
    if (location.isDirectory())
        return EISDIR;
    if (!location.holder)
        return EINVAL;
    // The folder to write in: the target's own, made step by step below the deepest one there.
    FileDescriptor made;
    int folder = location.holder.get();
    QByteArray name = location.name;
    mode_t mode = 0666; // less the user's mask, as for any new file
    bool keepMode = false;
    if (location.exists()) {
        if (S_ISREG(location.status.st_mode)) {
            mode = location.status.st_mode & 07777;
            keepMode = true;
        }
    } else {
        for (qsizetype index = 0; index + 1 < location.missing.size(); ++index) {
            const QByteArray &part = location.missing.at(index);
            if (::mkdirat(folder, part.constData(), 0777) != 0 && errno != EEXIST)
                return errno;
            // Opened as made: something else put there meanwhile is refused, a link included.
            made = FileDescriptor(openPath(folder, part.constData(), O_DIRECTORY));
            if (!made)
                return errno == ELOOP ? ENOTDIR : errno;
            folder = made.get();
        }
        name = location.missing.last();
    }

    FileDescriptor temporary;
    QByteArray temporaryPart;
    for (int attempt = 0; attempt < 16 && !temporary; ++attempt) {
        temporaryPart = temporaryName();
        temporary.reset(
            ::openat(folder, temporaryPart.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!temporary && errno != EEXIST)
            return errno;
    }
    if (!temporary)
        return EEXIST;
    const auto fail = [&](int error) -> std::optional<int> {
        ::unlinkat(folder, temporaryPart.constData(), 0);
        return error;
    };
    if (keepMode && ::fchmod(temporary.get(), mode) != 0)
        return fail(errno);
    if (!writeAll(temporary.get(), bytes) || ::fsync(temporary.get()) != 0)
        return fail(errno);
    if (::close(temporary.release()) != 0)
        return fail(errno);
    // Replaces whatever has the name now, a link put there included, and never follows it.
    if (::renameat(folder, temporaryPart.constData(), folder, name.constData()) != 0)
        return fail(errno);
    return std::nullopt;
}

std::variant<std::vector<LocalFolderAccess::Entry>, int> LocalFolderAccess::list(const Location &location)
{
    if (!location.exists())
        return ENOENT;
    if (!S_ISDIR(location.status.st_mode))
        return ENOTDIR;
    FileDescriptor opened(::openat(location.target.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened)
        return errno;
    DIR *directory = ::fdopendir(opened.get());
    if (!directory)
        return errno;
    opened.release(); // the stream closes it
    std::vector<Entry> entries;
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(directory);
        if (!entry) {
            error = errno;
            break;
        }
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        bool isDirectory = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            // A link to a folder counts as a folder, as it always has: only its kind is asked.
            struct stat status {};
            isDirectory = ::fstatat(::dirfd(directory), entry->d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
        }
        entries.push_back({name, isDirectory});
    }
    ::closedir(directory);
    if (error)
        return error;
    return entries;
}

QString LocalFolderAccess::describe(int error)
{
    return QString::fromLocal8Bit(std::system_category().message(error));
}

} // namespace vexlor
