#pragma once

#include "VexlorOS/platform/async/CancelToken.h"

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace vexlor {

// How a component waits out one of its intervals (a debounce, a coalescing pause, a resend
// delay). The product passes sleepFor; tests pass a wait of their own that records each pause and
// ends it when they say. Like sleepFor, a wait throws CancelledError when `token` is cancelled.
using IntervalWait = std::function<QCoro::Task<>(std::chrono::milliseconds, CancelToken)>;

} // namespace vexlor
