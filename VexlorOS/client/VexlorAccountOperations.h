#pragma once

#include "VexlorOS/client/VexlorRequestSender.h"

namespace vexlor {

struct Capabilities;
struct CatalogList;
struct DefaultModel;
struct DeviceRegisterRequest;
struct DeviceRegistration;
struct HealthStatus;
struct LiveActivityRegisterRequest;
struct LiveActivityRegistration;
struct MemorySearchRequest;
struct MemorySearchResponse;
struct MemoryStatus;
struct ModelKeyValidateRequest;
struct ModelKeyValidateResponse;
struct NotificationPreferences;
struct PushToStartRegisterRequest;
struct ReadyStatus;
struct VexlorOAuthBeginResponse;
struct VexlorOAuthCallbackRequest;
struct VexlorOAuthCallbackResponse;

// The account and the service around it: sign-in, models, notification preferences, push
// registrations, project memory and the control plane's own status.
// One part of VexlorGeneratedClient, which callers hold; see there for the conventions.
class VexlorAccountOperations : public virtual VexlorRequestSender {
public:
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

protected:
    VexlorAccountOperations() = default;
};

} // namespace vexlor
