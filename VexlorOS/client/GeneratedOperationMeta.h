#pragma once

#include "VexlorOS/client/VexlorAuthRequirement.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace vexlor {

// One row of the control-plane operation table, as compile-time text. The generated client looks
// its rows up by operation id at compile time, so a misspelt id does not build.
struct GeneratedOperationRow {
    std::string_view operationId;
    std::string_view method;
    std::string_view path; // below the API prefix; "{name}" marks a path parameter
    std::string_view auth;
    bool hasIdempotency;
    bool isSse;
    std::string_view successCode;
};

// Every operation of the control-plane API, in code-point order of the id. This is the single
// source of each operation's method, route, credential kind and idempotency: the client reads
// them from here and never repeats them.
inline constexpr std::array<GeneratedOperationRow, 73> generatedOperationRows{{
    {"automation.create", "POST", "/automations", "deployment", true, false, "201"},
    {"automation.delete", "DELETE", "/automations/{automationId}", "deployment", true, false, "204"},
    {"automation.disable", "POST", "/automations/{automationId}/disable", "deployment", true, false, "200"},
    {"automation.duplicate", "POST", "/automations/{automationId}/duplicate", "deployment", true, false, "201"},
    {"automation.enable", "POST", "/automations/{automationId}/enable", "deployment", true, false, "200"},
    {"automation.get", "GET", "/automations/{automationId}", "deployment", false, false, "200"},
    {"automation.list", "GET", "/automations", "deployment", false, false, "200"},
    {"automation.patch", "PATCH", "/automations/{automationId}", "deployment", true, false, "200"},
    {"automation.run", "POST", "/automations/{automationId}/run", "deployment", true, false, "201"},
    {"automation.runs.list", "GET", "/automations/{automationId}/runs", "deployment", false, false, "200"},
    {"capabilities.get", "GET", "/capabilities", "deployment", false, false, "200"},
    {"device.register", "POST", "/devices", "deployment", true, false, "201"},
    {"device.unregister", "DELETE", "/devices/{deviceId}", "deployment", true, false, "204"},
    {"events.replay", "GET", "/events/replay", "deployment", false, false, "200"},
    {"events.stream", "GET", "/events/stream", "deployment", false, true, "200"},
    {"github.authorize.begin", "POST", "/github/authorize", "deployment", true, false, "200"},
    {"github.authorize.callback", "POST", "/github/authorize/callback", "deployment", true, false, "200"},
    {"github.connect", "POST", "/github/connect", "deployment", true, false, "201"},
    {"github.connection.disconnect", "DELETE", "/github/connection", "deployment", true, false, "204"},
    {"github.connection.get", "GET", "/github/connection", "deployment", false, false, "200"},
    {"github.installations.list", "GET", "/github/installations", "deployment", false, false, "200"},
    {"github.reconnect", "POST", "/github/reconnect", "deployment", true, false, "200"},
    {"github.repos.list", "GET", "/github/repos", "deployment", false, false, "200"},
    {"github.revoke", "POST", "/github/revoke", "deployment", true, false, "204"},
    {"health.get", "GET", "/health", "none_or_deployment", false, false, "200"},
    {"liveActivity.pushToStart.register", "POST", "/live-activities/push-to-start", "deployment", true, false, "201"},
    {"liveActivity.pushToStart.unregister", "DELETE", "/live-activities/push-to-start/{registrationId}", "deployment",
     true, false, "204"},
    {"liveActivity.register", "POST", "/live-activities", "deployment", true, false, "201"},
    {"liveActivity.unregister", "DELETE", "/live-activities/{registrationId}", "deployment", true, false, "204"},
    {"memory.search", "POST", "/workspaces/{workspaceId}/memory/search", "deployment", false, false, "200"},
    {"memory.status.get", "GET", "/workspaces/{workspaceId}/memory/status", "deployment", false, false, "200"},
    {"models.default.get", "GET", "/models/default", "deployment", false, false, "200"},
    {"models.default.put", "PUT", "/models/default", "deployment_plus_model_validate", true, false, "200"},
    {"models.key.validate", "POST", "/models/validate-key", "deployment_plus_candidate_key_body", false, false, "200"},
    {"models.list", "GET", "/models", "model_key", false, false, "200"},
    {"notificationPreferences.get", "GET", "/notification-preferences", "deployment", false, false, "200"},
    {"notificationPreferences.put", "PUT", "/notification-preferences", "deployment", true, false, "200"},
    {"oauth.vexlor.begin", "POST", "/oauth/vexlor/begin", "deployment", true, false, "200"},
    {"oauth.vexlor.callback", "POST", "/oauth/vexlor/callback", "deployment", true, false, "200"},
    {"ready.get", "GET", "/ready", "none_or_deployment", false, false, "200"},
    {"session.abandon", "POST", "/sessions/{sessionId}/abandon", "deployment", true, false, "200"},
    {"session.attachment.get", "GET", "/sessions/{sessionId}/attachments/{attachmentId}", "deployment", false, false,
     "200"},
    {"session.attachment.upload", "POST", "/sessions/{sessionId}/attachments", "deployment", true, false, "201"},
    {"session.compact", "POST", "/sessions/{sessionId}/compact", "deployment_plus_model_if_compact", true, false,
     "200"},
    {"session.context.get", "GET", "/sessions/{sessionId}/context", "deployment", false, false, "200"},
    {"session.create", "POST", "/sessions", "deployment_plus_model_if_resolve", true, false, "201"},
    {"session.delete", "DELETE", "/sessions/{sessionId}", "deployment", true, false, "204"},
    {"session.events.replay", "GET", "/sessions/{sessionId}/events", "deployment", false, false, "200"},
    {"session.get", "GET", "/sessions/{sessionId}", "deployment", false, false, "200"},
    {"session.interrupt", "POST", "/sessions/{sessionId}/interrupt", "deployment", true, false, "200"},
    {"session.list", "GET", "/sessions", "deployment", false, false, "200"},
    {"session.model.switch", "POST", "/sessions/{sessionId}/model", "deployment_plus_model", true, false, "200"},
    {"session.patch", "PATCH", "/sessions/{sessionId}", "deployment", true, false, "200"},
    {"session.prompt", "POST", "/sessions/{sessionId}/prompt", "deployment_plus_model", true, false, "200"},
    {"session.question.answer", "POST", "/sessions/{sessionId}/question/answer", "deployment", true, false, "200"},
    {"session.question.cancel", "POST", "/sessions/{sessionId}/question/cancel", "deployment", true, false, "200"},
    {"session.runner.append", "POST", "/sessions/{sessionId}/runner/events", "deployment", false, false, "200"},
    {"session.runner.claim", "POST", "/sessions/{sessionId}/runner/claim", "deployment", true, false, "200"},
    {"session.secrets.submit", "POST", "/sessions/{sessionId}/secrets", "deployment", true, false, "200"},
    {"session.transcript.get", "GET", "/sessions/{sessionId}/transcript", "deployment", false, false, "200"},
    {"subagent.cancel", "POST", "/sessions/{sessionId}/subagents/{subagentId}/cancel", "deployment", true, false,
     "200"},
    {"subagent.context.get", "GET", "/sessions/{sessionId}/subagents/{subagentId}/context", "deployment", false, false,
     "200"},
    {"subagent.events.replay", "GET", "/sessions/{sessionId}/subagents/{subagentId}/events", "deployment", false, false,
     "200"},
    {"subagent.get", "GET", "/sessions/{sessionId}/subagents/{subagentId}", "deployment", false, false, "200"},
    {"subagent.launch", "POST", "/sessions/{sessionId}/subagents", "deployment", true, false, "201"},
    {"subagent.list", "GET", "/sessions/{sessionId}/subagents", "deployment", false, false, "200"},
    {"subagent.retry", "POST", "/sessions/{sessionId}/subagents/{subagentId}/retry", "deployment", true, false, "200"},
    {"subagent.transcript.get", "GET", "/sessions/{sessionId}/subagents/{subagentId}/transcript", "deployment", false,
     false, "200"},
    {"workspace.attach", "POST", "/workspaces/{workspaceId}/attach", "deployment", true, false, "200"},
    {"workspace.create", "POST", "/workspaces", "deployment", true, false, "201"},
    {"workspace.delete", "DELETE", "/workspaces/{workspaceId}", "deployment", true, false, "204"},
    {"workspace.get", "GET", "/workspaces/{workspaceId}", "deployment", false, false, "200"},
    {"workspace.list", "GET", "/workspaces", "deployment", false, false, "200"},
}};

// The position of `operationId` in the table; an id that is not in the table does not compile.
consteval std::size_t generatedOperationIndex(std::string_view operationId)
{
    for (std::size_t i = 0; i < generatedOperationRows.size(); ++i)
        if (generatedOperationRows[i].operationId == operationId)
            return i;
    throw "unknown operation id";
}

// One control-plane operation: its id, HTTP method, path template, credential kind, whether its
// caller may give an idempotency key, whether it opens an event stream, and its success status.
struct GeneratedOperationMeta {
    QString operationId;
    QString method;
    QString path;
    QString auth;
    bool hasIdempotency = false;
    bool isSse = false;
    QString successCode;

    bool operator==(const GeneratedOperationMeta &) const = default;

    // The credentials a request of this kind states. The catalogue's kinds are finer than what a
    // request can ask for: the "…_if_…" kinds always need the model key on the client side, and
    // the key-validation kind sends the candidate key in its body, so it needs the proof only.
    VexlorAuthRequirement authRequirement() const;

    // The 73 operations in table order, built once on first use (thread-safe).
    static const std::vector<GeneratedOperationMeta> &all();
    // Their ids, position for position.
    static const QStringList &operationIds();

    static constexpr std::string_view specVersion = "2.0.0";
    static constexpr qint64 operationCount = qint64(generatedOperationRows.size());
    // SHA-256 of the table above written one row a line (fields tab-separated, booleans as
    // "true"/"false"), so the digest names exactly the API contract this client speaks.
    static constexpr std::string_view openApiSha256 =
        "d10da1b2bf4ff038aca07eb1040ac5414bc778e0f1e5abe209c62c96e2721077";
};

} // namespace vexlor
