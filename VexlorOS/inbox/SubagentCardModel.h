#pragma once

#include "VexlorOS/model/ContextTypes.h"
#include "VexlorOS/model/TranscriptTypes.h"
#include "VexlorOS/model/VexlorStatusKind.h"

#include <QString>

#include <optional>
#include <vector>

namespace vexlor {

// The one definition of which subagent states count as running (working: counted, announced,
// polled), terminal (finished: may be retried) and cancellable. The two paused states are neither
// running nor terminal, but may be cancelled.
namespace SubagentStatusSets {
bool isRunning(LifecycleStatusChild status);
bool isTerminal(LifecycleStatusChild status);
bool isCancellable(LifecycleStatusChild status);
bool isRetryable(LifecycleStatusChild status);
// The dot colour of a card.
VexlorStatusKind statusKind(LifecycleStatusChild status);
} // namespace SubagentStatusSets

// A subagent as its card and detail screen show it, never the wire type itself.
struct SubagentCardModel {
    QString id;
    QString parentSessionId;
    QString workspaceId;
    QString title;
    LifecycleStatusChild status = LifecycleStatusChild::queued;
    SubagentMode mode = SubagentMode::readOnly;
    std::optional<ModelRef> model;
    std::optional<QString> teaser;
    qint64 generation = 0;
    std::optional<SyncStatus> syncStatus;
    QString updatedAt; // ISO-8601 text exactly as sent; compared as text
    std::optional<ContextUsage> context;
    std::optional<QString> prompt;
    std::optional<QString> outcomeSummary;
    bool canCancel = false;
    bool canRetry = false;

    bool isRunning() const { return SubagentStatusSets::isRunning(status); }
    bool isTerminal() const { return SubagentStatusSets::isTerminal(status); }
    bool hasModel() const { return model.has_value(); }
    bool isWriting() const { return mode == SubagentMode::writing; }
    VexlorStatusKind statusKind() const { return SubagentStatusSets::statusKind(status); }

    bool operator==(const SubagentCardModel &) const = default;
};

// One readable line of a subagent's transcript.
struct SubagentTranscriptLine {
    QString id;
    QString text; // trimmed
    TranscriptItemType type = TranscriptItemType::userPrompt;
    QString createdAt;

    bool operator==(const SubagentTranscriptLine &) const = default;
};

using SubagentCards = std::vector<SubagentCardModel>;
using SubagentTranscriptLines = std::vector<SubagentTranscriptLine>;

namespace SubagentMapper {

// The card of a subagent. A missing title reads "Subagent" (an empty one stays empty); the teaser
// is `teaser`, else `outcomeSummary`.
SubagentCardModel cardFromSubagent(const Subagent &subagent, std::optional<QString> prompt,
                                   std::optional<QString> teaser, std::optional<QString> outcomeSummary);

// The items that have text left after trimming, trimmed, in their order.
SubagentTranscriptLines linesFromTranscript(const std::vector<TranscriptItem> &items);

// Latest `updatedAt` first (texts compared as strings); equal times keep their input order.
SubagentCards inCardOrder(SubagentCards cards);

} // namespace SubagentMapper

} // namespace vexlor
