#pragma once

#include "VexlorOS/platform/async/IntervalWait.h"
#include "VexlorOS/platform/async/Sleep.h"

#include <chrono>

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

} // namespace vexlor
