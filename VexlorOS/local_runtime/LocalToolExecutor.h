#pragma once

#include "VexlorOS/local_runtime/LocalRuntimeIntervals.h"
#include "VexlorOS/local_runtime/LocalToolResult.h"
#include "VexlorOS/model/JSONValue.h"
#include "VexlorOS/platform/async/CancelToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace vexlor {

// An image file read for display: its bytes, its file name and its MIME type.
struct LocalLoadedImage {
    QByteArray bytes;
    QString fileName;
    QString mimeType;

    bool operator==(const LocalLoadedImage &) const = default;
};

// Carries out the six folder tools of a local session (shell, read_file, write_file, edit_file,
// grep, list_dir) in the folder bound to the project, and loads images for show_image.
//
// A small value, freely copied; each call works on its own copy, so the executor may go away
// while a command runs. Every call ends in a result; nothing throws. Paths given by the model
// are absolute when they begin with "/", else relative to `cwd`. The file tools (read, write,
// edit, search, list, and the image loader) reach only what really lies inside `cwd`: a path is
// taken at its real location, through every symbolic link, and refused when that is outside,
// since the model's text must not decide which of the user's files it reads, changes or shows to
// every viewer of the session. What a tool opens is what was checked, walked beneath the folder's
// own descriptor (see LocalFolderAccess), so a folder changed under the tool cannot lead it out.
// The shell is not confined: running commands in the folder with the user's rights is its job.
class LocalToolExecutor {
public:
    static constexpr double defaultShellTimeout = 120.0;

    explicit LocalToolExecutor(QString cwd, double shellTimeout = defaultShellTimeout);

    // The bound folder: working directory of commands and base of relative paths.
    QString cwd;
    // Seconds after which a command is stopped.
    double shellTimeout = defaultShellTimeout;
    // How long a stopped command's processes get between SIGTERM and SIGKILL.
    std::chrono::milliseconds terminateGrace{2'000};
    // How a command waits for its time limit; tests end the wait when they choose.
    LocalRuntimeIntervals::Wait timeLimitWait = &sleepFor;
    // The ripgrep program the search uses, or none to search with grep. Found on the search path
    // when the executor is made.
    std::optional<QString> ripgrep;

    // Runs the tool `name` with its decoded arguments. Cancelling `token` while a command runs
    // stops the command; the call still returns what the command printed until then.
    QCoro::Task<LocalToolResult> execute(QString name, JSONObject arguments, CancelToken token = {}) const;

    // Reads an image for display: nothing when the file cannot be read, is empty, holds more
    // than 8,000,000 bytes or is not png, jpg/jpeg, gif or webp by its extension.
    std::optional<LocalLoadedImage> loadImage(const QString &path) const;

    // The 13 tool definitions offered to the model (see LocalToolSchemas).
    static JSONArray schemas();

    // The tools behind `execute`.
    QCoro::Task<LocalToolResult> runShell(QString command, CancelToken token = {}) const;
    LocalToolResult readFile(const QString &path, std::optional<qint64> offset, std::optional<qint64> limit) const;
    LocalToolResult writeFile(const QString &path, const QString &content) const;
    LocalToolResult editFile(const QString &path, const QString &oldString, const QString &newString,
                             bool replaceAll) const;
    QCoro::Task<LocalToolResult> grep(QString pattern, std::optional<QString> path, std::optional<QString> glob,
                                      CancelToken token = {}) const;
    LocalToolResult listDir(const std::optional<QString> &path) const;

    // The ripgrep program on the search path, if any.
    static std::optional<QString> findRipgrep();

    static constexpr qint64 maxImageBytes = 8'000'000;
};

} // namespace vexlor
