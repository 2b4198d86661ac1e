#pragma once

#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/sessions/ConversationTranscriptEntry.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace vexlor {

// The session's event log read on from where the conversation stood, onto a transcript page that
// may already hold what those events made.
//
// A stored narrative is the text of every event the control plane had when it served the page.
// The conversation then replays the log after the last event it took in (from the first event
// when it has none), and those events may be ones the page saw: applied to the stored text they
// grow it again ("Hello" + "Hel" + "lo"). Which of them the page saw is written nowhere (a page
// carries no sequence), but this much is known: the conversation's own row, as it stood when the
// page arrived, is what the log made up to the conversation's last event (a narrative the page
// adds had no event before it), and a replay that reaches the end of the log, asked for after the
// page arrived, has seen every event the page saw.
//
// So from the page on, the events of each narrative the page placed go to that narrative as the
// log makes it from the conversation's own row (or from nothing), out of sight, and the page's
// text stays on screen. When a replay reaches the end of the log, each narrative those events
// touched takes the text the log made of it: the session's text once, plus only what is newer. A
// narrative no event touched keeps the page's. A read whose replay stops before the end (the log
// was longer than one replay page) goes on with the next replay.
//
// An event from outside the replays interrupts a read: the page's text stands, and later events
// continue it as they continue any narrative. The row on screen then holds more than the log made
// up to the conversation's last event (as it does after a live event without its place in the log
// outside a read), so what the log had made of it is kept: the next read remakes the narrative
// from that, with every replayed event after it, also the ones the conversation took in live
// before the replay brought them in the log's order (and the narratives the next page does not
// hold as well). What is kept stands for the log up to the conversation's last event, so it is
// dropped when that moves on outside a read (a live event with its place in the log); the rows,
// which may then lack log events the conversation never took in, are left to the pages until a
// read reaches the end of the log again.
//
// Text events without an item id make one narrative per session ("assistant-" and the session),
// which a page stores under an id of its own. While a read is open their row is made out of sight
// too, and when the read ends it joins the page's narrative whose text it begins or continues, as
// a live session's row gives way to the stored one; a row that matches none is a different answer
// and shows as it is. Once joined, the session's text events go on with that narrative, as they
// went on with their own row, until one starts a text of its own (a start that carries text).
//
// Every other row, and narratives the page did not place, take their events at once as before.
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
    // of them is kept for the next read, and the narratives without item id it made out of sight
    // join the page's or show. True when `rows` changed.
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
    // A replay reached the end of the log: each narrative the page placed and the read's events
    // touched takes what the log made of it (one the log made no text for keeps the page's, one the
    // page's merge took off screen shows again), and the narratives without item id join or show.
    // Ends the read. True when `rows` changed.
    bool finish(Entries &rows);
    // What `finish` and `abandon` may change among the rows: only the rows of `ids` (the
    // narratives the read remade and touched, those without item id it made, and the narratives
    // these may join), and the rows they may add.
    struct Reach {
        QSet<QString> ids;
        Entries added;
    };
    Reach reach() const;
    // The event as the rows take it: a text event without item id of a row that joined a page's
    // narrative goes to that narrative. Nothing when it goes where it says.
    std::optional<EventEnvelope> joined(const EventEnvelope &event);

private:
    // The narratives without item id made out of sight: each joins a placed one or shows.
    bool settleUnkeyed(Entries &rows, bool atLogEnd);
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
    // Narratives without item id the read makes out of sight.
    QSet<QString> m_unkeyed;
    // The page's narrative each row without item id joined.
    QHash<QString, QString> m_joinedTo;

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
