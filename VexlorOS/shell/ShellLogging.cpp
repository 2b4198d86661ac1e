/*
 * Defines the shell's log category, with debug and info messages off by default.
 */
#include "VexlorOS/shell/ShellLogging.h"

namespace vexlor {

Q_LOGGING_CATEGORY(lcShell, "vexlor.shell", QtWarningMsg)

} // namespace vexlor
