#pragma once

#include "VexlorOS/model/EventTypes.h"

#include <optional>

namespace vexlor {

// The place of an event in the session's durable log; nothing for an event that is not kept.
inline std::optional<qint64> durableSeq(const EventEnvelope &envelope)
{
    if (envelope.durable)
        return envelope.durable->seq;
    return std::nullopt;
}

} // namespace vexlor
