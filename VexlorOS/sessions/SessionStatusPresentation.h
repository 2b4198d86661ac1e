#pragma once

#include "VexlorOS/model/Enumerations.h"
#include "VexlorOS/model/SessionTypes.h"
#include "VexlorOS/model/VexlorStatusKind.h"

#include <QString>

#include <optional>

namespace vexlor {

// What every list, header and composer shows about a session's state, built in one place so a
// session reads the same everywhere.
struct SessionStatusPresentation {
    VexlorStatusKind kind = VexlorStatusKind::idle;
    QString label;
    QString accessibilityLabel;
    // The agent is working or waiting inside a turn: an interrupt or a steered prompt makes sense.
    bool isInterruptible = false;
    // The session takes no further prompts.
    bool isTerminal = false;

    SessionStatusPresentation() = default;
    // Without an accessibility label the short label is spoken.
    SessionStatusPresentation(VexlorStatusKind kind, QString label, std::optional<QString> accessibilityLabel = {},
                              bool isInterruptible = false, bool isTerminal = false);

    // The list signal decides first; lifecycle, sync state and running children refine it.
    SessionStatusPresentation(LifecycleStatusParent lifecycle, SyncStatus sync, bool childrenRunning,
                              ListSignal listSignal);
    // The builder over a session's own fields; an absent childrenRunning counts as false.
    explicit SessionStatusPresentation(const Session &session);

    bool operator==(const SessionStatusPresentation &) const = default;
};

} // namespace vexlor
