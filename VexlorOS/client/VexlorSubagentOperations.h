#pragma once

#include "VexlorOS/client/VexlorRequestSender.h"

namespace vexlor {

struct ContextUsage;
struct EventReplayPage;
struct Subagent;
struct SubagentLaunchRequest;
struct SubagentList;
struct TranscriptPage;

// The subagents of a session (child agents that work in a cloud clone of the project), and the
// event log that sessions and subagents write to.
// One part of VexlorGeneratedClient, which callers hold; see there for the conventions.
class VexlorSubagentOperations : public virtual VexlorRequestSender {
public:
    QCoro::Task<SubagentList> subagentList(QString sessionId, Text cursor = {}, Integer limit = {}) const;
    QCoro::Task<Subagent> subagentLaunch(QString sessionId, SubagentLaunchRequest body, Key idempotencyKey = {}) const;
    QCoro::Task<Subagent> subagentGet(QString sessionId, QString subagentId) const;
    QCoro::Task<Subagent> subagentCancel(QString sessionId, QString subagentId, Key idempotencyKey = {}) const;
    QCoro::Task<Subagent> subagentRetry(QString sessionId, QString subagentId, Key idempotencyKey = {}) const;
    QCoro::Task<ContextUsage> subagentContextGet(QString sessionId, QString subagentId) const;
    QCoro::Task<TranscriptPage> subagentTranscriptGet(QString sessionId, QString subagentId, Text cursor = {},
                                                      Integer limit = {}) const;
    QCoro::Task<EventReplayPage> subagentEventsReplay(QString sessionId, QString subagentId, Integer afterSeq = {},
                                                      Text cursor = {}, Integer limit = {}) const;

    // The event log. `aggregateId` of eventsReplay is always sent, even when empty.
    QCoro::Task<EventReplayPage> eventsReplay(QString aggregateId, Integer afterSeq = {}, Text cursor = {},
                                              Integer limit = {}) const;
    // Opens the event stream and returns at once; events and stream failures reach `handlers`.
    // Throws only when the request cannot be made.
    std::shared_ptr<VexlorSSESubscription> eventsStream(Text aggregateId, Integer afterSeq, Text workspaceId,
                                                        Text lastEventId, VexlorSSEHandlers handlers) const;

protected:
    VexlorSubagentOperations() = default;
};

} // namespace vexlor
