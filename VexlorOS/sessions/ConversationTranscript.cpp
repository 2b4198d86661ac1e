#include "VexlorOS/sessions/ConversationTranscript.h"

#include "VexlorOS/model/JSONReaders.h"
#include "VexlorOS/sessions/ConversationEventReducer.h"
#include "VexlorOS/sessions/ConversationV2MetaParser.h"

#include <QDateTime>

#include <algorithm>
#include <iterator>
#include <utility>

using namespace Qt::StringLiterals;

namespace vexlor {
namespace {

// How many of the newest rows an event is compared over; an event that touches an older row
// reports a reset. Live events nearly always change the last few rows.
constexpr qsizetype eventWindow = 256;

bool needsReconciling(const ConversationTranscriptEntry &entry)
{
    return entry.v2 && (entry.v2->asClarifyingQuestion() || entry.v2->asSecretField());
}

} // namespace

ConversationTranscript::ConversationTranscript(QObject *parent) : QObject(parent)
{
    m_answers.setRowRelease([this](const QString &id) { releaseRowText(id); });
}

void ConversationTranscript::releaseRowText(const QString &id)
{
    // The answer order hands the row its grown words in this same turn (its changes are taken as
    // soon as it took the event); a batch takes them only at its end, so its rows keep theirs.
    if (m_answerBatches > 0)
        return;
    const auto row = rowWithId(id);
    if (row == m_entries.end())
        return;
    row->text = QString();
    row->rawBuf.reset();
    row->streamCache.reset();
}

ConversationEntries::iterator ConversationTranscript::rowWithId(const QString &id)
{
    if (!m_ids.contains(id))
        return m_entries.end();
    if (m_rowHint < m_entries.size() && m_entries[m_rowHint].id == id)
        return m_entries.begin() + qsizetype(m_rowHint);
    // The rows sought are nearly always among the newest.
    const auto found = std::find_if(m_entries.rbegin(), m_entries.rend(),
                                    [&](const ConversationTranscriptEntry &e) { return e.id == id; });
    return found == m_entries.rend() ? m_entries.end() : std::prev(found.base());
}

void ConversationTranscript::showAnswers()
{
    if (m_answerBatches > 0)
        return;
    applyAnswerChanges(m_answers.takeChanges());
}

void ConversationTranscript::applyAnswerChanges(ConversationAnswerOrder::Changes changes)
{
    if (!m_otherRowIds.isEmpty()) {
        std::erase_if(changes.rows,
                      [&](const ConversationTranscriptEntry &row) { return m_otherRowIds.contains(row.id); });
        changes.gone.removeIf([&](const QString &id) { return m_otherRowIds.contains(id); });
    }
    if (changes.isEmpty())
        return;
    // A row that changes where it stands, strictly between its neighbours (an answer whose words
    // grow, a stored form taking its row), is replaced in place, and one handed back as it stands
    // (a page's narrative the merge placed as the answers show it) is left as it is: the rows
    // after them are neither copied nor compared, however many they are. Each is sought by its
    // place among the rows in order (those a page merged a moment ago too, until they are
    // reconciled), past the one before it.
    std::sort(changes.rows.begin(), changes.rows.end(), transcriptOrderLess);
    const size_t ordered = orderedRows();
    const size_t sortedEnd = size_t(std::is_sorted_until(m_entries.begin() + qsizetype(ordered == 0 ? 0 : ordered - 1),
                                                         m_entries.end(), transcriptOrderLess) -
                                    m_entries.begin());
    size_t searchFrom = 0;
    bool changedInPlace = false;
    auto left = changes.rows.begin();
    for (ConversationTranscriptEntry &row : changes.rows) {
        const size_t place =
            size_t(std::lower_bound(m_entries.begin() + qsizetype(searchFrom), m_entries.begin() + qsizetype(sortedEnd),
                                    row, transcriptOrderLess) -
                   m_entries.begin());
        searchFrom = place;
        std::optional<size_t> index;
        if (place < sortedEnd && m_entries[place].id == row.id)
            index = place;
        else if (place > 0 && m_entries[place - 1].id == row.id)
            index = place - 1;
        if (index && !changes.gone.contains(row.id) &&
            (*index == 0 || transcriptOrderLess(m_entries[*index - 1], row)) &&
            (*index + 1 == m_entries.size() || transcriptOrderLess(row, m_entries[*index + 1]))) {
            if (!(m_entries[*index] == row)) {
                forgetRow(m_entries[*index]);
                m_entries[*index] = std::move(row);
                noteRows(m_entries.begin() + qsizetype(*index), m_entries.begin() + qsizetype(*index) + 1);
                m_rowHint = *index;
                const ConversationEntriesChange change{ConversationEntriesChange::Kind::changed, qsizetype(*index)};
                if (m_tally.reconcilable > 0) {
                    noteChangedInPlace(change);
                } else {
                    // In order between its neighbours, among rows none of which `normalize`
                    // reconciles: there is nothing to reconcile from it on (a replay pairing the
                    // answers of a long log would have every row after each one checked again).
                    Q_EMIT entriesChanged();
                    Q_EMIT entriesChangedAt(change);
                }
                changedInPlace = true;
            }
            continue;
        }
        if (&*left != &row)
            *left = std::move(row);
        ++left;
    }
    changes.rows.erase(left, changes.rows.end());
    if (changes.isEmpty()) {
        // Nothing moved. (Rows handed back as they stood are heard of all the same.)
        if (!changedInPlace)
            noteChangedInPlace(std::nullopt);
        return;
    }
    // Otherwise only the rows from the first one the changes reach are copied, merged and compared.
    QSet<QString> touched = changes.gone;
    for (const ConversationTranscriptEntry &row : changes.rows)
        touched.insert(row.id);
    qsizetype present = 0;
    for (const QString &id : std::as_const(touched))
        present += m_ids.contains(id) ? 1 : 0;
    size_t from = m_entries.size();
    for (size_t at = m_entries.size(); at-- > 0 && present > 0;) {
        if (touched.contains(m_entries[at].id)) {
            from = at;
            --present;
        }
    }
    for (const ConversationTranscriptEntry &row : changes.rows) {
        const auto place =
            std::upper_bound(m_entries.begin(), m_entries.begin() + qsizetype(ordered), row, transcriptOrderLess);
        from = std::min(from, size_t(place - m_entries.begin()));
    }
    ConversationEntries kept;
    kept.reserve(m_entries.size() - from + changes.rows.size());
    for (size_t at = from; at < m_entries.size(); ++at) {
        if (!touched.contains(m_entries[at].id))
            kept.push_back(m_entries[at]);
    }
    ConversationEntries rows;
    if (std::is_sorted(kept.begin(), kept.end(), transcriptOrderLess)) {
        rows.reserve(kept.size() + changes.rows.size());
        std::merge(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()),
                   std::make_move_iterator(changes.rows.begin()), std::make_move_iterator(changes.rows.end()),
                   std::back_inserter(rows), transcriptOrderLess);
    } else {
        rows = std::move(kept);
        rows.insert(rows.end(), std::make_move_iterator(changes.rows.begin()),
                    std::make_move_iterator(changes.rows.end()));
        sortTranscriptEntries(rows);
    }
    setEntriesFrom(from, std::move(rows));
}

void ConversationTranscript::beginAnswerBatch()
{
    ++m_answerBatches;
}

void ConversationTranscript::endAnswerBatch()
{
    if (--m_answerBatches == 0)
        showAnswersOver(std::exchange(m_placedByPages, {}));
}

void ConversationTranscript::noteLogPlace(qint64 seq)
{
    m_answers.noteSeq(seq);
    showAnswers();
}

void ConversationTranscript::noteStreamRestart(qint64 readClock)
{
    m_answers.noteStreamRestart(readClock);
    showAnswers();
}

void ConversationTranscript::noteStreamEvent(const EventEnvelope &event)
{
    m_answers.noteStreamEvent(event);
    showAnswers();
}

void ConversationTranscript::noteReplayedEvent(const EventEnvelope &event)
{
    m_answers.notePlaced(event);
    showAnswers();
}

void ConversationTranscript::noteLogEnd(qint64 end, qint64 askedAt)
{
    m_answers.noteLogEnd(end, askedAt);
    showAnswers();
}

void ConversationTranscript::noteLogRead(std::optional<qint64> after, qint64 upTo, bool reachesEnd)
{
    m_answers.noteCovered(after, upTo, reachesEnd);
    showAnswers();
}

void ConversationTranscript::setEntries(ConversationEntries entries)
{
    setEntriesFrom(0, std::move(entries));
}

void ConversationTranscript::setEntriesFrom(size_t from, ConversationEntries rows)
{
    // Callers hand in new rows and leave `m_entries` as it was, so the two compare here. The rows
    // before the first that differs are as they were: they are neither reconciled nor counted again.
    from = std::min(from, m_entries.size());
    const std::span<const ConversationTranscriptEntry> before = std::span(m_entries).subspan(from);
    const size_t same = from + ConversationEntriesChange::samePrefix(before, rows);
    std::optional<ConversationEntriesChange> change = ConversationEntriesChange::between(before, rows, same - from);
    // The change as the whole list has it: the rows before `from` are kept.
    if (change && from > 0)
        change = ConversationEntriesChange::after(*change, qsizetype(from), before.empty());
    if (change) {
        for (auto it = m_entries.begin() + qsizetype(same); it != m_entries.end(); ++it)
            forgetRow(*it);
        noteRows(rows.begin() + qsizetype(same - from), rows.end());
    }
    if (from == 0) {
        m_entries = std::move(rows);
    } else {
        m_entries.erase(m_entries.begin() + qsizetype(from), m_entries.end());
        m_entries.insert(m_entries.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    if (change)
        markUnreconciledFrom(qsizetype(same));
    Q_EMIT entriesChanged();
    if (change)
        Q_EMIT entriesChangedAt(*change);
}

size_t ConversationTranscript::orderedRows() const
{
    return m_unreconciledFrom ? std::min(size_t(*m_unreconciledFrom), m_entries.size()) : m_entries.size();
}

void ConversationTranscript::RowTally::count(const ConversationTranscriptEntry &entry, int by)
{
    ConversationEventReducer::countMergeCandidate(entry, mergeCandidates, by);
    if (entry.type == TranscriptItemType::assistantNarrative && entry.isStreaming)
        streamingNarratives += by;
    if (needsReconciling(entry))
        reconcilable += by;
    if (!entry.v2)
        return;
    if (const ClarifyingQuestionContent *question = entry.v2->asClarifyingQuestion())
        openQuestions += question->answeredOptionIds.empty() ? by : 0;
    else if (const SecretFieldContent *field = entry.v2->asSecretField())
        openSecretFields += field->isSubmitted ? 0 : by;
    else if (entry.v2->asSuggestionPills())
        pills += by;
}

void ConversationTranscript::noteRows(ConversationEntries::const_iterator from, ConversationEntries::const_iterator to)
{
    m_ids.reserve(m_ids.size() + qsizetype(to - from));
    for (auto it = from; it != to; ++it) {
        m_ids.insert(it->id);
        m_tally.count(*it, 1);
    }
}

void ConversationTranscript::forgetRow(const ConversationTranscriptEntry &entry)
{
    m_ids.remove(entry.id);
    m_tally.count(entry, -1);
}

void ConversationTranscript::recountRows()
{
    m_ids.clear();
    m_tally = {};
    noteRows(m_entries.begin(), m_entries.end());
}

void ConversationTranscript::markUnreconciledFrom(qsizetype index)
{
    m_unreconciledFrom = std::min(m_unreconciledFrom.value_or(index), index);
}

void ConversationTranscript::noteChangedInPlace(const std::optional<ConversationEntriesChange> &change)
{
    if (change)
        markUnreconciledFrom(change->kind == ConversationEntriesChange::Kind::reset ? 0 : change->index);
    Q_EMIT entriesChanged();
    if (change)
        Q_EMIT entriesChangedAt(*change);
}

// ---- what comes in ----

void ConversationTranscript::applyItems(const std::vector<TranscriptItem> &items)
{
    mergeItems(items, false);
}

void ConversationTranscript::applyItemsBeforeLogRead(const std::vector<TranscriptItem> &items,
                                                     std::optional<qint64> arrivedAt, bool newestOnly)
{
    mergeItems(items, true, arrivedAt, newestOnly);
}

void ConversationTranscript::takeMapped(const std::vector<TranscriptItem> &items, MappedItems mapped)
{
    for (size_t i = 0; i < items.size() && i < mapped.size(); ++i)
        m_mappedItems.insert(items[i].id, MappedItem{items[i], std::move(mapped[i])});
}

std::vector<TranscriptItem> ConversationTranscript::unmappedItems(const std::vector<TranscriptItem> &items) const
{
    std::vector<TranscriptItem> unmapped;
    for (size_t i = 0; i < items.size(); ++i) {
        const TranscriptItem &item = items[i];
        if (!keepsMapping(items, i))
            continue;
        const auto before = m_mappedItems.constFind(item.id);
        if (before == m_mappedItems.cend() || !(before->item == item))
            unmapped.push_back(item);
    }
    return unmapped;
}

ConversationEntries ConversationTranscript::mapPage(const std::vector<TranscriptItem> &items)
{
    ConversationEntries mapped;
    mapped.reserve(items.size());
    QHash<QString, MappedItem> kept;
    kept.reserve(qsizetype(std::min(items.size(), keptMappingNewest)));
    for (size_t i = 0; i < items.size(); ++i) {
        const TranscriptItem &item = items[i];
        // Compared whole: the same text is the same characters (a page decoded again holds a copy).
        const auto before = m_mappedItems.constFind(item.id);
        std::optional<ConversationTranscriptEntry> entry;
        if (before != m_mappedItems.cend() && before->item == item) {
            entry = before->entry;
        } else {
            entry = ConversationEventReducer::entry(item, false);
            ++m_itemsMapped;
        }
        if (!keepsMapping(items, i)) {
            if (entry)
                mapped.push_back(std::move(*entry));
            continue;
        }
        if (entry)
            mapped.push_back(*entry);
        kept.insert(item.id, MappedItem{item, std::move(entry)});
    }
    m_mappedItems = std::move(kept);
    return mapped;
}

std::vector<TranscriptItem> ConversationTranscript::withoutCutRows(const std::vector<TranscriptItem> &items)
{
    const auto isEditPrompt = [key = m_editCut->promptKey](const TranscriptItem &item) {
        if (!key || item.type != TranscriptItemType::userPrompt)
            return false;
        const QString *messageId = item.meta ? json::stringAt(*item.meta, u"messageId"_s) : nullptr;
        return item.id == *key || (messageId && *messageId == *key);
    };
    if (std::any_of(items.begin(), items.end(), isEditPrompt)) {
        // Read after the control plane took the edit: the page is what it keeps.
        m_editCut.reset();
        return items;
    }
    std::vector<TranscriptItem> kept;
    kept.reserve(items.size());
    QSet<QString> stillHeld;
    for (const TranscriptItem &item : items) {
        if (m_editCut->rowIds.contains(item.id))
            stillHeld.insert(item.id);
        else
            kept.push_back(item);
    }
    // A row cut that the page no longer holds is gone from the control plane too.
    m_editCut->rowIds = std::move(stillHeld);
    if (m_editCut->rowIds.isEmpty())
        m_editCut.reset();
    return kept;
}

void ConversationTranscript::mergeItems(const std::vector<TranscriptItem> &pageItems, bool beforeLogRead,
                                        std::optional<qint64> arrivedAt, bool newestOnly)
{
    // Only while an edit's cut is held is the page copied.
    const bool cutHeld = m_editCut.has_value();
    const std::vector<TranscriptItem> uncut = cutHeld ? withoutCutRows(pageItems) : std::vector<TranscriptItem>();
    const std::vector<TranscriptItem> &items = cutHeld ? uncut : pageItems;
    // An answer or a stored secret the rows did not know of may concern any row; otherwise only the
    // rows the page changes need reconciling (`setEntries` marks them).
    bool learned = false;
    for (auto &[questionId, optionIds] : askAnswersFromItems(items)) {
        auto known = m_askAnswers.find(questionId);
        if (known != m_askAnswers.end() && known->second == optionIds)
            continue;
        m_askAnswers[questionId] = optionIds;
        learned = true;
    }
    for (const QString &fieldId : storedSecretFieldIds(items))
        if (!m_submittedSecretFieldIds.contains(fieldId)) {
            m_submittedSecretFieldIds.insert(fieldId);
            learned = true;
        }
    if (learned)
        markUnreconciledFrom(0);

    ConversationEntries mapped = mapPage(items);
    if (beforeLogRead)
        m_readingLog = true;
    // The page's stored narratives are the answer order's to show (with what their events write,
    // or as the answers they are the stored forms of): the merge places them as the page has them,
    // then the answer order's rows take their place where they differ. The answer order picks them
    // out of the page's rows itself: they are not copied for it.
    QSet<QString> shownByAnswers;
    for (const ConversationTranscriptEntry &entry : mapped) {
        if (entry.type != TranscriptItemType::assistantNarrative || entry.id.startsWith(u"assistant-"_s))
            continue;
        shownByAnswers.insert(entry.id);
    }
    m_answers.listed(mapped, arrivedAt, newestOnly);
    // A page of recent rows is merged into the newest rows: the older ones are neither copied nor
    // compared.
    const size_t from =
        ConversationEventReducer::mergeReach(m_entries, mapped, m_ids, m_tally.mergeCandidates, orderedRows());
    if (from > 0) {
        if (std::optional<ConversationEntries> newest =
                ConversationEventReducer::mergeFrom(m_entries, from, mapped, true)) {
            setEntriesFrom(from, std::move(*newest));
            showAnswersOver(shownByAnswers);
            return;
        }
    }
    // The merge works on a copy (the rows compare with it) that has room for the page already: the
    // copy is not moved again to grow.
    ConversationEntries rows;
    rows.reserve(m_entries.size() + mapped.size());
    rows.assign(m_entries.begin(), m_entries.end());
    setEntries(ConversationEventReducer::merge(std::move(rows), std::move(mapped), &m_ids, true));
    showAnswersOver(shownByAnswers);
}

void ConversationTranscript::showAnswersOver(const QSet<QString> &placed)
{
    if (m_answerBatches > 0) {
        // Put in place with the batch's other changes.
        m_placedByPages.unite(placed);
        return;
    }
    ConversationAnswerOrder::Changes changes = m_answers.takeChanges();
    QSet<QString> changed;
    for (const ConversationTranscriptEntry &row : changes.rows)
        changed.insert(row.id);
    for (const QString &id : placed) {
        if (changed.contains(id) || changes.gone.contains(id))
            continue;
        const ConversationTranscriptEntry *shown = m_answers.shownRow(id);
        const auto row = rowWithId(id);
        if (!shown)
            changes.gone.insert(id);
        else if (row == m_entries.end() || !(*row == *shown))
            changes.rows.push_back(*shown);
    }
    applyAnswerChanges(std::move(changes));
}

void ConversationTranscript::recordEvent(const EventEnvelope &event)
{
    if (event.type == EventType::secretStored) {
        if (const QString *fieldId = json::stringAt(event.data, u"fieldId"_s); fieldId && !fieldId->isEmpty()) {
            m_submittedSecretFieldIds.insert(*fieldId);
            markUnreconciledFrom(0);
        }
    } else if (event.type == EventType::questionAnswered) {
        if (std::optional<AskAnswer> answer = askAnswerFromMeta(event.data)) {
            m_askAnswers[answer->first] = answer->second;
            markUnreconciledFrom(0);
        }
    }
}

void ConversationTranscript::applyEvent(const EventEnvelope &event)
{
    // A narrative's text and its live stored form: what it shows is made from the log's order
    // (ConversationAnswerOrder), unless its id names a row of another kind, which the text changes
    // as it stands.
    if (ConversationEventReducer::narrativeRowId(event) || ConversationAnswerOrder::isStoredNarrative(event)) {
        if (const std::optional<QString> id = ConversationAnswerOrder::itemIdOf(event); !id || !isOtherRow(*id)) {
            if (m_answers.take(event))
                showAnswers();
            return;
        }
    }
    // A narrative's row that another kind of event changed is no longer the answer order's.
    const QString *itemId = json::stringAt(event.data, u"itemId"_s);
    const bool namesAnswerRow = itemId && !m_otherRowIds.contains(*itemId) && m_answers.shownRow(*itemId);
    applyInPlace(event);
    if (namesAnswerRow) {
        const auto row = rowWithId(*itemId);
        const ConversationTranscriptEntry *shown = m_answers.shownRow(*itemId);
        if (row == m_entries.end() || !shown || !(*row == *shown))
            m_otherRowIds.insert(*itemId);
    }
    if (event.type == EventType::questionAsked)
        addAskedQuestion(event);
}

bool ConversationTranscript::isOtherRow(const QString &id)
{
    if (m_otherRowIds.contains(id))
        return true;
    if (!m_ids.contains(id) || m_answers.shownRow(id))
        return false;
    const auto row = rowWithId(id);
    if (row == m_entries.end() || row->type == TranscriptItemType::assistantNarrative)
        return false;
    m_otherRowIds.insert(id);
    return true;
}

std::optional<detail::NarrativeWork>
ConversationTranscript::narrativeWork(const std::vector<EventEnvelope> &events) const
{
    QSet<QString> ids;
    for (const EventEnvelope &event : events) {
        const QString *text = json::stringAt(event.data, u"text"_s);
        if (!text || text->size() < detail::longNarrativeText)
            continue;
        if (std::optional<QString> id = ConversationEventReducer::narrativeRowId(event))
            ids.insert(*id);
    }
    if (ids.isEmpty())
        return std::nullopt;
    std::vector<EventEnvelope> answerEvents;
    for (const EventEnvelope &event : events) {
        if (std::optional<QString> id = ConversationEventReducer::narrativeRowId(event); id && ids.contains(*id))
            answerEvents.push_back(event);
    }
    // The rows those events will grow: what the narratives' events made so far (a start without an
    // item id begins a new answer, on a row of its own).
    std::vector<ConversationTranscriptEntry> rows;
    for (const QString &id : std::as_const(ids)) {
        const auto first = std::find_if(answerEvents.begin(), answerEvents.end(), [&](const EventEnvelope &event) {
            return ConversationEventReducer::narrativeRowId(event) == id;
        });
        if (first->type == EventType::assistantTextStart && ConversationAnswerOrder::isUnkeyedText(*first))
            continue;
        if (const ConversationTranscriptEntry *made = m_answers.madeRow(id))
            rows.push_back(*made);
    }
    return [rows = std::move(rows), answerEvents = std::move(answerEvents)]() mutable {
        return detail::PreparedNarratives::record([&] {
            for (const EventEnvelope &event : answerEvents)
                ConversationEventReducer::applyInPlace(event, rows);
        });
    };
}

void ConversationTranscript::applyInPlace(const EventEnvelope &event)
{
    // Only the newest rows are kept aside to compare with: the rows before the first one the event
    // touched are as they were, so a long transcript is neither copied nor compared whole.
    const qsizetype window = std::max<qsizetype>(0, qsizetype(m_entries.size()) - eventWindow);
    const ConversationEntries newestBefore(m_entries.begin() + window, m_entries.end());
    const std::optional<qsizetype> touched = ConversationEventReducer::applyInPlace(event, m_entries, &m_ids);
    if (!touched) {
        Q_EMIT entriesChanged();
        return;
    }
    m_rowHint = size_t(*touched);
    if (*touched < window) {
        recountRows();
        noteChangedInPlace(ConversationEntriesChange{});
        return;
    }
    for (const ConversationTranscriptEntry &entry : newestBefore)
        forgetRow(entry);
    noteRows(m_entries.begin() + window, m_entries.end());
    std::optional<ConversationEntriesChange> change = ConversationEntriesChange::between(
        newestBefore, std::span<const ConversationTranscriptEntry>(m_entries).subspan(size_t(window)));
    if (change && window > 0)
        change = ConversationEntriesChange::after(*change, window, newestBefore.empty());
    noteChangedInPlace(change);
}

void ConversationTranscript::addAskedQuestion(const EventEnvelope &event)
{
    const JSONObject &data = event.data;
    std::optional<QString> text = json::optionalStringAt(data, u"prompt"_s);
    if (!text)
        text = json::optionalStringAt(data, u"text"_s);
    const std::optional<ConversationV2Content> block =
        ConversationV2MetaParser::parse(data, u"clarifying_question"_s, text);
    const ClarifyingQuestionContent *question = block ? block->asClarifyingQuestion() : nullptr;
    if (!question)
        return;
    const bool known = std::any_of(m_entries.begin(), m_entries.end(), [&](const ConversationTranscriptEntry &e) {
        const ClarifyingQuestionContent *other = e.v2 ? e.v2->asClarifyingQuestion() : nullptr;
        return other && other->questionId == question->questionId;
    });
    if (known)
        return;
    ConversationTranscriptEntry entry;
    entry.id = json::optionalStringAt(data, u"itemId"_s).value_or(event.id);
    entry.type = TranscriptItemType::clarifyingQuestion;
    entry.text = question->prompt;
    entry.createdAt = event.createdAt;
    entry.v2 = *block;
    entry.isStreaming = false;
    ConversationEntries next = m_entries;
    next.push_back(std::move(entry));
    setEntries(std::move(next));
}

void ConversationTranscript::normalize()
{
    if (!m_unreconciledFrom)
        return;
    // Rows that are neither questions nor secret fields come out of the reconciling as they went
    // in, and rows that arrived in order need no sorting: new plain rows cost nothing here.
    // A first page is no different: without questions or secret fields, in order, it is as it came.
    const qsizetype from = std::min(*m_unreconciledFrom, qsizetype(m_entries.size()));
    const auto rest = m_entries.begin() + from;
    if (std::none_of(rest, m_entries.end(), needsReconciling) &&
        std::is_sorted(from > 0 ? rest - 1 : rest, m_entries.end(), transcriptOrderLess)) {
        m_unreconciledFrom.reset();
        return;
    }
    setEntries(normalizeTranscriptEntries(m_entries, m_askAnswers));
    setEntries(markSecretFieldsSubmitted(m_entries, m_submittedSecretFieldIds));
    m_unreconciledFrom.reset();
}

void ConversationTranscript::abandonLogRead()
{
    m_readingLog = false;
    m_answers.noteReadGivenUp();
    showAnswers();
}

void ConversationTranscript::finishLogRead()
{
    m_readingLog = false;
    showAnswers();
}

void ConversationTranscript::holdNewLastAnswer(bool hold)
{
    m_answers.holdNewLastAnswer(hold);
    if (!hold)
        showAnswers();
}

void ConversationTranscript::noteSessionRuns(bool runs)
{
    m_answers.noteSessionRuns(runs);
    showAnswers();
}

void ConversationTranscript::rereadEvent(const EventEnvelope &event)
{
    // A narrative's events are kept by their place in the log already (a live copy that came
    // without it takes it now); the rows of other events are as the first copy made them.
    if (ConversationEventReducer::narrativeRowId(event) || ConversationAnswerOrder::isStoredNarrative(event)) {
        if (const std::optional<QString> id = ConversationAnswerOrder::itemIdOf(event); id && isOtherRow(*id))
            return;
        m_answers.reread(event);
        showAnswers();
    }
}

// ---- the user's own ----

bool ConversationTranscript::recordAnswer(const QString &entryId, const std::vector<QString> &optionIds)
{
    const auto row = std::find_if(m_entries.begin(), m_entries.end(),
                                  [&](const ConversationTranscriptEntry &e) { return e.id == entryId; });
    const ClarifyingQuestionContent *question =
        row != m_entries.end() && row->v2 ? row->v2->asClarifyingQuestion() : nullptr;
    if (!question)
        return false;
    const QString questionId = question->questionId;
    m_askAnswers[questionId] = optionIds;
    markUnreconciledFrom(0);
    setEntries(markQuestionAnswered(m_entries, questionId, optionIds));
    return true;
}

void ConversationTranscript::recordSecretSubmitted(const QString &entryId, const QString &fieldId)
{
    if (!fieldId.isEmpty()) {
        m_submittedSecretFieldIds.insert(fieldId);
    } else {
        const auto entry = std::find_if(m_entries.begin(), m_entries.end(),
                                        [&](const ConversationTranscriptEntry &e) { return e.id == entryId; });
        if (entry != m_entries.end()) {
            if (const SecretFieldContent *field = entry->v2 ? entry->v2->asSecretField() : nullptr)
                m_submittedSecretFieldIds.insert(field->fieldId);
        }
    }
    markUnreconciledFrom(0);
    setEntries(markSecretFieldsSubmitted(m_entries, m_submittedSecretFieldIds));
}

QString ConversationTranscript::echoPrompt(const QString &trimmedText, const QString &idempotencyKey)
{
    if (m_editCut && !m_editCut->promptKey)
        m_editCut->promptKey = idempotencyKey;
    const auto existing = std::find_if(m_entries.begin(), m_entries.end(), [&](const ConversationTranscriptEntry &e) {
        return e.type == TranscriptItemType::userPrompt && (e.id == idempotencyKey || e.text == trimmedText);
    });
    if (existing != m_entries.end())
        return existing->id;
    ConversationTranscriptEntry entry;
    entry.id = idempotencyKey;
    entry.type = TranscriptItemType::userPrompt;
    entry.text = trimmedText;
    entry.createdAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    entry.messageId = idempotencyKey;
    entry.isStreaming = false;
    m_entries.push_back(std::move(entry));
    noteRows(m_entries.end() - 1, m_entries.end());
    const qsizetype added = qsizetype(m_entries.size()) - 1;
    noteChangedInPlace(added == 0 ? ConversationEntriesChange{}
                                  : ConversationEntriesChange{ConversationEntriesChange::Kind::appended, added});
    return idempotencyKey;
}

bool ConversationTranscript::retractPrompt(const QString &idempotencyKey)
{
    const auto matches = [&](const ConversationTranscriptEntry &e) { return e.id == idempotencyKey; };
    if (std::none_of(m_entries.begin(), m_entries.end(), matches))
        return false;
    ConversationEntries next = m_entries;
    std::erase_if(next, matches);
    setEntries(std::move(next));
    return true;
}

bool ConversationTranscript::truncate(const QString &fromEntryId)
{
    const auto first = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&](const ConversationTranscriptEntry &e) { return e.id == fromEntryId; });
    if (first == m_entries.end())
        return false;
    ConversationEntries kept(m_entries.begin(), first);
    if (!m_editCut)
        m_editCut.emplace();
    // A new edit: the prompt that replaces the rows is the next one echoed.
    m_editCut->promptKey.reset();
    for (auto cut = first; cut != m_entries.end(); ++cut)
        m_editCut->rowIds.insert(cut->id);
    setEntries(ConversationEventReducer::removingSuggestionPills(std::move(kept)));
    return true;
}

void ConversationTranscript::restoreCutRows()
{
    m_editCut.reset();
}

void ConversationTranscript::removeSuggestionPills()
{
    setEntries(ConversationEventReducer::removingSuggestionPills(m_entries));
}

// ---- readings ----

SuggestionPills ConversationTranscript::latestSuggestionPills() const
{
    if (m_tally.pills == 0)
        return {};
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (const auto *found = it->v2 ? it->v2->asSuggestionPills() : nullptr)
            return *found;
    }
    return {};
}

std::optional<ConversationInteractionGate> ConversationTranscript::pendingGate(bool asksQuestions,
                                                                               bool asksSecrets) const
{
    if (asksQuestions && m_tally.openQuestions > 0) {
        for (const ConversationTranscriptEntry &entry : m_entries) {
            const ClarifyingQuestionContent *question = entry.v2 ? entry.v2->asClarifyingQuestion() : nullptr;
            if (question && question->answeredOptionIds.empty())
                return ConversationInteractionGate::awaitingQuestion;
        }
    }
    if (asksSecrets && m_tally.openSecretFields > 0) {
        for (const ConversationTranscriptEntry &entry : m_entries) {
            const SecretFieldContent *field = entry.v2 ? entry.v2->asSecretField() : nullptr;
            if (field && !field->isSubmitted)
                return ConversationInteractionGate::awaitingSecret;
        }
    }
    return std::nullopt;
}

std::optional<QString> ConversationTranscript::lastUserPromptId() const
{
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->type == TranscriptItemType::userPrompt)
            return it->id;
    }
    return std::nullopt;
}

bool ConversationTranscript::hasReply(const std::optional<QString> &anchorId) const
{
    auto isReply = [](const ConversationTranscriptEntry &entry) {
        return entry.type == TranscriptItemType::assistantNarrative && !entry.text.isEmpty();
    };
    auto anyReplyFrom = [&](ConversationEntries::const_iterator from) {
        return std::any_of(from, m_entries.end(), isReply);
    };
    if (anchorId) {
        const auto anchor =
            std::find_if(m_entries.begin(), m_entries.end(),
                         [&](const ConversationTranscriptEntry &entry) { return entry.id == *anchorId; });
        if (anchor != m_entries.end())
            return anyReplyFrom(std::next(anchor));
    }
    const auto lastPrompt =
        std::find_if(m_entries.rbegin(), m_entries.rend(), [](const ConversationTranscriptEntry &entry) {
            return entry.type == TranscriptItemType::userPrompt;
        });
    if (lastPrompt != m_entries.rend())
        return anyReplyFrom(lastPrompt.base());
    return anyReplyFrom(m_entries.begin());
}

bool ConversationTranscript::awaitsNarrative() const
{
    if (m_tally.streamingNarratives > 0)
        return false;
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->type == TranscriptItemType::userPrompt || it->type == TranscriptItemType::assistantNarrative)
            return it->type == TranscriptItemType::userPrompt;
    }
    return true;
}

ConversationEntries ConversationTranscript::markSecretFieldsSubmitted(ConversationEntries entries,
                                                                      const QSet<QString> &fieldIds)
{
    if (fieldIds.isEmpty())
        return entries;
    for (ConversationTranscriptEntry &entry : entries) {
        const SecretFieldContent *field = entry.v2 ? entry.v2->asSecretField() : nullptr;
        if (field && !field->isSubmitted && fieldIds.contains(field->fieldId)) {
            SecretFieldContent submitted = *field;
            submitted.isSubmitted = true;
            entry.v2 = ConversationV2Content::secretField(std::move(submitted));
        }
    }
    return entries;
}

QSet<QString> ConversationTranscript::storedSecretFieldIds(const std::vector<TranscriptItem> &items)
{
    QSet<QString> ids;
    for (const TranscriptItem &item : items) {
        if (!item.meta || item.meta->empty())
            continue;
        const QString *kind = json::stringAt(*item.meta, u"kind"_s);
        const QString *fieldId = json::stringAt(*item.meta, u"fieldId"_s);
        if (kind && *kind == u"secret_stored"_s && fieldId && !fieldId->isEmpty())
            ids.insert(*fieldId);
    }
    return ids;
}

} // namespace vexlor

#include "moc_ConversationTranscript.cpp"
