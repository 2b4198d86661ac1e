// The operations of VexlorGeneratedClient for the account and the service around it.

#include "VexlorOS/client/VexlorGeneratedClient.h"

#include "VexlorOS/client/GeneratedOperationMeta.h"
#include "VexlorOS/model/AccountTypes.h"
#include "VexlorOS/model/ContextTypes.h"
#include "VexlorOS/model/WorkspaceTypes.h"

using namespace Qt::StringLiterals;

namespace vexlor {

// Gives account, model, device, memory and service-status calls their typed form. Each method
// picks a row of the operation table by its id, lets request() build the call from that row, and
// returns the task from send() or sendWithoutResult() without awaiting it. The methods are
// therefore plain functions: the coroutine behind the task holds the transport and the request,
// not this client. The model headers are included because the send template needs complete result
// and body types, which the class header only forward-declares.
QCoro::Task<CatalogList> VexlorGeneratedClient::modelsList() const
{
    return send<CatalogList>(request(generatedOperationIndex("models.list")));
}

QCoro::Task<DefaultModel> VexlorGeneratedClient::modelsDefaultGet() const
{
    return send<DefaultModel>(request(generatedOperationIndex("models.default.get")));
}

QCoro::Task<DefaultModel> VexlorGeneratedClient::modelsDefaultPut(DefaultModel body, Key idempotencyKey) const
{
    return send<DefaultModel, DefaultModel>(
        request(generatedOperationIndex("models.default.put"), {}, {}, std::move(idempotencyKey)), std::move(body));
}

QCoro::Task<ModelKeyValidateResponse> VexlorGeneratedClient::modelsKeyValidate(ModelKeyValidateRequest body) const
{
    return send<ModelKeyValidateResponse, ModelKeyValidateRequest>(
        request(generatedOperationIndex("models.key.validate")), std::move(body));
}

QCoro::Task<NotificationPreferences> VexlorGeneratedClient::notificationPreferencesGet() const
{
    return send<NotificationPreferences>(request(generatedOperationIndex("notificationPreferences.get")));
}

// The same record type goes out as the body and comes back as the result, so the caller receives
// whatever the control plane answered rather than an echo of its own argument.
QCoro::Task<NotificationPreferences> VexlorGeneratedClient::notificationPreferencesPut(NotificationPreferences body,
                                                                                       Key idempotencyKey) const
{
    // Both template arguments are spelled out because send() takes std::optional<Body>, and Body
    // cannot be deduced from a plain record.
    return send<NotificationPreferences, NotificationPreferences>(
        request(generatedOperationIndex("notificationPreferences.put"), {}, {}, std::move(idempotencyKey)),
        std::move(body));
}

// Has a key but no body: send() falls back to VexlorEmpty and an absent body. The two empty braces
// stand for no path parameters and no query, and are needed to reach the key in fourth place.
QCoro::Task<VexlorOAuthBeginResponse> VexlorGeneratedClient::oauthVexlorBegin(Key idempotencyKey) const
{
    return send<VexlorOAuthBeginResponse>(
        request(generatedOperationIndex("oauth.vexlor.begin"), {}, {}, std::move(idempotencyKey)));
}

QCoro::Task<VexlorOAuthCallbackResponse> VexlorGeneratedClient::oauthVexlorCallback(VexlorOAuthCallbackRequest body,
                                                                                    Key idempotencyKey) const
{
    return send<VexlorOAuthCallbackResponse, VexlorOAuthCallbackRequest>(
        request(generatedOperationIndex("oauth.vexlor.callback"), {}, {}, std::move(idempotencyKey)), std::move(body));
}

// The route takes no path parameter here; whatever identifies the device travels in the body.
// Unregistering works the other way round, with the id in the path and no body.
QCoro::Task<DeviceRegistration> VexlorGeneratedClient::deviceRegister(DeviceRegisterRequest body,
                                                                      Key idempotencyKey) const
{
    return send<DeviceRegistration, DeviceRegisterRequest>(
        request(generatedOperationIndex("device.register"), {}, {}, std::move(idempotencyKey)), std::move(body));
}

QCoro::Task<> VexlorGeneratedClient::deviceUnregister(QString deviceId, Key idempotencyKey) const
{
    // sendWithoutResult() accepts just the request, so the caller learns of success by the task
    // finishing and of failure by the exception it rethrows when awaited.
    return sendWithoutResult(
        request(generatedOperationIndex("device.unregister"), {deviceId}, {}, std::move(idempotencyKey)));
}

QCoro::Task<LiveActivityRegistration> VexlorGeneratedClient::liveActivityRegister(LiveActivityRegisterRequest body,
                                                                                  Key idempotencyKey) const
{
    return send<LiveActivityRegistration, LiveActivityRegisterRequest>(
        request(generatedOperationIndex("liveActivity.register"), {}, {}, std::move(idempotencyKey)), std::move(body));
}

QCoro::Task<> VexlorGeneratedClient::liveActivityUnregister(QString registrationId, Key idempotencyKey) const
{
    return sendWithoutResult(
        request(generatedOperationIndex("liveActivity.unregister"), {registrationId}, {}, std::move(idempotencyKey)));
}

// Shares its result type with liveActivityRegister but has its own body type and table row, so the
// two registrations are not interchangeable.
QCoro::Task<LiveActivityRegistration>
VexlorGeneratedClient::liveActivityPushToStartRegister(PushToStartRegisterRequest body, Key idempotencyKey) const
{
    return send<LiveActivityRegistration, PushToStartRegisterRequest>(
        request(generatedOperationIndex("liveActivity.pushToStart.register"), {}, {}, std::move(idempotencyKey)),
        std::move(body));
}

// Ids are plain strings, so the compiler cannot tell this registrationId from the one
// liveActivityUnregister takes; the caller has to match each id with its operation.
QCoro::Task<> VexlorGeneratedClient::liveActivityPushToStartUnregister(QString registrationId, Key idempotencyKey) const
{
    return sendWithoutResult(request(generatedOperationIndex("liveActivity.pushToStart.unregister"), {registrationId},
                                     {}, std::move(idempotencyKey)));
}

QCoro::Task<MemorySearchResponse> VexlorGeneratedClient::memorySearch(QString workspaceId,
                                                                      MemorySearchRequest body) const
{
    // The workspace goes into the path and the search itself into the body. With no key parameter,
    // the request's key stays at its empty default.
    return send<MemorySearchResponse, MemorySearchRequest>(
        request(generatedOperationIndex("memory.search"), {workspaceId}), std::move(body));
}

QCoro::Task<MemoryStatus> VexlorGeneratedClient::memoryStatusGet(QString workspaceId) const
{
    return send<MemoryStatus>(request(generatedOperationIndex("memory.status.get"), {workspaceId}));
}

QCoro::Task<Capabilities> VexlorGeneratedClient::capabilitiesGet() const
{
    return send<Capabilities>(request(generatedOperationIndex("capabilities.get")));
}

// Looks like any other read, because the credential rule comes from the table row and not from
// this method.
QCoro::Task<HealthStatus> VexlorGeneratedClient::healthGet() const
{
    return send<HealthStatus>(request(generatedOperationIndex("health.get")));
}

QCoro::Task<ReadyStatus> VexlorGeneratedClient::readyGet() const
{
    return send<ReadyStatus>(request(generatedOperationIndex("ready.get")));
}

} // namespace vexlor
