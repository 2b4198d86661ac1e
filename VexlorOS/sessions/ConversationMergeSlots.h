#pragma once

#include "VexlorOS/sessions/ConversationTranscriptEntry.h"

#include <QHash>
#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace vexlor {

// The rows of a page merge, in arrival order, with what the merge looks for kept aside: each row's
// slot by id, and the only rows an incoming row can make give way (cards by subagent, the live
// narratives, the optimistic prompts by text). So an incoming row costs the rows it may replace,
// not the length of the transcript. A removed row leaves an empty slot, so the slots keep their
// order and the first match among the candidates is the first one in the whole list.
class ConversationMergeSlots {
public:
    explicit ConversationMergeSlots(std::vector<ConversationTranscriptEntry> existing, size_t incoming = 0);

    // The row takes the slot of its id, or a new one at the end.
    void put(ConversationTranscriptEntry entry);
    // Every other card of the subagent `card` names, and the card whose id is that subagent.
    void removeCardsReplacedBy(const ConversationTranscriptEntry &card);
    // The first live narrative (an "assistant-" placeholder or a streaming one) that `stored`
    // stands for: its text is empty, or one text starts with the other.
    void removeNarrativeReplacedBy(const ConversationTranscriptEntry &stored);
    // The first optimistic prompt ("composer-" key) with the text of `stored`.
    void removeEchoReplacedBy(const ConversationTranscriptEntry &stored);

    // The rows left, in slot order.
    std::vector<ConversationTranscriptEntry> take();

private:
    void index(size_t at);
    void unindex(size_t at);
    void removeAt(size_t at);

    std::vector<std::optional<ConversationTranscriptEntry>> m_slots;
    QHash<QString, size_t> m_byId;
    QHash<QString, std::set<size_t>> m_cardsBySubagent;
    std::set<size_t> m_liveNarratives;
    QHash<QString, std::set<size_t>> m_echoesByText;
};

} // namespace vexlor
