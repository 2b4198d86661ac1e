#include "VexlorOS/platform/async/TaskHandle.h"

#include "VexlorOS/platform/async/Detached.h"

#include <QLoggingCategory>

namespace vexlor {

namespace {
// Tasks started without a category of their own log as the platform layers do ("vexlor.platform");
// the category is named here rather than included, since the platform layers use this folder.
Q_LOGGING_CATEGORY(lcUncategorisedTasks, "vexlor.platform", QtWarningMsg)
} // namespace

TaskHandle::TaskHandle(TaskHandle &&other) noexcept : m_token(std::exchange(other.m_token, CancelToken())) {}

TaskHandle &TaskHandle::operator=(TaskHandle &&other) noexcept
{
    if (this != &other) {
        cancel();
        m_token = std::exchange(other.m_token, CancelToken());
    }
    return *this;
}

CancelToken TaskHandle::start(const std::function<QCoro::Task<>(CancelToken)> &body, const QLoggingCategory &category,
                              const char *what)
{
    cancel();
    m_token = CancelToken();
    // Bodies catch and publish what they can report; anything that still escapes is logged.
    startDetached(body(m_token), category, what);
    return m_token;
}

CancelToken TaskHandle::start(const std::function<QCoro::Task<>(CancelToken)> &body)
{
    return start(body, lcUncategorisedTasks(), "task");
}

} // namespace vexlor
