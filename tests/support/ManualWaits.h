#pragma once

#include "VexlorOS/platform/async/IntervalWait.h"

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

namespace vexlor::test {

// The intervals of the code under test, under the test's control: every pause is recorded with
// its interval and lasts until the test releases it (or its task is cancelled), so a test says
// which pause ends when instead of sleeping. `passing()` records the pauses but lets each end at
// once. Pass gated() or passing() wherever a component takes an IntervalWait; gatedIn() and
// passingIn() fill the `wait` of an intervals struct.
class ManualWaits {
public:
    ManualWaits();

    IntervalWait gated() const;
    IntervalWait passing() const;
    template <class Intervals> Intervals gatedIn(Intervals intervals) const
    {
        intervals.wait = gated();
        return intervals;
    }
    template <class Intervals> Intervals passingIn(Intervals intervals) const
    {
        intervals.wait = passing();
        return intervals;
    }

    // Every interval asked for so far, in order.
    std::vector<std::chrono::milliseconds> intervals() const;
    // Pauses waiting now (released or cancelled ones are gone).
    int pendingCount() const;
    // Pauses that have returned to their caller, having run out or been cancelled. Once this
    // count is reached, the caller has also run on to its next suspension.
    int endedCount() const;
    void releaseFirst();
    void releaseAll();

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

} // namespace vexlor::test
