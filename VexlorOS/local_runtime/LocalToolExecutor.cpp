#include "VexlorOS/local_runtime/LocalToolExecutor.h"

#include "VexlorOS/local_runtime/LocalFolderAccess.h"
#include "VexlorOS/local_runtime/LocalSearch.h"
#include "VexlorOS/local_runtime/LocalShellCommand.h"
#include "VexlorOS/local_runtime/LocalText.h"
#include "VexlorOS/local_runtime/LocalToolArguments.h"
#include "VexlorOS/local_runtime/LocalToolSchemas.h"

#include <QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <variant>
#include <vector>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// ---- arguments: a value of the wrong JSON kind counts as absent ----

namespace Arguments = LocalToolArguments;

std::optional<qint64> integerArgument(const JSONObject &arguments, const QString &key)
{
    auto it = arguments.find(key);
    if (it == arguments.end() || !it->second.isNumber())
        return std::nullopt;
    const double number = *it->second.asNumber();
    if (!std::isfinite(number) || std::trunc(number) != number)
        return std::nullopt;
    // Beyond the 64-bit range the value only needs to stay huge.
    if (number >= 9.0e18)
        return std::numeric_limits<qint64>::max();
    if (number <= -9.0e18)
        return std::numeric_limits<qint64>::min();
    return qint64(number);
}

std::optional<bool> boolArgument(const JSONObject &arguments, const QString &key)
{
    auto it = arguments.find(key);
    if (it == arguments.end() || !it->second.isBool())
        return std::nullopt;
    return *it->second.asBool();
}

// ---- text and files ----

// Strict UTF-8: a file that is not valid UTF-8 is not a text file for these tools. A byte order
// mark is kept, so an edit writes it back. Only regular files are read: opening a named pipe would
// wait for a writer and a device such as /dev/zero never ends, and both reads run on the caller's
// thread.
std::optional<QString> readUtf8File(const LocalFolderAccess::Location &location)
{
    if (location.state != LocalFolderAccess::Location::State::inside)
        return std::nullopt;
    const auto read = LocalFolderAccess::read(location, std::numeric_limits<qint64>::max());
    const QByteArray *bytes = std::get_if<QByteArray>(&read);
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Writes `text` as UTF-8 so that readers see either the old file or the new one, never a part;
// the description of what failed otherwise.
std::optional<QString> writeUtf8FileAtomically(LocalFolderAccess::Location &location, const QString &text)
{
    if (location.state != LocalFolderAccess::Location::State::inside)
        return LocalFolderAccess::describe(location.error);
    // The replacement would go through even so (it is a new file in the folder): the user's
    // read-only mark is a decision the agent may not override.
    if (!LocalFolderAccess::isWritable(location))
        return u"Existing file "_s + QFile::decodeName(location.realPath) + u" is not writable"_s;
    if (const std::optional<int> error = LocalFolderAccess::replace(location, text.toUtf8()))
        return LocalFolderAccess::describe(*error);
    return std::nullopt;
}

bool isOutside(const LocalFolderAccess::Location &location)
{
    return location.state == LocalFolderAccess::Location::State::outside;
}

QString outsideFolder(const QString &tool, const QString &path)
{
    return tool + u": "_s + path + u" is outside the project folder"_s;
}

qsizetype countOccurrences(const QString &text, const QString &needle)
{
    if (needle.isEmpty())
        return 0;
    qsizetype count = 0;
    for (qsizetype at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + needle.size()))
        ++count;
    return count;
}

// A kept output head may end in the middle of a UTF-8 sequence; drop that partial character
// rather than show a replacement mark for bytes that were only cut off.
QByteArray withoutPartialTail(QByteArray bytes)
{
    qsizetype lead = bytes.size() - 1;
    while (lead >= 0 && bytes.size() - lead <= 4 && (uchar(bytes[lead]) & 0xC0) == 0x80)
        --lead;
    if (lead < 0)
        return bytes;
    const uchar first = uchar(bytes[lead]);
    const qsizetype needed = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (bytes.size() - lead < needed)
        bytes.truncate(lead);
    return bytes;
}

std::optional<QString> mimeTypeForSuffix(const QString &suffix)
{
    const QString lower = suffix.toLower();
    if (lower == u"png")
        return u"image/png"_s;
    if (lower == u"jpg" || lower == u"jpeg")
        return u"image/jpeg"_s;
    if (lower == u"gif")
        return u"image/gif"_s;
    if (lower == u"webp")
        return u"image/webp"_s;
    return std::nullopt;
}

std::chrono::milliseconds toMilliseconds(double seconds)
{
    if (!(seconds > 0))
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(qint64(std::min(seconds * 1000.0, double(INT_MAX))));
}

// How every command of the tools runs: in the bound folder, within the executor's time limit.
LocalShellCommand::Options commandOptions(const LocalToolExecutor &self)
{
    LocalShellCommand::Options options;
    options.workingDirectory = self.cwd;
    options.timeout = toMilliseconds(self.shellTimeout);
    options.terminateGrace = self.terminateGrace;
    options.wait = self.timeLimitWait;
    return options;
}

QCoro::Task<LocalShellCommand::Outcome> runCommand(LocalShellCommand::Options options, CancelToken token)
{
    auto command = std::make_unique<LocalShellCommand>(std::move(options), token);
    command->start();
    if (!command->isFinished())
        co_await qCoro(command.get(), &LocalShellCommand::finished);
    co_return command->outcome();
}

// What a command printed, for the model: `shown` reads the output before it is capped.
LocalToolResult resultOf(const LocalShellCommand::Outcome &outcome, const QString &whyNotStarted,
                         const std::function<QString(const QString &)> &shown = {})
{
    if (!outcome.started)
        return LocalToolResult::failure(whyNotStarted + outcome.startError);
    // Output that is not valid UTF-8 still reaches the model, with replacement marks where the
    // bytes do not decode, rather than as an empty answer.
    const QByteArray bytes = outcome.outputCut ? withoutPartialTail(outcome.output) : outcome.output;
    QString text = QString::fromUtf8(bytes);
    if (shown)
        text = shown(text);
    text = capToolOutput(text, outcome.outputCut);
    if (outcome.status != 0)
        text += u"\n[exit code "_s + QString::number(outcome.status) + u"]"_s;
    return LocalToolResult{outcome.status == 0, text};
}

// The coroutines take the executor by value: the caller's executor may be gone before a command ends.
QCoro::Task<LocalToolResult> runShellOn(LocalToolExecutor self, QString command, CancelToken token)
{
    LocalShellCommand::Options options = commandOptions(self);
    options.command = std::move(command);
    const LocalShellCommand::Outcome outcome = co_await runCommand(std::move(options), std::move(token));
    co_return resultOf(outcome, u"Failed to start shell: "_s);
}

// Where the kernel has Landlock, it holds the search to the bound folder and to what the search
// program needs to start, whichever program searches (see LocalSearchConfinement). Without it
// only grep can search: it walks beneath each folder's own descriptor and follows no link, where
// ripgrep opens every folder again by its path name, which a link swapped in meanwhile could
// lead out.
QCoro::Task<LocalToolResult> grepOn(LocalToolExecutor self, QString pattern, std::optional<QString> path,
                                    std::optional<QString> glob, CancelToken token)
{
    const QString given = path.value_or(QString());
    const LocalFolderAccess folder(self.cwd);
    const LocalFolderAccess::Location location = folder.locate(given);
    if (isOutside(location))
        co_return LocalToolResult::failure(outsideFolder(u"grep"_s, given));
    if (location.state != LocalFolderAccess::Location::State::inside)
        co_return LocalToolResult::failure(u"grep: cannot search "_s + given + u": "_s +
                                           LocalFolderAccess::describe(location.error));
    const QString target = QFile::decodeName(location.realPath);
    const bool hasGlob = glob && !glob->isEmpty();

    const QString program = self.ripgrep.value_or(LocalGrep::program());
    std::optional<LocalSearchConfinement> confinement;
    if (LocalSearchConfinement::isAvailable()) {
        // The loader lists what the program loads and stops before the program runs (one linked
        // statically just prints its version).
        LocalShellCommand::Options listing = commandOptions(self);
        listing.program = program;
        listing.arguments = {u"--version"_s};
        listing.environment = LocalSearchConfinement::loaderListing();
        const LocalShellCommand::Outcome listed = co_await runCommand(std::move(listing), token);
        confinement = LocalSearchConfinement::make(folder, LocalSearchConfinement::startFiles(program, listed.output));
    }

    LocalShellCommand::Options options = commandOptions(self);
    // Each is entered by its descriptor in the search's own process: the folder it holds open.
    options.workingDirectory.clear();
    std::function<QString(const QString &)> shown;
    FileDescriptor input;
    if (confinement && self.ripgrep) {
        // From the bound folder, as ever: its globs and ignore files are read relative to it. The
        // target goes after "--", so a pattern that begins with "-" is never read as an option;
        // a configuration file of the user's could change how the results read.
        options.program = *self.ripgrep;
        options.arguments = {u"--no-config"_s, u"-n"_s, u"--no-heading"_s, u"-M"_s, u"300"_s, u"-m"_s, u"200"_s};
        if (hasGlob)
            options.arguments << u"-g"_s << *glob;
        options.arguments << u"-e"_s << pattern << u"--"_s << target;
        options.inChild = [root = folder.root().get(), confinement = *confinement] {
            if (::fchdir(root) != 0)
                ::_exit(126);
            confinement.enter();
        };
    } else {
        // In the target itself, or with the target file as its input: grep names neither by the
        // path a link could be swapped into. Its rules for the names it is given are kept.
        options.program = LocalGrep::program();
        options.arguments = {
            u"-rn"_s, u"-I"_s, u"-m"_s, u"200"_s, u"--exclude-dir=node_modules"_s, u"--exclude-dir=.git"_s};
        if (hasGlob)
            options.arguments << u"--include="_s + *glob;
        options.arguments << u"-e"_s << pattern;
        int entered = -1;
        if (location.isDirectory()) {
            if (LocalGrep::nameMatches(u"node_modules"_s, location.realPath) ||
                LocalGrep::nameMatches(u".git"_s, location.realPath))
                co_return LocalToolResult::success(u"No matches."_s);
            options.arguments << u"."_s;
            entered = location.target.get();
        } else {
            if (hasGlob && !LocalGrep::nameMatches(*glob, location.realPath))
                co_return LocalToolResult::success(u"No matches."_s);
            std::variant<FileDescriptor, int> opened = LocalFolderAccess::open(location);
            if (const int *error = std::get_if<int>(&opened))
                co_return LocalToolResult::failure(u"grep: cannot search "_s + given + u": "_s +
                                                   LocalFolderAccess::describe(*error));
            input = std::move(std::get<FileDescriptor>(opened));
            options.arguments << u"-"_s;
        }
        options.inChild = [entered, input = input.get(), confinement] {
            if ((entered >= 0 && ::fchdir(entered) != 0) || (input >= 0 && ::dup2(input, STDIN_FILENO) < 0))
                ::_exit(126);
            if (confinement)
                confinement->enter();
        };
        shown = [target](const QString &output) { return LocalGrep::shownAsTarget(output, target); };
    }
    const QString whyNotStarted = u"grep: cannot start "_s + options.program + u": "_s;
    const LocalShellCommand::Outcome outcome = co_await runCommand(std::move(options), std::move(token));
    LocalToolResult result = resultOf(outcome, whyNotStarted, shown);
    // Both programs exit with 1 when nothing matched.
    if (!result.ok && result.output.trimmed().endsWith(u"[exit code 1]"_s))
        co_return LocalToolResult::success(u"No matches."_s);
    co_return result;
}

QCoro::Task<LocalToolResult> ready(LocalToolResult result)
{
    co_return result;
}

} // namespace

LocalToolExecutor::LocalToolExecutor(QString cwd, double shellTimeout)
    : cwd(std::move(cwd)), shellTimeout(shellTimeout), ripgrep(findRipgrep())
{
}

std::optional<QString> LocalToolExecutor::findRipgrep()
{
    QString found = QStandardPaths::findExecutable(u"rg"_s);
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

JSONArray LocalToolExecutor::schemas()
{
    return LocalToolSchemas::all();
}

QCoro::Task<LocalToolResult> LocalToolExecutor::execute(QString name, JSONObject arguments, CancelToken token) const
{
    if (name == u"shell") {
        auto command = Arguments::nonEmptyText(arguments, u"command"_s);
        if (!command)
            return ready(LocalToolResult::failure(u"shell: missing command"_s));
        return runShell(*command, std::move(token));
    }
    if (name == u"read_file") {
        auto path = Arguments::text(arguments, u"path"_s);
        if (!path)
            return ready(LocalToolResult::failure(u"read_file: missing path"_s));
        return ready(readFile(*path, integerArgument(arguments, u"offset"_s), integerArgument(arguments, u"limit"_s)));
    }
    if (name == u"write_file") {
        auto path = Arguments::text(arguments, u"path"_s);
        auto content = Arguments::text(arguments, u"content"_s);
        if (!path || !content)
            return ready(LocalToolResult::failure(u"write_file: missing path or content"_s));
        return ready(writeFile(*path, *content));
    }
    if (name == u"edit_file") {
        auto path = Arguments::text(arguments, u"path"_s);
        auto oldString = Arguments::text(arguments, u"old_string"_s);
        auto newString = Arguments::text(arguments, u"new_string"_s);
        if (!path || !oldString || !newString)
            return ready(LocalToolResult::failure(u"edit_file: missing path, old_string, or new_string"_s));
        return ready(
            editFile(*path, *oldString, *newString, boolArgument(arguments, u"replace_all"_s).value_or(false)));
    }
    if (name == u"grep") {
        auto pattern = Arguments::nonEmptyText(arguments, u"pattern"_s);
        if (!pattern)
            return ready(LocalToolResult::failure(u"grep: missing pattern"_s));
        return grep(*pattern, Arguments::text(arguments, u"path"_s), Arguments::text(arguments, u"glob"_s),
                    std::move(token));
    }
    if (name == u"list_dir")
        return ready(listDir(Arguments::text(arguments, u"path"_s)));
    return ready(LocalToolResult::failure(u"Unknown tool: "_s + name));
}

QCoro::Task<LocalToolResult> LocalToolExecutor::runShell(QString command, CancelToken token) const
{
    return runShellOn(*this, std::move(command), std::move(token));
}

QCoro::Task<LocalToolResult> LocalToolExecutor::grep(QString pattern, std::optional<QString> path,
                                                     std::optional<QString> glob, CancelToken token) const
{
    return grepOn(*this, std::move(pattern), std::move(path), std::move(glob), std::move(token));
}

LocalToolResult LocalToolExecutor::readFile(const QString &path, std::optional<qint64> offset,
                                            std::optional<qint64> limit) const
{
    const LocalFolderAccess::Location location = LocalFolderAccess(cwd).locate(path);
    if (isOutside(location))
        return LocalToolResult::failure(outsideFolder(u"read_file"_s, path));
    auto text = readUtf8File(location);
    if (!text)
        return LocalToolResult::failure(u"Cannot read "_s + path);
    QStringList lines = text->split(u'\n');
    if (offset && *offset > 1)
        lines.remove(0, qsizetype(std::min<qint64>(*offset - 1, lines.size())));
    if (limit && *limit > 0 && *limit < lines.size())
        lines.resize(qsizetype(*limit));
    return LocalToolResult::success(capToolOutput(lines.join(u'\n')));
}

LocalToolResult LocalToolExecutor::writeFile(const QString &path, const QString &content) const
{
    LocalFolderAccess::Location location = LocalFolderAccess(cwd).locate(path);
    if (isOutside(location))
        return LocalToolResult::failure(outsideFolder(u"write_file"_s, path));
    if (auto failure = writeUtf8FileAtomically(location, content))
        return LocalToolResult::failure(u"Cannot write "_s + path + u": "_s + *failure);
    return LocalToolResult::success(u"Wrote "_s + path + u" ("_s + QString::number(content.toUtf8().size()) +
                                    u" bytes)"_s);
}

LocalToolResult LocalToolExecutor::editFile(const QString &path, const QString &oldString, const QString &newString,
                                            bool replaceAll) const
{
    // One walk for both: the text is written back to the very file it was read from.
    LocalFolderAccess::Location location = LocalFolderAccess(cwd).locate(path);
    if (isOutside(location))
        return LocalToolResult::failure(outsideFolder(u"edit_file"_s, path));
    auto text = readUtf8File(location);
    if (!text)
        return LocalToolResult::failure(u"edit_file: cannot read "_s + path);
    const qsizetype count = countOccurrences(*text, oldString);
    if (count == 0)
        return LocalToolResult::failure(u"edit_file: old_string not found in "_s + path);
    if (count > 1 && !replaceAll)
        return LocalToolResult::failure(u"edit_file: old_string occurs "_s + QString::number(count) + u" times in "_s +
                                        path + u"; add more context or set replace_all"_s);
    if (replaceAll)
        text->replace(oldString, newString);
    else
        text->replace(text->indexOf(oldString), oldString.size(), newString);
    if (auto failure = writeUtf8FileAtomically(location, *text))
        return LocalToolResult::failure(u"edit_file: cannot write "_s + path + u": "_s + *failure);
    const qsizetype replaced = replaceAll ? count : 1;
    return LocalToolResult::success(u"Edited "_s + path + u" ("_s + QString::number(replaced) + u" replacement"_s +
                                    (replaced == 1 ? u""_s : u"s"_s) + u")"_s);
}

LocalToolResult LocalToolExecutor::listDir(const std::optional<QString> &path) const
{
    const QString given = path.value_or(QString());
    const LocalFolderAccess::Location location = LocalFolderAccess(cwd).locate(given);
    if (isOutside(location))
        return LocalToolResult::failure(outsideFolder(u"list_dir"_s, given));
    const auto listed = location.state == LocalFolderAccess::Location::State::inside
                            ? LocalFolderAccess::list(location)
                            : std::variant<std::vector<LocalFolderAccess::Entry>, int>(location.error);
    if (const int *error = std::get_if<int>(&listed))
        return LocalToolResult::failure(u"Cannot list "_s + QFile::decodeName(location.realPath) + u": "_s +
                                        LocalFolderAccess::describe(*error));
    struct Entry {
        QList<uint> key; // code points, for ordering
        QString line;
    };
    std::vector<Entry> entries;
    for (const LocalFolderAccess::Entry &entry : std::get<std::vector<LocalFolderAccess::Entry>>(listed)) {
        const QString name = QFile::decodeName(entry.name);
        if (name.startsWith(u'.'))
            continue;
        entries.push_back({name.toUcs4(), entry.isDirectory ? QString(name + u'/') : name});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.key < b.key; });
    QStringList lines;
    lines.reserve(qsizetype(entries.size()));
    for (const auto &entry : entries)
        lines.append(entry.line);
    return LocalToolResult::success(capToolOutput(lines.join(u'\n')));
}

std::optional<LocalLoadedImage> LocalToolExecutor::loadImage(const QString &path) const
{
    // An image outside the folder is never read: show_image would hand it to every viewer.
    const LocalFolderAccess::Location location = LocalFolderAccess(cwd).locate(path);
    if (location.state != LocalFolderAccess::Location::State::inside)
        return std::nullopt;
    const QString fileName = location.fileName();
    auto mimeType = mimeTypeForSuffix(QFileInfo(fileName).suffix());
    if (!mimeType)
        return std::nullopt;
    // Reading one byte past the limit tells an oversized file apart without trusting its
    // reported size (it may grow while read).
    auto read = LocalFolderAccess::read(location, maxImageBytes);
    QByteArray *bytes = std::get_if<QByteArray>(&read);
    if (!bytes || bytes->isEmpty() || bytes->size() > maxImageBytes)
        return std::nullopt;
    return LocalLoadedImage{std::move(*bytes), fileName, *mimeType};
}

} // namespace vexlor
