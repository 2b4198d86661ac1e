#include "VexlorOS/sessions/ConversationLogRead.h"

#include "VexlorOS/model/JSONReaders.h"
#include "VexlorOS/sessions/ConversationEventReducer.h"
#include "VexlorOS/sessions/TranscriptOrdering.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

using Entry = ConversationTranscriptEntry;
using Entries = std::vector<ConversationTranscriptEntry>;

bool isNarrative(const Entry &entry)
{
    return entry.type == TranscriptItemType::assistantNarrative;
}

// The row of a session's text events that carry no item id (the reducer's own key).
bool isUnkeyedRow(const Entry &entry)
{
    return isNarrative(entry) && entry.id.startsWith(u"assistant-"_s);
}

bool isUnkeyedEvent(const EventEnvelope &event)
{
    return ConversationEventReducer::narrativeRowId(event) && !json::stringAt(event.data, u"itemId"_s);
}

Entries::iterator narrativeWithId(Entries &rows, const QString &id)
{
    return std::find_if(rows.begin(), rows.end(), [&](const Entry &e) { return e.id == id && isNarrative(e); });
}

// The row keeps its place, time and what the page says of it; its text is the log's.
void takeText(Entry &row, const Entry &made)
{
    row.text = made.text;
    row.rawBuf = made.rawBuf;
    row.isStreaming = made.isStreaming;
    row.streamCache = made.streamCache;
}

} // namespace

void ConversationLogRead::beginPage(const Entries &rows, const Entries &mapped, const QSet<QString> *rowIds)
{
    bool added = false;
    const auto startFrom = [&](const Entry *base) {
        if (base) {
            m_made.push_back(*base);
            added = true;
        }
    };
    const auto kept = [&](const QString &id) {
        const auto found = narrativeWithId(m_kept, id);
        return found == m_kept.end() ? nullptr : &*found;
    };
    // Only rows without item id and kept rows ask whether the page holds them, and few are either.
    std::optional<QSet<QString>> pagedIds;
    const auto paged = [&](const QString &id) {
        if (!pagedIds) {
            pagedIds.emplace();
            pagedIds->reserve(qsizetype(mapped.size()));
            for (const Entry &entry : mapped)
                pagedIds->insert(entry.id);
        }
        return pagedIds->contains(id);
    };
    const bool opening = !m_open;
    if (opening) {
        clearRead();
        m_open = true;
        m_absorbed = m_keptAbsorbed;
        // A live row of text without item id is what the log made of it so far: the read goes on
        // from it, whether or not the page's narrative takes its place on screen.
        for (const Entry &row : rows) {
            if (isUnkeyedRow(row) && !paged(row.id) && !m_keptIds.contains(row.id)) {
                m_unkeyed.insert(row.id);
                m_unkeyedShown.insert(row.id);
                startFrom(&row);
            }
        }
    }
    // The row each narrative of the page replaces (the first of its id), found in one walk over
    // the rows from the newest back: a long transcript is not walked again for every narrative a
    // page brings, and with the rows' ids known the walk ends at the oldest of those rows.
    QHash<QString, const Entry *> shown;
    qsizetype unfound = 0;
    if (!rows.empty()) {
        for (const Entry &entry : mapped) {
            if (!isNarrative(entry) || m_placed.contains(entry.id) || shown.contains(entry.id))
                continue;
            shown.insert(entry.id, nullptr);
            unfound += !rowIds || rowIds->contains(entry.id) ? 1 : 0;
        }
    }
    for (auto row = rows.rbegin(); row != rows.rend() && !shown.isEmpty() && (!rowIds || unfound > 0); ++row) {
        if (const auto first = shown.find(row->id); first != shown.end()) {
            unfound -= *first ? 0 : 1;
            *first = &*row;
        }
    }
    if (opening) {
        // A row that went on past the log's last event the conversation has is remade from what
        // the log had made, out of sight, whether or not the page holds it.
        for (const QString &id : std::as_const(m_keptIds)) {
            if (paged(id))
                continue;
            m_fromKept.insert(id);
            (id.startsWith(u"assistant-"_s) ? m_unkeyed : m_placed).insert(id);
            startFrom(kept(id));
        }
    }
    m_placed.reserve(m_placed.size() + qsizetype(mapped.size()));
    for (const Entry &entry : mapped) {
        if (!isNarrative(entry) || m_placed.contains(entry.id))
            continue;
        m_placed.insert(entry.id);
        if (const Entry *row = shown.value(entry.id); row && isNarrative(*row))
            m_shownBefore.insert(entry.id);
        // The read goes on from the row the page replaces; the read's own events made it already
        // when it is among them. A narrative the page adds starts from nothing.
        const auto made = std::find_if(m_made.begin(), m_made.end(), [&](const Entry &e) { return e.id == entry.id; });
        if (made != m_made.end())
            continue;
        if (m_keptIds.contains(entry.id)) {
            // The row on screen went on past the log's last event the conversation has: the read
            // starts from what the log had made.
            m_fromKept.insert(entry.id);
            startFrom(kept(entry.id));
            continue;
        }
        if (const Entry *row = shown.value(entry.id); row && isNarrative(*row))
            startFrom(row);
    }
    if (added)
        sortTranscriptEntries(m_made);
}

bool ConversationLogRead::abandon(Entries &rows)
{
    if (!m_open)
        return false;
    const bool changed = settleUnkeyed(rows, false);
    clearKept();
    if (!m_rowsFollowLog) {
        clearRead();
        return changed;
    }
    // What the read made is the log up to the conversation's last event: the next read goes on from
    // it (an id without a row: the log made nothing of it yet).
    for (const QString &id : std::as_const(m_placed))
        m_keptIds.insert(id);
    for (const QString &id : std::as_const(m_unkeyed))
        if (!m_joinedTo.contains(id))
            m_keptIds.insert(id);
    for (const Entry &made : m_made)
        if (isNarrative(made) && m_keptIds.contains(made.id))
            m_kept.push_back(made);
    // What the log made of a row that joined a page's narrative is what it made of that narrative.
    for (const Entry &made : m_made) {
        const auto target = m_joinedTo.constFind(made.id);
        if (!m_unkeyed.contains(made.id) || target == m_joinedTo.cend() || !m_placed.contains(*target) ||
            narrativeWithId(m_kept, *target) != m_kept.end())
            continue;
        Entry kept = made;
        kept.id = *target;
        m_kept.push_back(std::move(kept));
    }
    m_keptAbsorbed = std::move(m_absorbed);
    clearRead();
    return changed;
}

void ConversationLogRead::noteAhead(const EventEnvelope &event, const Entries &rows)
{
    const std::optional<QString> rowId = ConversationEventReducer::narrativeRowId(event);
    if (m_open || !m_rowsFollowLog || !rowId || m_keptIds.contains(*rowId))
        return;
    // The row as it stands is what the log made of it up to the conversation's last event.
    m_keptIds.insert(*rowId);
    if (const auto row =
            std::find_if(rows.begin(), rows.end(), [&](const Entry &e) { return e.id == *rowId && isNarrative(e); });
        row != rows.end())
        m_kept.push_back(*row);
}

void ConversationLogRead::logMovedOn()
{
    clearKept();
    m_rowsFollowLog = false;
}

void ConversationLogRead::clearKept()
{
    m_keptIds.clear();
    m_kept.clear();
    m_keptAbsorbed.clear();
}

bool ConversationLogRead::absorb(const EventEnvelope &event, bool seenBefore)
{
    if (!m_open)
        return false;
    const std::optional<QString> rowId = ConversationEventReducer::narrativeRowId(event);
    if (seenBefore) {
        // The rows on screen have it; of the rows made here only those remade from what a read
        // kept lack it, and only the first time.
        if (!rowId || !m_fromKept.contains(*rowId) || m_absorbed.contains(event.id))
            return false;
        m_absorbed.insert(event.id);
        if (ConversationEventReducer::applyInPlace(event, m_made))
            m_touched.insert(*rowId);
        return true;
    }
    m_absorbed.insert(event.id);
    const std::optional<qsizetype> touched = ConversationEventReducer::applyInPlace(event, m_made);
    if (!rowId)
        return false;
    if (touched)
        m_touched.insert(*rowId);
    if (m_placed.contains(*rowId))
        return true;
    if (m_unkeyed.contains(*rowId) || isUnkeyedEvent(event)) {
        m_unkeyed.insert(*rowId);
        return true;
    }
    return false;
}

bool ConversationLogRead::finish(Entries &rows)
{
    bool changed = false;
    bool added = false;
    for (const Entry &made : m_made) {
        if (!isNarrative(made) || !m_placed.contains(made.id) || !m_touched.contains(made.id))
            continue;
        const auto row = narrativeWithId(rows, made.id);
        if (row == rows.end()) {
            // A row that went on past the log before a page that does not hold it: the page's
            // merge took it off screen for a stored narrative its text begins, but the log made it
            // under its own id, so it shows as the log made it.
            if (m_fromKept.contains(made.id)) {
                rows.push_back(made);
                added = true;
            }
            continue;
        }
        // A log that kept a narrative's start and end but not its text has nothing to show instead.
        if (made.text.isEmpty() && !row->text.isEmpty())
            continue;
        takeText(*row, made);
        changed = true;
    }
    if (added)
        sortTranscriptEntries(rows);
    changed = settleUnkeyed(rows, true) || added || changed;
    clearRead();
    clearKept();
    m_rowsFollowLog = true;
    return changed;
}

ConversationLogRead::Reach ConversationLogRead::reach() const
{
    Reach reach;
    bool joins = false;
    for (const Entry &made : m_made) {
        if (!isNarrative(made))
            continue;
        const bool unkeyed = m_unkeyed.contains(made.id);
        const bool placed = m_placed.contains(made.id);
        const bool touched = m_touched.contains(made.id);
        joins = joins || unkeyed;
        if (unkeyed || (placed && touched))
            reach.ids.insert(made.id);
        // A row the rows lack shows as the read made it.
        if (touched && (unkeyed || (placed && m_fromKept.contains(made.id))))
            reach.added.push_back(made);
    }
    if (joins)
        reach.ids.unite(m_placed);
    return reach;
}

bool ConversationLogRead::settleUnkeyed(Entries &rows, bool atLogEnd)
{
    bool changed = false;
    bool added = false;
    for (const Entry &made : m_made) {
        // Also a row no replayed event touched: the page's merge may have taken it off screen in
        // favour of the stored narrative, which the session's next text events then go on with.
        if (!isNarrative(made) || !m_unkeyed.contains(made.id))
            continue;
        const bool touched = m_touched.contains(made.id);
        // The page's narrative this text begins or continues, as the merge joins a live row to the
        // stored one; the first in transcript order. One the rows showed under its own id beside
        // this row is an earlier answer, not this one's stored form (which would have taken the
        // row's place): the next answer may well begin with the same words.
        const bool shownBeside = m_unkeyedShown.contains(made.id);
        const auto joins = [&](const Entry &row) {
            return isNarrative(row) && m_placed.contains(row.id) && !(shownBeside && m_shownBefore.contains(row.id)) &&
                   (made.text.isEmpty() || row.text.startsWith(made.text) || made.text.startsWith(row.text));
        };
        const auto joined = std::find_if(rows.begin(), rows.end(), joins);
        if (joined != rows.end()) {
            m_joinedTo.insert(made.id, joined->id);
            // Only the newest narrative may take what the log added after the page: an earlier one
            // is followed by the next answer, which the same row of the log went on with.
            const bool newest = std::none_of(std::next(joined), rows.end(),
                                             [](const Entry &row) { return isNarrative(row) && !isUnkeyedRow(row); });
            if (newest && made.text.size() > joined->text.size() && made.text.startsWith(joined->text)) {
                takeText(*joined, made);
                changed = true;
            }
            if (const auto shown = narrativeWithId(rows, made.id); shown != rows.end()) {
                rows.erase(shown);
                changed = true;
            }
            continue;
        }
        // A different answer: it shows as the log made it, or, before the end of the log, as the
        // row on screen stands (it may hold live text the read has not reached).
        if (!touched)
            continue;
        if (const auto shown = narrativeWithId(rows, made.id); shown != rows.end()) {
            if (!atLogEnd)
                continue;
            takeText(*shown, made);
        } else {
            rows.push_back(made);
            added = true;
        }
        changed = true;
    }
    if (added)
        sortTranscriptEntries(rows);
    return changed;
}

std::optional<EventEnvelope> ConversationLogRead::joined(const EventEnvelope &event)
{
    if (m_joinedTo.isEmpty() || !isUnkeyedEvent(event))
        return std::nullopt;
    const QString rowId = *ConversationEventReducer::narrativeRowId(event);
    const auto target = m_joinedTo.constFind(rowId);
    if (target == m_joinedTo.cend())
        return std::nullopt;
    // A start with text replaces the row's text in a live session: a new answer, with a row of its own.
    const QString *text = json::stringAt(event.data, u"text"_s);
    if (event.type == EventType::assistantTextStart && text && !text->isEmpty()) {
        m_joinedTo.remove(rowId);
        return std::nullopt;
    }
    EventEnvelope routed = event;
    routed.data[u"itemId"_s] = JSONValue(*target);
    return routed;
}

void ConversationLogRead::clearRead()
{
    m_open = false;
    m_placed.clear();
    m_made.clear();
    m_touched.clear();
    m_fromKept.clear();
    m_absorbed.clear();
    m_unkeyed.clear();
    m_shownBefore.clear();
    m_unkeyedShown.clear();
}

} // namespace vexlor
