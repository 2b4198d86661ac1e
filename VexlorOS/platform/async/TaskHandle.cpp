#include "VexlorOS/platform/async/TaskHandle.h"

#include "VexlorOS/platform/PlatformLogging.h"
#include "VexlorOS/platform/async/Detached.h"

namespace vexlor {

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
    return start(body, lcPlatform(), "task");
}

} // namespace vexlor
