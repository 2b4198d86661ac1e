/*
 * Sets the shared flag and reports it, by signal or by exception.
 */
#include "VexlorOS/platform/async/CancelToken.h"

#include "VexlorOS/platform/async/CancelledError.h"

namespace vexlor {

void CancelState::cancel()
{
    // exchange returns the old flag, so a second cancel() emits nothing.
    if (!m_cancelled.exchange(true, std::memory_order_acq_rel))
        Q_EMIT cancelled();
}

void CancelToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancelledError();
}

} // namespace vexlor

#include "moc_CancelToken.cpp"
