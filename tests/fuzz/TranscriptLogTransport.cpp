/*
 * Builds the data the transcript properties compare against: timestamps, the rows a log prefix
 * reduces to, and those rows as stored items.
 */
#include "tests/fuzz/TranscriptLogTransport.h"

#include "VexlorOS/sessions/ConversationEventReducer.h"

using namespace Qt::StringLiterals;

namespace vexlor::fuzz {

QString timeAt(int tenth)
{
    // For example, 754 gives 00:01:15.4. The hour is fixed, so `tenth` must stay below 36000.
    return u"2099-01-01T00:%1:%2.%3Z"_s.arg(tenth / 600, 2, 10, QChar(u'0'))
        .arg(tenth / 10 % 60, 2, 10, QChar(u'0'))
        .arg(tenth % 10);
}

Entries madeBy(const std::vector<EventEnvelope> &log, size_t count)
{
    Entries rows;
    // Each event is applied to the rows left by the ones before it, so log order matters; `count`
    // must not exceed the log's size.
    for (size_t i = 0; i < count; ++i)
        rows = ConversationEventReducer::apply(log[i], std::move(rows));
    return rows;
}

std::vector<TranscriptItem> pageOf(const Entries &rows)
{
    std::vector<TranscriptItem> items;
    for (const ConversationTranscriptEntry &row : rows) {
        TranscriptItem item;
        item.id = row.id;
        item.type = row.type;
        item.text = row.text;
        item.createdAt = row.createdAt;
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace vexlor::fuzz
