#pragma once

#include "VexlorOS/local_runtime/LocalRunnerEventQueue.h"
#include "VexlorOS/local_runtime/LocalRunnerServicing.h"
#include "VexlorOS/local_runtime/LocalToolExecutor.h"
#include "VexlorOS/local_runtime/LocalToolResult.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <memory>

namespace vexlor {

// What a runner's service tools need of their runner.
struct LocalServiceToolContext {
    QString sessionId;
    QString workspaceId;
    // The engine's control-plane operations, held weakly as the runner holds its engine: once
    // the engine is gone the tools answer "… unavailable".
    std::weak_ptr<LocalRunnerServicing> services;
    // Where show_image queues its transcript entry (a "transcript" event).
    LocalRunnerEventQueue queue;
};

// The three tools the session runner answers with one control-plane request each: show_image
// (upload an image from the project and show it in the conversation), mnemra_recall (search the
// project's memory) and spawn_subagent (launch a cloud subagent). Each reads the model's
// arguments text and never throws: every failure is a fixed text the model reads. The arguments
// are copied into the coroutine, so a caller may go away while a request is on its way.
class LocalServiceTools {
public:
    static QCoro::Task<LocalToolResult> showImage(LocalServiceToolContext context, QString toolCallId, QString toolName,
                                                  QString argumentsJSON, LocalToolExecutor executor);
    static QCoro::Task<LocalToolResult> recallMemory(LocalServiceToolContext context, QString argumentsJSON);
    static QCoro::Task<LocalToolResult> spawnSubagent(LocalServiceToolContext context, QString toolCallId,
                                                      QString argumentsJSON);

    // A failure's description for the model: the control plane's message, the network error's
    // text, or what the exception says.
    static QString describeFailure(std::exception_ptr failure);

    static constexpr qint64 recallLimit = 8;
    static constexpr qsizetype recallSnippetCharacters = 300;
};

} // namespace vexlor
