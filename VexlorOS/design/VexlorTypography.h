#pragma once

namespace vexlor {

// The text styles of the type scale, with their size in points at the standard text size.
enum class VexlorTextStyle { largeTitle, title2, title3, body, callout, subheadline, caption, caption2 };

enum class VexlorFontWeight { regular, medium, semibold };

// A font token: a text style with a fixed weight. Its size follows the user's text scale.
struct VexlorFontToken {
    VexlorTextStyle style;
    VexlorFontWeight weight;
    constexpr bool operator==(const VexlorFontToken &) const = default;
};

struct VexlorTypography {
    using S = VexlorTextStyle;
    using W = VexlorFontWeight;

    static constexpr VexlorFontToken largeTitle{S::largeTitle, W::semibold};  // a project's detail heading
    static constexpr VexlorFontToken title{S::title2, W::semibold};           // screen and sheet titles
    static constexpr VexlorFontToken sectionTitle{S::title3, W::semibold};    // section headings
    static constexpr VexlorFontToken body{S::body, W::regular};               // row titles, settings rows
    static constexpr VexlorFontToken subheadline{S::subheadline, W::regular}; // row subtitles
    static constexpr VexlorFontToken message{S::body, W::regular};            // transcript and field text
    static constexpr VexlorFontToken callout{S::callout, W::regular};         // progress notes in lists
    static constexpr VexlorFontToken caption{S::caption, W::regular};         // captions, chips, meta lines
    static constexpr VexlorFontToken caption2{S::caption2, W::regular};       // the smallest labels
    static constexpr VexlorFontToken composer{S::body, W::regular};           // the composer's text
    static constexpr VexlorFontToken button{S::body, W::medium};              // button labels

    // Fonts of symbol images; the symbol box is the font's pixel size.
    struct Icon {
        static constexpr VexlorFontToken menu{S::body, W::medium};     // "ellipsis" buttons
        static constexpr VexlorFontToken inline_{S::body, W::regular}; // icons inside fields and rows
        static constexpr VexlorFontToken action{S::body, W::regular};  // composer send and stop
    };

    // The style's size in points at text scale 1.
    static constexpr double pointSize(VexlorTextStyle style)
    {
        switch (style) {
        case S::largeTitle:
            return 26;
        case S::title2:
            return 17;
        case S::title3:
            return 15;
        case S::body:
            return 13;
        case S::callout:
            return 12;
        case S::subheadline:
            return 11;
        case S::caption:
        case S::caption2:
            return 10;
        }
        return 13;
    }

    // The text scale at or above which sizes count as accessibility sizes.
    static constexpr double accessibilityScale = 1.5;
};

} // namespace vexlor
