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

MappedItems mapItems(const std::vector<TranscriptItem> &items);
// Whether `items` hold workerMappingLength characters of text or more.
bool mapsOnAWorker(const std::vector<TranscriptItem> &items);
// mapItems on a worker thread: plain data in, plain data out.
QCoro::Task<MappedItems> mapOnAWorker(std::vector<TranscriptItem> items);

} // namespace vexlor
