#include "VexlorOS/sessions/ConversationAnswerOrder.h"

#include "VexlorOS/model/JSONReaders.h"
#include "VexlorOS/sessions/ConversationEventReducer.h"

#include <QDateTime>

#include <limits>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

constexpr qint64 earliest = std::numeric_limits<qint64>::min();
constexpr qint64 latest = std::numeric_limits<qint64>::max();
// How many waiting answers or untaken narratives one look goes through: the one sought is nearly
// always the first, and a long-lived session must not make every event walk all it ever wrote.
constexpr int lookLimit = 64;

// The stored text is this answer's as far as either goes (the placeholder rule).
bool fits(const QString &rowText, const QString &storedText)
{
    return rowText.isEmpty() || storedText.isEmpty() || storedText.startsWith(rowText) ||
           rowText.startsWith(storedText);
}

} // namespace

ServerOrder ServerOrder::of(const EventEnvelope &event)
{
    return of(event.createdAt, event.durable ? std::optional(event.durable->seq) : std::nullopt);
}

ServerOrder ServerOrder::of(const QString &createdAt, std::optional<qint64> seq)
{
    ServerOrder order;
    order.seq = seq;
    const QDateTime time = QDateTime::fromString(createdAt, Qt::ISODateWithMs);
    if (time.isValid())
        order.msecs = time.toMSecsSinceEpoch();
    return order;
}

bool ServerOrder::before(const ServerOrder &other) const
{
    if (seq && other.seq)
        return *seq < *other.seq;
    if (msecs && other.msecs)
        return *msecs < *other.msecs;
    return false;
}

bool ConversationAnswerOrder::isUnkeyedText(const EventEnvelope &event)
{
    return ConversationEventReducer::narrativeRowId(event) && !json::stringAt(event.data, u"itemId"_s);
}

EventEnvelope ConversationAnswerOrder::route(const EventEnvelope &event)
{
    const QString rowId = *ConversationEventReducer::narrativeRowId(event);
    auto current = m_current.find(rowId);
    const bool starts = event.type == EventType::assistantTextStart;
    const ServerOrder order = ServerOrder::of(event);
    if (current != m_current.end() && current->storedAs && event.type == EventType::assistantTextDelta &&
        current->storedAt.seq && order.seq && *current->storedAt.seq < *order.seq) {
        // Words after the answer was stored are the next answer's, whose start never came.
        m_current.erase(current);
        current = m_current.end();
    }
    if (current != m_current.end() && current->ended && event.type == EventType::assistantTextDelta &&
        current->lastSeq && order.seq && *order.seq > *current->lastSeq + 1) {
        // Words after an answer's end, past log events the conversation never took in: the next
        // answer's, whose start was among those.
        end(rowId, *current);
        m_current.erase(current);
        current = m_current.end();
    }
    if (current != m_current.end() && current->begunUnseen && current->storedAs && event.durable &&
        order.before(current->began) && !order.before(current->storedAt)) {
        // The log brings the beginning of an answer whose stored form took its row already: its
        // start began that answer (no other), and the stored form holds what it wrote.
        if (starts) {
            current->began = order;
            current->beganBy = event.id;
            current->begunUnseen = false;
        }
        note(*current, event);
        EventEnvelope routed = event;
        routed.data[u"itemId"_s] = JSONValue(*current->storedAs);
        return routed;
    }
    if (current != m_current.end() && current->begunUnseen && !current->storedAs && event.durable &&
        order.before(current->began)) {
        // The answer began before the first event the conversation saw of it: it is made anew in
        // the log's order, from this event, and takes the events it took again when the log
        // brings them.
        m_again.unite(current->taken);
        unwait(rowId);
        m_rows.remove(rowId);
        m_current.erase(current);
        current = m_current.end();
    }
    if (current != m_current.end() && starts)
        end(rowId, *current);
    if (current == m_current.end() || starts) {
        // The first event of an answer (the first seen, when its start came before the
        // conversation looked): its stored form may show already, as when the log is read again.
        const ServerOrder &began = order;
        Answer answer;
        answer.began = began;
        answer.beganBy = event.id;
        answer.begunUnseen = !starts;
        const QString text = json::optionalStringAt(event.data, u"text"_s).value_or(QString());
        if (const std::optional<QString> stored = storedFormOf(began, text)) {
            claim(*stored);
            answer.storedAs = stored;
            answer.storedAt = m_claimedAt.value(*stored);
        } else {
            wait(rowId, began, answer.begunUnseen);
        }
        current = m_current.insert(rowId, std::move(answer));
    }
    if (current->begunUnseen)
        current->taken.insert(event.id);
    note(*current, event);
    if (!current->storedAs)
        return event;
    EventEnvelope routed = event;
    routed.data[u"itemId"_s] = JSONValue(*current->storedAs);
    return routed;
}

EventEnvelope ConversationAnswerOrder::reroute(const EventEnvelope &event) const
{
    const auto current = m_current.constFind(*ConversationEventReducer::narrativeRowId(event));
    // A start other than the current answer's began an earlier one.
    if (current == m_current.cend() || !current->storedAs ||
        (event.type == EventType::assistantTextStart && event.id != current->beganBy))
        return event;
    EventEnvelope routed = event;
    routed.data[u"itemId"_s] = JSONValue(*current->storedAs);
    return routed;
}

bool ConversationAnswerOrder::takesAgain(const EventEnvelope &event)
{
    const auto current = m_current.find(*ConversationEventReducer::narrativeRowId(event));
    if (current == m_current.end())
        return false;
    note(*current, event);
    return m_again.remove(event.id);
}

void ConversationAnswerOrder::note(Answer &answer, const EventEnvelope &event)
{
    const std::optional<qint64> seq = event.durable ? std::optional(event.durable->seq) : std::nullopt;
    if (event.type == EventType::assistantTextEnd)
        answer.ended = true;
    else if (!seq || !answer.lastSeq || *seq > *answer.lastSeq)
        answer.ended = false;
    if (seq)
        answer.lastSeq = std::max(*seq, answer.lastSeq.value_or(*seq));
}

void ConversationAnswerOrder::keyed(const QString &itemId)
{
    if (m_claimed.contains(itemId))
        return;
    claim(itemId);
}

void ConversationAnswerOrder::end(const QString &rowId, const Answer &answer)
{
    if (answer.storedAs)
        return;
    unwait(rowId);
    const ConversationTranscriptEntry *row = m_rows.find(rowId);
    if (!row)
        return;
    if (row->text.isEmpty()) {
        m_rows.remove(rowId);
        return;
    }
    // The ended answer keeps its words until its stored form takes its row.
    const QString endedId = rowId + u'~' + answer.beganBy;
    if (m_rows.find(endedId)) {
        m_rows.remove(rowId);
        return;
    }
    const QString words = row->text;
    m_rows.rename(rowId, endedId, true);
    wait(endedId, answer.began, answer.begunUnseen, words);
}

void ConversationAnswerOrder::wait(const QString &rowId, const ServerOrder &began, bool begunUnseen,
                                   std::optional<QString> ended)
{
    unwait(rowId);
    const Key key{began.msecs.value_or(earliest), ++m_serial};
    m_waiting.emplace(key, Waiting{rowId, began, std::move(ended), begunUnseen});
    m_waitingKey.insert(rowId, key);
}

void ConversationAnswerOrder::unwait(const QString &rowId)
{
    const auto key = m_waitingKey.constFind(rowId);
    if (key == m_waitingKey.cend())
        return;
    m_waiting.erase(*key);
    m_waitingKey.erase(key);
}

std::optional<QString> ConversationAnswerOrder::storedFormOf(const ServerOrder &began, const QString &text)
{
    auto it = m_unclaimed.lower_bound({began.msecs.value_or(earliest), QString()});
    for (int looked = 0; it != m_unclaimed.end() && looked < lookLimit; ++looked) {
        const QString &id = it->first.second;
        if (!m_rows.has(id)) {
            m_unclaimedAt.remove(id);
            it = m_unclaimed.erase(it);
            continue;
        }
        if (!it->second.order.before(began) && fits(text, it->second.text)) {
            m_claimedAt.insert(id, it->second.order);
            return id;
        }
        ++it;
    }
    return std::nullopt;
}

void ConversationAnswerOrder::claim(const QString &storedId)
{
    m_claimed.insert(storedId);
    if (const auto at = m_unclaimedAt.constFind(storedId); at != m_unclaimedAt.cend()) {
        m_unclaimed.erase({*at, storedId});
        m_unclaimedAt.erase(at);
    }
}

bool ConversationAnswerOrder::stored(const ConversationTranscriptEntry &narrative, const ServerOrder &order)
{
    if (narrative.id.startsWith(u"assistant-"_s))
        return false;
    if (m_claimed.contains(narrative.id)) {
        // Its live item, after a page brought it: now its place in the log is known.
        if (order.seq) {
            for (Answer &answer : m_current)
                if (answer.storedAs == narrative.id && !answer.storedAt.seq)
                    answer.storedAt = order;
        }
        return false;
    }
    // The answers begun no later than it was stored (or that may have: their start was not seen),
    // newest first.
    auto it = m_waiting.end();
    const Waiting *best = nullptr;
    qsizetype bestLength = -1;
    for (int looked = 0; it != m_waiting.begin() && looked < lookLimit; ++looked) {
        --it;
        const Waiting &waiting = it->second;
        // An ended answer whose row went has nothing to give; the session's row may have no
        // words yet.
        if ((!waiting.begunUnseen && order.before(waiting.began)) || (waiting.ended && !m_rows.has(waiting.rowId)))
            continue;
        const ConversationTranscriptEntry *row = waiting.ended ? nullptr : m_rows.find(waiting.rowId);
        const QString &words = waiting.ended ? *waiting.ended : (row ? row->text : QString());
        if (!fits(words, narrative.text))
            continue;
        if (words.size() > bestLength) {
            best = &waiting;
            bestLength = words.size();
        }
    }
    if (!best) {
        const qint64 at = order.msecs.value_or(latest);
        if (const auto known = m_unclaimedAt.constFind(narrative.id); known != m_unclaimedAt.cend()) {
            if (*known == at) {
                m_unclaimed[{at, narrative.id}].text = narrative.text;
                return false;
            }
            m_unclaimed.erase({*known, narrative.id});
        }
        m_unclaimed.insert_or_assign({at, narrative.id}, Unclaimed{order, narrative.text});
        m_unclaimedAt.insert(narrative.id, at);
        return false;
    }
    const QString rowId = best->rowId;
    unwait(rowId);
    claim(narrative.id);
    if (m_rows.find(narrative.id))
        m_rows.remove(rowId);
    else
        m_rows.rename(rowId, narrative.id, false);
    if (const auto current = m_current.find(rowId); current != m_current.end()) {
        current->storedAs = narrative.id;
        current->storedAt = order;
    }
    return true;
}

} // namespace vexlor
