#pragma once

#include "VexlorOS/platform/async/Worker.h"

#include <QSemaphore>
#include <QThreadPool>

namespace vexlor::test {

// Holds the worker pool's only thread until `release()`: work started on the pool meanwhile
// waits, so a test can act (cancel, close) while it is certainly not done. The pool's size is
// given back when this goes.
class HeldThreadPool {
public:
    HeldThreadPool() : m_threads(workerPool().maxThreadCount())
    {
        workerPool().setMaxThreadCount(1);
        workerPool().start([this] {
            m_held.release();
            m_released.acquire();
        });
        m_held.acquire();
    }
    ~HeldThreadPool()
    {
        release();
        workerPool().waitForDone();
        workerPool().setMaxThreadCount(m_threads);
    }
    HeldThreadPool(const HeldThreadPool &) = delete;
    HeldThreadPool &operator=(const HeldThreadPool &) = delete;

    // Lets the pool's thread go on to the work that waits.
    void release()
    {
        if (!m_done) {
            m_done = true;
            m_released.release();
        }
    }

private:
    int m_threads;
    QSemaphore m_held;
    QSemaphore m_released;
    bool m_done = false;
};

} // namespace vexlor::test
