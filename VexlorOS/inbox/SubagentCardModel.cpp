/*
 * Sorts subagent statuses into overlapping groups and builds the display values that depend on
 * them. Mapping a subagent copies its fields, then derives the cancel and retry flags from the
 * copied status, so those flags are a snapshot and do not follow a later change of status. The
 * transcript and ordering helpers are plain transformations that keep no state.
 */
#include "VexlorOS/inbox/SubagentCardModel.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace SubagentStatusSets {

using S = LifecycleStatusChild;

bool isRunning(LifecycleStatusChild status)
{
    switch (status) {
    case S::settingUp:
    case S::queued:
    case S::running:
    case S::retrying:
    case S::saving:
    case S::syncing:
        return true;
    // The paused states land here as well as the finished ones, so a false result does not mean
    // the subagent has ended.
    default:
        return false;
    }
}

bool isTerminal(LifecycleStatusChild status)
{
    switch (status) {
    case S::completed:
    case S::failed:
    case S::cancelled:
    case S::timedOut:
        return true;
    default:
        return false;
    }
}

bool isCancellable(LifecycleStatusChild status)
{
    return isRunning(status) || status == S::pausedSync || status == S::pausedConflict;
}

bool isRetryable(LifecycleStatusChild status)
{
    return isTerminal(status);
}

VexlorStatusKind statusKind(LifecycleStatusChild status)
{
    // Without a default label, compilers that check enum switches can report a status that has no
    // kind yet. Saving and syncing show as waiting although isRunning counts them as running.
    switch (status) {
    case S::settingUp:
    case S::queued:
    case S::running:
    case S::retrying:
        return VexlorStatusKind::running;
    case S::saving:
    case S::syncing:
        return VexlorStatusKind::waiting;
    case S::pausedSync:
    case S::pausedConflict:
        return VexlorStatusKind::warning;
    case S::completed:
        return VexlorStatusKind::success;
    case S::failed:
    case S::timedOut:
        return VexlorStatusKind::danger;
    case S::cancelled:
        return VexlorStatusKind::idle;
    }
    // Reached only by a value outside the listed statuses.
    return VexlorStatusKind::idle;
}

} // namespace SubagentStatusSets

namespace SubagentMapper {

SubagentCardModel cardFromSubagent(const Subagent &subagent, std::optional<QString> prompt,
                                   std::optional<QString> teaser, std::optional<QString> outcomeSummary)
{
    SubagentCardModel card;
    card.id = subagent.id;
    card.parentSessionId = subagent.parentSessionId;
    card.workspaceId = subagent.workspaceId;
    card.title = subagent.title.value_or(u"Subagent"_s);
    card.status = subagent.lifecycleStatus;
    card.mode = subagent.mode;
    card.model = subagent.model;
    // This copies outcomeSummary, so it must come before the move into the card further down. With
    // no teaser and the outcome "Done", both fields read "Done"; a teaser that is present but
    // empty still wins.
    card.teaser = teaser ? std::move(teaser) : outcomeSummary;
    card.generation = subagent.generation;
    card.syncStatus = subagent.syncStatus;
    card.updatedAt = subagent.updatedAt;
    card.context = subagent.context;
    card.prompt = std::move(prompt);
    card.outcomeSummary = std::move(outcomeSummary);
    // Both flags read card.status, which has to be set by now. A pausedSync subagent gets
    // canCancel true and canRetry false; a failed one gets the reverse.
    card.canCancel = SubagentStatusSets::isCancellable(card.status);
    card.canRetry = SubagentStatusSets::isRetryable(card.status);
    return card;
}

SubagentTranscriptLines linesFromTranscript(const std::vector<TranscriptItem> &items)
{
    SubagentTranscriptLines lines;
    for (const TranscriptItem &item : items) {
        if (!item.text)
            continue;
        // QString::trimmed removes every Unicode white-space character, line breaks included.
        QString text = item.text->trimmed();
        // Text made only of white space, such as a lone line break, is dropped just like an item
        // without text.
        if (text.isEmpty())
            continue;
        lines.push_back({item.id, std::move(text), item.type, item.createdAt});
    }
    return lines;
}

SubagentCards inCardOrder(SubagentCards cards)
{
    // Text order matches time order only while the timestamps share one format and offset: "10:05"
    // comes before "09:50" here because '1' is greater than '0'. The strict comparison is required
    // by the sort.
    std::stable_sort(cards.begin(), cards.end(),
                     [](const SubagentCardModel &a, const SubagentCardModel &b) { return a.updatedAt > b.updatedAt; });
    return cards;
}

} // namespace SubagentMapper

} // namespace vexlor
