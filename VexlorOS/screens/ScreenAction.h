#pragma once

#include "VexlorOS/screen_context/DetachedAction.h"
#include "VexlorOS/screens/ScreensLogging.h"

namespace vexlor {

// Starts what a screen's control asked for without awaiting it; a failure is logged under lcScreens.
inline void runAction(QCoro::Task<> action)
{
    runAction(std::move(action), lcScreens());
}

} // namespace vexlor
