#include "VexlorOS/screens/ScreenTasks.h"

#include <exception>

namespace vexlor {

Q_LOGGING_CATEGORY(lcScreens, "vexlor.screens", QtWarningMsg)

namespace {
QCoro::Task<> guarded(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        qCWarning(lcScreens) << "a screen action failed:" << error.what();
    } catch (...) {
        qCWarning(lcScreens) << "a screen action failed";
    }
}
} // namespace

void vexlorDetach(QCoro::Task<> task)
{
    // Dropping the returned task detaches the coroutine: it frees itself when it finishes.
    (void)guarded(std::move(task));
}

} // namespace vexlor
