#pragma once

#include "VexlorOS/model/ContextTypes.h"
#include "VexlorOS/sessions/ContextProjection.h"

#include <QString>

#include <optional>

namespace vexlor {

// Turns the control plane's context usage into the projection that the screens show, and holds
// the texts that describe it. Pure functions.
namespace ContextUsageMapper {

// The projection of `usage` for `owner`; without a usage, the empty projection (model "unknown",
// label "Unavailable", state error when an error message is given, else unknown).
ContextProjection project(const std::optional<ContextUsage> &usage, const ContextOwnerRef &owner, bool stale,
                          const std::optional<QString> &errorMessage, const std::optional<QString> &displayName,
                          bool canCompact, const ContextThresholdPolicy &policy);

// Reads the server's phase word in any letter case ("in_progress", "complete", "scheduled"…).
ContextCompactionPhase parseCompactionPhase(const std::optional<QString> &text);
std::optional<ContextCompactionReason> parseCompactionReason(const std::optional<QString> &text);

// A non-empty display name, else "provider/model", with " (variant)" when there is a variant.
QString modelLabel(const ModelRef &model, const std::optional<QString> &displayName);

// A token count as decimal digits in the POSIX locale, the same text on every machine.
QString formatTokens(qint64 tokens);

// Whether a change of state deserves to be spoken: new trouble, the end of a compaction, or an
// escalation; a calming change is not announced.
bool shouldAnnounce(ContextDisplayState from, ContextDisplayState to);
std::optional<QString> announcementText(ContextDisplayState state, const ContextProjection &projection);

// What the context ring says to assistive technology.
QString accessibilityLabel(const ContextProjection &projection);

} // namespace ContextUsageMapper

} // namespace vexlor
