/*
 * Computes how full a context window is and sorts the result into display states. The display
 * state settles errors, unavailable usage, compaction and absent numbers first, and only then
 * hands the counts to the threshold bands. Subtraction saturates, so extreme counts give a bounded
 * budget instead of signed overflow.
 */
#include "VexlorOS/sessions/ContextOccupancyMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexlor::ContextOccupancyMath {

qint64 saturatingSubtract(qint64 a, qint64 b)
{
    qint64 result = 0;
    if (!__builtin_sub_overflow(a, b, &result))
        return result;
    // Only a negative b can push the result past the top, as in 0 minus the smallest qint64;
    // otherwise it fell below the bottom.
    return b < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

std::optional<double> ratio(qint64 used, qint64 limit)
{
    if (limit < 1 || used < 0)
        return std::nullopt;
    return static_cast<double>(used) / static_cast<double>(limit);
}

qint64 effectiveBudget(qint64 limit, qint64 reserved)
{
    // A limit of 100 with 150 reserved gives 0; with -20 reserved it gives 100.
    return std::max<qint64>(saturatingSubtract(limit, std::max<qint64>(reserved, 0)), 0);
}

ContextDisplayState band(qint64 used, qint64 limit, const ContextThresholdPolicy &policy)
{
    if (limit < 1)
        return ContextDisplayState::unknown;
    // Compared as integers first, so a full window is critical whatever the policy's thresholds
    // are.
    if (used >= limit)
        return ContextDisplayState::critical;
    const double r = static_cast<double>(used) / static_cast<double>(limit);
    // Highest threshold first: a ratio that reaches several bands takes the most severe.
    if (r >= policy.critical)
        return ContextDisplayState::critical;
    if (r >= policy.high)
        return ContextDisplayState::high;
    if (r >= policy.warning)
        return ContextDisplayState::warning;
    return ContextDisplayState::normal;
}

ContextDisplayState displayState(std::optional<qint64> used, std::optional<qint64> limit, bool isCompacting,
                                 const std::optional<QString> &errorMessage, bool isUnavailable,
                                 const ContextThresholdPolicy &policy)
{
    if (errorMessage && !errorMessage->isEmpty())
        return ContextDisplayState::error;
    if (isUnavailable)
        return ContextDisplayState::unknown;
    if (isCompacting)
        return ContextDisplayState::compacting;
    if (!used || !limit || *limit < 1)
        return ContextDisplayState::unknown;
    return band(*used, *limit, policy);
}

std::optional<int> percentage(std::optional<double> ratio)
{
    if (!ratio || !std::isfinite(*ratio))
        return std::nullopt;
    // A ratio of 0.125 becomes 12.5, then 13. The cap at 100 comes before the cast, since
    // converting a double beyond int's range is undefined.
    const double rounded = std::floor(std::max(*ratio, 0.0) * 100.0 + 0.5);
    return static_cast<int>(std::min(rounded, 100.0));
}

} // namespace vexlor::ContextOccupancyMath
