#include "tests/support/ManualWaits.h"

#include "VexlorOS/platform/async/Sleep.h"

#include <algorithm>

namespace vexlor::test {

using namespace std::chrono_literals;

struct ManualWaits::Core {
    std::vector<std::chrono::milliseconds> intervals;
    std::deque<CancelToken> pending;
    int ended = 0;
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
    CancelToken release;
    core->pending.push_back(release);
    EndCounter counter{core};
    try {
        while (!release.isCancelled())
            co_await sleepFor(1ms, token);
    } catch (...) {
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

} // namespace

ManualWaits::ManualWaits() : m_core(std::make_shared<Core>()) {}

IntervalWait ManualWaits::gated() const
{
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

std::vector<std::chrono::milliseconds> ManualWaits::intervals() const
{
    return m_core->intervals;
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
    m_core->pending.pop_front();
}

void ManualWaits::releaseAll()
{
    while (!m_core->pending.empty())
        releaseFirst();
}

} // namespace vexlor::test
