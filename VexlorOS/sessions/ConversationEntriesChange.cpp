/*
 * Reduces the difference between two versions of an entry list to a single change. The number of
 * equal leading entries and the two sizes decide its kind, and a change worked out on the tail of
 * a list can be moved to indices of the whole list.
 */
#include "VexlorOS/sessions/ConversationEntriesChange.h"

#include <algorithm>

namespace vexlor {

size_t ConversationEntriesChange::samePrefix(std::span<const ConversationTranscriptEntry> previous,
                                             std::span<const ConversationTranscriptEntry> next)
{
    const size_t common = std::min(previous.size(), next.size());
    size_t same = 0;
    while (same < common && previous[same] == next[same])
        ++same;
    return same;
}

ConversationEntriesChange ConversationEntriesChange::after(ConversationEntriesChange change, qsizetype kept,
                                                           bool emptyBefore)
{
    if (kept <= 0)
        return change;
    // A reset of the tail leaves the kept rows alone, so with `kept` 40 it becomes an append or a
    // replacement at 40.
    if (change.kind == Kind::reset)
        return {emptyBefore ? Kind::appended : Kind::replaced, kept};
    change.index += kept;
    return change;
}

std::optional<ConversationEntriesChange>
ConversationEntriesChange::between(std::span<const ConversationTranscriptEntry> previous,
                                   std::span<const ConversationTranscriptEntry> next)
{
    return between(previous, next, samePrefix(previous, next));
}

std::optional<ConversationEntriesChange>
ConversationEntriesChange::between(std::span<const ConversationTranscriptEntry> previous,
                                   std::span<const ConversationTranscriptEntry> next, size_t same)
{
    if (previous.empty() && next.empty())
        return std::nullopt;
    const size_t common = std::min(previous.size(), next.size());
    // `same` comes from the caller; the clamp keeps the indices below inside both lists.
    const size_t firstDifference = std::min(same, common);
    if (next.size() > previous.size() && firstDifference == common && !previous.empty())
        return ConversationEntriesChange{Kind::appended, qsizetype(common)};
    if (next.size() == previous.size()) {
        if (firstDifference == common)
            return std::nullopt;
        // Two lists of equal size may differ in one entry to count as changed; a second difference
        // gives a reset, even after a common prefix.
        for (size_t i = firstDifference + 1; i < common; ++i) {
            if (!(previous[i] == next[i]))
                return ConversationEntriesChange{};
        }
        return ConversationEntriesChange{Kind::changed, qsizetype(firstDifference)};
    }
    // Covers a list that shrank too: 5 entries cut to their first 3 give a replacement at 3, which
    // is the new size.
    if (firstDifference > 0)
        return ConversationEntriesChange{Kind::replaced, qsizetype(firstDifference)};
    return ConversationEntriesChange{};
}

} // namespace vexlor
