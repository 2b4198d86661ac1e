#pragma once

#include "VexlorOS/platform/async/IntervalWait.h"
#include "VexlorOS/platform/async/Sleep.h"

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

namespace vexlor::test {

// The intervals of the code under test, under the test's control: every pause is recorded with
// its interval and lasts until the test releases it (or its task is cancelled), so a test says
// which pause ends when instead of sleeping. `passing()` records the pauses but lets each end at
// once; `gatedAt(interval)` holds only the pauses of that one interval and lets every other run on
// `others` (the clock by default: the test's other intervals are short). Pass one of them wherever
// a component takes an IntervalWait; gatedIn() and passingIn() fill the `wait` of an intervals
// struct.
class ManualWaits {
public:
    ManualWaits();

    IntervalWait gated() const;
    IntervalWait passing() const;
    IntervalWait gatedAt(std::chrono::milliseconds held, IntervalWait others = &sleepFor) const;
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
    // Gated pauses asked for so far, whether waiting, released or cancelled.
    int gatedCount() const;
    // Pauses waiting now (released or cancelled ones are gone).
    int pendingCount() const;
    // Pauses that have returned to their caller, having run out or been cancelled. Once this
    // count is reached, the caller has also run on to its next suspension.
    int endedCount() const;
    // Ends the gated pause that has waited longest, if one waits.
    void releaseFirst();
    void releaseAll();
    // Lets the next `count` gated pauses end, in the order asked: those waiting now at once, and
    // any the code has yet to ask for as soon as it asks.
    void letThrough(int count);

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

} // namespace vexlor::test
