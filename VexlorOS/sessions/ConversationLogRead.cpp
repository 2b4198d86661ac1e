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

// A start with a text of its own replaces the row's text: the next answer.
bool startsWithText(const EventEnvelope &event)
{
    const QString *text = json::stringAt(event.data, u"text"_s);
    return event.type == EventType::assistantTextStart && text && !text->isEmpty();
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
            if (const Seen seen = m_keptSeen.value(id, Seen::unknown); seen != Seen::unknown)
                (seen == Seen::beside ? m_unkeyedShown : m_begunHere).insert(id);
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
    for (const QString &id : std::as_const(m_unkeyed)) {
        if (m_joinedTo.contains(id))
            continue;
        m_keptIds.insert(id);
        // A row kept apart from the narratives shown now stays apart from them.
        if (const Seen seen = seenOf(id); seen != Seen::unknown)
            m_keptSeen.insert(id, seen);
    }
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
    m_keptSeen.clear();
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
    // An answer without item id the log begins in this read: a start with a text of its own, or
    // the row's first event. The answer the row held until then has ended.
    const bool unkeyed = isUnkeyedEvent(event);
    bool begins = false;
    if (unkeyed) {
        const auto row = narrativeWithId(m_made, *rowId);
        begins = row == m_made.end() || startsWithText(event);
        if (row != m_made.end() && begins)
            m_ended.push_back({*row, seenOf(*rowId)});
    }
    const std::optional<qsizetype> touched = ConversationEventReducer::applyInPlace(event, m_made);
    if (!rowId)
        return false;
    if (touched)
        m_touched.insert(*rowId);
    if (begins && touched)
        m_begunHere.insert(*rowId);
    if (m_placed.contains(*rowId))
        return true;
    if (m_unkeyed.contains(*rowId) || unkeyed) {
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
    // The page's narratives that answers without item id joined: each is the stored form of one.
    QSet<QString> taken;
    // The newest narrative stored under an id of its own.
    const auto newest = std::find_if(rows.rbegin(), rows.rend(),
                                     [](const Entry &row) { return isNarrative(row) && !isUnkeyedRow(row); });
    const QString newestId = newest == rows.rend() ? QString() : newest->id;
    // The page's narrative `made` begins or continues, as the merge joins a live row to the stored
    // one; the first in transcript order. Some are known to be an earlier answer, not this one's
    // stored form, though the next answer may well begin with the same words:
    // - one the rows showed under its own id beside this row (the stored form would have taken
    //   the row's place), and one the row's earlier answer joined;
    // - for an answer the read saw begin, one that holds more than the log made of it once the log
    //   is read to its end (the page came before), and one shown before the page unless it is the
    //   newest and the log made at least its text (the replay may bring the last answer shown
    //   before again, from its first event).
    // Only the newest narrative may take what the log added after the page: an earlier one is
    // followed by the next answer, which the same row of the log went on with.
    const auto join = [&](const Entry &made, Seen seen) {
        const auto earlier = [&](const Entry &row) {
            const bool shownBefore = m_shownBefore.contains(row.id);
            switch (seen) {
            case Seen::unknown:
                return false;
            case Seen::beside:
                return shownBefore || m_superseded.contains(row.id);
            case Seen::begun:
                return m_superseded.contains(row.id) || (shownBefore && row.id != newestId) ||
                       ((shownBefore || atLogEnd) && !made.text.startsWith(row.text));
            }
            return false;
        };
        const auto joins = [&](const Entry &row) {
            return isNarrative(row) && m_placed.contains(row.id) && !taken.contains(row.id) && !earlier(row) &&
                   (made.text.isEmpty() || row.text.startsWith(made.text) || made.text.startsWith(row.text));
        };
        const auto joined = std::find_if(rows.begin(), rows.end(), joins);
        if (joined == rows.end())
            return std::optional<QString>();
        taken.insert(joined->id);
        if (joined->id == newestId && made.text.size() > joined->text.size() && made.text.startsWith(joined->text)) {
            takeText(*joined, made);
            changed = true;
        }
        return std::optional(joined->id);
    };
    // An answer the log ended with the start of the next one finds its stored form first; one the
    // page does not hold gave its row to the next, as live.
    for (const EndedAnswer &ended : m_ended)
        join(ended.made, ended.seen);
    for (const Entry &made : m_made) {
        // Also a row no replayed event touched: the page's merge may have taken it off screen in
        // favour of the stored narrative, which the session's next text events then go on with.
        if (!isNarrative(made) || !m_unkeyed.contains(made.id))
            continue;
        const bool begun = m_begunHere.contains(made.id);
        if (const std::optional<QString> joined = join(made, seenOf(made.id))) {
            m_joinedTo.insert(made.id, *joined);
            if (const auto shown = narrativeWithId(rows, made.id); shown != rows.end()) {
                rows.erase(shown);
                changed = true;
            }
            continue;
        }
        // A different answer: it shows as the log made it, or, before the end of the log, as the
        // row on screen stands (it may hold live text the read has not reached, unless the read
        // saw this answer begin).
        if (!m_touched.contains(made.id))
            continue;
        if (const auto shown = narrativeWithId(rows, made.id); shown != rows.end()) {
            if (!atLogEnd && !begun)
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

ConversationLogRead::Seen ConversationLogRead::seenOf(const QString &unkeyedId) const
{
    if (m_unkeyedShown.contains(unkeyedId))
        return Seen::beside;
    return m_begunHere.contains(unkeyedId) ? Seen::begun : Seen::unknown;
}

std::optional<EventEnvelope> ConversationLogRead::joined(const EventEnvelope &event, bool seenBefore)
{
    if (m_joinedTo.isEmpty() || !isUnkeyedEvent(event))
        return std::nullopt;
    const QString rowId = *ConversationEventReducer::narrativeRowId(event);
    const auto target = m_joinedTo.constFind(rowId);
    if (target == m_joinedTo.cend())
        return std::nullopt;
    // A new answer, with a row of its own; the narrative joined is an earlier one. A start read
    // again is the one that began the answer joined.
    if (!seenBefore && startsWithText(event)) {
        m_superseded.insert(*target);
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
    m_begunHere.clear();
    m_ended.clear();
}

} // namespace vexlor
