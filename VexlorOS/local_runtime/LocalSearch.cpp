#include "VexlorOS/local_runtime/LocalSearch.h"

#include <QFile>
#include <QStandardPaths>

#include <fnmatch.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fcntl.h>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

long landlockVersion()
{
    static const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return version;
}

constexpr __u64 readAccess = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

bool allowBeneath(int ruleset, int fd, const struct stat &status)
{
    landlock_path_beneath_attr beneath{};
    // A file takes only the rights of a file.
    beneath.allowed_access = S_ISDIR(status.st_mode) ? readAccess : __u64(LANDLOCK_ACCESS_FS_READ_FILE);
    beneath.parent_fd = fd;
    return ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0;
}

// Allows what `path` names now (a link followed: the rule holds the object, not the name).
void allowPath(int ruleset, const QByteArray &path)
{
    const FileDescriptor fd(::open(path.constData(), O_PATH | O_CLOEXEC));
    struct stat status {};
    if (fd && ::fstat(fd.get(), &status) == 0)
        allowBeneath(ruleset, fd.get(), status);
}

} // namespace

bool LocalSearchConfinement::isAvailable()
{
    return landlockVersion() >= 1;
}

std::map<QString, QString> LocalSearchConfinement::loaderListing()
{
    return {{u"LD_TRACE_LOADED_OBJECTS"_s, u"1"_s}};
}

QStringList LocalSearchConfinement::startFiles(const QString &program, const QByteArray &listing)
{
    // The loader reads its cache of where libraries are before it opens them; a listing gives it
    // none of that.
    QStringList files{program, u"/etc/ld.so.cache"_s};
    // Lines of "\tname => /path (0xaddress)", "\t/path (0xaddress)" for the loader itself, and
    // "\tname (0xaddress)" for what no file holds. Anything else is not the listing's.
    for (const QByteArray &line : listing.split('\n')) {
        if (!line.startsWith('\t') || !line.endsWith(')'))
            continue;
        const qsizetype address = line.lastIndexOf(" (0x");
        if (address < 0)
            continue;
        QByteArray path = line.first(address);
        if (const qsizetype arrow = path.indexOf(" => "); arrow >= 0)
            path = path.sliced(arrow + 4);
        path = path.trimmed();
        if (path.startsWith('/'))
            files.append(QFile::decodeName(path));
    }
    return files;
}

std::optional<LocalSearchConfinement> LocalSearchConfinement::make(const LocalFolderAccess &folder,
                                                                   const QStringList &files)
{
    if (!isAvailable())
        return std::nullopt;
    landlock_ruleset_attr attributes{};
    attributes.handled_access_fs = readAccess;
    auto ruleset = std::make_shared<FileDescriptor>(
        int(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0)));
    if (!ruleset->isValid())
        return std::nullopt;

    struct stat status {};
    if (!folder.root() || ::fstat(folder.root().get(), &status) != 0 ||
        !allowBeneath(ruleset->get(), folder.root().get(), status))
        return std::nullopt;
    // Nothing of the system's but each file the program needs to start, and the locale data
    // (tables of the system's own, which the C library reads as it sets the user's language up):
    // a link swapped in while the search runs finds no other file readable.
    for (const QString &file : files)
        allowPath(ruleset->get(), QFile::encodeName(file));
    allowPath(ruleset->get(), "/usr/lib/locale");
    LocalSearchConfinement confinement;
    confinement.m_ruleset = std::move(ruleset);
    return confinement;
}

void LocalSearchConfinement::enter() const noexcept
{
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::syscall(SYS_landlock_restrict_self, m_ruleset->get(), 0) != 0)
        ::_exit(126);
}

namespace LocalGrep {

QString program()
{
    const QString found = QStandardPaths::findExecutable(u"grep"_s);
    return found.isEmpty() ? u"grep"_s : found;
}

bool nameMatches(const QString &glob, const QByteArray &path)
{
    const QByteArray pattern = QFile::encodeName(glob);
    if (::fnmatch(pattern.constData(), path.constData(), 0) == 0)
        return true;
    for (qsizetype at = 0; at + 1 < path.size(); ++at) {
        if (path[at] == '/' && path[at + 1] != '/' && ::fnmatch(pattern.constData(), path.constData() + at + 1, 0) == 0)
            return true;
    }
    return false;
}

QString shownAsTarget(const QString &output, const QString &target)
{
    // A file it names begins with "./", in a match line or in a complaint of its own; its input
    // is "(standard input)" in a complaint (a match line of one file names none).
    const QString dotSlash = u"./"_s;
    const QString complaint = u"grep: "_s;
    const QString input = u"(standard input)"_s;
    const QString folder = target.endsWith(u'/') ? target : target + u'/';
    QStringList lines = output.split(u'\n');
    for (QString &line : lines) {
        const qsizetype at = line.startsWith(complaint) ? complaint.size() : 0;
        if (QStringView(line).sliced(at).startsWith(dotSlash))
            line.replace(at, dotSlash.size(), folder);
        else if (at > 0 && QStringView(line).sliced(at).startsWith(input))
            line.replace(at, input.size(), target);
    }
    return lines.join(u'\n');
}

} // namespace LocalGrep

} // namespace vexlor
