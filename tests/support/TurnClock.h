#pragma once

#include <QTimer>

#include <algorithm>
#include <ctime>

namespace vexlor::test {

// The longest turn the window's thread took since the clock started (or was restarted): a timer
// of 1 ms notes, each time its turn comes, how much of the thread's own processor time went by
// since it came last. Nothing but the thread's own work counts: neither the waits of the loop nor
// the time the thread stood while other programs ran, so a busy machine does not make a turn
// longer. What the test itself does between turns (building texts, filling a fake server) is kept
// out with `outside`; what it asks of the window (a click handled at once) counts, as the same
// click would in a turn of its own. On the window's thread only.
class TurnClock {
public:
    TurnClock()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        restart();
        m_timer.start();
    }

    void restart()
    {
        m_last = threadMs();
        m_longest = 0;
    }
    // The longest turn since the start, in milliseconds of the thread's processor time.
    double longestMs() const { return std::max(m_longest, threadMs() - m_last); }

    // Runs the test's own `work`, whose time no turn of the window takes.
    template <class Work> void outside(Work work)
    {
        tick();
        work();
        m_last = threadMs();
    }

private:
    static double threadMs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    }
    void tick()
    {
        const double now = threadMs();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

    QTimer m_timer;
    double m_last = 0;
    double m_longest = 0;
};

} // namespace vexlor::test
