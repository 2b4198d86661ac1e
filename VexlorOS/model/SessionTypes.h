#pragma once

// Sessions and what a client sends to drive one: creation, renaming, prompts and their receipt,
// attachments, model switches, compaction and the secrets of an open request.

#include "VexlorOS/model/ContextTypes.h"
#include "VexlorOS/model/CursorPage.h"
#include "VexlorOS/model/Enumerations.h"
#include "VexlorOS/model/Fields.h"
#include "VexlorOS/model/ModelRef.h"
#include "VexlorOS/model/TranscriptTypes.h"
#include "VexlorOS/model/WorkspaceTypes.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace vexlor {

// One session. Its parent is under the key "parentID", with a capital D.
struct Session {
    std::optional<QString> automationId{};
    std::optional<QString> automationRunId{};
    std::optional<bool> childrenRunning{};
    std::optional<ContextUsage> context{};
    QString createdAt{};
    QString id{};
    std::optional<IndexingProgress> indexingProgress{};
    std::optional<QString> lastReadAt{};
    LifecycleStatusParent lifecycleStatus{};
    ListSignal listSignal{};
    std::optional<LocationRef> location{};
    ModelRef model{};
    std::optional<ClarifyingQuestion> outstandingQuestion{};
    std::optional<SecretFieldRequest> outstandingSecretField{};
    std::optional<QString> parentID{};
    std::optional<SessionRuntime> runtime{};
    std::optional<std::vector<SuggestionPill>> suggestionPills{};
    SyncStatus syncStatus{};
    std::optional<QString> title{};
    QString updatedAt{};
    QString workspaceId{};

    VEXLOR_RECORD_EQUALITY(Session)
    VEXLOR_FIELDS(Session, automationId, automationRunId, childrenRunning, context, createdAt, id, indexingProgress,
                  lastReadAt, lifecycleStatus, listSignal, location, model, outstandingQuestion, outstandingSecretField,
                  parentID, runtime, suggestionPills, syncStatus, title, updatedAt, workspaceId)
};

struct SessionList {
    CursorPage cursor{};
    std::vector<Session> data{};

    VEXLOR_RECORD_EQUALITY(SessionList)
    VEXLOR_FIELDS(SessionList, cursor, data)
};

struct SessionCreateRequest {
    std::optional<QString> clientSessionId{};
    std::optional<LocationRef> location{};
    std::optional<ModelRef> model{};
    std::optional<SessionRuntime> runtime{};
    std::optional<QString> title{};
    QString workspaceId{};

    VEXLOR_RECORD_EQUALITY(SessionCreateRequest)
    VEXLOR_FIELDS(SessionCreateRequest, clientSessionId, location, model, runtime, title, workspaceId)
};

// Without a title the body is the empty object.
struct SessionPatchRequest {
    std::optional<QString> title{};

    VEXLOR_RECORD_EQUALITY(SessionPatchRequest)
    VEXLOR_FIELDS(SessionPatchRequest, title)
};

// A prompt. An empty `attachmentIds` is written as [] and differs from an absent one.
struct PromptAdmitRequest {
    std::optional<std::vector<QString>> attachmentIds{};
    std::optional<QString> delivery{};
    std::optional<QString> editFromItemId{};
    std::optional<QString> editFromMessageId{};
    std::optional<QString> messageId{};
    std::optional<bool> resume{};
    QString text{};

    VEXLOR_RECORD_EQUALITY(PromptAdmitRequest)
    VEXLOR_FIELDS(PromptAdmitRequest, attachmentIds, delivery, editFromItemId, editFromMessageId, messageId, resume,
                  text)
};

struct PromptAdmitReceipt {
    std::optional<QString> delivery{};
    QString messageId{};
    qint64 seq = 0;
    QString sessionId{};

    VEXLOR_RECORD_EQUALITY(PromptAdmitReceipt)
    VEXLOR_FIELDS(PromptAdmitReceipt, delivery, messageId, seq, sessionId)
};

struct ModelSwitchRequest {
    ModelRef model{};

    VEXLOR_RECORD_EQUALITY(ModelSwitchRequest)
    VEXLOR_FIELDS(ModelSwitchRequest, model)
};

struct CompactRequest {
    std::optional<QString> reason{};

    VEXLOR_RECORD_EQUALITY(CompactRequest)
    VEXLOR_FIELDS(CompactRequest, reason)
};

struct AttachmentUploadResponse {
    qint64 byteSize = 0;
    QString contentType{};
    QString createdAt{};
    QString id{};

    VEXLOR_RECORD_EQUALITY(AttachmentUploadResponse)
    VEXLOR_FIELDS(AttachmentUploadResponse, byteSize, contentType, createdAt, id)
};

// The entered secrets, under each secret's key. Secret values: never log or print this record.
struct SessionSecretsSubmitRequest {
    QString fieldId{};
    std::map<QString, QString> values{};

    VEXLOR_RECORD_EQUALITY(SessionSecretsSubmitRequest)
    VEXLOR_FIELDS(SessionSecretsSubmitRequest, fieldId, values)
};

struct SessionSecretsSubmitResponse {
    QString fieldId{};
    std::optional<Session> session{};
    std::vector<QString> storedKeys{};

    VEXLOR_RECORD_EQUALITY(SessionSecretsSubmitResponse)
    VEXLOR_FIELDS(SessionSecretsSubmitResponse, fieldId, session, storedKeys)
};

// Setting up, busy or retrying: the agent is at work on the session.
bool isRunningLifecycle(LifecycleStatusParent lifecycle);
// Paused, or awaiting an answer or a secret: the session waits on the user.
bool isAwaitingUserLifecycle(LifecycleStatusParent lifecycle);

// The list signal of a session derived from its own state, for session records that come without
// one: failure first, then a decision the user owes, then work in progress, then unread.
ListSignal sessionListSignal(LifecycleStatusParent lifecycle, SyncStatus sync, const QString &updatedAt,
                             const std::optional<QString> &lastReadAt);

} // namespace vexlor
