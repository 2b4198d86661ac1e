#pragma once

#include "VexlorOS/model/ContextTypes.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace vexlor {

// What the context feature needs of the control plane: the context-window usage of a session or
// of one of its subagents, and a manual compaction. Used on the GUI thread; every operation may
// fail, and the context store turns each failure into its own message.
class ContextUsageServing {
public:
    virtual ~ContextUsageServing() = default;

    // The usage of the subagent when `subagentId` is given, else of the session.
    virtual QCoro::Task<ContextUsage> usage(QString sessionId, std::optional<QString> subagentId) = 0;
    virtual QCoro::Task<> compact(QString sessionId, std::optional<QString> subagentId) = 0;
};

} // namespace vexlor
