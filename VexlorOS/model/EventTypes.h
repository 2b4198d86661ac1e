#pragma once

// The control plane's event log as the app receives it, and the runner protocol with which a
// runner on this machine claims a session and reports what it does.

#include "VexlorOS/model/CursorPage.h"
#include "VexlorOS/model/Enumerations.h"
#include "VexlorOS/model/Fields.h"
#include "VexlorOS/model/JSONValue.h"

#include <QString>

#include <optional>
#include <vector>

namespace vexlor {

// Where an event sits in the durable log. The key is "aggregateID" with a capital D, unlike the
// "aggregateId" of a replay page and of the stream's query.
struct DurableRef {
    QString aggregateID{};
    qint64 seq = 0;
    qint64 version = 0;

    VEXLOR_RECORD_EQUALITY(DurableRef)
    VEXLOR_FIELDS(DurableRef, aggregateID, seq, version)
};

// One event, live or replayed. `data` is required even when empty; the server-events client
// builds an envelope of its own from just createdAt, data, id and type.
struct EventEnvelope {
    QString createdAt{};
    JSONObject data{};
    std::optional<DurableRef> durable{};
    std::optional<qint64> generation{};
    QString id{};
    std::optional<bool> liveOnly{};
    std::optional<QString> sessionId{};
    std::optional<QString> subagentId{};
    EventType type{};
    std::optional<QString> workspaceId{};

    VEXLOR_RECORD_EQUALITY(EventEnvelope)
    VEXLOR_FIELDS(EventEnvelope, createdAt, data, durable, generation, id, liveOnly, sessionId, subagentId, type,
                  workspaceId)
};

struct EventReplayPage {
    std::optional<QString> aggregateId{};
    CursorPage cursor{};
    std::vector<EventEnvelope> data{};

    VEXLOR_RECORD_EQUALITY(EventReplayPage)
    VEXLOR_FIELDS(EventReplayPage, aggregateId, cursor, data)
};

// A lease claim or renewal; renewals leave `displayName` out.
struct RunnerClaimRequest {
    std::optional<QString> displayName{};
    std::optional<qint64> leaseSeconds{};
    QString runnerId{};

    VEXLOR_RECORD_EQUALITY(RunnerClaimRequest)
    VEXLOR_FIELDS(RunnerClaimRequest, displayName, leaseSeconds, runnerId)
};

struct RunnerLease {
    qint64 generation = 0;
    qint64 lastClientSeq = 0;
    QString leaseExpiresAt{};
    QString runnerId{};
    QString sessionId{};

    VEXLOR_RECORD_EQUALITY(RunnerLease)
    VEXLOR_FIELDS(RunnerLease, generation, lastClientSeq, leaseExpiresAt, runnerId, sessionId)
};

// One event a runner reports. The runner sets exactly one payload and names it in `kind`; the
// wire leaves `kind` free text and the coder does not check that the two agree.
struct RunnerEvent {
    qint64 clientSeq = 0;
    std::optional<JSONObject> event{};
    QString kind{};
    std::optional<JSONObject> plan{};
    std::optional<JSONObject> question{};
    std::optional<JSONObject> secrets{};
    std::optional<JSONObject> status{};
    std::optional<JSONObject> todos{};
    std::optional<JSONObject> transcript{};
    std::optional<JSONObject> usage{};

    VEXLOR_RECORD_EQUALITY(RunnerEvent)
    VEXLOR_FIELDS(RunnerEvent, clientSeq, event, kind, plan, question, secrets, status, todos, transcript, usage)
};

// One batch of runner events, oldest first, sent under the lease's generation.
struct RunnerAppendRequest {
    std::vector<RunnerEvent> events{};
    qint64 generation = 0;
    QString runnerId{};

    VEXLOR_RECORD_EQUALITY(RunnerAppendRequest)
    VEXLOR_FIELDS(RunnerAppendRequest, events, generation, runnerId)
};

struct RunnerAppendResult {
    qint64 accepted = 0;
    qint64 duplicates = 0;
    qint64 lastClientSeq = 0;

    VEXLOR_RECORD_EQUALITY(RunnerAppendResult)
    VEXLOR_FIELDS(RunnerAppendResult, accepted, duplicates, lastClientSeq)
};

} // namespace vexlor
