#include "VexlorOS/client/InMemoryCredentialStore.h"
#include "VexlorOS/fixtures/FakeComposerTransport.h"
#include "VexlorOS/fixtures/FakeSettingsService.h"
#include "VexlorOS/fixtures/RecordingSystemBrowserHandoff.h"
#include "VexlorOS/projects/SettingsFeature.h"
#include "VexlorOS/projects/WorkspacesFeature.h"
#include "VexlorOS/screens/AddRepoView.h"
#include "VexlorOS/screens/ProjectScreensFactory.h"
#include "VexlorOS/screens/WorkspaceDetailView.h"
#include "VexlorOS/screens/WorkspacesRootScreen.h"
#include "tests/screens/RecordingWorkspacesService.h"
#include "tests/support/RunTask.h"
#include "tests/support/UiHarness.h"

#include <QAbstractButton>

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

TEST_F(FeatureFixture, ScreensBuiltBeforeAConnectionReachIt)
{
    std::unique_ptr<WorkspacesRootScreen> root(WorkspacesScreens::makeRootScreen(feature, nullptr));
    Session started;
    started.id = u"s1"_s;
    root->handleSessionStarted(started); // nothing connected yet: nothing happens
    QStringList opened;
    QObject::connect(&feature, &WorkspacesFeature::openFirstTask, &feature, [&](const QString &id) { opened << id; });
    started.id = u"s2"_s;
    root->handleSessionStarted(started);
    EXPECT_EQ(opened, QStringList{u"s2"_s});

    // The detail's settings button names the project by its id and display name.
    test::runTask(feature.store()->load(true));
    ASSERT_FALSE(feature.store()->rows().empty());
    const WorkspaceRowModel row = feature.store()->rows().front();
    test::runTask(feature.store()->loadDetail(row.id));
    std::unique_ptr<WorkspaceDetailView> detail(WorkspacesScreens::makeWorkspaceDetailView(feature, row.id, nullptr));
    auto *settingsButton = detail->findChild<QAbstractButton *>(u"workspaceDetail.settings"_s);
    ASSERT_NE(settingsButton, nullptr);
    settingsButton->click();
    QStringList settings;
    QObject::connect(&feature, &WorkspacesFeature::openProjectSettings, &feature,
                     [&](const QString &id, const QString &name) { settings << id + u'/' + name; });
    settingsButton->click();
    EXPECT_EQ(settings, QStringList{row.id + u'/' + row.displayName});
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
