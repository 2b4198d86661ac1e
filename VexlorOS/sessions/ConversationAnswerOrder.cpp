#include "VexlorOS/sessions/ConversationAnswerOrder.h"

#include "VexlorOS/model/EventDataReaders.h"
#include "VexlorOS/model/JSONReaders.h"
#include "VexlorOS/sessions/ConversationEventReducer.h"
#include "VexlorOS/sessions/NarrativeStream.h"

#include <algorithm>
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

template <class Index, class Key> void dropFrom(Index &index, const Key &key, size_t at)
{
    const auto it = index.find(key);
    if (it == index.end())
        return;
    it->second.erase(at);
    if (it->second.empty())
        index.erase(it);
}

// The entry of the text-sorted `index` with the longest key `text` begins with (the end when none
// does). Each step skips every key between the shorter prefixes: a key that is no prefix of `text`
// shares a first part with it, and only keys no longer than that part may be prefixes still.
template <class Index> auto longestPrefix(const Index &index, const QString &text)
{
    QStringView bound = text;
    for (;;) {
        auto it = index.upper_bound(bound);
        if (it == index.begin())
            return index.end();
        --it;
        const QString &key = it->first;
        const qsizetype shared = std::mismatch(key.begin(), key.end(), text.begin(), text.end()).first - key.begin();
        if (shared == key.size())
            return it;
        bound = QStringView(text).first(shared);
    }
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

std::optional<QString> ConversationAnswerOrder::itemIdOf(const EventEnvelope &event)
{
    if (isStoredNarrative(event))
        return *json::stringAt(event.data, u"itemId"_s);
    if (isUnkeyedText(event))
        return std::nullopt;
    return ConversationEventReducer::narrativeRowId(event);
}

// ---- what is known of the log ----

void ConversationAnswerOrder::noteSeq(qint64 seq)
{
    m_log.noteSeq(seq);
    recheckUncertain();
    recheckBarrier();
    recheckWhole();
}

void ConversationAnswerOrder::noteStreamEvent(const EventEnvelope &event)
{
    notePromptPlace(event);
    if (event.durable) {
        noteStreamPlace(event.durable->seq);
        return;
    }
    // A live copy without its place of an event a read placed already: the stream stands there.
    const auto known = event.id.isEmpty() ? m_keyOf.cend() : m_keyOf.constFind(event.id);
    if (known != m_keyOf.cend() && known->second == 0) {
        noteStreamPlace(known->first);
        return;
    }
    if (event.id.isEmpty() || (known != m_keyOf.cend() && m_stream.floating.contains(*known)) ||
        (m_stream.noted && m_stream.noted->first == event.id) || m_stream.order.contains(event.id))
        return;
    // Its order waits beside it until it is kept (`take` hands it to its `Floating`), or the
    // stream brings another. (Copied out of the block the stream's reader decoded it in, which a
    // part of it would keep.)
    keepNotedOrder();
    m_stream.noted.emplace(QString(event.id.constData(), event.id.size()), m_stream.next++);
}

std::optional<qint64> ConversationAnswerOrder::streamOrder(const QString &id) const
{
    if (m_stream.noted && m_stream.noted->first == id)
        return m_stream.noted->second;
    if (const auto order = m_stream.order.constFind(id); order != m_stream.order.cend())
        return *order;
    if (const auto key = m_keyOf.constFind(id); key != m_keyOf.cend()) {
        if (const auto floating = m_stream.floating.find(*key); floating != m_stream.floating.end())
            return floating->second.order;
    }
    return std::nullopt;
}

void ConversationAnswerOrder::keepNotedOrder()
{
    if (std::optional<std::pair<QString, qint64>> noted = std::exchange(m_stream.noted, std::nullopt))
        keepStreamOrder(std::move(noted->first), noted->second);
}

void ConversationAnswerOrder::keepStreamOrder(QString id, qint64 order)
{
    if (id.isEmpty())
        return;
    m_stream.order.insert(id, order);
    m_stream.ordered.push_back(std::move(id));
    // Only the latest are kept: a stream that brings no place for a long time (a run of live-only
    // events) would grow them for as long as it runs, and a hash of millions of ids holds the
    // window while it grows. A read that places an event older than those leaves where the stream
    // stands as it was.
    if (m_stream.ordered.size() > streamOrdersKept) {
        m_stream.order.remove(m_stream.ordered.front());
        m_stream.ordered.pop_front();
    }
}

void ConversationAnswerOrder::noteStreamPlace(std::optional<qint64> seq)
{
    m_stream.place = seq;
    if (!seq) {
        // The stream starts again: what it brought without a place after one it brought with one
        // keeps that place; what it brought before it brought any waits for the next it brings.
        std::erase_if(m_stream.floating, [this](const auto &floating) {
            if (floating.second.guessed)
                return false;
            // Its order stays known without it.
            keepStreamOrder(m_texts.view(m_events.at(floating.first).id).toString(), floating.second.order);
            if (!m_stream.passed.contains(floating.first) && !m_stream.awaitingRead.contains(floating.first))
                m_stream.doubtable.erase(floating.first);
            return true;
        });
        recheckUncertain();
        return;
    }
    m_stream.order.clear();
    m_stream.ordered.clear();
    m_stream.noted.reset();
    // The events the stream brought without a place since the last one it brought with one come
    // right before this one: where the stream lost events meanwhile, after those (the stream brings
    // the log in its order).
    std::vector<std::pair<Key, Key>> moves;
    std::vector<Key> passed;
    for (const auto &[key, floating] : std::exchange(m_stream.floating, {})) {
        // Brought after the stream started again: where it stands is known now (see below).
        if (!floating.beforeRestart)
            m_stream.awaitingRead.erase(key);
        if (floating.guessed && key.first != *seq - 1) {
            // (Unless a read asked for after it came found the log ending before this one.)
            if (std::min(floating.readBefore, floating.comesBefore) > *seq)
                moves.emplace_back(key, Key(*seq - 1, key.second));
        } else if ((m_stream.doubtable.contains(key) && !floating.beforeRestart) || m_events.at(key).liveOnly)
            passed.push_back(key);
    }
    // Those it brought past a hole the log still has before this one may yet be copies of the
    // events the hole holds: they stay in doubt until it is read. The rest are where they came.
    std::vector<Key> settled;
    for (const Key &key : passed) {
        if (m_log.unknownBetween(key.first, *seq)) {
            m_stream.passed.emplace(key, *seq);
            continue;
        }
        m_stream.doubtable.erase(key);
        settled.push_back(key);
    }
    placeAmongLost(settled, *seq, moves);
    for (const auto &[from, to] : moves)
        if (!m_stream.passed.contains(from) && !m_stream.awaitingRead.contains(from))
            m_stream.doubtable.erase(from);
    moveInOrder(std::move(moves));
    recheckUncertain();
}

void ConversationAnswerOrder::noteStreamRestart(qint64 readClock)
{
    // The stream will not bring the events after those it brought without a place: whether each
    // is a copy of one it lost (the log holds it, a read brings it and places it) or one the log
    // never holds (it stays where it came) only a read to the end of the log shows. One asked for
    // already (the restart was held back behind it) took the copies in: the rest stay where they came.
    const bool readSince = m_endReadAskedAt && *m_endReadAskedAt > readClock;
    // Those it brought before it brought any place wait for the next place it brings, where they
    // go, but they stay in doubt too: a stream that goes on from the end of the log known brings
    // the events after it again, and those before them first.
    for (auto &[key, floating] : m_stream.floating) {
        if (readSince || !m_stream.doubtable.contains(key) || m_stream.passed.contains(key))
            continue;
        m_stream.awaitingRead.emplace(key, readClock);
        if (floating.guessed)
            floating.beforeRestart = true;
    }
    noteStreamPlace(std::nullopt);
}

void ConversationAnswerOrder::notePlaced(const EventEnvelope &event)
{
    notePromptPlace(event);
    if (!event.durable || (m_stream.order.isEmpty() && !m_stream.noted && m_stream.floating.empty()))
        return;
    const std::optional<qint64> order = streamOrder(event.id);
    if (!order)
        return;
    // The stream brought it without its place; what it brought after it comes after that place.
    const qint64 seq = event.durable->seq;
    m_stream.place = std::max(seq, m_stream.place.value_or(seq));
    std::vector<std::pair<Key, Key>> moves;
    std::vector<Key> settled;
    for (auto &[key, floating] : m_stream.floating) {
        if (floating.order > *order) {
            // (Where the stream stood when it came is known now.)
            floating.guessed = false;
            if (key.first < seq)
                moves.emplace_back(key, Key(seq, key.second));
        } else if (floating.order < *order) {
            // What it brought before it comes before that place, wherever the stream's next place
            // is. Words the log never holds that it brought after a place it stood at lie between
            // the two now: they go as they would once the stream brought that place (the first
            // such place a read gives is the nearest).
            if (floating.comesBefore == Floating::noRead && !floating.guessed && key.first < seq &&
                m_events.at(key).liveOnly)
                settled.push_back(key);
            floating.comesBefore = std::min(floating.comesBefore, seq);
        }
    }
    placeAmongLost(settled, seq, moves);
    moveInOrder(std::move(moves));
    recheckUncertain();
}

void ConversationAnswerOrder::moveInOrder(std::vector<std::pair<Key, Key>> moves)
{
    if (moves.empty())
        return;
    std::sort(moves.begin(), moves.end());
    // Moved from the last: each goes to a place after every earlier one, in the order they came.
    for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
        it->second = placeFree(it->second);
        move(it->first, it->second);
    }
    remake(moves);
}

void ConversationAnswerOrder::noteCovered(std::optional<qint64> after, qint64 upTo, bool reachesEnd)
{
    m_log.noteCovered(after, upTo, reachesEnd);
    recheckUncertain();
    recheckBarrier();
    recheckWhole();
}

void ConversationAnswerOrder::recheckWhole()
{
    // A narrative whose beginning was in a hole: the hole may be read now.
    QStringList whole;
    for (const QString &id : std::as_const(m_notWhole))
        if (beginsWhole(id, m_written[id]))
            whole << id;
    // Its own words from its beginning now, no longer on top of its stored text. One whose words
    // were made from its events alone, each of them, and go on from no stored form now either, has
    // them made already: making them again (megabytes of a long answer) would come to the same.
    for (const QString &id : std::as_const(whole)) {
        Written &written = m_written[id];
        if (written.madeFromNothing && written.madeUpTo == written.events.back()) {
            written.whole = true;
            if (!goesOnFromStored(id, written)) {
                m_notWhole.remove(id);
                dirtyNarrative(id);
                continue;
            }
        }
        rewrite(id);
    }
}

void ConversationAnswerOrder::move(const Key &from, const Key &to)
{
    auto node = m_events.extract(from);
    node.key() = to;
    Kept &kept = node.mapped();
    if (kept.id.size > 0)
        m_keyOf.insert(m_texts.view(kept.id), to);
    if (kept.writes != 0) {
        Written &written = m_written[writesOf(kept)];
        std::replace(written.events.begin(), written.events.end(), from, to);
        // Made in the order the events stood: made again once they are sorted.
        written.madeFromNothing = false;
        if (written.reworded == from)
            written.reworded = to;
    }
    if (auto floating = m_stream.floating.extract(from)) {
        floating.key() = to;
        m_stream.floating.insert(std::move(floating));
    }
    if (m_stream.doubtable.erase(from))
        m_stream.doubtable.insert(to);
    if (auto passed = m_stream.passed.extract(from)) {
        passed.key() = to;
        m_stream.passed.insert(std::move(passed));
    }
    if (auto awaiting = m_stream.awaitingRead.extract(from)) {
        awaiting.key() = to;
        m_stream.awaitingRead.insert(std::move(awaiting));
    }
    if (m_uncertain.erase(from))
        m_uncertain.insert(to);
    m_events.insert(std::move(node));
}

void ConversationAnswerOrder::remake(const std::vector<std::pair<Key, Key>> &moves)
{
    // The narratives written by the moved events are made again; the answers from the first
    // place an event moved from or to.
    std::optional<Key> earliest;
    QSet<QString> written;
    for (const auto &[from, to] : moves) {
        const Kept &kept = m_events.at(to);
        const QString &writes = writesOf(kept);
        if (!writes.isEmpty()) {
            written.insert(writes);
            continue;
        }
        // A live item a narrative's words go on from: they are made again from where it is now.
        if (kept.stored && m_written.contains(kept.stored->id)) {
            const auto narrative = m_narratives.constFind(kept.stored->id);
            if (narrative != m_narratives.cend() && narrative->fromLiveItem && kept.id.size > 0 &&
                narrative->itemEventId == m_texts.view(kept.id))
                written.insert(kept.stored->id);
        }
        const Key first = std::min(from, to);
        if (!earliest || first < *earliest)
            earliest = first;
    }
    for (const QString &id : std::as_const(written)) {
        std::vector<Key> &events = m_written[id].events;
        std::sort(events.begin(), events.end());
        rewrite(id);
    }
    if (earliest && m_folded)
        rewind(*earliest);
    foldOn();
}

bool ConversationAnswerOrder::holeBefore(const Key &key, const std::optional<Key> &previous) const
{
    // Nothing known of what comes before the first event: it may follow anything. An event whose
    // place is in doubt may come anywhere past where it came.
    if ((!previous && !m_log.knowsStart()) || m_uncertain.contains(key) ||
        (previous && m_uncertain.contains(*previous)))
        return true;
    const qint64 after = previous ? previous->first : ConversationLogKnowledge::logStart;
    // An event without its place comes right after the sequence known when it came.
    const qint64 before = key.second > 0 && key.first < std::numeric_limits<qint64>::max() ? key.first + 1 : key.first;
    return m_log.unknownBetween(after, before);
}

void ConversationAnswerOrder::placeAmongLost(const std::vector<Key> &settled, qint64 seq,
                                             std::vector<std::pair<Key, Key>> &moves, bool placeUnknown) const
{
    // Those the log does not hold came somewhere between the events the stream brought around
    // them: from one right after an answer's end (or before any answer) on, the words of an
    // answer begun among those it lost: the last begun there, before its end where that is
    // among them too, else right before the event at `seq`.
    // Where the stream stood when they came is unknown (it had brought no place yet): they may
    // have come before that answer began too, and go into it from wherever they were kept.
    std::optional<Key> afterLost;
    for (const Key &key : settled) {
        if (!afterLost && followsAnEnd(key))
            afterLost = key;
        if (!afterLost)
            continue;
        const Key to = withinAnswerBegunBefore(key, seq, placeUnknown ? afterLost : std::nullopt);
        // (Where the stream stood is unknown: words the log never holds go into such an answer,
        // or one begun after where they were kept that is still being written where the log ends,
        // and where none is they stay.)
        if (placeUnknown && to == Key(seq - 1, key.second)
                ? key < to && (!m_events.at(key).liveOnly || beingWrittenAt(key, seq, *afterLost))
                : to != key && (placeUnknown || key < to))
            moves.emplace_back(key, to);
    }
}

ConversationAnswerOrder::Key ConversationAnswerOrder::withinAnswerBegunBefore(const Key &key, qint64 seq,
                                                                              std::optional<Key> unplacedFrom) const
{
    // (The answers are in the log's order: the last begun before `seq` is found without going
    // through the events.)
    auto after = std::partition_point(m_answers.begin(), m_answers.end(),
                                      [&](const Answer &answer) { return answer.began < Key(seq, 0); });
    // (Not one those words without a place began themselves.)
    while (unplacedFrom && after != m_answers.begin() && std::prev(after)->began >= *unplacedFrom &&
           std::prev(after)->began.second != 0)
        --after;
    if (after != m_answers.begin()) {
        const Answer &answer = *std::prev(after);
        if (answer.started && (key < answer.began || unplacedFrom) && !answer.events.empty()) {
            const Key &last = answer.events.back();
            const auto end = m_events.find(last);
            if (last.second == 0 && last < Key(seq, 0) && end != m_events.end() &&
                end->second.type == EventType::assistantTextEnd)
                return Key(last.first - 1, key.second);
        }
    }
    return Key(seq - 1, key.second);
}

bool ConversationAnswerOrder::beingWrittenAt(const Key &key, qint64 seq, const Key &unplacedFrom) const
{
    // (Found as within the answer begun before `seq` is.)
    auto after = std::partition_point(m_answers.begin(), m_answers.end(),
                                      [&](const Answer &answer) { return answer.began < Key(seq, 0); });
    while (after != m_answers.begin() && std::prev(after)->began >= unplacedFrom && std::prev(after)->began.second != 0)
        --after;
    if (after == m_answers.begin())
        return false;
    const Answer &answer = *std::prev(after);
    if (!answer.started || answer.events.empty() || !(key < answer.began))
        return false;
    const auto end = m_events.find(answer.events.back());
    return end == m_events.end() || end->second.type != EventType::assistantTextEnd;
}

bool ConversationAnswerOrder::followsAnEnd(const Key &key) const
{
    // (Or follows no answer's event at all: no answer is being written where it came.)
    const auto at = m_events.find(key);
    if (at == m_events.end() || at->second.type != EventType::assistantTextDelta || at->second.writes != 0)
        return false;
    for (auto it = std::make_reverse_iterator(at); it != m_events.rend(); ++it) {
        if (it->second.writes != 0 || it->second.stored)
            continue;
        return it->second.type == EventType::assistantTextEnd;
    }
    return true;
}

void ConversationAnswerOrder::recheckUncertain()
{
    // An event the stream brought without a place, not marked as one the log never holds, is in
    // doubt once a read brought events past where it came that the stream has not brought yet: it
    // may be a copy of one of those the stream lost. It stands apart until the stream brings one
    // after it or a read places it.
    // Those are the doubtable ones placed before the log's last known event: a prefix of them,
    // compared with the set as it stands before anything is made.
    // Those the stream brought an event after are no longer in doubt once the hole before it is read.
    std::map<qint64, std::vector<Key>> settled;
    std::erase_if(m_stream.passed, [&](const auto &passed) {
        if (m_log.unknownBetween(passed.first.first, passed.second))
            return false;
        m_stream.doubtable.erase(passed.first);
        settled[passed.second].push_back(passed.first);
        return true;
    });
    std::vector<std::pair<Key, Key>> moves;
    for (const auto &[seq, keys] : settled)
        placeAmongLost(keys, seq, moves);
    moveInOrder(std::move(moves));
    const std::optional<qint64> last = m_log.lastSeq();
    const auto end = last ? m_stream.doubtable.lower_bound(Key(*last, 0)) : m_stream.doubtable.begin();
    if (std::equal(m_stream.doubtable.begin(), end, m_uncertain.begin(), m_uncertain.end()))
        return;
    std::set<Key> uncertain(m_stream.doubtable.begin(), end);
    std::vector<Key> changed;
    std::set_symmetric_difference(uncertain.begin(), uncertain.end(), m_uncertain.begin(), m_uncertain.end(),
                                  std::back_inserter(changed));
    m_uncertain = std::move(uncertain);
    // Words of a narrative with its id show once their place is known, in the fold only answers.
    std::optional<Key> firstAnswers;
    QSet<QString> written;
    for (const Key &key : changed) {
        const auto kept = m_events.find(key);
        if (kept != m_events.end() && kept->second.writes != 0)
            written.insert(writesOf(kept->second));
        else if (!firstAnswers)
            firstAnswers = key;
    }
    for (const QString &id : std::as_const(written))
        rewrite(id);
    if (m_folded && firstAnswers && *firstAnswers <= *m_folded)
        rewind(*firstAnswers);
    foldOn();
}

void ConversationAnswerOrder::recheckBarrier()
{
    if (!m_barrier || holeBefore(*m_barrier, foldedBefore(*m_barrier)))
        return;
    // The hole the answers stopped at is known now: what follows it joins what precedes it.
    const Key from = *m_barrier;
    rewind(from);
    foldOn();
}

// ---- what comes in ----

namespace {

// A text longer than this keeps the string it came in as a block of its own; shorter ones are
// copied into blocks of `keptTextBlock` characters.
constexpr qsizetype ownKeptText = 1024;
constexpr qsizetype keptTextBlock = 8192;

} // namespace

ConversationAnswerOrder::TextSpan ConversationAnswerOrder::KeptTexts::add(const QString &text)
{
    if (text.isEmpty())
        return {};
    if (text.size() > ownKeptText) {
        m_blocks.push_back(text);
        m_filling = false;
        return {quint32(m_blocks.size() - 1), 0, quint32(text.size())};
    }
    if (!m_filling || m_blocks.back().size() + text.size() > keptTextBlock) {
        m_blocks.emplace_back();
        m_blocks.back().reserve(keptTextBlock);
        m_filling = true;
    }
    QString &block = m_blocks.back();
    const TextSpan span{quint32(m_blocks.size() - 1), quint32(block.size()), quint32(text.size())};
    block.append(text);
    return span;
}

ConversationAnswerOrder::TextSpan ConversationAnswerOrder::KeptTexts::addTime(const QString &time)
{
    if (!m_lastTime || view(*m_lastTime) != time)
        m_lastTime = add(time);
    return *m_lastTime;
}

QStringView ConversationAnswerOrder::KeptTexts::view(const TextSpan &span) const
{
    if (span.size == 0)
        return {};
    return QStringView(m_blocks[span.block]).sliced(span.from, span.size);
}

QString ConversationAnswerOrder::KeptTexts::string(const TextSpan &span) const
{
    if (span.size > ownKeptText)
        return m_blocks[span.block];
    return view(span).toString();
}

quint32 ConversationAnswerOrder::writerOf(const QString &id)
{
    if (const auto known = m_writerIndex.constFind(id); known != m_writerIndex.cend())
        return *known;
    m_writers.push_back(id);
    const auto at = quint32(m_writers.size() - 1);
    m_writerIndex.insert(id, at);
    return at;
}

void ConversationAnswerOrder::applyKept(const Kept &kept, const QString &rowId, Entries &rows) const
{
    ConversationEventReducer::applyNarrativeText(kept.type, rowId, m_texts.string(kept.text),
                                                 m_texts.view(kept.createdAt), rows);
}

bool ConversationAnswerOrder::take(const EventEnvelope &event)
{
    if (!event.id.isEmpty() && m_keyOf.contains(event.id))
        return false;
    // What is kept of it: its id, words and time among the kept texts (out of the block the
    // stream's reader decoded it in), the narrative a keyed one writes under the id every one of
    // its events shares (see `Kept`).
    Kept kept;
    // (A long one is copied first: the kept texts would keep the string it came in, and so that
    // block.)
    kept.id = m_texts.add(event.id.size() > ownKeptText ? QString(event.id.constData(), event.id.size()) : event.id);
    kept.type = event.type;
    kept.durable = event.durable.has_value();
    kept.liveOnly = event.liveOnly.value_or(false);
    kept.arrival = ++m_arrivals;
    kept.heardAt = m_heardAt.value_or(Kept::notHeld);
    const std::optional<QString> rowId = ConversationEventReducer::narrativeRowId(event);
    if (rowId) {
        kept.text = m_texts.add(json::optionalStringAt(event.data, u"text"_s).value_or(QString()));
        kept.createdAt = m_texts.addTime(event.createdAt);
    }
    if (rowId && json::stringAt(event.data, u"itemId"_s)) {
        keyed(*rowId);
        kept.writes = writerOf(*rowId);
    } else if (isStoredNarrative(event)) {
        const std::optional<ConversationTranscriptEntry> entry =
            ConversationEventReducer::entryFromTranscriptEvent(event);
        if (!entry)
            return false;
        kept.stored = std::make_unique<const StoredItem>(StoredItem{entry->id, entry->text});
        Narrative &narrative = m_narratives[entry->id];
        // The live item tells what the server stores now: a later one replaces its row whole, as
        // a page's does. One never seen before comes after those known in the server's order.
        if (narrative.entry.id.isEmpty())
            narrative.rank = ++m_nextRank;
        keepShownCopy(narrative);
        narrative.entry = *entry;
        narrative.storedArrival = kept.arrival;
        narrative.storedUpTo = event.durable ? std::optional(event.durable->seq) : std::nullopt;
        narrative.fromLiveItem = true;
        narrative.itemEventId = event.id;
        // No page is its stored form now: the read after one no longer moves the place it holds.
        narrative.unreadSince.reset();
        m_unreadPages.remove(entry->id);
        m_pagesReadGivenUp.remove(entry->id);
        reindexNarrative(entry->id);
        dirtyNarrative(entry->id);
        for (const std::optional<size_t> &answer : {narrative.claimedBy, narrative.takenBy})
            if (answer)
                dirty(*answer);
        // What its events write goes on from it.
        if (m_written.contains(entry->id))
            rewrite(entry->id);
    } else {
        if (m_rowId.isEmpty())
            m_rowId = rowId.value_or(u"assistant-live"_s);
        m_hasAnswers = true;
    }
    // An event without its place in the log is one the log does not hold: it stays where it came
    // on the stream, after the event the stream brought before it (one a read brings with its place
    // later takes that place then, see `reread`).
    qint64 cameAfter = m_stream.place.value_or(m_log.lastSeq().value_or(ConversationLogKnowledge::logStart));
    // The stream started again after events whose place is in doubt: one it brings without a place
    // before any with one came after them, and is in doubt with them.
    const bool afterDoubt =
        !event.durable && !m_stream.place && !m_stream.awaitingRead.empty() && kept.writes == 0 && !kept.liveOnly;
    if (afterDoubt)
        cameAfter = m_stream.awaitingRead.rbegin()->first.first;
    const Key key = placeFree(event.durable ? Key(event.durable->seq, 0) : Key(cameAfter, ++m_unnumbered));
    if (kept.id.size > 0)
        m_keyOf.insert(m_texts.view(kept.id), key);
    if (!event.durable) {
        Floating floating;
        // (The order noted as it came is kept here from now on.)
        if (m_stream.noted && m_stream.noted->first == event.id)
            floating.order = std::exchange(m_stream.noted, std::nullopt)->second;
        else
            floating.order = m_stream.order.value(event.id, m_stream.next++);
        floating.heard = m_heardAt ? *m_heardAt : (m_readClock ? m_readClock() : 0);
        floating.guessed = !m_stream.place;
        m_stream.floating.emplace(key, floating);
        if (!kept.liveOnly) {
            m_stream.doubtable.insert(key);
            if (afterDoubt)
                m_stream.awaitingRead.emplace(key, m_heardAt ? *m_heardAt : (m_readClock ? m_readClock() : 0));
            if (const std::optional<qint64> last = m_log.lastSeq(); last && key.first < *last)
                m_uncertain.insert(key);
        }
    }
    const QString writes = writesOf(kept);
    m_events.emplace(key, std::move(kept));
    if (!writes.isEmpty()) {
        Written &written = m_written[writes];
        const bool atEnd = written.events.empty() || written.events.back() < key;
        written.events.insert(std::upper_bound(written.events.begin(), written.events.end(), key), key);
        if (m_uncertain.contains(key)) {
            // In doubt: a copy of an event a read brings, or words of the log's own at their place
            // once that is known. They show then.
            if (!atEnd)
                rewrite(writes);
        } else if (atEnd && written.events.size() > 1 && written.whole &&
                   !(goesOnFromStored(writes, written) && before(writes, key))) {
            letGoOfShown(writes);
            Entries rows;
            if (written.made)
                rows.push_back(std::move(*written.made));
            noteRewording(written, key, rows);
            // The event as it came: what is kept of it applies alike.
            ConversationEventReducer::applyInPlace(event, rows);
            written.made = rows.empty() ? std::nullopt : std::optional(std::move(rows.front()));
            written.madeUpTo = key;
            written.madeFromNothing = written.madeFromNothing && !goesOnFromStored(writes, written);
        } else {
            rewrite(writes);
        }
        dirtyNarrative(writes);
        return true;
    }
    if (m_folded && key < *m_folded)
        rewind(key);
    foldOn();
    return true;
}

void ConversationAnswerOrder::rewrite(const QString &id)
{
    Written &written = m_written[id];
    written.whole = beginsWhole(id, written);
    if (written.whole)
        m_notWhole.remove(id);
    else
        m_notWhole.insert(id);
    Entries rows;
    // Without its beginning, or once a live item stored it, its words go on from what the server
    // stored: the events after that live item (where the log puts it), or those that came after
    // the page that showed it.
    const bool onStored = goesOnFromStored(id, written);
    if (onStored)
        rows.push_back(m_narratives.constFind(id)->entry);
    const auto after = [&](const Key &key) { return !onStored || !before(id, key); };
    written.madeUpTo.reset();
    written.reworded.reset();
    for (const Key &key : written.events) {
        if (!after(key) || m_uncertain.contains(key))
            continue;
        noteRewording(written, key, rows);
        applyKept(m_events.at(key), id, rows);
        written.madeUpTo = key;
    }
    written.made = rows.empty() ? std::nullopt : std::optional(std::move(rows.front()));
    written.madeFromNothing = !onStored;
    dirtyNarrative(id);
}

void ConversationAnswerOrder::noteRewording(Written &written, const Key &key, const Entries &made) const
{
    // A start or an end with text of its own other than the words made so far puts it in their place.
    const Kept &kept = m_events.at(key);
    if (kept.type == EventType::assistantTextDelta || made.empty() || made.front().text.isEmpty())
        return;
    if (const QStringView text = m_texts.view(kept.text); !text.isEmpty() && text != made.front().text)
        written.reworded = key;
}

bool ConversationAnswerOrder::goesOnFromStored(const QString &id, const Written &written) const
{
    const auto stored = m_narratives.constFind(id);
    return stored != m_narratives.cend() && !stored->entry.id.isEmpty() && (!written.whole || stored->fromLiveItem);
}

bool ConversationAnswerOrder::before(const QString &id, const Key &key) const
{
    const auto stored = m_narratives.constFind(id);
    if (stored == m_narratives.cend() || stored->entry.id.isEmpty())
        return false;
    // A page no read of the log to its end followed yet may hold any of them already.
    if (stored->unreadSince)
        return true;
    // A live item of the log: where it stands among them, as the reads place it and them. (One
    // the log never holds has no place but the order things came in.)
    if (stored->fromLiveItem && !stored->itemEventId.isEmpty()) {
        if (const auto item = m_keyOf.constFind(stored->itemEventId);
            item != m_keyOf.cend() && !m_events.at(*item).liveOnly)
            return key < *item;
    }
    // A copy without its place: one that came before the stored form. Else one up to the place the
    // stored form holds everything up to (a live item's own; for a page's, the last place the
    // conversation knew of when it came).
    if (key.second > 0 || !stored->storedUpTo)
        return cameBefore(m_events.at(key), *stored);
    return key.first <= *stored->storedUpTo;
}

bool ConversationAnswerOrder::cameBefore(const Kept &kept, const Narrative &form)
{
    // Taken before the form came, or heard before the page brought it and held back while the
    // conversation read on.
    return kept.arrival < form.storedArrival ||
           (kept.heardAt != Kept::notHeld && form.listedAt && kept.heardAt < *form.listedAt);
}

bool ConversationAnswerOrder::beginsWhole(const QString &id, const Written &written) const
{
    if (written.events.empty())
        return false;
    const Key &first = written.events.front();
    const Kept &kept = m_events.at(first);
    if (kept.type == EventType::assistantTextStart) {
        // A start with words of its own begins them anew. One without keeps the words a stored
        // form showed before it came, and what follows goes on from them.
        if (kept.text.size > 0)
            return true;
        const auto stored = m_narratives.constFind(id);
        if (stored == m_narratives.cend() || stored->entry.id.isEmpty())
            return true;
        // A page whose read was given up holds the log up to a place no read told yet: a start
        // past what was known when it came may lie before it as well, and begins the words the
        // page holds (a narrative is stored once begun).
        if (m_pagesReadGivenUp.contains(id) && first.second == 0 &&
            first.first > stored->knownWhenStored.value_or(ConversationLogKnowledge::logStart))
            return true;
        return before(id, first);
    }
    return !holeBefore(first, std::nullopt);
}

void ConversationAnswerOrder::reread(const EventEnvelope &event)
{
    if (!event.durable || event.id.isEmpty())
        return;
    const auto known = m_keyOf.constFind(event.id);
    if (known == m_keyOf.cend() || known->second == 0)
        return;
    // A live copy came without its place and was kept where it came; the log says where it is.
    const Key old = *known;
    const Key key = placeFree(Key(event.durable->seq, 0));
    // The copies without a place that came after it on the stream come after it in the log too.
    // (Not those it brought before it that a read placed since past where it was kept.)
    std::vector<std::pair<Key, Key>> moves{{old, key}};
    const qint64 arrival = m_events.at(old).arrival;
    for (auto it = m_events.upper_bound(old); it != m_events.end() && it->first < key; ++it)
        if (it->first.second > 0 && it->second.arrival > arrival)
            moves.emplace_back(it->first, Key(key.first, it->first.second));
    // Those it brought before it that were kept past its place come before it.
    for (auto it = m_events.upper_bound(key); it != m_events.end() && it->first.first == key.first; ++it)
        if (it->first != old && !it->second.durable && it->second.arrival < arrival)
            moves.emplace_back(it->first, Key(key.first - 1, it->first.second));
    move(old, key);
    dropFloating(key);
    m_events.at(key).durable = true;
    for (size_t at = 1; at < moves.size(); ++at) {
        moves[at].second = placeFree(moves[at].second);
        move(moves[at].first, moves[at].second);
    }
    remake(moves);
}

void ConversationAnswerOrder::dropFloating(const Key &key)
{
    if (const auto floating = m_stream.floating.find(key); floating != m_stream.floating.end()) {
        keepStreamOrder(m_texts.view(m_events.at(key).id).toString(), floating->second.order);
        m_stream.floating.erase(floating);
    }
    m_stream.doubtable.erase(key);
    m_stream.passed.erase(key);
    m_stream.awaitingRead.erase(key);
    m_uncertain.erase(key);
}

ConversationAnswerOrder::Key ConversationAnswerOrder::placeFree(Key key)
{
    // Two events that claim one place (a server that numbers twice) keep the order they came in.
    while (m_events.contains(key))
        key.second = ++m_unnumbered;
    return key;
}

void ConversationAnswerOrder::keyed(const QString &itemId)
{
    if (m_keyed.contains(itemId))
        return;
    m_keyed.insert(itemId);
    const auto narrative = m_narratives.find(itemId);
    if (narrative == m_narratives.end())
        return;
    // A live item of it may have claimed an answer: the fold is made again without it.
    if (narrative->claimedBy) {
        const Key at = m_answers[*narrative->claimedBy].storedAt;
        rewind(at);
        foldOn();
    }
    reindexNarrative(itemId);
    dirtyNarrative(itemId);
}

void ConversationAnswerOrder::listed(const Entries &rows, std::optional<qint64> arrivedAt, bool newestOnly)
{
    // Room for the page's narratives only (a page's other rows may be passed in too): a narrative
    // is a large node, and a hash sets out room for twice as many as it is asked for.
    const auto listedCount = qsizetype(std::count_if(rows.begin(), rows.end(), [](const auto &entry) {
        return entry.type == TranscriptItemType::assistantNarrative;
    }));
    QSet<QString> onPage;
    onPage.reserve(listedCount);
    m_narratives.reserve(m_narratives.size() + listedCount);
    m_dirtyTexts.reserve(m_dirtyTexts.size() + listedCount);
    m_pagePrompts.clear();
    m_pagePromptIds.clear();
    // (The groups of those the last page listed before its first prompt pair again.)
    for (const auto &[id, promptsBefore] : m_pageNarratives) {
        const auto narrative = m_narratives.find(id);
        if (narrative != m_narratives.end() && std::exchange(narrative->beforeNewestPrompt, false) &&
            narrative->indexedText)
            dirtyText(*narrative->indexedText);
    }
    m_pageNarratives.clear();
    for (const ConversationTranscriptEntry &entry : rows) {
        if (entry.type == TranscriptItemType::userPrompt && !entry.id.isEmpty()) {
            if (newestOnly && m_pagePrompts.empty())
                m_pagePrompts.push_back(entry.id);
            if (newestOnly)
                m_pagePromptIds.insert(entry.id);
            continue;
        }
        if (entry.type != TranscriptItemType::assistantNarrative || isSessionRowId(entry.id) ||
            onPage.contains(entry.id))
            continue;
        onPage.insert(entry.id);
        if (newestOnly)
            m_pageNarratives.emplace_back(entry.id, m_pagePrompts.size());
        Narrative &narrative = m_narratives[entry.id];
        narrative.beforeNewestPrompt = newestOnly && m_pagePrompts.empty();
        // Those the page no longer lists (older than it reaches, or live items it does not hold
        // yet) keep their order before it.
        narrative.rank = ++m_nextRank;
        if (arrivedAt && !narrative.listedAt) {
            narrative.listedAt = arrivedAt;
            m_awaitingStoredBy.emplace_back(*arrivedAt, entry.id);
        }
        const bool wasLiveItem = narrative.fromLiveItem;
        if (!(narrative.entry == entry)) {
            keepShownCopy(narrative);
            narrative.entry = entry;
            narrative.storedArrival = ++m_arrivals;
            narrative.storedUpTo = m_log.lastSeq();
            narrative.knownWhenStored = narrative.storedUpTo;
            narrative.fromLiveItem = false;
            narrative.itemEventId.clear();
            narrative.unreadSince = arrivedAt;
            m_pagesReadGivenUp.remove(entry.id);
            if (arrivedAt)
                m_unreadPages.insert(entry.id);
            for (const std::optional<size_t> &answer : {narrative.claimedBy, narrative.takenBy})
                if (answer)
                    dirty(*answer);
        }
        if (m_keyed.contains(entry.id)) {
            // Words that went on from a live item go on from their beginning once a page takes
            // its place.
            const bool wentOnFromItem = wasLiveItem && !narrative.fromLiveItem && m_written.contains(entry.id);
            if ((m_notWhole.contains(entry.id) && narrative.storedArrival == m_arrivals) || wentOnFromItem)
                rewrite(entry.id);
            dirtyNarrative(entry.id);
            continue;
        }
        reindexNarrative(entry.id);
        dirtyNarrative(entry.id);
        dirtyText(entry.text);
    }
    if (!onPage.isEmpty())
        m_dirtyLast = true;
    boundListed();
}

void ConversationAnswerOrder::notePromptPlace(const EventEnvelope &event)
{
    if (!event.durable || event.type != EventType::transcriptItem ||
        eventdata::transcriptKind(event.data) != u"user_prompt"_s)
        return;
    const QString *itemId = json::stringAt(event.data, u"itemId"_s);
    if (!itemId || itemId->isEmpty())
        return;
    const qint64 seq = event.durable->seq;
    auto place = m_promptPlaces.find(*itemId);
    if (place == m_promptPlaces.end())
        m_promptPlaces.insert(*itemId, seq);
    else if (seq < *place)
        *place = seq;
    else
        return;
    if (!m_pageNarratives.empty())
        m_listingUnbound = true;
}

void ConversationAnswerOrder::boundListed()
{
    // A page of the newest items alone begins past the narratives of the answers over before its
    // first prompt (the server stores an answer as it ends): those answers take none of the
    // narratives it lists after that prompt. Without that bound the earliest answers would take
    // them, and each later answer the narrative of the one after it.
    // So do the answers that ended before a prompt of the log the page does not list, one before
    // its first: older than the page reaches, with every narrative it lists.
    m_listingUnbound = false;
    if (m_pagePrompts.empty())
        return;
    const auto first = m_promptPlaces.constFind(m_pagePrompts.front());
    if (first == m_promptPlaces.cend())
        return;
    std::optional<qint64> older;
    for (auto place = m_promptPlaces.cbegin(); place != m_promptPlaces.cend(); ++place)
        if (*place < *first && !m_pagePromptIds.contains(place.key()))
            older = std::max(*place, older.value_or(*place));
    for (const auto &[id, promptsBefore] : m_pageNarratives) {
        const auto narrative = m_narratives.find(id);
        // (Those before the first prompt go to the latest answers that ended before it, now that
        // its place is known.)
        if (promptsBefore == 0 && narrative != m_narratives.end() && narrative->indexedText)
            dirtyText(*narrative->indexedText);
        const std::optional<qint64> after = promptsBefore > 0 ? std::max(*first, older.value_or(*first)) : older;
        if (!after)
            continue;
        if (narrative == m_narratives.end() || (narrative->listedAfter && *narrative->listedAfter >= *after))
            continue;
        narrative->listedAfter = after;
        if (narrative->takenBy && !openTo(*narrative, m_answers[*narrative->takenBy]))
            releasePage(*narrative->takenBy);
        if (narrative->indexedText)
            dirtyText(*narrative->indexedText);
        m_dirtyLast = true;
    }
}

void ConversationAnswerOrder::noteLogEnd(qint64 end, qint64 askedAt)
{
    m_endReadAskedAt = std::max(askedAt, m_endReadAskedAt.value_or(askedAt));
    // What the stream brought before it started again that the read did not place is not in the log.
    const size_t awaited = std::erase_if(m_stream.awaitingRead, [this, askedAt](const auto &awaiting) {
        if (awaiting.second >= askedAt)
            return false;
        m_stream.doubtable.erase(awaiting.first);
        return true;
    });
    // So is what the stream brought without a place before the read was asked for (and had not
    // brought an event with a place after): it stays within the answer being written where it came.
    // What it brought before it brought any place was kept at the end of the log known when it was
    // taken, and may have come before the events the read placed there: it goes into the answer
    // the read found begun before its end, from wherever it was. (A place the stream brings later
    // still moves it, where that comes before the read's end.)
    std::vector<Key> notInLog;
    std::vector<Key> unplaced;
    // What the stream brought after it started again, before it brought any place, while the read
    // was on its way, and the read did not bring: kept at the end of the log known when it came,
    // but were it a copy of an event the log holds, the read would have brought it had it been
    // written by its end. It comes past that end (a place the stream brings later still moves it).
    // Words the log never holds stay where they came.
    std::vector<std::pair<Key, Key>> pastEnd;
    for (const auto &[key, floating] : m_stream.floating)
        if (floating.heard >= askedAt && floating.guessed && key.first < end && !floating.placedByRead() &&
            m_stream.doubtable.contains(key) && !m_stream.passed.contains(key))
            pastEnd.emplace_back(key, Key(end, key.second));
    const bool movedPastEnd = !pastEnd.empty();
    moveInOrder(std::move(pastEnd));
    for (auto &[key, floating] : m_stream.floating) {
        if (floating.heard >= askedAt || m_stream.passed.contains(key) || floating.placedByRead() ||
            !(m_stream.doubtable.contains(key) || (floating.guessed && m_events.at(key).liveOnly)))
            continue;
        m_stream.doubtable.erase(key);
        if (!floating.guessed) {
            // (Settled: a place the stream brings later no longer moves it.)
            notInLog.push_back(key);
            continue;
        }
        floating.readBefore = end + 1;
        unplaced.push_back(key);
    }
    if (!notInLog.empty() || !unplaced.empty()) {
        std::vector<std::pair<Key, Key>> moves;
        placeAmongLost(notInLog, end + 1, moves);
        placeAmongLost(unplaced, end + 1, moves, true);
        moveInOrder(std::move(moves));
    }
    if (awaited > 0 || movedPastEnd || !notInLog.empty() || !unplaced.empty())
        recheckUncertain();
    std::vector<std::pair<qint64, QString>> waiting;
    for (auto &[listedAt, id] : m_awaitingStoredBy) {
        if (listedAt > askedAt) {
            waiting.emplace_back(listedAt, std::move(id));
            continue;
        }
        const auto narrative = m_narratives.find(id);
        if (narrative == m_narratives.end() || (narrative->storedBy && *narrative->storedBy <= end))
            continue;
        narrative->storedBy = end;
        // A read of a long log ends with nearly every narrative the one stored form of one answer
        // over, paired by their words already: their groups would come out as they are.
        if (!pairedAlone(*narrative))
            dirtyText(narrative->entry.text);
        m_dirtyLast = true;
    }
    m_awaitingStoredBy = std::move(waiting);
    // A read to the end asked for after a page came: what the events made holds all it holds.
    for (auto it = m_unreadPages.begin(); it != m_unreadPages.end();) {
        Narrative &narrative = m_narratives[*it];
        if (narrative.unreadSince && *narrative.unreadSince > askedAt) {
            ++it;
            continue;
        }
        narrative.unreadSince.reset();
        // It holds what was written up to there, as far as can be known: its words go on from
        // the events past that.
        narrative.storedUpTo = std::max(end, narrative.storedUpTo.value_or(end));
        // Only what a narrative's own events write of it turns on what the page holds.
        if (m_notWhole.contains(*it))
            rewrite(*it);
        if (m_keyed.contains(*it) && rowTurnsOnUnreadPage(*it))
            dirtyNarrative(*it);
        it = m_unreadPages.erase(it);
    }
    // A page whose read was given up holds, as far as can be known, what a read asked for after it
    // found: the words its own events write are made again from there.
    for (auto it = m_pagesReadGivenUp.begin(); it != m_pagesReadGivenUp.end();) {
        if (it.value() > askedAt) {
            ++it;
            continue;
        }
        Narrative &narrative = m_narratives[it.key()];
        narrative.storedUpTo = std::max(end, narrative.storedUpTo.value_or(end));
        if (m_written.contains(it.key()))
            rewrite(it.key());
        dirtyNarrative(it.key());
        it = m_pagesReadGivenUp.erase(it);
    }
}

bool ConversationAnswerOrder::awaitsStoredForm() const
{
    // A stored narrative that no answer took yet may be the one: the reads on their way decide.
    for (auto it = m_narratives.cbegin(); it != m_narratives.cend(); ++it)
        if (!it->claimedBy && !it->takenBy && !m_keyed.contains(it.key()))
            return false;
    return std::any_of(m_answers.cbegin(), m_answers.cend(), [this](const Answer &answer) {
        if (!answer.storedAs.isEmpty() || !answer.pageAs.isEmpty())
            return false;
        return std::any_of(answer.events.cbegin(), answer.events.cend(),
                           [this](const Key &key) { return m_events.at(key).durable; });
    });
}

void ConversationAnswerOrder::noteSessionRuns(bool runs)
{
    if (std::exchange(m_sessionRuns, runs) != runs)
        m_dirtyLast = true;
}

void ConversationAnswerOrder::holdNewLastAnswer(bool hold)
{
    if (hold) {
        if (!m_holdFrom)
            m_holdFrom = m_answers.size();
        return;
    }
    if (!std::exchange(m_holdFrom, std::nullopt))
        return;
    if (!m_answers.empty())
        dirty(m_answers.size() - 1);
}

void ConversationAnswerOrder::noteReadGivenUp()
{
    for (const QString &id : std::exchange(m_unreadPages, {})) {
        if (const std::optional<qint64> since = std::exchange(m_narratives[id].unreadSince, std::nullopt))
            m_pagesReadGivenUp.insert(id, *since);
        if (m_notWhole.contains(id))
            rewrite(id);
        dirtyNarrative(id);
    }
}

// ---- the fold ----

void ConversationAnswerOrder::foldOn()
{
    auto it = m_folded ? m_events.upper_bound(*m_folded) : m_events.begin();
    for (; it != m_events.end(); ++it)
        fold(it->first, it->second);
}

void ConversationAnswerOrder::fold(const Key &key, const Kept &kept)
{
    // A narrative's own text events make its words apart from the answers.
    if (kept.writes != 0)
        return;
    const bool hole = holeBefore(key, m_folded);
    m_folded = key;
    if (hole && !m_barrier)
        m_barrier = key;
    const bool pastHole = m_barrier.has_value();
    if (kept.stored) {
        const QString &id = kept.stored->id;
        const auto narrative = m_narratives.constFind(id);
        if (pastHole || m_keyed.contains(id) || narrative == m_narratives.cend() || narrative->claimedBy)
            return;
        if (const std::optional<size_t> answer = holderOf(kept.stored->text))
            claim(*answer, id, key);
        return;
    }
    bool begins = hole || m_answers.empty() || kept.type == EventType::assistantTextStart;
    // Words after an answer begun without a start was stored begin the next one, whose start
    // never came either. So do words the log does not hold after an answer that ended: the log
    // goes on with an answer after its end where it holds the words, but a start the stream alone
    // brought can have been lost with nothing to read it back. (An end with words of its own is
    // such words too: the answer that ended takes no more.)
    if (!begins && (kept.type == EventType::assistantTextDelta ||
                    (kept.type == EventType::assistantTextEnd && !kept.durable && kept.text.size > 0))) {
        const Answer &open = m_answers.back();
        begins = (!open.started && !open.storedAs.isEmpty() && open.storedAt < key) ||
                 (!kept.durable && open.made && !open.made->isStreaming);
    }
    if (begins)
        beginAnswer(key, kept, pastHole);
    m_answers.back().events.push_back(key);
    grow(m_answers.size() - 1, kept);
}

void ConversationAnswerOrder::beginAnswer(const Key &key, const Kept &kept, bool provisional)
{
    const size_t before = m_answers.size();
    Answer answer;
    answer.began = key;
    answer.beganBy = m_texts.string(kept.id);
    answer.started = kept.type == EventType::assistantTextStart;
    answer.provisional = provisional;
    m_answers.push_back(std::move(answer));
    if (before > 0) {
        // The answer before it is over now, with the words it has.
        reindex(before - 1);
        dirty(before - 1);
    }
    dirty(before);
    m_dirtyLast = true;
    if (!provisional)
        setFinal(m_answers.size());
}

void ConversationAnswerOrder::setFinal(size_t final)
{
    if (final == m_final)
        return;
    // The last final answer pairs with pages by its own rule: the one before it joins the others.
    const size_t before = m_final;
    m_final = final;
    if (before > 0 && before - 1 < m_answers.size())
        reindex(before - 1);
    if (m_final > 0)
        reindex(m_final - 1);
    m_dirtyLast = true;
}

void ConversationAnswerOrder::letGoOfShown(const QString &id)
{
    // The rows shown hold the words the events grow: they let go of them, so that the words grow
    // in place instead of being copied whole for each delta. They are handed out again with the
    // changes.
    if (const auto narrative = m_narratives.find(id); narrative != m_narratives.end())
        keepShownCopy(*narrative);
    const auto shown = m_shown.find(id);
    if (shown == m_shown.end())
        return;
    shown->text = QString();
    shown->rawBuf.reset();
    shown->streamCache.reset();
    if (m_releaseRow)
        m_releaseRow(id);
}

void ConversationAnswerOrder::keepShownCopy(Narrative &narrative)
{
    if (!std::exchange(narrative.shownAsEntry, false))
        return;
    m_shown.insert(narrative.entry.id, narrative.entry);
}

bool ConversationAnswerOrder::forgetShown(const QString &id)
{
    if (m_shown.remove(id))
        return true;
    const auto narrative = m_narratives.find(id);
    return narrative != m_narratives.end() && std::exchange(narrative->shownAsEntry, false);
}

void ConversationAnswerOrder::grow(size_t at, const Kept &kept)
{
    Answer &answer = m_answers[at];
    if (!answer.shownId.isEmpty())
        letGoOfShown(answer.shownId);
    Entries rows;
    if (answer.made)
        rows.push_back(std::move(*answer.made));
    // Every answer's words are made on the session's row.
    applyKept(kept, m_rowId, rows);
    if (rows.empty())
        answer.made.reset();
    else
        answer.made = std::move(rows.front());
    reindex(at);
    dirty(at);
    if (at + 1 == m_final)
        m_dirtyLast = true;
}

void ConversationAnswerOrder::rewind(const Key &key)
{
    // The answer the event belongs to is made again from its beginning, with every later one.
    const auto after = std::lower_bound(m_answers.begin(), m_answers.end(), key,
                                        [](const Answer &answer, const Key &k) { return answer.began < k; });
    const size_t from = after == m_answers.begin() ? 0 : size_t(after - m_answers.begin()) - 1;
    const Key cut = from < m_answers.size() ? std::min(m_answers[from].began, key) : key;
    while (!m_claims.empty() && m_claims.back().first >= cut) {
        const size_t claimed = m_claims.back().second;
        m_claims.pop_back();
        unclaim(claimed);
    }
    for (size_t at = m_answers.size(); at-- > from;) {
        Answer &answer = m_answers[at];
        unindex(at);
        releasePage(at);
        if (!answer.shownId.isEmpty())
            m_dropped.insert(answer.shownId);
        m_dirtyAnswers.erase(at);
    }
    m_answers.erase(m_answers.begin() + qsizetype(from), m_answers.end());
    if (m_final > m_answers.size())
        setFinal(m_answers.size());
    if (from > 0)
        dirty(from - 1);
    m_dirtyLast = true;
    if (m_barrier && *m_barrier >= cut)
        m_barrier.reset();
    m_folded = foldedBefore(cut);
}

std::optional<ConversationAnswerOrder::Key> ConversationAnswerOrder::foldedBefore(const Key &key) const
{
    for (auto it = m_events.lower_bound(key); it != m_events.begin();) {
        --it;
        if (it->second.writes == 0)
            return it->first;
    }
    return std::nullopt;
}

std::optional<size_t> ConversationAnswerOrder::holderOf(const QString &stored) const
{
    // The answer whose words the stored text holds (all of them, or all and more, as the server may
    // store more than it streamed); of several, the one with the most of them (the others' words
    // only begin its), and of those with the same, the later, as a page may have stored the
    // earlier already. An answer that is over holds its words as they are; the one being written,
    // stored as it goes, words its text begins.
    std::optional<size_t> found;
    qsizetype foundWords = -1;
    if (const auto it = longestPrefix(m_exactUnclaimed, stored); it != m_exactUnclaimed.end()) {
        found = *it->second.rbegin();
        foundWords = it->first.size();
    }
    if (!m_answers.empty() && m_streamingUnclaimed.contains(m_answers.size() - 1)) {
        const QString &words = m_answers.back().made->text;
        if (beginsWith(stored, words) && words.size() >= foundWords)
            return m_answers.size() - 1;
    }
    // The last one over may have streamed words the log does not hold (live only) that the server
    // stored with those it holds, before, between or after them: a text holding its words in their
    // order is its, unless it is another's exactly.
    if (foundWords < stored.size() && !m_answers.empty() && m_answers.back().holding == Holding::exact &&
        holdsPieces(stored, m_answers.back().events))
        return m_answers.size() - 1;
    if (found)
        return found;
    // One that wrote nothing yet holds any.
    if (!m_rowlessUnclaimed.empty())
        return *m_rowlessUnclaimed.rbegin();
    return std::nullopt;
}

void ConversationAnswerOrder::claim(size_t at, const QString &narrativeId, const Key &key)
{
    Answer &answer = m_answers[at];
    releasePage(at);
    answer.storedAs = narrativeId;
    answer.storedAt = key;
    m_claims.emplace_back(key, at);
    Narrative &narrative = m_narratives[narrativeId];
    if (narrative.takenBy) {
        const size_t taker = *narrative.takenBy;
        releasePage(taker);
    }
    narrative.claimedBy = at;
    reindex(at);
    reindexNarrative(narrativeId);
    dirty(at);
    dirtyNarrative(narrativeId);
    m_dirtyLast = true;
}

void ConversationAnswerOrder::unclaim(size_t at)
{
    Answer &answer = m_answers[at];
    const QString id = std::exchange(answer.storedAs, QString());
    if (const auto narrative = m_narratives.find(id); narrative != m_narratives.end()) {
        narrative->claimedBy.reset();
        reindexNarrative(id);
        dirtyNarrative(id);
    }
    reindex(at);
    dirty(at);
    m_dirtyLast = true;
}

// ---- indexes ----

bool ConversationAnswerOrder::overAt(size_t at) const
{
    if (at >= m_final)
        return false;
    if (at + 1 < m_final)
        return true;
    const Answer &answer = m_answers[at];
    return hasHole() && answer.made && !answer.made->isStreaming;
}

void ConversationAnswerOrder::dropHolding(size_t at)
{
    const Answer &answer = m_answers[at];
    switch (answer.holding) {
    case Holding::none:
        break;
    case Holding::rowless:
        m_rowlessUnclaimed.erase(at);
        break;
    case Holding::streaming:
        m_streamingUnclaimed.erase(at);
        break;
    case Holding::exact:
        dropFrom(m_exactUnclaimed, answer.heldText, at);
        break;
    }
}

void ConversationAnswerOrder::unindex(size_t at)
{
    Answer &answer = m_answers[at];
    dropHolding(at);
    answer.holding = Holding::none;
    answer.heldText.clear();
    if (answer.groupText) {
        dropFrom(m_overByText, *answer.groupText, at);
        dirtyText(*answer.groupText);
        answer.groupText.reset();
    }
}

void ConversationAnswerOrder::reindex(size_t at)
{
    Answer &answer = m_answers[at];
    const bool open = at < m_final && answer.storedAs.isEmpty();
    Holding holding = Holding::none;
    // Only the last answer is still written: one another followed is over with the words it has.
    if (open && !answer.made)
        holding = Holding::rowless;
    else if (open)
        holding = answer.made->isStreaming && at + 1 == m_answers.size() ? Holding::streaming : Holding::exact;
    const QString heldText = holding == Holding::exact ? answer.made->text : QString();
    if (holding != answer.holding || (holding == Holding::exact && heldText != answer.heldText)) {
        dropHolding(at);
        switch (holding) {
        case Holding::none:
            break;
        case Holding::rowless:
            m_rowlessUnclaimed.insert(at);
            break;
        case Holding::streaming:
            m_streamingUnclaimed.insert(at);
            break;
        case Holding::exact:
            m_exactUnclaimed[heldText].insert(at);
            break;
        }
        answer.holding = holding;
        answer.heldText = heldText;
    }
    // The answers over pair with pages by their exact words; the last final one, by its own rule,
    // is looked at apart (its words change with every delta).
    std::optional<QString> group;
    if (open && answer.made && at + 1 < m_final)
        group = answer.made->text;
    if (group != answer.groupText) {
        if (answer.groupText) {
            dropFrom(m_overByText, *answer.groupText, at);
            dirtyText(*answer.groupText);
            if (!m_overByText.contains(*answer.groupText))
                overTextChanged(*answer.groupText);
        }
        if (group) {
            m_piecesDirty = true;
            std::set<size_t> &alike = m_overByText[*group];
            alike.insert(at);
            dirtyText(*group);
            if (alike.size() == 1)
                overTextChanged(*group);
        }
        if (!answer.pageAs.isEmpty() && at != lastFinal())
            releasePage(at);
        answer.groupText = std::move(group);
    }
    if (!answer.storedAs.isEmpty() && !answer.pageAs.isEmpty())
        releasePage(at);
}

void ConversationAnswerOrder::reindexNarrative(const QString &id)
{
    const auto found = m_narratives.find(id);
    if (found == m_narratives.end())
        return;
    Narrative &narrative = *found;
    const bool owned = !m_keyed.contains(id);
    std::optional<QString> text;
    if (owned && !narrative.claimedBy)
        text = narrative.entry.text;
    if (text != narrative.indexedText) {
        if (narrative.indexedText) {
            if (const auto group = m_narrativesByText.find(*narrative.indexedText); group != m_narrativesByText.end()) {
                group->second.erase(id);
                if (group->second.empty())
                    m_narrativesByText.erase(group);
            }
            dirtyText(*narrative.indexedText);
        }
        if (text) {
            m_narrativesByText[*text].insert(id);
            dirtyText(*text);
        }
        // A pair made by the words it no longer holds is made again.
        if (narrative.takenBy)
            releasePage(*narrative.takenBy);
        narrative.indexedText = std::move(text);
    }
    setFree(narrative);
}

void ConversationAnswerOrder::setFree(Narrative &narrative)
{
    const bool free = !m_keyed.contains(narrative.entry.id) && !narrative.claimedBy && !narrative.takenBy;
    if (free == narrative.free && narrative.freeRank == narrative.rank)
        return;
    if (narrative.free)
        m_free.erase({narrative.freeRank, narrative.entry.id});
    if (free) {
        m_free.insert({narrative.rank, narrative.entry.id});
        m_piecesDirty = true;
    }
    narrative.free = free;
    narrative.freeRank = narrative.rank;
    // What the last answer may be is among the free narratives.
    m_dirtyLast = true;
}

void ConversationAnswerOrder::pairPage(size_t at, const QString &id)
{
    Narrative &narrative = m_narratives[id];
    m_answers[at].pageAs = id;
    narrative.takenBy = at;
    setFree(narrative);
    dirty(at);
    dirtyNarrative(id);
}

void ConversationAnswerOrder::unpairPage(size_t at)
{
    Answer &answer = m_answers[at];
    if (answer.pageAs.isEmpty())
        return;
    const QString id = std::exchange(answer.pageAs, QString());
    m_piecesDirty = true;
    if (m_lastTook == id)
        m_lastTook.clear();
    if (const auto narrative = m_narratives.find(id); narrative != m_narratives.end()) {
        narrative->takenBy.reset();
        setFree(*narrative);
    }
    dirty(at);
    dirtyNarrative(id);
}

void ConversationAnswerOrder::releasePage(size_t at)
{
    const QString id = m_answers[at].pageAs;
    if (id.isEmpty())
        return;
    unpairPage(at);
    // The narrative goes back to the answers that may take it.
    if (const auto narrative = m_narratives.constFind(id); narrative != m_narratives.cend() && narrative->indexedText)
        dirtyText(*narrative->indexedText);
    m_dirtyLast = true;
}

// ---- pairs with the pages' narratives ----

void ConversationAnswerOrder::pairGroups()
{
    if (m_answers.empty()) {
        // No answer pairs with a narrative: a page of a conversation without answers costs nothing
        // here. (An answer that comes later marks the texts it may pair with itself.)
        m_dirtyTexts.clear();
        return;
    }
    while (!m_dirtyTexts.isEmpty()) {
        QSet<QString> groups;
        for (const QString &text : std::exchange(m_dirtyTexts, {}))
            groups.insert(groupOf(text));
        for (const QString &group : std::as_const(groups))
            pairGroup(group);
    }
}

bool ConversationAnswerOrder::openTo(const Narrative &narrative, const Answer &answer) const
{
    // A narrative listed before a read of the log that found it ending at `storedBy` is the stored
    // form of an answer begun by then; one a page of the newest items listed after its first
    // prompt, of an answer that did not end before it.
    return (!narrative.storedBy || answer.began.first <= *narrative.storedBy) &&
           (!narrative.listedAfter || !endedBefore(answer, *narrative.listedAfter));
}

bool ConversationAnswerOrder::endedBefore(const Answer &answer, qint64 place) const
{
    // Its end, with its place in the log. (One without an end may be stopped after a prompt
    // queued while it was written, with no event of its own to say when: the server stores it
    // then.)
    if (answer.events.empty())
        return false;
    const Key &last = answer.events.back();
    const Kept &kept = m_events.at(last);
    return kept.type == EventType::assistantTextEnd && kept.durable && last.first < place;
}

bool ConversationAnswerOrder::pairedAlone(const Narrative &narrative) const
{
    // As `pairGroup` reads the group of its words: the answers over holding exactly them (and the
    // last answer, when they are its words), and the narratives holding them and no more of
    // another group's.
    if (!narrative.takenBy || !narrative.indexedText || *narrative.takenBy >= m_answers.size() ||
        m_lastTook == narrative.entry.id)
        return false;
    const QString &text = *narrative.indexedText;
    const size_t at = *narrative.takenBy;
    const Answer &answer = m_answers[at];
    if (text.isEmpty() || answer.groupText != text || answer.pageAs != narrative.entry.id || !openTo(narrative, answer))
        return false;
    if (const QString *last = lastOverText(); last && *last == text)
        return false;
    const auto over = m_overByText.find(text);
    if (over == m_overByText.end() || over->second.size() != 1 || *over->second.begin() != at)
        return false;
    // (A narrative holding these words and more sorts right after them.)
    const auto alike = m_narrativesByText.find(text);
    if (alike == m_narrativesByText.end() || alike->second.size() != 1 || *alike->second.begin() != narrative.entry.id)
        return false;
    const auto next = std::next(alike);
    return next == m_narrativesByText.end() || !next->first.startsWith(text);
}

const QString *ConversationAnswerOrder::lastOverText() const
{
    // The last final answer is over too once it ended before a hole.
    if (m_final == 0 || !overAt(lastFinal()))
        return nullptr;
    const Answer &last = m_answers[lastFinal()];
    return last.storedAs.isEmpty() && last.made ? &last.made->text : nullptr;
}

const QString *ConversationAnswerOrder::lastOpenWords() const
{
    // The last final answer while it is not over, when the last answer's rule may pair it.
    if (m_final == 0 || overAt(lastFinal()) || hasHole())
        return nullptr;
    const Answer &last = m_answers[lastFinal()];
    return last.storedAs.isEmpty() && last.made && !last.made->text.isEmpty() ? &last.made->text : nullptr;
}

QString ConversationAnswerOrder::groupOf(const QString &text) const
{
    // The words of the answers over that the text holds, the most of them: a stored form may hold
    // more than the words its answer streamed.
    std::optional<QString> group;
    if (const auto it = longestPrefix(m_overByText, text); it != m_overByText.end())
        group = it->first;
    if (const QString *last = lastOverText();
        last && beginsWith(text, *last) && last->size() > group.value_or(QString()).size())
        group = *last;
    return group.value_or(text);
}

void ConversationAnswerOrder::overTextChanged(const QString &text)
{
    // The narratives holding these words may pair with other answers now, and the group of fewer
    // words they were or are in otherwise may pair otherwise.
    for (auto it = m_narrativesByText.lower_bound(text); it != m_narrativesByText.end() && it->first.startsWith(text);
         ++it)
        dirtyText(it->first);
    if (!text.isEmpty())
        dirtyText(groupOf(text.first(text.size() - 1)));
}

void ConversationAnswerOrder::pairGroup(const QString &text)
{
    std::vector<size_t> answers;
    if (const auto over = m_overByText.find(text); over != m_overByText.end())
        answers.assign(over->second.begin(), over->second.end());
    if (const QString *last = lastOverText(); last && *last == text)
        answers.push_back(lastFinal());
    // The narratives that hold these words and no more of another's, by rank (each with its id: the
    // entry of one its events write may have none yet).
    std::vector<std::pair<QString, Narrative *>> narratives;
    bool changed = false;
    for (auto it = m_narrativesByText.lower_bound(text); it != m_narrativesByText.end() && it->first.startsWith(text);
         ++it) {
        // (Answers over without words hold none of another's: only a narrative without words is theirs.)
        if (it->first != text && (text.isEmpty() || groupOf(it->first) != text))
            continue;
        // (The one narrative of exactly the words of the last answer, which is not over: its own. An
        // earlier answer that took it while they were fewer lets go of it. Of several, the group
        // may take all but one.)
        if (it->first != text && m_lastOpenWords && it->first == *m_lastOpenWords && it->second.size() == 1) {
            for (const QString &id : it->second)
                if (const Narrative &narrative = m_narratives[id]; narrative.takenBy && m_lastTook != id) {
                    unpairPage(*narrative.takenBy);
                    changed = true;
                }
            continue;
        }
        for (const QString &id : it->second)
            narratives.emplace_back(id, &m_narratives[id]);
    }
    std::sort(narratives.begin(), narratives.end(),
              [](const auto &a, const auto &b) { return a.second->rank < b.second->rank; });

    // The group's pairs are made again; the last answer keeps a narrative of it only while no
    // answer of the group takes it (the answers over go first). A pair made when an answer was in
    // the group and it is no longer goes too. Only the pairs that come out otherwise change: a
    // group read again as it was changes nothing.
    for (const size_t at : answers) {
        const QString &paired = m_answers[at].pageAs;
        if (paired.isEmpty())
            continue;
        changed = true;
        if (paired == m_lastTook)
            m_lastTook.clear();
    }
    const auto heldInGroup = [&](const QString &id) {
        return std::any_of(answers.begin(), answers.end(), [&](size_t at) { return m_answers[at].pageAs == id; });
    };
    for (const auto &[id, narrative] : narratives) {
        if (narrative->takenBy && m_lastTook != id && !heldInGroup(id)) {
            unpairPage(*narrative->takenBy);
            changed = true;
        }
    }
    // Each answer of the group, in order, takes the narrative alike that no later answer may take
    // first (of those none took yet and that it may be), and of those one of exactly its words
    // before one that holds more.
    std::vector<bool> used(narratives.size(), false);
    std::vector<std::optional<size_t>> chosen(answers.size());
    const auto by = [&](size_t n) {
        const Narrative &narrative = *narratives[n].second;
        return std::pair(narrative.storedBy.value_or(std::numeric_limits<qint64>::max()),
                         narrative.indexedText != text);
    };
    // A page of the newest items alone lists before its first prompt the stored forms of the
    // latest answers that ended before that prompt: as many of them alike as it lists narratives
    // of the group there. An older answer alike takes none of those.
    size_t newestFrom = 0;
    if (const auto listedFirst = size_t(std::count_if(narratives.begin(), narratives.end(),
                                                      [](const auto &n) { return n.second->beforeNewestPrompt; }));
        listedFirst > 0 && !hasHole() && !m_pagePrompts.empty()) {
        if (const auto place = m_promptPlaces.constFind(m_pagePrompts.front()); place != m_promptPlaces.cend()) {
            size_t alike = size_t(std::count_if(answers.begin(), answers.end(),
                                                [&](size_t at) { return endedBefore(m_answers[at], *place); }));
            if (m_final > 0 && !overAt(lastFinal())) {
                const Answer &last = m_answers[lastFinal()];
                alike += last.storedAs.isEmpty() && last.made && last.made->text == text && endedBefore(last, *place);
            }
            newestFrom = alike > listedFirst ? alike - listedFirst : 0;
        }
    }
    for (size_t a = 0; a < answers.size(); ++a)
        m_answers[answers[a]].olderThanNewest = a < newestFrom;
    for (size_t a = 0; a < answers.size(); ++a) {
        std::optional<size_t> found;
        for (size_t n = 0; n < narratives.size(); ++n) {
            if (used[n] || (a < newestFrom && narratives[n].second->beforeNewestPrompt) ||
                !openTo(*narratives[n].second, m_answers[answers[a]]))
                continue;
            if (!found || by(n) < by(*found))
                found = n;
        }
        if (found)
            used[*found] = true;
        chosen[a] = found;
    }
    for (size_t a = 0; a < answers.size(); ++a) {
        const QString wanted = chosen[a] ? narratives[*chosen[a]].first : QString();
        if (m_answers[answers[a]].pageAs != wanted)
            unpairPage(answers[a]);
    }
    for (size_t a = 0; a < answers.size(); ++a) {
        if (!chosen[a])
            continue;
        changed = true;
        const auto &[id, narrative] = narratives[*chosen[a]];
        if (m_answers[answers[a]].pageAs == id)
            continue;
        // The last answer's pair, taken by an answer of the group.
        if (const std::optional<size_t> holder = narrative->takenBy) {
            unpairPage(*holder);
            m_dirtyLast = true;
        }
        pairPage(answers[a], id);
    }
    if (changed)
        m_dirtyLast = true;
}

ConversationAnswerOrder::Pieces ConversationAnswerOrder::piecesOf(const std::vector<Key> &events) const
{
    // The texts the events gave, in the log's order, as the reducer puts them together: a start or
    // an end with text of its own begins them anew.
    Pieces pieces;
    for (const Key &key : events) {
        const Kept &kept = m_events.at(key);
        if (kept.text.size == 0)
            continue;
        if (kept.type != EventType::assistantTextDelta) {
            pieces.texts.clear();
            pieces.begun = true;
        }
        pieces.texts.push_back(m_texts.string(kept.text));
    }
    return pieces;
}

bool ConversationAnswerOrder::wordsBegun(const std::vector<Key> &events) const
{
    return std::any_of(events.begin(), events.end(), [&](const Key &key) {
        const Kept &kept = m_events.at(key);
        return kept.type != EventType::assistantTextDelta && kept.text.size > 0;
    });
}

bool ConversationAnswerOrder::holdsPieces(const QString &stored, const std::vector<Key> &events) const
{
    // The stored text holds the words the events wrote in their order, with words between them the
    // log does not hold (streamed live only, and lost on the way or never read back); words a start
    // or an end gave begin it. Before words that only deltas gave there may be more such words.
    const Pieces pieces = piecesOf(events);
    qsizetype from = 0;
    bool found = false;
    for (size_t i = 0; i < pieces.texts.size(); ++i) {
        QString piece = pieces.texts[i];
        piece.replace(QChar(0x2014), QChar(u'-'));
        const QStringView words = i == 0 ? QStringView(piece).trimmed() : QStringView(piece);
        const QStringView sought = i + 1 == pieces.texts.size() ? words.trimmed() : words;
        if (sought.isEmpty())
            continue;
        const qsizetype at =
            i == 0 && pieces.begun ? (QStringView(stored).startsWith(sought) ? 0 : -1) : stored.indexOf(sought, from);
        if (at < 0)
            return false;
        from = at + sought.size();
        found = true;
    }
    return found;
}

void ConversationAnswerOrder::pairByPieces()
{
    // What the pages' narratives hold of the answers over that no narrative alike took: the
    // earliest such answer whose words a free narrative holds in order takes it.
    // The answers that may take one are sought once, not for each free narrative: while a long
    // log is read, nearly every answer over has its pair already, and the free narratives are many.
    const size_t over = m_final > 0 ? m_final - 1 : 0;
    // (Each with whether a start or an end gave its first words.)
    std::vector<std::pair<size_t, bool>> unpaired;
    for (size_t at = 0; at < over; ++at) {
        const Answer &answer = m_answers[at];
        if (answer.groupText && answer.pageAs.isEmpty() && !answer.groupText->isEmpty())
            unpaired.emplace_back(at, wordsBegun(answer.events));
    }
    if (unpaired.empty())
        return;
    // The words of the answer still written or last over, whose stored form a narrative beginning
    // with them may be: an earlier answer does not take that one by words found inside it.
    const QString *lastWords = m_final > 0 && m_answers[lastFinal()].made && m_answers[lastFinal()].storedAs.isEmpty()
                                   ? &m_answers[lastFinal()].made->text
                                   : nullptr;
    for (const auto &[rank, id] : std::vector(m_free.begin(), m_free.end())) {
        Narrative &narrative = m_narratives[id];
        const QString &stored = narrative.entry.text;
        if (!narrative.free || stored.isEmpty())
            continue;
        const bool lastMayTake = lastWords && !lastWords->isEmpty() && beginsWith(stored, *lastWords);
        // The one holding exactly the last answer's words is its stored form before it is an
        // earlier answer's with words the log does not hold around them.
        if (lastMayTake && stored == *lastWords) {
            if (const auto alike = m_narrativesByText.find(stored);
                alike != m_narrativesByText.end() && alike->second.size() == 1)
                continue;
        }
        for (auto at = unpaired.begin(); at != unpaired.end(); ++at) {
            const Answer &answer = m_answers[at->first];
            // (Where a start or an end gave their first words, those are the stored text's: most are
            // told apart by the first letter. Else only where the last answer may not take it.)
            if ((at->second ? answer.groupText->front() != stored.front()
                            : lastMayTake && answer.groupText->front() != stored.front()) ||
                (answer.olderThanNewest && narrative.beforeNewestPrompt) || !openTo(narrative, answer) ||
                !holdsPieces(stored, answer.events))
                continue;
            pairPage(at->first, id);
            unpaired.erase(at);
            m_dirtyLast = true;
            break;
        }
        if (unpaired.empty())
            return;
    }
}

void ConversationAnswerOrder::pairLast()
{
    if (!m_lastTook.isEmpty()) {
        const auto narrative = m_narratives.constFind(m_lastTook);
        if (narrative != m_narratives.cend() && narrative->takenBy)
            unpairPage(*narrative->takenBy);
        m_lastTook.clear();
    }
    if (m_final == 0 || overAt(lastFinal()))
        return;
    // A pair its group made while it was over is this rule's to make now.
    unpairPage(lastFinal());
    if (hasHole())
        return;
    Answer &answer = m_answers[lastFinal()];
    if (!answer.storedAs.isEmpty() || !answer.made)
        return;
    const ConversationTranscriptEntry &row = *answer.made;
    const QString &words = row.text;
    // The last answer, against the narratives no earlier answer took, when every narrative it may
    // be holds the same words: one holding its words, their start or more. A page may have been
    // taken before the answer got this far, so one holding the start of its words (or all of them)
    // is its stored form. So is one holding more than its words, end or not, that a page brought
    // after the answer began: the server stores an answer once it is written, so the page has it
    // further than the stream brought it (its end lost on the way, or the rest still to come, which
    // shows within it). Its stored text only shows while it begins with the answer's words.
    const Narrative *related = nullptr;
    const Narrative *found = nullptr;
    const auto by = [](const Narrative *n) { return n->storedBy.value_or(std::numeric_limits<qint64>::max()); };
    const bool over = !row.isStreaming || !m_sessionRuns;
    // Once it is over its words are all it has: a narrative holding exactly them is its stored
    // form before any holding more (another answer's, whose words the log does not hold).
    const bool exactOnly = over && std::any_of(m_free.begin(), m_free.end(), [&](const auto &free) {
                               const Narrative &narrative = m_narratives[free.second];
                               return narrative.entry.text == words && openTo(narrative, answer);
                           });
    for (const auto &[rank, id] : m_free) {
        const Narrative &narrative = m_narratives[id];
        const QString &stored = narrative.entry.text;
        if (exactOnly && stored != words)
            continue;
        const bool behind = !stored.isEmpty() && beginsWith(words, stored);
        // Its words, or the words it held with more between them once it is over.
        // (Still written, where no start or end gave its first words: those it streamed live only
        // may come before them.)
        const bool ahead =
            beginsWith(stored, words) || ((over || !wordsBegun(answer.events)) && !behind &&
                                          openTo(narrative, answer) && holdsPieces(stored, answer.events));
        if (!openTo(narrative, answer) || !(ahead || behind))
            continue;
        if (related && stored != related->entry.text)
            return;
        related = &narrative;
        // Only a narrative a read of the log to its end came after: one listed before any did may
        // be the stored form of an answer past what was read (a page newer than the read).
        // One holding more, while the answer is written, only if it came after the answer began:
        // a page from before may hold an earlier answer the log does not hold (stored off the
        // log, or written with an item id) whose words the new one begins with.
        const bool may = over || stored.size() <= words.size() || answer.events.empty() ||
                         cameBefore(m_events.at(answer.events.front()), narrative);
        if (may && narrative.storedBy && (!found || by(&narrative) < by(found)))
            found = &narrative;
    }
    if (!found)
        return;
    const QString id = found->entry.id;
    pairPage(lastFinal(), id);
    m_lastTook = id;
}

// ---- what shows ----

std::optional<ConversationTranscriptEntry> ConversationAnswerOrder::rowOf(size_t at) const
{
    const Answer &answer = m_answers[at];
    const QString &pairedWith = !answer.storedAs.isEmpty() ? answer.storedAs : answer.pageAs;
    if (!pairedWith.isEmpty()) {
        const auto narrative = m_narratives.constFind(pairedWith);
        if (narrative != m_narratives.cend()) {
            ConversationTranscriptEntry entry = narrative->entry;
            entry.answerRank = qint64(at);
            // The stored text holds all the answer wrote so far: it shows whole; otherwise the
            // answer's words stand until the server's catch up.
            if (answer.made && !beginsWith(entry.text, answer.made->text) &&
                ((answer.made->isStreaming && wordsBegun(answer.events)) || !holdsPieces(entry.text, answer.events))) {
                entry.text = answer.made->text;
                entry.rawBuf = answer.made->rawBuf;
                entry.streamCache = answer.made->streamCache;
                entry.isStreaming = answer.made->isStreaming;
            }
            return entry;
        }
    }
    if (!answer.made)
        return std::nullopt;
    ConversationTranscriptEntry entry = *answer.made;
    entry.answerRank = qint64(at);
    if (at + 1 < m_answers.size()) {
        entry.id = m_rowId + u'~' + answer.beganBy;
        entry.isStreaming = false;
        entry.rawBuf.reset();
        entry.streamCache.reset();
    }
    return entry;
}

ConversationAnswerOrder::Changes ConversationAnswerOrder::takeChanges()
{
    Changes changes;
    if (hasHole() != m_hadHole) {
        m_hadHole = hasHole();
        if (m_final > 0) {
            reindex(lastFinal());
            if (const Answer &last = m_answers[lastFinal()]; last.made)
                dirtyText(last.made->text);
        }
        m_dirtyLast = true;
    }
    if (const QString *last = lastOverText(); (last ? std::optional(*last) : std::nullopt) != m_lastOverText) {
        if (m_lastOverText)
            overTextChanged(*m_lastOverText);
        m_lastOverText = last ? std::optional(*last) : std::nullopt;
        if (m_lastOverText)
            overTextChanged(*m_lastOverText);
    }
    // A narrative holding exactly the words of the last answer still open is its stored form, not
    // one of an earlier answer whose words begin it: its group is read again as they change.
    {
        const QString *open = lastOpenWords();
        const bool stored = open && m_narrativesByText.contains(*open);
        if (stored ? !m_lastOpenWords || *m_lastOpenWords != *open : m_lastOpenWords.has_value()) {
            if (m_lastOpenWords)
                dirtyText(*m_lastOpenWords);
            m_lastOpenWords = stored ? std::optional(*open) : std::nullopt;
            if (m_lastOpenWords)
                dirtyText(*m_lastOpenWords);
        }
    }
    if (m_listingUnbound)
        boundListed();
    // Pages pair answers over first, by their words, then the last one with what is left.
    pairGroups();
    if (std::exchange(m_piecesDirty, false) && !m_free.empty())
        pairByPieces();
    if (m_dirtyLast) {
        m_dirtyLast = false;
        pairLast();
        // Taking the last answer's pair back frees a narrative its group may take.
        pairGroups();
    }
    m_dirtyLast = false;

    // Most calls (one for every event the stream brings) find nothing changed. The others change a
    // row or two: an ordered map and a list cost those a node each, where a hash would set out room
    // for dozens of rows at every call.
    if (m_dirtyAnswers.empty() && m_dirtyNarratives.empty() && m_dropped.isEmpty())
        return changes;
    // A row made here, or none: the narrative's entry as it stands, shown without a copy.
    std::map<QString, std::unique_ptr<ConversationTranscriptEntry>> next;
    std::vector<QString> before(m_dropped.cbegin(), m_dropped.cend());
    m_dropped.clear();
    for (const size_t at : std::exchange(m_dirtyAnswers, {})) {
        if (at >= m_answers.size())
            continue;
        Answer &answer = m_answers[at];
        if (!answer.shownId.isEmpty())
            before.push_back(answer.shownId);
        std::optional<ConversationTranscriptEntry> row = rowOf(at);
        if (row && m_holdFrom && at >= *m_holdFrom && at + 1 == m_answers.size() && row->id == m_rowId)
            row.reset();
        answer.shownId = row ? row->id : QString();
        if (row)
            next.insert_or_assign(answer.shownId, std::make_unique<ConversationTranscriptEntry>(std::move(*row)));
    }
    for (const QString &id : std::exchange(m_dirtyNarratives, {})) {
        // A narrative its events write before anything stores it has an entry all the same.
        Narrative &narrative = m_narratives[id];
        if (narrative.entry.id.isEmpty() && !m_keyed.contains(id)) {
            m_narratives.remove(id);
            continue;
        }
        if (narrative.shown)
            before.push_back(id);
        if (m_keyed.contains(id)) {
            // Its own events write it: their words, or its stored form while that holds them.
            std::optional<ConversationTranscriptEntry> row = writtenRow(id);
            narrative.shown = row.has_value();
            if (row)
                next.insert_or_assign(id, std::make_unique<ConversationTranscriptEntry>(std::move(*row)));
            continue;
        }
        // Paired, it shows under its id as its answer's row (the answer is marked too).
        narrative.shown = !narrative.claimedBy && !narrative.takenBy;
        if (narrative.shown)
            next.insert_or_assign(id, nullptr);
    }
    for (const QString &id : std::as_const(before)) {
        if (next.contains(id))
            continue;
        if (forgetShown(id))
            changes.gone.insert(id);
    }
    for (auto &[id, row] : next) {
        const auto narrative = m_narratives.find(id);
        const bool wasEntry = narrative != m_narratives.end() && narrative->shownAsEntry;
        const auto shown = wasEntry ? m_shown.end() : m_shown.find(id);
        const ConversationTranscriptEntry *handedOut = wasEntry                 ? &narrative->entry
                                                       : shown != m_shown.end() ? &*shown
                                                                                : nullptr;
        if (!row) {
            // Shown as its entry stands, from now on without a copy.
            const bool same = handedOut && *handedOut == narrative->entry;
            if (shown != m_shown.end())
                m_shown.erase(shown);
            narrative->shownAsEntry = true;
            if (!same)
                changes.rows.push_back(narrative->entry);
            continue;
        }
        if (handedOut && *handedOut == *row)
            continue;
        if (wasEntry)
            narrative->shownAsEntry = false;
        m_shown.insert(id, *row);
        changes.rows.push_back(std::move(*row));
    }
    return changes;
}

const ConversationTranscriptEntry *ConversationAnswerOrder::shownRow(const QString &id) const
{
    if (const auto found = m_shown.constFind(id); found != m_shown.cend())
        return &*found;
    const auto narrative = m_narratives.constFind(id);
    return narrative != m_narratives.cend() && narrative->shownAsEntry ? &narrative->entry : nullptr;
}

std::optional<ConversationTranscriptEntry> ConversationAnswerOrder::writtenRow(const QString &id) const
{
    const auto written = m_written.constFind(id);
    const auto stored = m_narratives.constFind(id);
    const bool isStored = stored != m_narratives.cend() && !stored->entry.id.isEmpty();
    const std::optional<ConversationTranscriptEntry> &made =
        written == m_written.cend() ? std::optional<ConversationTranscriptEntry>() : written->made;
    if (!made)
        return isStored ? std::optional(stored->entry) : std::nullopt;
    // Without their beginning, or past a live item, the events went on from the stored text
    // already.
    if (!isStored || !written->whole || stored->fromLiveItem)
        return made;
    // The page's form stands while it may be newer than what the events made (no read of the log
    // to its end followed it yet), or when they made no words (a log that kept a start and an end
    // but not the text). Else their words do.
    const Narrative &form = *stored;
    if (form.unreadSince)
        return stored->entry;
    ConversationTranscriptEntry entry = stored->entry;
    // (A stored form holding all their words and more has words the log does not hold, unless an
    // event that came after it put other words in the place of those it holds: they are newer.
    // Deltas only add to the words, so that holds while they are still written too: an end that
    // never comes, live only, leaves them written for good.)
    if (made->text.isEmpty() || form.entry.text == made->text ||
        ((!written->reworded || cameAfter(form, *written->reworded)) &&
         (beginsWith(form.entry.text, made->text) || holdsPieces(form.entry.text, written->events)))) {
        // Their words are the stored ones; whether they are still written is theirs to say.
        if (made->isStreaming) {
            detail::resetNarrative(entry, entry.rawBuf ? *entry.rawBuf : entry.text, true);
            entry.isStreaming = true;
        }
        return entry;
    }
    entry.text = made->text;
    entry.rawBuf = made->rawBuf;
    entry.streamCache = made->streamCache;
    entry.isStreaming = made->isStreaming;
    return entry;
}

bool ConversationAnswerOrder::cameAfter(const Narrative &form, const Key &key) const
{
    // The event came before the page did, or has a place the conversation knew when it came.
    return cameBefore(m_events.at(key), form) ||
           (key.second == 0 && form.knownWhenStored && key.first <= *form.knownWhenStored);
}

bool ConversationAnswerOrder::rowTurnsOnUnreadPage(const QString &id) const
{
    // As `writtenRow` reads it: without words of their own, or without their beginning, the
    // events leave the row as it is. A live item's form is looked at again all the same: the place
    // it holds up to may move with the read.
    const auto written = m_written.constFind(id);
    const auto stored = m_narratives.constFind(id);
    if (written == m_written.cend() || !written->made || !written->whole || stored == m_narratives.cend() ||
        stored->entry.id.isEmpty())
        return false;
    if (stored->fromLiveItem)
        return true;
    // The page's form shows while it may be newer; after, the events' words unless they are its.
    const ConversationTranscriptEntry &made = *written->made;
    return made.isStreaming || !(made.text.isEmpty() || made.text == stored->entry.text);
}

const ConversationTranscriptEntry *ConversationAnswerOrder::madeRow(const QString &id) const
{
    if (id == m_rowId)
        return openRow();
    const auto written = m_written.constFind(id);
    return written == m_written.cend() || !written->made ? nullptr : &*written->made;
}

const ConversationTranscriptEntry *ConversationAnswerOrder::openRow() const
{
    if (m_answers.empty() || !m_answers.back().made)
        return nullptr;
    return &*m_answers.back().made;
}

} // namespace vexlor
