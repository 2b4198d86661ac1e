#pragma once

#include "VexlorOS/fixtures/FakeWorkspacesService.h"
#include "VexlorOS/platform/async/Sleep.h"

#include <QStringList>

#include <chrono>

namespace vexlor::test {

// The fake projects service with an injected delay before the list, the GitHub status and the
// delete; records when each of them starts and ends, so a test can tell overlapping requests from
// requests made one after the other without measuring time.
class DelayedWorkspacesService : public FakeWorkspacesService {
public:
    using FakeWorkspacesService::FakeWorkspacesService;

    std::chrono::milliseconds delay{0};
    QStringList events;
    int listCalls = 0;
    int deleteCalls = 0;

    QCoro::Task<WorkspaceProductList> listWorkspaces(std::optional<QString> cursor,
                                                     std::optional<qint64> limit) override
    {
        ++listCalls;
        co_await pause(QStringLiteral("list"));
        co_return co_await FakeWorkspacesService::listWorkspaces(std::move(cursor), limit);
    }
    QCoro::Task<GithubConnectionStatus> githubConnection() override
    {
        co_await pause(QStringLiteral("github"));
        co_return co_await FakeWorkspacesService::githubConnection();
    }
    QCoro::Task<> deleteWorkspace(QString workspaceId) override
    {
        ++deleteCalls;
        co_await pause(QStringLiteral("delete"));
        co_await FakeWorkspacesService::deleteWorkspace(std::move(workspaceId));
    }

private:
    QCoro::Task<> pause(QString name)
    {
        events << u"start " + name;
        if (delay.count() > 0)
            co_await sleepFor(delay, CancelToken());
        events << u"end " + name;
    }
};

} // namespace vexlor::test
