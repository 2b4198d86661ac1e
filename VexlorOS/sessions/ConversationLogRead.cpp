#include "VexlorOS/sessions/ConversationLogRead.h"

#include "VexlorOS/sessions/ConversationEventReducer.h"
#include "VexlorOS/sessions/TranscriptOrdering.h"

#include <algorithm>

namespace vexlor {

namespace {

using Entry = ConversationTranscriptEntry;

bool isNarrative(const Entry &entry)
{
    return entry.type == TranscriptItemType::assistantNarrative;
}

} // namespace

void ConversationLogRead::beginPage(const Entries &rows, const Entries &mapped)
{
    if (!m_open) {
        m_open = true;
        m_placed.clear();
        m_made.clear();
        m_touched.clear();
    }
    bool added = false;
    for (const Entry &entry : mapped) {
        if (!isNarrative(entry) || m_placed.contains(entry.id))
            continue;
        m_placed.insert(entry.id);
        // The read goes on from the row the page replaces; the read's own events made it already
        // when it is among them. A narrative the page adds starts from nothing.
        const auto made = std::find_if(m_made.begin(), m_made.end(), [&](const Entry &e) { return e.id == entry.id; });
        if (made != m_made.end())
            continue;
        const auto shown = std::find_if(rows.begin(), rows.end(), [&](const Entry &e) { return e.id == entry.id; });
        if (shown != rows.end() && isNarrative(*shown)) {
            m_made.push_back(*shown);
            added = true;
        }
    }
    if (added)
        sortTranscriptEntries(m_made);
}

void ConversationLogRead::abandon()
{
    m_open = false;
    m_placed.clear();
    m_made.clear();
    m_touched.clear();
}

bool ConversationLogRead::absorb(const EventEnvelope &event)
{
    if (!m_open)
        return false;
    const std::optional<qsizetype> touched = ConversationEventReducer::applyInPlace(event, m_made);
    const std::optional<QString> rowId = ConversationEventReducer::narrativeRowId(event);
    if (!rowId)
        return false;
    if (touched)
        m_touched.insert(*rowId);
    return m_placed.contains(*rowId);
}

std::optional<qsizetype> ConversationLogRead::finish(Entries &rows)
{
    std::optional<qsizetype> first;
    for (Entry &made : m_made) {
        if (!isNarrative(made) || !m_placed.contains(made.id) || !m_touched.contains(made.id))
            continue;
        const auto row =
            std::find_if(rows.begin(), rows.end(), [&](const Entry &e) { return e.id == made.id && isNarrative(e); });
        // A log that kept a narrative's start and end but not its text has nothing to show instead.
        if (row == rows.end() || (made.text.isEmpty() && !row->text.isEmpty()))
            continue;
        // The row keeps its place, time and what the page says of it; its text is the log's.
        row->text = std::move(made.text);
        row->rawBuf = std::move(made.rawBuf);
        row->isStreaming = made.isStreaming;
        row->streamCache = std::move(made.streamCache);
        const qsizetype index = row - rows.begin();
        first = first ? std::min(*first, index) : index;
    }
    abandon();
    return first;
}

} // namespace vexlor
