#include "VexlorOS/sessions/ConversationScrollGate.h"

#include "VexlorOS/platform/async/CancelledError.h"

#include <cmath>

namespace vexlor {

namespace {

QCoro::Task<> scrollAfter(IntervalWait wait, std::chrono::milliseconds delay, bool animated,
                          std::function<void(bool)> scroll, CancelToken token)
{
    try {
        co_await wait(delay, token);
    } catch (const CancelledError &) {
        co_return;
    }
    if (token.isCancelled())
        co_return;
    scroll(animated);
}

} // namespace

bool ConversationScrollGate::takeViewportHeight(double height)
{
    if (std::abs(height - lastViewportHeight) <= 1.0)
        return false;
    lastViewportHeight = height;
    return true;
}

bool ConversationScrollGate::noteBottomMarker(double markerY, double viewportHeight)
{
    const bool near = markerY <= viewportHeight + 72.0;
    if (lastNearBottom == near)
        return false;
    lastNearBottom = near;
    return near;
}

void ConversationScrollGate::requestScroll(bool coalesce, bool animated, bool followMode,
                                           std::function<void(bool)> scroll)
{
    if (!followMode)
        return;
    m_pending.cancel();
    if (!coalesce) {
        scroll(animated);
        return;
    }
    const auto delay = std::chrono::ceil<std::chrono::milliseconds>(coalesceNs);
    m_pending.start([wait = m_wait, delay, animated, scroll = std::move(scroll)](CancelToken token) {
        return scrollAfter(wait, delay, animated, scroll, token);
    });
}

void ConversationScrollGate::cancelPending()
{
    m_pending.cancel();
}

} // namespace vexlor
