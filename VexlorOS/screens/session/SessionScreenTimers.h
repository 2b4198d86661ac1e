#pragma once

#include "VexlorOS/platform/async/CancelToken.h"
#include "VexlorOS/platform/async/IntervalWait.h"
#include "VexlorOS/platform/async/Sleep.h"

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace vexlor {

// The waits of the session-info and subagent views. The defaults are the product's; tests pass
// short intervals, or a `wait` of their own that records each pause and ends it when they say.
struct SessionScreenTimers {
    using Wait = IntervalWait;

    std::chrono::milliseconds copiedConfirmation{1500};
    // The detail screen and the list sheet reload this often while a subagent works.
    std::chrono::milliseconds subagentRefresh{1500};
    // The pill polls this often while a subagent works, and at the idle interval otherwise.
    std::chrono::milliseconds pillActive{2000};
    std::chrono::milliseconds pillIdle{8000};
    std::chrono::milliseconds dotsStep{350};
    Wait wait = &sleepFor;
};

// One pause of `timers`. A pause cut short by cancellation counts as finished: it returns false
// then (the caller stops), true when the whole interval passed.
QCoro::Task<bool> pauseFor(SessionScreenTimers::Wait wait, std::chrono::milliseconds duration, CancelToken token);

} // namespace vexlor
