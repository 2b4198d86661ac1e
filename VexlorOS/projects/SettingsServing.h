#pragma once

#include "VexlorOS/model/AccountTypes.h"
#include "VexlorOS/model/ContextTypes.h"
#include "VexlorOS/model/WorkspaceTypes.h"

#include <QCoroTask>
#include <QString>

namespace vexlor {

// How the settings side reaches the control plane: deployment status, the check of a candidate
// model key, the GitHub App connection, the account sign-in and the notification preferences.
// Every operation throws the transport's failure unchanged.
class SettingsServing {
public:
    virtual ~SettingsServing() = default;

    virtual QCoro::Task<HealthStatus> health() = 0;
    virtual QCoro::Task<ReadyStatus> readiness() = 0;
    virtual QCoro::Task<Capabilities> capabilities() = 0;
    // The candidate travels in the body only, exactly as given.
    virtual QCoro::Task<ModelKeyValidateResponse> validateModelKey(QString apiKey) = 0;
    virtual QCoro::Task<GithubConnectionStatus> githubConnection() = 0;
    virtual QCoro::Task<GithubAuthorizeBegin> beginGithubAuthorization() = 0;
    virtual QCoro::Task<GithubConnectionStatus> completeGithubAuthorization(GithubAuthorizeCallback callback) = 0;
    virtual QCoro::Task<GithubAuthorizeBegin> reconnectGithub() = 0;
    virtual QCoro::Task<> revokeGithub() = 0;
    virtual QCoro::Task<> disconnectGithub() = 0;
    virtual QCoro::Task<VexlorOAuthBeginResponse> beginVexlorOAuth() = 0;
    virtual QCoro::Task<VexlorOAuthCallbackResponse> completeVexlorOAuth(VexlorOAuthCallbackRequest request) = 0;
    virtual QCoro::Task<NotificationPreferences> notificationPreferences() = 0;
    virtual QCoro::Task<NotificationPreferences> updateNotificationPreferences(NotificationPreferences preferences) = 0;
};

} // namespace vexlor
