#pragma once

#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/screens/ScreensLogging.h"

namespace vexlor {

// Starts what a screen's control asked for without awaiting it; a failure is logged under lcScreens.
inline void runAction(QCoro::Task<> action)
{
    startDetached(std::move(action), lcScreens(), "a screen action");
}

} // namespace vexlor
