#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vexlor::test {

// A gate that a server thread waits at until the test opens it: sequencing without sleeps. The
// wait gives up after `limit`, so a test that forgets to open it fails instead of hanging.
class Latch {
public:
    void open()
    {
        {
            std::lock_guard hold(m_lock);
            m_open = true;
        }
        m_opened.notify_all();
    }
    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        std::unique_lock hold(m_lock);
        return m_opened.wait_for(hold, limit, [&] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_opened;
    bool m_open = false;
};

} // namespace vexlor::test
