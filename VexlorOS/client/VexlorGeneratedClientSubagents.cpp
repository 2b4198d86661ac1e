// The operations of VexlorGeneratedClient for subagents and the event log.

#include "VexlorOS/client/VexlorGeneratedClient.h"

#include "VexlorOS/client/GeneratedOperationMeta.h"
#include "VexlorOS/client/VexlorSSEClient.h"
#include "VexlorOS/model/ContextTypes.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/TranscriptTypes.h"

using namespace Qt::StringLiterals;

namespace vexlor {

// Not a coroutine itself: the query and the request are built during the call, and the returned
// task is the one send makes. The other task-returning operations here have the same shape.
QCoro::Task<SubagentList> VexlorGeneratedClient::subagentList(QString sessionId, Text cursor, Integer limit) const
{
    VexlorQuery query;
    // The order of the putQuery calls does not reach the wire: VexlorQuery is a sorted map, so the
    // HTTP transport writes "cursor" before "limit" either way.
    putQuery(query, u"cursor"_s, cursor);
    putQuery(query, u"limit"_s, limit);
    return send<SubagentList>(request(generatedOperationIndex("subagent.list"), {sessionId}, std::move(query)));
}

QCoro::Task<Subagent> VexlorGeneratedClient::subagentLaunch(QString sessionId, SubagentLaunchRequest body,
                                                            Key idempotencyKey) const
{
    // The empty braces hold the query's place, so that the key lands in the argument after it. The
    // second template argument names the type of the body passed to send.
    return send<Subagent, SubagentLaunchRequest>(
        request(generatedOperationIndex("subagent.launch"), {sessionId}, {}, std::move(idempotencyKey)),
        std::move(body));
}

QCoro::Task<Subagent> VexlorGeneratedClient::subagentGet(QString sessionId, QString subagentId) const
{
    // Session first, then subagent: both ids are plain QStrings, so a swapped pair would still
    // compile.
    return send<Subagent>(request(generatedOperationIndex("subagent.get"), {sessionId, subagentId}));
}

QCoro::Task<Subagent> VexlorGeneratedClient::subagentCancel(QString sessionId, QString subagentId,
                                                            Key idempotencyKey) const
{
    return send<Subagent>(
        request(generatedOperationIndex("subagent.cancel"), {sessionId, subagentId}, {}, std::move(idempotencyKey)));
}

QCoro::Task<Subagent> VexlorGeneratedClient::subagentRetry(QString sessionId, QString subagentId,
                                                           Key idempotencyKey) const
{
    // The HTTP transport sends a given key as a header. A key with a control character, such as a
    // line feed, makes buildRequest throw "Bad header" before anything is sent.
    return send<Subagent>(
        request(generatedOperationIndex("subagent.retry"), {sessionId, subagentId}, {}, std::move(idempotencyKey)));
}

QCoro::Task<ContextUsage> VexlorGeneratedClient::subagentContextGet(QString sessionId, QString subagentId) const
{
    return send<ContextUsage>(request(generatedOperationIndex("subagent.context.get"), {sessionId, subagentId}));
}

QCoro::Task<TranscriptPage> VexlorGeneratedClient::subagentTranscriptGet(QString sessionId, QString subagentId,
                                                                         Text cursor, Integer limit) const
{
    VexlorQuery query;
    putQuery(query, u"cursor"_s, cursor);
    putQuery(query, u"limit"_s, limit);
    return send<TranscriptPage>(
        request(generatedOperationIndex("subagent.transcript.get"), {sessionId, subagentId}, std::move(query)));
}

QCoro::Task<EventReplayPage> VexlorGeneratedClient::subagentEventsReplay(QString sessionId, QString subagentId,
                                                                         Integer afterSeq, Text cursor,
                                                                         Integer limit) const
{
    VexlorQuery query;
    // Shared with eventsReplay, so both replays put afterSeq, cursor and limit into the query the
    // same way.
    putReplayPage(query, afterSeq, cursor, limit);
    return send<EventReplayPage>(
        request(generatedOperationIndex("subagent.events.replay"), {sessionId, subagentId}, std::move(query)));
}

// Unlike subagentEventsReplay it passes no path ids: the aggregate is chosen by the query alone.
// The HTTP transport sends an id of "a/b" as aggregateId=a%2Fb.
QCoro::Task<EventReplayPage> VexlorGeneratedClient::eventsReplay(QString aggregateId, Integer afterSeq, Text cursor,
                                                                 Integer limit) const
{
    // The one required query parameter: sent even when empty.
    VexlorQuery query{{u"aggregateId"_s, aggregateId}};
    putReplayPage(query, afterSeq, cursor, limit);
    return send<EventReplayPage>(request(generatedOperationIndex("events.replay"), {}, std::move(query)));
}

// Returns a subscription instead of a task, so there is nothing to await. The HTTP transport's
// subscribeEvents is no coroutine either: a bad URL or a control character in lastEventId throws
// straight out of this call.
std::shared_ptr<VexlorSSESubscription> VexlorGeneratedClient::eventsStream(Text aggregateId, Integer afterSeq,
                                                                           Text workspaceId, Text lastEventId,
                                                                           VexlorSSEHandlers handlers) const
{
    VexlorQuery query;
    // Goes through putQuery here, whereas eventsReplay puts it in the query unconditionally.
    putQuery(query, u"aggregateId"_s, aggregateId);
    putQuery(query, u"afterSeq"_s, afterSeq);
    putQuery(query, u"workspaceId"_s, workspaceId);
    // Built for its path, query and auth alone; the request does not pass through send.
    const VexlorRequest stream = request(generatedOperationIndex("events.stream"), {}, std::move(query));
    // The resume id travels apart from the query, as the Last-Event-ID header, while afterSeq
    // stays in the query.
    return transport()->subscribeEvents(stream.path, stream.query, stream.auth, std::move(lastEventId),
                                        std::move(handlers));
}

} // namespace vexlor
