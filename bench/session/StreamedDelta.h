#pragma once

#include "VexlorOS/model/EventTypes.h"

#include <QString>

namespace vexlor::bench {

// A live text delta of the answer the session benchmarks stream.
inline EventEnvelope streamedDelta(const QString &eventId, const QString &text)
{
    using namespace Qt::StringLiterals;
    EventEnvelope event;
    event.id = eventId;
    event.type = EventType::assistantTextDelta;
    event.createdAt = u"2099-01-01T00:00:00Z"_s;
    event.sessionId = u"sess_1"_s;
    event.data = JSONObject{{u"itemId"_s, u"t_stream"_s}, {u"text"_s, text}};
    return event;
}

} // namespace vexlor::bench
