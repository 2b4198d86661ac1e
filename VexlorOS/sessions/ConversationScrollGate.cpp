/*
 * Narrows raw measurements to the changes that matter and debounces scroll requests, so a newer
 * request replaces the one still waiting.
 */
#include "VexlorOS/sessions/ConversationScrollGate.h"

#include <cmath>

namespace vexlor {

namespace {

QCoro::Task<> scrollAfter(IntervalWait wait, std::chrono::milliseconds delay, bool animated,
                          std::function<void(bool)> scroll, CancelToken token)
{
    const bool passed = co_await waitOut(std::move(wait), delay, token);
    if (passed)
        scroll(animated);
}

} // namespace

bool ConversationScrollGate::takeViewportHeight(double height)
{
    // Compared with the last height taken, so small steps add up: from 600, 600.6 is refused but
    // 601.2 is taken.
    if (std::abs(height - lastViewportHeight) <= 1.0)
        return false;
    lastViewportHeight = height;
    return true;
}

bool ConversationScrollGate::noteBottomMarker(double markerY, double viewportHeight)
{
    const bool near = markerY <= viewportHeight + 72.0;
    // Unset before the first measurement, which therefore counts as a change; leaving the bottom
    // is recorded but returns false.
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
    // Also before an immediate scroll, or the older request would scroll again afterwards.
    m_pending.cancel();
    if (!coalesce) {
        scroll(animated);
        return;
    }
    // Rounded up so the wait is never shorter than the interval: 1.5 ms becomes 2 ms.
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
