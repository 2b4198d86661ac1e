#pragma once

#include "VexlorOS/sessions/ContextProjection.h"

#include <QString>

#include <optional>

namespace vexlor {

// The arithmetic of a context window's fullness. Pure functions.
namespace ContextOccupancyMath {

// used ÷ limit, when the window has a size (limit ≥ 1) and the count makes sense (used ≥ 0).
std::optional<double> ratio(qint64 used, qint64 limit);

// What is left for input once the output reservation is set aside; a negative reservation counts
// as none, and the budget never goes below zero.
qint64 effectiveBudget(qint64 limit, qint64 reserved);

// The classification, first rule that holds: a non-empty error; unavailable usage (unknown);
// a running compaction; no usable numbers (unknown); the thresholds.
ContextDisplayState displayState(std::optional<qint64> used, std::optional<qint64> limit, bool isCompacting,
                                 const std::optional<QString> &errorMessage, bool isUnavailable,
                                 const ContextThresholdPolicy &policy);

// The threshold classification alone (never compacting or error).
ContextDisplayState band(qint64 used, qint64 limit, const ContextThresholdPolicy &policy);

// The ratio in whole percent, rounded half up and held within 0…100.
std::optional<int> percentage(std::optional<double> ratio);

// a − b, held at the 64-bit limits instead of overflowing (token counts near those limits are
// not real data, but they must not stop the program).
qint64 saturatingSubtract(qint64 a, qint64 b);

} // namespace ContextOccupancyMath

} // namespace vexlor
