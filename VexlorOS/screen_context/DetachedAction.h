#pragma once

#include "VexlorOS/platform/async/Detached.h"

#include <QLoggingCategory>

namespace vexlor {

// Starts what a control of a screen or of the shell asked for without awaiting it. A failure is
// logged under `category`, the calling library's own, naming `what` (a fixed description, never
// data). Kept below the screens and the shell so that each of them starts its actions the same way.
inline void runAction(QCoro::Task<> action, const QLoggingCategory &category, const char *what = "a screen action")
{
    startDetached(std::move(action), category, what);
}

} // namespace vexlor
