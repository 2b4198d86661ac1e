/*
 * Checks the arithmetic that turns used and limit counts of a context window into a display state,
 * a ratio, a percentage and a remaining budget. The state function weighs error, availability and
 * compaction before it looks at the numbers, while the band function uses the numbers and a
 * threshold policy alone. The functions keep no state, so each expectation stands by itself. Most
 * cases sit on an edge: missing counts, zero limits, exact thresholds and the limits of the
 * integer type.
 */
#include "VexlorOS/sessions/ContextOccupancyMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vexlor;
namespace math = ContextOccupancyMath;
using State = ContextDisplayState;

namespace {
const ContextThresholdPolicy policy = ContextThresholdBands::defaultPolicy;
const std::optional<QString> noError;
} // namespace

TEST(ContextOccupancyMathTest, ClassifiesTheWindowFirstRuleFirst)
{
    struct Case {
        std::optional<qint64> used;
        std::optional<qint64> limit;
        bool compacting;
        std::optional<QString> error;
        bool unavailable;
        State expected;
    };
    const QString boom = QStringLiteral("boom");
    // The rows follow the order of the rules: error, unavailable, compacting, missing or zero
    // limit, then the share used. The second row is also compacting, yet gives unknown, so being
    // unavailable comes first. Nothing used of a zero limit is unknown, not normal.
    const Case cases[] = {
        {50, 100, true, boom, true, State::error},        // an error wins over everything
        {50, 100, true, QString(), true, State::unknown}, // an empty error is no error
        {50, 100, true, std::nullopt, false, State::compacting},
        {std::nullopt, 100, false, std::nullopt, false, State::unknown},
        {50, std::nullopt, false, std::nullopt, false, State::unknown},
        {50, 0, false, std::nullopt, false, State::unknown}, // limit 0
        {0, 0, false, std::nullopt, false, State::unknown},
        {69, 100, false, std::nullopt, false, State::normal},
        {70, 100, false, std::nullopt, false, State::warning}, // a threshold counts from its value
        {84, 100, false, std::nullopt, false, State::warning},
        {85, 100, false, std::nullopt, false, State::high},
        {94, 100, false, std::nullopt, false, State::high},
        {95, 100, false, std::nullopt, false, State::critical},
        {100, 100, false, std::nullopt, false, State::critical},
        {150, 100, false, std::nullopt, false, State::critical},
        {-5, 100, false, std::nullopt, false, State::normal}, // the caller marks this unavailable
        {700, 1000, false, std::nullopt, false, State::warning},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(math::displayState(c.used, c.limit, c.compacting, c.error, c.unavailable, policy), c.expected)
            << c.used.value_or(-999) << "/" << c.limit.value_or(-999) << " compacting " << c.compacting;
    }
    // Thresholds come from the policy.
    const ContextThresholdPolicy strict{0.5, 0.6, 0.7};
    // 55 of 100 is 0.55, past 0.5 but short of 0.6, hence a warning where the default policy would
    // say normal. 70 of 100 reaches this policy's last threshold exactly.
    EXPECT_EQ(math::displayState(55, 100, false, noError, false, strict), State::warning);
    EXPECT_EQ(math::band(70, 100, strict), State::critical);
}

TEST(ContextOccupancyMathTest, BandIgnoresErrorsAndCompaction)
{
    // A limit of zero or below gives unknown, since no share can be worked out from it.
    EXPECT_EQ(math::band(10, 0, policy), State::unknown);
    EXPECT_EQ(math::band(10, -3, policy), State::unknown);
    EXPECT_EQ(math::band(100, 100, policy), State::critical);
    EXPECT_EQ(math::band(90, 100, policy), State::high);
    EXPECT_EQ(math::band(0, 100, policy), State::normal);
}

TEST(ContextOccupancyMathTest, RatioAndPercentageAtTheEdges)
{
    // The ratio isn't capped: 150 of 100 stays 1.5, and only the percentage stops at 100. A zero
    // limit or a negative count gives no ratio.
    EXPECT_EQ(math::ratio(70, 100), 0.7);
    EXPECT_EQ(math::ratio(150, 100), 1.5);
    EXPECT_EQ(math::ratio(0, 100), 0.0);
    EXPECT_FALSE(math::ratio(10, 0));
    EXPECT_FALSE(math::ratio(-5, 100));

    struct Case {
        std::optional<double> ratio;
        std::optional<int> percent;
    };
    // NaN and infinity give no percentage, while finite values are held between 0 and 100. The cap
    // must come before the conversion to int, because 1e300 doesn't fit and converting such a
    // value is undefined in C++.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {0.994, 99},
        {0.995, 100}, // rounded half up
        {0.005, 1},
        {0.0049, 0},
        {-0.4, 0}, // a negative ratio reads as empty
        {0.7, 70},
        {1.5, 100},
        {1e300, 100}, // however large
    };
    for (const auto &c : cases)
        EXPECT_EQ(math::percentage(c.ratio), c.percent) << c.ratio.value_or(-1);
}

TEST(ContextOccupancyMathTest, EffectiveBudgetIgnoresANegativeReserveAndNeverGoesBelowZero)
{
    // A reserve of -10 counts as none, so it can't raise the budget above 100; a reserve of 150
    // would leave -50, which is shown as 0.
    EXPECT_EQ(math::effectiveBudget(100, 30), 70);
    EXPECT_EQ(math::effectiveBudget(100, -10), 100);
    EXPECT_EQ(math::effectiveBudget(100, 150), 0);
    EXPECT_EQ(math::effectiveBudget(0, 0), 0);
    // Counts at the integer limits saturate instead of overflowing.
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    EXPECT_EQ(math::effectiveBudget(min, max), 0);
    EXPECT_EQ(math::saturatingSubtract(max, -1), max);
    EXPECT_EQ(math::saturatingSubtract(min, 1), min);
    // The subtraction itself may go negative; the floor at zero belongs to effectiveBudget().
    EXPECT_EQ(math::saturatingSubtract(5, 7), -2);
}
