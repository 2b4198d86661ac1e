// The subagents of a session: child agents that work in a cloud clone of the project.

#include "VexlorOS/client/VexlorGeneratedClient.h"

#include "VexlorOS/model/ContextTypes.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/TranscriptTypes.h"

using namespace Qt::StringLiterals;

namespace vexlor {

QCoro::Task<SubagentList> VexlorGeneratedClient::subagentList(QString sessionId, Text cursor, Integer limit) const
{
    VexlorQuery query;
    putQuery(query, u"cursor"_s, cursor);
    putQuery(query, u"limit"_s, limit);
    return send<SubagentList>(request(generatedOperationIndex("subagent.list"), {sessionId}, std::move(query)));
}

QCoro::Task<Subagent> VexlorGeneratedClient::subagentLaunch(QString sessionId, SubagentLaunchRequest body,
                                                            Key idempotencyKey) const
{
    return send<Subagent, SubagentLaunchRequest>(
        request(generatedOperationIndex("subagent.launch"), {sessionId}, {}, std::move(idempotencyKey)),
        std::move(body));
}

QCoro::Task<Subagent> VexlorGeneratedClient::subagentGet(QString sessionId, QString subagentId) const
{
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
    putQuery(query, u"afterSeq"_s, afterSeq);
    putQuery(query, u"cursor"_s, cursor);
    putQuery(query, u"limit"_s, limit);
    return send<EventReplayPage>(
        request(generatedOperationIndex("subagent.events.replay"), {sessionId, subagentId}, std::move(query)));
}

} // namespace vexlor
