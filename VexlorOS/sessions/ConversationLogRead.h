#pragma once

#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/sessions/ConversationTranscriptEntry.h"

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
// was longer than one replay page) goes on with the next replay; one that an event from outside
// the replays interrupts is dropped: the page's text stands, and later events continue it as they
// continue any narrative.
//
// Every other row, and narratives the page did not place, take their events at once as before.
class ConversationLogRead {
public:
    using Entries = std::vector<ConversationTranscriptEntry>;

    bool isOpen() const { return m_open; }
    // A page is about to be merged into `rows`, and the log will be read on after it: opens the
    // read, or goes on with the open one.
    void beginPage(const Entries &rows, const Entries &mapped);
    // Drops the read; the page's texts stand.
    void abandon();
    // While the read is open, the event goes to the narratives as the log makes them; true when it
    // grows one the page placed, which the rows on screen must then not take.
    bool absorb(const EventEnvelope &event);
    // A replay reached the end of the log: each narrative the page placed and the read's events
    // touched takes what the log made of it (one the log made no text for keeps the page's). Ends
    // the read. The index of the first row changed; nothing when none was.
    std::optional<qsizetype> finish(Entries &rows);

private:
    bool m_open = false;
    // Narratives showing a page's text while the read remakes them.
    QSet<QString> m_placed;
    // What the read's events make: from the rows as they stood when a page placed them, or from nothing.
    Entries m_made;
    // The narratives the read's events touched.
    QSet<QString> m_touched;
};

} // namespace vexlor
