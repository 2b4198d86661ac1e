/*
 * Gives the control-plane API's closed sets of words C++ types, so that code compares cases rather
 * than strings. Each list alternates a case name with its wire text, and the text is written out
 * because the name does not determine it: readOnly is "read-only" in SubagentCapabilityMode but
 * "read_only" in SubagentMode. Records such as EventEnvelope and ErrorEnvelope hold these types as
 * members, while the eventdata readers turn loose JSON text into a case with fromRaw. The same
 * text may stand in several lists, as "running" does in LifecycleStatusChild, AutomationRunStatus
 * and ListSignal, so a text has meaning only together with its type.
 */
#pragma once

// The thirteen vocabularies of the control-plane API, each case with the exact text that travels
// on the wire. Case order is the order of allCases().

#include "VexlorOS/model/Enumeration.h"

namespace vexlor {

// The dots and underscores must be kept exactly, since they do not follow from the capitals in the
// case name: sessionTitleUpdated is "session.title.updated", yet subagentTimedOut is
// "subagent.timed_out" and automationRunSessionLinked is "automation.run.session_linked". Some
// names recur in TranscriptItemType with another spelling, so the two lists cannot stand in for
// each other: subagentCard is "subagent.card" as an event and "subagent_card" as a transcript
// item. A new case needs both its name and its text, side by side, because the arguments are read
// in pairs, and its place in the list also sets its place in allCases().
VEXLOR_ENUM(EventType, serverConnected, "server.connected", sessionCreated, "session.created", sessionUpdated,
            "session.updated", sessionDeleted, "session.deleted", sessionStatus, "session.status", sessionSync,
            "session.sync", promptAdmitted, "prompt.admitted", assistantTextStart, "assistant.text.start",
            assistantTextDelta, "assistant.text.delta", assistantTextEnd, "assistant.text.end", assistantReasoningStart,
            "assistant.reasoning.start", assistantReasoningDelta, "assistant.reasoning.delta", assistantReasoningEnd,
            "assistant.reasoning.end", toolCalled, "tool.called", toolProgress, "tool.progress", toolSucceeded,
            "tool.succeeded", toolFailed, "tool.failed", modelSwitched, "model.switched", compactionStarted,
            "compaction.started", compactionEnded, "compaction.ended", contextUsage, "context.usage", transcriptItem,
            "transcript.item", todoUpdated, "todo.updated", subagentStarted, "subagent.started", subagentStatus,
            "subagent.status", subagentSync, "subagent.sync", subagentGeneration, "subagent.generation",
            subagentCompleted, "subagent.completed", subagentFailed, "subagent.failed", subagentCancelled,
            "subagent.cancelled", subagentTimedOut, "subagent.timed_out", subagentCard, "subagent.card",
            subagentParentSummary, "subagent.parent_summary", automationRunFired, "automation.run.fired",
            automationRunLaunching, "automation.run.launching", automationRunSkipped, "automation.run.skipped",
            automationRunFailed, "automation.run.failed", automationRunSucceeded, "automation.run.succeeded",
            automationRunCancelled, "automation.run.cancelled", automationRunSessionLinked,
            "automation.run.session_linked", workspaceUpdated, "workspace.updated", githubConnectionUpdated,
            "github.connection.updated", questionAsked, "question.asked", questionAnswered, "question.answered",
            questionCancelled, "question.cancelled", secretRequested, "secret.requested", secretStored, "secret.stored",
            sessionTitleUpdated, "session.title.updated", suggestionPills, "suggestion.pills", planUpdated,
            "plan.updated", indexingProgress, "indexing.progress")

VEXLOR_ENUM(ErrorCode, invalidRequest, "invalid_request", invalidCursor, "invalid_cursor", notFound, "not_found",
            conflict, "conflict", unauthorizedDeployment, "unauthorized_deployment", unauthorizedModel,
            "unauthorized_model", githubAuthorizationRequired, "github_authorization_required",
            githubAuthorizationFailed, "github_authorization_failed", githubAuthorizationStateInvalid,
            "github_authorization_state_invalid", githubInstallationRevoked, "github_installation_revoked",
            githubOrgApprovalPending, "github_org_approval_pending", githubOrgApprovalDenied,
            "github_org_approval_denied", githubWriteDenied, "github_write_denied", forbidden, "forbidden",
            modelUnavailable, "model_unavailable", variantUnavailable, "variant_unavailable", serviceUnavailable,
            "service_unavailable", rateLimited, "rate_limited", quotaExceeded, "quota_exceeded")

VEXLOR_ENUM(TranscriptItemType, userPrompt, "user_prompt", assistantNarrative, "assistant_narrative", thoughtLabel,
            "thought_label", progressLabel, "progress_label", activitySummary, "activity_summary", outcomeSummary,
            "outcome_summary", subagentCard, "subagent_card", subagentParentSummary, "subagent_parent_summary",
            modelSwitchMarker, "model_switch_marker", todoProjection, "todo_projection", compactionNotice,
            "compaction_notice", statusNotice, "status_notice", systemNotice, "system_notice", clarifyingQuestion,
            "clarifying_question", secretField, "secret_field", suggestionPills, "suggestion_pills", planProjection,
            "plan_projection", indexingProgress, "indexing_progress")

VEXLOR_ENUM(LifecycleStatusParent, settingUp, "setting_up", idle, "idle", busy, "busy", retrying, "retrying",
            interrupted, "interrupted", failed, "failed", completed, "completed", paused, "paused", awaitingQuestion,
            "awaiting_question", awaitingSecret, "awaiting_secret")

VEXLOR_ENUM(LifecycleStatusChild, settingUp, "setting_up", queued, "queued", running, "running", retrying, "retrying",
            saving, "saving", syncing, "syncing", pausedSync, "paused_sync", pausedConflict, "paused_conflict",
            completed, "completed", failed, "failed", cancelled, "cancelled", timedOut, "timed_out")

VEXLOR_ENUM(SyncStatus, ready, "ready", setup, "setup", syncing, "syncing", pausedSync, "paused_sync", pausedConflict,
            "paused_conflict", writeDenied, "write_denied", unavailable, "unavailable")

VEXLOR_ENUM(AutomationRunStatus, pending, "pending", launching, "launching", running, "running", succeeded, "succeeded",
            failed, "failed", skipped, "skipped", cancelled, "cancelled")

VEXLOR_ENUM(WorkspaceAvailability, ready, "ready", degraded, "degraded", unavailable, "unavailable", removed, "removed",
            writeDenied, "write_denied", repoPending, "repo_pending")

VEXLOR_ENUM(AutomationSkipReason, overlap, "overlap", missed, "missed", disabled, "disabled")

VEXLOR_ENUM(ListSignal, running, "running", unread, "unread", needsDecision, "needs_decision", old, "old", danger,
            "danger")

VEXLOR_ENUM(SubagentCapabilityMode, readOnly, "read-only", readWrite, "read-write", execute, "execute", all, "all")

VEXLOR_ENUM(SubagentMode, readOnly, "read_only", writing, "writing")

VEXLOR_ENUM(SessionRuntime, cloud, "cloud", local, "local")

} // namespace vexlor
