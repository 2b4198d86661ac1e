#pragma once

#include "VexlorOS/model/ContextTypes.h"
#include "VexlorOS/model/TranscriptTypes.h"

#include <QCoroTask>
#include <QString>

#include <vector>

namespace vexlor {

// What the subagent feature needs of the control plane: list, open, read, cancel and retry the
// subagents of a session. Used on the GUI thread; every operation may fail, and the subagents
// store and card loader turn each failure into their own messages.
class SubagentServing {
public:
    virtual ~SubagentServing() = default;

    virtual QCoro::Task<std::vector<Subagent>> list(QString sessionId) = 0;
    virtual QCoro::Task<Subagent> get(QString sessionId, QString subagentId) = 0;
    virtual QCoro::Task<std::vector<TranscriptItem>> transcript(QString sessionId, QString subagentId) = 0;
    // Each returns the subagent as updated.
    virtual QCoro::Task<Subagent> cancel(QString sessionId, QString subagentId) = 0;
    virtual QCoro::Task<Subagent> retry(QString sessionId, QString subagentId) = 0;
};

} // namespace vexlor
