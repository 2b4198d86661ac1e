#pragma once

#ifndef Q_MOC_RUN
#include "VexlorOS/projects/SettingsModels.h"
#include "VexlorOS/projects/SettingsServing.h"
#endif
#include "VexlorOS/client/CredentialStoreing.h"
#include "VexlorOS/platform/SystemBrowserHandoffing.h"
#include "VexlorOS/projects/ManageAccessFlow.h"
#include "VexlorOS/projects/SettingsSafeError.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace vexlor {

// The state behind the settings screen: deployment status and capabilities, the GitHub App
// connection, the account sign-in through the browser, and the model key (validated before it is
// stored, shown only redacted). Lives on the GUI thread; no operation throws.
//
// The model key never stays in the store: its label is recomputed from the credential store, and a
// typed candidate is cleared once stored. A browser callback (GitHub or account) is accepted only
// when it carries the state of the authorization this store started, and only once.
class SettingsStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(vexlor::SettingsLoadPhase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(vexlor::DeploymentStatusModel deployment READ deployment NOTIFY deploymentChanged)
    Q_PROPERTY(std::optional<vexlor::GithubSettingsModel> github READ github NOTIFY githubChanged)
    Q_PROPERTY(vexlor::VexlorAccountSettingsModel vexlorAccount READ vexlorAccount NOTIFY vexlorAccountChanged)
    Q_PROPERTY(QSet<QString> capabilityFeatures READ capabilityFeatures NOTIFY capabilityFeaturesChanged)
    Q_PROPERTY(vexlor::VexlorKeyPhase keyPhase READ keyPhase NOTIFY keyPhaseChanged)
    Q_PROPERTY(QString redactedKeyLabel READ redactedKeyLabel NOTIFY redactedKeyLabelChanged)
    Q_PROPERTY(QString candidateKey READ candidateKey WRITE setCandidateKey NOTIFY candidateKeyChanged)
    Q_PROPERTY(bool revealCandidate READ revealCandidate WRITE setRevealCandidate NOTIFY revealCandidateChanged)
    Q_PROPERTY(std::optional<QString> statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(std::optional<vexlor::SettingsSafeError> error READ error NOTIFY errorChanged)
    Q_PROPERTY(std::optional<QUrl> pendingAuthURL READ pendingAuthURL NOTIFY pendingAuthURLChanged)
    Q_PROPERTY(std::optional<QString> pendingAuthState READ pendingAuthState NOTIFY pendingAuthStateChanged)
    Q_PROPERTY(std::optional<QString> pendingVexlorOAuthState READ pendingVexlorOAuthState NOTIFY
                   pendingVexlorOAuthStateChanged)
    Q_PROPERTY(std::optional<QUrl> lastManageAccessURL READ lastManageAccessURL NOTIFY lastManageAccessURLChanged)

public:
    SettingsStore(std::shared_ptr<SettingsServing> service, std::shared_ptr<CredentialStoreing> credentials,
                  std::shared_ptr<SystemBrowserHandoffing> browser, QObject *parent = nullptr);

    SettingsLoadPhase phase() const { return m_phase; }
    const DeploymentStatusModel &deployment() const { return m_deployment; }
    const std::optional<GithubSettingsModel> &github() const { return m_github; }
    const VexlorAccountSettingsModel &vexlorAccount() const { return m_vexlorAccount; }
    const QSet<QString> &capabilityFeatures() const { return m_capabilityFeatures; }
    VexlorKeyPhase keyPhase() const { return m_keyPhase; }
    const QString &redactedKeyLabel() const { return m_redactedKeyLabel; }
    const QString &candidateKey() const { return m_candidateKey; }
    void setCandidateKey(const QString &key);
    bool revealCandidate() const { return m_revealCandidate; }
    void setRevealCandidate(bool reveal);
    const std::optional<QString> &statusMessage() const { return m_statusMessage; }
    const std::optional<SettingsSafeError> &error() const { return m_error; }
    const std::optional<QUrl> &pendingAuthURL() const { return m_pendingAuthURL; }
    const std::optional<QString> &pendingAuthState() const { return m_pendingAuthState; }
    const std::optional<QString> &pendingVexlorOAuthState() const { return m_pendingVexlorOAuthState; }
    const std::optional<QUrl> &lastManageAccessURL() const { return m_lastManageAccessURL; }

    bool canSignInWithVexlor() const;
    bool hasStoredKey() const;
    QString keyAccessibilityLabel() const;

    QCoro::Task<> load();
    QCoro::Task<> refreshDeployment();
    QCoro::Task<> refreshCapabilities();
    QCoro::Task<> refreshGithub();
    void refreshKeyLabel();
    QCoro::Task<> validateKey();
    QCoro::Task<> replaceKey();
    QCoro::Task<> clearKey();
    QCoro::Task<> connectGithub();
    QCoro::Task<> reconnectGithub();
    // Ignored (nothing sent, nothing changed) unless the callback carries the pending GitHub state
    // and no completion of it is on its way. The state stays pending until a completion succeeds
    // or the callback denies it.
    QCoro::Task<> completeGithubAuthorization(GithubAuthorizeCallback callback);
    QCoro::Task<> revokeGithub();
    QCoro::Task<> disconnectGithub();
    void openManageAccess(const std::function<void(const QUrl &)> &open);
    QCoro::Task<> refreshAfterManageAccess();
    // Starting again while a sign-in waits for its browser replaces it: the older one then ends
    // without a word. A browser wait that ends with nothing ends "Authorizing…" but leaves the
    // state pending, so the sign-in's own return, arriving later, still completes it.
    QCoro::Task<> signInWithVexlor();
    // Sent only when `state` is the pending sign-in state and no completion of it is on its way; a
    // missing state is never filled in. A foreign state ends nothing, and a missing one neither ends
    // a sign-in under way nor touches a signed-in account. The state stays pending until the
    // control plane answers the completion.
    QCoro::Task<> completeVexlorOAuth(QString state, std::optional<QString> code, std::optional<QString> error);
    void signOutVexlor();

Q_SIGNALS:
    void phaseChanged();
    void deploymentChanged();
    void githubChanged();
    void vexlorAccountChanged();
    void capabilityFeaturesChanged();
    void keyPhaseChanged();
    void redactedKeyLabelChanged();
    void candidateKeyChanged();
    void revealCandidateChanged();
    void statusMessageChanged();
    void errorChanged();
    void pendingAuthURLChanged();
    void pendingAuthStateChanged();
    void pendingVexlorOAuthStateChanged();
    void lastManageAccessURLChanged();

private:
    QCoro::Task<> authorizeGithub(bool reconnect);
    QCoro::Task<> handleGithubBrowserCallback(std::optional<QUrl> url, QString startedState);
    QCoro::Task<> handleVexlorOAuthCallbackURL(QUrl url);
    void accountFailed(const QString &message);
    std::optional<QString> storedKey() const;

    void setPhase(SettingsLoadPhase phase);
    void setDeployment(const DeploymentStatusModel &deployment);
    void setGithub(const std::optional<GithubSettingsModel> &github);
    void setVexlorAccount(const VexlorAccountSettingsModel &account);
    void setCapabilityFeatures(const QSet<QString> &features);
    void setKeyPhase(VexlorKeyPhase phase);
    void setRedactedKeyLabel(const QString &label);
    void setStatusMessage(const std::optional<QString> &message);
    void setError(const std::optional<SettingsSafeError> &error);
    void setPendingAuthURL(const std::optional<QUrl> &url);
    void setPendingAuthState(const std::optional<QString> &state);
    void setPendingVexlorOAuthState(const std::optional<QString> &state);
    void setLastManageAccessURL(const std::optional<QUrl> &url);

    SettingsLoadPhase m_phase = SettingsLoadPhase::idle;
    DeploymentStatusModel m_deployment;
    std::optional<GithubSettingsModel> m_github;
    VexlorAccountSettingsModel m_vexlorAccount;
    QSet<QString> m_capabilityFeatures;
    VexlorKeyPhase m_keyPhase = VexlorKeyPhase::noKey;
    QString m_redactedKeyLabel = QStringLiteral("No key on file");
    QString m_candidateKey;
    bool m_revealCandidate = false;
    std::optional<QString> m_statusMessage;
    std::optional<SettingsSafeError> m_error;
    std::optional<QUrl> m_pendingAuthURL;
    std::optional<QString> m_pendingAuthState;
    std::optional<QString> m_pendingVexlorOAuthState;
    std::optional<QUrl> m_lastManageAccessURL;

    std::shared_ptr<SettingsServing> m_service;
    std::shared_ptr<CredentialStoreing> m_credentials;
    std::shared_ptr<SystemBrowserHandoffing> m_browser;
    ManageAccessFlow m_manageAccess;
    // Counts sign-ins started, so that a superseded one can tell.
    quint64 m_signInAttempt = 0;
    // The states (GitHub or account) whose completion is on its way: each is sent once.
    QSet<QString> m_completingStates;
};

} // namespace vexlor

Q_DECLARE_METATYPE(vexlor::DeploymentStatusModel)
Q_DECLARE_METATYPE(vexlor::VexlorAccountSettingsModel)
