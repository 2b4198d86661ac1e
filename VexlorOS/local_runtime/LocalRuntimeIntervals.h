#pragma once

#include "VexlorOS/platform/async/IntervalWait.h"
#include "VexlorOS/platform/async/Sleep.h"

#include <chrono>

namespace vexlor {

// The timers of the local runtime. The defaults are the product's; tests pass milliseconds.
struct LocalRuntimeIntervals {
    using Wait = IntervalWait;

    // A claimed lease lasts 60 seconds; renewing at half of that leaves room for one slow answer.
    std::chrono::milliseconds leaseRenewal = std::chrono::seconds(30);
    // The pause after a failed append, doubled after every further failure up to the limit.
    std::chrono::milliseconds retryPauseFirst = std::chrono::seconds(1);
    std::chrono::milliseconds retryPauseLimit = std::chrono::seconds(30);
    // How long the start waits for the event stream to open before it seeds anyway; a stream that
    // never answers is then repaired by the catch-ups like a failed one.
    std::chrono::milliseconds streamOpenLimit = std::chrono::seconds(10);
    // How the runner waits for each of the intervals above; tests wrap it to see which pauses
    // were taken, without asserting on the clock.
    Wait wait = &sleepFor;
};

} // namespace vexlor
