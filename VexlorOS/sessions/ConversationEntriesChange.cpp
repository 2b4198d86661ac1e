#include "VexlorOS/sessions/ConversationEntriesChange.h"

namespace vexlor {

std::optional<ConversationEntriesChange>
ConversationEntriesChange::between(std::span<const ConversationTranscriptEntry> previous,
                                   std::span<const ConversationTranscriptEntry> next)
{
    if (previous.empty() && next.empty())
        return std::nullopt;
    const size_t common = std::min(previous.size(), next.size());
    size_t firstDifference = common;
    for (size_t i = 0; i < common; ++i) {
        if (!(previous[i] == next[i])) {
            firstDifference = i;
            break;
        }
    }
    if (next.size() > previous.size() && firstDifference == common && !previous.empty())
        return ConversationEntriesChange{Kind::appended, qsizetype(common)};
    if (next.size() == previous.size()) {
        if (firstDifference == common)
            return std::nullopt;
        for (size_t i = firstDifference + 1; i < common; ++i) {
            if (!(previous[i] == next[i]))
                return ConversationEntriesChange{};
        }
        return ConversationEntriesChange{Kind::changed, qsizetype(firstDifference)};
    }
    return ConversationEntriesChange{};
}

} // namespace vexlor
