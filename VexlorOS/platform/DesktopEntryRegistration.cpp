/*
 * Registers a program as the desktop's handler for one link scheme by bringing two text files up
 * to date. registerSchemeHandler() builds the wanted desktop entry, compares it with the one on
 * disk and writes only on a difference, then does the same with mimeapps.list through
 * withDefaultHandler(). The functions that build text touch no file, and entryText() refuses a
 * path by returning empty text. The entry goes first, so a failure there leaves mimeapps.list
 * untouched.
 */
#include "VexlorOS/platform/DesktopEntryRegistration.h"

#include "VexlorOS/platform/PlatformLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// Serves as the key looked up in mimeapps.list; entryText() spells the same type in its MimeType
// line, and the two have to agree.
const QString schemeMimeType = u"x-scheme-handler/vexloros"_s;

// The program as one argument of an Exec key. A path with a character the desktop's command line
// reads specially is quoted, and inside quotes the four characters that stay special are escaped.
QString execArgument(const QString &path)
{
    static const QString reserved = u" \t\"'\\><~|&;$*?#()`"_s;
    QString argument = path;
    if (std::any_of(path.begin(), path.end(), [](QChar c) { return reserved.contains(c); })) {
        argument.clear();
        for (QChar c : path) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                argument += u'\\';
            argument += c;
        }
        argument = u'"' + argument + u'"';
    }
    // A literal percent sign would read as a field code.
    argument.replace(u"%"_s, u"%%"_s);
    // The value of a key has escapes of its own: its backslashes are doubled once more.
    argument.replace(u"\\"_s, u"\\\\"_s);
    // For example, /opt/a $b is first quoted as "/opt/a \$b" and leaves here as "/opt/a \\$b": a
    // reader undoes the key's escapes first and the quoting second.
    return argument;
}

bool readText(const QString &path, QString &text)
{
    // A missing file counts as empty text and success, so a first registration takes the same path
    // as a later one; false means the file exists but cannot be opened.
    QFile file(path);
    if (!file.exists()) {
        text.clear();
        return true;
    }
    if (!file.open(QIODevice::ReadOnly))
        return false;
    text = QString::fromUtf8(file.readAll());
    return true;
}

bool writeText(const QString &path, const QString &text)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file that commit() renames into place; commit() also reports
    // an earlier write error, so a failed write leaves the old file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

bool isSectionHeader(const QString &line)
{
    return line.startsWith(u'[');
}

} // namespace

DesktopEntryRegistration::Folders DesktopEntryRegistration::standardFolders(const QProcessEnvironment &environment)
{
    // XDG folders given as relative paths are ignored, as the desktop does.
    auto folder = [&](const QString &variable, const QString &fallback) {
        const QString value = environment.value(variable);
        if (!value.isEmpty() && QDir::isAbsolutePath(value))
            return value;
        return QDir(environment.value(u"HOME"_s, QDir::homePath())).filePath(fallback);
    };
    return {folder(u"XDG_DATA_HOME"_s, u".local/share"_s), folder(u"XDG_CONFIG_HOME"_s, u".config"_s)};
}

QString DesktopEntryRegistration::entryFileName()
{
    return u"dev.vexlor.VexlorOS.desktop"_s;
}

QString DesktopEntryRegistration::entryText(const QString &executable)
{
    // A line break in the path would end the Exec line and start another key.
    if (executable.isEmpty() || !QDir::isAbsolutePath(executable) ||
        std::any_of(executable.begin(), executable.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return {};
    // The %u stays outside the quoted argument so that the desktop replaces it with the link.
    return u"[Desktop Entry]\n"
           u"Type=Application\n"
           u"Name=VexlorOS\n"
           u"Comment=Projects, sessions and agents of your Vexlor deployment\n"
           u"Exec="_s +
           execArgument(executable) +
           u" -vexlor-deeplink %u\n"
           u"Icon=utilities-terminal\n"
           u"Terminal=false\n"
           u"Categories=Development;\n"
           u"MimeType=x-scheme-handler/vexloros;\n"
           u"StartupWMClass=vexloros\n"_s;
}

QString DesktopEntryRegistration::withDefaultHandler(const QString &mimeApps)
{
    const QString entry = schemeMimeType + u'=' + entryFileName();
    QStringList lines = mimeApps.split(u'\n');
    // A file that ends with a line break splits into a last empty piece; it is put back on writing.
    const bool endsWithBreak = !mimeApps.isEmpty() && mimeApps.endsWith(u'\n');
    if (endsWithBreak)
        lines.removeLast();
    else if (mimeApps.isEmpty())
        lines.clear();

    const qsizetype section = lines.indexOf(u"[Default Applications]"_s);
    if (section < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << u"[Default Applications]"_s << entry;
        return lines.join(u'\n') + u'\n';
    }
    qsizetype end = section + 1;
    while (end < lines.size() && !isSectionHeader(lines.at(end)))
        ++end;
    // The search ends at the next header, because the same key in another section means something
    // else.
    for (qsizetype index = section + 1; index < end; ++index) {
        const QString line = lines.at(index);
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0 || line.left(equals).trimmed() != schemeMimeType)
            continue;
        // The value is a list split at semicolons, and only its first name decides:
        // "a.desktop;b.desktop" gives a.desktop.
        const QString first = line.mid(equals + 1).split(u';').value(0).trimmed();
        if (first == entryFileName())
            return mimeApps;
        // The whole line is replaced, so other handlers listed on it go too.
        lines[index] = entry;
        return lines.join(u'\n') + u'\n';
    }
    // Directly below the header, the new line is sure to belong to this section.
    lines.insert(section + 1, entry);
    return lines.join(u'\n') + u'\n';
}

DesktopEntryRegistration::Outcome DesktopEntryRegistration::registerSchemeHandler(const QString &executable,
                                                                                  const Folders &folders)
{
    const QString entry = entryText(executable);
    if (entry.isEmpty()) {
        qCWarning(lcPlatform) << "vexloros: links not registered: the program's path cannot stand in a desktop entry";
        return Outcome::failed;
    }
    const QString entryPath = QDir(folders.dataHome).filePath(u"applications/"_s + entryFileName());
    const QString mimeAppsPath = QDir(folders.configHome).filePath(u"mimeapps.list"_s);

    bool changed = false;
    QString current;
    // An unreadable entry is simply written anew, since its whole text is made here; an unreadable
    // mimeapps.list ends the call instead, as its other lines could not be kept.
    if (!readText(entryPath, current) || current != entry) {
        if (!writeText(entryPath, entry)) {
            qCWarning(lcPlatform) << "vexloros: links not registered: could not write" << entryPath;
            return Outcome::failed;
        }
        changed = true;
    }
    QString mimeApps;
    if (!readText(mimeAppsPath, mimeApps)) {
        qCWarning(lcPlatform) << "vexloros: links not registered: could not read" << mimeAppsPath;
        return Outcome::failed;
    }
    const QString updated = withDefaultHandler(mimeApps);
    if (updated != mimeApps) {
        if (!writeText(mimeAppsPath, updated)) {
            qCWarning(lcPlatform) << "vexloros: links not registered: could not write" << mimeAppsPath;
            return Outcome::failed;
        }
        changed = true;
    }
    return changed ? Outcome::updated : Outcome::unchanged;
}

} // namespace vexlor
