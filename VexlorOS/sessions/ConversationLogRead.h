#pragma once

#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/sessions/ConversationTranscriptEntry.h"

#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace vexlor {

// The session's event log read on after a transcript page, so that each narrative shows the
// session's text once, plus only what is newer. The replay may bring events the page saw already
// (a page carries no sequence), so while the read is open the events of every narrative the page
// placed remake it out of sight, from the row the page replaced, and the page's text stays on
// screen. A replay that reaches the end of the log shows what the log made of each narrative it
// touched (`finish`); an event from outside the replays leaves the page's text standing and keeps
// what the log made for the next read (`abandon`).
//
// Text events without an item id write the session's own row ("assistant-" + session), which the
// read treats as any row no page holds: ConversationAnswerOrder gives such an answer to its stored
// form by the server's order (the row then bears the narrative's id, see `renamed`), and adds that
// narrative's id to the answer's later events, which then come here as that narrative's.
//
// The caller merges the page after `beginPage`, hands every event to `absorb` before the rows
// take it, and ends the read with `finish` or `abandon`.
class ConversationLogRead {
public:
    using Entries = std::vector<ConversationTranscriptEntry>;

    bool isOpen() const { return m_open; }
    // A page is about to be merged into `rows`, and the log will be read on after it: opens the
    // read, or goes on with the open one. `rowIds`, when given, holds the id of every row (an id
    // stands on one row): the rows the page's narratives replace are then looked for from the
    // newest back, only as far as the oldest of them.
    void beginPage(const Entries &rows, const Entries &mapped, const QSet<QString> *rowIds = nullptr);
    // An event from outside the replays ends the read; the page's texts stand, what the log made
    // of them is kept for the next read. True when `rows` changed.
    bool abandon(Entries &rows);
    // The conversation's last event moved on outside a read (a live event with its place in the
    // log): what was kept no longer stands for the log up to it, and the rows, which may lack log
    // events the conversation never took in, are the page's and the live events' until a read
    // reaches the end of the log again. The next read starts from the rows.
    void logMovedOn();
    // An event without its place in the log is about to grow a narrative outside a read: the row
    // on screen goes on past the log's last event the conversation has, so what it is now is kept.
    void noteAhead(const EventEnvelope &event, const Entries &rows);
    // While the read is open, the event goes to the narratives as the log makes them; true when it
    // grows one that the rows on screen must then not take. `seenBefore`: the conversation took the
    // event in already (live), and a replay now brings it in the log's order.
    bool absorb(const EventEnvelope &event, bool seenBefore = false);
    // Whether the read is open and remakes the narrative `id`: its events then go to `made()`.
    bool remakes(const QString &id) const { return m_open && m_placed.contains(id); }
    const Entries &made() const { return m_made; }
    // A replay reached the end of the log: each narrative the page placed and the read's events
    // touched takes what the log made of it (one the log made no text for keeps the page's, one the
    // page's merge took off screen shows again). Ends the read. True when `rows` changed.
    bool finish(Entries &rows);
    // What `finish` may change among the rows: only the rows of `ids` (the narratives the read
    // remade and touched), and the rows it may add.
    struct Reach {
        QSet<QString> ids;
        Entries added;
    };
    Reach reach() const;
    // A row of the session's own (text without item id) took another id, or went: what the read
    // made or kept of it goes along.
    void renamed(const QString &from, const QString &to);
    // The session's own row `from` (shown as `row`, if it is) wrote the narrative `to`: what the log
    // made of it so far, in the read or kept for the next one, is what it made of `to`.
    void storedAs(const QString &from, const QString &to, const ConversationTranscriptEntry *row);
    void forget(const QString &id);

private:
    // While the read is open, `row` is what the log made of the placed narrative `id` so far.
    void madeFrom(const ConversationTranscriptEntry &row, const QString &id);
    void clearRead();
    void clearKept();

    bool m_open = false;
    // Narratives showing a page's text while the read remakes them.
    QSet<QString> m_placed;
    // What the read's events make: from the rows as they stood when a page placed them, from what
    // an interrupted read kept, or from nothing.
    Entries m_made;
    // The narratives the read's events touched.
    QSet<QString> m_touched;
    // Placed narratives remade from what an interrupted read kept: replayed events the
    // conversation took in live count for them too.
    QSet<QString> m_fromKept;
    // The events the made rows hold, so that none counts twice.
    QSet<QString> m_absorbed;
    // What the log had made of the narratives whose rows went on past it (an id without a row:
    // nothing), from an interrupted read or from events without their place in the log.
    QSet<QString> m_keptIds;
    // Whether each row on screen is what the log made of it up to the conversation's last event,
    // or went on past it only with live events the conversation took in (what is kept says where).
    bool m_rowsFollowLog = true;
    Entries m_kept;
    QSet<QString> m_keptAbsorbed;
};

} // namespace vexlor
