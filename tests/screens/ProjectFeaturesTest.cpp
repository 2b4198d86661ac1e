/*
 * Runs the project and settings features on fake services and checks that the screens and stores
 * taken from one feature work on the same state. Calls pass from a feature through its stores to a
 * recording service that wraps the fake one, so a test can change data in the fake, read the log
 * of calls and hold a call at a gate. Work is either run to its end as a task or started in the
 * background and awaited by settling on a condition. The expected call counts are running totals
 * since the last clear of the log, so they depend on the order of the steps.
 */
#include "VexlorOS/client/InMemoryCredentialStore.h"
#include "VexlorOS/fixtures/FakeComposerTransport.h"
#include "VexlorOS/fixtures/FakeSettingsService.h"
#include "VexlorOS/fixtures/RecordingSystemBrowserHandoff.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/projects/ProjectsLogging.h"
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

#include <algorithm>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using vexlor::test::RecordingWorkspacesService;
using vexlor::test::UiHarness;

namespace vexlor {
namespace {

// Members are built in the order they are declared: the recorder wraps the fake and the feature
// takes the recorder, so moving one up would hand on a pointer that is still empty.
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
    // Qt does not keep a signal for later listeners, so the s1 start above is lost and the list
    // may hold s2 alone.
    QObject::connect(&feature, &WorkspacesFeature::openFirstTask, &feature, [&](const QString &id) { opened << id; });
    started.id = u"s2"_s;
    root->handleSessionStarted(started);
    EXPECT_EQ(opened, QStringList{u"s2"_s});

    // The detail's settings button names the project by its id and display name.
    test::runTask(feature.store()->load(true));
    ASSERT_FALSE(feature.store()->rows().empty());
    const WorkspaceRowModel row = feature.store()->rows().front();
    // Loaded before the view is built, because the settings button is looked up right after
    // construction with no wait in between.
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
    // Both flows share one store, so this maker has to clear what the attach flow left. Otherwise
    // ws_9 and acme/app would still be set when a new project is added.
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
    // The reload runs in the background. Waiting for the detail call, the later of the two, means
    // that a list count of 1 at that moment also shows the list was asked first.
    UiHarness::settle([&] { return !service->callsTo(u"getWorkspace"_s).isEmpty(); });
    EXPECT_EQ(service->callsTo(u"listWorkspaces"_s).size(), 1);
    EXPECT_EQ(service->callsTo(u"getWorkspace"_s), QStringList{u"getWorkspace:"_s + fake->workspaces.front().id});
}

// The list follows the control plane however a flow ends: a project the add-a-project flow made
// reloads it by itself (its sheet may be gone by then), and so does a change the live stream
// reports. Changes that come while a reload runs are answered by one more reload, not one each.
TEST_F(FeatureFixture, ChangesOnTheControlPlaneReloadTheList)
{
    const auto lists = [&] { return service->callsTo(u"listWorkspaces"_s).size(); };
    const auto listed = [&](const QString &name) {
        const std::vector<WorkspaceRowModel> &rows = feature.store()->rows();
        return std::any_of(rows.begin(), rows.end(),
                           [&](const WorkspaceRowModel &row) { return row.displayName == name; });
    };
    test::runTask(feature.store()->load(true));
    service->calls.clear();
    feature.addRepoStore()->setBlankName(u"Alpha1"_s);
    test::runTask(feature.addRepoStore()->createBlankProject());
    // Both conditions are needed: the count goes up when the call is made, while the name appears
    // only once the answer has reached the rows.
    ASSERT_TRUE(UiHarness::settle([&] { return lists() == 1 && listed(u"Alpha1"_s); }));

    service->gate = std::make_shared<test::TestGate>();
    service->gated = {u"listWorkspaces"_s};
    const auto event = [](EventType type) {
        EventEnvelope made;
        made.type = type;
        return made;
    };
    // This reload is logged as the second call and then stops at the gate. The two list changes
    // sent below arrive while it waits and share one follow-up, so the total becomes 3 and not 4.
    feature.applyEvent(event(EventType::workspaceUpdated));
    ASSERT_TRUE(UiHarness::settle([&] { return lists() == 2; }));
    feature.applyEvent(event(EventType::workspaceUpdated));
    feature.applyEvent(event(EventType::githubConnectionUpdated));
    feature.applyEvent(event(EventType::sessionUpdated)); // no change of the list
    service->gate->open();
    ASSERT_TRUE(UiHarness::settle([&] { return lists() == 3 && !feature.store()->isRefreshing(); }));
    // A change after that is a reload of its own: the two held back made one, not two. The
    // project detail on screen is read again after the list.
    const QString shownId = feature.store()->rows().front().id;
    test::runTask(feature.store()->loadDetail(shownId));
    const auto details = [&] { return service->callsTo(u"getWorkspace:"_s + shownId).size(); };
    ASSERT_EQ(details(), 1);
    feature.applyEvent(event(EventType::workspaceUpdated));
    ASSERT_TRUE(UiHarness::settle([&] { return lists() == 4 && details() == 2; }));

    // A project archived from its settings screen, the screen left while the archive ran.
    std::unique_ptr<ProjectSettingsStore> settings(feature.makeProjectSettingsStore(shownId, u"Shown"_s));
    service->gated = {u"deleteWorkspace"_s};
    service->gate = std::make_shared<test::TestGate>();
    // Started in the background because the delete call stops at the gate; waiting for the task
    // here would never end.
    startDetached(settings->archive(), lcProjects(), "archive");
    ASSERT_TRUE(UiHarness::settle([&] { return !service->callsTo(u"deleteWorkspace"_s).isEmpty(); }));
    // Destroyed only after the delete call is in the log, so the archive is truly halfway. The
    // reload that follows therefore cannot depend on this store being alive.
    settings.reset();
    service->gate->open();
    ASSERT_TRUE(UiHarness::settle([&] {
        const std::vector<WorkspaceRowModel> &rows = feature.store()->rows();
        return lists() == 5 &&
               std::none_of(rows.begin(), rows.end(), [&](const WorkspaceRowModel &row) { return row.id == shownId; });
    }));
    EXPECT_EQ(lists(), 5);
}

TEST(SettingsFeatureScreens, StoresShareTheServiceAndTheCredentials)
{
    auto service = std::make_shared<FakeSettingsService>();
    auto credentials = std::make_shared<InMemoryCredentialStore>();
    SettingsFeature feature(service, credentials, std::make_shared<RecordingSystemBrowserHandoff>());
    feature.keyOnboardStore()->setCandidateKey(u"vx-feature-key"_s);
    test::runTask(feature.keyOnboardStore()->validate());
    EXPECT_EQ(credentials->readModelKey(), u"vx-feature-key"_s);
    // The key was written through the other store, so this one has to read the credentials again
    // before it can report a key.
    feature.store()->refreshKeyLabel();
    EXPECT_TRUE(feature.store()->hasStoredKey());
}

} // namespace
} // namespace vexlor
