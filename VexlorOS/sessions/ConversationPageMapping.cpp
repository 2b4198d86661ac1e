#include "VexlorOS/sessions/ConversationPageMapping.h"

#include "VexlorOS/sessions/ConversationEventReducer.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>

namespace vexlor {

bool keepsMapping(const std::vector<TranscriptItem> &items, size_t index)
{
    if (index + keptMappingNewest >= items.size())
        return true;
    const std::optional<QString> &text = items[index].text;
    return text && text->size() >= keptMappingLength;
}

MappedItems mapItems(const std::vector<TranscriptItem> &items)
{
    MappedItems mapped;
    mapped.reserve(items.size());
    for (const TranscriptItem &item : items)
        mapped.push_back(ConversationEventReducer::entry(item, false));
    return mapped;
}

bool mapsOnAWorker(const std::vector<TranscriptItem> &items)
{
    qsizetype length = 0;
    for (const TranscriptItem &item : items) {
        if (item.text)
            length += item.text->size();
        if (length >= workerMappingLength)
            return true;
    }
    return false;
}

QCoro::Task<MappedItems> mapOnAWorker(std::vector<TranscriptItem> items)
{
    auto promise = std::make_shared<QPromise<MappedItems>>();
    QFuture<MappedItems> mapped = promise->future();
    // The worker holds its own copy of the items (their texts shared, never written).
    QThreadPool::globalInstance()->start([promise, items = std::move(items)] {
        promise->start();
        promise->addResult(mapItems(items));
        promise->finish();
    });
    MappedItems result = co_await mapped;
    co_return result;
}

} // namespace vexlor
