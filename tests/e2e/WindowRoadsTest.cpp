// Roads the window offers on its own, live against a control plane on this machine: archiving a
// project from the sidebar through its confirmation, and creating an automation, from the list of
// all projects (which asks for the project) or from a project's menu, then seeing it listed.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/design/widgets/VexlorAlert.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/shell/RootShellView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include <iostream>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace window_roads_test {

namespace {

// The archive test removes the old project and checks that this one stays; both automation tests
// save into this one, so its id is the workspace id they expect.
const QString keptId = u"ws_shop"_s;
const QString keptName = u"Shop"_s;
const QString oldId = u"ws_old"_s;
const QString oldName = u"Old prototype"_s;

// The widget of `root` with this accessible name, shown; null when there is none.
template <class T = QWidget> T *shownWithName(QWidget *root, const QString &name)
{
    // Hidden widgets are passed over, so a covered screen's widget of the same name is not picked.
    // When several shown ones share the name, the first that findChildren returns wins.
    for (T *widget : root->findChildren<T *>())
        if (widget->isVisible() && widget->accessibleName() == name)
            return widget;
    return nullptr;
}

// No automation is seeded: the tests wait for the empty list first, and a single saved automation
// afterwards can only be the one they created.
void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(keptId, keptName));
    controlPlane.putWorkspace(workspace(oldId, oldName));
    controlPlane.putSession(session(u"ses_shop"_s, keptId, u"Fix the cart"_s));
}

class WindowRoads : public LiveAppTest {
protected:
    WindowRoads() : LiveAppTest(&seed) {}
    // Both rows must be shown before a test body starts, because chooseFromProjectMenu looks its
    // row up once without waiting. A fatal failure here makes GoogleTest skip the body.
    void SetUp() override
    {
        LiveAppTest::SetUp();
        ASSERT_TRUE(eventually([&] { return projectRow(oldId) && projectRow(keptId); }))
            << "the window shows " << app->shell()->topScreenID().toStdString();
    }
    QWidget *projectRow(const QString &id) const
    {
        // Rows are found by object name, such as sidebar.project.ws_old. A hidden row counts as
        // absent, so null means that the user does not see the project.
        QWidget *row = app->window()->findChild<QWidget *>(u"sidebar.project."_s + id);
        return row && row->isVisible() ? row : nullptr;
    }
    // The shown rows of the automations list titled `name`.
    int listedRows(const QString &name) const
    {
        // Counts rather than finds, so that an automation listed twice gives 2 and fails the check
        // for exactly one.
        int count = 0;
        for (VexlorCompactRow *row : app->window()->findChildren<VexlorCompactRow *>())
            count += row->isVisible() && row->title() == name ? 1 : 0;
        return count;
    }
    // Right-clicks a project in the sidebar and clicks the item `text` of its menu.
    void chooseFromProjectMenu(const QString &id, const QString &text)
    {
        QWidget *row = projectRow(id);
        ASSERT_TRUE(row);
        // A point inside the row, 12 pixels from its left edge and at half its height: a row 30
        // high gives (12, 15). The event needs the same point in global coordinates too.
        const QPoint at(12, row->height() / 2);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, row->mapToGlobal(at));
        // sendEvent delivers before it returns and does not take ownership, so the event may live
        // on the stack.
        QApplication::sendEvent(row, &event);
        QMenu *menu = nullptr;
        // The cast gives null while no popup is open or the open one is not a menu, so the wait
        // goes on until a menu is there.
        ASSERT_TRUE(eventually([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }));
        for (QAction *action : menu->actions())
            if (action->text() == text) {
                // Clicks the middle of the item's rectangle, in the menu's own coordinates, so the
                // choice goes through the menu's mouse handling as a user's would. Returning here
                // leaves the failure below for a menu without that text.
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        FAIL() << "no menu item " << text.toStdString();
    }
    // Fills the open editor of a new automation and saves it.
    void fillAndSave(const QString &name)
    {
        ASSERT_TRUE(eventually([&] { return app->shell()->topScreenID() == u"S-AUTOMATION-EDIT"_s; }))
            << app->shell()->topScreenID().toStdString();
        QLineEdit *nameField = nullptr;
        // The field is waited for separately from the screen id. Once it is shown, the prompt and
        // the save button are looked up just once.
        ASSERT_TRUE(eventually([&] { return (nameField = shownWithName<QLineEdit>(app->window(), u"Name"_s)); }));
        QTest::keyClicks(nameField, name);
        auto *prompt = shownWithName<QPlainTextEdit>(app->window(), u"Prompt"_s);
        ASSERT_TRUE(prompt);
        QTest::keyClicks(prompt, u"Summarise yesterday's orders"_s);
        auto *save = shownWithName<QAbstractButton>(app->window(), u"Save automation"_s);
        ASSERT_TRUE(save);
        // Nothing is awaited after the click; expectCreatedAndListed waits for the request and the
        // return to the list.
        QTest::mouseClick(save, Qt::LeftButton);
    }
    // After a save: one create of that automation in `projectId`, and the list it came from shows it.
    void expectCreatedAndListed(const QString &name, const QString &projectId)
    {
        // Waits for at least one create, not exactly one: the exact count is checked below, after
        // the list has shown the row, so a second request sent by then fails the test.
        ASSERT_TRUE(eventually([&] { return controlPlane.count("automation.create") >= 1; }))
            << (app->shows(u"Open Automations from a project to create one."_s) ? "the editor had no project" : "");
        ASSERT_TRUE(eventually([&] { return app->shell()->topScreenID() == u"S-AUTOMATIONS"_s; }));
        ASSERT_TRUE(eventually([&] { return listedRows(name) == 1; })) << "the list shows the new automation";
        const std::vector<ControlPlaneRequest> creates = controlPlane.requests("automation.create");
        // Fatal, because front() on an empty vector is undefined; the same holds for the saved
        // automations below.
        ASSERT_EQ(creates.size(), 1u);
        EXPECT_FALSE(creates.front().idempotencyKey().empty());
        const std::vector<Automation> saved = controlPlane.automations();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved.front().name, name);
        EXPECT_EQ(saved.front().workspaceId, projectId);
    }
};

TEST_F(WindowRoads, ArchivingAProjectFromTheSidebarSendsOneDeleteAndDropsItsRow)
{
    chooseFromProjectMenu(oldId, u"Archive project"_s);
    VexlorAlert *alert = nullptr;
    ASSERT_TRUE(eventually([&] {
        // Looked up again on each try, since the alert may not exist yet right after the menu
        // click.
        alert = app->window()->findChild<VexlorAlert *>(u"sidebar.archiveProjectAlert"_s);
        return alert && alert->isVisible();
    }));
    EXPECT_EQ(alert->text(), u"Archive "_s + oldName + u"?"_s);
    // The alert may be deleted once it is answered. The QPointer then turns null, where the plain
    // pointer would dangle, so the check below accepts both a deleted and a hidden alert.
    QPointer<VexlorAlert> confirmation = alert;
    QAbstractButton *archive = nullptr;
    for (QAbstractButton *button : alert->buttons())
        if (button->text() == u"Archive project"_s)
            archive = button;
    ASSERT_TRUE(archive);
    QTest::mouseClick(archive, Qt::LeftButton);

    // The row's disappearance is the signal that the archiving went through, so the requests and
    // the remaining workspaces are read only after it.
    ASSERT_TRUE(eventually([&] { return !projectRow(oldId); })) << "the archived project is still listed";
    EXPECT_TRUE(confirmation.isNull() || !confirmation->isVisible());
    const std::vector<ControlPlaneRequest> deletes = controlPlane.requests("workspace.delete");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes.front().pathParameters.at("workspaceId"), oldId.toStdString());
    EXPECT_FALSE(deletes.front().idempotencyKey().empty());
    const std::vector<Workspace> left = controlPlane.workspaces();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front().id, keptId);
    EXPECT_TRUE(projectRow(keptId));
    // Searched without regard to visibility: even a hidden failure alert would fail this.
    EXPECT_FALSE(app->window()->findChild<QWidget *>(u"sidebar.archiveFailedAlert"_s));
}

TEST_F(WindowRoads, AnAutomationCreatedFromTheListOfAllProjectsAsksForItsProjectAndIsListed)
{
    auto *automations = app->window()->findChild<QWidget *>(u"sidebar.automations"_s);
    ASSERT_TRUE(automations);
    QTest::mouseClick(automations, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return app->shell()->topScreenID() == u"S-AUTOMATIONS"_s; }));
    ASSERT_TRUE(eventually([&] { return app->shows(u"No automations"_s); }));

    // The empty state shows once the list and the projects' names have loaded.
    auto *create = shownWithName(app->window(), u"Create automation"_s);
    ASSERT_TRUE(create);
    QTest::mouseClick(create, Qt::LeftButton);
    QWidget *choice = nullptr;
    // Opened without a project, the list offers one choice per seeded project, here "New
    // automation in Shop" and "New automation in Old prototype". Taking the first must end in a
    // create for ws_shop.
    ASSERT_TRUE(eventually([&] { return (choice = shownWithName(app->window(), u"New automation in "_s + keptName)); }))
        << "no project chooser; the window shows " << app->shell()->topScreenID().toStdString();
    EXPECT_TRUE(shownWithName(app->window(), u"New automation in "_s + oldName));
    QTest::mouseClick(choice, Qt::LeftButton);

    fillAndSave(u"Daily orders digest"_s);
    expectCreatedAndListed(u"Daily orders digest"_s, keptId);
}

TEST_F(WindowRoads, AnAutomationCreatedFromAProjectsMenuIsListedForThatProject)
{
    chooseFromProjectMenu(keptId, u"Automations"_s);
    ASSERT_TRUE(eventually([&] { return app->shell()->topScreenID() == u"S-AUTOMATIONS"_s; }));
    ASSERT_TRUE(eventually([&] { return app->shows(u"No automations"_s); }));
    auto *create = shownWithName(app->window(), u"Create automation"_s);
    ASSERT_TRUE(create);
    QTest::mouseClick(create, Qt::LeftButton);

    // No chooser step here: the editor must open directly, with the project taken from the menu
    // the list was opened from.
    fillAndSave(u"Cart watch"_s);
    expectCreatedAndListed(u"Cart watch"_s, keptId);
    EXPECT_TRUE(app->shows(u"Filtered to "_s + keptName));
    const std::vector<ControlPlaneRequest> lists = controlPlane.requests("automation.list");
    ASSERT_FALSE(lists.empty());
    // The list may be fetched more than once, so the latest request is the one checked. If it had
    // no workspaceId, at() would throw, which GoogleTest reports as a failure.
    EXPECT_EQ(lists.back().query.at("workspaceId"), keptId.toStdString());
}

} // namespace

} // namespace window_roads_test
