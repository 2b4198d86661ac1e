#pragma once

#include "VexlorOS/platform/async/CancelToken.h"

#include <QCoroTask>
#include <QLoggingCategory>

#include <functional>

namespace vexlor {

// Owns one detached coroutine and the token it watches. Destroying or resetting the handle
// cancels the token; the coroutine sees that at its next check and ends without touching its
// former owner. Move-only, like the work it stands for.
class TaskHandle {
public:
    TaskHandle() = default;
    ~TaskHandle() { cancel(); }
    TaskHandle(TaskHandle &&other) noexcept;
    TaskHandle &operator=(TaskHandle &&other) noexcept;
    TaskHandle(const TaskHandle &) = delete;
    TaskHandle &operator=(const TaskHandle &) = delete;

    // Cancels whatever ran before, then starts `body` with a fresh token and returns that token.
    // The body runs synchronously up to its first suspension. Make `body` a plain lambda that
    // calls a coroutine function: a coroutine lambda's captures die with the lambda object.
    // A failure that escapes the body is logged under `category` naming `what` (startDetached).
    CancelToken start(const std::function<QCoro::Task<>(CancelToken)> &body, const QLoggingCategory &category,
                      const char *what);
    // The same, logging under "vexlor.platform".
    CancelToken start(const std::function<QCoro::Task<>(CancelToken)> &body);

    void cancel() const { m_token.cancel(); }
    // The token of the last task started (cancelled once the handle is reset).
    CancelToken token() const { return m_token; }

private:
    CancelToken m_token;
};

} // namespace vexlor
