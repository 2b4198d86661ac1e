/*
 * Stands between a test and the fake workspace service: a call is logged as text, may be held at a
 * gate, and is then handed to `fake` with the same arguments. The log entry comes before any wait,
 * so a test can see that a held call has arrived while the fake is still untouched.
 * HeldBrowserHandoff plays a browser that stays open: openAuthorizationURL() suspends on a signal,
 * which answer(), or cancel() through it, emits once the result is stored. Both objects must
 * outlive their suspended calls, since the coroutines read members after resuming.
 */
#include "tests/screens/RecordingWorkspacesService.h"

#include <QCoroSignal>

using namespace Qt::StringLiterals;

namespace vexlor::test {

// Returns at once unless a gate is set, still shut, and the operation is listed in `gated`. The
// name is compared whole, without the argument part of the log entry.
QCoro::Task<> RecordingWorkspacesService::passGate(const QString &operation)
{
    // The local copy keeps the gate alive through the wait, even if the test replaces or clears
    // `gate` meanwhile.
    const std::shared_ptr<TestGate> held = gate;
    // An open gate must be passed without waiting: opened() has already been emitted, and a wait
    // begun now would miss it.
    if (held && !held->isOpen() && gated.contains(operation))
        co_await qCoro(held.get(), &TestGate::opened);
}

QCoro::Task<WorkspaceProductList> RecordingWorkspacesService::listWorkspaces(std::optional<QString> cursor,
                                                                             std::optional<qint64> limit)
{
    // A missing cursor is logged like an empty one. A later page with cursor "p2" reads
    // "listWorkspaces:cursor=p2"; the limit is not logged.
    calls << u"listWorkspaces:cursor="_s + cursor.value_or(QString());
    co_await passGate(u"listWorkspaces"_s);
    co_return co_await fake->listWorkspaces(cursor, limit);
}

QCoro::Task<WorkspaceProduct> RecordingWorkspacesService::getWorkspace(QString workspaceId)
{
    calls << u"getWorkspace:"_s + workspaceId;
    co_return co_await fake->getWorkspace(workspaceId);
}

QCoro::Task<WorkspaceProduct> RecordingWorkspacesService::createWorkspace(QString displayName,
                                                                          std::optional<QString> subtitle)
{
    calls << u"createWorkspace:"_s + displayName;
    // The arguments are taken by value, so they live in the coroutine while it is held.
    co_await passGate(u"createWorkspace"_s);
    co_return co_await fake->createWorkspace(displayName, subtitle);
}

QCoro::Task<WorkspaceProduct> RecordingWorkspacesService::attachRepository(QString workspaceId, QString repoId,
                                                                           std::optional<QString> installationId)
{
    calls << u"attachRepository:"_s + workspaceId + u'/' + repoId;
    co_return co_await fake->attachRepository(workspaceId, repoId, installationId);
}

QCoro::Task<Session> RecordingWorkspacesService::createFirstSession(QString workspaceId, std::optional<QString> title)
{
    // A missing title gets a marker of its own, which tells it from an empty one in the log.
    calls << u"createFirstSession:"_s + workspaceId + u"/title="_s + title.value_or(u"<none>"_s);
    co_return co_await fake->createFirstSession(workspaceId, title);
}

QCoro::Task<GithubConnectionStatus> RecordingWorkspacesService::githubConnection()
{
    calls << u"githubConnection"_s;
    co_return co_await fake->githubConnection();
}

QCoro::Task<GithubAuthorizeBegin> RecordingWorkspacesService::beginGithubAuthorization()
{
    calls << u"beginGithubAuthorization"_s;
    co_return co_await fake->beginGithubAuthorization();
}

QCoro::Task<GithubConnectionStatus>
RecordingWorkspacesService::completeGithubAuthorization(GithubAuthorizeCallback callback)
{
    calls << u"completeGithubAuthorization:"_s + callback.state;
    co_return co_await fake->completeGithubAuthorization(callback);
}

QCoro::Task<GithubInstallationList> RecordingWorkspacesService::listGithubInstallations(std::optional<QString> cursor,
                                                                                        std::optional<qint64> limit)
{
    calls << u"listGithubInstallations"_s;
    co_return co_await fake->listGithubInstallations(cursor, limit);
}

QCoro::Task<GithubRepoList> RecordingWorkspacesService::listGithubRepositories(std::optional<QString> installationId,
                                                                               std::optional<QString> query,
                                                                               std::optional<QString> cursor,
                                                                               std::optional<qint64> limit)
{
    calls << u"listGithubRepositories:query="_s + query.value_or(QString());
    co_return co_await fake->listGithubRepositories(installationId, query, cursor, limit);
}

QCoro::Task<WorkspaceProduct> RecordingWorkspacesService::connectGithubRepository(QString repoId,
                                                                                  std::optional<QString> installationId,
                                                                                  std::optional<QString> displayName)
{
    calls << u"connectGithubRepository:"_s + repoId;
    co_return co_await fake->connectGithubRepository(repoId, installationId, displayName);
}

QCoro::Task<GithubAuthorizeBegin> RecordingWorkspacesService::reconnectGithub()
{
    calls << u"reconnectGithub"_s;
    co_return co_await fake->reconnectGithub();
}

QCoro::Task<> RecordingWorkspacesService::revokeGithub()
{
    calls << u"revokeGithub"_s;
    co_await fake->revokeGithub();
}

QCoro::Task<> RecordingWorkspacesService::disconnectGithub()
{
    calls << u"disconnectGithub"_s;
    co_await fake->disconnectGithub();
}

QCoro::Task<MemoryStatus> RecordingWorkspacesService::workspaceMemoryStatus(QString workspaceId)
{
    calls << u"workspaceMemoryStatus:"_s + workspaceId;
    co_return co_await fake->workspaceMemoryStatus(workspaceId);
}

QCoro::Task<> RecordingWorkspacesService::deleteWorkspace(QString workspaceId)
{
    calls << u"deleteWorkspace:"_s + workspaceId;
    co_await passGate(u"deleteWorkspace"_s);
    co_await fake->deleteWorkspace(workspaceId);
}

QCoro::Task<std::optional<QUrl>> HeldBrowserHandoff::openAuthorizationURL(QUrl url, QString state)
{
    opened << url;
    lastState = state;
    m_pendingState = state;
    // Drops the answer of an earlier round, so that this wait cannot return it.
    m_answer.reset();
    m_open = true;
    co_await qCoro(this, &HeldBrowserHandoff::answered);
    co_return m_answer;
}

// Counts the call even when no wait is open. `lastState` is left alone, so a test can still read
// it afterwards.
void HeldBrowserHandoff::cancel()
{
    ++cancelCount;
    m_pendingState.reset();
    if (m_open)
        answer(std::nullopt);
}

// Does nothing without an open wait, so a cancel() that follows an answer emits no second signal.
void HeldBrowserHandoff::answer(std::optional<QUrl> url)
{
    if (!m_open)
        return;
    m_open = false;
    // Stored before the signal, because the resumed coroutine returns this member.
    m_answer = std::move(url);
    Q_EMIT answered();
}

} // namespace vexlor::test

#include "moc_RecordingWorkspacesService.cpp"
