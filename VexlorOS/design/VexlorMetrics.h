#pragma once

// The shared measures of every screen, in points (one point is one Qt logical pixel).

namespace vexlor {

// Stack spacing and padding.
struct VexlorSpacing {
    static constexpr int xxs = 2;
    static constexpr int xs = 4;
    static constexpr int sm = 8;
    static constexpr int md = 12;
    static constexpr int lg = 16;
    static constexpr int xl = 20;
    static constexpr int xxl = 32;
};

// Fixed sizes several views share. Only the hit target has a system-wide role; screens give the
// others as numbers where they use them.
struct VexlorLayout {
    static constexpr int size8 = 8;
    static constexpr int size16 = 16;
    static constexpr int size20 = 20;
    static constexpr int size32 = 32;
    static constexpr int size36 = 36;
    // The least height of buttons and list rows, and the side of the context ring.
    static constexpr int minHitTarget = 44;
    // The band along a control's edge where its focus ring is stroked (1.5 points and the
    // antialiasing beside it). A control keeps its content out of it, so the ring covers nothing.
    static constexpr int focusRingSpace = 3;
};

// Corner radii of rounded rectangles.
struct VexlorRadius {
    static constexpr int sm = 8;
    static constexpr int md = 12;
    // Text fields, search fields, buttons and the user message bubble.
    static constexpr int control = 14;
    static constexpr int lg = 16;
    static constexpr int xl = 32;
};

struct VexlorHairline {
    // The thickness of hairline dividers.
    static constexpr double width = 0.5;
};

} // namespace vexlor
