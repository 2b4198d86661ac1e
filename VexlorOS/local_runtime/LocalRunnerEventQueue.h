#pragma once

#include "VexlorOS/model/JSONValue.h"

#include <QString>

#include <functional>

namespace vexlor {

// How the runner's own tools report to viewers: queue one runner event of `kind` ("question",
// "secrets", "todos", "plan", "transcript") whose payload of that name is `payload`. The runner's
// outbox behind it numbers the event with its next client sequence number and sends it; once the
// runner has stopped it drops the event and uses no number.
//
// Tools that wait for the control plane call it after their wait, so it must stay safe to call
// when the runner has gone meanwhile (capture the outbox weakly).
using LocalRunnerEventQueue = std::function<void(const QString &kind, JSONObject payload)>;

} // namespace vexlor
