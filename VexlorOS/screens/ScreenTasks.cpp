/*
 * Hands a screen's unawaited task to startDetached(), naming the screens' log category for
 * failures.
 */
#include "VexlorOS/screens/ScreenTasks.h"

#include "VexlorOS/platform/async/Detached.h"

namespace vexlor {

Q_LOGGING_CATEGORY(lcScreens, "vexlor.screens", QtWarningMsg)

void vexlorDetach(QCoro::Task<> task)
{
    startDetached(std::move(task), lcScreens(), "a screen action");
}

} // namespace vexlor
