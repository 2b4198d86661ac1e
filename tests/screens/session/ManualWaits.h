#pragma once

#include "VexlorOS/screens/session/SessionScreenTimers.h"

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

namespace vexlor::test {

// The waits of the views under test, under the test's control: every pause is recorded with its
// interval and lasts until the test releases it (or its task is cancelled), so a test says which
// pause ends when instead of sleeping. `passing()` records the pauses but lets each end at once.
class ManualWaits {
public:
    ManualWaits();

    SessionScreenTimers::Wait gated() const;
    SessionScreenTimers::Wait passing() const;
    // Timers whose every wait is gated() (or passing()).
    SessionScreenTimers gatedTimers() const;
    SessionScreenTimers passingTimers() const;

    // Every interval asked for so far, in order.
    std::vector<std::chrono::milliseconds> intervals() const;
    // Pauses waiting now (released or cancelled ones are gone).
    int pendingCount() const;
    void releaseFirst();
    void releaseAll();

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

} // namespace vexlor::test
