#pragma once

// Account sign-in through the browser, notification preferences, device and live-activity
// registration, and the deployment's health, readiness and capability document.

#include "VexlorOS/model/Fields.h"
#include "VexlorOS/model/JSONValue.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace vexlor {

// ---- Account sign-in ----

// `state` must come back unchanged in the browser callback; it ties the callback to this attempt.
struct VexlorOAuthBeginResponse {
    QString authorizationUrl{};
    std::optional<QString> expiresAt{};
    QString state{};

    VEXLOR_RECORD_EQUALITY(VexlorOAuthBeginResponse)
    VEXLOR_FIELDS(VexlorOAuthBeginResponse, authorizationUrl, expiresAt, state)
};

struct VexlorOAuthCallbackRequest {
    std::optional<QString> code{};
    std::optional<QString> error{};
    std::optional<QString> errorDescription{};
    QString state{};

    VEXLOR_RECORD_EQUALITY(VexlorOAuthCallbackRequest)
    VEXLOR_FIELDS(VexlorOAuthCallbackRequest, code, error, errorDescription, state)
};

// `status` is text, so an outcome this app does not know still decodes. `apiKey` is a secret:
// it goes to the keychain and nowhere else.
struct VexlorOAuthCallbackResponse {
    std::optional<QString> accountLabel{};
    std::optional<QString> apiKey{};
    QString status{};

    VEXLOR_RECORD_EQUALITY(VexlorOAuthCallbackResponse)
    VEXLOR_FIELDS(VexlorOAuthCallbackResponse, accountLabel, apiKey, status)
};

// ---- Notification preferences ----

struct NotificationPreferences {
    bool automationsEnabled = false;
    bool masterEnabled = false;
    bool sessionsEnabled = false;
    bool subagentsEnabled = false;
    std::optional<QString> updatedAt{};

    VEXLOR_RECORD_EQUALITY(NotificationPreferences)
    VEXLOR_FIELDS(NotificationPreferences, automationsEnabled, masterEnabled, sessionsEnabled, subagentsEnabled,
                  updatedAt)
};

// ---- Device and live-activity registration ----

struct DeviceRegisterRequest {
    std::optional<QString> appBundleId{};
    std::optional<QString> environment{};
    QString platform{};
    QString token{};

    VEXLOR_RECORD_EQUALITY(DeviceRegisterRequest)
    VEXLOR_FIELDS(DeviceRegisterRequest, appBundleId, environment, platform, token)
};

// The control plane always says when a registration lapses, so `expiresAt` is required here.
struct DeviceRegistration {
    QString createdAt{};
    QString expiresAt{};
    QString id{};
    QString platform{};
    std::optional<QString> tokenFingerprint{};

    VEXLOR_RECORD_EQUALITY(DeviceRegistration)
    VEXLOR_FIELDS(DeviceRegistration, createdAt, expiresAt, id, platform, tokenFingerprint)
};

struct LiveActivityRegisterRequest {
    QString activityPushToken{};
    QString deepLink{};
    std::optional<QString> expiresAt{};
    QString sessionId{};

    VEXLOR_RECORD_EQUALITY(LiveActivityRegisterRequest)
    VEXLOR_FIELDS(LiveActivityRegisterRequest, activityPushToken, deepLink, expiresAt, sessionId)
};

struct PushToStartRegisterRequest {
    std::optional<QString> expiresAt{};
    QString pushToStartToken{};

    VEXLOR_RECORD_EQUALITY(PushToStartRegisterRequest)
    VEXLOR_FIELDS(PushToStartRegisterRequest, expiresAt, pushToStartToken)
};

struct LiveActivityRegistration {
    QString createdAt{};
    QString deepLink{};
    QString expiresAt{};
    QString id{};
    QString sessionId{};
    std::optional<QString> tokenFingerprint{};

    VEXLOR_RECORD_EQUALITY(LiveActivityRegistration)
    VEXLOR_FIELDS(LiveActivityRegistration, createdAt, deepLink, expiresAt, id, sessionId, tokenFingerprint)
};

// ---- Service status ----

// `time` is the control plane's clock in whatever form it sends.
struct HealthStatus {
    QString status{};
    std::optional<QString> time{};
    QString version{};

    VEXLOR_RECORD_EQUALITY(HealthStatus)
    VEXLOR_FIELDS(HealthStatus, status, time, version)
};

// Each check's details as the control plane reports them. An empty `checks` differs from none.
struct ReadyStatus {
    std::optional<std::map<QString, JSONObject>> checks{};
    bool ready = false;

    VEXLOR_RECORD_EQUALITY(ReadyStatus)
    VEXLOR_FIELDS(ReadyStatus, checks, ready)
};

// Features look up capability ids in `features`; order and duplicates carry no meaning to them.
struct Capabilities {
    std::optional<QString> contextThresholdPolicyVersion{};
    std::vector<QString> features{};
    std::optional<qint64> subagentConcurrencyBudget{};
    QString version{};

    VEXLOR_RECORD_EQUALITY(Capabilities)
    VEXLOR_FIELDS(Capabilities, contextThresholdPolicyVersion, features, subagentConcurrencyBudget, version)
};

} // namespace vexlor
