/*
 * Pure mappings from a subagent's status, mode, sync state and transcript lines to the dots and
 * English texts its views show. Nothing is stored, so the functions may be called in any order.
 * The status ones rest on SubagentStatusSets, and the accessibility text is built on the same kind
 * label that is shown above a line.
 */
#include "VexlorOS/screens/session/SubagentViewLogic.h"

using namespace Qt::StringLiterals;

namespace vexlor::SubagentViewLogic {

CardIndicator cardIndicator(LifecycleStatusChild status)
{
    // The dot is filled in beside the spinner too, because comparing two indicators compares both
    // fields.
    if (SubagentStatusSets::isRunning(status))
        return {true, VexlorStatusKind::running};
    return {false, SubagentStatusSets::statusKind(status)};
}

VexlorStatusKind headerDot(LifecycleStatusChild status)
{
    return SubagentStatusSets::statusKind(status);
}

std::optional<QString> syncLine(SubagentMode mode, const std::optional<SyncStatus> &sync)
{
    if (mode != SubagentMode::writing || !sync)
        return std::nullopt;
    switch (*sync) {
    case SyncStatus::ready:
        return u"Ready"_s;
    case SyncStatus::setup:
        return u"Setting up project"_s;
    case SyncStatus::syncing:
        return u"Saving changes"_s;
    case SyncStatus::pausedSync:
        return u"Needs attention — can't reach project storage"_s;
    case SyncStatus::pausedConflict:
        return u"Needs attention — changes conflicted"_s;
    case SyncStatus::writeDenied:
        return u"Write not allowed"_s;
    case SyncStatus::unavailable:
        return u"Project unavailable"_s;
    }
    // Reached only by a value that no case names; the header then has no sync line.
    return std::nullopt;
}

QString generationLine(qint64 generation)
{
    return u"Generation "_s + QString::number(generation);
}

QString kindLabel(TranscriptItemType type)
{
    using T = TranscriptItemType;
    switch (type) {
    case T::userPrompt:
        return u"Prompt"_s;
    case T::assistantNarrative:
        return u"Subagent"_s;
    case T::thoughtLabel:
        return u"Thinking"_s;
    case T::progressLabel:
        return u"Progress"_s;
    case T::activitySummary:
        return u"Activity"_s;
    case T::outcomeSummary:
        return u"Outcome"_s;
    case T::compactionNotice:
        return u"Compaction"_s;
    case T::statusNotice:
    case T::systemNotice:
        return u"Status"_s;
    // A type without a case of its own still gets a label, so the accessible text never begins
    // with a bare colon.
    default:
        return u"Update"_s;
    }
}

QString lineAccessibilityLabel(const SubagentTranscriptLine &line)
{
    return kindLabel(line.type) + u": "_s + line.text;
}

} // namespace vexlor::SubagentViewLogic
