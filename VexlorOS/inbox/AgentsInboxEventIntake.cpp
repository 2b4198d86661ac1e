/*
 * A live event becomes a session change here in two steps: its id is checked against the ids
 * already seen, then its type and data are turned into an upsert or a deletion. The seen ids are
 * the only state kept; the derivation is static and works from the event and the cache alone. The
 * cache is only read, so a change takes effect when the caller applies it, and the next event of
 * the same session builds on whatever the cache holds by then.
 */
#include "VexlorOS/inbox/AgentsInboxEventIntake.h"

#include "VexlorOS/inbox/AgentsInboxRowModel.h"
#include "VexlorOS/model/EventDataReaders.h"
#include "VexlorOS/model/JSONReaders.h"

using namespace Qt::StringLiterals;

namespace vexlor {

// The cut happens at 2001 ids and leaves 1000, so 1001 further new ids arrive before the next one,
// rather than one cut per event.
bool AgentsInboxEventIntake::remember(const QString &eventId)
{
    if (!m_seenEventIds.insert(eventId))
        return false;
    // One cut to a fixed number of ids, the newest: an event that arrives again soon after (a
    // reconnect's replay) is still known, the id just added among them.
    if (m_seenEventIds.size() > seenEventsLimit)
        m_seenEventIds.keepNewest(seenEventsKept);
    return true;
}

std::optional<AgentsInboxEventIntake::Change> AgentsInboxEventIntake::take(const EventEnvelope &event,
                                                                           const AgentsInboxSessionCache &cache)
{
    // The id is noted before the change is worked out, so an event that yields no change counts as
    // taken too and is not tried again when it is replayed.
    if (!remember(event.id))
        return std::nullopt;
    return changeOf(event, cache);
}

std::optional<AgentsInboxEventIntake::Change> AgentsInboxEventIntake::changeOf(const EventEnvelope &event,
                                                                               const AgentsInboxSessionCache &cache)
{
    switch (event.type) {
    case EventType::sessionCreated:
    case EventType::sessionUpdated:
    case EventType::sessionStatus:
    case EventType::sessionSync:
    case EventType::sessionTitleUpdated:
        if (std::optional<Session> session = sessionFromEvent(event, cache))
            return Change{std::move(session), std::nullopt};
        return std::nullopt;
    case EventType::sessionDeleted: {
        // Deletes name their session by the envelope, else by data "id" only.
        if (event.sessionId)
            return Change{std::nullopt, event.sessionId};
        if (const QString *dataId = json::stringAt(event.data, u"id"_s))
            return Change{std::nullopt, *dataId};
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<Session> AgentsInboxEventIntake::sessionFromEvent(const EventEnvelope &event,
                                                                const AgentsInboxSessionCache &cache)
{
    const JSONObject &data = event.data;
    // The envelope's id wins, then "sessionId" in the data, and "id" comes last.
    std::optional<QString> id = event.sessionId;
    if (!id) {
        if (const QString *text = json::stringAt(data, u"sessionId"_s))
            id = *text;
        else if (const QString *fallback = json::stringAt(data, u"id"_s))
            id = *fallback;
    }
    if (!id)
        return std::nullopt;

    Session session;
    if (const Session *cached = cache.find(*id)) {
        session = *cached;
    } else {
        std::optional<QString> project = event.workspaceId;
        if (!project)
            if (const QString *text = json::stringAt(data, u"workspaceId"_s))
                project = *text;
        // Without a cached copy the project is required, because a session is not built without
        // its workspace.
        if (!project)
            return std::nullopt;
        session.id = *id;
        session.workspaceId = *project;
        const QString *createdAt = json::stringAt(data, u"createdAt"_s);
        session.createdAt = createdAt ? *createdAt : event.createdAt;
        session.updatedAt = event.createdAt;
        session.lifecycleStatus = eventdata::lifecycleStatus(data).value_or(LifecycleStatusParent::idle);
        session.syncStatus = eventdata::syncStatus(data).value_or(SyncStatus::ready);
        if (const QString *title = json::stringAt(data, u"title"_s))
            session.title = *title;
        session.model = AgentsInboxRowModel::unknownModel();
        session.listSignal =
            sessionListSignal(session.lifecycleStatus, session.syncStatus, session.updatedAt, std::nullopt);
    }

    // From here on cached and new sessions are treated alike: a field the event leaves out keeps
    // its value, and an empty title does not replace the one there.
    if (const auto lifecycle = eventdata::lifecycleStatus(data))
        session.lifecycleStatus = *lifecycle;
    if (const auto sync = eventdata::syncStatus(data))
        session.syncStatus = *sync;
    if (const QString *title = json::stringAt(data, u"title"_s); title && !title->isEmpty())
        session.title = *title;
    if (const std::optional<bool> running = json::boolAt(data, u"childrenRunning"_s))
        session.childrenRunning = running;
    const QString *updatedAt = json::stringAt(data, u"updatedAt"_s);
    session.updatedAt = updatedAt ? *updatedAt : event.createdAt;
    // Worked out last, since it depends on the statuses and `updatedAt` set above; a cached
    // session brings its own `lastReadAt` into it.
    session.listSignal =
        sessionListSignal(session.lifecycleStatus, session.syncStatus, session.updatedAt, session.lastReadAt);
    return session;
}

} // namespace vexlor
