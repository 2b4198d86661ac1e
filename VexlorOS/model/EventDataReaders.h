#pragma once

// Typed readers of an event's free-form "data": each value the app acts on is read in one place,
// the same way for the conversation, the inbox, the stream coordinator and the runner on this
// computer. Like the loose readers they build on, a missing key or a value of another JSON kind
// reads as absent.

#include "VexlorOS/model/Enumerations.h"
#include "VexlorOS/model/JSONValue.h"

#include <QString>

#include <optional>

namespace vexlor::eventdata {

// The kind of a transcript item ("user_prompt", "assistant_narrative", …). The control plane names
// it "transcriptType"; older payloads and the runner's own reports name it "type".
std::optional<QString> transcriptKind(const JSONObject &data);

// A session event's "lifecycleStatus" and "syncStatus". A text that names no case of its list (a
// newer server's status, a child's status) reads as absent too: every reader leaves what it shows
// as it was rather than guess.
std::optional<LifecycleStatusParent> lifecycleStatus(const JSONObject &data);
std::optional<SyncStatus> syncStatus(const JSONObject &data);

} // namespace vexlor::eventdata
