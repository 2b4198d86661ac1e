#pragma once

#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/JSONCoding.h"

#include "tests/support/LoopbackControlPlane.h"

#include <string>
#include <utility>
#include <vector>

namespace vexlor::test {

// Every runner event that reached the control plane, in the order it arrived.
inline std::vector<RunnerEvent> appendedRunnerEvents(const LoopbackControlPlane &controlPlane)
{
    std::vector<RunnerEvent> events;
    for (const ControlPlaneRequest &request : controlPlane.requests("session.runner.append")) {
        const auto body = decodeJSON<RunnerAppendRequest>(
            QByteArrayView(request.raw.body.data(), qsizetype(request.raw.body.size())));
        events.insert(events.end(), body.events.begin(), body.events.end());
    }
    return events;
}

// A text member of a runner event's payload, or empty text.
inline std::string payloadText(const std::optional<JSONObject> &payload, const QString &key)
{
    if (!payload)
        return {};
    const auto it = payload->find(key);
    return it != payload->end() && it->second.asString() ? it->second.asString()->toStdString() : std::string();
}

// A runner event as "<kind>:<what>": the status, the transcript item's type or the event's type.
inline std::string describeRunnerEvent(const RunnerEvent &event)
{
    std::string what;
    if (event.status)
        what = payloadText(event.status, QStringLiteral("lifecycleStatus"));
    else if (event.transcript)
        what = payloadText(event.transcript, QStringLiteral("type"));
    else if (event.event)
        what = payloadText(event.event, QStringLiteral("type"));
    return event.kind.toStdString() + ":" + what;
}

// The runner's events in the order they reached the control plane: client sequence number and
// "<kind>:<what>" each.
inline std::vector<std::pair<qint64, std::string>> runnerEvents(const LoopbackControlPlane &controlPlane)
{
    std::vector<std::pair<qint64, std::string>> events;
    for (const RunnerEvent &event : appendedRunnerEvents(controlPlane))
        events.emplace_back(event.clientSeq, describeRunnerEvent(event));
    return events;
}

} // namespace vexlor::test
