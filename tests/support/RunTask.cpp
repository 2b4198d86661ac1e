/*
 * Keeps a thread's event loop turning, within a time limit, until a flag is set or a queued marker
 * arrives.
 */
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

namespace vexlor::test {

bool detail::spinUntil(const bool &done, std::chrono::milliseconds limit)
{
    if (done)
        return true;
    QEventLoop loop;
    // `done` is a plain bool that signals no change, so a timer looks at it every millisecond.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done)
            loop.quit();
    });
    poll.start(1);
    QTimer deadline;
    deadline.setSingleShot(true);
    bool expired = false;
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        expired = true;
        loop.quit();
    });
    deadline.start(limit);
    loop.exec();
    // A task that finished just as the deadline fired still counts as done.
    if (expired && !done) {
        ADD_FAILURE() << "task did not finish within " << limit.count() << " ms";
        return false;
    }
    return true;
}

bool waitForPostedEvents(std::chrono::milliseconds limit)
{
    // Shared with the queued lambda, which may run after this function timed out and returned.
    auto delivered = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [delivered] { *delivered = true; }, Qt::QueuedConnection);
    return waitUntil([&] { return *delivered; }, limit);
}

} // namespace vexlor::test
