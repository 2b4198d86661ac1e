#pragma once

#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/sessions/ConversationTranscriptEntry.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace vexlor {

// Text events without an item id all name the session's one row ("assistant-" + session). The
// server stores each answer later as a narrative under an id of its own. Which stored narrative is
// which answer is decided here by the log's order alone:
// - the events are kept by their place in the log, and only the part of the log known whole (from
//   its first event, with every number in between read or known to be no event) makes answers:
//   events past a hole wait until a read covers it, whatever order they came in;
// - a start begins an answer; words without a start begin one too where no answer is open, or
//   after the open one was stored (its start never came);
// - a stored narrative that arrives live has its place in the log: it is the stored form of the
//   latest answer before it that has none and whose words it can hold (two answers stored after
//   both were written take their live items in the log's order of answers);
// - the other answers, in the log's order, take the narratives the server lists that no live
//   item and no event with an item id claimed, in the listing's order. Words only hold a pair
//   back: an answer that is over (another followed, or it ended before a hole) pairs with a
//   narrative holding exactly its words; the last one, once the log is read whole and every
//   narrative it could be (holding its words, their start or more) holds the same words, with one
//   holding its words or their start (a page taken before it got this far), or more once it ended;
// - everything is made anew from what was kept each time something changes, so a pair found
//   early never outlives what the log then shows.
// An answer that no stored narrative claims shows on a row of its own: the open one on the
// session's row, an earlier one on the session's row id followed by "~" and its first event's id.
class ConversationAnswerOrder {
public:
    using Entries = std::vector<ConversationTranscriptEntry>;

    static bool isUnkeyedText(const EventEnvelope &event);
    // A live transcript item that stores a narrative under its own id (`type` or `transcriptType`).
    static bool isStoredNarrative(const EventEnvelope &event);

    // An event of the session with its place in the log was taken in (any kind).
    void noteSeq(qint64 seq);
    // A replay after `after` (nothing: from the log's beginning) brought the log's events up to
    // `upTo` without a break: every number in between that it did not bring is no event.
    void noteCovered(std::optional<qint64> after, qint64 upTo);
    // An answer's text event or a live stored narrative. False when it was kept already.
    bool take(const EventEnvelope &event);
    // An event with this item id wrote that narrative: it is no answer's stored form here.
    bool keyed(const QString &itemId);
    // The narratives of a transcript page, in the server's order. `arrivedAt`: when the page
    // came, on the conversation's own clock of reads.
    bool listed(const Entries &narratives, std::optional<qint64> arrivedAt = std::nullopt);
    // A replay asked for at `askedAt` (the same clock) found the log ending at `end`: every
    // narrative of a page that came before it was asked for is the stored form of an answer begun
    // by then, not of one begun later.
    bool noteLogEnd(qint64 end, qint64 askedAt);

    // Where the log is known whole up to (nothing: no read from the beginning yet).
    std::optional<qint64> knownWholeUpTo() const { return m_prefix; }
    // Events were taken in past a hole in what is known of the log.
    bool hasHole() const { return !m_prefix || !m_ahead.empty(); }
    bool hasAnswers() const { return m_hasAnswers; }

    struct Shown {
        // The rows of the answers and of every narrative that may be one's stored form.
        Entries rows;
        // The ids of the narratives among them (their rows replace those shown so far).
        QSet<QString> narrativeIds;
    };
    Shown shown() const;

private:
    struct Narrative {
        ConversationTranscriptEntry entry;
        // A live item's place in the log, and the text it stored then.
        std::optional<qint64> seq;
        QString liveText;
        // When a page first listed it, and the log's end a read asked for after that found: no
        // answer begun past it is stored as this narrative.
        std::optional<qint64> listedAt;
        std::optional<qint64> storedBy;
    };
    void advance();

    // The kept events by their place in the log; an event without one comes after the last
    // place known when it came, in the order such events came.
    std::map<std::pair<qint64, qint64>, EventEnvelope> m_events;
    QSet<QString> m_eventIds;
    qint64 m_unnumbered = 0;
    qint64 m_lastSeq = 0;
    std::optional<qint64> m_prefix;
    // Places taken in past the part known whole, and the replays' spans not yet joined to it.
    std::set<qint64> m_ahead;
    std::map<qint64, qint64> m_covered;
    bool m_coveredFromStart = false;
    qint64 m_coveredFromStartUpTo = 0;

    QHash<QString, Narrative> m_narratives;
    // The narratives in the server's order: the newest page's, after those it no longer lists.
    std::vector<QString> m_order;
    QSet<QString> m_keyed;
    bool m_hasAnswers = false;
    // What each answer's events made so far, by its first event: an answer that only grew goes on
    // from it rather than from its first event again.
    struct Made {
        size_t events = 0;
        QString lastEventId;
        Entries rows;
    };
    mutable QHash<QString, Made> m_made;
};

} // namespace vexlor
