#pragma once

#include "VexlorOS/client/EventIdSet.h"
#include "VexlorOS/inbox/AgentsInboxSessionCache.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/SessionTypes.h"

#include <QString>

#include <optional>

namespace vexlor {

// Turns the live events the stream host hands over into changes of the inbox's sessions: each
// event is taken once, and only the session events change anything. A reload is the only repair
// for a missed event; nothing here subscribes or reconnects.
class AgentsInboxEventIntake {
public:
    // The de-duplication set of live events is cut to its `seenEventsKept` newest ids when it
    // passes `seenEventsLimit`.
    static constexpr qsizetype seenEventsLimit = 2000;
    static constexpr qsizetype seenEventsKept = 1000;

    // What one event does to the sessions: the session as it now is, or the id of one deleted.
    struct Change {
        std::optional<Session> upsert;
        std::optional<QString> deletedId;
    };

    // The change `event` makes to the sessions of `cache`; none for an event already taken, of
    // another kind, or naming too little.
    std::optional<Change> take(const EventEnvelope &event, const AgentsInboxSessionCache &cache);
    const EventIdSet &seenEventIds() const { return m_seenEventIds; }

    // The session an event of a session describes: its cached copy with the event's fields, or a
    // new one when the event names its project.
    static std::optional<Session> sessionFromEvent(const EventEnvelope &event, const AgentsInboxSessionCache &cache);
    // The change `event` makes to the sessions of `cache`, whether it was taken before or not.
    static std::optional<Change> changeOf(const EventEnvelope &event, const AgentsInboxSessionCache &cache);

private:
    // False for an id already taken.
    bool remember(const QString &eventId);

    EventIdSet m_seenEventIds;
};

} // namespace vexlor
