#include "VexlorOS/sessions/ConversationAnswerOrder.h"

#include "VexlorOS/model/JSONReaders.h"
#include "VexlorOS/sessions/ConversationEventReducer.h"

#include <QDateTime>

#include <utility>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// How many waiting answers or untaken narratives one look goes through: the one sought is nearly
// always the first, and a long-lived session must not make every event walk all it ever wrote.
constexpr int lookLimit = 64;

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
        // conversation looked): it waits for its stored form, which may show already.
        Answer answer;
        answer.began = order;
        answer.beganRead = m_reading;
        answer.beganBy = event.id;
        answer.begunUnseen = !starts;
        current = m_current.insert(rowId, std::move(answer));
        wait(rowId, *current);
    }
    if (current->begunUnseen)
        current->taken.insert(event.id);
    note(*current, event);
    if (!current->storedAs) {
        // The words the row will show once it takes the event confirm a stored form.
        const ConversationTranscriptEntry *row = starts ? nullptr : m_rows.find(rowId);
        const QString words =
            (row ? row->text : QString()) + (event.type == EventType::assistantTextEnd
                                                 ? QString()
                                                 : json::optionalStringAt(event.data, u"text"_s).value_or(QString()));
        m_growing.emplace(rowId, words);
        pairUp();
        m_growing.reset();
    }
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
    // An event read again from before the last one seen changes nothing of its end.
    if (event.type == EventType::assistantTextEnd) {
        if (!seq || !answer.lastSeq || *seq >= *answer.lastSeq)
            answer.ended = true;
    } else if (!seq || !answer.lastSeq || *seq > *answer.lastSeq)
        answer.ended = false;
    if (seq)
        answer.lastSeq = std::max(*seq, answer.lastSeq.value_or(*seq));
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
    wait(endedId, answer, words);
}

void ConversationAnswerOrder::wait(const QString &rowId, const Answer &answer, std::optional<QString> ended)
{
    unwait(rowId);
    const qint64 key = ++m_serial;
    m_waiting.emplace(key, Waiting{rowId, answer.began, answer.beganRead, std::move(ended), answer.begunUnseen});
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

bool ConversationAnswerOrder::mayBeStoredFormOf(const Unclaimed &narrative, const Waiting &waiting) const
{
    // A live item stands in the log: the stored form of an answer begun before it.
    if (narrative.seq && waiting.began.seq && !waiting.begunUnseen)
        return *waiting.began.seq < *narrative.seq;
    // Read before the answer's first event, after the log read it came with ended: an earlier one.
    return !narrative.settledAt || *narrative.settledAt > waiting.beganRead;
}

bool ConversationAnswerOrder::pairUp()
{
    bool paired = false;
    // Exact words first (an ended answer's are its stored text), then a streaming answer's words
    // that begin the stored text or are begun by it; the oldest answer waiting first, each with the
    // first narrative listed that may be its stored form.
    for (const bool exact : {true, false}) {
        if (!exact && m_readOpen)
            break;
        int lookedAnswers = 0;
        for (auto w = m_waiting.begin(); w != m_waiting.end() && lookedAnswers < lookLimit; ++lookedAnswers) {
            const qint64 key = w->first;
            const Waiting &waiting = w->second;
            QString words;
            bool over = waiting.ended.has_value();
            if (waiting.ended) {
                words = *waiting.ended;
            } else {
                if (m_growing && m_growing->first == waiting.rowId)
                    words = m_growing->second;
                else if (const ConversationTranscriptEntry *row = m_rows.find(waiting.rowId))
                    words = row->text;
                const auto current = m_current.constFind(waiting.rowId);
                over = current != m_current.cend() && current->ended;
            }
            // An ended answer whose row went has nothing to give; an answer without words yet, or
            // ended, confirms only by its whole words.
            // A read that a live event ended (the page stands for the log past it): an answer begun
            // in it without words yet takes the first narrative listed that it may be.
            if ((waiting.ended && !m_rows.has(waiting.rowId)) ||
                (!exact && (over || (words.isEmpty() && !m_readCutShort)))) {
                ++w;
                continue;
            }
            const auto fits = [&](const QString &stored) {
                if (exact)
                    return stored == words && (over || !words.isEmpty());
                return (!m_atLogEnd && stored.startsWith(words)) || (!stored.isEmpty() && words.startsWith(stored));
            };
            std::optional<qint64> found;
            int lookedNarratives = 0;
            for (auto n = m_unclaimed.begin(); n != m_unclaimed.end() && lookedNarratives < lookLimit;
                 ++lookedNarratives) {
                const Unclaimed &narrative = n->second;
                if (mayBeStoredFormOf(narrative, waiting) && fits(narrative.text)) {
                    found = n->first;
                    break;
                }
                ++n;
            }
            if (!found) {
                ++w;
                continue;
            }
            pair(Waiting(waiting), Unclaimed(m_unclaimed.at(*found)));
            paired = true;
            w = m_waiting.upper_bound(key);
        }
    }
    return paired;
}

void ConversationAnswerOrder::pair(const Waiting &waiting, const Unclaimed &narrative)
{
    const QString &rowId = waiting.rowId;
    unwait(rowId);
    claim(narrative.id);
    ServerOrder at;
    at.seq = narrative.seq;
    m_claimedAt.insert(narrative.id, at);
    if (m_rows.find(narrative.id))
        m_rows.mergeInto(rowId, narrative.id);
    else
        m_rows.rename(rowId, narrative.id, waiting.ended.has_value());
    if (const auto current = m_current.find(rowId); current != m_current.end()) {
        current->storedAs = narrative.id;
        current->storedAt = at;
    }
}

void ConversationAnswerOrder::claim(const QString &storedId)
{
    m_claimed.insert(storedId);
    m_unsettled.remove(storedId);
    if (const auto at = m_unclaimedAt.constFind(storedId); at != m_unclaimedAt.cend()) {
        m_unclaimed.erase(*at);
        m_unclaimedAt.erase(at);
    }
}

void ConversationAnswerOrder::keyed(const QString &itemId)
{
    if (m_claimed.contains(itemId))
        return;
    claim(itemId);
}

bool ConversationAnswerOrder::stored(const ConversationTranscriptEntry &narrative, std::optional<qint64> seq, bool live)
{
    if (narrative.id.startsWith(u"assistant-"_s) || m_earlier.contains(narrative.id))
        return false;
    if (m_claimed.contains(narrative.id)) {
        // Its live item, after a page brought it: now its place in the log is known.
        if (seq) {
            for (Answer &answer : m_current)
                if (answer.storedAs == narrative.id && !answer.storedAt.seq)
                    answer.storedAt.seq = seq;
        }
        return false;
    }
    if (const auto known = m_unclaimedAt.constFind(narrative.id); known != m_unclaimedAt.cend()) {
        // Read before: its text may have grown, and a live item tells its place in the log.
        Unclaimed &unclaimed = m_unclaimed.at(*known);
        const bool grew = unclaimed.text != narrative.text;
        unclaimed.text = narrative.text;
        if (seq)
            unclaimed.seq = seq;
        if (!grew && !seq) {
            // A page that lists it again as it was: the answers' words decided already whether they
            // begin it; only words that hold all of it may pair them now.
            m_atLogEnd = true;
            pairUp();
            m_atLogEnd = false;
            return m_claimed.contains(narrative.id);
        }
    } else {
        const qint64 key = ++m_serial;
        m_unclaimed.emplace(key, Unclaimed{narrative.id, narrative.text, seq, std::nullopt});
        m_unclaimedAt.insert(narrative.id, key);
        if (live)
            m_unclaimed.at(key).settledAt = ++m_reading;
        else
            m_unsettled.insert(narrative.id);
    }
    pairUp();
    if (m_claimed.contains(narrative.id))
        return true;
    return false;
}

void ConversationAnswerOrder::settle(bool atLogEnd)
{
    if (std::exchange(m_readOpen, false)) {
        m_atLogEnd = atLogEnd;
        m_readCutShort = !atLogEnd;
        pairUp();
        m_atLogEnd = false;
        m_readCutShort = false;
    }
    if (m_unsettled.isEmpty())
        return;
    ++m_reading;
    for (const QString &id : std::as_const(m_unsettled)) {
        if (const auto at = m_unclaimedAt.constFind(id); at != m_unclaimedAt.cend())
            m_unclaimed.at(*at).settledAt = m_reading;
    }
    m_unsettled.clear();
    // A narrative settled before every answer waiting now began can be no answer's the
    // conversation reads from now on: it is forgotten, and a page that lists it again changes
    // nothing.
    qint64 oldest = m_reading;
    for (const auto &[key, waiting] : m_waiting)
        oldest = std::min(oldest, waiting.beganRead);
    for (auto n = m_unclaimed.begin(); n != m_unclaimed.end();) {
        if (n->second.settledAt && *n->second.settledAt <= oldest) {
            m_earlier.insert(n->second.id);
            m_unclaimedAt.remove(n->second.id);
            n = m_unclaimed.erase(n);
        } else {
            ++n;
        }
    }
}

} // namespace vexlor
