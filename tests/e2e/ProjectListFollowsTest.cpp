// The project list follows the control plane however a flow ends, live against a control plane on
// this machine: a project made in "Add a Project" reaches the sidebar and the start pane's
// "Start in project" chooser whether its sheet is closed by Escape or by its close mark, after the
// create or while a slow create is still on its way, on the blank path and on the GitHub path; and
// a project another client made reaches them once the live stream reports it.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/shell/RootShellView.h"
#include "VexlorOS/shell/SidebarRow.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace project_list_follows_test {

namespace {

const QString demoId = u"ws_demo"_s;

void seed(LoopbackControlPlane &controlPlane)
{
    controlPlane.putWorkspace(ControlPlaneData::workspace(demoId, u"Demo"_s));
}

enum class Close { escape, closeMark };

const char *nameOf(Close close)
{
    return close == Close::escape ? "Escape" : "the close mark";
}

class ProjectListFollows : public LiveAppTest {
protected:
    ProjectListFollows() : LiveAppTest(&seed) {}
    void SetUp() override
    {
        LiveAppTest::SetUp();
        ASSERT_TRUE(eventually([&] { return projectRow(demoId) && chooserLists(u"Demo"_s); }))
            << "the window shows " << app->shell()->topScreenID().toStdString();
    }

    QWidget *projectRow(const QString &id) const
    {
        QWidget *row = app->window()->findChild<QWidget *>(u"sidebar.project."_s + id);
        return row && row->isVisible() ? row : nullptr;
    }

    // The shown widget of type T whose object name or accessible name is `name`, anywhere in the
    // app's windows (the sheet is a window of its own).
    template <class T = QWidget> static T *shown(const QString &name)
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            for (T *widget : top->findChildren<T *>())
                if (widget->isVisible() && (widget->objectName() == name || widget->accessibleName() == name))
                    return widget;
        return nullptr;
    }

    static bool click(const QString &name)
    {
        QWidget *widget = nullptr;
        if (!eventually([&] { return (widget = shown(name)) && widget->isEnabled(); }))
            return false;
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        return true;
    }

    static VexlorSheet *addProjectSheet()
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *sheet = qobject_cast<VexlorSheet *>(top);
                sheet && sheet->isVisible() && sheet->windowTitle() == u"Add a Project"_s)
                return sheet;
        return nullptr;
    }

    // The projects the start pane's chooser offers, as its menu lists them.
    QStringList chooserProjects() const
    {
        auto *chooser = app->window()->findChild<QAbstractButton *>(u"startPane.projectChooser"_s);
        if (!chooser || !chooser->isVisible())
            return {};
        QTest::mouseClick(chooser, Qt::LeftButton);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return {};
        QStringList names;
        for (QAction *action : menu->actions())
            names << action->text();
        menu->close();
        return names;
    }
    bool chooserLists(const QString &name) const { return chooserProjects().contains(name); }

    // The id the control plane gave the project named `name`; empty while it has none.
    QString projectId(const QString &name) const
    {
        for (const Workspace &workspace : controlPlane.workspaces())
            if (workspace.displayName == name)
                return workspace.id;
        return {};
    }

    // The project reaches the sidebar and the chooser, without the sheet.
    ::testing::AssertionResult listed(const QString &name) const
    {
        QString id;
        if (!eventually([&] { return !(id = projectId(name)).isEmpty(); }))
            return ::testing::AssertionFailure() << "the control plane never made " << name.toStdString();
        if (!eventually([&] { return projectRow(id) != nullptr; }))
            return ::testing::AssertionFailure() << "the sidebar never listed " << name.toStdString();
        if (!eventually([&] { return chooserLists(name); }))
            return ::testing::AssertionFailure() << "the chooser never offered " << name.toStdString();
        return ::testing::AssertionSuccess();
    }

    static void closeSheet(VexlorSheet *sheet, Close close)
    {
        if (close == Close::escape)
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    }

    // Opens "Add a Project" from the sidebar and takes the blank path.
    ::testing::AssertionResult openBlankPath() const
    {
        if (!click(u"sidebar.addProject"_s) || !eventually([] { return addProjectSheet() != nullptr; }))
            return ::testing::AssertionFailure() << "no Add a Project sheet";
        if (!click(u"addRepo.choose.local"_s))
            return ::testing::AssertionFailure() << "no blank path";
        return ::testing::AssertionSuccess();
    }

    static bool typeName(const QString &name)
    {
        QLineEdit *field = nullptr;
        if (!eventually([&] { return (field = shown<QLineEdit>(u"addRepo.blankName"_s)) != nullptr; }))
            return false;
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, name);
        return field->text() == name;
    }
};

} // namespace

TEST_F(ProjectListFollows, ABlankProjectReachesTheSidebarAndTheChooserHoweverItsSheetCloses)
{
    struct Case {
        QString name;
        Close close;
        bool whileCreating; // the sheet closes while the create is on its way
    };
    const std::vector<Case> cases = {
        {u"Alpha1"_s, Close::escape, false},
        {u"Alpha2"_s, Close::closeMark, false},
        {u"Alpha3"_s, Close::escape, true},
        {u"Alpha4"_s, Close::closeMark, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString() + ", closed by " + nameOf(c.close) +
                     (c.whileCreating ? " while the create is on its way" : " once it is ready"));
        ASSERT_TRUE(openBlankPath());
        ASSERT_TRUE(typeName(c.name));
        const size_t creates = controlPlane.count("workspace.create");
        std::shared_ptr<Latch> slowCreate;
        if (c.whileCreating)
            slowCreate = controlPlane.holdNext("workspace.create");
        ASSERT_TRUE(click(u"addRepo.createBlank"_s));
        if (c.whileCreating)
            ASSERT_TRUE(eventually([&] { return controlPlane.count("workspace.create") == creates + 1; }));
        else
            ASSERT_TRUE(eventually([&] { return app->shows(c.name + u" is ready."_s); }));

        closeSheet(addProjectSheet(), c.close);
        ASSERT_TRUE(eventually([] { return addProjectSheet() == nullptr; })) << "the sheet stayed";
        if (slowCreate)
            slowCreate->open();
        EXPECT_TRUE(listed(c.name));
        EXPECT_TRUE(projectRow(demoId));
    }
    EXPECT_EQ(controlPlane.count("workspace.create"), cases.size()) << "one create per project";
}

TEST_F(ProjectListFollows, AProjectConnectedOnTheGitHubPathReachesTheSidebarAndTheChooser)
{
    // One installation with one repository; connecting it makes a project of it.
    controlPlane.route("github.installations.list", [](const ControlPlaneRequest &) {
        GithubInstallationList list;
        list.data.push_back({.accountLogin = u"octo"_s, .accountType = u"User"_s, .id = u"inst_1"_s});
        return ScriptedResponse::json(200, encodeJSON(list).toStdString());
    });
    controlPlane.route("github.repos.list", [](const ControlPlaneRequest &) {
        GithubRepoList list;
        list.data.push_back(
            {.fullName = u"octo/shop"_s, .id = u"repo_shop"_s, .name = u"shop"_s, .ownerLogin = u"octo"_s});
        return ScriptedResponse::json(200, encodeJSON(list).toStdString());
    });
    ASSERT_TRUE(click(u"sidebar.addProject"_s));
    ASSERT_TRUE(eventually([] { return addProjectSheet() != nullptr; }));
    ASSERT_TRUE(click(u"addRepo.choose.github"_s));
    ASSERT_TRUE(click(u"addRepo.repo.repo_shop"_s))
        << "the repository list never showed; the sheet says " << addProjectSheet()->windowTitle().toStdString();
    ASSERT_TRUE(eventually([&] { return controlPlane.count("github.connect") == 1; }));
    const QString name = u"Repository repo_shop"_s; // as this control plane names a connected repository
    ASSERT_TRUE(eventually([&] { return app->shows(name + u" is ready."_s); }));

    closeSheet(addProjectSheet(), Close::closeMark);
    ASSERT_TRUE(eventually([] { return addProjectSheet() == nullptr; }));
    EXPECT_TRUE(listed(name));
}

TEST_F(ProjectListFollows, AProjectAnotherClientMadeArrivesWithTheStreamsWorkspaceUpdated)
{
    ASSERT_TRUE(eventually([&] { return controlPlane.openStreams() == 1; })) << "the sidebar's stream";
    const size_t lists = controlPlane.count("workspace.list");
    controlPlane.putWorkspace(ControlPlaneData::workspace(u"ws_beta"_s, u"Beta"_s));
    EventEnvelope updated;
    updated.type = EventType::workspaceUpdated;
    updated.workspaceId = u"ws_beta"_s;
    controlPlane.emitEvent(updated);
    EXPECT_TRUE(listed(u"Beta"_s));
    EXPECT_GT(controlPlane.count("workspace.list"), lists);
}

} // namespace project_list_follows_test
