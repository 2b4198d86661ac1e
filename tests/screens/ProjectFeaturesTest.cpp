#include "VexlorOS/client/InMemoryCredentialStore.h"
#include "VexlorOS/fixtures/FakeComposerTransport.h"
#include "VexlorOS/fixtures/FakeSettingsService.h"
#include "VexlorOS/fixtures/RecordingSystemBrowserHandoff.h"
#include "VexlorOS/projects/SettingsFeature.h"
#include "VexlorOS/projects/WorkspacesFeature.h"
#include "VexlorOS/screens/AddRepoView.h"
#include "VexlorOS/screens/ProjectScreensFactory.h"
#include "tests/screens/RecordingWorkspacesService.h"
#include "tests/support/RunTask.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using vexlor::test::RecordingWorkspacesService;
using vexlor::test::UiHarness;

namespace vexlor {
namespace {

struct FeatureFixture : ::testing::Test {
    std::shared_ptr<FakeWorkspacesService> fake = std::make_shared<FakeWorkspacesService>();
    std::shared_ptr<RecordingWorkspacesService> service = std::make_shared<RecordingWorkspacesService>(fake);
    WorkspacesFeature feature{service, std::make_shared<RecordingSystemBrowserHandoff>(),
                              std::make_shared<FakeComposerTransport>(Session{}, FakeComposerFixtures::catalog(),
                                                                      FakeComposerFixtures::defaultModel())};
};

TEST_F(FeatureFixture, ForwardersReadTheCallbackWhenCalled)
{
    const auto forward = feature.forwardOpenFirstTask();
    forward(u"s1"_s); // nothing installed yet: nothing happens
    QStringList opened;
    feature.onOpenFirstTask = [&](const QString &id) { opened << id; };
    forward(u"s2"_s);
    EXPECT_EQ(opened, QStringList{u"s2"_s});

    QStringList settings;
    const auto projectSettings = feature.forwardOpenProjectSettings();
    WorkspaceRowModel row;
    row.id = u"ws_1"_s;
    row.displayName = u"Demo"_s;
    projectSettings(row);
    feature.onOpenProjectSettings = [&](const QString &id, const QString &name) { settings << id + u'/' + name; };
    projectSettings(row);
    EXPECT_EQ(settings, QStringList{u"ws_1/Demo"_s});
}

TEST_F(FeatureFixture, AddAndAttachFlowsPrepareTheSharedStore)
{
    std::unique_ptr<AddRepoView> attach(
        WorkspacesScreens::makeAttachRepoView(feature, u"ws_9"_s, std::nullopt, u"acme/app"_s, {}, nullptr));
    EXPECT_EQ(feature.addRepoStore()->attachWorkspaceId, u"ws_9"_s);
    EXPECT_EQ(feature.addRepoStore()->preferredRepoFullName, u"acme/app"_s);
    std::unique_ptr<AddRepoView> add(WorkspacesScreens::makeAddRepoView(feature, {}, {}, nullptr));
    EXPECT_EQ(feature.addRepoStore()->attachWorkspaceId, std::nullopt);
    EXPECT_EQ(feature.addRepoStore()->preferredRepoFullName, std::nullopt);
    EXPECT_EQ(add->windowTitle(), u"Add a Project"_s);
}

TEST_F(FeatureFixture, AttachFinishReloadsTheListThenTheDetail)
{
    test::runTask(feature.store()->load(true));
    service->calls.clear();
    feature.reloadAfterAttach(fake->workspaces.front().id);
    UiHarness::settle([&] { return !service->callsTo(u"getWorkspace"_s).isEmpty(); });
    EXPECT_EQ(service->callsTo(u"listWorkspaces"_s).size(), 1);
    EXPECT_EQ(service->callsTo(u"getWorkspace"_s), QStringList{u"getWorkspace:"_s + fake->workspaces.front().id});
}

TEST(SettingsFeatureScreens, StoresShareTheServiceAndTheCredentials)
{
    auto service = std::make_shared<FakeSettingsService>();
    auto credentials = std::make_shared<InMemoryCredentialStore>();
    SettingsFeature feature(service, credentials, std::make_shared<RecordingSystemBrowserHandoff>());
    feature.keyOnboardStore()->setCandidateKey(u"vx-feature-key"_s);
    test::runTask(feature.keyOnboardStore()->validate());
    EXPECT_EQ(credentials->readModelKey(), u"vx-feature-key"_s);
    feature.store()->refreshKeyLabel();
    EXPECT_TRUE(feature.store()->hasStoredKey());
}

} // namespace
} // namespace vexlor
