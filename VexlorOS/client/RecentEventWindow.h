#pragma once

#include "VexlorOS/model/EventTypes.h"

#include <QString>

#include <cstddef>
#include <deque>
#include <optional>
#include <set>
#include <utility>

namespace vexlor {

// The most recent events taken in, to recognise one that arrives again (live and then in a
// replay page, or twice across a reconnect). An event is known by its durable sequence number
// together with its id: the id tells a repeat from a new event that reuses the number after a
// reset of the log. Only the newest `capacity` events are kept, so a session that streams for
// days costs a fixed amount of memory; a repeat comes within a replay page or two of the
// original, far inside the window.
class RecentEventWindow {
public:
    static constexpr std::size_t defaultCapacity = 4096;

    explicit RecentEventWindow(std::size_t capacity = defaultCapacity) : m_capacity(capacity) {}

    // Records the event; false when it is still remembered from before.
    bool insert(const EventEnvelope &event);
    bool contains(const EventEnvelope &event) const { return m_keys.contains(keyOf(event)); }
    std::size_t size() const { return m_keys.size(); }
    std::size_t capacity() const { return m_capacity; }

private:
    using Key = std::pair<std::optional<qint64>, QString>;
    static Key keyOf(const EventEnvelope &event);

    std::size_t m_capacity;
    std::set<Key> m_keys;
    std::deque<Key> m_order; // oldest first, for pruning
};

} // namespace vexlor
