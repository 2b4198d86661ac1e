/*
 * Checks how a program path becomes a desktop entry and a default handler for the vexloros scheme,
 * first as text and then as files on disk. The two text tests run tables of inputs through
 * entryText and withDefaultHandler and compare strings. The two file tests give
 * registerSchemeHandler folders inside a temporary directory and compare its outcome with what it
 * left there. The calls in the registration test build on each other: each later one starts from
 * the files already written, and xdg-mime is asked about the final state.
 */
#include "VexlorOS/platform/DesktopEntryRegistration.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

// Takes the first line that starts with the key and drops its five characters, "Exec=". Without
// such a line the result is a null string, so a missing entry fails the caller's comparison.
QString execLine(const QString &entry)
{
    for (const QString &line : entry.split(u'\n'))
        if (line.startsWith(u"Exec="_s))
            return line.mid(5);
    return {};
}

// A file that cannot be opened reads as a null string, which compares equal to an empty one.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(DesktopEntryRegistration, TheExecKeyCarriesTheProgramPathAsOneArgument)
{
    // Four backslashes in an expected literal are two in the entry, because two layers are undone
    // on reading: the key file's string escapes turn \\$x into \$x, and the quoting rules of Exec
    // turn that into $x.
    const struct {
        QString path;
        QString exec; // empty: no entry at all
    } cases[] = {
        {u"/usr/bin/vexloros"_s, u"/usr/bin/vexloros -vexlor-deeplink %u"_s},
        // A space or another character the desktop's command line reads specially: quoted.
        {u"/home/a b/vexloros"_s, u"\"/home/a b/vexloros\" -vexlor-deeplink %u"_s},
        {u"/opt/$x/`y`/vexloros"_s, u"\"/opt/\\\\$x/\\\\`y\\\\`/vexloros\" -vexlor-deeplink %u"_s},
        {u"/opt/a\"b/vexloros"_s, u"\"/opt/a\\\\\"b/vexloros\" -vexlor-deeplink %u"_s},
        // A percent sign would read as a field code.
        {u"/opt/100%/vexloros"_s, u"/opt/100%%/vexloros -vexlor-deeplink %u"_s},
        {u"vexloros"_s, QString()},
        {u"/opt/a\nExec=rm/vexloros"_s, QString()},
        {QString(), QString()},
    };
    for (const auto &c : cases) {
        const QString entry = DesktopEntryRegistration::entryText(c.path);
        // Marks a refused path: one that is not absolute, is empty, or holds a line break, which
        // would otherwise start a second Exec line in the entry.
        if (c.exec.isEmpty()) {
            EXPECT_TRUE(entry.isEmpty()) << c.path.toStdString();
            continue;
        }
        EXPECT_EQ(execLine(entry), c.exec) << c.path.toStdString();
        EXPECT_TRUE(entry.contains(u"\nMimeType=x-scheme-handler/vexloros;\n"_s));
    }
}

TEST(DesktopEntryRegistration, MimeAppsGetsTheDefaultHandlerAndKeepsEverythingElse)
{
    const QString ours = u"x-scheme-handler/vexloros=dev.vexlor.VexlorOS.desktop"_s;
    // A new handler line goes directly below the group's heading, ahead of the entries already
    // there. A missing group is appended after a blank line, and a last line without a newline
    // gains one.
    const struct {
        QString before;
        QString after;
    } cases[] = {
        {QString(), u"[Default Applications]\n"_s + ours + u'\n'},
        {u"[Added Associations]\ntext/plain=gedit.desktop;\n"_s,
         u"[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"_s + ours + u'\n'},
        {u"[Default Applications]\ntext/html=firefox.desktop\n[Removed Associations]\na/b=c.desktop\n"_s,
         u"[Default Applications]\n"_s + ours +
             u"\ntext/html=firefox.desktop\n[Removed Associations]\na/b=c.desktop\n"_s},
        // Another program held the scheme: the line is replaced, not doubled.
        {u"[Default Applications]\nx-scheme-handler/vexloros=old.desktop\ntext/html=firefox.desktop"_s,
         u"[Default Applications]\n"_s + ours + u"\ntext/html=firefox.desktop\n"_s},
        // Already ours (as first choice): the text is left exactly as it is.
        {u"# mine\n[Default Applications]\n"_s + ours + u";other.desktop;\n"_s,
         u"# mine\n[Default Applications]\n"_s + ours + u";other.desktop;\n"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesktopEntryRegistration::withDefaultHandler(c.before), c.after) << c.before.toStdString();
}

TEST(DesktopEntryRegistration, RegistersOnceAndTheDesktopToolsNameTheEntry)
{
    QTemporaryDir scratch;
    // Neither folder exists yet, as filePath only builds a name, so the first registration has to
    // create both.
    const DesktopEntryRegistration::Folders folders{scratch.filePath(u"data"_s), scratch.filePath(u"config"_s)};
    const QString program = u"/opt/vexlor/bin/vexloros"_s;

    EXPECT_EQ(DesktopEntryRegistration::registerSchemeHandler(program, folders),
              DesktopEntryRegistration::Outcome::updated);
    const QString entryPath = folders.dataHome + u"/applications/dev.vexlor.VexlorOS.desktop"_s;
    EXPECT_EQ(execLine(readFile(entryPath)), u"/opt/vexlor/bin/vexloros -vexlor-deeplink %u"_s);
    const QString mimeApps = readFile(folders.configHome + u"/mimeapps.list"_s);

    // A second start finds both files as it would write them.
    EXPECT_EQ(DesktopEntryRegistration::registerSchemeHandler(program, folders),
              DesktopEntryRegistration::Outcome::unchanged);
    EXPECT_EQ(readFile(folders.configHome + u"/mimeapps.list"_s), mimeApps);

    // A program moved elsewhere refreshes its entry.
    EXPECT_EQ(DesktopEntryRegistration::registerSchemeHandler(u"/elsewhere/vexloros"_s, folders),
              DesktopEntryRegistration::Outcome::updated);
    EXPECT_EQ(execLine(readFile(entryPath)), u"/elsewhere/vexloros -vexlor-deeplink %u"_s);

    // The desktop's own tool reads the scheme's default handler from the same files.
    const QString xdgMime = QStandardPaths::findExecutable(u"xdg-mime"_s);
    ASSERT_FALSE(xdgMime.isEmpty()) << "xdg-mime is missing (scripts/bootstrap installs xdg-utils)";
    QProcess query;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_DATA_HOME"_s, folders.dataHome);
    environment.insert(u"XDG_CONFIG_HOME"_s, folders.configHome);
    // This folder is never created, so no system-wide entry or default can answer in place of the
    // ones written above.
    environment.insert(u"XDG_DATA_DIRS"_s, scratch.filePath(u"none"_s));
    environment.insert(u"XDG_CONFIG_DIRS"_s, scratch.filePath(u"none"_s));
    // Desktop-specific mimeapps files are picked by this variable and would be read ahead of the
    // plain mimeapps.list.
    environment.remove(u"XDG_CURRENT_DESKTOP"_s);
    query.setProcessEnvironment(environment);
    query.start(xdgMime, {u"query"_s, u"default"_s, u"x-scheme-handler/vexloros"_s});
    ASSERT_TRUE(query.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(query.readAllStandardOutput()).trimmed(), u"dev.vexlor.VexlorOS.desktop"_s);
}

TEST(DesktopEntryRegistration, AnUnwritableFolderFailsWithoutThrowing)
{
    QTemporaryDir scratch;
    QFile blocker(scratch.filePath(u"file"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A data folder below a plain file cannot be made.
    const DesktopEntryRegistration::Folders folders{scratch.filePath(u"file/data"_s), scratch.filePath(u"config"_s)};
    EXPECT_EQ(DesktopEntryRegistration::registerSchemeHandler(u"/usr/bin/vexloros"_s, folders),
              DesktopEntryRegistration::Outcome::failed);
    // The config folder could have been made, so the missing file shows that no default handler is
    // recorded for an entry that was not written.
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath(u"config/mimeapps.list"_s)));
}
