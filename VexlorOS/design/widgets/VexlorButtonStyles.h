#pragma once

#include "VexlorOS/design/VexlorColorTokens.h"
#include "VexlorOS/design/VexlorTypography.h"
#include "VexlorOS/design/widgets/VexlorButtonBase.h"

namespace vexlor {

// The look of a text button as data: the four emphasis levels (and the inline error's retry) are
// named instances below, never subclasses with flags. Colours stay token ids resolved at paint.
struct VexlorButtonStyle {
    enum class Surface { none, primaryFill, secondaryFill };
    VexlorColorToken textColor;
    VexlorFontToken font;
    Surface surface;
    int verticalPadding;
    Qt::Alignment alignment; // Qt::AlignHCenter or Qt::AlignLeft
    VexlorPressStyle press;
    bool minHitTarget; // at least 44 points tall
};

struct VexlorButtonStyles {
    using S = VexlorButtonStyle::Surface;
    static constexpr VexlorButtonStyle primary{VexlorColorToken::textOnPrimary,
                                               VexlorTypography::button,
                                               S::primaryFill,
                                               12,
                                               Qt::AlignHCenter,
                                               VexlorPressStyle::primaryPress,
                                               true};
    static constexpr VexlorButtonStyle secondary{VexlorColorToken::textPrimary,
                                                 VexlorTypography::button,
                                                 S::secondaryFill,
                                                 12,
                                                 Qt::AlignHCenter,
                                                 VexlorPressStyle::primaryPress,
                                                 true};
    static constexpr VexlorButtonStyle quiet{VexlorColorToken::accent,
                                             VexlorTypography::button,
                                             S::none,
                                             8,
                                             Qt::AlignLeft,
                                             VexlorPressStyle::primaryPress,
                                             true};
    static constexpr VexlorButtonStyle destructive{VexlorColorToken::danger, VexlorTypography::button,    S::none, 12,
                                                   Qt::AlignHCenter,         VexlorPressStyle::quietFill, true};
    // A plain system button inside running text (the inline error's retry): no fill, no minimum.
    static constexpr VexlorButtonStyle inlineLink{VexlorColorToken::accent,
                                                  VexlorTypography::caption,
                                                  S::none,
                                                  2,
                                                  Qt::AlignLeft,
                                                  VexlorPressStyle::primaryPress,
                                                  false};
};

} // namespace vexlor
