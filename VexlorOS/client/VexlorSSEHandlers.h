#pragma once

#include "VexlorOS/client/VexlorSSEParser.h"
#include "VexlorOS/model/EventTypes.h"

#include <QString>

#include <exception>
#include <functional>

namespace vexlor {

// What a reader of the event stream is told. Every member is optional. The stream client calls
// them one at a time, in stream order, on the application's (GUI) thread, a few per turn of its
// event loop; the stream itself is read and decoded elsewhere. A caller that posts elsewhere must
// copy what it needs.
struct VexlorSSEHandlers {
    // Every block that yields an envelope, with the block it came from.
    std::function<void(const EventEnvelope &, const VexlorSSERawEvent &)> onEvent;
    // A block of comment lines only.
    std::function<void(const QString &)> onComment;
    // Once, when reading starts, before the request is sent.
    std::function<void()> onOpen;
    // Once, when the response head arrives with a 2xx status (after any redirect), before the
    // first block of its body.
    std::function<void()> onConnected;
    // The reconnection time, in milliseconds, of every "retry" field with a value of 0 or more,
    // in stream order (before the event of its block, if the block has one); at most
    // `longestRetry`, which a longer one is taken as.
    std::function<void(qint64)> onRetry;
    static constexpr qint64 longestRetry = qint64(24) * 60 * 60 * 1000;
    // Once, when the stream fails: a VexlorAPIError for a status outside 2xx, a NetworkError for a
    // transport failure. Never after the subscription's cancel().
    std::function<void(std::exception_ptr)> onError;
    // Once, when the body ends by itself (the server closed the stream cleanly); an unfinished
    // last block is dropped first. Never after the subscription's cancel() or onError.
    std::function<void()> onEnd;
};

} // namespace vexlor
