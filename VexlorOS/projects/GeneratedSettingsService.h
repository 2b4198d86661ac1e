#pragma once

#include "VexlorOS/client/VexlorGeneratedClient.h"
#include "VexlorOS/projects/SettingsServing.h"

namespace vexlor {

// SettingsServing over the generated client: one request per operation, no state, no retries, no
// mapping of failures. Its GitHub requests are the projects service's, byte for byte.
class GeneratedSettingsService final : public SettingsServing {
public:
    explicit GeneratedSettingsService(VexlorGeneratedClient api);

    QCoro::Task<HealthStatus> health() override;
    QCoro::Task<ReadyStatus> readiness() override;
    QCoro::Task<Capabilities> capabilities() override;
    QCoro::Task<ModelKeyValidateResponse> validateModelKey(QString apiKey) override;
    QCoro::Task<GithubConnectionStatus> githubConnection() override;
    QCoro::Task<GithubAuthorizeBegin> beginGithubAuthorization() override;
    QCoro::Task<GithubConnectionStatus> completeGithubAuthorization(GithubAuthorizeCallback callback) override;
    QCoro::Task<GithubAuthorizeBegin> reconnectGithub() override;
    QCoro::Task<> revokeGithub() override;
    QCoro::Task<> disconnectGithub() override;
    // Key "vexlor-oauth-begin-" and a fresh UUID.
    QCoro::Task<VexlorOAuthBeginResponse> beginVexlorOAuth() override;
    // Key "vexlor-oauth-callback-" and a fresh UUID.
    QCoro::Task<VexlorOAuthCallbackResponse> completeVexlorOAuth(VexlorOAuthCallbackRequest request) override;
    QCoro::Task<NotificationPreferences> notificationPreferences() override;
    // Key "notif-prefs-" and a fresh UUID.
    QCoro::Task<NotificationPreferences> updateNotificationPreferences(NotificationPreferences preferences) override;

private:
    VexlorGeneratedClient m_api;
};

} // namespace vexlor
