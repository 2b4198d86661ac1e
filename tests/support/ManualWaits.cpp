/*
 * Hands out wait functions whose coroutines log each interval in one shared Core, which the
 * counters read and the release calls change. A gated pause queues a token and polls it until a
 * release cancels that token. Core has no lock, so pauses and test calls must run on one thread.
 */
#include "tests/support/ManualWaits.h"

#include "VexlorOS/platform/async/Sleep.h"

#include <algorithm>

namespace vexlor::test {

using namespace std::chrono_literals;

struct ManualWaits::Core {
    std::vector<std::chrono::milliseconds> intervals;
    std::deque<CancelToken> pending;
    int gated = 0;
    // Includes passing and ungated pauses, so it can exceed `gated`.
    int ended = 0;
    // Releases granted before their pause was asked for.
    int credit = 0;
};

namespace {

// Counts the pause as ended however it leaves, after everything else it does.
struct EndCounter {
    std::shared_ptr<ManualWaits::Core> core;
    ~EndCounter() { ++core->ended; }
};

QCoro::Task<> gatedPause(std::shared_ptr<ManualWaits::Core> core, std::chrono::milliseconds interval, CancelToken token)
{
    core->intervals.push_back(interval);
    ++core->gated;
    EndCounter counter{core};
    // Credit is spent before anything is queued, so `credit` and `pending` are never both nonzero.
    if (core->credit > 0) {
        --core->credit;
        co_return;
    }
    CancelToken release;
    core->pending.push_back(release);
    try {
        // The queued copy must share its state with `release`: cancelling it ends this loop at the
        // next 1 ms check.
        while (!release.isCancelled())
            co_await sleepFor(1ms, token);
    } catch (...) {
        // A pause that was cancelled must leave the queue, or a later release would be spent on
        // it.
        std::erase(core->pending, release);
        throw;
    }
}

QCoro::Task<> passingPause(std::shared_ptr<ManualWaits::Core> core, std::chrono::milliseconds interval,
                           CancelToken token)
{
    core->intervals.push_back(interval);
    EndCounter counter{core};
    co_await sleepFor(1ms, token);
}

// `others` is taken by value so that the callable lives in the coroutine frame for as long as its
// wait runs.
QCoro::Task<> otherPause(std::shared_ptr<ManualWaits::Core> core, IntervalWait others,
                         std::chrono::milliseconds interval, CancelToken token)
{
    core->intervals.push_back(interval);
    EndCounter counter{core};
    co_await others(interval, std::move(token));
}

} // namespace

ManualWaits::ManualWaits() : m_core(std::make_shared<Core>()) {}

IntervalWait ManualWaits::gated() const
{
    // Capturing the Core, not `this`, lets a pause outlive the ManualWaits.
    return [core = m_core](std::chrono::milliseconds interval, CancelToken token) {
        return gatedPause(core, interval, std::move(token));
    };
}

IntervalWait ManualWaits::passing() const
{
    return [core = m_core](std::chrono::milliseconds interval, CancelToken token) {
        return passingPause(core, interval, std::move(token));
    };
}

IntervalWait ManualWaits::gatedAt(std::chrono::milliseconds held, IntervalWait others) const
{
    return [core = m_core, held, others = std::move(others)](std::chrono::milliseconds interval, CancelToken token) {
        if (interval == held)
            return gatedPause(core, interval, std::move(token));
        return otherPause(core, others, interval, std::move(token));
    };
}

std::vector<std::chrono::milliseconds> ManualWaits::intervals() const
{
    return m_core->intervals;
}

int ManualWaits::gatedCount() const
{
    return m_core->gated;
}

int ManualWaits::pendingCount() const
{
    return int(m_core->pending.size());
}

int ManualWaits::endedCount() const
{
    return m_core->ended;
}

void ManualWaits::releaseFirst()
{
    if (m_core->pending.empty())
        return;
    m_core->pending.front().cancel();
    // Dequeued here, so pendingCount() drops at once, while endedCount() rises only when the pause
    // resumes.
    m_core->pending.pop_front();
}

void ManualWaits::releaseAll()
{
    while (!m_core->pending.empty())
        releaseFirst();
}

// With two pauses waiting, letThrough(3) releases both and leaves a credit of 1 for the next.
void ManualWaits::letThrough(int count)
{
    for (; count > 0; --count) {
        if (m_core->pending.empty())
            ++m_core->credit;
        else
            releaseFirst();
    }
}

} // namespace vexlor::test
