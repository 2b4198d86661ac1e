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

// Waits out `interval` with `wait`: true when the whole interval passed, false when `token` was
// cancelled meanwhile (the wait threw CancelledError, or the token is cancelled by the time it
// returns). Nearly every pause in the product is followed by "stop quietly if cancelled, else go
// on"; this is that one step, so no caller catches CancelledError around a pause of its own, and
// a caller touches its owner only after a true. Any other failure of the wait is thrown on as it
// is. `wait` is taken by value: the pause it starts may still refer to it after its owner has
// gone. Take the result into a local before testing it:
//
//     const bool passed = co_await waitOut(m_wait, interval, token);
//     if (!passed)
//         co_return;
//
// g++ 12 resumes a freed frame when the co_await of a temporary task sits in an `if` condition.
QCoro::Task<bool> waitOut(IntervalWait wait, std::chrono::milliseconds interval, CancelToken token);

} // namespace vexlor
