#pragma once

#include "VexlorOS/platform/async/CancelToken.h"

#include <QCoroTask>

#include <chrono>

namespace vexlor {

// Waits for `duration` on the current thread's event loop. Ends early, by throwing
// CancelledError, as soon as `token` is cancelled (also when it already is); the code after the
// co_await never runs for a cancelled token. Cancellation resumes the waiter from the event loop,
// never from inside the cancel() call, so an owner may cancel from its destructor.
QCoro::Task<> sleepFor(std::chrono::milliseconds duration, CancelToken token);

} // namespace vexlor
