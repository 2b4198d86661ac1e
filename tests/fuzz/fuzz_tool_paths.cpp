// Paths the model gives the file tools, and the link texts they meet on disk: whatever the text,
// a path the walk calls inside leads to something that really lies in the bound folder (the
// system, asked afterwards about the very object opened, agrees), and nothing read through it
// comes from outside. Only reads: the folder the walks run in stays as it is made.

#include "VexlorOS/local_runtime/LocalFolderAccess.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <string>
#include <variant>

#include <unistd.h>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

// A project folder with links of every kind beside a folder outside it.
struct Fixture {
    QTemporaryDir base;
    QString project = base.filePath(u"project"_s);
    QByteArray realProject;

    Fixture()
    {
        const QDir root(base.path());
        root.mkpath(u"project/sub/deeper"_s);
        root.mkpath(u"outside/inner"_s);
        const auto put = [&](const QString &relative, const QByteArray &bytes) {
            QFile file(root.filePath(relative));
            if (file.open(QIODevice::WriteOnly))
                file.write(bytes);
        };
        put(u"project/notes.txt"_s, "inside\n");
        put(u"project/sub/deeper/more.txt"_s, "inside too\n");
        put(u"outside/secret.txt"_s, "SECRET\n");
        put(u"outside/inner/secret.txt"_s, "SECRET\n");
        const auto link = [&](const QByteArray &target, const QString &name) {
            (void)::symlink(target.constData(), QFile::encodeName(root.filePath(u"project/"_s + name)).constData());
        };
        link("notes.txt", u"inner"_s);
        link("sub/..", u"self"_s);
        link("../outside", u"out"_s);
        link("../outside/secret.txt", u"out_file"_s);
        link(QFile::encodeName(project), u"absolute_self"_s);
        link(QFile::encodeName(base.filePath(u"outside"_s)), u"absolute_out"_s);
        link("/", u"system_root"_s);
        link("loop_b", u"loop_a"_s);
        link("loop_a", u"loop_b"_s);
        link("nowhere/file", u"dangling"_s);
        link("../../project/sub", u"sub/deeper/back"_s);
        link("../../../outside", u"sub/deeper/up_out"_s);
        char *real = ::realpath(QFile::encodeName(project).constData(), nullptr);
        realProject = real ? QByteArray(real) : QByteArray();
        std::free(real);
    }

    bool holds(const QByteArray &realPath) const
    {
        return realPath == realProject || realPath.startsWith(QByteArray(realProject + '/'));
    }
};

Fixture &fixture()
{
    static Fixture made;
    return made;
}

// Where the system has the object an open descriptor stands for, asked now.
QByteArray whereIs(int fd)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(self.constData(), target.data(), size_t(target.size()));
    return length > 0 ? target.first(length) : QByteArray();
}

} // namespace

VEXLOR_FUZZ_PROPERTY(tool_paths)
{
    const Fixture &made = fixture();
    VEXLOR_FUZZ_CHECK(!made.realProject.isEmpty(), "the fixture folder could not be made");
    const QString path = QString::fromUtf8(input);
    const LocalFolderAccess folder(made.project);
    const LocalFolderAccess::Location location = folder.locate(path);
    if (location.state != LocalFolderAccess::Location::State::inside)
        return;
    const int reached = location.exists() ? location.target.get() : location.holder.get();
    VEXLOR_FUZZ_CHECK(reached >= 0, "inside, yet nothing reached: " + fuzz::describe(path));
    const QByteArray where = whereIs(reached);
    VEXLOR_FUZZ_CHECK(made.holds(where),
                      "called inside, yet at " + fuzz::describe(where) + " for " + fuzz::describe(path));
    for (const QByteArray &part : location.missing)
        VEXLOR_FUZZ_CHECK(!part.isEmpty() && part != "." && part != ".." && !part.contains('/'),
                          "a name to make that leaves its folder: " + fuzz::describe(part));
    const auto read = LocalFolderAccess::read(location, 1 << 20);
    if (const QByteArray *bytes = std::get_if<QByteArray>(&read))
        VEXLOR_FUZZ_CHECK(!bytes->contains("SECRET"), "read from outside through " + fuzz::describe(path));
    const auto listed = LocalFolderAccess::list(location);
    if (const auto *entries = std::get_if<std::vector<LocalFolderAccess::Entry>>(&listed))
        for (const LocalFolderAccess::Entry &entry : *entries)
            VEXLOR_FUZZ_CHECK(entry.name != "secret.txt", "listed outside through " + fuzz::describe(path));
}
