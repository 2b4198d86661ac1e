#pragma once

#include "VexlorOS/model/Enumeration.h"
#include "VexlorOS/model/Enumerations.h"

#include <QString>

namespace vexlor {

// The one status vocabulary of rows, dots and chips. Raw values equal the case names.
VEXLOR_ENUM(VexlorStatusKind, idle, "idle", running, "running", unread, "unread", waiting, "waiting", success,
            "success", warning, "warning", high, "high", danger, "danger", compact, "compact")

// The fixed display label of a kind ("Completed" for success, "Needs decision" for warning…).
QString label(VexlorStatusKind kind);

// The kind a project row shows for its list signal.
VexlorStatusKind statusKindFromListSignal(ListSignal signal);

} // namespace vexlor
