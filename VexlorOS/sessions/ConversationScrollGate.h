#pragma once

#include "VexlorOS/platform/async/IntervalWait.h"
#include "VexlorOS/platform/async/Sleep.h"
#include "VexlorOS/platform/async/TaskHandle.h"

#include <chrono>
#include <functional>
#include <optional>

namespace vexlor {

// Decides when the conversation follows its bottom, and turns a burst of scroll-to-bottom
// requests into one scroll. Owned by the conversation screen for its whole life; main thread only.
class ConversationScrollGate {
public:
    explicit ConversationScrollGate(std::chrono::nanoseconds coalesce = std::chrono::milliseconds(80),
                                    IntervalWait wait = &sleepFor)
        : coalesceNs(coalesce), m_wait(std::move(wait))
    {
    }

    std::optional<bool> lastNearBottom;
    double lastViewportHeight = 0;
    std::chrono::nanoseconds coalesceNs;

    // A measured viewport height; true when it differs by more than a point and was taken over.
    bool takeViewportHeight(double height);

    // A measured position of the bottom marker. True when this measurement brings the screen to
    // the bottom: the caller then turns on the store's follow mode and clears its unseen flag.
    bool noteBottomMarker(double markerY, double viewportHeight);

    // A request to scroll to the bottom. Ignored unless the store follows the bottom. A coalesced
    // request scrolls once the gate's interval has passed without a newer request.
    void requestScroll(bool coalesce, bool animated, bool followMode, std::function<void(bool animated)> scroll);

    // The screen goes away: a waiting scroll never happens.
    void cancelPending();

private:
    IntervalWait m_wait;
    // Destroying the gate cancels a waiting scroll too: its callback belongs to the screen.
    TaskHandle m_pending;
};

} // namespace vexlor
