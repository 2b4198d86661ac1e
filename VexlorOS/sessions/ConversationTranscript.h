#pragma once

// moc cannot read the enumeration macros of these headers, and needs nothing from them.
#ifndef Q_MOC_RUN
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/TranscriptTypes.h"
#include "VexlorOS/sessions/ConversationAnswerOrder.h"
#include "VexlorOS/sessions/ConversationEntriesChange.h"
#include "VexlorOS/sessions/ConversationEventReducer.h"
#include "VexlorOS/sessions/ConversationPageMapping.h"
#include "VexlorOS/sessions/ConversationTranscriptEntry.h"
#include "VexlorOS/sessions/NarrativeStream.h"
#include "VexlorOS/sessions/TranscriptOrdering.h"
#endif

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace vexlor {

using ConversationEntries = std::vector<ConversationTranscriptEntry>;
using SuggestionPills = std::vector<SuggestionPillContent>;

// The rows of one open conversation and what they are made of: transcript pages, live events and
// the user's own prompts, answers and secret submissions. Keeps the answers and submitted secret
// fields it has seen, so that rows that arrive later show them too. Every assignment of the rows
// notifies (`entriesChanged`), and a change also says which rows changed (`entriesChangedAt`).
class ConversationTranscript : public QObject {
    Q_OBJECT

public:
    explicit ConversationTranscript(QObject *parent = nullptr);

    const ConversationEntries &entries() const { return m_entries; }
    const AskAnswers &askAnswers() const { return m_askAnswers; }
    const QSet<QString> &submittedSecretFieldIds() const { return m_submittedSecretFieldIds; }

    // ---- what comes in ----
    // One transcript page: its answers and stored secrets recorded, its rows merged in.
    void applyItems(const std::vector<TranscriptItem> &items);
    // The same for a page after which the log is read on from where the rows stand (`isReadingLog`
    // until a replay reaches its end). `arrivedAt`: when the page came, on the conversation's clock
    // of reads (see `noteLogEnd`). `newestOnly`: the page holds the newest items alone (it has a
    // cursor to earlier ones).
    void applyItemsBeforeLogRead(const std::vector<TranscriptItem> &items,
                                 std::optional<qint64> arrivedAt = std::nullopt, bool newestOnly = false);
    // The rows made of `items` elsewhere (mapItems on a worker thread), taken by the next page that
    // holds these items as they are.
    void takeMapped(const std::vector<TranscriptItem> &items, MappedItems mapped);
    // The items of `items` that the next page would make into rows again and keep (keepsMapping):
    // those not made before as they are now.
    std::vector<TranscriptItem> unmappedItems(const std::vector<TranscriptItem> &items) const;
    // How many stored items were made into rows here so far: an item of a page that comes again as
    // it was takes the row made of it the last time, or the one made for it on a worker.
    qsizetype itemsMapped() const { return m_itemsMapped; }
    // The answer or stored secret a live event reports, recorded for the next `normalize`.
    void recordEvent(const EventEnvelope &event);
    // The rows after one live event: a streamed delta in place where it can, a question asked once.
    void applyEvent(const EventEnvelope &event);
    // The cleaning that the long answer texts (`detail::longNarrativeText`) among `events` will
    // cost when they are applied next, in this order, to be done ahead on a worker: their rows'
    // answer events applied to copies of the rows as they are now. Nothing when none is long.
    std::optional<detail::NarrativeWork> narrativeWork(const std::vector<EventEnvelope> &events) const;
    // One row per question, in transcript order, the recorded answers and submitted fields applied.
    // Costs nothing when nothing changed since the last call.
    void normalize();

    // ---- the log read on after a page, and what the rows know of the log ----
    // A page was taken and no replay has reached the end of the log since (the page may be newer
    // than what the rows know of the log, or older).
    bool isReadingLog() const { return m_readingLog; }
    // The read after the page is given up (its replay failed): the pages' narratives show what
    // their events make, where it differs, without waiting for it.
    void abandonLogRead();
    // A replay reached the end of the log.
    void finishLogRead();
    // While a conversation opens and reads its log (see ConversationAnswerOrder::holdNewLastAnswer).
    void holdNewLastAnswer(bool hold);
    // Whether the session runs (see ConversationAnswerOrder::noteSessionRuns).
    void noteSessionRuns(bool runs);
    // An event of the session with its place in the log was taken in (before it is applied).
    void noteLogPlace(qint64 seq);
    // The stream starts again (see ConversationAnswerOrder::noteStreamRestart).
    void noteStreamRestart(qint64 readClock);
    bool streamAwaitsLogRead() const { return m_answers.awaitsLogRead(); }
    // When the live events taken next were heard (see ConversationAnswerOrder::liveEventsHeardAt).
    void liveEventsHeardAt(std::optional<qint64> readClock) { m_answers.liveEventsHeardAt(readClock); }
    void setReadClock(std::function<qint64()> now) { m_answers.setReadClock(std::move(now)); }
    void noteStreamEvent(const EventEnvelope &event);
    void noteReplayedEvent(const EventEnvelope &event);
    // A replay after `after` (nothing: from the beginning) brought the log whole up to `upTo`.
    // (`reachesEnd` false: the log goes on past `upTo`.)
    void noteLogRead(std::optional<qint64> after, qint64 upTo, bool reachesEnd = true);
    // A replay asked for at `askedAt` on the clock of reads found the log ending at `end`.
    void noteLogEnd(qint64 end, qint64 askedAt);
    // Where the rows know the log whole up to, and whether events were taken in past a hole in it
    // (see ConversationAnswerOrder).
    std::optional<qint64> logKnownWholeUpTo() const { return m_answers.knownWholeUpTo(); }
    bool logHasHole() const { return m_answers.hasHole(); }
    bool hasAnswersWithoutItemIds() const { return m_answers.hasAnswers(); }
    // See ConversationAnswerOrder::awaitsStoredForm.
    bool answerAwaitsStoredForm() const { return m_answers.awaitsStoredForm(); }
    // A replayed event the conversation took in before (live): it takes its place in the log.
    void rereadEvent(const EventEnvelope &event);
    // While a batch is open (a replay's events), the narratives change the rows once, when the
    // last batch ends. `AnswerBatch` holds one for its life.
    void beginAnswerBatch();
    void endAnswerBatch();
    class AnswerBatch {
    public:
        explicit AnswerBatch(ConversationTranscript &transcript) : m_transcript(transcript)
        {
            m_transcript.beginAnswerBatch();
        }
        ~AnswerBatch() { m_transcript.endAnswerBatch(); }
        AnswerBatch(const AnswerBatch &) = delete;
        AnswerBatch &operator=(const AnswerBatch &) = delete;

    private:
        ConversationTranscript &m_transcript;
    };

    // ---- the user's own ----
    // Marks the question of `entryId` answered; false when that row holds no question.
    bool recordAnswer(const QString &entryId, const std::vector<QString> &optionIds);
    // Marks a secret field submitted; without a field id, the one the row `entryId` asks for.
    void recordSecretSubmitted(const QString &entryId, const QString &fieldId);
    // Appends the prompt (trimmed, not blank) unless a prompt with its key or text is there; the
    // row the agent's reply follows. The first prompt echoed after a cut is the edit that replaces
    // the rows cut (see `truncate`).
    QString echoPrompt(const QString &trimmedText, const QString &idempotencyKey);
    // Takes back the prompt with this key; false when there is none.
    bool retractPrompt(const QString &idempotencyKey);
    // Cuts the rows from `fromEntryId` on, suggestion pills included, for an edit of that prompt;
    // false when there is no such row. Merges never remove, and a page read before the control
    // plane took the edit still holds the rows cut: they stay out of every page until one holds
    // the edit's prompt (the control plane then shows what it keeps, which the page decides) or
    // the control plane no longer holds them. Rows are known by their ids only.
    bool truncate(const QString &fromEntryId);
    // The edit did not go through: the rows it cut come back with the next page.
    void restoreCutRows();
    void removeSuggestionPills();

    // ---- readings ----
    // The pills of the newest pills row; none without one.
    SuggestionPills latestSuggestionPills() const;
    // The gate an unanswered question or an unsubmitted secret field sets, for the blocks allowed.
    std::optional<ConversationInteractionGate> pendingGate(bool asksQuestions, bool asksSecrets) const;
    // A question not answered or a secret field not submitted is among the rows (counted, not looked for).
    bool hasOpenRequest() const { return m_tally.openQuestions > 0 || m_tally.openSecretFields > 0; }
    std::optional<QString> lastUserPromptId() const;
    // True when a narrative with text follows the anchor row (the last prompt when it is gone).
    bool hasReply(const std::optional<QString> &anchorId) const;
    // The user spoke last (or nobody did) and no narrative streams yet.
    bool awaitsNarrative() const;

    static ConversationEntries markSecretFieldsSubmitted(ConversationEntries entries, const QSet<QString> &fieldIds);
    // The field ids of the page's "secret_stored" items.
    static QSet<QString> storedSecretFieldIds(const std::vector<TranscriptItem> &items);

Q_SIGNALS:
    void entriesChanged();
    // Beside every `entriesChanged` that altered the rows: which of them changed.
    void entriesChangedAt(vexlor::ConversationEntriesChange change);

private:
    void mergeItems(const std::vector<TranscriptItem> &items, bool beforeLogRead,
                    std::optional<qint64> arrivedAt = std::nullopt, bool newestOnly = false);
    void setEntries(ConversationEntries entries);
    // The rows from `from` on replaced by `rows`; those before it stay as they are.
    void setEntriesFrom(size_t from, ConversationEntries rows);
    // The rows before this one are in transcript order.
    size_t orderedRows() const;
    // After the rows were changed in place: the notifications, and what must be reconciled again.
    void noteChangedInPlace(const std::optional<ConversationEntriesChange> &change);
    void markUnreconciledFrom(qsizetype index);
    // The ids and the tally follow every change of the rows: in place for the rows an event
    // changed, counted again for a list assigned whole.
    void noteRows(ConversationEntries::const_iterator from, ConversationEntries::const_iterator to);
    void forgetRow(const ConversationTranscriptEntry &entry);
    void recountRows();
    void applyInPlace(const EventEnvelope &event);
    // The narrative's events with this id change a row of another kind (or one another kind of
    // event changed) as the plain reducer does, out of the answer order's hands.
    bool isOtherRow(const QString &id);
    void addAskedQuestion(const EventEnvelope &event);
    // What changed in the rows of the answers without item id, and of the narratives they may be
    // stored as (see ConversationAnswerOrder), put in place; nothing while a batch is open.
    void showAnswers();
    // The same after a page's merge placed the narratives of `placed` as the page has them.
    void showAnswersOver(const QSet<QString> &placed);
    void applyAnswerChanges(ConversationAnswerOrder::Changes changes);
    ConversationEntries::iterator rowWithId(const QString &id);
    // The row lets go of its words while the answer order grows them (see
    // ConversationAnswerOrder::setRowRelease).
    void releaseRowText(const QString &id);

    // Makes `items` into rows, taking the row made last time for an item that came before as it is.
    ConversationEntries mapPage(const std::vector<TranscriptItem> &items);
    // The page without the rows an edit cut, while it does not show the edit; it ends the cut
    // once a page shows the edit or holds none of them.
    std::vector<TranscriptItem> withoutCutRows(const std::vector<TranscriptItem> &items);

    ConversationEntries m_entries;
    // The items of the page read last that it keeps (keepsMapping) and the rows made of them (none:
    // an item that makes no row). A long answer is cleaned once, not again for each page that brings
    // it back (the first load and the catch-up right after it fetch the same page).
    struct MappedItem {
        TranscriptItem item;
        std::optional<ConversationTranscriptEntry> entry;
    };
    QHash<QString, MappedItem> m_mappedItems;
    qsizetype m_itemsMapped = 0;
    bool m_readingLog = false;
    QSet<QString> m_otherRowIds;
    ConversationAnswerOrder m_answers;
    int m_answerBatches = 0;
    QSet<QString> m_placedByPages;
    // The row the last event touched: the row an answer without item id is sought in next.
    size_t m_rowHint = 0;
    // The id of every row, so that an event for a new row does not look for it through all of them.
    QSet<QString> m_ids;
    // What the readings look for, counted, so that a long transcript is not walked for each event
    // to find that there is none.
    struct RowTally {
        int openQuestions = 0;
        int openSecretFields = 0;
        int pills = 0;
        int streamingNarratives = 0;
        // Rows that `normalize` reconciles: questions and secret fields, answered or not.
        int reconcilable = 0;
        ConversationEventReducer::MergeCandidates mergeCandidates;
        void count(const ConversationTranscriptEntry &entry, int by);
    };
    RowTally m_tally;
    AskAnswers m_askAnswers;
    QSet<QString> m_submittedSecretFieldIds;
    // The rows an edit cut that pages may still bring back, and the key of the prompt that
    // replaces them once it is echoed.
    struct EditCut {
        QSet<QString> rowIds;
        std::optional<QString> promptKey;
    };
    std::optional<EditCut> m_editCut;
    // The rows before this index are what `normalize` makes of them with the answers and submitted
    // fields recorded now: one row per question, answers and submissions applied, in order. Nothing
    // when all of them are.
    std::optional<qsizetype> m_unreconciledFrom = 0;
};

} // namespace vexlor
