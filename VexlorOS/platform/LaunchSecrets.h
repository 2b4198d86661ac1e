#pragma once

#include <QProcessEnvironment>
#include <QStringList>

namespace vexlor {

// The credentials a start may be handed in its environment (VEXLOR_MODEL_KEY,
// VEXLOR_DEPLOYMENT_PROOF, for the keychain's first seeding). The app takes them out of its own
// environment as it starts, before any thread or child process, and keeps them for the seeding:
// a child of any kind (the browser or mail client a link opens, and what the desktop starts from
// it) inherits the environment, and must not inherit these.
namespace LaunchSecrets {

// The variables that carry credentials.
QStringList variables();

// When any of them is set, starts this program again in this process, with the same arguments and
// without them in its environment, handing their values over on a pipe that the new start reads
// and closes (withdrawFromEnvironment): the environment a process started with stays readable by
// others for its whole life (/proc/<pid>/environ), whatever it unsets later. Call it first of all,
// before any thread; it returns only when there was nothing to hand over or the start failed.
void restartWithoutThem(char **argv);

// Moves every one of them that is set out of this process's environment, into the app's keeping.
// The first call takes them; a later one takes any set again since.
void withdrawFromEnvironment();

// The withdrawn variables with their values (those that were set only).
QProcessEnvironment withdrawn();

} // namespace LaunchSecrets

} // namespace vexlor
