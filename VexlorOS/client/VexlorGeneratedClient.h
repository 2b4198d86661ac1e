#pragma once

#include "VexlorOS/client/GeneratedOperationMeta.h"
#include "VexlorOS/client/VexlorHTTPTransporting.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>

namespace vexlor {

struct AttachmentUploadResponse;
struct Automation;
struct AutomationCreateRequest;
struct AutomationList;
struct AutomationPatchRequest;
struct AutomationRun;
struct AutomationRunList;
struct Capabilities;
struct CatalogList;
struct CompactRequest;
struct ContextUsage;
struct DefaultModel;
struct DeviceRegisterRequest;
struct DeviceRegistration;
struct EventReplayPage;
struct GithubAuthorizeBegin;
struct GithubAuthorizeCallback;
struct GithubConnectRequest;
struct GithubConnectionStatus;
struct GithubInstallationList;
struct GithubRepoList;
struct HealthStatus;
struct LiveActivityRegisterRequest;
struct LiveActivityRegistration;
struct MemorySearchRequest;
struct MemorySearchResponse;
struct MemoryStatus;
struct ModelKeyValidateRequest;
struct ModelKeyValidateResponse;
struct ModelSwitchRequest;
struct NotificationPreferences;
struct PromptAdmitReceipt;
struct PromptAdmitRequest;
struct PushToStartRegisterRequest;
struct QuestionAnswerRequest;
struct QuestionCancelRequest;
struct ReadyStatus;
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
struct Subagent;
struct SubagentLaunchRequest;
struct SubagentList;
struct TranscriptPage;
struct VexlorOAuthBeginResponse;
struct VexlorOAuthCallbackRequest;
struct VexlorOAuthCallbackResponse;
struct Workspace;
struct WorkspaceAttachRequest;
struct WorkspaceCreateRequest;
struct WorkspaceList;

// The typed face of the control-plane API: one operation per row of the operation table, named
// after its id ("session.prompt" is sessionPrompt). Each operation makes exactly one transport
// call with its row's method, route and credentials, and hands back the result or the failure
// unchanged: nothing is validated, retried or translated here, and the client never makes an
// idempotency key (callers make their own, or pass none).
//
// Arguments come in one order everywhere: path parameters (text, in template order), query
// parameters (absent ones are not sent), the body, the idempotency key. The record types of
// results and bodies live in VexlorOS/model; include the ones you use.
//
// A client is a small value: copies share the one transport, and every operation is stateless, so
// any number may run at once. A running operation keeps the transport alive by itself.
// `cancellable(token)` gives a copy whose requests all carry `token`: cancelling it aborts them,
// and each fails with CancelledError, so a task that owns the token leaves no request behind.
//
// The operations are defined in one source file per area of the API, in the order declared here.
class VexlorGeneratedClient {
public:
    using Key = std::optional<QString>;
    using Text = std::optional<QString>;
    using Integer = std::optional<qint64>;

    explicit VexlorGeneratedClient(std::shared_ptr<VexlorHTTPTransporting> transport);

    // This client with every request bound to `token`.
    VexlorGeneratedClient cancellable(CancelToken token) const;
    // The API contract this client was made for.
    qint64 operationCount() const { return GeneratedOperationMeta::operationCount; }
    QString openApiSha256() const;

    const std::shared_ptr<VexlorHTTPTransporting> &transport() const { return m_transport; }
    const std::optional<CancelToken> &cancelToken() const { return m_cancelToken; }

    // Sessions and what hangs off them: prompts, questions, secrets, context, transcript, their
    // events, attachments and the runner that works for them.
    QCoro::Task<SessionList> sessionList(Text cursor = {}, Integer limit = {}, Text workspaceId = {}, Text q = {},
                                         Text order = {}) const;
    QCoro::Task<Session> sessionCreate(SessionCreateRequest body, Key idempotencyKey = {}) const;
    QCoro::Task<Session> sessionGet(QString sessionId) const;
    QCoro::Task<Session> sessionPatch(QString sessionId, SessionPatchRequest body, Key idempotencyKey = {}) const;
    QCoro::Task<> sessionDelete(QString sessionId, Key idempotencyKey = {}) const;
    QCoro::Task<Session> sessionInterrupt(QString sessionId, Key idempotencyKey = {}) const;
    QCoro::Task<Session> sessionAbandon(QString sessionId, Key idempotencyKey = {}) const;
    QCoro::Task<Session> sessionCompact(QString sessionId, CompactRequest body, Key idempotencyKey = {}) const;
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

    // The subagents of a session (child agents that work in a cloud clone of the project), and the
    // event log that sessions and subagents write to.
    QCoro::Task<SubagentList> subagentList(QString sessionId, Text cursor = {}, Integer limit = {}) const;
    QCoro::Task<Subagent> subagentLaunch(QString sessionId, SubagentLaunchRequest body, Key idempotencyKey = {}) const;
    QCoro::Task<Subagent> subagentGet(QString sessionId, QString subagentId) const;
    QCoro::Task<Subagent> subagentCancel(QString sessionId, QString subagentId, Key idempotencyKey = {}) const;
    QCoro::Task<Subagent> subagentRetry(QString sessionId, QString subagentId, Key idempotencyKey = {}) const;
    QCoro::Task<ContextUsage> subagentContextGet(QString sessionId, QString subagentId) const;
    QCoro::Task<TranscriptPage> subagentTranscriptGet(QString sessionId, QString subagentId, Text cursor = {},
                                                      Integer limit = {}) const;
    QCoro::Task<EventReplayPage> subagentEventsReplay(QString sessionId, QString subagentId, Integer afterSeq = {},
                                                      Text cursor = {}, Integer limit = {}) const;

    // The event log. `aggregateId` of eventsReplay is always sent, even when empty.
    QCoro::Task<EventReplayPage> eventsReplay(QString aggregateId, Integer afterSeq = {}, Text cursor = {},
                                              Integer limit = {}) const;
    // Opens the event stream and returns at once; events and stream failures reach `handlers`.
    // Throws only when the request cannot be made.
    std::shared_ptr<VexlorSSESubscription> eventsStream(Text aggregateId, Integer afterSeq, Text workspaceId,
                                                        Text lastEventId, VexlorSSEHandlers handlers) const;

    // Projects (the API's workspaces) and the GitHub connection they are made from.

    // Workspaces (projects)
    QCoro::Task<WorkspaceList> workspaceList(Text cursor = {}, Integer limit = {}) const;
    QCoro::Task<Workspace> workspaceCreate(WorkspaceCreateRequest body, Key idempotencyKey = {}) const;
    QCoro::Task<Workspace> workspaceGet(QString workspaceId) const;
    QCoro::Task<Workspace> workspaceAttach(QString workspaceId, WorkspaceAttachRequest body,
                                           Key idempotencyKey = {}) const;
    QCoro::Task<> workspaceDelete(QString workspaceId, Key idempotencyKey = {}) const;

    // GitHub
    QCoro::Task<GithubConnectionStatus> githubConnectionGet() const;
    QCoro::Task<> githubConnectionDisconnect(Key idempotencyKey = {}) const;
    QCoro::Task<GithubAuthorizeBegin> githubAuthorizeBegin(Key idempotencyKey = {}) const;
    QCoro::Task<GithubConnectionStatus> githubAuthorizeCallback(GithubAuthorizeCallback body,
                                                                Key idempotencyKey = {}) const;
    QCoro::Task<Workspace> githubConnect(GithubConnectRequest body, Key idempotencyKey = {}) const;
    QCoro::Task<GithubAuthorizeBegin> githubReconnect(Key idempotencyKey = {}) const;
    // A POST whose answer is not read.
    QCoro::Task<> githubRevoke(Key idempotencyKey = {}) const;
    QCoro::Task<GithubInstallationList> githubInstallationsList(Text cursor = {}, Integer limit = {}) const;
    QCoro::Task<GithubRepoList> githubReposList(Text cursor = {}, Integer limit = {}, Text q = {},
                                                Text installationId = {}) const;

    // Automations: prompts that the control plane starts as sessions on a cron schedule.
    QCoro::Task<AutomationList> automationList(Text cursor = {}, Integer limit = {}, Text workspaceId = {}) const;
    QCoro::Task<Automation> automationCreate(AutomationCreateRequest body, Key idempotencyKey = {}) const;
    QCoro::Task<Automation> automationGet(QString automationId) const;
    QCoro::Task<Automation> automationPatch(QString automationId, AutomationPatchRequest body,
                                            Key idempotencyKey = {}) const;
    QCoro::Task<> automationDelete(QString automationId, Key idempotencyKey = {}) const;
    QCoro::Task<Automation> automationEnable(QString automationId, Key idempotencyKey = {}) const;
    QCoro::Task<Automation> automationDisable(QString automationId, Key idempotencyKey = {}) const;
    QCoro::Task<Automation> automationDuplicate(QString automationId, Key idempotencyKey = {}) const;
    QCoro::Task<AutomationRun> automationRun(QString automationId, Key idempotencyKey = {}) const;
    QCoro::Task<AutomationRunList> automationRunsList(QString automationId, Text cursor = {}, Integer limit = {}) const;

    // The account and the service around it: sign-in, models, notification preferences, push
    // registrations, project memory and the control plane's own status.

    // Models
    QCoro::Task<CatalogList> modelsList() const;
    QCoro::Task<DefaultModel> modelsDefaultGet() const;
    QCoro::Task<DefaultModel> modelsDefaultPut(DefaultModel body, Key idempotencyKey = {}) const;
    // The candidate key travels in the body; the request carries the deployment proof only.
    QCoro::Task<ModelKeyValidateResponse> modelsKeyValidate(ModelKeyValidateRequest body) const;

    // Account
    QCoro::Task<NotificationPreferences> notificationPreferencesGet() const;
    QCoro::Task<NotificationPreferences> notificationPreferencesPut(NotificationPreferences body,
                                                                    Key idempotencyKey = {}) const;
    QCoro::Task<VexlorOAuthBeginResponse> oauthVexlorBegin(Key idempotencyKey = {}) const;
    QCoro::Task<VexlorOAuthCallbackResponse> oauthVexlorCallback(VexlorOAuthCallbackRequest body,
                                                                 Key idempotencyKey = {}) const;

    // Devices and live activities
    QCoro::Task<DeviceRegistration> deviceRegister(DeviceRegisterRequest body, Key idempotencyKey = {}) const;
    QCoro::Task<> deviceUnregister(QString deviceId, Key idempotencyKey = {}) const;
    QCoro::Task<LiveActivityRegistration> liveActivityRegister(LiveActivityRegisterRequest body,
                                                               Key idempotencyKey = {}) const;
    QCoro::Task<> liveActivityUnregister(QString registrationId, Key idempotencyKey = {}) const;
    QCoro::Task<LiveActivityRegistration> liveActivityPushToStartRegister(PushToStartRegisterRequest body,
                                                                          Key idempotencyKey = {}) const;
    QCoro::Task<> liveActivityPushToStartUnregister(QString registrationId, Key idempotencyKey = {}) const;

    // Project memory
    QCoro::Task<MemorySearchResponse> memorySearch(QString workspaceId, MemorySearchRequest body) const;
    QCoro::Task<MemoryStatus> memoryStatusGet(QString workspaceId) const;

    // Service status. Health and readiness send the deployment proof only when one is stored.
    QCoro::Task<Capabilities> capabilitiesGet() const;
    QCoro::Task<HealthStatus> healthGet() const;
    QCoro::Task<ReadyStatus> readyGet() const;

private:
    // The request of the operation at `row` of the operation table: its method; its route with each
    // path parameter, in template order, encoded as one segment; its credential requirement; and
    // the caller's key when the row takes one.
    static VexlorRequest request(std::size_t row, std::initializer_list<QString> pathParameters = {},
                                 VexlorQuery query = {}, Key idempotencyKey = {});
    static void putQuery(VexlorQuery &query, const QString &name, const Text &value);
    static void putQuery(VexlorQuery &query, const QString &name, const Integer &value);
    // The position of a page of a replay: after a sequence, or at a cursor, and how many.
    static void putReplayPage(VexlorQuery &query, const Integer &afterSeq, const Text &cursor, const Integer &limit);

    template <class Result, class Body = VexlorEmpty>
    QCoro::Task<Result> send(VexlorRequest request, std::optional<Body> body = std::nullopt) const
    {
        request.cancelToken = m_cancelToken;
        return perform<Result, Body>(m_transport, std::move(request), std::move(body));
    }
    QCoro::Task<> sendWithoutResult(VexlorRequest request) const;
    QCoro::Task<QByteArray> fetchData(VexlorRequest request) const;
    // One multipart part named "file".
    template <class Result>
    QCoro::Task<Result> sendFile(VexlorRequest request, QByteArray data, QString filename, QString mimeType) const
    {
        request.cancelToken = m_cancelToken;
        return performUpload<Result>(m_transport, std::move(request), std::move(data), std::move(filename),
                                     std::move(mimeType));
    }

    // Coroutines take everything by value, the transport included, so an operation outlives
    // neither its arguments nor the transport even when the client value is gone.
    template <class Result, class Body>
    static QCoro::Task<Result> perform(std::shared_ptr<VexlorHTTPTransporting> transport, VexlorRequest request,
                                       std::optional<Body> body)
    {
        co_return co_await transport->send<Result, Body>(
            std::move(request.method), std::move(request.path), std::move(request.query), request.auth, std::move(body),
            std::move(request.idempotencyKey), std::move(request.cancelToken));
    }
    template <class Result>
    static QCoro::Task<Result> performUpload(std::shared_ptr<VexlorHTTPTransporting> transport, VexlorRequest request,
                                             QByteArray data, QString filename, QString mimeType)
    {
        co_return co_await transport->uploadMultipart<Result>(
            std::move(request.method), std::move(request.path), std::move(request.query), request.auth, std::move(data),
            std::move(filename), std::move(mimeType), std::move(request.idempotencyKey),
            std::move(request.cancelToken));
    }

    std::shared_ptr<VexlorHTTPTransporting> m_transport;
    std::optional<CancelToken> m_cancelToken;
};

} // namespace vexlor
