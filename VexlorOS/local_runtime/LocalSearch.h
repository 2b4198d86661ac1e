#pragma once

#include "VexlorOS/local_runtime/LocalFolderAccess.h"
#include "VexlorOS/platform/FileDescriptor.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

namespace vexlor {

// Keeps the file tools' search (the program started for it) to reading the bound folder, with the
// kernel's Landlock: everything beneath the folder (the very directory it holds open), and of the
// rest of the system only what the program needs to start. A search program opens its target
// again by name, and may walk it by names: a link swapped in meanwhile leads it nowhere else.
class LocalSearchConfinement {
public:
    // Whether this system's kernel can confine a search.
    static bool isAvailable();

    // What makes the system's loader list the files a program loads as it starts (its
    // interpreter and libraries) and stop before the program itself runs: added to the program's
    // environment for one run. A program without a loader of its own (linked statically) just runs:
    // give it arguments that do no harm.
    static std::map<QString, QString> loaderListing();
    // The files `program` needs to start: itself, the loader's cache, and the files the loader's
    // listing named (the output of a run with loaderListing()).
    static QStringList startFiles(const QString &program, const QByteArray &listing);

    // Read access beneath `folder` and to `files`, and to the system's locale data (every program
    // that speaks the user's language reads it as it starts). Nothing when the kernel cannot.
    static std::optional<LocalSearchConfinement> make(const LocalFolderAccess &folder, const QStringList &files);

    // Restricts the calling process for good: to be called in the search's child process between
    // fork and exec (only system calls, nothing that allocates). Ends that child when it fails, so
    // an unconfined search never runs.
    void enter() const noexcept;

private:
    std::shared_ptr<FileDescriptor> m_ruleset;
};

// The parts of the search that are grep's own. Grep walks a folder beneath each folder's own
// descriptor and opens nothing there through a link, so started in the target by its descriptor it
// reads only what lies beneath, whatever is swapped meanwhile, with Landlock or without. Started
// so it sees its target as "." (or, for a file, as its input); these give it back the target's
// real path, so its results read as when it was given that path.
namespace LocalGrep {

// The grep program on the search path, or the bare name (whose start then fails, saying why).
QString program();

// Whether grep would take the name `path` given on its command line as matching `glob` (its
// --include and --exclude-dir rules): the whole name, or any part of it that starts after a "/".
bool nameMatches(const QString &glob, const QByteArray &path);

// Grep's output with "." and its input named by `target`, the real path they stand for.
QString shownAsTarget(const QString &output, const QString &target);

} // namespace LocalGrep

} // namespace vexlor
