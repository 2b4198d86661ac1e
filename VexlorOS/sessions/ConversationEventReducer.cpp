// The live side of the reducer: one event at a time into the transcript.

#include "VexlorOS/sessions/ConversationEventReducer.h"

#include "VexlorOS/model/EventDataReaders.h"
#include "VexlorOS/model/JSONReaders.h"
#include "VexlorOS/sessions/ConversationV2MetaParser.h"
#include "VexlorOS/sessions/NarrativeStream.h"
#include "VexlorOS/sessions/TranscriptOrdering.h"

using namespace Qt::StringLiterals;

namespace vexlor::ConversationEventReducer {

namespace {

using Entry = ConversationTranscriptEntry;
using T = TranscriptItemType;
using Entries = std::vector<ConversationTranscriptEntry>;
// The first row an edit may have touched; nothing when it touched none.
using Touched = std::optional<qsizetype>;

// Nothing means no row was touched and must not be taken for row 0: nothing and 7 give 7, while 4
// and 7 give 4.
Touched earliest(Touched a, Touched b)
{
    if (!a || !b)
        return a ? a : b;
    return std::min(*a, *b);
}

// `row` must be an element of `entries` itself, not a copy, since the index comes from its
// address. Take it before anything is inserted or erased.
qsizetype indexOf(const Entries &entries, const Entry &row)
{
    return qsizetype(&row - entries.data());
}

enum class Phase { start, delta, end };

// From the end: the rows events change are nearly always the newest. With the ids of the rows at
// hand, a new row's id is not looked for at all.
Entry *findById(Entries &entries, const QString &id, const QSet<QString> *ids)
{
    // The set has to hold the id of every row in `entries`: an id missing from it is reported as
    // not found, and the callers here would then append a second row under that id.
    if (ids && !ids->contains(id))
        return nullptr;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->id == id)
            return &*it;
    return nullptr;
}

Entry newRow(const QString &id, T type, const EventEnvelope &event)
{
    Entry row;
    row.id = id;
    row.type = type;
    row.createdAt = event.createdAt;
    return row;
}

// Every pills row gives way to one row with the fixed id.
Touched replacePills(Entries &entries, QString text, const QString &createdAt, ConversationV2Content block)
{
    // The removal can touch a row well before the new one. With 10 rows and pills at 6, the new
    // row lands at 9, but the rows from 6 on have moved, so 6 is what gets reported.
    const Touched removed = removeSuggestionPills(entries);
    Entry row;
    row.id = u"suggestion-pills"_s;
    row.type = T::suggestionPills;
    row.text = std::move(text);
    row.createdAt = createdAt;
    row.v2 = std::move(block);
    entries.push_back(std::move(row));
    return earliest(removed, qsizetype(entries.size()) - 1);
}

template <class Block> bool isPills(const Block &block)
{
    // An empty block counts as no pills, so callers may dereference the block once this returns
    // true.
    return block && block->kind() == ConversationV2Content::Kind::suggestionPills;
}

// Tool events add no row. They take away the progress, activity and outcome rows that carry the
// event's item id; a row of another type with that id stays.
Touched applyToolRows(const EventEnvelope &event, Entries &entries)
{
    const QString key = eventItemId(event, u"tool"_s);
    return eraseRows(entries, [&](const Entry &e) {
        return e.id == key &&
               (e.type == T::progressLabel || e.type == T::activitySummary || e.type == T::outcomeSummary);
    });
}

// Start and end carry the whole thought when they have text and replace what the row shows; a
// delta carries a piece and extends it. Whatever the phase, the row is found by the same id rule,
// so that the three phases meet on one row.
Touched applyThought(const EventEnvelope &event, Phase phase, Entries &entries, const QSet<QString> *ids)
{
    QString id;
    if (auto itemId = json::optionalStringAt(event.data, u"itemId"_s)) {
        id = *itemId;
    } else {
        // Without an item id the event belongs to the newest thought still streaming. An end
        // clears that flag, so the next thought without an id gets a row of its own, named after
        // its event.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (it->type == T::thoughtLabel && it->isStreaming) {
                id = it->id;
                break;
            }
        }
        if (id.isNull())
            id = u"thought-"_s + event.id;
    }
    const QString text = json::optionalStringAt(event.data, u"text"_s).value_or(QString());
    static const QString placeholder = u"Thinking"_s;

    if (Entry *row = findById(entries, id, ids)) {
        switch (phase) {
        case Phase::start:
        case Phase::end:
            // An end without text keeps what the deltas collected; the placeholder fills in just
            // when nothing was collected.
            if (!text.isEmpty())
                row->text = text;
            else if (row->text.isEmpty())
                row->text = placeholder;
            break;
        case Phase::delta:
            if (row->text == placeholder)
                row->text = text;
            else
                row->text.append(text);
            break;
        }
        row->isStreaming = phase != Phase::end;
        return indexOf(entries, *row);
    }
    // Without this, an end that has neither a row nor a text would leave a finished row showing
    // nothing but the placeholder.
    if (phase == Phase::end && text.isEmpty())
        return std::nullopt;
    Entry row = newRow(id, T::thoughtLabel, event);
    row.text = text.isEmpty() ? placeholder : text;
    row.isStreaming = phase != Phase::end;
    entries.push_back(std::move(row));
    return qsizetype(entries.size()) - 1;
}

// Events without an item id share one row per session, so a delta finds the row its start made.
// The aggregate id stands in when the envelope names no session, and the fixed id is the last
// resort.
QString narrativeId(const EventEnvelope &event)
{
    if (auto itemId = json::optionalStringAt(event.data, u"itemId"_s))
        return *itemId;
    if (event.sessionId)
        return u"assistant-"_s + *event.sessionId;
    if (event.durable)
        return u"assistant-"_s + event.durable->aggregateID;
    return u"assistant-live"_s;
}

// Edits or creates the answer row for one phase. A start or end with text rebuilds the row from
// that text, a delta adds to it, and a start or end without text keeps the text the row already
// has. Returns the row's index before any reordering.
Touched applyNarrative(Phase phase, const QString &id, const QString &text, QStringView createdAt, Entries &entries,
                       const QSet<QString> *ids)
{
    if (Entry *row = findById(entries, id, ids)) {
        const bool cached = detail::hasValidStreamCache(*row);
        switch (phase) {
        case Phase::start:
            // A repeated start without text must not wipe the answer: with a valid cache the row
            // is ready for more deltas, otherwise it is rebuilt from its raw text, or from the
            // shown text when there is no raw text.
            if (!text.isEmpty())
                detail::resetNarrative(*row, text, true);
            else if (!cached)
                detail::resetNarrative(*row, row->rawBuf ? *row->rawBuf : row->text, true);
            break;
        case Phase::delta:
            detail::appendToNarrative(*row, text);
            break;
        case Phase::end:
            if (!text.isEmpty()) {
                detail::resetNarrative(*row, text, false);
            } else if (cached) {
                // The text already shows the whole raw text.
                row->rawBuf.reset();
                // The raw text and the cache serve further deltas, so a finished row lets both go.
                row->streamCache.reset();
            } else {
                // With no valid cache the shown text cannot be relied on to match the raw text, so
                // it is made once more from the raw text before streaming ends.
                detail::resetNarrative(*row, row->rawBuf ? *row->rawBuf : row->text, false);
            }
            break;
        }
        row->isStreaming = phase != Phase::end;
        return indexOf(entries, *row);
    }
    // A start may open an empty row for the deltas to fill; a delta or an end without text has
    // nothing to show and adds none.
    if (phase != Phase::start && text.isEmpty())
        return std::nullopt;
    Entry row;
    row.id = id;
    row.type = T::assistantNarrative;
    row.createdAt = createdAt.toString();
    row.isStreaming = phase != Phase::end;
    detail::resetNarrative(row, text, row.isStreaming);
    entries.push_back(std::move(row));
    return qsizetype(entries.size()) - 1;
}

Touched applyNarrative(const EventEnvelope &event, Phase phase, Entries &entries, const QSet<QString> *ids)
{
    return applyNarrative(phase, narrativeId(event), json::optionalStringAt(event.data, u"text"_s).value_or(QString()),
                          event.createdAt, entries, ids);
}

// Started, status and card events of one subagent share a row: without an item id, the subagent's
// id names it. The event's own id is used when neither is there, which gives that event a card of
// its own.
Touched applySubagentCard(const EventEnvelope &event, Entries &entries, const QSet<QString> *ids)
{
    // The envelope's subagent id wins over the one in the data.
    std::optional<QString> subagentId =
        event.subagentId ? event.subagentId : json::optionalStringAt(event.data, u"subagentId"_s);
    QString id;
    if (auto itemId = json::optionalStringAt(event.data, u"itemId"_s))
        id = *itemId;
    else
        id = subagentId ? *subagentId : event.id;
    QString text = json::optionalStringAt(event.data, u"text"_s)
                       .value_or(json::optionalStringAt(event.data, u"title"_s).value_or(u"Subagent"_s));
    Entry card = newRow(id, T::subagentCard, event);
    card.text = scrubInternalIds(text);
    // Moved this late because the row id above may still have to be copied from it.
    card.subagentId = std::move(subagentId);
    card.isStreaming = true;
    return upsert(std::move(card), entries, ids);
}

Touched applyTranscriptItem(const EventEnvelope &event, Entries &entries, const QSet<QString> *ids)
{
    auto row = entryFromTranscriptEvent(event);
    if (!row)
        return std::nullopt;
    if (isPills(row->v2))
        return replacePills(entries, row->text, row->createdAt, std::move(*row->v2));
    // Read before the row is moved into `upsert`, after which its fields must not be used.
    const bool isPrompt = row->type == T::userPrompt;
    const Touched written = upsert(std::move(*row), entries, ids);
    // A new prompt makes the earlier suggestions obsolete. The order of the two edits does not
    // spoil the index: with pills at 5 and the prompt written at 6, the removal shifts the prompt
    // to 5, and 5 is the earlier of the two.
    return isPrompt ? earliest(written, removeSuggestionPills(entries)) : written;
}

Touched applyPills(const EventEnvelope &event, Entries &entries)
{
    auto block = ConversationV2MetaParser::parse(event.data, u"suggestion_pills"_s, std::nullopt);
    // Leaves before `replacePills`, so data that holds no pills does not clear the ones already
    // shown.
    if (!isPills(block))
        return std::nullopt;
    return replacePills(entries, json::optionalStringAt(event.data, u"text"_s).value_or(QString()), event.createdAt,
                        std::move(*block));
}

Touched applyModelSwitch(const EventEnvelope &event, Entries &entries, const QSet<QString> *ids)
{
    auto name = json::optionalStringAt(event.data, u"displayName"_s);
    if (!name)
        name = json::optionalStringAt(event.data, u"modelID"_s);
    // The id comes from the event, so two switches give two markers, while the same event applied
    // again aims at the marker it made before.
    Entry marker = newRow(u"model-"_s + event.id, T::modelSwitchMarker, event);
    marker.text = name ? u"Switched to "_s + *name : u"Model switched"_s;
    return upsert(std::move(marker), entries, ids);
}

Touched applyTodos(const EventEnvelope &event, Entries &entries, const QSet<QString> *ids)
{
    const auto text = json::optionalStringAt(event.data, u"text"_s);
    auto block = ConversationV2MetaParser::parse(event.data, u"todo_projection"_s, text);
    // With an item id, later updates go to the same row; without one, each event gets a row named
    // after it.
    Entry row = newRow(json::optionalStringAt(event.data, u"itemId"_s).value_or(u"todo-"_s + event.id),
                       T::todoProjection, event);
    row.text = text.value_or(u"Todos updated"_s);
    if (!block)
        block = ConversationV2Content::todos({{u"todo-"_s + event.id, row.text, u"pending"_s}});
    row.v2 = std::move(block);
    return upsert(std::move(row), entries, ids);
}

Touched applyBlockOnly(const EventEnvelope &event, Entries &entries, const QSet<QString> *ids)
{
    const auto kind = json::optionalStringAt(event.data, u"type"_s);
    const auto text = json::optionalStringAt(event.data, u"text"_s);
    auto block = ConversationV2MetaParser::parse(event.data, kind, text);
    // The block decides here: an event whose data has a text but no readable block adds no row.
    if (!block)
        return std::nullopt;
    if (isPills(block))
        return replacePills(entries, text.value_or(QString()), event.createdAt, std::move(*block));
    Entry row = newRow(json::optionalStringAt(event.data, u"itemId"_s).value_or(event.id),
                       transcriptKindForEntryKind(kind), event);
    row.text = text.value_or(json::optionalStringAt(event.data, u"prompt"_s).value_or(QString()));
    row.v2 = std::move(block);
    return upsert(std::move(row), entries, ids);
}

// Puts the rows from `touched` on back in transcript order, the rows before it being in order and
// unchanged; the first row that moved or was touched.
Touched restoreOrder(Entries &entries, Touched touched)
{
    if (!touched)
        return touched;
    const auto begin = entries.begin();
    // Starts one row before the touched one, so that the touched row is also compared with its
    // predecessor. The `max` keeps row 0 from reaching before the list.
    const auto unsorted =
        std::is_sorted_until(begin + std::max<qsizetype>(0, *touched - 1), entries.end(), transcriptOrderLess);
    if (unsorted == entries.end())
        return touched;
    // The rows up to the first that sorts after the smallest row out of order keep their places in a
    // stable sort of the whole list, so only the rest is sorted.
    const auto smallest = std::min_element(unsorted, entries.end(), transcriptOrderLess);
    // With sort keys 1 3 5 7 4 and row 4 touched, the row out of order is 4; 1 and 3 stay, sorting
    // starts at index 2 and gives 1 3 4 5 7. The upper bound also leaves rows equal to the
    // smallest in place ahead of it, as a stable sort would.
    const auto stays = std::upper_bound(begin, unsorted, *smallest, transcriptOrderLess);
    std::stable_sort(stays, entries.end(), transcriptOrderLess);
    // Either can come first: a row edited in place may lie before the sorted part, and a row that
    // moved up lands before its old index.
    return std::min(*touched, qsizetype(stays - begin));
}

} // namespace

// An item id wins over a tool call id. With neither, prefix "tool" and event id "e7" give
// "tool-e7".
QString eventItemId(const EventEnvelope &event, const QString &prefix)
{
    if (auto itemId = json::optionalStringAt(event.data, u"itemId"_s))
        return *itemId;
    if (auto toolCallId = json::optionalStringAt(event.data, u"toolCallId"_s))
        return *toolCallId;
    return prefix + u'-' + event.id;
}

// Applies answer text to a row the caller names, without an envelope. It passes no id set, so the
// row is looked for from the end of the list; other event types touch nothing.
std::optional<qsizetype> applyNarrativeText(EventType type, const QString &rowId, const QString &text,
                                            QStringView createdAt, std::vector<ConversationTranscriptEntry> &entries)
{
    Touched touched;
    switch (type) {
    case EventType::assistantTextStart:
        touched = applyNarrative(Phase::start, rowId, text, createdAt, entries, nullptr);
        break;
    case EventType::assistantTextDelta:
        touched = applyNarrative(Phase::delta, rowId, text, createdAt, entries, nullptr);
        break;
    case EventType::assistantTextEnd:
        touched = applyNarrative(Phase::end, rowId, text, createdAt, entries, nullptr);
        break;
    default:
        break;
    }
    return restoreOrder(entries, touched);
}

// Uses the same rule as the reducer itself, so the id returned is that of the row the event will
// edit or create.
std::optional<QString> narrativeRowId(const EventEnvelope &event)
{
    switch (event.type) {
    case EventType::assistantTextStart:
    case EventType::assistantTextDelta:
    case EventType::assistantTextEnd:
        return narrativeId(event);
    default:
        return std::nullopt;
    }
}

// Builds a row without placing it, so callers decide whether it is upserted or replaces the pills.
// Nothing comes back for a subagent's parent summary, or where a block is required and cannot be
// read.
std::optional<ConversationTranscriptEntry> entryFromTranscriptEvent(const EventEnvelope &event)
{
    const auto kind = eventdata::transcriptKind(event.data);
    const T type = transcriptKindForEntryKind(kind);
    if (type == T::subagentParentSummary)
        return std::nullopt;
    QString text = json::optionalStringAt(event.data, u"text"_s)
                       .value_or(json::optionalStringAt(event.data, u"prompt"_s).value_or(QString()));
    // Cleaning is for assistant answers alone, while ids are scrubbed from every type's text. Both
    // happen before the parse, so the block is given the same text as the row.
    if (type == T::assistantNarrative)
        text = cleanAssistantText(text);
    text = scrubInternalIds(text);
    auto block = ConversationV2MetaParser::parse(event.data, kind, text);
    // These two kinds make no row without their block; most others fall back to a row with text
    // alone.
    if (!block && (kind == u"indexing_progress"_s || kind == u"suggestion_pills"_s))
        return std::nullopt;
    // Data that carries one of these keys promises a block, so failing to read it drops the row
    // instead of showing its bare text.
    if (!block && (json::has(event.data, u"mnemra"_s) || json::has(event.data, u"trabex"_s)))
        return std::nullopt;
    Entry row = newRow(json::optionalStringAt(event.data, u"itemId"_s).value_or(event.id), type, event);
    row.text = std::move(text);
    row.subagentId = event.subagentId;
    row.v2 = std::move(block);
    return row;
}

std::vector<ConversationTranscriptEntry> apply(const EventEnvelope &event,
                                               std::vector<ConversationTranscriptEntry> entries)
{
    applyInPlace(event, entries);
    // Sorts the whole list although the edit restores order from the touched row on: that step
    // relies on the rows before it being in order, which a caller's list need not be.
    sortTranscriptEntries(entries);
    return entries;
}

// Expects `entries` in transcript order, and `ids`, when given, to match them. Returns the first
// row that was touched or moved, so a caller can keep what it derived from the rows before it;
// nothing means the rows are unchanged.
std::optional<qsizetype> applyInPlace(const EventEnvelope &event, std::vector<ConversationTranscriptEntry> &entries,
                                      const QSet<QString> *ids)
{
    using E = EventType;
    Touched touched;
    switch (event.type) {
    // These types change no rows, even when their data holds a block.
    case E::sessionUpdated:
    case E::sessionStatus:
    case E::compactionStarted:
    case E::compactionEnded:
    case E::subagentParentSummary:
    case E::secretRequested:
    case E::secretStored:
        break;
    case E::toolCalled:
    case E::toolProgress:
    case E::toolSucceeded:
    case E::toolFailed:
        touched = applyToolRows(event, entries);
        break;
    case E::assistantReasoningStart:
        touched = applyThought(event, Phase::start, entries, ids);
        break;
    case E::assistantReasoningDelta:
        touched = applyThought(event, Phase::delta, entries, ids);
        break;
    case E::assistantReasoningEnd:
        touched = applyThought(event, Phase::end, entries, ids);
        break;
    case E::assistantTextStart:
        touched = applyNarrative(event, Phase::start, entries, ids);
        break;
    case E::assistantTextDelta:
        touched = applyNarrative(event, Phase::delta, entries, ids);
        break;
    case E::assistantTextEnd:
        touched = applyNarrative(event, Phase::end, entries, ids);
        break;
    case E::subagentStarted:
    case E::subagentStatus:
    case E::subagentCard:
        touched = applySubagentCard(event, entries, ids);
        break;
    case E::transcriptItem:
        touched = applyTranscriptItem(event, entries, ids);
        break;
    case E::suggestionPills:
        touched = applyPills(event, entries);
        break;
    case E::modelSwitched:
        touched = applyModelSwitch(event, entries, ids);
        break;
    case E::todoUpdated:
        touched = applyTodos(event, entries, ids);
        break;
    case E::serverConnected:
    case E::sessionCreated:
    case E::sessionDeleted:
    case E::sessionSync:
    case E::promptAdmitted:
    case E::contextUsage:
    case E::subagentSync:
    case E::subagentGeneration:
    case E::subagentCompleted:
    case E::subagentFailed:
    case E::subagentCancelled:
    case E::subagentTimedOut:
    case E::automationRunFired:
    case E::automationRunLaunching:
    case E::automationRunSkipped:
    case E::automationRunFailed:
    case E::automationRunSucceeded:
    case E::automationRunCancelled:
    case E::automationRunSessionLinked:
    case E::workspaceUpdated:
    case E::githubConnectionUpdated:
    case E::questionAsked:
    case E::questionAnswered:
    case E::questionCancelled:
    case E::sessionTitleUpdated:
    case E::planUpdated:
    case E::indexingProgress:
        // The types listed above have no handling of their own; they reach the transcript just
        // when their data parses into a block.
        touched = applyBlockOnly(event, entries, ids);
        break;
    }
    // Reordering may lower the index a handler gave, so this result, not the handler's, is the one
    // to return.
    return restoreOrder(entries, touched);
}

} // namespace vexlor::ConversationEventReducer
