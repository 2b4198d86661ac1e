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
// narrative is which answer's by the order the conversation read them in and the server's order,
// never by comparing the server's dates with each other:
// - a start begins an answer, and ends the one before it on the row, with or without a text (an
//   ended answer without stored form keeps its words on a row of its own);
// - the answers wait for their stored forms in the log's order, and the stored narratives no item
//   id claims are paired with them in the order the server lists them (a page's order, a live
//   item's place in the log); the text only confirms a pair: an ended answer's words are its
//   stored text, a streaming answer's begin it or are begun by it, and an answer without words yet
//   waits for them;
// - a narrative the conversation had read before an answer's first event (on a page whose log read
//   had ended, or live) is an earlier answer's: it never takes that answer's row or words. One read
//   with the answer's first events (the page of the same log read) may be its stored form, whatever
//   date it bears;
// - a stored narrative takes at once the row of the answer it is the stored form of, and that
//   answer's later events go to it (its id added to them).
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
        // The row `from` wrote what the row `to` (shown already) stores: the log read makes `to`
        // from what `from` shows, and `from` goes.
        std::function<void(const QString &from, const QString &to)> mergeInto;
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
    // A narrative stored under its own id is about to reach the rows (a page, or a live item with
    // its place in the log): the answer it is the stored form of gives it its row, which then bears
    // its id. True when it did. A narrative of a page stays open to the answers whose first events
    // come with it until `settle`; a live item is settled at once.
    bool stored(const ConversationTranscriptEntry &narrative, std::optional<qint64> seq, bool live);
    // A page was read, and the log is read on after it: until `settle`, an answer pairs only by
    // its whole words (its first events may be those of any answer the page holds).
    void readOpens() { m_readOpen = true; }
    // The log read after the pages read so far has ended: the answers still streaming pair by the
    // words they have, and the pages' narratives are earlier than every answer whose first event
    // comes from now on. `atLogEnd`: the read reached the end of the log, so a narrative holding
    // more than an answer's words is not its stored form.
    void settle(bool atLogEnd = false);

    static bool isUnkeyedText(const EventEnvelope &event);

private:
    struct Answer {
        ServerOrder began;
        // The conversation's reading when its first event came (see `settle`).
        qint64 beganRead = 0;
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
    struct Waiting {
        QString rowId;
        ServerOrder began;
        qint64 beganRead = 0;
        // The words of an ended answer, which no longer change (a session row's are the row's).
        std::optional<QString> ended;
        // Its start was not seen: it may have begun before `began`.
        bool begunUnseen = false;
    };
    struct Unclaimed {
        QString id;
        QString text;
        // A live item's place in the log.
        std::optional<qint64> seq;
        // The reading in which it became earlier than every answer begun since (see `settle`).
        std::optional<qint64> settledAt;
    };

    static void note(Answer &answer, const EventEnvelope &event);
    void end(const QString &rowId, const Answer &answer);
    void wait(const QString &rowId, const Answer &answer, std::optional<QString> ended = std::nullopt);
    void unwait(const QString &rowId);
    bool mayBeStoredFormOf(const Unclaimed &narrative, const Waiting &waiting) const;
    // Pairs the waiting answers with the stored narratives no answer took, in order. True when one
    // paired.
    bool pairUp();
    void pair(const Waiting &waiting, const Unclaimed &narrative);
    void claim(const QString &storedId);

    Rows m_rows;
    // The answer each session row writes now.
    QHash<QString, Answer> m_current;
    // The words of the answer an event is about to grow, for the pairing that event asks for.
    std::optional<std::pair<QString, QString>> m_growing;
    // Events taken in before, for the answer the log then makes to take again when it brings them.
    QSet<QString> m_again;
    // Answers whose rows wait for their stored form, in the order they began: the session rows'
    // and the ended ones'.
    std::map<qint64, Waiting> m_waiting;
    QHash<QString, qint64> m_waitingKey;
    qint64 m_serial = 0;
    // The conversation's reading: moves on each time narratives read become earlier than what comes.
    qint64 m_reading = 0;
    // Stored narratives no answer without item id took yet, in the order they were first read.
    std::map<qint64, Unclaimed> m_unclaimed;
    QHash<QString, qint64> m_unclaimedAt;
    // Narratives of pages whose log read has not ended.
    QSet<QString> m_unsettled;
    bool m_readOpen = false;
    // Pairing as a read that reached the end of the log ends, or as one a live event cut short.
    bool m_atLogEnd = false;
    bool m_readCutShort = false;
    // Narratives found earlier than every answer the conversation has and will read.
    QSet<QString> m_earlier;
    // Stored narratives known to be some answer's: taken, or written by events with their id.
    QSet<QString> m_claimed;
    // Where the narratives found as stored forms stand.
    QHash<QString, ServerOrder> m_claimedAt;
};

} // namespace vexlor
