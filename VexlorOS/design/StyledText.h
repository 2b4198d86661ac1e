#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace vexlor {

// Inline styles a rendered message keeps. Fonts and colours are the view's business.
enum class TextStyle : std::uint8_t {
    none = 0,
    emphasis = 1 << 0,
    strong = 1 << 1,
    strikethrough = 1 << 2,
};

constexpr TextStyle operator|(TextStyle a, TextStyle b)
{
    return TextStyle(std::uint8_t(a) | std::uint8_t(b));
}
constexpr TextStyle operator&(TextStyle a, TextStyle b)
{
    return TextStyle(std::uint8_t(a) & std::uint8_t(b));
}
constexpr bool has(TextStyle set, TextStyle style)
{
    return (set & style) != TextStyle::none;
}

// A stretch of `StyledText::text` (in UTF-16 units) with one set of attributes. Text outside every
// run is plain.
struct StyledRun {
    qsizetype start = 0;
    qsizetype length = 0;
    TextStyle styles = TextStyle::none;
    QString link; // an http, https or mailto target; empty when the run is no link
    bool operator==(const StyledRun &) const = default;
};

// One message as a single text with inline styling, its block structure already flattened into
// separators and bullets.
struct StyledText {
    QString text;
    std::vector<StyledRun> runs; // ordered, not overlapping, never empty
    bool operator==(const StyledText &) const = default;
};

} // namespace vexlor
