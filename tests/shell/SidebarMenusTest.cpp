/*
 * Drives the sidebar's row menus, archive dialogs and accessibility tree over fake services, with
 * no shell window around it. Each test builds one fixture that wires two stores to the view and
 * records the host callbacks as lists of ids. Input enters as a context-menu event, a mouse click,
 * a key press or an accessibility action, and results are read back from the view, the stores, the
 * fakes' counters or the recorded lists. Menus, dialogs and store changes may arrive later, so the
 * tests wait with `UiHarness::settle` before they check them. The stores must outlive the view,
 * which works on plain pointers to them.
 */
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/design/widgets/VexlorAlert.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/fixtures/AddRepoFixtures.h"
#include "VexlorOS/fixtures/FakeAgentsInboxTransport.h"
#include "VexlorOS/fixtures/FakeWorkspacesService.h"
#include "VexlorOS/inbox/AgentsInboxStore.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/shell/SidebarRow.h"
#include "VexlorOS/shell/SidebarView.h"

#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QTest>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

// The one clock of these tests: session times are offsets from it and the inbox is given it as its
// present, so ages do not depend on the day of the run.
const QDateTime menusNow = QDateTime::fromString(u"2026-07-12T12:00:00Z"_s, Qt::ISODate);

// The projects service, counting the projects it was asked to delete.
class CountingWorkspaces final : public FakeWorkspacesService {
public:
    using FakeWorkspacesService::FakeWorkspacesService;
    // Not a coroutine itself: the id is noted at the call, before the base's task runs, so a
    // delete that ends in an error is counted too. The id is copied into the list before it is
    // moved on.
    QCoro::Task<> deleteWorkspace(QString workspaceId) override
    {
        deleted << workspaceId;
        return FakeWorkspacesService::deleteWorkspace(std::move(workspaceId));
    }
    // Ids in call order with repeats kept, so comparing with a list of one id proves both the
    // project and that it was asked for once.
    QStringList deleted;
};

// The sidebar alone over projects "ws_a" and "ws_b", one session in each, both projects open,
// recording what it asks its host for.
struct SidebarMenusRun {
    // Kept beside the inbox that uses it so that a test can read `deleteCalls`, which counts
    // session deletes; project deletes go to `service`.
    std::shared_ptr<FakeAgentsInboxTransport> transport;
    std::shared_ptr<CountingWorkspaces> service;
    std::unique_ptr<WorkspacesStore> workspaces;
    std::unique_ptr<AgentsInboxStore> inbox;
    std::unique_ptr<SidebarView> view;
    QStringList settingsAsked; // "id|name"
    QStringList automationsAsked;
    // Filled by `onNewProject`, which the "+" of a project's row calls with that project's id.
    QStringList newSessionAsked;

    // Builds from the bottom up: data, fakes, stores, callbacks, then the view, which takes the
    // stores as plain pointers and so needs them first.
    SidebarMenusRun()
    {
        UiHarness::pin();
        // The same projects go to the inbox's transport and to the projects service, so both
        // stores speak of the same ids.
        const std::vector<Workspace> projects{FakeAgentsInboxFixtures::workspaceA(),
                                              FakeAgentsInboxFixtures::workspaceB()};
        const std::vector<Session> sessions{
            FakeAgentsInboxFixtures::session(u"s_a"_s, u"ws_a"_s, u"Session A"_s, LifecycleStatusParent::idle,
                                             SyncStatus::ready, menusNow.addSecs(-60).toString(Qt::ISODate)),
            FakeAgentsInboxFixtures::session(u"s_b"_s, u"ws_b"_s, u"Session B"_s, LifecycleStatusParent::idle,
                                             SyncStatus::ready, menusNow.addSecs(-120).toString(Qt::ISODate))};
        transport = std::make_shared<FakeAgentsInboxTransport>(
            sessions, projects, std::map<std::optional<QString>, std::optional<QString>>{});
        // `fromWire` answers the base type, which cannot count. Its four parts are handed to the
        // inherited constructor to make a `CountingWorkspaces` with the same data.
        FakeWorkspacesService wire = FakeWorkspacesService::fromWire(projects, AddRepoFixtures::disconnected(), {}, {});
        service =
            std::make_shared<CountingWorkspaces>(wire.workspaces, wire.connection, wire.installations, wire.repos);
        workspaces = std::make_unique<WorkspacesStore>(service);
        inbox = std::make_unique<AgentsInboxStore>(AgentsInboxScope::allRepos(), transport, [] { return menusNow; });
        SidebarActions actions;
        // The callbacks hold `this`, so the fixture must stay where it was built. Its own
        // destructor and its `unique_ptr` members already rule out moving or copying it.
        actions.onProjectSettings = [this](const QString &id, const QString &name) {
            settingsAsked << id + u"|"_s + name;
        };
        actions.onProjectAutomations = [this](const QString &id) { automationsAsked << id; };
        actions.onNewProject = [this](const QString &id) { newSessionAsked << id; };
        view = std::make_unique<SidebarView>(workspaces.get(), inbox.get(), std::move(actions));
        view->resize(260, 600);
        view->show();
        // Tests use rows straight after construction, while `row()` answers null for a row without
        // a widget. Waiting for both session rows also shows that both projects are open.
        UiHarness::settle([&] { return row(u"session:s_a"_s) && row(u"session:s_b"_s); });
    }
    // The view goes first because it still holds plain pointers to the stores; the projects store
    // follows with the remaining members.
    ~SidebarMenusRun()
    {
        view.reset();
        inbox.reset();
    }

    // Null when the key has no widget at present or the widget is not a `SidebarRow`, so a null
    // answer also serves to show that a row has gone.
    SidebarRow *row(const QString &key) const { return qobject_cast<SidebarRow *>(view->list()->rowWidget(key)); }
    // Read from the store, not from the label on screen; empty when the project is not listed.
    QString displayName(const QString &id) const
    {
        for (const WorkspaceRowModel &project : workspaces->rows())
            if (project.id == id)
                return project.displayName;
        return {};
    }
    // Asks the store, where `row()` asks the view: after an archive the two are checked
    // separately, since the data may change before the list does.
    bool listed(const QString &id) const
    {
        const auto &rows = workspaces->rows();
        return std::any_of(rows.begin(), rows.end(), [&](const WorkspaceRowModel &r) { return r.id == id; });
    }

    // Right-clicks a row and answers the menu it opens.
    QMenu *openMenu(QWidget *target) const
    {
        // Ten pixels in from the left at half height: a row 30 high is clicked at (10, 15). The
        // event needs the same point in screen coordinates as well.
        const QPoint at(10, target->height() / 2);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
        QMenu *menu = nullptr;
        // The condition stores the popup it sees at each try, so the last one seen is what is
        // returned. It is null when no popup is open or the popup is not a `QMenu`, which is why
        // callers assert it first.
        UiHarness::settle([&] {
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        });
        return menu;
    }
    // Clicks the menu item titled `text`.
    static void choose(QMenu *menu, const QString &text)
    {
        // Compares the text on screen, which is shorter than the name read aloud: "Automations"
        // here, "Project automations" to a screen reader. The click lands on the centre of the
        // item's area in the menu, so the menu's own mouse handling triggers it.
        for (QAction *action : menu->actions())
            if (action->text() == text) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        // Records the failure without leaving the test, so the caller goes on with the menu still
        // open.
        ADD_FAILURE() << "no menu item " << text.toStdString();
    }
    // The open archive confirmation.
    VexlorAlert *confirmation() const
    {
        // Visibility counts because a closed alert can remain a child of the view until it is
        // deleted; the name tells this alert from the one that reports a failed archive.
        for (VexlorAlert *alert : view->findChildren<VexlorAlert *>())
            if (alert->objectName() == u"sidebar.archiveProjectAlert"_s && alert->isVisible())
                return alert;
        return nullptr;
    }
    // Finds a button by its exact text. With no match it records a failure and answers null.
    static QAbstractButton *button(QMessageBox *alert, const QString &text)
    {
        for (QAbstractButton *candidate : alert->buttons())
            if (candidate->text() == text)
                return candidate;
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    // The element assistive technologies reach for the row of `key`: the list's child at the
    // row's place among the rows in view, not the row widget's own element.
    QAccessibleInterface *item(const QString &key) const
    {
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view->list());
        // The list numbers its accessible children by place among the visible keys: a key third in
        // `visibleKeys()` is `child(2)`. A key out of view gives -1, and the answer is then null.
        const qsizetype index = view->list()->visibleKeys().indexOf(key);
        return list && index >= 0 ? list->child(int(index)) : nullptr;
    }
    // The row's actions as the list's child offers them, "Press" first.
    QStringList accessibleActions(const QString &key) const
    {
        // An empty list stands for a missing row or one without actions, so a comparison fails
        // with readable output instead of a null access.
        QAccessibleInterface *row = item(key);
        QAccessibleActionInterface *actions = row ? row->actionInterface() : nullptr;
        return actions ? actions->actionNames() : QStringList();
    }
    void invoke(const QString &key, const QString &name) const
    {
        QAccessibleInterface *row = item(key);
        // `ASSERT_TRUE` needs a function returning void and leaves only this one, so the calling
        // test continues after a failure here.
        ASSERT_TRUE(row && row->actionInterface()) << key.toStdString();
        row->actionInterface()->doAction(name);
    }
};

} // namespace

// The confirmation of "Archive project", answered with its own buttons: "Archive project" sends one
// archive of that project, which leaves the list; Cancel, and the keys that answer a dialog
// (Return, Enter, Escape, pressed where the focus is when it opens), archive nothing; a refused
// archive keeps the project and says why.
TEST(SidebarMenus, ArchivingAProjectGoesThroughTheConfirmationsOwnButton)
{
    // `archive` and `archiveRefused` press the same button; they differ only in the error the
    // service is set to give.
    enum class Answer { archive, archiveRefused, cancel, key };
    struct Case {
        const char *name;
        Answer answer;
        Qt::Key key = Qt::Key_unknown;
    };
    // One fixture serves all the cases, so "archive" has to stay last: it removes "ws_a", whose
    // menu each case opens.
    const Case cases[] = {{"cancel", Answer::cancel},
                          {"escape", Answer::key, Qt::Key_Escape},
                          {"return", Answer::key, Qt::Key_Return},
                          {"enter", Answer::key, Qt::Key_Enter},
                          {"refused", Answer::archiveRefused},
                          {"archive", Answer::archive}};
    SidebarMenusRun run;
    // Read once up front, as the store no longer has the name after the project is archived.
    const QString name = run.displayName(u"ws_a"_s);
    ASSERT_FALSE(name.isEmpty());
    bool shot = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case because the service is shared: without the null, the error of
        // "refused" would also fail "archive" after it.
        run.service->deleteError =
            c.answer == Answer::archiveRefused
                ? std::make_exception_ptr(NetworkError(QNetworkReply::ConnectionRefusedError, u"refused"_s))
                : nullptr;
        // The refused call is recorded as well, so without this "archive" would find "ws_a" twice.
        run.service->deleted.clear();
        QMenu *menu = run.openMenu(run.row(u"project:ws_a"_s));
        ASSERT_TRUE(menu);
        QStringList titles;
        for (QAction *action : menu->actions())
            titles << action->text();
        // The empty string is the separator, an action without text, which sets the archive item
        // apart from the others.
        EXPECT_EQ(titles, (QStringList{u"Settings"_s, u"Automations"_s, QString(), u"Archive project"_s}));
        SidebarMenusRun::choose(menu, u"Archive project"_s);
        ASSERT_TRUE(UiHarness::settle([&] { return run.confirmation() != nullptr; }));
        // Turns null once the alert is destroyed, which is what the wait after the answer looks
        // for; being hidden would not be enough.
        QPointer<VexlorAlert> alert = run.confirmation();
        EXPECT_EQ(alert->text(), u"Archive "_s + name + u"?"_s);
        EXPECT_EQ(alert->informativeText(), u"Sessions and project data will be removed from your list."_s);
        EXPECT_EQ(run.view->pendingArchive()->id, u"ws_a"_s);
        if (!shot) {
            UiHarness::shoot(alert, u"sidebar-archive-project"_s);
            shot = true;
        }

        switch (c.answer) {
        case Answer::archive:
        case Answer::archiveRefused:
            QTest::mouseClick(SidebarMenusRun::button(alert, u"Archive project"_s), Qt::LeftButton);
            break;
        case Answer::cancel:
            QTest::mouseClick(SidebarMenusRun::button(alert, u"Cancel"_s), Qt::LeftButton);
            break;
        case Answer::key:
            // A key goes to whatever has the focus, so the alert is made the active window and the
            // test waits until it has a focus widget. Sending the key there tests the alert's own
            // choice of initial focus.
            QApplication::setActiveWindow(alert);
            ASSERT_TRUE(UiHarness::settle([&] { return alert->focusWidget() != nullptr; }));
            QTest::keyClick(alert->focusWidget(), c.key);
            break;
        }
        ASSERT_TRUE(UiHarness::settle([&] { return alert.isNull(); }));
        EXPECT_FALSE(run.view->pendingArchive().has_value());

        if (c.answer == Answer::archive) {
            ASSERT_TRUE(UiHarness::settle([&] { return !run.listed(u"ws_a"_s); }));
            UiHarness::flush();
            EXPECT_EQ(run.service->deleted, QStringList{u"ws_a"_s});
            EXPECT_EQ(run.row(u"project:ws_a"_s), nullptr);
            EXPECT_FALSE(run.view->expanded().contains(u"ws_a"_s));
            EXPECT_FALSE(run.view->archiveFailMessage().has_value());
        } else if (c.answer == Answer::archiveRefused) {
            // The message appears only after the service's error has come back, later than the
            // confirmation closes.
            ASSERT_TRUE(UiHarness::settle([&] { return run.view->archiveFailMessage().has_value(); }));
            EXPECT_EQ(run.service->deleted, QStringList{u"ws_a"_s});
            EXPECT_TRUE(run.listed(u"ws_a"_s));
            auto *failed = UiHarness::find<VexlorAlert>(run.view.get(), u"sidebar.archiveFailedAlert"_s);
            ASSERT_TRUE(failed);
            EXPECT_EQ(failed->text(), u"Couldn\u2019t archive project"_s);
            // The alert must show the very message the view holds, whatever its wording.
            EXPECT_EQ(failed->informativeText(), *run.view->archiveFailMessage());
            QPointer<VexlorAlert> failedAlert = failed;
            QTest::mouseClick(SidebarMenusRun::button(failed, u"OK"_s), Qt::LeftButton);
            ASSERT_TRUE(UiHarness::settle([&] { return failedAlert.isNull(); }));
            // Dismissing the alert clears the message. The next case relies on it, since it
            // expects no message after a successful archive.
            EXPECT_FALSE(run.view->archiveFailMessage().has_value());
        } else {
            // Settled after something that comes later: the other project's menu still opens.
            QMenu *other = run.openMenu(run.row(u"project:ws_b"_s));
            ASSERT_TRUE(other);
            // Closed so that the next `openMenu` does not find this popup still active.
            other->close();
            EXPECT_TRUE(run.service->deleted.isEmpty());
            EXPECT_TRUE(run.listed(u"ws_a"_s));
        }
    }
}

// A screen reader reaches what the menus offer without opening them: the list's items for the
// rows offer the menus' items as named actions, which do what the menu items do, and the menu
// items read as what they do in their context.
TEST(SidebarMenus, RowsOfferTheirMenusAsNamedAccessibilityActions)
{
    SidebarMenusRun run;
    ASSERT_TRUE(run.item(u"project:ws_b"_s) && run.item(u"session:s_a"_s));
    EXPECT_EQ(run.item(u"session:s_a"_s)->text(QAccessible::Name), run.row(u"session:s_a"_s)->accessibleName());
    // The order is part of what is checked: press first, the menu's items in menu order, focus
    // last. The names carry "Project", which the menu on screen leaves out.
    EXPECT_EQ(run.accessibleActions(u"project:ws_b"_s),
              (QStringList{QAccessibleActionInterface::pressAction(), u"Project settings"_s, u"Project automations"_s,
                           u"Archive project"_s, QAccessibleActionInterface::setFocusAction()}));
    EXPECT_EQ(run.accessibleActions(u"session:s_a"_s),
              (QStringList{QAccessibleActionInterface::pressAction(), u"Archive session"_s,
                           QAccessibleActionInterface::setFocusAction()}));

    // Built as the settings callback records it: the id, a bar, then the display name.
    const QString entry = u"ws_b|"_s + run.displayName(u"ws_b"_s);
    run.invoke(u"project:ws_b"_s, u"Project settings"_s);
    // Checked without waiting: the callback has to have run by the time the action returns.
    EXPECT_EQ(run.settingsAsked, QStringList{entry});
    run.invoke(u"project:ws_b"_s, u"Project automations"_s);
    EXPECT_EQ(run.automationsAsked, QStringList{u"ws_b"_s});
    run.invoke(u"project:ws_b"_s, u"Archive project"_s);
    ASSERT_TRUE(UiHarness::settle([&] { return run.confirmation() != nullptr; }));
    QPointer<VexlorAlert> alert = run.confirmation();
    EXPECT_EQ(alert->text(), u"Archive "_s + run.displayName(u"ws_b"_s) + u"?"_s);
    // Cancelled because the rest of the test still needs "ws_b", its session and its menu.
    QTest::mouseClick(SidebarMenusRun::button(alert, u"Cancel"_s), Qt::LeftButton);
    ASSERT_TRUE(UiHarness::settle([&] { return alert.isNull(); }));

    // "Press" opens the session, as a click on the row does.
    QStringList opened;
    // With the view as context object, the connection ends when the view is destroyed.
    QObject::connect(run.inbox.get(), &AgentsInboxStore::openSession, run.view.get(),
                     [&opened](const QString &id) { opened << id; });
    run.invoke(u"session:s_b"_s, QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(UiHarness::settle([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{u"s_b"_s});

    // The count is compared with its value just before, so the check is for exactly one more
    // delete. No confirmation is answered here: a session's archive action takes effect directly.
    const qint64 deletesBefore = run.transport->deleteCalls;
    run.invoke(u"session:s_a"_s, u"Archive session"_s);
    ASSERT_TRUE(UiHarness::settle([&] { return run.row(u"session:s_a"_s) == nullptr; }));
    EXPECT_EQ(run.transport->deleteCalls, deletesBefore + 1);

    // The menu items: read by what they do, pressed as a click would.
    QMenu *menu = run.openMenu(run.row(u"project:ws_b"_s));
    ASSERT_TRUE(menu);
    QAccessibleInterface *menuAccessible = QAccessible::queryAccessibleInterface(menu);
    QStringList names;
    QAccessibleInterface *settingsItem = nullptr;
    for (int i = 0; i < menuAccessible->childCount(); ++i) {
        QAccessibleInterface *item = menuAccessible->child(i);
        // The separator is a child of the menu too; it is skipped so that `names` holds only what
        // can be chosen.
        if (item->role() == QAccessible::Separator)
            continue;
        names << item->text(QAccessible::Name);
        if (item->text(QAccessible::Name) == u"Project settings"_s)
            settingsItem = item;
    }
    EXPECT_EQ(names, (QStringList{u"Project settings"_s, u"Project automations"_s, u"Archive project"_s}));
    ASSERT_TRUE(settingsItem && settingsItem->actionInterface());
    EXPECT_EQ(menuAccessible->indexOfChild(settingsItem), 0);
    settingsItem->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The entry is there twice: once from the row's named action, once from this menu item.
    EXPECT_EQ(run.settingsAsked, (QStringList{entry, entry}));
    // Pressing the item through accessibility closes the menu, just as choosing it with the mouse
    // would.
    EXPECT_FALSE(menu->isVisible());

    QMenu *sessionMenu = run.openMenu(run.row(u"session:s_b"_s));
    ASSERT_TRUE(sessionMenu);
    QAccessibleInterface *sessionItem = QAccessible::queryAccessibleInterface(sessionMenu)->child(0);
    ASSERT_TRUE(sessionItem);
    EXPECT_EQ(sessionItem->text(QAccessible::Name), u"Archive session"_s);
    sessionMenu->close();
}

// An open row menu is where a screen reader walking the application finds it: a child of the
// application, whose parent is the application, holding its items; it leaves when it closes.
TEST(SidebarMenus, AnOpenRowMenuIsAChildOfTheApplication)
{
    SidebarMenusRun run;
    QAccessibleInterface *app = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_TRUE(app);
    // Walks the application's children afresh at each call, as menus come and go between calls.
    // Windows are children as well, hence the filter on the popup menu role.
    const auto openMenus = [app] {
        QList<QAccessibleInterface *> menus;
        for (int i = 0; i < app->childCount(); ++i)
            if (QAccessibleInterface *child = app->child(i); child && child->role() == QAccessible::PopupMenu)
                menus << child;
        return menus;
    };
    // The starting point: with no menu listed before, the single one found later must be the one
    // opened here.
    EXPECT_TRUE(openMenus().isEmpty());

    QPointer<QMenu> menu = run.openMenu(run.row(u"project:ws_a"_s));
    ASSERT_TRUE(menu);
    const QList<QAccessibleInterface *> menus = openMenus();
    ASSERT_EQ(menus.size(), 1);
    QAccessibleInterface *open = menus.front();
    EXPECT_EQ(open->object(), menu.data());
    EXPECT_EQ(open->parent(), app);
    // Index and child must agree, or a reader stepping from the menu to its siblings would lose
    // its place.
    EXPECT_EQ(app->child(app->indexOfChild(open)), open);
    QStringList items;
    for (int i = 0; i < open->childCount(); ++i) {
        QAccessibleInterface *item = open->child(i);
        // Checked for the separator as well, while only real items go into the list of names.
        EXPECT_EQ(item->parent(), open);
        if (item->role() == QAccessible::MenuItem)
            items << item->text(QAccessible::Name);
    }
    EXPECT_EQ(items, (QStringList{u"Project settings"_s, u"Project automations"_s, u"Archive project"_s}));

    menu->close();
    // The menu is deleted some time after it closes, so the tree is read again only once the
    // pointer is null.
    ASSERT_TRUE(UiHarness::settle([&] { return menu.isNull(); }));
    EXPECT_TRUE(openMenus().isEmpty());
}

// "Automations" in a project's menu asks for that project's automations, where new ones are made.
TEST(SidebarMenus, AProjectsMenuOpensItsAutomations)
{
    SidebarMenusRun run;
    QMenu *menu = run.openMenu(run.row(u"project:ws_a"_s));
    ASSERT_TRUE(menu);
    SidebarMenusRun::choose(menu, u"Automations"_s);
    ASSERT_TRUE(UiHarness::settle([&] { return !run.automationsAsked.isEmpty(); }));
    EXPECT_EQ(run.automationsAsked, QStringList{u"ws_a"_s});
    // Shows that the neighbouring item's callback did not run as well.
    EXPECT_TRUE(run.settingsAsked.isEmpty());
}

// What assistive technologies read where the sidebar names a control: the project's "+" is a node
// of its own under the project's row (named, pressed on its own, the row keeping its name), the
// search field is named although it shows only a placeholder, and a session that arrived by a live
// event, whose model the list has not been told, reads no "unknown" model.
TEST(SidebarMenus, EveryControlReadsByTheNameItIsGiven)
{
    SidebarMenusRun run;
    EventEnvelope created;
    created.id = u"ev_created"_s;
    created.type = EventType::sessionCreated;
    created.sessionId = u"s_live"_s;
    created.workspaceId = u"ws_a"_s;
    created.createdAt = menusNow.addSecs(-30).toString(Qt::ISODate);
    // The title is the only data the event carries. No model is given, which is the situation the
    // check for "unknown" below is about.
    created.data.insert_or_assign(u"title"_s, JSONValue(u"Live session"_s));
    run.inbox->applyEvent(created);
    ASSERT_TRUE(UiHarness::settle([&] { return run.item(u"session:s_live"_s) != nullptr; }));

    const QString projectA = run.displayName(u"ws_a"_s);
    struct Case {
        const char *what;
        // A function rather than a pointer, so the node is looked up when its case runs and not
        // when the table is built.
        std::function<QAccessibleInterface *()> node;
        QString name;
    };
    const std::vector<Case> cases{
        {"a project's row", [&] { return run.item(u"project:ws_a"_s); }, projectA},
        {"its \"+\"",
         [&] {
             QAccessibleInterface *row = run.item(u"project:ws_a"_s);
             // Exactly one child is required: with none or several the answer is null, and the
             // case fails on the name.
             return row && row->childCount() == 1 ? row->child(0) : nullptr;
         },
         u"New session in "_s + projectA},
        {"the search field", [&] { return QAccessible::queryAccessibleInterface(run.view->searchField()); },
         u"Search sessions"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QAccessibleInterface *node = c.node();
        // A missing node reads as "<no node>", so the case fails with a clear text and the
        // remaining cases still run.
        EXPECT_EQ(node ? node->text(QAccessible::Name) : u"<no node>"_s, c.name);
    }
    const QString live = run.item(u"session:s_live"_s)->text(QAccessible::Name);
    // The comma shows that the title is followed by further details, which is where a model would
    // be read.
    EXPECT_TRUE(live.startsWith(u"Live session, "_s)) << live.toStdString();
    EXPECT_FALSE(live.contains(u"unknown"_s)) << live.toStdString();

    // The "+" belongs to its row both ways, and pressing it starts a session in that project, not
    // the row's own toggle.
    QAccessibleInterface *row = run.item(u"project:ws_a"_s);
    QAccessibleInterface *plus = row->child(0);
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->role(), QAccessible::Button);
    EXPECT_EQ(plus->parent(), row);
    EXPECT_EQ(row->indexOfChild(plus), 0);
    ASSERT_TRUE(plus->actionInterface());
    EXPECT_TRUE(plus->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // A copy taken before the press: had the press reached the row, "ws_a" would have been toggled
    // and the sets would differ.
    const QSet<QString> expandedBefore = run.view->expanded();
    plus->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(run.newSessionAsked, QStringList{u"ws_a"_s});
    EXPECT_EQ(run.view->expanded(), expandedBefore);
}
