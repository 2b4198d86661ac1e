/*
 * Defines the screens' log category, showing warnings and above by default.
 */
#include "VexlorOS/screens/ScreensLogging.h"

namespace vexlor {

Q_LOGGING_CATEGORY(lcScreens, "vexlor.screens", QtWarningMsg)

} // namespace vexlor
