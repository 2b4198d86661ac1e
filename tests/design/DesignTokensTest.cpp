/*
 * Checks the design layer's colours, contrast variants, text readability, status tints and motion
 * rules. The colour and tint tests mostly walk a table of cases and stream the token or kind name
 * into each failure, so one wrong value is reported without stopping the rest. The small helpers
 * at the top serve two purposes: some build expected colours for the tables, the others flatten
 * translucent colours and measure their contrast for the readability test. The motion test instead
 * passes in its own animator and watches whether it gets called.
 */
#include "VexlorOS/design/VexlorColorTokens.h"
#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/VexlorMotion.h"
#include "VexlorOS/design/VexlorStatusTint.h"
#include "VexlorOS/design/VexlorTypography.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vexlor;
using Tokens = VexlorColorTokens;

namespace {

VexlorRgba white(double a)
{
    return {1, 1, 1, a};
}
VexlorRgba black(double a)
{
    return {0, 0, 0, a};
}
VexlorRgba rgb(double r, double g, double b)
{
    return {r, g, b, 1};
}

// Relative luminance and contrast ratio (WCAG) of a colour composited over an opaque background.
double channel(double c)
{
    // The two branches meet near the threshold, so no jump appears there: the dark canvas value
    // 0.04 takes the power branch and gives about 0.0031, the same as 0.04 / 12.92.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double luminance(VexlorRgba c)
{
    // The weights add up to 1, so white gives 1 and black 0. Opacity is ignored here, so a
    // translucent colour has to go through over() first.
    return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
}
// Source-over blending with straight, not premultiplied, channels. The result is marked opaque and
// the bottom's own opacity is never read, so the bottom must already be opaque. White at 0.58 over
// a 0.04 grey gives 0.58 + 0.04 * 0.42 = 0.5968.
VexlorRgba over(VexlorRgba top, VexlorRgba bottom)
{
    const double a = top.opacity;
    return {top.red * a + bottom.red * (1 - a), top.green * a + bottom.green * (1 - a),
            top.blue * a + bottom.blue * (1 - a), 1};
}
double contrast(VexlorRgba fg, VexlorRgba bg)
{
    // Only the foreground is flattened; the caller must pass an opaque background.
    const double l1 = luminance(over(fg, bg)), l2 = luminance(bg);
    // Taking the larger luminance as numerator makes the ratio at least 1 whichever colour is
    // lighter. The 0.05 keeps the divisor above zero, and black against white gives 1.05 / 0.05 =
    // 21.
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

} // namespace

TEST(VexlorColorTokensTest, LightAndDarkValues)
{
    struct Case {
        VexlorColorToken token;
        // Rows are filled by position, dark before light, so swapping the two values in a row
        // would swap the schemes.
        VexlorRgba dark, light;
    };
    // The four alias tokens are left out because the next test checks them against their sources.
    const Case cases[] = {
        {Tokens::canvas, {0.04, 0.04, 0.04, 1}, {0.97, 0.97, 0.97, 1}},
        {Tokens::surfaceRaised, {0.09, 0.09, 0.09, 1}, {1, 1, 1, 1}},
        {Tokens::fillQuiet, white(0.08), black(0.06)},
        {Tokens::fillQuietPressed, white(0.14), black(0.12)},
        {Tokens::fillSubtle, white(0.06), black(0.05)},
        {Tokens::fillCard, white(0.05), black(0.04)},
        {Tokens::fillHighlight, white(0.08), black(0.08)},
        {Tokens::textPrimary, white(0.92), black(0.92)},
        {Tokens::textSecondary, white(0.58), black(0.55)},
        {Tokens::textTertiary, white(0.38), black(0.40)},
        {Tokens::textOnPrimary, black(0.90), white(0.96)},
        {Tokens::accent, rgb(0.58, 0.70, 0.92), rgb(0.22, 0.38, 0.72)},
        {Tokens::separator, white(0.08), black(0.10)},
        {Tokens::border, white(0.12), black(0.16)},
        {Tokens::borderStrong, white(0.35), black(0.40)},
        {Tokens::statusIdle, white(0.35), black(0.40)},
        {Tokens::info, rgb(0.48, 0.60, 0.82), rgb(0.48, 0.60, 0.82)},
        {Tokens::statusWaiting, rgb(0.78, 0.70, 0.40), rgb(0.78, 0.70, 0.40)},
        {Tokens::success, rgb(0.42, 0.70, 0.54), rgb(0.42, 0.70, 0.54)},
        {Tokens::warning, rgb(0.78, 0.70, 0.40), rgb(0.78, 0.70, 0.40)},
        {Tokens::high, rgb(0.86, 0.58, 0.36), rgb(0.86, 0.58, 0.36)},
        {Tokens::danger, rgb(0.84, 0.44, 0.44), rgb(0.84, 0.44, 0.44)},
        {Tokens::compact, rgb(0.58, 0.64, 0.82), rgb(0.58, 0.64, 0.82)},
        {Tokens::fillPrimary, white(0.92), black(0.90)},
        {Tokens::ringTrack, white(0.12), black(0.14)},
        {Tokens::ringProgress, rgb(0.50, 0.68, 0.84), rgb(0.50, 0.68, 0.84)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Tokens::resolve(c.token, VexlorAppearance::dark), c.dark) << Tokens::name(c.token);
        EXPECT_EQ(Tokens::resolve(c.token, VexlorAppearance::light), c.light) << Tokens::name(c.token);
        // An appearance that is neither takes the light value.
        EXPECT_EQ(Tokens::resolve(c.token, VexlorAppearance::unknown), c.light) << Tokens::name(c.token);
    }
}

TEST(VexlorColorTokensTest, AliasesFollowTheirSourceAndEqualTokensStaySeparate)
{
    const std::pair<VexlorColorToken, VexlorColorToken> aliases[] = {
        {Tokens::statusRunning, Tokens::info},
        {Tokens::ringWarning, Tokens::warning},
        {Tokens::ringDanger, Tokens::danger},
        {Tokens::toggleTint, Tokens::ringProgress},
    };
    for (const auto &[alias, source] : aliases) {
        // An alias stores no value of its own: it names its source, so a change there carries over.
        EXPECT_EQ(Tokens::entry(alias).kind, Tokens::Kind::alias) << Tokens::name(alias);
        EXPECT_EQ(Tokens::entry(alias).source, source) << Tokens::name(alias);
        // Compares the values reached through the alias, so following the link is tested as well
        // as storing it.
        EXPECT_EQ(Tokens::pair(alias), Tokens::pair(source)) << Tokens::name(alias);
    }
    // Equal values, separate tokens: neither names the other.
    const std::pair<VexlorColorToken, VexlorColorToken> twins[] = {
        {Tokens::statusWaiting, Tokens::warning},
        {Tokens::statusIdle, Tokens::borderStrong},
    };
    for (const auto &[a, b] : twins) {
        // Compares the tokens themselves, not their colours, which the next check requires to be
        // equal.
        EXPECT_NE(a, b);
        EXPECT_EQ(Tokens::pair(a), Tokens::pair(b));
        // Both sides are checked because an alias could point either way. Making one twin an alias
        // of the other would leave every colour comparison passing.
        EXPECT_NE(Tokens::entry(a).kind, Tokens::Kind::alias) << Tokens::name(a);
        EXPECT_NE(Tokens::entry(b).kind, Tokens::Kind::alias) << Tokens::name(b);
    }
}

TEST(VexlorContrastTest, OffIsTheTokenOnIsTheStrongerPair)
{
    struct Case {
        VexlorColor (*function)(bool);
        VexlorColorToken token;
        // Opacities, not whole colours: the stronger variant is white in dark and black in light.
        double darkWhite, lightBlack;
    };
    // Each opacity is higher than the token's own. For borderStrong, dark goes from 0.35 to 0.55
    // and light from 0.40 to 0.45.
    const Case cases[] = {
        {&VexlorContrast::borderStrong, Tokens::borderStrong, 0.55, 0.45},
        {&VexlorContrast::separator, Tokens::separator, 0.16, 0.14},
        {&VexlorContrast::border, Tokens::border, 0.22, 0.20},
        {&VexlorContrast::fillQuiet, Tokens::fillQuiet, 0.12, 0.10},
        {&VexlorContrast::fillQuietPressed, Tokens::fillQuietPressed, 0.20, 0.16},
        {&VexlorContrast::fillSubtle, Tokens::fillSubtle, 0.10, 0.08},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.function(false), VexlorColor(c.token)) << Tokens::name(c.token);
        const VexlorColor on = c.function(true);
        EXPECT_EQ(Tokens::resolve(on, VexlorAppearance::dark), white(c.darkWhite)) << Tokens::name(c.token);
        EXPECT_EQ(Tokens::resolve(on, VexlorAppearance::light), black(c.lightBlack)) << Tokens::name(c.token);
        // The unknown appearance falls back to light here too, as it does for plain tokens.
        EXPECT_EQ(Tokens::resolve(on, VexlorAppearance::unknown), black(c.lightBlack)) << Tokens::name(c.token);
    }
}

TEST(VexlorColorTokensTest, TextOnItsBackgroundIsReadable)
{
    // Pairs that carry text, with the least ratio they must reach in both schemes.
    struct Case {
        VexlorColorToken text, background;
        double least;
    };
    const Case cases[] = {
        {Tokens::textPrimary, Tokens::canvas, 4.5},
        {Tokens::textPrimary, Tokens::surfaceRaised, 4.5},
        {Tokens::textSecondary, Tokens::canvas, 4.5},
        {Tokens::textSecondary, Tokens::surfaceRaised, 4.5},
        {Tokens::textOnPrimary, Tokens::fillPrimary, 4.5},
        {Tokens::accent, Tokens::canvas, 4.5},
        {Tokens::danger, Tokens::canvas, 3.0}, // error text is large/bold-ish and also worded
    };
    for (const VexlorAppearance appearance : {VexlorAppearance::light, VexlorAppearance::dark}) {
        const VexlorRgba canvas = Tokens::resolve(Tokens::canvas, appearance);
        for (const Case &c : cases) {
            // fillPrimary is translucent, so it is flattened over the scheme's canvas before being
            // measured; an opaque background comes through unchanged. For textSecondary on the
            // dark canvas the text becomes 0.5968 grey on 0.04, a ratio of about 6.9 against the
            // required 4.5.
            const VexlorRgba bg = over(Tokens::resolve(c.background, appearance), canvas);
            EXPECT_GE(contrast(Tokens::resolve(c.text, appearance), bg), c.least)
                << Tokens::name(c.text) << " on " << Tokens::name(c.background)
                << (appearance == VexlorAppearance::dark ? " (dark)" : " (light)");
        }
    }
}

TEST(VexlorStatusTintTest, EachKindHasItsToken)
{
    // Running and unread end up in the same colour, since statusRunning is an alias of info, but
    // each kind is tied to its own token.
    const std::pair<VexlorStatusKind, VexlorColorToken> cases[] = {
        {VexlorStatusKind::idle, Tokens::statusIdle}, {VexlorStatusKind::running, Tokens::statusRunning},
        {VexlorStatusKind::unread, Tokens::info},     {VexlorStatusKind::waiting, Tokens::statusWaiting},
        {VexlorStatusKind::success, Tokens::success}, {VexlorStatusKind::warning, Tokens::warning},
        {VexlorStatusKind::high, Tokens::high},       {VexlorStatusKind::danger, Tokens::danger},
        {VexlorStatusKind::compact, Tokens::compact},
    };
    for (const auto &[kind, token] : cases)
        EXPECT_EQ(tint(kind), token) << toRaw(kind).toStdString();
    // A project that needs a decision shows the warning kind in the warning colour.
    EXPECT_EQ(tint(statusKindFromListSignal(ListSignal::needsDecision)), Tokens::warning);
    // Colour and wording both come from the one status kind, so remapping the signal would change
    // the two together.
    EXPECT_EQ(label(statusKindFromListSignal(ListSignal::needsDecision)), QStringLiteral("Needs decision"));
}

TEST(VexlorMotionTest, ReduceMotionTurnsAnimationsOff)
{
    EXPECT_EQ(VexlorMotion::animation(false, VexlorMotion::quick), VexlorMotion::quick);
    EXPECT_EQ(VexlorMotion::animation(true, VexlorMotion::quick), std::nullopt);
    // Reduced motion still has a transition: the fade stays and the movement goes.
    EXPECT_EQ(VexlorMotion::transition(true), VexlorTransition::fade);
    EXPECT_EQ(VexlorMotion::transition(false), VexlorTransition::moveFromBottomAndFade);

    // Under reduce motion the change happens now, without going through the animator.
    int value = 0;
    // The value changes on both paths, so this flag is what tells them apart.
    bool animated = false;
    const auto animator = [&](VexlorAnimation, const std::function<void()> &change) {
        animated = true;
        // The animator has to run the change itself; without this call the second perform would
        // leave the value at 1.
        change();
    };
    VexlorMotion::perform(
        true, VexlorMotion::standard, [&] { value = 1; }, animator);
    EXPECT_EQ(value, 1);
    // Must come before the second perform, which sets the flag.
    EXPECT_FALSE(animated);
    VexlorMotion::perform(
        false, VexlorMotion::standard, [&] { value = 2; }, animator);
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(animated);

    // The curves run from 0 to 1; ease-out is ahead of linear early on, ease-in-out behind.
    EXPECT_NEAR(VexlorMotion::progress(VexlorMotion::easeOut, 0), 0, 1e-6);
    EXPECT_NEAR(VexlorMotion::progress(VexlorMotion::easeOut, 1), 1, 1e-6);
    EXPECT_GT(VexlorMotion::progress(VexlorMotion::easeOut, 0.25), 0.25);
    EXPECT_LT(VexlorMotion::progress(VexlorMotion::easeInOut, 0.25), 0.25);
    // Ease-in-out is symmetric, so it meets linear again at the midpoint.
    EXPECT_NEAR(VexlorMotion::progress(VexlorMotion::easeInOut, 0.5), 0.5, 1e-3);
}
