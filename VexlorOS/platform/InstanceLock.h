#pragma once

#include <QString>

#include <chrono>

namespace vexlor {

// Judges the lock file that says which process is the running instance, for a start that found
// it taken. A lock is left behind, not held, when
// - its holder cannot be read (an empty file or garbage, as a crash or a full disk leaves it), or
//   it names a process that is not a running VexlorOS (one that is gone, this very process, or
//   an unrelated program that got the id later), and
// - nobody answers on the link socket beside it.
// Only such a lock is removed, and only when no process holds the lock file itself: every live
// holder keeps a lock on its open file, which outlasts any misreading of its contents.
namespace InstanceLock {

// How old a lock whose holder cannot be read must be before it counts as left behind: a holder
// writes its process id a moment after it made the file.
inline constexpr std::chrono::milliseconds unreadableGrace{3000};

// Removes the lock file at `lockPath` when it was left behind, and says whether it did.
bool removeIfLeftBehind(const QString &lockPath, const QString &socketPath);

// Whether a process with id `pid` runs the same program as this one (compared by its executable).
bool isRunningVexlorOS(qint64 pid);

// Whether something listens on the local socket at `path` (a connection is taken, or waits in
// its queue). Asks without waiting.
bool socketAnswers(const QString &path);

} // namespace InstanceLock

} // namespace vexlor
