/*
 * Turns each settings operation into one call on the generated client or on
 * GithubConnectionRequests and hands back the task it gets. The methods are plain functions, not
 * coroutines, so the request is built during the call itself, while a failure inside the task
 * reaches whoever awaits it. The operations that build an idempotency key here draw a new one on
 * each call and remember nothing between calls.
 */
#include "VexlorOS/projects/GeneratedSettingsService.h"

#include "VexlorOS/projects/GeneratedWorkspacesService.h"
#include "VexlorOS/projects/GithubConnectionRequests.h"

using namespace Qt::StringLiterals;

namespace vexlor {

GeneratedSettingsService::GeneratedSettingsService(VexlorGeneratedClient api) : m_api(std::move(api)) {}

QCoro::Task<HealthStatus> GeneratedSettingsService::health()
{
    return m_api.healthGet();
}

QCoro::Task<ReadyStatus> GeneratedSettingsService::readiness()
{
    return m_api.readyGet();
}

QCoro::Task<Capabilities> GeneratedSettingsService::capabilities()
{
    return m_api.capabilitiesGet();
}

QCoro::Task<ModelKeyValidateResponse> GeneratedSettingsService::validateModelKey(QString apiKey)
{
    // The model key travels in the request body, and no idempotency key is passed along with it.
    ModelKeyValidateRequest body;
    body.apiKey = std::move(apiKey);
    return m_api.modelsKeyValidate(std::move(body));
}

QCoro::Task<GithubConnectionStatus> GeneratedSettingsService::githubConnection()
{
    return GithubConnectionRequests::connection(m_api);
}

QCoro::Task<GithubAuthorizeBegin> GeneratedSettingsService::beginGithubAuthorization()
{
    return GithubConnectionRequests::beginAuthorization(m_api);
}

QCoro::Task<GithubConnectionStatus>
GeneratedSettingsService::completeGithubAuthorization(GithubAuthorizeCallback callback)
{
    return GithubConnectionRequests::completeAuthorization(m_api, std::move(callback));
}

QCoro::Task<GithubAuthorizeBegin> GeneratedSettingsService::reconnectGithub()
{
    return GithubConnectionRequests::reconnect(m_api);
}

QCoro::Task<> GeneratedSettingsService::revokeGithub()
{
    return GithubConnectionRequests::revoke(m_api);
}

QCoro::Task<> GeneratedSettingsService::disconnectGithub()
{
    return GithubConnectionRequests::disconnect(m_api);
}

QCoro::Task<VexlorOAuthBeginResponse> GeneratedSettingsService::beginVexlorOAuth()
{
    // Two calls never share a key, unlike project creation in GeneratedWorkspacesService, where an
    // unchanged form sent again after a lost answer keeps its key.
    return m_api.oauthVexlorBegin(u"vexlor-oauth-begin-"_s + freshUppercaseUUID());
}

QCoro::Task<VexlorOAuthCallbackResponse>
GeneratedSettingsService::completeVexlorOAuth(VexlorOAuthCallbackRequest request)
{
    return m_api.oauthVexlorCallback(std::move(request), u"vexlor-oauth-callback-"_s + freshUppercaseUUID());
}

QCoro::Task<NotificationPreferences> GeneratedSettingsService::notificationPreferences()
{
    return m_api.notificationPreferencesGet();
}

QCoro::Task<NotificationPreferences>
GeneratedSettingsService::updateNotificationPreferences(NotificationPreferences preferences)
{
    // The caller hands over a whole preferences object, not a change to one. Saving the same
    // preferences twice sends two requests under different keys.
    return m_api.notificationPreferencesPut(std::move(preferences), u"notif-prefs-"_s + freshUppercaseUUID());
}

} // namespace vexlor
