#pragma once

#include <QString>

#include <chrono>

namespace vexlor {

// Judges the lock file that says which process is the running instance, for a start that found
// it taken. Every live holder keeps the kernel's lock on its open lock file (taken before it writes
// its process id, released by the kernel however the holder ends): the lock's own state says
// whether anyone holds it, never the process the file names, whose id may since belong to any
// program, another copy of this one included. A lock file is left behind, not held, when
// - no process holds its lock,
// - its contents are readable, or it is old enough that its writer is long done, and
// - nobody answers on the link socket beside it.
// Only such a file is removed. Something at the lock's path that is not a file (a folder, a link)
// is no lock and is removed as well (a folder only when empty).
namespace InstanceLock {

// How old a lock whose holder cannot be read must be before it counts as left behind: a holder
// writes its process id a moment after it made the file.
inline constexpr std::chrono::milliseconds unreadableGrace{3000};

// Removes the lock file at `lockPath` when it was left behind, and says whether it did.
bool removeIfLeftBehind(const QString &lockPath, const QString &socketPath);

// Whether something listens on the local socket at `path` (a connection is taken, or waits in
// its queue). Asks without waiting.
bool socketAnswers(const QString &path);

} // namespace InstanceLock

} // namespace vexlor
