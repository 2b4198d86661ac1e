/*
 * Each operation is a coroutine whose bare co_return completes it without waiting on anything, so
 * a caller that awaits one simply carries on, its arguments unread.
 */
#include "VexlorOS/client/NoOpLiveActivityController.h"

namespace vexlor {

QCoro::Task<> NoOpLiveActivityController::restoreActivities()
{
    co_return;
}

QCoro::Task<> NoOpLiveActivityController::refreshActivities()
{
    co_return;
}

QCoro::Task<> NoOpLiveActivityController::unusedOperation()
{
    co_return;
}

QCoro::Task<> NoOpLiveActivityController::updateSessionActivity(QString, std::optional<QString>, QString, QString,
                                                                QString, QString)
{
    co_return;
}

} // namespace vexlor
