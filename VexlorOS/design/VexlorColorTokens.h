#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <variant>

namespace vexlor {

// Every colour the screens paint. A token is an id; its value is resolved against the appearance
// each time it is drawn, so a scheme change only needs a repaint.
enum class VexlorColorToken {
    canvas,           // background of windows, screens, sheets and the sidebar
    surfaceRaised,    // background of the composer shell
    fillQuiet,        // quiet control fill at rest, skeleton placeholders, user bubble, chips
    fillQuietPressed, // quiet control fill while pressed
    fillSubtle,       // fill of text fields, search fields and the sidebar's top actions
    fillCard,         // fill of the agent card
    fillHighlight,    // pressed list row, selected sidebar session row
    textPrimary,      // primary text and icons
    textSecondary,    // secondary text
    textTertiary,     // tertiary text, hints, chevrons
    textOnPrimary,    // text and icons on fillPrimary
    accent,           // links, retry actions, accented controls
    separator,        // hairline dividers, card and shell strokes
    border,           // borders of fields and cards
    borderStrong,     // the focus ring
    statusIdle,       // status tint of an idle item
    info,             // status tint of an unread item
    statusRunning,    // alias of info
    statusWaiting,    // status tint of a waiting item (same value as warning, separate token)
    success,          // success marks and confirmations
    warning,          // warnings, status warning
    high,             // status high, context ring when occupancy is high
    danger,           // errors, destructive actions, status danger
    compact,          // status compact, context ring while compacting
    fillPrimary,      // fill of the primary button and of the send button
    ringTrack,        // track of the context ring
    ringProgress,     // context ring arc in the normal state
    ringWarning,      // alias of warning
    ringDanger,       // alias of danger
    toggleTint,       // alias of ringProgress: the switches in settings
};

inline constexpr std::size_t vexlorColorTokenCount = static_cast<std::size_t>(VexlorColorToken::toggleTint) + 1;

// The appearance a colour is drawn in. Anything that is neither dark nor light draws the light value.
enum class VexlorAppearance { light, dark, unknown };

// sRGB components and opacity, each 0…1.
struct VexlorRgba {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;
    constexpr bool operator==(const VexlorRgba &) const = default;
};

// A colour with a dark and a light value.
struct VexlorColorPair {
    VexlorRgba dark;
    VexlorRgba light;
    constexpr bool operator==(const VexlorColorPair &) const = default;
};

// What paint code hands to the theme: a shared token, or a pair built on the spot (the
// increased-contrast forms).
struct VexlorColor {
    constexpr VexlorColor(VexlorColorToken token) : value(token) {}
    constexpr VexlorColor(VexlorColorPair pair) : value(pair) {}
    std::variant<VexlorColorToken, VexlorColorPair> value;
    constexpr bool operator==(const VexlorColor &) const = default;
};

// The palette. `VexlorColorTokens::textPrimary` names a token; `pair`/`resolve` give its values.
struct VexlorColorTokens {
    enum class Kind { pair, fixed, alias };

    struct Entry {
        Kind kind;
        VexlorColorPair values; // unused for an alias
        std::optional<VexlorColorToken> source;
    };

    using T = VexlorColorToken;
    static constexpr T canvas = T::canvas;
    static constexpr T surfaceRaised = T::surfaceRaised;
    static constexpr T fillQuiet = T::fillQuiet;
    static constexpr T fillQuietPressed = T::fillQuietPressed;
    static constexpr T fillSubtle = T::fillSubtle;
    static constexpr T fillCard = T::fillCard;
    static constexpr T fillHighlight = T::fillHighlight;
    static constexpr T textPrimary = T::textPrimary;
    static constexpr T textSecondary = T::textSecondary;
    static constexpr T textTertiary = T::textTertiary;
    static constexpr T textOnPrimary = T::textOnPrimary;
    static constexpr T accent = T::accent;
    static constexpr T separator = T::separator;
    static constexpr T border = T::border;
    static constexpr T borderStrong = T::borderStrong;
    static constexpr T statusIdle = T::statusIdle;
    static constexpr T info = T::info;
    static constexpr T statusRunning = T::statusRunning;
    static constexpr T statusWaiting = T::statusWaiting;
    static constexpr T success = T::success;
    static constexpr T warning = T::warning;
    static constexpr T high = T::high;
    static constexpr T danger = T::danger;
    static constexpr T compact = T::compact;
    static constexpr T fillPrimary = T::fillPrimary;
    static constexpr T ringTrack = T::ringTrack;
    static constexpr T ringProgress = T::ringProgress;
    static constexpr T ringWarning = T::ringWarning;
    static constexpr T ringDanger = T::ringDanger;
    static constexpr T toggleTint = T::toggleTint;

    static const Entry &entry(VexlorColorToken token);
    // The token's values; an alias gives its source's values.
    static VexlorColorPair pair(VexlorColorToken token);
    static VexlorRgba resolve(VexlorColorToken token, VexlorAppearance appearance);
    static VexlorRgba resolve(const VexlorColor &color, VexlorAppearance appearance);
    // The token's name as written in code ("textPrimary"), for test messages.
    static const char *name(VexlorColorToken token);
};

// The stronger forms of six border and fill tokens for increased contrast. Off, each returns the
// plain token itself (so it follows any change of that token).
struct VexlorContrast {
    static VexlorColor borderStrong(bool increased);
    static VexlorColor separator(bool increased);
    static VexlorColor border(bool increased);
    static VexlorColor fillQuiet(bool increased);
    static VexlorColor fillQuietPressed(bool increased);
    static VexlorColor fillSubtle(bool increased);
};

} // namespace vexlor
