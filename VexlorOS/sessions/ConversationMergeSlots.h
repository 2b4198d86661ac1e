#pragma once

#include "VexlorOS/sessions/ConversationTranscriptEntry.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <set>
#include <vector>

namespace vexlor {

// The rows of a page merge, in arrival order, with what the merge looks for kept aside: the
// position of each id the page may look up (its own ids and the subagents its cards name), and the
// only rows an incoming row can make give way (cards of those subagents, the live narratives, the
// optimistic prompts by text). So an incoming row costs the rows it may replace, and the rows
// already shown cost one look each, not one per incoming row. A removed row keeps its place until
// `take`, so the rows keep their order and the first match among the candidates is the first one
// in the whole list.
class ConversationMergeSlots {
public:
    // `existingIds`: every id among `existing`, when the caller keeps them (see the merge).
    // `narrativeRowsKept`: no narrative row is another narrative's to take (see the merge).
    ConversationMergeSlots(std::vector<ConversationTranscriptEntry> existing,
                           const std::vector<ConversationTranscriptEntry> &incoming,
                           const QSet<QString> *existingIds = nullptr, bool narrativeRowsKept = false);

    // The row takes the place of the row of its id, or a new one at the end.
    void put(ConversationTranscriptEntry entry);
    // Every other card of the subagent `card` names, and the card whose id is that subagent.
    void removeCardsReplacedBy(const ConversationTranscriptEntry &card);
    // The first live narrative (an "assistant-" placeholder or a streaming one) that `stored`
    // stands for: its text is empty, or one text starts with the other. None when the rows showed
    // `stored` under its own id when the merge began.
    void removeNarrativeReplacedBy(const ConversationTranscriptEntry &stored);
    // The first optimistic prompt ("composer-" key) with the text of `stored`.
    void removeEchoReplacedBy(const ConversationTranscriptEntry &stored);

    // The rows left, in order.
    std::vector<ConversationTranscriptEntry> take();

    // A row a stored narrative may replace: an "assistant-" placeholder or a streaming narrative.
    static bool isLiveNarrative(const ConversationTranscriptEntry &row);
    // A row a stored prompt may replace: an optimistic prompt ("composer-" key).
    static bool isEcho(const ConversationTranscriptEntry &row);

private:
    // Puts the row at `at` among the candidates it is one of.
    void classify(size_t at);
    void unindex(size_t at);
    void removeAt(size_t at);

    std::vector<ConversationTranscriptEntry> m_rows;
    std::vector<bool> m_removed;
    bool m_narrativeRowsKept;
    size_t m_firstRemoved;
    static constexpr size_t noRow = size_t(-1);
    // Every id the merge may look up, with the position of its row (`noRow` while it has none).
    QHash<QString, size_t> m_byId;
    QHash<QString, std::set<size_t>> m_cardsBySubagent;
    std::set<size_t> m_liveNarratives;
    // The page's narratives whose ids the rows held when the merge began.
    QSet<QString> m_shownNarratives;
    QHash<QString, std::set<size_t>> m_echoesByText;
};

} // namespace vexlor
