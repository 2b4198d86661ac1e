/*
 * Supplies pauses that a test controls: each records the interval it was asked for, then ends
 * after a millisecond or polls until its release token is cancelled. The returned functions share
 * ownership of the core, so a pause can outlive the object that handed it out. Releases go oldest
 * first, and nothing here takes a lock, so views and test must run on one thread.
 */
#include "tests/screens/session/ManualWaits.h"

#include <algorithm>

namespace vexlor::test {

using namespace std::chrono_literals;

struct ManualWaits::Core {
    std::vector<std::chrono::milliseconds> intervals;
    std::deque<CancelToken> pending;
};

namespace {

QCoro::Task<> gatedPause(std::shared_ptr<ManualWaits::Core> core, std::chrono::milliseconds interval, CancelToken token)
{
    core->intervals.push_back(interval);
    CancelToken release;
    // The queue keeps a copy; copies share their cancelled state, so cancelling the queued one
    // ends the loop below.
    core->pending.push_back(release);
    try {
        while (!release.isCancelled())
            co_await sleepFor(1ms, token);
    } catch (...) {
        // A pause ended by its own token was not popped by a release, so it removes itself to keep
        // pendingCount() right.
        std::erase(core->pending, release);
        throw;
    }
}

QCoro::Task<> passingPause(std::shared_ptr<ManualWaits::Core> core, std::chrono::milliseconds interval,
                           CancelToken token)
{
    core->intervals.push_back(interval);
    co_await sleepFor(1ms, token);
}

} // namespace

ManualWaits::ManualWaits() : m_core(std::make_shared<Core>()) {}

SessionScreenTimers::Wait ManualWaits::gated() const
{
    return [core = m_core](std::chrono::milliseconds interval, CancelToken token) {
        return gatedPause(core, interval, std::move(token));
    };
}

SessionScreenTimers::Wait ManualWaits::passing() const
{
    return [core = m_core](std::chrono::milliseconds interval, CancelToken token) {
        return passingPause(core, interval, std::move(token));
    };
}

SessionScreenTimers ManualWaits::gatedTimers() const
{
    SessionScreenTimers timers;
    timers.wait = gated();
    return timers;
}

SessionScreenTimers ManualWaits::passingTimers() const
{
    SessionScreenTimers timers;
    timers.wait = passing();
    return timers;
}

std::vector<std::chrono::milliseconds> ManualWaits::intervals() const
{
    return m_core->intervals;
}

int ManualWaits::pendingCount() const
{
    return int(m_core->pending.size());
}

void ManualWaits::releaseFirst()
{
    if (m_core->pending.empty())
        return;
    m_core->pending.front().cancel();
    m_core->pending.pop_front();
}

void ManualWaits::releaseAll()
{
    while (!m_core->pending.empty())
        releaseFirst();
}

} // namespace vexlor::test
