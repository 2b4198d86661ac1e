#pragma once

#include <functional>
#include <optional>

namespace vexlor {

// A cubic timing curve through (0,0), (x1,y1), (x2,y2), (1,1).
struct VexlorCurve {
    double x1, y1, x2, y2;
    constexpr bool operator==(const VexlorCurve &) const = default;
};

struct VexlorAnimation {
    VexlorCurve curve;
    int durationMs;
    constexpr bool operator==(const VexlorAnimation &) const = default;
};

// How a view appears and disappears.
enum class VexlorTransition { fade, moveFromBottomAndFade };

// The two standard animations and the reduce-motion rule that gates every animated element.
struct VexlorMotion {
    static constexpr VexlorCurve easeOut{0, 0, 0.58, 1};
    static constexpr VexlorCurve easeInOut{0.42, 0, 0.58, 1};

    // State changes of the context ring and of transcript row views.
    static constexpr VexlorAnimation standard{easeInOut, 180};
    // Press feedback of controls and rows; small list and composer changes.
    static constexpr VexlorAnimation quick{easeOut, 160};

    // The animation to use, none under reduce motion.
    static std::optional<VexlorAnimation> animation(bool reduceMotion, VexlorAnimation animation)
    {
        if (reduceMotion)
            return std::nullopt;
        return animation;
    }

    // A plain fade under reduce motion; otherwise a move from the bottom edge with a fade.
    static constexpr VexlorTransition transition(bool reduceMotion)
    {
        return reduceMotion ? VexlorTransition::fade : VexlorTransition::moveFromBottomAndFade;
    }

    // Runs `change`: directly under reduce motion or without an animation, otherwise through
    // `animated`, which starts the change inside the given animation. Widgets pass their animator.
    static void perform(bool reduceMotion, std::optional<VexlorAnimation> animation,
                        const std::function<void()> &change,
                        const std::function<void(VexlorAnimation, const std::function<void()> &)> &animated = {})
    {
        if (reduceMotion || !animation || !animated) {
            change();
            return;
        }
        animated(*animation, change);
    }

    // The curve's progress (0…1) at time fraction `t` (0…1).
    static double progress(VexlorCurve curve, double t);
};

} // namespace vexlor
