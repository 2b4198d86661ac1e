/*
 * Offers the session endpoints as const methods that return QCoro tasks, so a caller awaits the
 * result instead of blocking its thread. Apart from sessionList and sessionCreate, the methods
 * take the session's id first; an idempotency key, where a method takes one, comes last and may be
 * left out. The class adds no fields of its own and inherits the request sender virtually, so a
 * client that joins several groups built this way has one sender between them.
 */
#pragma once

#include "VexlorOS/client/VexlorRequestSender.h"

namespace vexlor {

// Names alone are enough for the signatures below, so this header needs no definitions for them.
// Code that calls a method needs the full types of its body and result.
struct AttachmentUploadResponse;
struct CompactRequest;
struct ContextUsage;
struct EventReplayPage;
struct ModelSwitchRequest;
struct PromptAdmitReceipt;
struct PromptAdmitRequest;
struct QuestionAnswerRequest;
struct QuestionCancelRequest;
struct RunnerAppendRequest;
struct RunnerAppendResult;
struct RunnerClaimRequest;
struct RunnerLease;
struct Session;
struct SessionCreateRequest;
struct SessionList;
struct SessionPatchRequest;
struct SessionSecretsSubmitRequest;
struct SessionSecretsSubmitResponse;
struct TranscriptPage;

// Sessions and what hangs off them: prompts, questions, secrets, context, transcript, their
// events, attachments and the runner that works for them.
// One part of VexlorGeneratedClient, which callers hold; see there for the conventions.
class VexlorSessionOperations : public virtual VexlorRequestSender {
public:
    // Arguments go by position, so a later filter needs {} for those before it: sessionList({},
    // {}, {}, text) sets only q and leaves the other four at their defaults.
    QCoro::Task<SessionList> sessionList(Text cursor = {}, Integer limit = {}, Text workspaceId = {}, Text q = {},
                                         Text order = {}) const;
    QCoro::Task<Session> sessionCreate(SessionCreateRequest body, Key idempotencyKey = {}) const;
    QCoro::Task<Session> sessionGet(QString sessionId) const;
    QCoro::Task<Session> sessionPatch(QString sessionId, SessionPatchRequest body, Key idempotencyKey = {}) const;
    // The task carries no value, so its completion is all the caller gets, while sessionAbandon
    // yields a Session.
    QCoro::Task<> sessionDelete(QString sessionId, Key idempotencyKey = {}) const;
    QCoro::Task<Session> sessionInterrupt(QString sessionId, Key idempotencyKey = {}) const;
    QCoro::Task<Session> sessionAbandon(QString sessionId, Key idempotencyKey = {}) const;
    QCoro::Task<Session> sessionCompact(QString sessionId, CompactRequest body, Key idempotencyKey = {}) const;
    // Yields a receipt, not the Session that sessionCompact and sessionModelSwitch yield, so a
    // held Session can't simply be replaced with this result.
    QCoro::Task<PromptAdmitReceipt> sessionPrompt(QString sessionId, PromptAdmitRequest body,
                                                  Key idempotencyKey = {}) const;
    QCoro::Task<Session> sessionModelSwitch(QString sessionId, ModelSwitchRequest body, Key idempotencyKey = {}) const;
    QCoro::Task<Session> sessionQuestionAnswer(QString sessionId, QuestionAnswerRequest body,
                                               Key idempotencyKey = {}) const;
    QCoro::Task<Session> sessionQuestionCancel(QString sessionId, QuestionCancelRequest body,
                                               Key idempotencyKey = {}) const;
    QCoro::Task<SessionSecretsSubmitResponse> sessionSecretsSubmit(QString sessionId, SessionSecretsSubmitRequest body,
                                                                   Key idempotencyKey = {}) const;
    QCoro::Task<ContextUsage> sessionContextGet(QString sessionId) const;
    QCoro::Task<TranscriptPage> sessionTranscriptGet(QString sessionId, Text cursor = {}, Integer limit = {}) const;
    // Here afterSeq comes ahead of cursor, while sessionTranscriptGet has cursor right after the
    // id. To pass only a cursor, write sessionEventsReplay(id, {}, cursor).
    QCoro::Task<EventReplayPage> sessionEventsReplay(QString sessionId, Integer afterSeq = {}, Text cursor = {},
                                                     Integer limit = {}) const;
    // The attachment's bytes exactly as sent, whatever their type (requested with "Accept: */*").
    QCoro::Task<QByteArray> sessionAttachmentGet(QString sessionId, QString attachmentId) const;
    // One multipart part named "file".
    QCoro::Task<AttachmentUploadResponse> sessionAttachmentUpload(QString sessionId, QByteArray data, QString filename,
                                                                  QString mimeType, Key idempotencyKey = {}) const;
    QCoro::Task<RunnerLease> sessionRunnerClaim(QString sessionId, RunnerClaimRequest body,
                                                Key idempotencyKey = {}) const;
    // Takes no key: each runner event carries its own client sequence number.
    QCoro::Task<RunnerAppendResult> sessionRunnerAppend(QString sessionId, RunnerAppendRequest body) const;

protected:
    // Protected, so the class is built only as a base of another; the most derived class is the
    // one that constructs the virtual VexlorRequestSender.
    VexlorSessionOperations() = default;
};

} // namespace vexlor
