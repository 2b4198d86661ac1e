// The composed app started while its control plane is down (every connection refused): the sidebar
// says in plain words that the projects could not be loaded and offers Retry, and once the control
// plane is back the project list fills by itself, as the sessions do.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/shell/SidebarRow.h"
#include "VexlorOS/shell/SidebarView.h"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace control_plane_down_test {

namespace {

const QString projectId = u"ws_docs"_s;
const QString projectName = u"Documentation"_s;
const QString sessionTitle = u"Proofread the guide"_s;

void seedProject(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, projectName));
    controlPlane.putSession(session(u"ses_guide"_s, projectId, sessionTitle));
}

class SidebarFailure : public LiveAppTest {
protected:
    explicit SidebarFailure(Seed seed) : LiveAppTest(seed) {}

    // The sidebar's shown failure of the project list.
    VexlorInlineError *loadFailure() const
    {
        auto *failure = app->window()->findChild<VexlorInlineError *>(u"sidebar.loadError"_s);
        return failure && failure->isVisible() ? failure : nullptr;
    }
    SidebarRow *projectRow() const
    {
        auto *row = app->window()->findChild<SidebarRow *>(u"sidebar.project."_s + projectId);
        return row && row->isVisible() ? row : nullptr;
    }
    // Whether a shown widget under `root` says what the network layer said.
    static bool showsRawError(QWidget *root)
    {
        const QStringList texts = visibleTexts(root);
        return std::any_of(texts.begin(), texts.end(),
                           [](const QString &text) { return text.contains(u"refused"_s, Qt::CaseInsensitive); });
    }
};

class ControlPlaneDown : public SidebarFailure {
protected:
    ControlPlaneDown()
        : SidebarFailure([](LoopbackControlPlane &controlPlane) {
              seedProject(controlPlane);
              controlPlane.goDown();
          })
    {
    }
};

// Up, but the project list is refused until the test says: the stream never drops, so only Retry
// loads it again.
class ProjectListRefused : public SidebarFailure {
protected:
    ProjectListRefused()
        : SidebarFailure([](LoopbackControlPlane &controlPlane) {
              seedProject(controlPlane);
              controlPlane.failNext("workspace.list", {.status = 503, .times = 1000});
          })
    {
    }
};

} // namespace

TEST_F(ControlPlaneDown, TheSidebarSaysSoOffersRetryAndFillsWhenTheControlPlaneIsBack)
{
    ASSERT_TRUE(eventually([&] { return loadFailure() != nullptr; }))
        << "the sidebar never said the projects could not be loaded";
    VexlorInlineError *failure = loadFailure();
    EXPECT_EQ(failure->title(), u"Can't reach control plane"_s);
    EXPECT_EQ(failure->message(), u"Try again when the deployment is reachable."_s);
    EXPECT_EQ(failure->accessibleName(), u"Can't reach control plane"_s);
    auto *retry = app->window()->findChild<VexlorTextButton *>(u"sidebar.loadError.retry"_s);
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isVisible() && retry->isEnabled());
    EXPECT_EQ(retry->accessibleName(), u"Retry"_s);
    auto *sidebar = app->window()->findChild<SidebarView *>();
    ASSERT_NE(sidebar, nullptr);
    EXPECT_FALSE(showsRawError(sidebar));

    // Back up: no click, the list comes as the stream comes back.
    controlPlane.comeUp();
    ASSERT_TRUE(eventually([&] { return projectRow() != nullptr; }, std::chrono::seconds(90)))
        << "the project list stayed empty after the control plane came back";
    EXPECT_EQ(projectRow()->title(), projectName);
    EXPECT_EQ(loadFailure(), nullptr);
    ASSERT_TRUE(eventually([&] { return app->sessionRow(sessionTitle) != nullptr; }));
    // Nothing anywhere still says what failed while it was away (the start composer's model menu
    // comes too).
    EXPECT_TRUE(eventually([&] { return !showsRawError(app->window()); }))
        << visibleTexts(app->window()).join(u" | "_s).toStdString();
}

TEST_F(ProjectListRefused, RetryLoadsTheProjectsAgain)
{
    ASSERT_TRUE(eventually([&] { return loadFailure() != nullptr; }));
    ASSERT_TRUE(eventually([&] { return controlPlane.count("workspace.list") >= 1; }));
    auto *retry = app->window()->findChild<VexlorTextButton *>(u"sidebar.loadError.retry"_s);
    ASSERT_NE(retry, nullptr);
    // Retried while still refused: asked again, and the failure stays, said the same way.
    const size_t before = controlPlane.count("workspace.list");
    QTest::mouseClick(retry, Qt::LeftButton);
    const WorkspacesStore *projects = app->environment()->composition()->workspacesStore();
    ASSERT_TRUE(eventually([&] {
        return controlPlane.count("workspace.list") > before && projects->phase() == WorkspacesLoadPhase::error;
    }));
    ASSERT_NE(loadFailure(), nullptr);
    EXPECT_EQ(loadFailure()->title(), u"Can't reach control plane"_s);
    EXPECT_EQ(projectRow(), nullptr);
    controlPlane.clearFaults("workspace.list");
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return projectRow() != nullptr; })) << "Retry never brought the projects";
    EXPECT_EQ(loadFailure(), nullptr);
}

} // namespace control_plane_down_test
