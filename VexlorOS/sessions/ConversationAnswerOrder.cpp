#include "VexlorOS/sessions/ConversationAnswerOrder.h"

#include "VexlorOS/model/EventDataReaders.h"
#include "VexlorOS/model/JSONReaders.h"
#include "VexlorOS/sessions/ConversationEventReducer.h"

#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

bool isSessionRowId(const QString &id)
{
    return id.startsWith(u"assistant-"_s);
}

// Whether `text` begins with `words`. Every text begins with no words: QString::startsWith says
// a null string does not begin with an empty one, and a stored narrative with no text (null) must
// still hold an answer that wrote nothing yet (empty).
bool beginsWith(const QString &text, const QString &words)
{
    return words.isEmpty() || text.startsWith(words);
}

} // namespace

bool ConversationAnswerOrder::isUnkeyedText(const EventEnvelope &event)
{
    return ConversationEventReducer::narrativeRowId(event) && !json::stringAt(event.data, u"itemId"_s);
}

bool ConversationAnswerOrder::isStoredNarrative(const EventEnvelope &event)
{
    if (event.type != EventType::transcriptItem)
        return false;
    const QString *itemId = json::stringAt(event.data, u"itemId"_s);
    return itemId && !itemId->isEmpty() && !isSessionRowId(*itemId) &&
           eventdata::transcriptKind(event.data) == u"assistant_narrative"_s;
}

void ConversationAnswerOrder::noteSeq(qint64 seq)
{
    m_lastSeq = std::max(m_lastSeq, seq);
    if (m_prefix && seq <= *m_prefix)
        return;
    m_ahead.insert(seq);
    advance();
}

void ConversationAnswerOrder::noteCovered(std::optional<qint64> after, qint64 upTo)
{
    m_lastSeq = std::max(m_lastSeq, upTo);
    if (!after) {
        m_prefix = std::max(m_prefix.value_or(upTo), upTo);
    } else if (m_prefix && *after <= *m_prefix) {
        m_prefix = std::max(*m_prefix, upTo);
    } else if (upTo > *after) {
        qint64 &to = m_covered[*after];
        to = std::max(to, upTo);
    }
    advance();
}

void ConversationAnswerOrder::advance()
{
    if (!m_prefix)
        return;
    for (bool moved = true; moved;) {
        moved = false;
        while (!m_ahead.empty() && *m_ahead.begin() <= *m_prefix + 1) {
            m_prefix = std::max(*m_prefix, *m_ahead.begin());
            m_ahead.erase(m_ahead.begin());
        }
        for (auto span = m_covered.begin(); span != m_covered.end() && span->first <= *m_prefix;) {
            if (span->second > *m_prefix) {
                m_prefix = span->second;
                moved = true;
            }
            span = m_covered.erase(span);
        }
    }
}

bool ConversationAnswerOrder::take(const EventEnvelope &event)
{
    if (!event.id.isEmpty() && m_eventIds.contains(event.id))
        return false;
    if (!event.id.isEmpty())
        m_eventIds.insert(event.id);
    const std::pair<qint64, qint64> key =
        event.durable ? std::pair(event.durable->seq, qint64(0)) : std::pair(m_lastSeq, ++m_unnumbered);
    if (isStoredNarrative(event)) {
        const std::optional<ConversationTranscriptEntry> entry =
            ConversationEventReducer::entryFromTranscriptEvent(event);
        if (!entry)
            return false;
        Narrative &narrative = m_narratives[entry->id];
        // The live item tells its place in the log, and what the server stores now: a later one
        // replaces its row whole, as it does a row of a page.
        if (narrative.entry.id.isEmpty())
            m_order.push_back(entry->id);
        narrative.entry = *entry;
        narrative.liveText = entry->text;
        if (event.durable)
            narrative.seq = event.durable->seq;
    } else {
        m_hasAnswers = true;
    }
    m_events.emplace(key, event);
    return true;
}

bool ConversationAnswerOrder::keyed(const QString &itemId)
{
    if (m_keyed.contains(itemId))
        return false;
    m_keyed.insert(itemId);
    return m_narratives.contains(itemId);
}

bool ConversationAnswerOrder::noteLogEnd(qint64 end, qint64 askedAt)
{
    bool changed = false;
    for (Narrative &narrative : m_narratives) {
        if (!narrative.listedAt || *narrative.listedAt > askedAt || (narrative.storedBy && *narrative.storedBy <= end))
            continue;
        narrative.storedBy = end;
        changed = true;
    }
    return changed;
}

bool ConversationAnswerOrder::listed(const Entries &narratives, std::optional<qint64> arrivedAt)
{
    bool changed = false;
    QSet<QString> onPage;
    std::vector<QString> pageOrder;
    for (const ConversationTranscriptEntry &entry : narratives) {
        if (entry.type != TranscriptItemType::assistantNarrative || isSessionRowId(entry.id) ||
            onPage.contains(entry.id))
            continue;
        onPage.insert(entry.id);
        pageOrder.push_back(entry.id);
        Narrative &narrative = m_narratives[entry.id];
        if (arrivedAt && !narrative.listedAt)
            narrative.listedAt = arrivedAt;
        if (!(narrative.entry == entry)) {
            narrative.entry = entry;
            changed = true;
        }
    }
    if (pageOrder.empty())
        return changed;
    // Those the page no longer lists (older than it reaches, or live items it does not hold yet)
    // keep their order before it.
    std::vector<QString> order;
    order.reserve(m_order.size() + pageOrder.size());
    for (const QString &id : m_order)
        if (!onPage.contains(id))
            order.push_back(id);
    order.insert(order.end(), pageOrder.begin(), pageOrder.end());
    changed = changed || order != m_order;
    m_order = std::move(order);
    return changed;
}

ConversationAnswerOrder::Shown ConversationAnswerOrder::shown() const
{
    struct Answer {
        QString rowId;
        QString beganBy;
        qint64 began = 0;
        std::optional<QString> storedAs;
        std::optional<qint64> storedSeq;
        std::vector<const EventEnvelope *> events;
        Entries made;
    };
    const auto madeRow = [](const Answer &answer) -> const ConversationTranscriptEntry * {
        for (const ConversationTranscriptEntry &row : answer.made)
            if (row.id == answer.rowId && row.type == TranscriptItemType::assistantNarrative)
                return &row;
        return nullptr;
    };
    // What the answer's events taken so far make: an answer that only grew since goes on from what
    // was made of it before.
    const auto make = [&](Answer &answer) -> const ConversationTranscriptEntry * {
        Made &made = m_made[answer.beganBy];
        if (made.events > answer.events.size() ||
            (made.events > 0 && answer.events[made.events - 1]->id != made.lastEventId))
            made = Made();
        for (size_t at = made.events; at < answer.events.size(); ++at) {
            EventEnvelope routed = *answer.events[at];
            routed.data[u"itemId"_s] = JSONValue(answer.rowId);
            ConversationEventReducer::applyInPlace(routed, made.rows);
        }
        made.events = answer.events.size();
        made.lastEventId = answer.events.empty() ? QString() : answer.events.back()->id;
        answer.made = made.rows;
        return madeRow(answer);
    };
    std::vector<Answer> answers;
    QSet<QString> claimed = m_keyed;
    if (m_prefix) {
        for (const auto &[key, event] : m_events) {
            if (key.first > *m_prefix)
                break;
            if (isStoredNarrative(event)) {
                const QString id = *json::stringAt(event.data, u"itemId"_s);
                if (claimed.contains(id))
                    continue;
                // Stored once its answer was written: the latest answer before it without a stored
                // form whose words it can hold (an answer over, exactly its words; one still open,
                // words its text begins). Words only pass over an answer here: two answers stored
                // after both were written take their live items in the log's order of answers.
                const QString &stored = m_narratives.value(id).liveText;
                for (auto answer = answers.rbegin(); answer != answers.rend(); ++answer) {
                    if (answer->storedAs)
                        continue;
                    if (const ConversationTranscriptEntry *row = make(*answer);
                        row && (row->isStreaming ? !beginsWith(stored, row->text) : stored != row->text))
                        continue;
                    answer->storedAs = id;
                    answer->storedSeq = key.first;
                    claimed.insert(id);
                    break;
                }
                continue;
            }
            const bool starts = event.type == EventType::assistantTextStart;
            // Words after the open answer was stored begin the next one, whose start never came.
            const bool afterStored = event.type == EventType::assistantTextDelta && !answers.empty() &&
                                     answers.back().storedSeq && *answers.back().storedSeq < key.first;
            if (answers.empty() || starts || afterStored) {
                Answer answer;
                answer.rowId = ConversationEventReducer::narrativeRowId(event).value_or(u"assistant-live"_s);
                answer.beganBy = event.id;
                answer.began = key.first;
                answers.push_back(std::move(answer));
            }
            answers.back().events.push_back(&event);
        }
    }
    for (Answer &answer : answers)
        make(answer);

    // The answers no live item claimed take the narratives listed, in order.
    std::vector<const Narrative *> listed;
    for (const QString &id : m_order) {
        if (claimed.contains(id))
            continue;
        if (const auto narrative = m_narratives.constFind(id); narrative != m_narratives.cend())
            listed.push_back(&*narrative);
    }
    std::vector<bool> taken(listed.size(), false);
    for (size_t at = 0; at < answers.size(); ++at) {
        Answer &answer = answers[at];
        const ConversationTranscriptEntry *row = madeRow(answer);
        if (answer.storedAs || !row)
            continue;
        const QString &words = row->text;
        // An answer another one followed is over; so is the last one known, once its end came,
        // while the log past it is not known whole (words past a hole may still continue it, so
        // only its exact words tell).
        const bool over = at + 1 < answers.size() || (hasHole() && !row->isStreaming);
        // A narrative listed before the log read after it ended is an earlier answer's.
        const auto open = [&](size_t n) {
            return !taken[n] && (!listed[n]->storedBy || answer.began <= *listed[n]->storedBy);
        };
        // Of the narratives alike, the one no later answer may take goes first.
        const auto sooner = [&](size_t n, const std::optional<size_t> &than) {
            const auto by = [&](size_t k) { return listed[k]->storedBy.value_or(std::numeric_limits<qint64>::max()); };
            return !than || by(n) < by(*than);
        };
        std::optional<size_t> found;
        if (over) {
            for (size_t n = 0; n < listed.size(); ++n)
                if (open(n) && listed[n]->entry.text == words && sooner(n, found))
                    found = n;
        } else if (!hasHole()) {
            // The last answer, against the narratives no earlier answer took, when every narrative
            // it may be holds the same words: one holding its words, their start or more. A page
            // may have been taken before the answer got this far, so one holding the start of its
            // words (or all of them) is its stored form. One holding more than its words only once
            // its end came: until then that may be an earlier answer's the log does not hold
            // (written with an item id, say) whose words the new answer begins with.
            bool alike = true;
            std::optional<size_t> related;
            for (size_t n = 0; n < listed.size() && alike; ++n) {
                const QString &stored = listed[n]->entry.text;
                const bool ahead = beginsWith(stored, words);
                const bool behind = !stored.isEmpty() && beginsWith(words, stored);
                if (!open(n) || !(ahead || behind))
                    continue;
                if (related && stored != listed[*related]->entry.text) {
                    alike = false;
                    continue;
                }
                related = n;
                const bool may = stored == words || behind || (ahead && !row->isStreaming);
                if (may && sooner(n, found))
                    found = n;
            }
            if (!alike)
                found.reset();
        }
        if (!found)
            continue;
        taken[*found] = true;
        answer.storedAs = listed[*found]->entry.id;
        claimed.insert(*answer.storedAs);
    }

    Shown out;
    for (size_t at = 0; at < answers.size(); ++at) {
        const Answer &answer = answers[at];
        const ConversationTranscriptEntry *row = madeRow(answer);
        if (answer.storedAs) {
            const auto narrative = m_narratives.constFind(*answer.storedAs);
            if (narrative == m_narratives.cend())
                continue;
            ConversationTranscriptEntry entry = narrative->entry;
            // The stored text holds all the answer wrote so far: it shows whole; otherwise the
            // answer's words stand until the server's catch up.
            if (row && !beginsWith(entry.text, row->text)) {
                entry.text = row->text;
                entry.rawBuf = row->rawBuf;
                entry.streamCache = row->streamCache;
                entry.isStreaming = row->isStreaming;
            }
            out.narrativeIds.insert(entry.id);
            out.rows.push_back(std::move(entry));
            continue;
        }
        if (!row)
            continue;
        ConversationTranscriptEntry entry = *row;
        if (at + 1 < answers.size()) {
            entry.id = answer.rowId + u'~' + answer.beganBy;
            entry.isStreaming = false;
            entry.rawBuf.reset();
            entry.streamCache.reset();
        }
        out.rows.push_back(std::move(entry));
    }
    // The narratives no answer took show as the server stores them.
    for (const Narrative *narrative : listed) {
        if (out.narrativeIds.contains(narrative->entry.id))
            continue;
        out.narrativeIds.insert(narrative->entry.id);
        out.rows.push_back(narrative->entry);
    }
    return out;
}

} // namespace vexlor
