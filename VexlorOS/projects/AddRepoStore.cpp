/*
 * Runs the add-a-project flow: it reads the GitHub connection, authorizes in the browser, lists
 * installations and repositories, and connects one or creates a blank project. Each step is a
 * coroutine that awaits the service and then moves the flow state, which in turn decides what
 * later calls may do. A sign-in is tied together by the pending state text: authorize() stores it,
 * and handleGithubCallback() acts only on a callback that carries it. The browser hand-off is
 * shared with other flows, so most cancellations first check whose state it holds. The store can
 * be destroyed during an await, so coroutines check a QPointer before touching members again.
 */
#include "VexlorOS/projects/AddRepoStore.h"

#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/model/SetIfChanged.h"
#include "VexlorOS/platform/async/CancelledError.h"
#include "VexlorOS/platform/async/Settled.h"
#include "VexlorOS/platform/async/Sleep.h"
#include "VexlorOS/projects/CallbackQuery.h"
#include "VexlorOS/projects/ProjectsLogging.h"
#include "VexlorOS/projects/SettingsModels.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// Tells a request that was called off from one that really failed, by rethrowing it and looking at
// its type. `failure` must not be null, because rethrowing a null exception_ptr is undefined; the
// caller checks that first.
bool isSuperseded(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CancelledError &) {
        return true;
    } catch (const NetworkError &error) {
        return error.isCancelled();
    } catch (...) {
        return false;
    }
}

// One line per callback for diagnosing sign-in problems: where it came from and which query
// names it carried. Values are never written: they hold codes and states.
void logGithubCallback(const QUrl &url)
{
    QString origin = url.host();
    // A custom-scheme link often has no host, so the scheme stands in: `app:?state=x&error=y` logs
    // host=app and keys=error,state.
    if (origin.isEmpty())
        origin = url.scheme();
    if (origin.isEmpty())
        origin = u"unknown"_s;
    QStringList names;
    for (const auto &item : CallbackQuery::encodedItems(url))
        names << item.first; // still percent-encoded, so a name cannot break the line
    names.sort();
    qCInfo(lcProjects, "github callback host=%s keys=%s", qUtf8Printable(origin), qUtf8Printable(names.join(u',')));
}

} // namespace

std::optional<GithubAuthorizeCallback> parseGithubCallbackURL(const QUrl &url)
{
    if (!url.isValid() || !url.hasQuery())
        return std::nullopt;
    const std::map<QString, QString> values = CallbackQuery::values(url);
    const auto valueOf = [&](const QString &name) { return CallbackQuery::valueOf(values, name); };
    // Both spellings of a name are accepted, and the first wins when both are there:
    // `?state=abc&installation_id=42` gives installationId 42.
    const auto either = [&](const QString &a, const QString &b) {
        const auto first = valueOf(a);
        return first ? first : valueOf(b);
    };
    const std::optional<QString> state = valueOf(u"state"_s);
    // Without a state the callback cannot be matched to an authorization, so the whole link counts
    // as unreadable, even if it names an installation.
    if (!state || state->isEmpty())
        return std::nullopt;
    GithubAuthorizeCallback callback;
    callback.state = *state;
    callback.error = valueOf(u"error"_s);
    callback.installationId = either(u"installationId"_s, u"installation_id"_s);
    callback.setupAction = either(u"setupAction"_s, u"setup_action"_s);
    return callback;
}

std::vector<AddRepoRepoModel> suggestedRepoFirst(std::vector<AddRepoRepoModel> rows,
                                                 const std::optional<QString> &preferredFullName)
{
    const QString preferred = preferredFullName.value_or(QString()).trimmed();
    if (preferred.isEmpty())
        return rows;
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const AddRepoRepoModel &row) {
        return row.title.compare(preferred, Qt::CaseInsensitive) == 0;
    });
    // Moves only the match and keeps the order of the rest: with c preferred, a, b, c, d becomes
    // c, a, b, d. Without a match the rows stay as they came.
    if (it != rows.end())
        std::rotate(rows.begin(), it, it + 1);
    return rows;
}

AddRepoStore::AddRepoStore(std::shared_ptr<WorkspacesServing> service, std::shared_ptr<SystemBrowserHandoffing> browser,
                           std::chrono::milliseconds searchDebounce, IntervalWait wait, QObject *parent)
    : QObject(parent), m_searchDebounce(searchDebounce), m_wait(std::move(wait)), m_service(std::move(service)),
      m_browser(std::move(browser))
{
}

bool AddRepoStore::carriesPendingState(const GithubAuthorizeCallback &callback) const
{
    // An empty pending state matches nothing; otherwise a callback with no state at all could pass
    // as this flow's own.
    return m_pendingAuthState && !m_pendingAuthState->isEmpty() && callback.state == *m_pendingAuthState;
}

void AddRepoStore::useUpPendingState()
{
    if (!m_pendingAuthState)
        return;
    // Remembered before it is cleared: this set is how handleGithubCallback() recognises a second
    // delivery of the same link.
    m_usedAuthStates.insert(*m_pendingAuthState);
    setPendingAuthState(std::nullopt);
}

void AddRepoStore::applyConnection(const GithubConnectionStatus &status)
{
    m_connectionManageAccessUrl = status.manageAccessUrl;
    // Only disconnected, repoList or expiredRevoked can come out of this mapping; the finer states
    // follow from the lists loaded afterwards.
    setFlowState(vexlor::flowState(githubConnectionStateKind(status.state)));
}

// Puts the flow where the connection stands. A status that cannot be read counts as disconnected
// either way; `showFailure` only decides whether its error is shown, so createBlankProject() can
// keep its own error on screen.
QCoro::Task<> AddRepoStore::settleOnConnection(bool showFailure)
{
    // The pattern of the coroutines here: `self` turns null if the store is destroyed during the
    // await, the local `service` keeps the service alive meanwhile, and settle() delivers a
    // failure as a value, so the check on `self` comes before any member is used.
    QPointer<AddRepoStore> self(this);
    const auto service = m_service;
    const Settled<GithubConnectionStatus> status = co_await settle(service->githubConnection());
    if (!self)
        co_return;
    if (status.failure) {
        setFlowState(AddRepoFlowState::disconnected);
        if (showFailure)
            setError(workspacesSafeErrorFrom(status.failure));
        co_return;
    }
    applyConnection(*status.value);
    if (m_flowState == AddRepoFlowState::repoList || m_flowState == AddRepoFlowState::installationSelection)
        co_await loadInstallations();
}

QCoro::Task<> AddRepoStore::start(std::optional<QString> state, std::optional<GithubAuthorizeCallback> callback)
{
    setError(std::nullopt);
    if (callback || state) {
        setUiStep(AddRepoUIStep::githubConnect);
        // A full callback wins over a bare state. A bare state becomes a callback without an
        // installation, so even when it matches the pending one it completes nothing and leaves
        // the flow authorizing.
        GithubAuthorizeCallback given = callback.value_or(GithubAuthorizeCallback{.state = state.value_or(QString())});
        co_await handleGithubCallback(std::move(given));
        co_return;
    }
    // With attachWorkspaceId set, the project already exists and only a repository is missing, so
    // there is no path to choose. chooseLocalCreate() and backToPathChoice() return early for the
    // same reason.
    setUiStep(attachWorkspaceId ? AddRepoUIStep::githubConnect : AddRepoUIStep::pathChoice);
    co_await settleOnConnection(true);
}

// Both ways back from GitHub meet here: the URL that answers the browser wait in authorize(), and
// a link passed to start(). The checks run from duplicate to foreign to denied to incomplete, and
// only a callback that passes them all is sent to the service.
QCoro::Task<> AddRepoStore::handleGithubCallback(GithubAuthorizeCallback callback)
{
    // The second delivery of a link already taken: its completion is under way or done, and a
    // second one could only fail on the used state and turn the result into a denial.
    if (!callback.state.isEmpty() && m_usedAuthStates.contains(callback.state))
        co_return;
    // A link this store did not ask for (another or no state: a stale browser tab, another
    // authorization of this app, any program on this computer) is not this flow's to end. It sends
    // nothing and changes nothing here, nor in the shared browser hand-off another flow may be
    // waiting on.
    if (!carriesPendingState(callback))
        co_return;
    // Ends this flow's own wait in the browser, and only that one. The wait answers with nothing,
    // as it does when the user gives up; the authorization in progress must not take it so.
    if (m_browser->pendingState() == callback.state) {
        // Set before cancel(): authorize() compares it with its own state once its wait returns
        // nothing. In the other order, a wait that resumed at once would read as the user giving
        // up.
        m_waitEndedByCallback = callback.state;
        m_browser->cancel();
    }
    setError(std::nullopt);
    setUiStep(AddRepoUIStep::githubConnect);
    if (callback.error && !callback.error->isEmpty()) {
        // A denial spends the state too, so the same link delivered again stops at the first check
        // above.
        useUpPendingState();
        setFlowState(AddRepoFlowState::deniedCancelled);
        say(u"Authorization was cancelled or denied."_s);
        co_return;
    }
    // A callback without an installation (the installation waits for an owner's approval, say)
    // completes nothing yet: the state stays this flow's for the installation's own callback.
    if (callback.installationId.value_or(QString()).trimmed().isEmpty()) {
        setError(std::nullopt);
        setFlowState(AddRepoFlowState::authorizing);
        co_return;
    }
    // Used up as its completion goes out: a second delivery of the link meanwhile sends nothing.
    useUpPendingState();
    // No longer waiting for the browser while the completion runs: the screen shows progress instead
    // of a cancel button, and a browser wait that ends meanwhile is no longer this flow's to end.
    setFlowState(AddRepoFlowState::connecting);
    QPointer<AddRepoStore> self(this);
    const auto service = m_service;
    const Settled<GithubConnectionStatus> status = co_await settle(service->completeGithubAuthorization(callback));
    if (!self)
        co_return;
    if (status.failure) {
        const WorkspacesSafeError error = workspacesSafeErrorFrom(status.failure);
        setError(error);
        // Only githubRequired leads to the reconnect screen. The state is already spent, so after
        // any failure here the user has to start a new authorization.
        setFlowState(error.kind() == WorkspacesSafeError::Kind::githubRequired ? AddRepoFlowState::expiredRevoked
                                                                               : AddRepoFlowState::deniedCancelled);
        co_return;
    }
    applyConnection(*status.value);
    co_await loadInstallations();
}

// Decides by the number of installations: two or more stop at the selection, a single one is
// selected without asking, and none goes straight on to the repository list, where an empty answer
// without a search becomes noRepos.
QCoro::Task<> AddRepoStore::loadInstallations()
{
    QPointer<AddRepoStore> self(this);
    const auto service = m_service;
    const Settled<GithubInstallationList> list =
        co_await settle(service->listGithubInstallations(std::nullopt, pageLimit));
    if (!self)
        co_return;
    if (list.failure) {
        setError(workspacesSafeErrorFrom(list.failure));
        setFlowState(AddRepoFlowState::disconnected);
        co_return;
    }
    std::vector<AddRepoInstallationModel> rows;
    for (const GithubInstallation &installation : list.value->data)
        rows.push_back(AddRepoInstallationModel::fromInstallation(installation));
    setInstallations(std::move(rows));
    // Counted on the member, because `rows` was moved from just above.
    if (m_installations.size() >= 2) {
        setFlowState(AddRepoFlowState::installationSelection);
        co_return;
    }
    if (m_installations.size() == 1)
        setSelectedInstallationId(m_installations.front().id);
    co_await loadRepositories();
}

QCoro::Task<> AddRepoStore::loadRepositories(CancelToken token)
{
    const QString trimmed = m_searchQuery.trimmed();
    const std::optional<QString> query = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    QPointer<AddRepoStore> self(this);
    const auto service = m_service;
    const Settled<GithubRepoList> list =
        co_await settle(service->listGithubRepositories(m_selectedInstallationId, query, std::nullopt, pageLimit));
    // A search whose token was cancelled while its request ran is dropped here, success or
    // failure, so a slow answer for an older text cannot replace newer rows.
    if (!self || token.isCancelled())
        co_return;
    // A failure leaves the flow state as it was. A caller that set connecting must therefore leave
    // it by itself, as attachRepository() does.
    if (list.failure) {
        if (!isSuperseded(list.failure))
            setError(workspacesSafeErrorFrom(list.failure));
        co_return;
    }
    std::vector<AddRepoRepoModel> rows;
    for (const GithubRepo &repo : list.value->data)
        rows.push_back(AddRepoRepoModel::fromRepo(repo));
    // The rows go in before the flow state, so whoever reacts to the state change already finds
    // the new list.
    setRepos(suggestedRepoFirst(std::move(rows), preferredRepoFullName));
    setError(std::nullopt);
    // Empty means noRepos only for an unfiltered list. A search for "abc" without hits stays in
    // repoList, since the installation may well have other repositories.
    setFlowState(m_repos.empty() && !query ? AddRepoFlowState::noRepos : AddRepoFlowState::repoList);
}

void AddRepoStore::chooseLocalCreate()
{
    if (attachWorkspaceId)
        return;
    setError(std::nullopt);
    setUiStep(AddRepoUIStep::localCreate);
}

void AddRepoStore::chooseGithub()
{
    setError(std::nullopt);
    setUiStep(AddRepoUIStep::githubConnect);
}

void AddRepoStore::backToPathChoice()
{
    if (attachWorkspaceId)
        return;
    // Leaving in the middle of an authorization ends its browser wait as well.
    // VexlorSystemBrowserHandoff resumes the waiting caller in a later turn, when the flow is
    // already disconnected, so authorize() does not report a cancellation.
    if (m_flowState == AddRepoFlowState::authorizing) {
        m_browser->cancel();
        setError(std::nullopt);
        setFlowState(AddRepoFlowState::disconnected);
    }
    setUiStep(AddRepoUIStep::pathChoice);
}

void AddRepoStore::cancelAuthorization()
{
    if (m_flowState != AddRepoFlowState::authorizing)
        return;
    // The state moves before the browser is told: when authorize() resumes it no longer finds
    // authorizing and adds no message of its own. The pending state text stays, so a link that
    // still returns for this authorization is accepted.
    setFlowState(AddRepoFlowState::deniedCancelled);
    m_browser->cancel();
}

QCoro::Task<> AddRepoStore::createBlankProject()
{
    setError(std::nullopt);
    // A name of spaces only counts as empty: nothing is sent and the flow state does not move.
    const QString name = m_blankName.trimmed();
    if (name.isEmpty()) {
        say(u"Enter a project name."_s);
        co_return;
    }
    setFlowState(AddRepoFlowState::connecting);
    QPointer<AddRepoStore> self(this);
    const auto service = m_service;
    const Settled<WorkspaceProduct> created = co_await settle(service->createWorkspace(name, std::nullopt));
    if (!self)
        co_return;
    if (created.value) {
        // Stored before the flow turns ready, because startFirstTask() needs the connected
        // workspace for its id.
        setConnectedWorkspace(rowModelFromProduct(*created.value));
        setBlankName(QString());
        setFlowState(AddRepoFlowState::ready);
        Q_EMIT projectListChanged();
        co_return;
    }
    const WorkspacesSafeError error = workspacesSafeErrorFrom(created.failure);
    setError(error);
    // Put the flow back where the connection stands; the creation error is what stays on screen.
    co_await settleOnConnection(false);
    if (!self)
        co_return;
    // Set a second time, because the loads inside settleOnConnection() clear the error when they
    // succeed or put their own in its place.
    setError(error);
}

QCoro::Task<std::optional<QString>> AddRepoStore::startFirstTask()
{
    setError(std::nullopt);
    if (!m_connectedWorkspace) {
        say(u"Create a project first."_s);
        co_return std::nullopt;
    }
    setFlowState(AddRepoFlowState::connecting);
    QPointer<AddRepoStore> self(this);
    const auto service = m_service;
    const Settled<Session> session =
        co_await settle(service->createFirstSession(m_connectedWorkspace->id, firstTaskTitle));
    if (!self)
        co_return std::nullopt;
    // Back to ready on success and failure alike: the project exists either way, and only the
    // session may be missing.
    setFlowState(AddRepoFlowState::ready);
    if (session.failure) {
        setError(workspacesSafeErrorFrom(session.failure));
        co_return std::nullopt;
    }
    co_return session.value->id;
}

QCoro::Task<> AddRepoStore::beginGithubAuthorization()
{
    return authorize(false);
}

QCoro::Task<> AddRepoStore::reconnectGithub()
{
    return authorize(true);
}

// Asks the service for an authorization page, opens it, and waits for the browser to answer. The
// wait ends in one of three ways: it throws when the page could not be opened, gives nothing when
// it ended without a link, or gives the callback URL, which goes on to handleGithubCallback().
QCoro::Task<> AddRepoStore::authorize(bool reconnect)
{
    // Where a failure ends depends on the way in: a failed reconnect returns to the expired
    // connection, a failed first authorization to the cancelled state.
    const AddRepoFlowState failed = reconnect ? AddRepoFlowState::expiredRevoked : AddRepoFlowState::deniedCancelled;
    setError(std::nullopt);
    if (!reconnect)
        setUiStep(AddRepoUIStep::githubConnect);
    setFlowState(AddRepoFlowState::authorizing);
    // Forgets the mark of an earlier authorization, which would otherwise hide a real cancellation
    // if the same state were handed out again.
    m_waitEndedByCallback.reset();

    QPointer<AddRepoStore> self(this);
    const auto service = m_service;
    const auto browser = m_browser;
    QCoro::Task<GithubAuthorizeBegin> call =
        reconnect ? service->reconnectGithub() : service->beginGithubAuthorization();
    const Settled<GithubAuthorizeBegin> begin = co_await settle(std::move(call));
    if (!self)
        co_return;
    if (begin.failure) {
        browser->cancel();
        setFlowState(failed);
        setError(workspacesSafeErrorFrom(begin.failure));
        co_return;
    }
    // A state the control plane hands out again belongs to this new authorization.
    m_usedAuthStates.remove(begin.value->state);
    // Stored before the browser opens, so a link that arrives during the wait already matches.
    setPendingAuthState(begin.value->state);
    const std::optional<QUrl> url = parseAbsoluteURL(begin.value->authorizationUrl);
    if (!url) {
        setFlowState(failed);
        say(reconnect ? u"Reconnect URL was invalid."_s : u"Authorization URL was invalid."_s);
        co_return;
    }
    setLastAuthorizationURL(url);
    const Settled<std::optional<QUrl>> opened =
        co_await settle(browser->openAuthorizationURL(*url, begin.value->state));
    if (!self)
        co_return;
    if (opened.failure) {
        // openAuthorizationURL() in VexlorSystemBrowserHandoff records the state before it can
        // throw, so a failed opening leaves it behind. It is cleared here unless another
        // authorization has replaced it.
        if (browser->pendingState() == begin.value->state)
            browser->cancel();
        setFlowState(failed);
        setError(workspacesSafeErrorFrom(opened.failure));
        co_return;
    }
    // The first dereference takes the settled result, filled because the call did not fail; the
    // optional inside is empty when the wait ended without a URL: cancelled, expired or replaced
    // by a newer one.
    if (!*opened.value) {
        // A callback that came in through a link meanwhile has already moved the flow on, or ended
        // this wait itself and keeps the flow waiting for the installation's own callback: neither
        // is the user giving up. A wait ended by another flow's newer authorization leaves that
        // one's wait alone.
        const bool endedByCallback = m_waitEndedByCallback == begin.value->state;
        if (endedByCallback)
            m_waitEndedByCallback.reset();
        if (m_flowState == AddRepoFlowState::authorizing && !endedByCallback) {
            if (browser->pendingState() == begin.value->state)
                browser->cancel();
            setFlowState(failed);
            say(u"Authorization was cancelled. Try again."_s);
        }
        co_return;
    }
    const QUrl &callbackURL = **opened.value;
    logGithubCallback(callbackURL);
    const std::optional<GithubAuthorizeCallback> callback = parseGithubCallbackURL(callbackURL);
    // A callback for another authorization is ignored by the handler; one that returns after a
    // newer authorization started is stale and changes nothing.
    if (callback && m_pendingAuthState == begin.value->state) {
        co_await handleGithubCallback(*callback);
        co_return;
    }
    if (callback)
        co_return;
    // No readable callback: nothing is sent.
    setError(std::nullopt);
    // The pending state is kept, so a later link that carries it can still complete this
    // authorization.
    setFlowState(AddRepoFlowState::authorizing);
}

// The id is taken by value because a coroutine outlives the call expression: a reference could
// dangle after the first suspension.
QCoro::Task<> AddRepoStore::selectInstallation(QString installationId)
{
    setSelectedInstallationId(installationId);
    setFlowState(AddRepoFlowState::repoList);
    co_await loadRepositories();
}

// Static, with every argument by value, so that nothing depends on the store while the delay runs;
// `self` is checked when it is over. The token goes on to loadRepositories(), so a cancellation
// still counts after the request went out.
QCoro::Task<> AddRepoStore::debouncedSearch(QPointer<AddRepoStore> self, CancelToken token, IntervalWait wait,
                                            std::chrono::milliseconds debounce)
{
    const bool passed = co_await waitOut(std::move(wait), debounce, token);
    if (!passed || !self)
        co_return;
    co_await self->loadRepositories(token);
}

void AddRepoStore::searchQueryChanged()
{
    const QPointer<AddRepoStore> self(this);
    const auto debounce = m_searchDebounce;
    m_searchTask.start(
        [self, wait = m_wait, debounce](CancelToken token) { return debouncedSearch(self, token, wait, debounce); });
}

QCoro::Task<> AddRepoStore::refreshRepos()
{
    // Stops a search still waiting out its delay, which would otherwise repeat or overtake the
    // load made here at once.
    m_searchTask.cancel();
    const QString trimmed = m_searchQuery.trimmed();
    // The trimmed text is written back, so the field shows exactly what is searched for: " app "
    // becomes "app".
    if (trimmed != m_searchQuery)
        setSearchQuery(trimmed);
    co_await loadRepositories();
}

QCoro::Task<> AddRepoStore::clearSearch()
{
    m_searchTask.cancel();
    setSearchQuery(QString());
    co_await loadRepositories();
}

QCoro::Task<> AddRepoStore::resetSearch()
{
    return clearSearch();
}

bool AddRepoStore::hasSearchQuery() const
{
    // The same rule as in loadRepositories(): a text of spaces only is no search.
    return !m_searchQuery.trimmed().isEmpty();
}

// Compares as suggestedRepoFirst() does, trimmed and without regard to case, so the row marked as
// suggested is the one moved to the top. A blank preference marks nothing.
bool AddRepoStore::isSuggestedRepo(const AddRepoRepoModel &repo) const
{
    const QString preferred = preferredRepoFullName.value_or(QString()).trimmed();
    return !preferred.isEmpty() && repo.title.compare(preferred, Qt::CaseInsensitive) == 0;
}

// Tries the selected installation's link, then the connection's, then the first installation's. A
// link that does not parse counts as missing for the first two: a selected installation with a
// broken link falls back to the connection's page.
std::optional<QUrl> AddRepoStore::manageAccessURL() const
{
    if (m_selectedInstallationId) {
        const auto it =
            std::find_if(m_installations.begin(), m_installations.end(),
                         [&](const AddRepoInstallationModel &row) { return row.id == *m_selectedInstallationId; });
        if (it != m_installations.end() && it->manageAccessUrl)
            if (auto url = parseAbsoluteURL(*it->manageAccessUrl))
                return url;
    }
    if (m_connectionManageAccessUrl)
        if (auto url = parseAbsoluteURL(*m_connectionManageAccessUrl))
            return url;
    if (!m_installations.empty() && m_installations.front().manageAccessUrl)
        return parseAbsoluteURL(*m_installations.front().manageAccessUrl);
    return std::nullopt;
}

void AddRepoStore::openManageAccess(const std::function<void(const QUrl &)> &open)
{
    // The lambda holds `open` by reference, so it must run before this call returns and must not
    // be stored.
    m_manageAccess.open(manageAccessURL(), [this, &open](const QUrl &page) {
        // Published before the page opens.
        setLastManageAccessURL(page);
        if (open)
            open(page);
    });
}

QCoro::Task<> AddRepoStore::refreshAfterManageAccess()
{
    if (!m_manageAccess.takePendingRefresh())
        co_return;
    // Installations are read again only while one is being chosen; the list states reload
    // repositories, which also leads out of writeDenied once access is fixed. Other states are
    // left alone, so coming back does not disturb a running authorization or connection.
    switch (m_flowState) {
    case AddRepoFlowState::installationSelection:
        co_await loadInstallations();
        break;
    case AddRepoFlowState::repoList:
    case AddRepoFlowState::noRepos:
    case AddRepoFlowState::writeDenied:
        co_await loadRepositories();
        break;
    default:
        break;
    }
}

std::optional<QString> AddRepoStore::failedAttachRepoId() const
{
    // Only while that attach's error is the one on screen.
    if (m_failedAttach && m_error == m_failedAttach->second)
        return m_failedAttach->first;
    return std::nullopt;
}

QCoro::Task<> AddRepoStore::attachRepository(QString repoId)
{
    setError(std::nullopt);
    m_failedAttach.reset();
    setFlowState(AddRepoFlowState::connecting);
    QPointer<AddRepoStore> self(this);
    const auto service = m_service;
    // Named first: g++ 12 mishandles temporaries of a conditional expression inside co_await.
    QCoro::Task<WorkspaceProduct> call =
        attachWorkspaceId ? service->attachRepository(*attachWorkspaceId, repoId, m_selectedInstallationId)
                          : service->connectGithubRepository(repoId, m_selectedInstallationId, std::nullopt);
    const Settled<WorkspaceProduct> product = co_await settle(std::move(call));
    if (!self)
        co_return;
    if (product.value) {
        setConnectedWorkspace(rowModelFromProduct(*product.value));
        // A call that succeeds can still return a project that cannot be written to. It is kept as
        // the connected workspace and announced to the project list, but the flow shows
        // writeDenied instead of ready.
        setFlowState(product.value->availability == WorkspaceProductAvailability::writeDenied
                         ? AddRepoFlowState::writeDenied
                         : AddRepoFlowState::ready);
        Q_EMIT projectListChanged();
        co_return;
    }
    // Recognised by its code and handled before the general failure, since loadRepositories()
    // would move the flow back to repoList and hide the writeDenied screen.
    if (apiErrorCode(product.failure) == u"github_write_denied") {
        setFlowState(AddRepoFlowState::writeDenied);
        say(u"Can't update shared project."_s);
        co_return;
    }
    const WorkspacesSafeError error = workspacesSafeErrorFrom(product.failure);
    co_await loadRepositories();
    if (!self)
        co_return;
    // A list that could not be read again either must not leave the flow spinning in
    // "connecting" with no way out: it goes back to the list it came from.
    if (m_flowState == AddRepoFlowState::connecting)
        setFlowState(AddRepoFlowState::repoList);
    // Recorded before the error is set, so a listener to the error change already gets the
    // repository from failedAttachRepoId(). Both come after the reload, which clears or replaces
    // the error.
    m_failedAttach.emplace(repoId, error);
    setError(error);
}

void AddRepoStore::setFlowState(AddRepoFlowState value)
{
    // The flow methods change the state only through this setter, which hands field and signal
    // over together, so that no change goes unannounced. The setters below follow the same
    // pattern.
    setIfChanged(m_flowState, value, this, &AddRepoStore::flowStateChanged);
}

void AddRepoStore::setUiStep(AddRepoUIStep value)
{
    setIfChanged(m_uiStep, value, this, &AddRepoStore::uiStepChanged);
}

void AddRepoStore::setInstallations(std::vector<AddRepoInstallationModel> value)
{
    setIfChanged(m_installations, std::move(value), this, &AddRepoStore::installationsChanged);
}

void AddRepoStore::setRepos(std::vector<AddRepoRepoModel> value)
{
    setIfChanged(m_repos, std::move(value), this, &AddRepoStore::reposChanged);
}

void AddRepoStore::setSearchQuery(const QString &value)
{
    // Only stores and announces the text; the delayed search is started by searchQueryChanged().
    // That lets refreshRepos() and clearSearch() change the text and load once by themselves.
    setIfChanged(m_searchQuery, value, this, &AddRepoStore::searchQueryTextChanged);
}

void AddRepoStore::setBlankName(const QString &value)
{
    setIfChanged(m_blankName, value, this, &AddRepoStore::blankNameChanged);
}

void AddRepoStore::setSelectedInstallationId(const std::optional<QString> &value)
{
    setIfChanged(m_selectedInstallationId, value, this, &AddRepoStore::selectedInstallationIdChanged);
}

void AddRepoStore::setConnectedWorkspace(const std::optional<WorkspaceRowModel> &value)
{
    setIfChanged(m_connectedWorkspace, value, this, &AddRepoStore::connectedWorkspaceChanged);
}

void AddRepoStore::setError(const std::optional<WorkspacesSafeError> &value)
{
    setIfChanged(m_error, value, this, &AddRepoStore::errorChanged);
}

void AddRepoStore::setPendingAuthState(const std::optional<QString> &value)
{
    setIfChanged(m_pendingAuthState, value, this, &AddRepoStore::pendingAuthStateChanged);
}

void AddRepoStore::setLastAuthorizationURL(const std::optional<QUrl> &value)
{
    setIfChanged(m_lastAuthorizationURL, value, this, &AddRepoStore::lastAuthorizationURLChanged);
}

void AddRepoStore::setLastManageAccessURL(const std::optional<QUrl> &value)
{
    setIfChanged(m_lastManageAccessURL, value, this, &AddRepoStore::lastManageAccessURLChanged);
}

} // namespace vexlor

#include "moc_AddRepoStore.cpp"
