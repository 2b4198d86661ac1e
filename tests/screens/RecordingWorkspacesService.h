#pragma once

#include "VexlorOS/fixtures/FakeWorkspacesService.h"
#include "VexlorOS/platform/SystemBrowserHandoffing.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace vexlor::test {

// A gate a fake's operation awaits until the test opens it.
class TestGate : public QObject {
    Q_OBJECT

public:
    void open()
    {
        m_open = true;
        Q_EMIT opened();
    }
    bool isOpen() const { return m_open; }

Q_SIGNALS:
    void opened();

private:
    bool m_open = false;
};

// Records every call made to the fake projects service, by operation and its key argument
// ("listGithubRepositories:query=demo"), including the calls the fake keeps no flag for.
class RecordingWorkspacesService final : public WorkspacesServing {
public:
    explicit RecordingWorkspacesService(std::shared_ptr<FakeWorkspacesService> inner) : fake(std::move(inner)) {}

    QCoro::Task<WorkspaceProductList> listWorkspaces(std::optional<QString> cursor,
                                                     std::optional<qint64> limit) override;
    QCoro::Task<WorkspaceProduct> getWorkspace(QString workspaceId) override;
    QCoro::Task<WorkspaceProduct> createWorkspace(QString displayName, std::optional<QString> subtitle) override;
    QCoro::Task<WorkspaceProduct> attachRepository(QString workspaceId, QString repoId,
                                                   std::optional<QString> installationId) override;
    QCoro::Task<Session> createFirstSession(QString workspaceId, std::optional<QString> title) override;
    QCoro::Task<GithubConnectionStatus> githubConnection() override;
    QCoro::Task<GithubAuthorizeBegin> beginGithubAuthorization() override;
    QCoro::Task<GithubConnectionStatus> completeGithubAuthorization(GithubAuthorizeCallback callback) override;
    QCoro::Task<GithubInstallationList> listGithubInstallations(std::optional<QString> cursor,
                                                                std::optional<qint64> limit) override;
    QCoro::Task<GithubRepoList> listGithubRepositories(std::optional<QString> installationId,
                                                       std::optional<QString> query, std::optional<QString> cursor,
                                                       std::optional<qint64> limit) override;
    QCoro::Task<WorkspaceProduct> connectGithubRepository(QString repoId, std::optional<QString> installationId,
                                                          std::optional<QString> displayName) override;
    QCoro::Task<GithubAuthorizeBegin> reconnectGithub() override;
    QCoro::Task<> revokeGithub() override;
    QCoro::Task<> disconnectGithub() override;
    QCoro::Task<MemoryStatus> workspaceMemoryStatus(QString workspaceId) override;
    QCoro::Task<> deleteWorkspace(QString workspaceId) override;

    // The calls whose name starts with `prefix`.
    QStringList callsTo(const QString &prefix) const
    {
        QStringList found;
        for (const QString &call : calls)
            if (call.startsWith(prefix))
                found << call;
        return found;
    }

    std::shared_ptr<FakeWorkspacesService> fake;
    QStringList calls;
    // While `gate` is set and shut, the operations named in `gated` ("listWorkspaces",
    // "createWorkspace", "deleteWorkspace") record their call and then wait for it to open.
    std::shared_ptr<TestGate> gate;
    QStringList gated;

private:
    QCoro::Task<> passGate(const QString &operation);
};

// A browser hand-off that stays open (the flow shows "authorizing") until the test answers it
// with a callback URL, or with nothing as a closed browser does.
class HeldBrowserHandoff final : public QObject, public SystemBrowserHandoffing {
    Q_OBJECT

public:
    QCoro::Task<std::optional<QUrl>> openAuthorizationURL(QUrl url, QString state) override;
    std::optional<QString> pendingState() const override { return m_pendingState; }
    void cancel() override;

    // Ends the open wait with `url`.
    void answer(std::optional<QUrl> url);
    bool isOpen() const { return m_open; }

    QList<QUrl> opened;
    std::optional<QString> lastState;
    int cancelCount = 0;

Q_SIGNALS:
    void answered();

private:
    std::optional<QString> m_pendingState;
    std::optional<QUrl> m_answer;
    bool m_open = false;
};

} // namespace vexlor::test
