#pragma once

#ifndef Q_MOC_RUN
#include "VexlorOS/projects/AddRepoFlow.h"
#include "VexlorOS/projects/WorkspaceRowModel.h"
#include "VexlorOS/projects/WorkspacesServing.h"
#endif
#include "VexlorOS/platform/SystemBrowserHandoffing.h"
#include "VexlorOS/platform/async/IntervalWait.h"
#include "VexlorOS/platform/async/Sleep.h"
#include "VexlorOS/platform/async/TaskHandle.h"
#include "VexlorOS/projects/ManageAccessFlow.h"
#include "VexlorOS/projects/WorkspacesSafeError.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexlor {

// Reads the GitHub App callback from a "vexloros:" URL: its own "state" (required and non-empty),
// "error", "installationId" or "installation_id", "setupAction" or "setup_action". Items without a
// value are skipped; of a repeated name the first counts. No state, no callback: a missing state is
// never filled in from the authorization in progress, since any program on this computer can open
// such a link.
std::optional<GithubAuthorizeCallback> parseGithubCallbackURL(const QUrl &url);

// The state behind the add-a-project sheet: a blank cloud project by name, or a project backed by
// a GitHub repository granted through the GitHub App (authorize in the browser, pick an
// installation, search and pick a repository), which also attaches a repository to an existing
// project. Lives on the GUI thread; no operation throws.
//
// A GitHub callback, from the browser or from a link, is accepted only when its own state equals
// the state of the authorization this store started, and only once; any other is ignored: it
// completes nothing and ends nothing, here or in another flow. A state is used up when its
// completion is sent or the callback denies it, not by a callback that only reports progress.
class AddRepoStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(vexlor::AddRepoFlowState flowState READ flowState NOTIFY flowStateChanged)
    Q_PROPERTY(vexlor::AddRepoUIStep uiStep READ uiStep NOTIFY uiStepChanged)
    Q_PROPERTY(
        std::vector<vexlor::AddRepoInstallationModel> installations READ installations NOTIFY installationsChanged)
    Q_PROPERTY(std::vector<vexlor::AddRepoRepoModel> repos READ repos NOTIFY reposChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryTextChanged)
    Q_PROPERTY(QString blankName READ blankName WRITE setBlankName NOTIFY blankNameChanged)
    Q_PROPERTY(
        std::optional<QString> selectedInstallationId READ selectedInstallationId NOTIFY selectedInstallationIdChanged)
    Q_PROPERTY(std::optional<vexlor::WorkspaceRowModel> connectedWorkspace READ connectedWorkspace NOTIFY
                   connectedWorkspaceChanged)
    Q_PROPERTY(std::optional<vexlor::WorkspacesSafeError> error READ error NOTIFY errorChanged)
    Q_PROPERTY(std::optional<QString> pendingAuthState READ pendingAuthState NOTIFY pendingAuthStateChanged)
    Q_PROPERTY(std::optional<QUrl> lastAuthorizationURL READ lastAuthorizationURL NOTIFY lastAuthorizationURLChanged)
    Q_PROPERTY(std::optional<QUrl> lastManageAccessURL READ lastManageAccessURL NOTIFY lastManageAccessURLChanged)

public:
    static constexpr qint64 pageLimit = 50;
    static constexpr std::chrono::milliseconds defaultSearchDebounce{200};
    static inline const QString firstTaskTitle = QStringLiteral("First task");

    AddRepoStore(std::shared_ptr<WorkspacesServing> service, std::shared_ptr<SystemBrowserHandoffing> browser,
                 std::chrono::milliseconds searchDebounce = defaultSearchDebounce, IntervalWait wait = &sleepFor,
                 QObject *parent = nullptr);

    AddRepoFlowState flowState() const { return m_flowState; }
    AddRepoUIStep uiStep() const { return m_uiStep; }
    const std::vector<AddRepoInstallationModel> &installations() const { return m_installations; }
    const std::vector<AddRepoRepoModel> &repos() const { return m_repos; }
    const QString &searchQuery() const { return m_searchQuery; }
    void setSearchQuery(const QString &query);
    const QString &blankName() const { return m_blankName; }
    void setBlankName(const QString &name);
    const std::optional<QString> &selectedInstallationId() const { return m_selectedInstallationId; }
    const std::optional<WorkspaceRowModel> &connectedWorkspace() const { return m_connectedWorkspace; }
    const std::optional<WorkspacesSafeError> &error() const { return m_error; }
    const std::optional<QString> &pendingAuthState() const { return m_pendingAuthState; }
    const std::optional<QUrl> &lastAuthorizationURL() const { return m_lastAuthorizationURL; }
    const std::optional<QUrl> &lastManageAccessURL() const { return m_lastManageAccessURL; }

    // Set by the builder of the sheet: attach to this project instead of creating one, and the
    // repository to suggest first.
    std::optional<QString> attachWorkspaceId;
    std::optional<QString> preferredRepoFullName;

    // Opens the flow: handles the callback it was opened with, else reads the GitHub connection.
    QCoro::Task<> start(std::optional<QString> state = std::nullopt,
                        std::optional<GithubAuthorizeCallback> callback = std::nullopt);
    // Completes or rejects a GitHub App callback; one that does not carry the pending state sends
    // nothing and changes nothing. A callback whose state this store has already used is the same
    // link delivered once more (the link handler and the screen it opens both hand it over): it
    // changes nothing, so one link completes once.
    QCoro::Task<> handleGithubCallback(GithubAuthorizeCallback callback);
    void chooseLocalCreate();
    void chooseGithub();
    void backToPathChoice();
    QCoro::Task<> createBlankProject();
    // The new session's id, or nothing.
    QCoro::Task<std::optional<QString>> startFirstTask();
    QCoro::Task<> beginGithubAuthorization();
    QCoro::Task<> reconnectGithub();
    void cancelAuthorization();
    QCoro::Task<> selectInstallation(QString installationId);
    // Restarts the debounced search: only the last change within the debounce reaches the service.
    void searchQueryChanged();
    QCoro::Task<> refreshRepos();
    QCoro::Task<> clearSearch();
    QCoro::Task<> resetSearch();
    bool hasSearchQuery() const;
    bool isSuggestedRepo(const AddRepoRepoModel &repo) const;
    std::optional<QUrl> manageAccessURL() const;
    void openManageAccess(const std::function<void(const QUrl &)> &open);
    QCoro::Task<> refreshAfterManageAccess();
    QCoro::Task<> attachRepository(QString repoId);
    // The repository whose attach failed last, while its error shows: the error offers to retry it.
    std::optional<QString> failedAttachRepoId() const;

Q_SIGNALS:
    void flowStateChanged();
    void uiStepChanged();
    void installationsChanged();
    void reposChanged();
    void searchQueryTextChanged();
    void blankNameChanged();
    void selectedInstallationIdChanged();
    void connectedWorkspaceChanged();
    void errorChanged();
    void pendingAuthStateChanged();
    void lastAuthorizationURLChanged();
    void lastManageAccessURLChanged();
    // The flow changed the control plane's projects (it created one, connected a repository as
    // one, or attached a repository to one): a list of them no longer shows them as they are. Sent
    // when the change is answered, whether the sheet is still open or not.
    void projectListChanged();

private:
    QCoro::Task<> authorize(bool reconnect);
    void applyConnection(const GithubConnectionStatus &status);
    QCoro::Task<> loadInstallations();
    // A load whose token was cancelled meanwhile (a newer search) changes nothing.
    QCoro::Task<> loadRepositories(CancelToken token = CancelToken());
    // Reads the connection and, when it allows, the installations; a failed read disconnects.
    QCoro::Task<> settleOnConnection(bool showFailure);
    // Whether the callback carries the state of the authorization this store waits for.
    bool carriesPendingState(const GithubAuthorizeCallback &callback) const;
    // The pending state completes or is denied now: no later callback with it is taken.
    void useUpPendingState();
    static QCoro::Task<> debouncedSearch(QPointer<AddRepoStore> self, CancelToken token, IntervalWait wait,
                                         std::chrono::milliseconds debounce);

    void setFlowState(AddRepoFlowState state);
    void setUiStep(AddRepoUIStep step);
    void setInstallations(std::vector<AddRepoInstallationModel> installations);
    void setRepos(std::vector<AddRepoRepoModel> repos);
    void setSelectedInstallationId(const std::optional<QString> &id);
    void setConnectedWorkspace(const std::optional<WorkspaceRowModel> &row);
    void setError(const std::optional<WorkspacesSafeError> &error);
    void say(const QString &text) { setError(WorkspacesSafeError::generic(text)); }
    void setPendingAuthState(const std::optional<QString> &state);
    void setLastAuthorizationURL(const std::optional<QUrl> &url);
    void setLastManageAccessURL(const std::optional<QUrl> &url);

    AddRepoFlowState m_flowState = AddRepoFlowState::disconnected;
    AddRepoUIStep m_uiStep = AddRepoUIStep::pathChoice;
    std::vector<AddRepoInstallationModel> m_installations;
    std::vector<AddRepoRepoModel> m_repos;
    QString m_searchQuery;
    QString m_blankName;
    std::optional<QString> m_selectedInstallationId;
    std::optional<WorkspaceRowModel> m_connectedWorkspace;
    std::optional<WorkspacesSafeError> m_error;
    std::optional<QString> m_pendingAuthState;
    // The repository of the last failed attach and the error it left.
    std::optional<std::pair<QString, WorkspacesSafeError>> m_failedAttach;
    std::optional<QUrl> m_lastAuthorizationURL;
    std::optional<QUrl> m_lastManageAccessURL;

    std::optional<QString> m_connectionManageAccessUrl;
    // The states of the authorizations whose callback this store has taken.
    QSet<QString> m_usedAuthStates;
    // The state whose browser wait a callback handled here has ended: that wait's empty answer is
    // not the user giving up.
    std::optional<QString> m_waitEndedByCallback;
    ManageAccessFlow m_manageAccess;
    TaskHandle m_searchTask;
    std::chrono::milliseconds m_searchDebounce;
    IntervalWait m_wait;
    std::shared_ptr<WorkspacesServing> m_service;
    std::shared_ptr<SystemBrowserHandoffing> m_browser;
};

// Moves the first row whose title equals `preferredFullName` (trimmed, ignoring case) to the front.
std::vector<AddRepoRepoModel> suggestedRepoFirst(std::vector<AddRepoRepoModel> rows,
                                                 const std::optional<QString> &preferredFullName);

} // namespace vexlor

Q_DECLARE_METATYPE(vexlor::AddRepoFlowState)
Q_DECLARE_METATYPE(vexlor::AddRepoUIStep)
