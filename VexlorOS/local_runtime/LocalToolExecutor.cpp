#include "VexlorOS/local_runtime/LocalToolExecutor.h"

#include "VexlorOS/local_runtime/LocalShellCommand.h"
#include "VexlorOS/local_runtime/LocalText.h"
#include "VexlorOS/local_runtime/LocalToolArguments.h"
#include "VexlorOS/local_runtime/LocalToolSchemas.h"

#include <QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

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

std::filesystem::path nativePath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Strict UTF-8: a file that is not valid UTF-8 is not a text file for these tools. A byte order
// mark is kept, so an edit writes it back.
// Only regular files (also through a link) are read: opening a named pipe would wait for a
// writer and a device such as /dev/zero never ends, and both reads run on the caller's thread.
bool isRegularFile(const QString &path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(nativePath(path), error) && !error;
}

std::optional<QString> readUtf8File(const QString &path)
{
    if (!isRegularFile(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Writes `text` as UTF-8 so that readers see either the old file or the new one, never a part.
std::optional<QString> writeUtf8FileAtomically(const QString &path, const QString &text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

// The real location of an absolute path, as the system would reach it: every component that
// exists is looked at on disk and a symbolic link gives way to its target, walked the same way
// (also a link whose target does not exist); components that do not exist yet are taken as
// written. Nothing when the links go round in circles or one cannot be read.
std::optional<std::filesystem::path> realLocation(const std::filesystem::path &absolute)
{
    namespace fs = std::filesystem;
    constexpr int maxLinks = 40;   // as the system's own limit on links in one lookup
    std::vector<fs::path> pending; // the components still to walk, the next one last
    const auto walkNext = [&](const fs::path &path) {
        const std::vector<fs::path> parts(path.begin(), path.end());
        pending.insert(pending.end(), parts.rbegin(), parts.rend());
    };
    walkNext(absolute.relative_path());
    fs::path real = absolute.root_path();
    int links = 0;
    while (!pending.empty()) {
        const fs::path part = std::move(pending.back());
        pending.pop_back();
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            real = real.parent_path();
            continue;
        }
        const fs::path next = real / part;
        std::error_code error;
        if (fs::symlink_status(next, error).type() == fs::file_type::symlink) {
            const fs::path target = fs::read_symlink(next, error);
            if (error || ++links > maxLinks)
                return std::nullopt;
            if (target.is_absolute()) {
                real = target.root_path();
                walkNext(target.relative_path());
            } else {
                walkNext(target);
            }
            continue;
        }
        real = next;
    }
    return real;
}

QString outsideFolder(const QString &tool, const QString &path)
{
    return tool + u": "_s + path + u" is outside the project folder"_s;
}

QString errorDescription(const std::error_code &error)
{
    return QString::fromLocal8Bit(error.message());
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

QString shellQuoted(QString text)
{
    text.replace(u"'"_s, u"'\\''"_s);
    return u"'"_s + text + u"'"_s;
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

// The coroutines take the executor by value: the caller's executor may be gone before a command ends.
QCoro::Task<LocalToolResult> runShellOn(LocalToolExecutor self, QString command, CancelToken token)
{
    LocalShellCommand::Options options;
    options.command = std::move(command);
    options.workingDirectory = self.cwd;
    options.timeout = toMilliseconds(self.shellTimeout);
    options.terminateGrace = self.terminateGrace;
    options.wait = self.timeLimitWait;
    auto shell = std::make_unique<LocalShellCommand>(std::move(options), token);
    shell->start();
    if (!shell->isFinished())
        co_await qCoro(shell.get(), &LocalShellCommand::finished);

    const auto &outcome = shell->outcome();
    if (!outcome.started)
        co_return LocalToolResult::failure(u"Failed to start shell: "_s + outcome.startError);
    // Output that is not valid UTF-8 still reaches the model, with replacement marks where the
    // bytes do not decode, rather than as an empty answer.
    const QByteArray bytes = outcome.outputCut ? withoutPartialTail(outcome.output) : outcome.output;
    QString text = capToolOutput(QString::fromUtf8(bytes), outcome.outputCut);
    if (outcome.status != 0)
        text += u"\n[exit code "_s + QString::number(outcome.status) + u"]"_s;
    co_return LocalToolResult{outcome.status == 0, text};
}

QCoro::Task<LocalToolResult> grepOn(LocalToolExecutor self, QString pattern, std::optional<QString> path,
                                    std::optional<QString> glob, CancelToken token)
{
    const std::optional<QString> target = self.confine(path.value_or(QString()));
    if (!target)
        co_return LocalToolResult::failure(outsideFolder(u"grep"_s, path.value_or(QString())));
    const bool hasGlob = glob && !glob->isEmpty();
    QString command;
    // The pattern goes after -e and the target after "--" (ripgrep) or as the last operand of an
    // always absolute path (grep), so a pattern that begins with "-" is never read as an option.
    if (self.ripgrep) {
        command = shellQuoted(*self.ripgrep) + u" -n --no-heading -M 300 -m 200"_s;
        if (hasGlob)
            command += u" -g "_s + shellQuoted(*glob);
        command += u" -e "_s + shellQuoted(pattern) + u" -- "_s + shellQuoted(*target);
    } else {
        command = u"grep -rn -I -m 200 --exclude-dir=node_modules --exclude-dir=.git"_s;
        if (hasGlob)
            command += u" --include="_s + shellQuoted(*glob);
        command += u" -e "_s + shellQuoted(pattern) + u" "_s + shellQuoted(*target);
    }
    LocalToolResult result = co_await runShellOn(std::move(self), std::move(command), std::move(token));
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

QString LocalToolExecutor::resolve(const QString &path) const
{
    if (path.startsWith(u'/'))
        return path;
    if (path.isEmpty())
        return cwd;
    if (cwd.endsWith(u'/'))
        return cwd + path;
    return cwd + u'/' + path;
}

std::optional<QString> LocalToolExecutor::confine(const QString &path) const
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder = fs::absolute(nativePath(cwd), error);
    if (error)
        return std::nullopt;
    const fs::path target = fs::absolute(nativePath(resolve(path)), error);
    if (error)
        return std::nullopt;
    const auto root = realLocation(folder);
    const auto real = realLocation(target);
    if (!root || !real)
        return std::nullopt;
    const std::string &rootText = root->native();
    const std::string &realText = real->native();
    const bool inside = realText == rootText || (realText.starts_with(rootText) &&
                                                 (rootText.ends_with('/') || realText[rootText.size()] == '/'));
    if (!inside)
        return std::nullopt;
    return QFile::decodeName(QByteArray::fromStdString(realText));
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
    const std::optional<QString> real = confine(path);
    if (!real)
        return LocalToolResult::failure(outsideFolder(u"read_file"_s, path));
    auto text = readUtf8File(*real);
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
    const std::optional<QString> real = confine(path);
    if (!real)
        return LocalToolResult::failure(outsideFolder(u"write_file"_s, path));
    const QString &resolved = *real;
    std::error_code error;
    std::filesystem::create_directories(nativePath(QFileInfo(resolved).absolutePath()), error);
    if (error)
        return LocalToolResult::failure(u"Cannot write "_s + path + u": "_s + errorDescription(error));
    if (auto failure = writeUtf8FileAtomically(resolved, content))
        return LocalToolResult::failure(u"Cannot write "_s + path + u": "_s + *failure);
    return LocalToolResult::success(u"Wrote "_s + path + u" ("_s + QString::number(content.toUtf8().size()) +
                                    u" bytes)"_s);
}

LocalToolResult LocalToolExecutor::editFile(const QString &path, const QString &oldString, const QString &newString,
                                            bool replaceAll) const
{
    const std::optional<QString> real = confine(path);
    if (!real)
        return LocalToolResult::failure(outsideFolder(u"edit_file"_s, path));
    const QString &resolved = *real;
    auto text = readUtf8File(resolved);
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
    if (auto failure = writeUtf8FileAtomically(resolved, *text))
        return LocalToolResult::failure(u"edit_file: cannot write "_s + path + u": "_s + *failure);
    const qsizetype replaced = replaceAll ? count : 1;
    return LocalToolResult::success(u"Edited "_s + path + u" ("_s + QString::number(replaced) + u" replacement"_s +
                                    (replaced == 1 ? u""_s : u"s"_s) + u")"_s);
}

LocalToolResult LocalToolExecutor::listDir(const std::optional<QString> &path) const
{
    const std::optional<QString> real = confine(path.value_or(QString()));
    if (!real)
        return LocalToolResult::failure(outsideFolder(u"list_dir"_s, path.value_or(QString())));
    const QString &directory = *real;
    struct Entry {
        QList<uint> key; // code points, for ordering
        QString line;
    };
    std::vector<Entry> entries;
    std::error_code error;
    std::filesystem::directory_iterator it(nativePath(directory), error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const QString name = QFile::decodeName(QByteArray::fromStdString(it->path().filename().native()));
        if (name.startsWith(u'.'))
            continue;
        std::error_code kindError;
        const bool isDirectory = it->is_directory(kindError) && !kindError;
        entries.push_back({name.toUcs4(), isDirectory ? QString(name + u'/') : name});
    }
    if (error)
        return LocalToolResult::failure(u"Cannot list "_s + directory + u": "_s + errorDescription(error));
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
    const std::optional<QString> real = confine(path);
    if (!real)
        return std::nullopt;
    const QFileInfo info(*real);
    auto mimeType = mimeTypeForSuffix(info.suffix());
    if (!mimeType)
        return std::nullopt;
    if (!isRegularFile(info.filePath()))
        return std::nullopt;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reading one byte past the limit tells an oversized file apart without trusting its
    // reported size (it may grow while read, or be a device).
    QByteArray bytes = file.read(maxImageBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.isEmpty() || bytes.size() > maxImageBytes)
        return std::nullopt;
    return LocalLoadedImage{std::move(bytes), info.fileName(), *mimeType};
}

} // namespace vexlor
