#pragma once

#include "VexlorOS/platform/async/CancelToken.h"

#include <QCoroTask>
#include <QLoggingCategory>

#include <functional>

namespace vexlor {

// Starts `task` without anyone awaiting it. A failure other than a cancellation is written as one
// warning under `category`, naming `what` (a fixed description of the task, never data: no
// secret, prompt or file content ever reaches a log). The task frees itself when it ends.
void startDetached(QCoro::Task<> task, const QLoggingCategory &category, const char *what);

} // namespace vexlor
