#pragma once

#include "VexlorOS/inbox/SubagentCardModel.h"
#include "VexlorOS/model/VexlorStatusKind.h"

#include <QString>

#include <optional>

namespace vexlor {

// What the subagent views derive from a card or a transcript line, without widgets.
namespace SubagentViewLogic {

// The card's status indicator: a spinner while the subagent works, else a dot of `dot`.
struct CardIndicator {
    bool spinner = false;
    VexlorStatusKind dot = VexlorStatusKind::idle;
    bool operator==(const CardIndicator &) const = default;
};
CardIndicator cardIndicator(LifecycleStatusChild status);
// The dot of the detail screen's header.
VexlorStatusKind headerDot(LifecycleStatusChild status);
// The header's sync line: only for a writing subagent with a sync status.
std::optional<QString> syncLine(SubagentMode mode, const std::optional<SyncStatus> &sync);
// "Generation <n>".
QString generationLine(qint64 generation);
// The kind label above a transcript line.
QString kindLabel(TranscriptItemType type);
// "<kind label>: <text>", what assistive technologies read for a line.
QString lineAccessibilityLabel(const SubagentTranscriptLine &line);

} // namespace SubagentViewLogic

} // namespace vexlor
