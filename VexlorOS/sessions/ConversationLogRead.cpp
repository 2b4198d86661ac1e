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

// What the log made of a narrative: the text of the row of its id, or a row of its own.
void putMade(Entries &rows, Entry made)
{
    if (const auto known = narrativeWithId(rows, made.id); known != rows.end()) {
        takeText(*known, made);
        return;
    }
    rows.push_back(std::move(made));
    sortTranscriptEntries(rows);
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
    // Only kept rows ask whether the page holds them, and few are.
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
            m_placed.insert(id);
            startFrom(kept(id));
        }
    }
    m_placed.reserve(m_placed.size() + qsizetype(mapped.size()));
    for (const Entry &entry : mapped) {
        if (!isNarrative(entry) || m_placed.contains(entry.id))
            continue;
        m_placed.insert(entry.id);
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

bool ConversationLogRead::abandon(Entries &)
{
    if (!m_open)
        return false;
    clearKept();
    if (!m_rowsFollowLog) {
        clearRead();
        return false;
    }
    // What the read made is the log up to the conversation's last event: the next read goes on from
    // it (an id without a row: the log made nothing of it yet).
    for (const QString &id : std::as_const(m_placed))
        m_keptIds.insert(id);
    for (const Entry &made : m_made)
        if (isNarrative(made) && m_keptIds.contains(made.id))
            m_kept.push_back(made);
    m_keptAbsorbed = std::move(m_absorbed);
    clearRead();
    return false;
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
    if (!rowId)
        return false;
    if (seenBefore) {
        // The rows on screen have it; of the rows made here only those remade from what a read
        // kept lack it, and only the first time.
        if (!m_fromKept.contains(*rowId) || m_absorbed.contains(event.id))
            return false;
        m_absorbed.insert(event.id);
        if (ConversationEventReducer::applyInPlace(event, m_made))
            m_touched.insert(*rowId);
        return true;
    }
    m_absorbed.insert(event.id);
    if (!m_placed.contains(*rowId))
        return false;
    if (ConversationEventReducer::applyInPlace(event, m_made))
        m_touched.insert(*rowId);
    return true;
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
    changed = added || changed;
    clearRead();
    clearKept();
    m_rowsFollowLog = true;
    return changed;
}

ConversationLogRead::Reach ConversationLogRead::reach() const
{
    Reach reach;
    for (const Entry &made : m_made) {
        if (!isNarrative(made) || !m_placed.contains(made.id) || !m_touched.contains(made.id))
            continue;
        reach.ids.insert(made.id);
        // A row the rows lack shows as the read made it.
        if (m_fromKept.contains(made.id))
            reach.added.push_back(made);
    }
    return reach;
}

void ConversationLogRead::renamed(const QString &from, const QString &to)
{
    const auto move = [&](QSet<QString> &ids) {
        if (ids.remove(from))
            ids.insert(to);
    };
    const auto moveRow = [&](Entries &rows) {
        const auto row = narrativeWithId(rows, from);
        if (row == rows.end())
            return;
        if (narrativeWithId(rows, to) != rows.end()) {
            rows.erase(row);
            return;
        }
        row->id = to;
    };
    move(m_placed);
    move(m_touched);
    move(m_fromKept);
    move(m_keptIds);
    moveRow(m_made);
    moveRow(m_kept);
}

void ConversationLogRead::storedAs(const QString &from, const QString &to, const Entry *row)
{
    // What the read made or kept of the answer is what it made of its stored form: it replaces
    // whatever the page placed there.
    const auto moveInto = [&](Entries &rows) {
        const auto found = narrativeWithId(rows, from);
        if (found == rows.end())
            return false;
        Entry made = std::move(*found);
        rows.erase(found);
        made.id = to;
        putMade(rows, std::move(made));
        return true;
    };
    const bool made = moveInto(m_made);
    const bool kept = moveInto(m_kept);
    for (QSet<QString> *ids : {&m_placed, &m_touched, &m_fromKept, &m_keptIds})
        if (ids->remove(from))
            ids->insert(to);
    // The stored form on screen may hold the words the answer's next events bring (a page showed
    // it whole): while a read is open it is made out of sight from the answer, and shows what the
    // read made once the read ends.
    if (m_open)
        m_placed.insert(to);
    if (made || kept || !row)
        return;
    if (!m_open && m_rowsFollowLog && m_keptIds.contains(to)) {
        // Between reads: the next read goes on from what the row shows.
        Entry shown = *row;
        shown.id = to;
        m_kept.push_back(std::move(shown));
        return;
    }
    madeFrom(*row, to);
}

void ConversationLogRead::madeFrom(const Entry &row, const QString &id)
{
    if (!m_open || !m_placed.contains(id))
        return;
    Entry made = row;
    made.id = id;
    putMade(m_made, std::move(made));
    m_touched.insert(id);
}

void ConversationLogRead::forget(const QString &id)
{
    m_placed.remove(id);
    m_touched.remove(id);
    m_fromKept.remove(id);
    m_keptIds.remove(id);
    if (const auto row = narrativeWithId(m_made, id); row != m_made.end())
        m_made.erase(row);
    if (const auto row = narrativeWithId(m_kept, id); row != m_kept.end())
        m_kept.erase(row);
}

void ConversationLogRead::clearRead()
{
    m_open = false;
    m_placed.clear();
    m_made.clear();
    m_touched.clear();
    m_fromKept.clear();
    m_absorbed.clear();
}

} // namespace vexlor
