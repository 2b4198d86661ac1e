#pragma once

#include "VexlorOS/local_runtime/LocalRunnerEventQueue.h"
#include "VexlorOS/local_runtime/LocalToolResult.h"
#include "VexlorOS/model/JSONValue.h"

#include <QString>

namespace vexlor {

// The four tools through which the model talks to the user of a local session: a clarifying
// question, a request for secret values, and the todo list and plan that viewers show. Each
// reads the model's arguments text, queues at most one runner event of its own kind and answers
// at once; none throws. A successful question or secret request ends the turn (the model call
// stops handling tool calls), and the answer comes back later as a follow-up message whose text
// uses `answerSummary` or `storedSecretNames`.
class LocalInteractionTools {
public:
    // "ask_question": a "question" event; "awaiting_question" on success.
    static LocalToolResult askQuestion(const QString &argumentsJSON, const LocalRunnerEventQueue &queue);
    // "request_secrets": a "secrets" event; "awaiting_secret" on success.
    static LocalToolResult requestSecrets(const QString &argumentsJSON, const LocalRunnerEventQueue &queue);
    // "update_todos": a "todos" event with the whole list; "todos:<count>" on success.
    static LocalToolResult updateTodos(const QString &argumentsJSON, const LocalRunnerEventQueue &queue);
    // "update_plan": a "plan" event; "plan_updated" on success.
    static LocalToolResult updatePlan(const QString &argumentsJSON, const LocalRunnerEventQueue &queue);

    // The text of an answered question ("question.answered" event data): the free text, else the
    // chosen option ids joined with ", ", else "answered".
    static QString answerSummary(const JSONObject &data);
    // The names of stored secrets ("secret.stored" event data) joined with ", ", else "values".
    // Never any value.
    static QString storedSecretNames(const JSONObject &data);

    // "pending", "in_progress", "completed" and "cancelled".
    static bool isStatusWord(const QString &text);
};

} // namespace vexlor
