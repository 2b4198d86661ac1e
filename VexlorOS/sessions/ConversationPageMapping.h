#pragma once

#include "VexlorOS/model/TranscriptTypes.h"
#include "VexlorOS/sessions/ConversationTranscriptEntry.h"

#include <QtGlobal>

#include <QCoroTask>

#include <optional>
#include <vector>

namespace vexlor {

// The rows a page's items make, one for each item in the page's order (none for an item that
// makes no row).
using MappedItems = std::vector<std::optional<ConversationTranscriptEntry>>;

// A page whose texts are this long together is made into rows on a worker thread: cleaning and
// copying an answer of megabytes took the window's thread tens of milliseconds in one turn.
inline constexpr qsizetype workerMappingLength = 100'000;

// The items of a page whose rows are kept beside them for a page that brings them again: the newest
// this many (as many as a load's or a round's page asks for: what the next round fetches again) and,
// wherever they stand, those with a text this long (cleaning them again would cost). Keeping every
// item of a longer page (a control plane that sends more than asked) cost a long transcript about a
// kilobyte a row for the rows of items no round brings again; those are made again where they do
// come again, as cheap as they are short.
inline constexpr size_t keptMappingNewest = 200;
inline constexpr qsizetype keptMappingLength = 10'000;
// Whether the row made of `items[index]` is kept for the next page that brings it.
bool keepsMapping(const std::vector<TranscriptItem> &items, size_t index);

MappedItems mapItems(const std::vector<TranscriptItem> &items);
// Whether `items` hold workerMappingLength characters of text or more.
bool mapsOnAWorker(const std::vector<TranscriptItem> &items);
// mapItems on a worker thread: plain data in, plain data out.
QCoro::Task<MappedItems> mapOnAWorker(std::vector<TranscriptItem> items);

} // namespace vexlor
