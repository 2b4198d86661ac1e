#pragma once

#include "VexlorOS/local_runtime/LocalRuntimeIntervals.h"

#include <chrono>
#include <memory>
#include <vector>

namespace vexlor::test {

// One interval of the runtime under the test's control: a wait of exactly `held` ends only once
// the test has let it through (in the order the waits were asked for); every other wait runs on
// the clock. Every wait asked for is recorded in `log` when one is given.
class HeldInterval {
public:
    explicit HeldInterval(std::chrono::milliseconds held) : m_held(held) {}

    LocalRuntimeIntervals::Wait wait(std::shared_ptr<std::vector<std::chrono::milliseconds>> log = {}) const
    {
        return [state = m_state, held = m_held, log](std::chrono::milliseconds duration, CancelToken token) {
            if (log)
                log->push_back(duration);
            if (duration != held)
                return sleepFor(duration, std::move(token));
            return [](std::shared_ptr<State> s, int index, CancelToken cancel) -> QCoro::Task<> {
                while (s->letThrough <= index)
                    co_await sleepFor(std::chrono::milliseconds(1), cancel);
            }(state, state->asked++, std::move(token));
        };
    }

    // Lets `count` more of the held waits end.
    void letThrough(int count) { m_state->letThrough += count; }
    // How many held waits were asked for so far.
    int asked() const { return m_state->asked; }

private:
    struct State {
        int letThrough = 0;
        int asked = 0;
    };
    std::chrono::milliseconds m_held;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace vexlor::test
