#pragma once

#include "VexlorOS/model/Enumeration.h"
#include "VexlorOS/model/ModelRef.h"
#include "VexlorOS/model/VexlorStatusKind.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace vexlor {

// How full a context window is, as the ring and the details show it.
VEXLOR_ENUM(ContextDisplayState, normal, "normal", warning, "warning", high, "high", critical, "critical", compacting,
            "compacting", unknown, "unknown", error, "error")

// Where a compaction of the window stands. The server's looser words are read by
// ContextUsageMapper::parseCompactionPhase.
VEXLOR_ENUM(ContextCompactionPhase, none, "none", started, "started", ended, "ended", preview, "preview")

// Why a compaction runs. (`auto` is a C++ keyword, hence the underscore.)
VEXLOR_ENUM(ContextCompactionReason, auto_, "auto", manual, "manual", overflow, "overflow")

VEXLOR_ENUM(ContextOwnerKind, session, "session", subagent, "subagent")

// The occupancy ratios from which a window counts as warning, high and critical (each reached
// at exactly its value).
struct ContextThresholdPolicy {
    double warning = 0.70;
    double high = 0.85;
    double critical = 0.95;

    bool operator==(const ContextThresholdPolicy &) const = default;
};

// The thresholds every store uses; nothing in the product changes them.
namespace ContextThresholdBands {
inline constexpr double warning = 0.70;
inline constexpr double high = 0.85;
inline constexpr double critical = 0.95;
inline constexpr ContextThresholdPolicy defaultPolicy{warning, high, critical};
} // namespace ContextThresholdBands

// Whose context window a projection describes: a session, or a subagent of a parent session.
struct ContextOwnerRef {
    using Kind = ContextOwnerKind;

    Kind kind = Kind::session;
    QString id;                             // the session id, or the subagent id
    std::optional<QString> parentSessionId; // the subagent's session; absent for a session
    std::optional<QString> title;

    bool operator==(const ContextOwnerRef &) const = default;
};

size_t qHash(const ContextOwnerRef &owner, size_t seed = 0) noexcept;

// Token totals over the owner's whole life, shown apart from what is in the window now.
struct ContextLifetimeTotals {
    std::optional<qint64> inputTokens;
    std::optional<qint64> outputTokens;
    std::optional<qint64> reasoningTokens;
    std::optional<qint64> cacheTokens;

    bool operator==(const ContextLifetimeTotals &) const = default;
};

// The computed view of one context window, what every context screen draws.
struct ContextProjection {
    // The colour roles of the ring.
    enum class ColorToken { track, progress, warning, high, danger, compact };

    ContextOwnerRef owner;
    ModelRef model;
    QString modelDisplayName;
    std::optional<qint64> used;  // tokens in the window now
    std::optional<qint64> limit; // size of the window
    qint64 reserved = 0;         // reserved for output, as the server sent it
    qint64 effectiveBudget = 0;  // input budget after the output reservation
    std::optional<qint64> remainingWindow;
    std::optional<qint64> remainingBudget;
    std::optional<double> occupancyRatio; // used ÷ limit; may exceed 1
    std::optional<int> percentage;        // 0 to 100
    ContextDisplayState displayState = ContextDisplayState::unknown;
    bool invadingReserved = false; // the window reaches into the output reservation
    ContextCompactionPhase compactionPhase = ContextCompactionPhase::none;
    std::optional<ContextCompactionReason> compactionReason;
    std::optional<QString> updatedAt;
    bool stale = false;
    std::optional<QString> errorMessage;
    ContextLifetimeTotals lifetime;
    bool manualCompactAvailable = false;

    bool operator==(const ContextProjection &) const = default;

    ColorToken colorToken() const;
    // The share of the ring to fill: 0 without a measurable window, else the ratio within 0…1.
    double ringFraction() const;
};

// The status vocabulary's kind for a display state.
VexlorStatusKind statusKind(ContextDisplayState state);

// The rank that decides whether a change of state is an escalation worth announcing.
int severityRank(ContextDisplayState state);

} // namespace vexlor
