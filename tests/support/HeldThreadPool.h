#pragma once

#include <QSemaphore>
#include <QThreadPool>

namespace vexlor::test {

// Holds the global thread pool's only thread until `release()`: work started on the pool meanwhile
// waits, so a test can act (cancel, close) while it is certainly not done. The pool's size is
// given back when this goes.
class HeldThreadPool {
public:
    HeldThreadPool() : m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QThreadPool::globalInstance()->start([this] {
            m_held.release();
            m_released.acquire();
        });
        m_held.acquire();
    }
    ~HeldThreadPool()
    {
        release();
        QThreadPool::globalInstance()->waitForDone();
        QThreadPool::globalInstance()->setMaxThreadCount(m_threads);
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
