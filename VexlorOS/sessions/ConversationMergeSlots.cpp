#include "VexlorOS/sessions/ConversationMergeSlots.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

using Entry = ConversationTranscriptEntry;
using T = TranscriptItemType;

bool isLiveNarrative(const Entry &e)
{
    return e.type == T::assistantNarrative && (e.id.startsWith(u"assistant-"_s) || e.isStreaming);
}

bool isEcho(const Entry &e)
{
    return e.type == T::userPrompt && e.id.startsWith(u"composer-"_s);
}

void forget(QHash<QString, std::set<size_t>> &sets, const QString &key, size_t at)
{
    const auto it = sets.find(key);
    if (it == sets.end())
        return;
    it->erase(at);
    if (it->empty())
        sets.erase(it);
}

} // namespace

ConversationMergeSlots::ConversationMergeSlots(std::vector<ConversationTranscriptEntry> existing, size_t incoming)
{
    m_slots.reserve(existing.size() + incoming);
    m_byId.reserve(qsizetype(existing.size() + incoming));
    // Appended as they are: the existing rows stay in their order even where two share an id.
    for (Entry &e : existing) {
        m_slots.emplace_back(std::move(e));
        index(m_slots.size() - 1);
    }
}

void ConversationMergeSlots::index(size_t at)
{
    const Entry &e = *m_slots[at];
    m_byId.insert(e.id, at);
    if (e.type == T::subagentCard && e.subagentId)
        m_cardsBySubagent[*e.subagentId].insert(at);
    if (isLiveNarrative(e))
        m_liveNarratives.insert(at);
    if (isEcho(e))
        m_echoesByText[e.text].insert(at);
}

void ConversationMergeSlots::unindex(size_t at)
{
    const Entry &e = *m_slots[at];
    m_byId.remove(e.id);
    if (e.type == T::subagentCard && e.subagentId)
        forget(m_cardsBySubagent, *e.subagentId, at);
    m_liveNarratives.erase(at);
    if (isEcho(e))
        forget(m_echoesByText, e.text, at);
}

void ConversationMergeSlots::removeAt(size_t at)
{
    unindex(at);
    m_slots[at].reset();
}

void ConversationMergeSlots::put(ConversationTranscriptEntry entry)
{
    if (const auto it = m_byId.constFind(entry.id); it != m_byId.cend()) {
        const size_t at = *it;
        unindex(at);
        m_slots[at] = std::move(entry);
        index(at);
        return;
    }
    m_slots.emplace_back(std::move(entry));
    index(m_slots.size() - 1);
}

void ConversationMergeSlots::removeCardsReplacedBy(const ConversationTranscriptEntry &card)
{
    if (!card.subagentId)
        return;
    const QString &subagent = *card.subagentId;
    // Every match goes, so the order they are found in does not matter.
    std::vector<size_t> doomed;
    if (const auto it = m_cardsBySubagent.constFind(subagent); it != m_cardsBySubagent.cend())
        doomed.assign(it->begin(), it->end());
    if (const auto it = m_byId.constFind(subagent); it != m_byId.cend() && m_slots[*it]->type == T::subagentCard)
        doomed.push_back(*it);
    for (const size_t at : doomed) {
        if (m_slots[at] && m_slots[at]->id != card.id)
            removeAt(at);
    }
}

void ConversationMergeSlots::removeNarrativeReplacedBy(const ConversationTranscriptEntry &stored)
{
    const auto replaced = std::find_if(m_liveNarratives.begin(), m_liveNarratives.end(), [&](size_t at) {
        const Entry &s = *m_slots[at];
        return s.id != stored.id &&
               (s.text.isEmpty() || stored.text.startsWith(s.text) || s.text.startsWith(stored.text));
    });
    if (replaced != m_liveNarratives.end())
        removeAt(*replaced);
}

void ConversationMergeSlots::removeEchoReplacedBy(const ConversationTranscriptEntry &stored)
{
    const auto echoes = m_echoesByText.constFind(stored.text);
    if (echoes == m_echoesByText.cend())
        return;
    const auto replaced =
        std::find_if(echoes->begin(), echoes->end(), [&](size_t at) { return m_slots[at]->id != stored.id; });
    if (replaced != echoes->end())
        removeAt(*replaced);
}

std::vector<ConversationTranscriptEntry> ConversationMergeSlots::take()
{
    std::vector<Entry> list;
    list.reserve(m_slots.size());
    for (auto &s : m_slots)
        if (s)
            list.push_back(std::move(*s));
    m_slots.clear();
    m_byId.clear();
    m_cardsBySubagent.clear();
    m_liveNarratives.clear();
    m_echoesByText.clear();
    return list;
}

} // namespace vexlor
