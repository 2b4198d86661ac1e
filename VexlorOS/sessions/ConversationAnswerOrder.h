#pragma once

#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/sessions/ConversationTranscriptEntry.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace vexlor {

// Where something stands in the server's order: the time the server gave it and, for an event,
// its place in the session's log.
struct ServerOrder {
    std::optional<qint64> msecs;
    std::optional<qint64> seq;

    static ServerOrder of(const EventEnvelope &event);
    static ServerOrder of(const QString &createdAt, std::optional<qint64> seq = std::nullopt);
    // Known to come before `other`: by the log's places when both have one, else by time. False
    // when the order cannot tell.
    bool before(const ServerOrder &other) const;
};

// Text events without an item id all write the session's one row ("assistant-" + session). The
// server stores each answer later as a narrative under an id of its own; this tells which stored
// narrative is which answer's by the server's order, never by what the screen showed:
// - a start begins an answer, and ends the one before it on the row, with or without a text (an
//   ended answer without stored form keeps its words on a row of its own);
// - an answer stored before the new answer's first event is an earlier answer, and never takes
//   the new answer's row or words;
// - a stored narrative, live or on a page, takes at once the row of the answer it is the stored
//   form of, and that answer's later events go to it (its id added to them).
// Where the order cannot tell (no time, or two answers begun before the narrative was stored), the
// narrative takes the answer whose text it begins, or is begun by, or one without text yet; of
// several, the one with the most text.
//
// Each event and each stored narrative costs the few answers that wait for their stored form.
class ConversationAnswerOrder {
public:
    // The rows, as the transcript keeps them.
    struct Rows {
        // A row of that id is there (cheap); the row itself (may walk the rows).
        std::function<bool(const QString &id)> has;
        std::function<const ConversationTranscriptEntry *(const QString &id)> find;
        // Gives the row `from` the id `to`; `ended`: its answer is over (it streams no more).
        std::function<void(const QString &from, const QString &to, bool ended)> rename;
        std::function<void(const QString &id)> remove;
    };
    explicit ConversationAnswerOrder(Rows rows) : m_rows(std::move(rows)) {}

    // A text event without item id about to reach the rows: the event they take, with the id of
    // its answer's stored form when there is one. May move the answer it ends to a row of its own.
    EventEnvelope route(const EventEnvelope &event);
    // The same for an event taken in before and now read again in the log's order; changes nothing.
    EventEnvelope reroute(const EventEnvelope &event) const;
    // An event taken in before, now read again in the log's order, that the rows must take again:
    // its answer was made anew from the log (see `route`). Asked once per event read again, which
    // the answer also takes as its own (its place in the log, its end).
    bool takesAgain(const EventEnvelope &event);
    // A text event with an item id: that narrative is its own answer's, no other's stored form.
    void keyed(const QString &itemId);
    // A narrative stored under its own id is about to reach the rows (a page, a live item): the
    // answer it is the stored form of gives it its row, which then bears its id. True when it did.
    bool stored(const ConversationTranscriptEntry &narrative, const ServerOrder &order);

    static bool isUnkeyedText(const EventEnvelope &event);

private:
    struct Answer {
        ServerOrder began;
        QString beganBy;
        std::optional<QString> storedAs;
        // Where its stored form stands (a live item has its place in the log).
        ServerOrder storedAt;
        // Begun by an event other than its start: the log may hold its beginning before it. The
        // events it took so far, and those to take again.
        bool begunUnseen = false;
        // Its end came, and no word after it: with the log's place of its last event seen.
        bool ended = false;
        std::optional<qint64> lastSeq;
        QSet<QString> taken;
    };
    // Answers by the time they began; an answer of unknown time sorts first.
    using Key = std::pair<qint64, qint64>;
    struct Waiting {
        QString rowId;
        ServerOrder began;
        // The words of an ended answer, which no longer change (a session row's are the row's).
        std::optional<QString> ended;
        // Its start was not seen: it may have begun before `began`.
        bool begunUnseen = false;
    };
    struct Unclaimed {
        ServerOrder order;
        QString text;
    };

    static void note(Answer &answer, const EventEnvelope &event);
    void end(const QString &rowId, const Answer &answer);
    void wait(const QString &rowId, const ServerOrder &began, bool begunUnseen,
              std::optional<QString> ended = std::nullopt);
    void unwait(const QString &rowId);
    // The first stored narrative no answer took, stored no earlier than `began` and fitting `text`.
    std::optional<QString> storedFormOf(const ServerOrder &began, const QString &text);
    void claim(const QString &storedId);

    Rows m_rows;
    // The answer each session row writes now.
    QHash<QString, Answer> m_current;
    // Events taken in before, for the answer the log then makes to take again when it brings them.
    QSet<QString> m_again;
    // Answers whose rows wait for their stored form: the session rows' and the ended ones'.
    std::map<Key, Waiting> m_waiting;
    QHash<QString, Key> m_waitingKey;
    qint64 m_serial = 0;
    // Stored narratives no answer without item id took yet, by time (unknown: last).
    std::map<std::pair<qint64, QString>, Unclaimed> m_unclaimed;
    QHash<QString, qint64> m_unclaimedAt;
    // Stored narratives known to be some answer's: taken, or written by events with their id.
    QSet<QString> m_claimed;
    // Where the narratives found as stored forms of answers beginning stand.
    QHash<QString, ServerOrder> m_claimedAt;
};

} // namespace vexlor
