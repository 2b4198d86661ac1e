#include "VexlorOS/platform/async/Detached.h"

#include "VexlorOS/platform/async/CancelledError.h"

#include <exception>

namespace vexlor {
namespace {

QCoro::Task<> runLogged(QCoro::Task<> task, const QLoggingCategory *category, const char *what)
{
    try {
        co_await std::move(task);
    } catch (const CancelledError &) {
        // Its owner ended it on purpose: nothing to report.
    } catch (const std::exception &error) {
        qCWarning(*category, "%s failed: %s", what, error.what());
    } catch (...) {
        qCWarning(*category, "%s failed", what);
    }
}

} // namespace

void startDetached(QCoro::Task<> task, const QLoggingCategory &category, const char *what)
{
    // Dropping the wrapper detaches it; it runs up to its first suspension right here.
    (void)runLogged(std::move(task), &category, what);
}

} // namespace vexlor
