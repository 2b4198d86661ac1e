#pragma once

#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/sessions/ConversationLogKnowledge.h"
#include "VexlorOS/sessions/ConversationTranscriptEntry.h"
#include "VexlorOS/sessions/SortedDeque.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace vexlor {

// Text events without an item id all name the session's one row ("assistant-" + session). The
// server stores each answer later as a narrative under an id of its own. Which stored narrative is
// which answer is decided here by the log's order alone:
// - the events are kept by their place in the log and taken in that order; an answer is one start
//   to its end, whatever is stored meanwhile (words without a start begin one where none was
//   begun, or after the one begun without a start was stored);
// - events past a hole in what is known of the log begin answers of their own there: they show
//   as pieces of their answer, in order, and join it once a read covers the hole;
// - a stored narrative that arrives live has its place in the log: the server stores answers in
//   the order they were written, so it is the stored form of the earliest answer before it that has
//   none yet and whose words it can hold (an answer that ended, exactly its words; one still
//   written, words its text begins);
// - the other answers, in the log's order, take the narratives the server lists that no live
//   item and no event with an item id claimed. Words only hold a pair back: an answer that is
//   over (another followed, or it ended before a hole) pairs with a narrative holding exactly its
//   words; the last one, once the log is read whole and every narrative it could be (holding its
//   words, their start or more) holds the same words, with one holding its words or their start
//   (a page taken before it got this far), or more once it ended.
// An answer that no stored narrative claims shows on a row of its own: the last one on the
// session's row, an earlier one on the session's row id followed by "~" and its first event's id.
//
// Everything is kept up to date as it comes: an event in the log's order costs what it changes, an
// event that lands before others (a hole read, a place learnt late) remakes the answers from there
// on. What changed in the rows is taken with `takeChanges`.
class ConversationAnswerOrder {
public:
    using Entries = std::vector<ConversationTranscriptEntry>;

    static bool isUnkeyedText(const EventEnvelope &event);
    // A live transcript item that stores a narrative under its own id (`type` or `transcriptType`).
    static bool isStoredNarrative(const EventEnvelope &event);
    // The id a text event with its item id or a live stored narrative names (none for an answer's).
    static std::optional<QString> itemIdOf(const EventEnvelope &event);

    // ---- what is known of the log ----
    // An event of the session with its place in the log was taken in (any kind).
    void noteSeq(qint64 seq);
    // The live stream brought an event with its place `seq` in the log: an event it brings without
    // one comes after it. (Nothing: the stream starts again, after the end of the log known then.)
    void noteStreamPlace(std::optional<qint64> seq);
    // The stream starts again at `readClock` on the conversation's clock of reads: what it brought
    // without a place and may still be a copy of an event the log holds stays in doubt until a read
    // to the log's end asked for after that shows which it is.
    void noteStreamRestart(qint64 readClock);
    // Something the stream brought is in doubt until such a read.
    bool awaitsLogRead() const { return !m_stream.awaitingRead.empty(); }
    // The live stream brought this event (any kind, before it is taken).
    void noteStreamEvent(const EventEnvelope &event);
    // A read brought this event (any kind) with its place: what the stream brought after it comes
    // after that place.
    void notePlaced(const EventEnvelope &event);
    // A replay after `after` (nothing: from the log's beginning) brought the log's events up to
    // `upTo` without a break: every number in between that it did not bring is no event.
    // `reachesEnd`: the log ended there; otherwise more follows, and the log past `upTo` counts as
    // a hole until it is read.
    void noteCovered(std::optional<qint64> after, qint64 upTo, bool reachesEnd = true);
    std::optional<qint64> knownWholeUpTo() const { return m_log.knownWholeUpTo(); }
    bool hasHole() const { return m_log.hasHole(); }
    std::optional<qint64> lastSeq() const { return m_log.lastSeq(); }

    // ---- what comes in ----
    // A narrative's text event (with its item id or without, an answer's) or a live stored
    // narrative. False when it was kept already.
    bool take(const EventEnvelope &event);
    // An event taken before comes again with its place in the log (a live copy came without it).
    void reread(const EventEnvelope &event);
    // The rows of a transcript page, in the server's order: its narratives, and the prompts among
    // them (its other rows, and the session's own row, are passed over). `arrivedAt`: when the page
    // came, on the conversation's own clock of reads. `newestOnly`: the page holds the newest items
    // alone (it has a cursor to earlier ones): the answers that ended before the first prompt it
    // lists take none of its narratives listed after that prompt, and of them only the latest take
    // those listed before it, as many alike as it lists there; the older ones are older than it
    // reaches.
    void listed(const Entries &rows, std::optional<qint64> arrivedAt = std::nullopt, bool newestOnly = false);
    // A replay asked for at `askedAt` (the same clock) found the log ending at `end`: every
    // narrative of a page that came before it was asked for is the stored form of an answer begun
    // by then, not of one begun later.
    void noteLogEnd(qint64 end, qint64 askedAt);
    // The read of the log after the pages came was given up (its replay failed): what the events
    // made no longer waits for it.
    void noteReadGivenUp();

    // The live events taken next were heard at `readClock` on the conversation's clock of reads
    // (held back while a read went on): those heard before a page came came before it, whenever
    // they are taken. Nothing: heard as they are taken.
    void liveEventsHeardAt(std::optional<qint64> readClock) { m_heardAt = readClock; }
    // The conversation's clock of reads as it stands.
    void setReadClock(std::function<qint64()> now) { m_readClock = std::move(now); }

    // Whether the session runs: once it stopped, the last answer is written no further, whether its
    // end came or not (one interrupted never ends).
    void noteSessionRuns(bool runs);

    // While a conversation opens, the log read page after page: an answer begun in what is read
    // shows on the session's row only once the hold ends (each page would move that row on, and
    // every row after it with it). Those begun before stay as they are.
    void holdNewLastAnswer(bool hold);

    // Text events without item id were seen.
    bool hasAnswers() const { return m_hasAnswers; }
    // An answer with its place in the log has no stored narrative yet: neither a live item nor a
    // page read so far claimed it, and every stored narrative known is some answer's.
    bool awaitsStoredForm() const;

    // The rows shown (the transcript's) let go of their words when `release` is called with their
    // id, before the words grow: the rows are handed the grown words with the next changes.
    void setRowRelease(std::function<void(const QString &id)> release) { m_releaseRow = std::move(release); }

    // ---- what shows ----
    // The rows that changed since the last call: those to show (new or changed) and the ids of
    // those no longer shown. Every narrative's row is this order's: the answers', those written by
    // events with their ids, and those only stored.
    struct Changes {
        Entries rows;
        QSet<QString> gone;
        bool isEmpty() const { return rows.empty() && gone.isEmpty(); }
    };
    Changes takeChanges();
    // The row shown under `id`, when it is one of the answers' or of the narratives they may be.
    const ConversationTranscriptEntry *shownRow(const QString &id) const;
    // The row the last answer's events make so far (a long text's next delta grows it).
    const ConversationTranscriptEntry *openRow() const;
    // What the events of the narrative `id` (the session's row: the last answer) made so far.
    const ConversationTranscriptEntry *madeRow(const QString &id) const;

private:
    // By text, sorted, so that the texts that begin another are found (see `longestPrefix`).
    template <class T> using TextIndex = std::map<QString, T, std::less<>>;

    // A place in the log: the event's sequence, and for an event without one the order it came in
    // after the last sequence known then.
    using Key = std::pair<qint64, qint64>;

    // Where a kept text lies among `KeptTexts`' blocks.
    struct TextSpan {
        quint32 block = 0;
        quint32 from = 0;
        quint32 size = 0;
    };
    // The words and times of the kept text events, one after another in blocks of a few
    // kilobytes, never moved nor let go of while the conversation is open: a kept event holds where
    // its own are instead of strings of its own (each a block with its header, made by the stream's
    // reader, whose memory they would keep from going back). A long text keeps a block to itself,
    // the string it came in.
    class KeptTexts {
    public:
        TextSpan add(const QString &text);
        // A time: events that come together share one.
        TextSpan addTime(const QString &time);
        QStringView view(const TextSpan &span) const;
        // The text as a string: a long one's own, a short one copied out.
        QString string(const TextSpan &span) const;

    private:
        std::vector<QString> m_blocks;
        // The last block takes short texts still (it is no long text's own).
        bool m_filling = false;
        std::optional<TextSpan> m_lastTime;
    };
    // A live item storing a narrative: the narrative's id and its text as the item has it.
    struct StoredItem {
        QString id;
        QString text;
    };
    // What is kept of an event for as long as the conversation is open: what the fold of the
    // answers and the making of a narrative's words again read of it, and nothing more (the
    // envelope, the data's other members and the texts every event repeats are let go of).
    // (A live answer keeps one for every delta: its members are laid out without gaps.)
    struct Kept {
        // Its id (which `m_keyOf` looks it up by), a text event's "text" (empty when it has none)
        // and its time, in `m_texts`.
        TextSpan id;
        TextSpan text;
        TextSpan createdAt;
        EventType type{};
        // The narrative a text event with its item id writes: where `m_writers` holds its id
        // (`writesOf`); none, 0.
        quint32 writes = 0;
        // It came with its place in the log.
        bool durable = false;
        bool liveOnly = false;
        // A live stored narrative's.
        std::unique_ptr<const StoredItem> stored;
        // The order it came in, among everything taken.
        qint64 arrival = 0;
        // When a live event held back was heard, on the clock of reads (`notHeld`: taken as it
        // was heard).
        static constexpr qint64 notHeld = std::numeric_limits<qint64>::min();
        qint64 heardAt = notHeld;
    };
    // The ids of the narratives kept text events write, each once: the first is none.
    std::deque<QString> m_writers{QString()};
    QHash<QString, quint32> m_writerIndex;
    const QString &writesOf(const Kept &kept) const { return m_writers[kept.writes]; }
    quint32 writerOf(const QString &id);
    enum class Holding { none, rowless, streaming, exact };
    struct Answer {
        Key began;
        QString beganBy;
        bool started = false;
        // Began past a hole in what is known of the log.
        bool provisional = false;
        std::vector<Key> events;
        std::optional<ConversationTranscriptEntry> made;
        // Stored as this narrative by a live item in the log, at `storedAt`.
        QString storedAs;
        Key storedAt;
        // Paired with this narrative of a page.
        QString pageAs;
        // How the live items may claim it, and the text it is kept under for them and for pages.
        Holding holding = Holding::none;
        QString heldText;
        std::optional<QString> groupText;
        // As many answers alike as a page of the newest items lists stored forms of its group
        // before its first prompt follow it, and that prompt: it is older than the page reaches.
        bool olderThanNewest = false;
        QString shownId;
    };
    // A narrative its text events name by its id: those events in the log's order make its words.
    struct Written {
        std::vector<Key> events;
        std::optional<ConversationTranscriptEntry> made;
        // Its beginning is known: its start came, or the log before its first event is.
        bool whole = false;
        // The place of the last event `made` took.
        std::optional<Key> madeUpTo;
        // The last event that put other words in the place of those made before it.
        std::optional<Key> reworded;
        // `made` is every one of `events` applied in order to no row at all (not on a stored form).
        bool madeFromNothing = false;
    };
    struct Narrative {
        ConversationTranscriptEntry entry;
        // When the entry came, and the place in the log it holds every event up to (a live item's
        // own; a page's, the last the conversation knew of then).
        qint64 storedArrival = 0;
        std::optional<qint64> storedUpTo;
        // For a page's, the last place the conversation knew of when it came, whatever reads say since.
        std::optional<qint64> knownWhenStored;
        bool fromLiveItem = false;
        // The live item event the entry came with: the place it has in the log, as reads move it.
        QString itemEventId;
        // A page brought the entry at this time of the clock of reads, and no read of the log to its
        // end asked for since has come back: the page may hold more than the events read so far.
        std::optional<qint64> unreadSince;
        qint64 rank = 0;
        std::optional<qint64> listedAt;
        std::optional<qint64> storedBy;
        // A page of the newest items listed it after its first prompt, which the log holds here: it
        // is no stored form of an answer that ended before that prompt.
        std::optional<qint64> listedAfter;
        // The last page held the newest items alone and listed it before its first prompt.
        bool beforeNewestPrompt = false;
        std::optional<size_t> claimedBy;
        std::optional<size_t> takenBy;
        std::optional<QString> indexedText;
        bool free = false;
        qint64 freeRank = 0;
        bool shown = false;
        // The row last handed out under its id is `entry` as it stands: `m_shown` holds no copy of
        // it (see `keepShownCopy`).
        bool shownAsEntry = false;
    };

    KeptTexts m_texts;
    // A kept text event applied to `rows` as the row `rowId`'s.
    void applyKept(const Kept &kept, const QString &rowId, Entries &rows) const;

    // ---- the fold of the kept events, in the log's order ----
    Key placeFree(Key key);
    void move(const Key &from, const Key &to);
    void foldOn();
    void fold(const Key &key, const Kept &kept);
    void beginAnswer(const Key &key, const Kept &kept, bool provisional);
    void grow(size_t at, const Kept &kept);
    void letGoOfShown(const QString &id);
    // Before a narrative's entry changes: the row handed out as it stood is kept as a copy.
    void keepShownCopy(Narrative &narrative);
    // The row last handed out under `id` is handed out no more; false when there was none.
    bool forgetShown(const QString &id);
    // Undoes the fold from the answer the event at `key` belongs to on.
    void rewind(const Key &key);
    // The last event the fold takes (no narrative's with its id) before `key`.
    std::optional<Key> foldedBefore(const Key &key) const;
    // The narrative `id`'s words made again from its events, in the log's order.
    void rewrite(const QString &id);
    // Whether the narrative's events hold its words from their beginning.
    bool beginsWhole(const QString &id, const Written &written) const;
    // Whether the narrative's words go on from its stored form (a live item, or any form of one
    // whose beginning is unknown) rather than from its first event.
    bool goesOnFromStored(const QString &id, const Written &written) const;
    void noteRewording(Written &written, const Key &key, const Entries &made) const;
    // Whether the event at `key` comes before the narrative's stored form: the form holds it.
    bool before(const QString &id, const Key &key) const;
    std::optional<ConversationTranscriptEntry> writtenRow(const QString &id) const;
    // Whether that row changes once a read of the log to its end follows the narrative's page.
    bool rowTurnsOnUnreadPage(const QString &id) const;
    // Whether the stored form came after the event at `key`: it may hold all the event wrote.
    static bool cameBefore(const Kept &kept, const Narrative &form);
    bool cameAfter(const Narrative &form, const Key &key) const;
    // Events moved in the log: the answers and the narratives they write are made again.
    void remake(const std::vector<std::pair<Key, Key>> &moves);
    // Narratives whose beginning is in a hole of the log may begin whole once it is read.
    void recheckWhole();
    // A hole the fold stopped at may be filled now.
    void recheckBarrier();
    // Which events the stream brought without a place are in doubt now (see `m_uncertain`).
    void recheckUncertain();
    bool holeBefore(const Key &key, const std::optional<Key> &previous) const;
    // Whether the event at `key` is an answer's delta right after an answer's end.
    bool followsAnEnd(const Key &key) const;
    // Whether the last answer begun before `seq` (not one the words kept from `unplacedFrom` on
    // began themselves) began after `key` and has not ended before `seq`.
    bool beingWrittenAt(const Key &key, qint64 seq, const Key &unplacedFrom) const;
    // Where such a delta settled between the event at `key` and the one at `seq` goes: within the
    // last answer begun between them.
    // (`unplacedFrom`: where the stream stood when it came is unknown, and the words kept from there
    // on came without a place: it may have come before that answer began too.)
    Key withinAnswerBegunBefore(const Key &key, qint64 seq, std::optional<Key> unplacedFrom = std::nullopt) const;
    // Where the events the stream brought before the one at `seq`, settled now in their order, go.
    // `placeUnknown`: they were kept where the stream had brought no place yet.
    void placeAmongLost(const std::vector<Key> &settled, qint64 seq, std::vector<std::pair<Key, Key>> &moves,
                        bool placeUnknown = false) const;
    // Moves events to other places, the later first, and makes again what they made.
    void moveInOrder(std::vector<std::pair<Key, Key>> moves);
    std::optional<size_t> holderOf(const QString &stored) const;
    void claim(size_t at, const QString &narrativeId, const Key &key);
    void unclaim(size_t at);

    // ---- indexes, kept as answers and narratives change ----
    void reindex(size_t at);
    void unindex(size_t at);
    // Takes the answer out of the index of unclaimed answers it is held in.
    void dropHolding(size_t at);
    // An event with this item id wrote that narrative: it is no answer's stored form here.
    void keyed(const QString &itemId);
    void reindexNarrative(const QString &id);
    bool overAt(size_t at) const;
    size_t lastFinal() const { return m_final - 1; }
    // Pairs `at` with the page's narrative `id`, or takes the pair back, and nothing else.
    void pairPage(size_t at, const QString &id);
    void unpairPage(size_t at);
    // Takes the pair back because what made it changed: it is made again when the rows are taken.
    void releasePage(size_t at);
    void setFree(Narrative &narrative);
    void setFinal(size_t final);

    // ---- the pairs with the pages' narratives, made when the rows are taken ----
    // The answers over pair with the narratives holding their words, each group of answers alike
    // with the narratives that hold their words and no more of another group's.
    const QString *lastOverText() const;
    // The words of the last final answer while it is not over and no live item stored it.
    const QString *lastOpenWords() const;
    QString groupOf(const QString &text) const;
    void overTextChanged(const QString &text);
    void pairGroups();
    void pairGroup(const QString &text);
    // Whether the narrative is its group's only one, paired with the group's only answer, which it
    // may still be: pairing the group again would make that same pair and nothing else.
    bool pairedAlone(const Narrative &narrative) const;
    // The words an answer's events wrote, and whether a start or an end gave the first of them.
    struct Pieces {
        std::vector<QString> texts;
        bool begun = false;
    };
    Pieces piecesOf(const std::vector<Key> &events) const;
    // Whether a start or an end gave words of their own (else words streamed live only may come first).
    bool wordsBegun(const std::vector<Key> &events) const;
    bool holdsPieces(const QString &stored, const std::vector<Key> &events) const;
    void pairByPieces();
    void pairLast();
    bool openTo(const Narrative &narrative, const Answer &answer) const;
    // Whether the answer's end lies in the log before `place`.
    bool endedBefore(const Answer &answer, qint64 place) const;
    // A prompt's place in the log, from its live item.
    void notePromptPlace(const EventEnvelope &event);
    // Each narrative of the last page is bound by the place of the prompt listed before it, or of
    // one older than the page reaches.
    void boundListed();

    std::optional<ConversationTranscriptEntry> rowOf(size_t at) const;
    void dirty(size_t at) { m_dirtyAnswers.insert(at); }
    void dirtyNarrative(const QString &id) { m_dirtyNarratives.insert(id); }
    void dirtyText(const QString &text) { m_dirtyTexts.insert(text); }

    ConversationLogKnowledge m_log;
    std::optional<qint64> m_heardAt;
    std::function<qint64()> m_readClock;
    // When the last read to the log's end was asked for, on the clock of reads.
    std::optional<qint64> m_endReadAskedAt;
    // In the log's order. (A map: an event the stream brings without its place goes before those
    // a read placed after where the stream stands, however many there are.)
    std::map<Key, Kept> m_events;
    // By the id as `m_texts` keeps it (whose blocks never move): one copy of each id.
    QHash<QStringView, Key> m_keyOf;
    // Where the live stream stands in the log: after the place of the last event it brought with
    // one (or a read placed since), then the events it brought without a place since, in their order,
    // and the keys of those kept here.
    struct Floating {
        qint64 order = 0;
        // When it came, on the clock of reads.
        qint64 heard = 0;
        // Kept so: a read asked for after it came found the log ending before this place, and it
        // was placed by that. (`noRead`: no such read; a plain number, as one is kept for every
        // live delta.)
        static constexpr qint64 noRead = std::numeric_limits<qint64>::max();
        qint64 readBefore = noRead;
        bool placedByRead() const { return readBefore != noRead; }
        // A read placed here an event the stream brought after it without its place.
        qint64 comesBefore = noRead;
        // Kept at the end of the log known then: the stream had brought nothing with a place yet.
        bool guessed = false;
        // So, by a stream that started again since: it stays in doubt until a read to the log's end.
        bool beforeRestart = false;
    };
    // How many of the events the stream brought without a place since its last one with a place
    // that no kept event holds have their order kept.
    static constexpr size_t streamOrdersKept = 4096;
    struct Stream {
        std::optional<qint64> place;
        // The order the events it brought without a place came in. A kept one's is its
        // `Floating::order` (a live answer keeps one for every delta, and no second copy of its id);
        // the others' are here, by their ids, the oldest first in `ordered`.
        QHash<QString, qint64> order;
        std::deque<QString> ordered;
        // The last one, until it is kept or the next one comes.
        std::optional<std::pair<QString, qint64>> noted;
        qint64 next = 0;
        // (Sorted deques: a live answer adds one of each for every delta, at the end.)
        SortedDequeMap<Key, Floating> floating;
        // Of those, the ones that may be copies of events the log holds (see `recheckUncertain`),
        // and of them the ones the stream brought an event with a place after, with its place:
        // they may be copies of events between theirs and it while the log has a hole there.
        SortedDequeSet<Key> doubtable;
        SortedDequeMap<Key, qint64> passed;
        // Doubtable ones brought before the stream started again (when, on the clock of reads).
        SortedDequeMap<Key, qint64> awaitingRead;
    };
    Stream m_stream;
    void dropFloating(const Key &key);
    // The order the stream brought `id` in without a place, while it is known.
    std::optional<qint64> streamOrder(const QString &id) const;
    // Keeps that order for an event whose `Floating` no longer holds it (or that was not kept);
    // `id` is a string of its own, no part of the reader's block.
    void keepStreamOrder(QString id, qint64 order);
    void keepNotedOrder();
    // Of them, those that may be copies of events the stream lost: each stands apart, as past a
    // hole, until its place is known. Always the doubtable ones placed before the log's last known
    // event.
    std::set<Key> m_uncertain;
    qint64 m_unnumbered = 0;
    qint64 m_arrivals = 0;
    QString m_rowId;
    bool m_hasAnswers = false;

    std::vector<Answer> m_answers;
    // Answers before this index began before any hole: they are the log's, known whole.
    size_t m_final = 0;
    std::optional<Key> m_folded;
    std::optional<Key> m_barrier;
    // The live items' claims, in the fold's order.
    std::vector<std::pair<Key, size_t>> m_claims;

    // Unclaimed final answers, for the live items: the last one while it is written, those without
    // a row, and by their exact words those that are over.
    std::set<size_t> m_streamingUnclaimed;
    std::set<size_t> m_rowlessUnclaimed;
    TextIndex<std::set<size_t>> m_exactUnclaimed;
    // Unclaimed final answers that are over (but the last final one), by their words, for pages.
    TextIndex<std::set<size_t>> m_overByText;

    QHash<QString, Narrative> m_narratives;
    // The place in the log of each prompt's item (its first), and, of the last page when it held
    // the newest items alone, its first prompt, every prompt it listed, and its narratives (each
    // with whether it came after that first prompt).
    QHash<QString, qint64> m_promptPlaces;
    std::vector<QString> m_pagePrompts;
    QSet<QString> m_pagePromptIds;
    std::vector<std::pair<QString, size_t>> m_pageNarratives;
    bool m_listingUnbound = false;
    QHash<QString, Written> m_written;
    QSet<QString> m_notWhole;
    QSet<QString> m_keyed;
    qint64 m_nextRank = 0;
    // Narratives no live item claimed, by their text; those no answer took either, by rank. Nearly
    // every text is one narrative's: a node set costs that one node, where a hash set allocates a
    // block of dozens of slots for it.
    TextIndex<std::set<QString>> m_narrativesByText;
    std::set<std::pair<qint64, QString>> m_free;
    QString m_lastTook;
    std::vector<std::pair<qint64, QString>> m_awaitingStoredBy;
    QSet<QString> m_unreadPages;
    // Pages whose read was given up, by when they came: a later read to the end still tells what they hold.
    QHash<QString, qint64> m_pagesReadGivenUp;

    // What changed since the rows were last taken.
    std::set<size_t> m_dirtyAnswers;
    std::set<QString> m_dirtyNarratives;
    QSet<QString> m_dirtyTexts;
    bool m_dirtyLast = false;
    std::optional<QString> m_lastOverText;
    // Those words, while a narrative holds exactly them (see `takeChanges`).
    std::optional<QString> m_lastOpenWords;
    bool m_sessionRuns = true;
    // A narrative came free or an answer over lost its pair since `pairByPieces` last looked.
    bool m_piecesDirty = false;
    bool m_hadHole = true;
    std::optional<size_t> m_holdFrom;
    QSet<QString> m_dropped;
    // The rows last handed out, by id, but for the narratives shown as their entry stands
    // (`Narrative::shownAsEntry`): a long conversation's stored answers are not held twice.
    QHash<QString, ConversationTranscriptEntry> m_shown;
    std::function<void(const QString &id)> m_releaseRow;
};

} // namespace vexlor
