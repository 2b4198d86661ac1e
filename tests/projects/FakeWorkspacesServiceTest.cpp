// The fake projects service: paging, cursor errors and the changes its operations make.

#include "VexlorOS/fixtures/FakeWorkspacesService.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/fixtures/AddRepoFixtures.h"
#include "VexlorOS/fixtures/WorkspacesFixtures.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using vexlor::test::runTask;

namespace {

// Exercises the in-memory projects fake by running its operations to completion and checking both
// the answers and the list, connection and flags it exposes. Every test starts from a new service
// holding three fixture projects, and operations change that list in place or add to its front, so
// later checks depend on earlier calls. The helper reduces a page to its ids in order, which lets
// the paging table state its expectations briefly.
std::vector<QString> ids(const std::vector<WorkspaceProduct> &products)
{
    std::vector<QString> result;
    for (const auto &product : products)
        result.push_back(product.id);
    return result;
}

TEST(FakeWorkspacesService, PagesByLimitAndCursor)
{
    FakeWorkspacesService service;
    // A cursor is the id of the last project already seen. With limit 2 the first page holds
    // projects 1 and 2 and hands out ws_fixture_2; passing that back yields project 3 and no
    // further cursor. Limits of 0 and -4 act as 1, a missing limit returns everything, and a
    // cursor at the last project gives an empty page, not an error.
    const struct {
        std::optional<QString> cursor;
        std::optional<qint64> limit;
        std::vector<QString> ids;
        std::optional<QString> next;
    } cases[] = {
        {std::nullopt, 2, {u"ws_fixture_1"_s, u"ws_fixture_2"_s}, u"ws_fixture_2"_s},
        {u"ws_fixture_2"_s, 2, {u"ws_fixture_3"_s}, std::nullopt},
        {std::nullopt, 0, {u"ws_fixture_1"_s}, u"ws_fixture_1"_s},
        {std::nullopt, -4, {u"ws_fixture_1"_s}, u"ws_fixture_1"_s},
        {u"ws_fixture_3"_s, std::nullopt, {}, std::nullopt},
        {std::nullopt, std::nullopt, {u"ws_fixture_1"_s, u"ws_fixture_2"_s, u"ws_fixture_3"_s}, std::nullopt},
    };
    for (const auto &c : cases) {
        const WorkspaceProductList page = runTask(service.listWorkspaces(c.cursor, c.limit));
        EXPECT_EQ(ids(page.data), c.ids);
        EXPECT_EQ(page.cursor.next, c.next);
        // Paging only goes forward: even the rows that start partway through the list get no
        // previous cursor.
        EXPECT_EQ(page.cursor.previous, std::nullopt);
    }
    try {
        runTask(service.listWorkspaces(u"nope"_s, 2));
        FAIL() << "expected invalid_cursor";
    } catch (const VexlorAPIError &error) {
        // Compares the complete error, so the message and status are fixed along with the code.
        EXPECT_EQ(error, VexlorAPIError(u"invalid_cursor"_s, u"Invalid cursor"_s, 400));
    }
}

TEST(FakeWorkspacesService, CreationsAreNewestFirstAndBecomeTheConnectedProject)
{
    FakeWorkspacesService service;
    const WorkspaceProduct first = runTask(service.createWorkspace(u" a "_s, std::nullopt));
    const WorkspaceProduct second = runTask(service.createWorkspace(u"b"_s, u"sub"_s));
    EXPECT_TRUE(first.id.startsWith(u"ws_new_"_s));
    // The prefix takes 7 characters, which leaves 8 for the part that keeps the two ids apart.
    EXPECT_EQ(first.id.size(), 15);
    EXPECT_NE(first.id, second.id);
    // The surrounding spaces are kept: the name is stored as given.
    EXPECT_EQ(first.displayName, u" a "_s);
    EXPECT_EQ(service.workspaces.front(), second);
    // The connected project follows the latest creation, replacing the one set by the first call.
    EXPECT_EQ(service.connectedWorkspace, second);
    EXPECT_EQ(second.availability, WorkspaceProductAvailability::repoPending);
}

TEST(FakeWorkspacesService, AttachRenamesFromTheRepositoryOrNamesAnUnknownOne)
{
    FakeWorkspacesService service;
    const WorkspaceProduct attached = runTask(service.attachRepository(u"ws_fixture_2"_s, u"repo_1"_s, std::nullopt));
    EXPECT_EQ(attached.displayName, u"vexlor-os"_s);
    EXPECT_EQ(attached.repoFullName, AddRepoFixtures::organisation + u"/vexlor-os"_s);
    EXPECT_EQ(attached.availability, WorkspaceProductAvailability::ready);
    EXPECT_EQ(attached.listSignal, ListSignal::old);
    EXPECT_EQ(attached.counts, (WorkspaceCounts{0, 2}));
    // The project is updated at its existing index; attaching does not move it to the front as
    // creating does.
    EXPECT_EQ(service.workspaces[1], attached);

    const WorkspaceProduct unknown = runTask(service.attachRepository(u"ws_fixture_3"_s, u"repo_x"_s, std::nullopt));
    EXPECT_EQ(unknown.displayName, u"protected-main"_s);
    // With no repository to look up, the full name is built from the organisation and the
    // requested id, while the display name does not follow that id.
    EXPECT_EQ(unknown.repoFullName, AddRepoFixtures::organisation + u"/repo_x"_s);
    // An unknown project is an error, whereas an unknown repository is accepted.
    EXPECT_THROW(runTask(service.attachRepository(u"nope"_s, u"repo_1"_s, std::nullopt)), VexlorAPIError);
}

TEST(FakeWorkspacesService, ConnectBuildsFromTheTemplate)
{
    FakeWorkspacesService service;
    const WorkspaceProduct named = runTask(service.connectGithubRepository(u"repo_2"_s, std::nullopt, u"Mine"_s));
    // The id is derived from the repository id, here "ws_" followed by "repo_2", so connecting the
    // same repository again repeats it.
    EXPECT_EQ(named.id, u"ws_repo_2"_s);
    EXPECT_EQ(named.displayName, u"Mine"_s);
    EXPECT_EQ(named.repoFullName, AddRepoFixtures::organisation + u"/edge-kit"_s);
    EXPECT_EQ(named.createdAt, WorkspacesFixtures::ready().createdAt);
    EXPECT_EQ(named.hosting, std::nullopt);
    EXPECT_EQ(runTask(service.connectGithubRepository(u"repo_2"_s, std::nullopt, std::nullopt)).displayName,
              u"edge-kit"_s);
    // An unknown repository copies the template, so two projects share an id.
    runTask(service.connectGithubRepository(u"repo_x"_s, std::nullopt, std::nullopt));
    EXPECT_EQ(service.workspaces.front(), WorkspacesFixtures::ready());
    // Three fixtures plus three connections make six: connecting repo_2 twice adds a second entry
    // and does not replace the first.
    EXPECT_EQ(service.workspaces.size(), 6u);
}

TEST(FakeWorkspacesService, SearchIgnoresCaseAndAnEmptyQueryFindsAll)
{
    FakeWorkspacesService service;
    // The upper-case query has to match a lower-case repository name.
    const auto found = runTask(service.listGithubRepositories(std::nullopt, u"EDGE-KIT"_s, std::nullopt, std::nullopt));
    ASSERT_EQ(found.data.size(), 1u);
    EXPECT_EQ(found.data[0].id, u"repo_2"_s);
    EXPECT_EQ(runTask(service.listGithubRepositories(std::nullopt, u""_s, std::nullopt, std::nullopt)).data.size(), 2u);
}

TEST(FakeWorkspacesService, CallbacksConnectOrDisconnectAndFlagsSurviveFailures)
{
    FakeWorkspacesService service;
    runTask(service.completeGithubAuthorization(GithubAuthorizeCallback{.error = u""_s, .state = u"x"_s}));
    EXPECT_EQ(service.connection, AddRepoFixtures::connected());
    EXPECT_THROW(runTask(service.completeGithubAuthorization(
                     GithubAuthorizeCallback{.error = u"access_denied"_s, .state = u"x"_s})),
                 VexlorAPIError);
    // The failing callback also changes state before the error reaches the caller: the connection
    // asserted above is gone. The settings fake differs here, as it keeps its connection when the
    // callback carries an error.
    EXPECT_EQ(service.connection, AddRepoFixtures::disconnected());

    service.deleteError = std::make_exception_ptr(VexlorAPIError(u"forbidden"_s, u"no"_s, 403));
    EXPECT_THROW(runTask(service.deleteWorkspace(u"ws_fixture_1"_s)), VexlorAPIError);
    // The call is flagged even though it failed, while the list keeps all three projects.
    EXPECT_TRUE(service.deleteCalled);
    EXPECT_EQ(service.workspaces.size(), 3u);
}

} // namespace
