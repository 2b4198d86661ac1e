#include "VexlorOS/sessions/ConversationPageMapping.h"

#include "VexlorOS/platform/async/Worker.h"
#include "VexlorOS/sessions/ConversationEventReducer.h"

#include <functional>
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
    auto mapped = std::make_shared<MappedItems>();
    // The worker holds its own copy of the items (their texts shared, never written).
    std::function<void()> map = [mapped, items = std::move(items)] { *mapped = mapItems(items); };
    // Named, not a temporary inside the co_await: g++ 12 may destroy such a temporary twice.
    QCoro::Task<> mapping = runOnAWorker(std::move(map));
    co_await std::move(mapping);
    MappedItems result = std::move(*mapped);
    co_return result;
}

} // namespace vexlor
