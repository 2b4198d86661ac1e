/*
 * Holds the palette as one constexpr table with a row per token, and turns a token or an ad hoc
 * colour into the RGBA to paint. A lookup indexes the table by the token's enum value, follows
 * aliases to a row that has values, then takes the dark or the light one. The table is constant
 * and nothing is cached, so calls need no order or setup. The contrast functions at the end give
 * either a token or a literal pair, and both go through the same resolve step.
 */
#include "VexlorOS/design/VexlorColorTokens.h"

namespace vexlor {

namespace {

using Kind = VexlorColorTokens::Kind;
using Entry = VexlorColorTokens::Entry;

constexpr VexlorRgba white(double opacity)
{
    return {1, 1, 1, opacity};
}
constexpr VexlorRgba black(double opacity)
{
    return {0, 0, 0, opacity};
}
constexpr VexlorRgba grey(double level)
{
    return {level, level, level, 1};
}
constexpr VexlorRgba rgb(double r, double g, double b)
{
    return {r, g, b, 1};
}

// Dark comes first, as in VexlorColorPair. Both arguments have the same type, so swapping them
// compiles and exchanges the two appearances.
constexpr Entry pairOf(VexlorRgba dark, VexlorRgba light)
{
    return {Kind::pair, {dark, light}, std::nullopt};
}
// Stores the value on both sides, so that pick() needs no special case for fixed colours.
constexpr Entry fixedOf(VexlorRgba both)
{
    return {Kind::fixed, {both, both}, std::nullopt};
}
// The values stay at their defaults, opaque black on both sides, so read an alias through pair()
// and not from its entry.
constexpr Entry aliasOf(VexlorColorToken source)
{
    return {Kind::alias, {}, source};
}

struct Row {
    VexlorColorToken token;
    const char *name;
    Entry entry;
};

// In enum order; the static_assert below keeps it so.
constexpr Row table[] = {
    {VexlorColorToken::canvas, "canvas", pairOf(grey(0.04), grey(0.97))},
    {VexlorColorToken::surfaceRaised, "surfaceRaised", pairOf(grey(0.09), grey(1.0))},
    {VexlorColorToken::fillQuiet, "fillQuiet", pairOf(white(0.08), black(0.06))},
    {VexlorColorToken::fillQuietPressed, "fillQuietPressed", pairOf(white(0.14), black(0.12))},
    {VexlorColorToken::fillSubtle, "fillSubtle", pairOf(white(0.06), black(0.05))},
    {VexlorColorToken::fillCard, "fillCard", pairOf(white(0.05), black(0.04))},
    {VexlorColorToken::fillHighlight, "fillHighlight", pairOf(white(0.08), black(0.08))},
    {VexlorColorToken::textPrimary, "textPrimary", pairOf(white(0.92), black(0.92))},
    {VexlorColorToken::textSecondary, "textSecondary", pairOf(white(0.58), black(0.55))},
    {VexlorColorToken::textTertiary, "textTertiary", pairOf(white(0.38), black(0.40))},
    {VexlorColorToken::textOnPrimary, "textOnPrimary", pairOf(black(0.90), white(0.96))},
    {VexlorColorToken::accent, "accent", pairOf(rgb(0.58, 0.70, 0.92), rgb(0.22, 0.38, 0.72))},
    {VexlorColorToken::separator, "separator", pairOf(white(0.08), black(0.10))},
    {VexlorColorToken::border, "border", pairOf(white(0.12), black(0.16))},
    {VexlorColorToken::borderStrong, "borderStrong", pairOf(white(0.35), black(0.40))},
    {VexlorColorToken::statusIdle, "statusIdle", pairOf(white(0.35), black(0.40))},
    {VexlorColorToken::info, "info", fixedOf(rgb(0.48, 0.60, 0.82))},
    {VexlorColorToken::statusRunning, "statusRunning", aliasOf(VexlorColorToken::info)},
    {VexlorColorToken::statusWaiting, "statusWaiting", fixedOf(rgb(0.78, 0.70, 0.40))},
    {VexlorColorToken::success, "success", fixedOf(rgb(0.42, 0.70, 0.54))},
    {VexlorColorToken::warning, "warning", fixedOf(rgb(0.78, 0.70, 0.40))},
    {VexlorColorToken::high, "high", fixedOf(rgb(0.86, 0.58, 0.36))},
    {VexlorColorToken::danger, "danger", fixedOf(rgb(0.84, 0.44, 0.44))},
    {VexlorColorToken::compact, "compact", fixedOf(rgb(0.58, 0.64, 0.82))},
    {VexlorColorToken::fillPrimary, "fillPrimary", pairOf(white(0.92), black(0.90))},
    {VexlorColorToken::ringTrack, "ringTrack", pairOf(white(0.12), black(0.14))},
    {VexlorColorToken::ringProgress, "ringProgress", fixedOf(rgb(0.50, 0.68, 0.84))},
    {VexlorColorToken::ringWarning, "ringWarning", aliasOf(VexlorColorToken::warning)},
    {VexlorColorToken::ringDanger, "ringDanger", aliasOf(VexlorColorToken::danger)},
    {VexlorColorToken::toggleTint, "toggleTint", aliasOf(VexlorColorToken::ringProgress)},
};

// Checked at compile time because entry() and name() index by enum value without searching: two
// swapped rows would give each token the other's colour. The expected length is derived from
// toggleTint, which therefore has to stay the last enumerator.
constexpr bool tableInOrder()
{
    if (std::size(table) != vexlorColorTokenCount)
        return false;
    for (std::size_t i = 0; i < std::size(table); ++i)
        if (static_cast<std::size_t>(table[i].token) != i)
            return false;
    return true;
}
static_assert(tableInOrder(), "the colour table must list every token in enum order");

// Tests for dark alone, so unknown falls to the light value.
VexlorRgba pick(const VexlorColorPair &pair, VexlorAppearance appearance)
{
    return appearance == VexlorAppearance::dark ? pair.dark : pair.light;
}

} // namespace

// Returns the row as stored, with an alias left unfollowed. There is no range check: the token
// must be a declared enumerator.
const VexlorColorTokens::Entry &VexlorColorTokens::entry(VexlorColorToken token)
{
    return table[static_cast<std::size_t>(token)].entry;
}

VexlorColorPair VexlorColorTokens::pair(VexlorColorToken token)
{
    const Entry *e = &entry(token);
    // Follows the source until a row has its own values: ringWarning goes to warning and stops
    // there, giving (0.78, 0.70, 0.40) for both appearances. Aliases may be chained but must never
    // form a cycle, or this loop would not end.
    while (e->kind == Kind::alias)
        e = &entry(*e->source);
    return e->values;
}

VexlorRgba VexlorColorTokens::resolve(VexlorColorToken token, VexlorAppearance appearance)
{
    return pick(pair(token), appearance);
}

VexlorRgba VexlorColorTokens::resolve(const VexlorColor &color, VexlorAppearance appearance)
{
    // The variant has two alternatives, so whatever is not a token is a pair and std::get cannot
    // throw for a value that holds one.
    if (const auto *token = std::get_if<VexlorColorToken>(&color.value))
        return resolve(*token, appearance);
    return pick(std::get<VexlorColorPair>(color.value), appearance);
}

const char *VexlorColorTokens::name(VexlorColorToken token)
{
    return table[static_cast<std::size_t>(token)].name;
}

namespace {
// The opacities apply only when increased is set. For separator, dark goes from white at 0.08 to
// 0.16 and light from black at 0.10 to 0.14.
VexlorColor stronger(bool increased, VexlorColorToken token, double darkWhite, double lightBlack)
{
    if (!increased)
        return token;
    return VexlorColorPair{white(darkWhite), black(lightBlack)};
}
} // namespace

VexlorColor VexlorContrast::borderStrong(bool increased)
{
    return stronger(increased, VexlorColorToken::borderStrong, 0.55, 0.45);
}
VexlorColor VexlorContrast::separator(bool increased)
{
    return stronger(increased, VexlorColorToken::separator, 0.16, 0.14);
}
VexlorColor VexlorContrast::border(bool increased)
{
    return stronger(increased, VexlorColorToken::border, 0.22, 0.20);
}
VexlorColor VexlorContrast::fillQuiet(bool increased)
{
    return stronger(increased, VexlorColorToken::fillQuiet, 0.12, 0.10);
}
// Kept above fillQuiet's increased values (0.20 over 0.12 dark, 0.16 over 0.10 light), so a press
// still shows.
VexlorColor VexlorContrast::fillQuietPressed(bool increased)
{
    return stronger(increased, VexlorColorToken::fillQuietPressed, 0.20, 0.16);
}
VexlorColor VexlorContrast::fillSubtle(bool increased)
{
    return stronger(increased, VexlorColorToken::fillSubtle, 0.10, 0.08);
}

} // namespace vexlor
