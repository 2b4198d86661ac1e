/*
 * Runs the work behind the settings screen: it asks the control plane, keeps the answers in fields
 * and announces changes through the setters at the end. Key checks, the GitHub authorization and
 * the account sign-in share one error and one status message. Both browser flows begin at the
 * service, remember the state it returned, wait for the browser, and complete only for a callback
 * bearing that state. The store may be deleted during a wait, so coroutines hold a QPointer to it
 * and test it before touching members again.
 */
#include "VexlorOS/projects/SettingsStore.h"

#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/client/VexlorCap.h"
#include "VexlorOS/model/SetIfChanged.h"
#include "VexlorOS/platform/async/Settled.h"
#include "VexlorOS/projects/AddRepoStore.h"
#include "VexlorOS/projects/CallbackQuery.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// Serves as both the deployment's detail and the published error, so the two read alike.
const QString unreachableDetail = u"Control plane unreachable. Check your connection or try again."_s;
const QString oauthCapabilityMissing = u"Vexlor OAuth requires vexlor.oauth.v2."_s;
const QString stateMissing = u"Vexlor sign-in state missing."_s;

// Absent and empty text count alike, for keys, states and error values.
bool nonEmpty(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

} // namespace

SettingsStore::SettingsStore(std::shared_ptr<SettingsServing> service, std::shared_ptr<CredentialStoreing> credentials,
                             std::shared_ptr<SystemBrowserHandoffing> browser, QObject *parent)
    : QObject(parent), m_service(std::move(service)), m_credentials(std::move(credentials)),
      m_browser(std::move(browser))
{
}

std::optional<QString> SettingsStore::storedKey() const
{
    // The store keeps no copy of the saved key, so each call asks the credential store for the
    // current one.
    return m_credentials->readModelKey();
}

bool SettingsStore::canSignInWithVexlor() const
{
    // False while the feature set is empty, as after a failed capabilities request.
    return m_capabilityFeatures.contains(VexlorCap::oauth.toString());
}

bool SettingsStore::hasStoredKey() const
{
    return nonEmpty(storedKey());
}

QString SettingsStore::keyAccessibilityLabel() const
{
    return VexlorKeyRedaction::accessibilityLabel(storedKey());
}

// ---- Loading ----

QCoro::Task<> SettingsStore::load()
{
    setPhase(SettingsLoadPhase::loading);
    // The final phase is read off m_error, so an error left by an earlier action must go first.
    setError(std::nullopt);
    refreshKeyLabel();
    // Becomes null when the store is destroyed. Each step below waits, and resuming on a deleted
    // store without this test would touch freed memory.
    QPointer<SettingsStore> self(this);
    co_await refreshDeployment();
    if (!self)
        co_return;
    co_await refreshCapabilities();
    if (!self)
        co_return;
    co_await refreshGithub();
    if (!self)
        co_return;
    // A finished or running sign-in survives a reload; a pending or failed one goes back to
    // disconnected.
    if (m_vexlorAccount.phase != VexlorAccountPhase::authenticated &&
        m_vexlorAccount.phase != VexlorAccountPhase::authorizing)
        setVexlorAccount({});
    // Of the three refreshes only the deployment's sets an error, so a failed capabilities or
    // GitHub request alone still ends in ready.
    setPhase(m_error ? SettingsLoadPhase::error : SettingsLoadPhase::ready);
}

QCoro::Task<> SettingsStore::refreshDeployment()
{
    // Starts from the old values, so the version and health text stay in place while the check
    // runs.
    DeploymentStatusModel checking = m_deployment;
    checking.kind = DeploymentStatusKind::checking;
    setDeployment(checking);
    QPointer<SettingsStore> self(this);
    // The local copy keeps the service alive through the waits, even when the store and its own
    // pointer are gone.
    const auto service = m_service;
    // settle() hands back a value or a failure instead of throwing, so the code after the wait
    // runs in both cases.
    const Settled<HealthStatus> health = co_await settle(service->health());
    if (!self)
        co_return;
    std::optional<ReadyStatus> ready;
    // Readiness is asked for only once health has answered. A failure of either leaves ready
    // empty, and one branch below covers both.
    if (health.value) {
        const Settled<ReadyStatus> readiness = co_await settle(service->readiness());
        if (!self)
            co_return;
        ready = readiness.value;
    }
    if (!ready) {
        // Drops the earlier health text and version, which no longer describe a deployment that
        // can be reached.
        setDeployment({DeploymentStatusKind::unreachable, std::nullopt, std::nullopt, false, unreachableDetail});
        setError(SettingsSafeError::controlPlane(unreachableDetail));
        co_return;
    }
    // health.value is set here, because ready is filled only after a health answer. A deployment
    // that answers ready = false becomes degraded and still shows its version.
    setDeployment({ready->ready ? DeploymentStatusKind::ready : DeploymentStatusKind::degraded, health.value->status,
                   health.value->version, ready->ready,
                   ready->ready ? std::nullopt : std::optional<QString>(u"Deployment reported not ready."_s)});
}

QCoro::Task<> SettingsStore::refreshCapabilities()
{
    QPointer<SettingsStore> self(this);
    const auto service = m_service;
    const Settled<Capabilities> capabilities = co_await settle(service->capabilities());
    if (!self)
        co_return;
    // A failed request publishes an empty set, which withdraws the account sign-in until a later
    // refresh succeeds.
    QSet<QString> features;
    if (capabilities.value)
        for (const QString &feature : capabilities.value->features)
            features.insert(feature);
    setCapabilityFeatures(features);
}

QCoro::Task<> SettingsStore::refreshGithub()
{
    QPointer<SettingsStore> self(this);
    const auto service = m_service;
    const Settled<GithubConnectionStatus> status = co_await settle(service->githubConnection());
    if (!self)
        co_return;
    // A failure shows the default model, disconnected, and sets no error.
    setGithub(status.value ? GithubSettingsModel::fromStatus(*status.value) : GithubSettingsModel{});
}

// ---- The model key ----

void SettingsStore::refreshKeyLabel()
{
    const std::optional<QString> key = storedKey();
    setRedactedKeyLabel(VexlorKeyRedaction::label(key));
    // With a stored key the phase becomes active, unless a check is running or ended in a network
    // failure. Without one it becomes noKey, unless a check is running or just rejected the
    // candidate. Callers that want another outcome set the phase themselves, before or after this
    // call.
    if (nonEmpty(key)) {
        if (m_keyPhase != VexlorKeyPhase::networkFailure && m_keyPhase != VexlorKeyPhase::validating)
            setKeyPhase(VexlorKeyPhase::active);
    } else if (m_keyPhase != VexlorKeyPhase::validating && m_keyPhase != VexlorKeyPhase::invalid &&
               m_keyPhase != VexlorKeyPhase::unauthorized) {
        setKeyPhase(VexlorKeyPhase::noKey);
    }
}

QCoro::Task<> SettingsStore::validateKey()
{
    // A copy, because the input can change during the request, and the key saved must be the one
    // that was checked.
    const QString candidate = m_candidateKey.trimmed();
    if (candidate.isEmpty()) {
        setStatusMessage(u"Enter a Vexlor AI API key for model access."_s);
        co_return;
    }
    setKeyPhase(VexlorKeyPhase::validating);
    setError(std::nullopt);
    setStatusMessage(std::nullopt);
    QPointer<SettingsStore> self(this);
    const auto service = m_service;
    const auto credentials = m_credentials;

    std::exception_ptr failure;
    const Settled<ModelKeyValidateResponse> answer = co_await settle(service->validateModelKey(candidate));
    if (!self)
        co_return;
    failure = answer.failure;
    if (answer.value && answer.value->valid) {
        // Saved only after the service accepted it, so a rejected candidate does not replace the
        // stored key.
        const Settled<void> saved = co_await settle(credentials->saveModelKey(candidate));
        if (!self)
            co_return;
        if (!saved.failure) {
            // Once stored, the plain key leaves the input and the reveal switch is turned off.
            setCandidateKey(QString());
            setRevealCandidate(false);
            // Must precede the refresh, which leaves a validating phase as it is.
            setKeyPhase(VexlorKeyPhase::active);
            refreshKeyLabel();
            setStatusMessage(u"Validated. Key active for model access only."_s);
            co_return;
        }
        // A failed save joins the failures of the request itself and is handled below with them.
        failure = saved.failure;
    } else if (answer.value) {
        // A rejected candidate says nothing about the key on file, so that one stays active. With
        // none stored the phase is invalid, which the refresh keeps.
        setKeyPhase(hasStoredKey() ? VexlorKeyPhase::active : VexlorKeyPhase::invalid);
        refreshKeyLabel();
        setError(SettingsSafeError::modelKeyInvalid());
        // The dereference relies on the setError() just above; the status then repeats the error's
        // text.
        setStatusMessage(m_error->message());
        co_return;
    }
    // No failure removes or changes a stored key.
    if (apiErrorCode(failure) == u"unauthorized_model") {
        // As for a rejected key: a stored key stays active, and only an empty store shows the
        // phase unauthorized.
        setKeyPhase(hasStoredKey() ? VexlorKeyPhase::active : VexlorKeyPhase::unauthorized);
        setError(SettingsSafeError::modelKeyUnauthorized());
        setStatusMessage(m_error->message());
        co_return;
    }
    // With a stored key this phase survives the refresh; without one the refresh turns it into
    // noKey.
    setKeyPhase(VexlorKeyPhase::networkFailure);
    refreshKeyLabel();
    setError(SettingsSafeError::network());
    setStatusMessage(m_error->message());
}

QCoro::Task<> SettingsStore::replaceKey()
{
    // Read before the check, to tell afterwards whether the stored key changed.
    const std::optional<QString> previous = storedKey();
    QPointer<SettingsStore> self(this);
    co_await validateKey();
    if (!self)
        co_return;
    // The error test matters when the same key is entered again: it validates and is saved, the
    // stored key equals the previous one, yet m_error is empty, so no failure is reported.
    if (nonEmpty(previous) && storedKey() == previous && m_error) {
        // Replaces the networkFailure that validateKey() may have left, since the old key is still
        // in use.
        setKeyPhase(VexlorKeyPhase::active);
        refreshKeyLabel();
        setStatusMessage(u"Replace failed. Prior key remains active."_s);
    }
}

QCoro::Task<> SettingsStore::clearKey()
{
    QPointer<SettingsStore> self(this);
    const auto credentials = m_credentials;
    // Saving no value is how the credential store is told to remove the key.
    const Settled<void> removed = co_await settle(credentials->saveModelKey(std::nullopt));
    if (!self)
        co_return;
    setCandidateKey(QString());
    setRevealCandidate(false);
    if (removed.failure) {
        // The keyring kept the key, so it is still the one in use: the label shows it and the
        // message says the clear did not happen.
        refreshKeyLabel();
        setStatusMessage(u"Clear failed. Key remains in device secure storage."_s);
        co_return;
    }
    // Set directly, because the refresh would keep an earlier invalid or unauthorized phase when
    // no key is stored.
    setKeyPhase(VexlorKeyPhase::noKey);
    refreshKeyLabel();
    setStatusMessage(u"Cleared from device secure storage."_s);
}

// ---- GitHub ----

QCoro::Task<> SettingsStore::connectGithub()
{
    // First connection and reconnection share one flow; the flag picks the service call and the
    // wording for an invalid URL.
    return authorizeGithub(false);
}

QCoro::Task<> SettingsStore::reconnectGithub()
{
    return authorizeGithub(true);
}

QCoro::Task<> SettingsStore::authorizeGithub(bool reconnect)
{
    setError(std::nullopt);
    QPointer<SettingsStore> self(this);
    const auto service = m_service;
    const auto browser = m_browser;
    // Named first: g++ 12 mishandles temporaries of a conditional expression inside co_await.
    QCoro::Task<GithubAuthorizeBegin> call =
        reconnect ? service->reconnectGithub() : service->beginGithubAuthorization();
    const Settled<GithubAuthorizeBegin> begin = co_await settle(std::move(call));
    if (!self)
        co_return;
    if (begin.failure) {
        setError(SettingsSafeError::from(begin.failure, SettingsAttempt::connectingGithub));
        co_return;
    }
    const QString state = begin.value->state;
    // Kept before the browser opens, so a callback that reaches the store by another way can
    // already be matched.
    setPendingAuthState(state);
    const std::optional<QUrl> url = parseAbsoluteURL(begin.value->authorizationUrl);
    if (!url) {
        setError(SettingsSafeError::github(reconnect ? u"Reconnect URL was invalid."_s
                                                     : u"Authorization URL was invalid."_s));
        co_return;
    }
    setPendingAuthURL(url);
    const Settled<std::optional<QUrl>> returned = co_await settle(browser->openAuthorizationURL(*url, state));
    if (!self)
        co_return;
    if (returned.failure) {
        setError(SettingsSafeError::from(returned.failure, SettingsAttempt::connectingGithub));
        co_return;
    }
    // The outer optional is set because there was no failure; the inner one may be empty when the
    // wait ended without a callback, which the handler accepts.
    co_await handleGithubBrowserCallback(*returned.value, state);
}

QCoro::Task<> SettingsStore::handleGithubBrowserCallback(std::optional<QUrl> url, QString startedState)
{
    QPointer<SettingsStore> self(this);
    const std::optional<GithubAuthorizeCallback> callback =
        url ? parseGithubCallbackURL(*url) : std::optional<GithubAuthorizeCallback>();
    // The callback must belong to this flow, and this flow must still be the current one. If "a"
    // was started and a newer one set the pending state to "b", a late return for "a" sends
    // nothing and leaves "b" pending.
    if (callback && callback->state == startedState && m_pendingAuthState == startedState) {
        co_await completeGithubAuthorization(*callback);
        co_return;
    }
    // Unreadable, or for another authorization: nothing is sent. A newer authorization started
    // meanwhile (here or in another flow) keeps its own pending state and its wait. A wait that
    // ended with nothing (the hand-off stopped waiting, or another flow's authorization took the
    // browser) leaves this authorization pending: finished in the browser later, its own return
    // still completes it, until a newer one begins here.
    if (url && m_pendingAuthState == startedState)
        setPendingAuthState(std::nullopt);
    // The browser hand-off is shared with other flows, so the wait is cancelled only when it is
    // for this state.
    if (m_browser->pendingState() == startedState)
        m_browser->cancel();
    // The connection is read again, so the screen shows what the service holds and not a guess.
    co_await refreshGithub();
}

QCoro::Task<> SettingsStore::completeGithubAuthorization(GithubAuthorizeCallback callback)
{
    // Only the authorization this store started, and only once: the same link delivered again
    // while its completion is on its way sends nothing.
    if (!nonEmpty(m_pendingAuthState) || callback.state != *m_pendingAuthState ||
        m_completingStates.contains(callback.state))
        co_return;
    // Ends this authorization's own wait in the browser, never another flow's.
    if (m_browser->pendingState() == callback.state)
        m_browser->cancel();
    setError(std::nullopt);
    QPointer<SettingsStore> self(this);
    // A refusal ends the authorization: with the pending state cleared, the same link delivered
    // again is ignored.
    if (nonEmpty(callback.error)) {
        setError(SettingsSafeError::github(u"Authorization was cancelled or denied."_s));
        setPendingAuthState(std::nullopt);
        co_await refreshGithub();
        co_return;
    }
    // Without an installation id, blanks included, there is nothing to complete. The pending state
    // stays, so a later callback with an id can still finish.
    if (callback.installationId.value_or(QString()).trimmed().isEmpty()) {
        co_await refreshGithub();
        co_return;
    }
    const auto service = m_service;
    // Entered before the wait and removed after it on success and failure alike, so the check at
    // the top turns away a second delivery only while this one is running.
    m_completingStates.insert(callback.state);
    const Settled<GithubConnectionStatus> status = co_await settle(service->completeGithubAuthorization(callback));
    if (!self)
        co_return;
    m_completingStates.remove(callback.state);
    if (status.failure) {
        // The authorization stays pending: its own callback, arriving again, may still complete it.
        setError(SettingsSafeError::from(status.failure, SettingsAttempt::connectingGithub));
        co_await refreshGithub();
        co_return;
    }
    // Compared again, because a newer authorization may have replaced the state during the wait.
    if (m_pendingAuthState == callback.state)
        setPendingAuthState(std::nullopt);
    // The completion's answer already holds the new status, so no further request is needed.
    setGithub(GithubSettingsModel::fromStatus(*status.value));
    setStatusMessage(u"GitHub connected."_s);
}

QCoro::Task<> SettingsStore::revokeGithub()
{
    QPointer<SettingsStore> self(this);
    const auto service = m_service;
    const Settled<void> revoked = co_await settle(service->revokeGithub());
    if (!self)
        co_return;
    if (revoked.failure) {
        setError(SettingsSafeError::from(revoked.failure, SettingsAttempt::connectingGithub));
        co_return;
    }
    // The connection shown comes from a fresh request, not from the assumption that the revoke
    // took effect; the message follows once that request has ended.
    co_await refreshGithub();
    if (!self)
        co_return;
    setStatusMessage(u"GitHub connection revoked for this deployment."_s);
}

QCoro::Task<> SettingsStore::disconnectGithub()
{
    QPointer<SettingsStore> self(this);
    const auto service = m_service;
    const Settled<void> disconnected = co_await settle(service->disconnectGithub());
    if (!self)
        co_return;
    if (disconnected.failure) {
        setError(SettingsSafeError::from(disconnected.failure, SettingsAttempt::connectingGithub));
        co_return;
    }
    // Same order as after a revoke: first the service's current status, then the message.
    co_await refreshGithub();
    if (!self)
        co_return;
    setStatusMessage(u"GitHub disconnected."_s);
}

void SettingsStore::openManageAccess(const std::function<void(const QUrl &)> &open)
{
    // The callback borrows the open function by reference, so it has to run before this method
    // returns. An empty function is accepted; the address is published all the same.
    m_manageAccess.open(m_github ? m_github->manageAccessURL() : std::nullopt, [this, &open](const QUrl &page) {
        // Published before the page opens.
        setLastManageAccessURL(page);
        if (open)
            open(page);
    });
}

QCoro::Task<> SettingsStore::refreshAfterManageAccess()
{
    // Without a refresh due this sends no request, and taking it means one visit is not refreshed
    // twice.
    if (!m_manageAccess.takePendingRefresh())
        co_return;
    co_await refreshGithub();
}

// ---- Account sign-in ----

void SettingsStore::accountFailed(const QString &message)
{
    // Also drops the account label, so a failed sign-in shows no account name.
    setVexlorAccount({VexlorAccountPhase::failed, std::nullopt});
    setError(SettingsSafeError::vexlorAccount(message));
}

QCoro::Task<> SettingsStore::signInWithVexlor()
{
    // Tests the features already loaded and does not fetch them, unlike completeVexlorOAuth().
    if (!canSignInWithVexlor()) {
        setError(SettingsSafeError::vexlorAccount(oauthCapabilityMissing));
        co_return;
    }
    setError(std::nullopt);
    // The previous label is carried along while the new sign-in runs.
    setVexlorAccount({VexlorAccountPhase::authorizing, m_vexlorAccount.accountLabel});
    // Numbers the sign-ins so an overtaken one can tell. If the first holds 1 and a second raises
    // the counter to 2, the first finds 1 != 2 when it resumes and returns without changing
    // anything.
    const quint64 attempt = ++m_signInAttempt;
    QPointer<SettingsStore> self(this);
    const auto service = m_service;
    const auto browser = m_browser;
    const Settled<VexlorOAuthBeginResponse> begin = co_await settle(service->beginVexlorOAuth());
    if (!self || attempt != m_signInAttempt)
        co_return;
    if (begin.failure) {
        // Only the text is taken over; accountFailed() wraps it as an account error, so the title
        // names the account and not the control plane.
        accountFailed(SettingsSafeError::from(begin.failure, SettingsAttempt::signingIn).message());
        co_return;
    }
    // Kept before the browser opens, for the same reason as in the GitHub flow: completion
    // compares a callback's state with it.
    setPendingVexlorOAuthState(begin.value->state);
    const std::optional<QUrl> url = parseAbsoluteURL(begin.value->authorizationUrl);
    if (!url) {
        accountFailed(u"Authorization URL was invalid."_s);
        co_return;
    }
    setPendingAuthURL(url);
    const Settled<std::optional<QUrl>> returned =
        co_await settle(browser->openAuthorizationURL(*url, begin.value->state));
    // A sign-in started again meanwhile owns the account state now; this older one says nothing.
    if (!self || attempt != m_signInAttempt)
        co_return;
    if (returned.failure) {
        accountFailed(SettingsSafeError::from(returned.failure, SettingsAttempt::signingIn).message());
        co_return;
    }
    if (!*returned.value) {
        // No longer "Authorizing…". The state stays this store's, though: a sign-in finished in
        // the browser after the wait ended still signs in with its own return, until a newer one
        // begins.
        setVexlorAccount({});
        setStatusMessage(u"Vexlor sign-in cancelled."_s);
        co_return;
    }
    // Two dereferences: the first is covered by the failure test, the second by the test for an
    // empty return.
    co_await handleVexlorOAuthCallbackURL(**returned.value);
}

QCoro::Task<> SettingsStore::handleVexlorOAuthCallbackURL(QUrl url)
{
    const std::map<QString, QString> values = CallbackQuery::values(url);
    const auto valueOf = [&](const QString &name) { return CallbackQuery::valueOf(values, name); };
    const QString state = valueOf(u"state"_s).value_or(QString());
    // The URL's own state only, never filled in with ours. The browser's wait for this sign-in has
    // ended, so a URL without one ends it as missing its state.
    if (state.isEmpty()) {
        setError(std::nullopt);
        accountFailed(stateMissing);
        co_return;
    }
    // Code and error go on as found, and either may be absent; the service's answer decides the
    // outcome.
    co_await completeVexlorOAuth(state, valueOf(u"code"_s), valueOf(u"error"_s));
}

QCoro::Task<> SettingsStore::completeVexlorOAuth(QString state, std::optional<QString> code,
                                                 std::optional<QString> error)
{
    QPointer<SettingsStore> self(this);
    // A callback can arrive before load() has fetched the features. Without this request it would
    // be turned away below as unsupported.
    if (m_capabilityFeatures.isEmpty()) {
        co_await refreshCapabilities();
        if (!self)
            co_return;
    }
    if (!canSignInWithVexlor()) {
        setError(SettingsSafeError::vexlorAccount(oauthCapabilityMissing));
        co_return;
    }
    if (state.isEmpty()) {
        // A link without a state belongs to no sign-in: it neither ends the one under way nor
        // touches an account that is signed in.
        if (nonEmpty(m_pendingVexlorOAuthState) || m_vexlorAccount.phase == VexlorAccountPhase::authorizing ||
            m_vexlorAccount.phase == VexlorAccountPhase::authenticated)
            co_return;
        setError(std::nullopt);
        accountFailed(stateMissing);
        co_return;
    }
    // A sign-in this store did not start, or already finished, is not completed, and a link for
    // one (a stale browser tab, any program on this computer) ends nothing: the sign-in under way
    // stays, for its own callback. The same link delivered again while its completion is on its
    // way sends nothing either.
    if (!nonEmpty(m_pendingVexlorOAuthState) || state != *m_pendingVexlorOAuthState ||
        m_completingStates.contains(state))
        co_return;
    setError(std::nullopt);

    VexlorOAuthCallbackRequest request;
    request.state = state;
    request.code = std::move(code);
    request.error = std::move(error);
    const auto service = m_service;
    const auto credentials = m_credentials;
    // The set is shared with the GitHub flow. Leaving a state in it after a failure would block
    // the retry through the same link, so it is removed before the result is looked at.
    m_completingStates.insert(state);
    const Settled<VexlorOAuthCallbackResponse> result = co_await settle(service->completeVexlorOAuth(request));
    if (!self)
        co_return;
    m_completingStates.remove(state);
    if (result.failure) {
        // The sign-in stays pending: its link, opened again, may still complete it.
        accountFailed(SettingsSafeError::from(result.failure, SettingsAttempt::signingIn).message());
        co_return;
    }
    // Answered: the state is used.
    if (m_pendingVexlorOAuthState == state)
        setPendingVexlorOAuthState(std::nullopt);
    // Published before the key is stored; if that save fails, accountFailed() replaces the
    // signed-in state.
    setVexlorAccount({accountPhase(*result.value), result.value->accountLabel});
    if (result.value->status == u"authenticated") {
        // The key is optional: a missing or blank one skips the save, and the sign-in still
        // counts.
        const QString key = result.value->apiKey.value_or(QString()).trimmed();
        if (!key.isEmpty()) {
            // The key goes to the keychain and nowhere else.
            const Settled<void> saved = co_await settle(credentials->saveModelKey(key));
            if (!self)
                co_return;
            if (saved.failure) {
                accountFailed(SettingsSafeError::from(saved.failure, SettingsAttempt::signingIn).message());
                co_return;
            }
            // The refresh keeps a networkFailure or validating phase, so active is set after it.
            refreshKeyLabel();
            setKeyPhase(VexlorKeyPhase::active);
        }
        setStatusMessage(u"Signed in."_s);
    } else if (result.value->status != u"pending") {
        // accountPhase() has already made the phase failed for such a status, so just the error is
        // added. A pending answer sets neither an error nor a message.
        setError(SettingsSafeError::vexlorAccount(u"Vexlor account sign-in failed. Try again."_s));
    }
}

void SettingsStore::signOutVexlor()
{
    // Works on local state alone: no request is sent and a stored model key stays. With the
    // pending state cleared, a later link that carries a state matches nothing and is ignored.
    setVexlorAccount({});
    setPendingVexlorOAuthState(std::nullopt);
    setStatusMessage(u"Vexlor account signed out on this device."_s);
}

// ---- Setters: each publishes only a real change ----

void SettingsStore::setCandidateKey(const QString &value)
{
    setIfChanged(m_candidateKey, value, this, &SettingsStore::candidateKeyChanged);
}

void SettingsStore::setRevealCandidate(bool value)
{
    setIfChanged(m_revealCandidate, value, this, &SettingsStore::revealCandidateChanged);
}

void SettingsStore::setPhase(SettingsLoadPhase value)
{
    setIfChanged(m_phase, value, this, &SettingsStore::phaseChanged);
}

void SettingsStore::setDeployment(const DeploymentStatusModel &value)
{
    // Compared field by field, so a refresh that finds the same status ends without a second
    // signal for it.
    setIfChanged(m_deployment, value, this, &SettingsStore::deploymentChanged);
}

void SettingsStore::setGithub(const std::optional<GithubSettingsModel> &value)
{
    setIfChanged(m_github, value, this, &SettingsStore::githubChanged);
}

void SettingsStore::setVexlorAccount(const VexlorAccountSettingsModel &value)
{
    setIfChanged(m_vexlorAccount, value, this, &SettingsStore::vexlorAccountChanged);
}

void SettingsStore::setCapabilityFeatures(const QSet<QString> &value)
{
    // Sets compare without order, so the same features listed differently raise no signal.
    setIfChanged(m_capabilityFeatures, value, this, &SettingsStore::capabilityFeaturesChanged);
}

void SettingsStore::setKeyPhase(VexlorKeyPhase value)
{
    setIfChanged(m_keyPhase, value, this, &SettingsStore::keyPhaseChanged);
}

void SettingsStore::setRedactedKeyLabel(const QString &value)
{
    setIfChanged(m_redactedKeyLabel, value, this, &SettingsStore::redactedKeyLabelChanged);
}

void SettingsStore::setStatusMessage(const std::optional<QString> &value)
{
    setIfChanged(m_statusMessage, value, this, &SettingsStore::statusMessageChanged);
}

void SettingsStore::setError(const std::optional<SettingsSafeError> &value)
{
    // Kind and payload both count. The same failure twice in a row signals once, unless the action
    // cleared the error in between, as the longer flows do when they start.
    setIfChanged(m_error, value, this, &SettingsStore::errorChanged);
}

void SettingsStore::setPendingAuthURL(const std::optional<QUrl> &value)
{
    setIfChanged(m_pendingAuthURL, value, this, &SettingsStore::pendingAuthURLChanged);
}

void SettingsStore::setPendingAuthState(const std::optional<QString> &value)
{
    setIfChanged(m_pendingAuthState, value, this, &SettingsStore::pendingAuthStateChanged);
}

void SettingsStore::setPendingVexlorOAuthState(const std::optional<QString> &value)
{
    setIfChanged(m_pendingVexlorOAuthState, value, this, &SettingsStore::pendingVexlorOAuthStateChanged);
}

void SettingsStore::setLastManageAccessURL(const std::optional<QUrl> &value)
{
    // Opening the same page again raises no signal, so this reports a new address and not each
    // opening.
    setIfChanged(m_lastManageAccessURL, value, this, &SettingsStore::lastManageAccessURLChanged);
}

} // namespace vexlor

#include "moc_SettingsStore.cpp"
