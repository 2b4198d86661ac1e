#include "VexlorOS/sessions/ConversationMergeSlots.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

using Entry = ConversationTranscriptEntry;
using T = TranscriptItemType;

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

bool ConversationMergeSlots::isLiveNarrative(const ConversationTranscriptEntry &row)
{
    return row.type == T::assistantNarrative && (row.id.startsWith(u"assistant-"_s) || row.isStreaming);
}

bool ConversationMergeSlots::isEcho(const ConversationTranscriptEntry &row)
{
    return row.type == T::userPrompt && row.id.startsWith(u"composer-"_s);
}

ConversationMergeSlots::ConversationMergeSlots(std::vector<ConversationTranscriptEntry> existing,
                                               const std::vector<ConversationTranscriptEntry> &incoming,
                                               const QSet<QString> *existingIds, bool narrativeRowsKept)
    : m_rows(std::move(existing)), m_removed(m_rows.size(), false), m_narrativeRowsKept(narrativeRowsKept),
      m_firstRemoved(m_rows.size())
{
    // The subagents the page's cards name are keys from the start (their cards are indexed), the
    // page's own ids only when there are rows to find them among: otherwise `put` adds them.
    m_byId.reserve(qsizetype(incoming.size()));
    for (const Entry &e : incoming) {
        if (!m_rows.empty())
            m_byId.insert(e.id, noRow);
        if (e.type == T::subagentCard && e.subagentId)
            m_byId.insert(*e.subagentId, noRow);
    }
    m_rows.reserve(m_rows.size() + incoming.size());
    for (size_t at = 0; at < m_rows.size(); ++at)
        classify(at);
    // The rows stay where they are; where two share an id, the later one is the id's row, so the
    // rows are looked at from the newest back. With the ids of the rows known, the look ends at the
    // oldest row the page names: a page of recent rows costs what it brings.
    qsizetype unfound = 0;
    if (existingIds) {
        for (auto it = m_byId.cbegin(); it != m_byId.cend(); ++it)
            unfound += existingIds->contains(it.key()) ? 1 : 0;
    }
    for (size_t at = m_rows.size(); at-- > 0 && (!existingIds || unfound > 0);) {
        if (const auto it = m_byId.find(m_rows[at].id); it != m_byId.end() && *it == noRow) {
            *it = at;
            --unfound;
        }
    }
    for (const Entry &e : incoming) {
        if (e.type != T::assistantNarrative)
            continue;
        if (const auto it = m_byId.constFind(e.id); it != m_byId.cend() && *it != noRow)
            m_shownNarratives.insert(e.id);
    }
}

void ConversationMergeSlots::classify(size_t at)
{
    const Entry &e = m_rows[at];
    if (e.type == T::subagentCard) {
        if (e.subagentId && m_byId.contains(*e.subagentId))
            m_cardsBySubagent[*e.subagentId].insert(at);
    } else if (isLiveNarrative(e)) {
        if (!m_narrativeRowsKept)
            m_liveNarratives.insert(at);
    } else if (isEcho(e)) {
        m_echoesByText[e.text].insert(at);
    }
}

void ConversationMergeSlots::unindex(size_t at)
{
    const Entry &e = m_rows[at];
    if (e.type == T::subagentCard) {
        if (e.subagentId)
            forget(m_cardsBySubagent, *e.subagentId, at);
    } else if (isLiveNarrative(e)) {
        m_liveNarratives.erase(at);
    } else if (isEcho(e)) {
        forget(m_echoesByText, e.text, at);
    }
    // A row that goes takes its id along: a later row of that id is a new one.
    if (const auto it = m_byId.find(e.id); it != m_byId.end())
        *it = noRow;
}

void ConversationMergeSlots::removeAt(size_t at)
{
    unindex(at);
    m_removed[at] = true;
    m_firstRemoved = std::min(m_firstRemoved, at);
}

void ConversationMergeSlots::put(ConversationTranscriptEntry entry)
{
    auto it = m_byId.find(entry.id);
    if (it == m_byId.end())
        it = m_byId.insert(entry.id, noRow);
    if (*it != noRow) {
        const size_t at = *it;
        unindex(at);
        m_rows[at] = std::move(entry);
        classify(at);
        *it = at;
        return;
    }
    const size_t at = m_rows.size();
    *it = at;
    m_rows.push_back(std::move(entry));
    m_removed.push_back(false);
    classify(at);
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
    if (const auto it = m_byId.constFind(subagent);
        it != m_byId.cend() && *it != noRow && m_rows[*it].type == T::subagentCard)
        doomed.push_back(*it);
    for (const size_t at : doomed) {
        if (!m_removed[at] && m_rows[at].id != card.id)
            removeAt(at);
    }
}

void ConversationMergeSlots::removeNarrativeReplacedBy(const ConversationTranscriptEntry &stored)
{
    // A narrative the rows show under its own id already is that row's stored form, not the form
    // of a row live events were building: the answer being written next may well begin with the
    // same words, and must not go.
    if (m_shownNarratives.contains(stored.id))
        return;
    const auto replaced = std::find_if(m_liveNarratives.begin(), m_liveNarratives.end(), [&](size_t at) {
        const Entry &s = m_rows[at];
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
        std::find_if(echoes->begin(), echoes->end(), [&](size_t at) { return m_rows[at].id != stored.id; });
    if (replaced != echoes->end())
        removeAt(*replaced);
}

std::vector<ConversationTranscriptEntry> ConversationMergeSlots::take()
{
    // Rows before the first removed one are where they belong already.
    size_t kept = m_firstRemoved;
    for (size_t at = m_firstRemoved; at < m_rows.size(); ++at) {
        if (m_removed[at])
            continue;
        if (kept != at)
            m_rows[kept] = std::move(m_rows[at]);
        ++kept;
    }
    m_rows.erase(m_rows.begin() + qsizetype(kept), m_rows.end());
    m_removed.clear();
    m_firstRemoved = 0;
    m_byId.clear();
    m_cardsBySubagent.clear();
    m_liveNarratives.clear();
    m_echoesByText.clear();
    m_shownNarratives.clear();
    return std::move(m_rows);
}

} // namespace vexlor
