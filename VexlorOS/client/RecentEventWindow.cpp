/*
 * Pairs a set for lookup with a queue for age, both holding the same keys.
 */
#include "VexlorOS/client/RecentEventWindow.h"

namespace vexlor {

RecentEventWindow::Key RecentEventWindow::keyOf(const EventEnvelope &event)
{
    return {event.durable ? std::optional<qint64>(event.durable->seq) : std::nullopt, event.id};
}

bool RecentEventWindow::insert(const EventEnvelope &event)
{
    Key key = keyOf(event);
    if (!m_keys.insert(key).second)
        return false;
    m_order.push_back(std::move(key));
    // At capacity 2, a third new key drops the first; a repeat returned earlier, its age
    // unchanged.
    while (m_order.size() > m_capacity) {
        m_keys.erase(m_order.front());
        m_order.pop_front();
    }
    return true;
}

} // namespace vexlor
