#include "VexlorOS/platform/async/TaskHandle.h"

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

CancelToken TaskHandle::start(const std::function<QCoro::Task<>(CancelToken)> &body)
{
    cancel();
    m_token = CancelToken();
    // Dropping the returned task detaches the coroutine: it frees itself when it finishes.
    // Its failures stay inside it; bodies catch what they can report.
    (void)body(m_token);
    return m_token;
}

} // namespace vexlor
