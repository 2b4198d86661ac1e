#pragma once

#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/TranscriptTypes.h"
#include "VexlorOS/sessions/ConversationTextCleaning.h"
#include "VexlorOS/sessions/ConversationTranscriptEntry.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <algorithm>
#include <optional>
#include <vector>

namespace vexlor {

// Pure functions that turn stored transcript items and live events into transcript entries.
// Every list they return is in transcript order, with unique ids.
//
// Lists are taken by value: callers that keep the transcript should move it in and store the
// result, so that a streaming narrative grows in place instead of being copied on every delta.
namespace ConversationEventReducer {

// ---- stored items ----

// The row a stored item shows, or nothing when it must not be shown.
std::optional<ConversationTranscriptEntry> entry(const TranscriptItem &item, bool isStreaming);

// A page of mapped items merged into the rows already shown: stored rows replace the live
// placeholders and optimistic prompts they stand for, one card per subagent, one pills row.
// `existingIds`, when given, holds every id among `existing`: the rows the page names are then looked
// for from the newest back, as far as the oldest of them, and the others are not looked up.
// `narrativeRowsKept`: the caller makes every narrative's row itself, from the log's order (each
// answer's stored form decided by that order, not by words), so no stored narrative takes another
// row by its text.
std::vector<ConversationTranscriptEntry> merge(std::vector<ConversationTranscriptEntry> existing,
                                               std::vector<ConversationTranscriptEntry> incoming,
                                               const QSet<QString> *existingIds = nullptr,
                                               bool narrativeRowsKept = false);

// The rows a page's merge may replace or fold besides the rows of the ids it names, counted by a
// caller that keeps the rows (`countMergeCandidate` for each row it adds, and with `by` -1 for
// each it drops), so that a long transcript is not walked to find them.
struct MergeCandidates {
    int liveNarratives = 0;
    int echoes = 0;
    int cards = 0;
    int pills = 0;
    // Cards by subagent: a subagent shown by two cards is folded by the next merge.
    QHash<QString, int> cardsBySubagent;
    int subagentsShownTwice = 0;
};
void countMergeCandidate(const ConversationTranscriptEntry &row, MergeCandidates &counts, int by);

// The first of `existing`'s rows a merge of `incoming` may change: the rows before it come out of
// `merge` as they went in, so only the rows from it on need merging (`mergeFrom`). For a page of
// recent rows, nearly always all but the newest few. `existingIds` and `candidates` are those of
// `existing`, whose rows before `ordered` are in transcript order. Walks from the newest row back
// only as far as the oldest row the page may reach.
size_t mergeReach(const std::vector<ConversationTranscriptEntry> &existing,
                  const std::vector<ConversationTranscriptEntry> &incoming, const QSet<QString> &existingIds,
                  const MergeCandidates &candidates, size_t ordered);
// The rows `merge` gives from `from` on (at most `mergeReach`), merging only `existing`'s rows from
// there; nothing in the rare case where the merge of those rows would differ from that of all
// (a suggestions row that sorts before them, or none of them saying whether the user spoke last).
std::optional<std::vector<ConversationTranscriptEntry>>
mergeFrom(const std::vector<ConversationTranscriptEntry> &existing, size_t from,
          std::vector<ConversationTranscriptEntry> incoming, bool narrativeRowsKept = false);

std::vector<ConversationTranscriptEntry> removingSuggestionPills(std::vector<ConversationTranscriptEntry> entries);
// The index the first removed row had; nothing when there was no pills row.
std::optional<qsizetype> removeSuggestionPills(std::vector<ConversationTranscriptEntry> &entries);
std::vector<ConversationTranscriptEntry> dedupeSubagentCards(std::vector<ConversationTranscriptEntry> entries);
std::vector<ConversationTranscriptEntry> collapseSuggestionPills(std::vector<ConversationTranscriptEntry> entries);

// Two rows of one identity combined (existing first).
ConversationTranscriptEntry mergeEntry(const ConversationTranscriptEntry &existing,
                                       const ConversationTranscriptEntry &newer);

// Inserts one row, or merges it into the row it stands for; the caller sorts afterwards. The index
// of the row written.
// `ids`, when given, holds the id of every row, so that a new row's id is not looked for.
qsizetype upsert(ConversationTranscriptEntry entry, std::vector<ConversationTranscriptEntry> &entries,
                 const QSet<QString> *ids = nullptr);

// ---- live events ----

// The transcript after one event.
std::vector<ConversationTranscriptEntry> apply(const EventEnvelope &event,
                                               std::vector<ConversationTranscriptEntry> entries);

// `apply` in place, for a list in transcript order, which it keeps. The index of the first row
// the event may have touched (every row before it is as it was, so a caller compares only from
// there); nothing when it touched no row. A touched row may still equal what it was. `ids`, when
// given, holds the id of every row.
std::optional<qsizetype> applyInPlace(const EventEnvelope &event, std::vector<ConversationTranscriptEntry> &entries,
                                      const QSet<QString> *ids = nullptr);

// `applyInPlace` for a text start, delta or end (`type`) given by what it reads of one: the row it
// grows (`narrativeRowId`), its "text" (empty when it has none) and when it was written.
std::optional<qsizetype> applyNarrativeText(EventType type, const QString &rowId, const QString &text,
                                            QStringView createdAt, std::vector<ConversationTranscriptEntry> &entries);

// The id of the narrative row a text start, delta or end grows; nothing for any other event.
std::optional<QString> narrativeRowId(const EventEnvelope &event);

// The row a "transcript.item" event carries, or nothing.
std::optional<ConversationTranscriptEntry> entryFromTranscriptEvent(const EventEnvelope &event);

// The data's "itemId", else its "toolCallId", else prefix + "-" + the event id.
QString eventItemId(const EventEnvelope &event, const QString &prefix);

// Erases the rows `matches` picks; the index the first of them had, nothing when it picked none.
template <class Matches>
std::optional<qsizetype> eraseRows(std::vector<ConversationTranscriptEntry> &entries, Matches matches)
{
    const auto first = std::find_if(entries.begin(), entries.end(), matches);
    if (first == entries.end())
        return std::nullopt;
    const qsizetype index = first - entries.begin();
    entries.erase(std::remove_if(first, entries.end(), matches), entries.end());
    return index;
}

} // namespace ConversationEventReducer

} // namespace vexlor
