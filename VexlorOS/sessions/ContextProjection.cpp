/*
 * Maps a context display state to the colour, ring fill, status kind and severity shown for it,
 * and hashes the owner a projection belongs to. The mappings are separate switches over the same
 * enumeration, so a new state needs a decision in each of them.
 */
#include "VexlorOS/sessions/ContextProjection.h"

#include <algorithm>

namespace vexlor {

size_t qHash(const ContextOwnerRef &owner, size_t seed) noexcept
{
    // Each optional adds its value and whether it is set, so an absent title and an empty one feed
    // different input to the hash.
    return qHashMulti(seed, owner.kind, owner.id, owner.parentSessionId.value_or(QString()),
                      owner.parentSessionId.has_value(), owner.title.value_or(QString()), owner.title.has_value());
}

ContextProjection::ColorToken ContextProjection::colorToken() const
{
    // Without a default label, compilers that warn about unhandled enumerators can point out a new
    // state; the return below covers values outside the enumeration.
    switch (displayState) {
    case ContextDisplayState::normal:
        return ColorToken::progress;
    case ContextDisplayState::warning:
        return ColorToken::warning;
    case ContextDisplayState::high:
        return ColorToken::high;
    case ContextDisplayState::critical:
    case ContextDisplayState::error:
        return ColorToken::danger;
    case ContextDisplayState::compacting:
        return ColorToken::compact;
    case ContextDisplayState::unknown:
        return ColorToken::track;
    }
    return ColorToken::track;
}

double ContextProjection::ringFraction() const
{
    // Compacting is not excluded, so the ring keeps showing the last ratio it was given during a
    // compaction.
    if (displayState == ContextDisplayState::unknown || displayState == ContextDisplayState::error || !occupancyRatio)
        return 0;
    // A window over its limit, say 1.3, draws a full ring.
    return std::clamp(*occupancyRatio, 0.0, 1.0);
}

VexlorStatusKind statusKind(ContextDisplayState state)
{
    switch (state) {
    case ContextDisplayState::normal:
        return VexlorStatusKind::idle;
    case ContextDisplayState::warning:
        return VexlorStatusKind::warning;
    case ContextDisplayState::high:
        return VexlorStatusKind::high;
    case ContextDisplayState::critical:
    case ContextDisplayState::error:
        return VexlorStatusKind::danger;
    case ContextDisplayState::compacting:
        return VexlorStatusKind::compact;
    case ContextDisplayState::unknown:
        return VexlorStatusKind::waiting;
    }
    return VexlorStatusKind::waiting;
}

// Larger means more pressing. Unknown sits below normal, and compacting ranks above critical, so
// the order differs from the colour grouping, where critical and error are alike.
int severityRank(ContextDisplayState state)
{
    switch (state) {
    case ContextDisplayState::unknown:
        return -1;
    case ContextDisplayState::normal:
        return 0;
    case ContextDisplayState::warning:
        return 1;
    case ContextDisplayState::high:
        return 2;
    case ContextDisplayState::critical:
        return 3;
    case ContextDisplayState::compacting:
        return 4;
    case ContextDisplayState::error:
        return 5;
    }
    return -1;
}

} // namespace vexlor
