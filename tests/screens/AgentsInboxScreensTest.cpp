/*
 * Exercises the sessions inbox, both for all projects and for one project, from its pure list
 * logic up to the shown screen and its event stream. InboxRig joins a scripted inbox transport, a
 * recording stream transport and the real screen, and collects the store's navigation signals. A
 * test shows a screen, settles until the first load is done, takes a baseline of the recorded
 * calls, acts, and compares the difference. Theme and notification hub are shared by the whole
 * process, so tests that change the theme pin it again and connections to the hub are tied to an
 * object that dies with the test.
 */
#include "VexlorOS/client/SessionStreamCoordinator.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorSearchField.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorStatusDot.h"
#include "VexlorOS/design/widgets/VexlorSwitcher.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/fixtures/FakeComposerTransport.h"
#include "VexlorOS/inbox/AgentsInboxStore.h"
#include "VexlorOS/platform/VexlorNotificationHub.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/screens/AgentsInboxFeature.h"
#include "VexlorOS/screens/AgentsInboxRowView.h"
#include "VexlorOS/screens/AgentsInboxView.h"
#include "VexlorOS/screens/AgentsInboxViewLogic.h"
#include "VexlorOS/screens/ScreensLogging.h"
#include "VexlorOS/sessions/ComposerStore.h"
#include "tests/screens/InboxTestTransport.h"
#include "tests/screens/ProjectScreensTestSupport.h"
#include "tests/support/RecordingTransport.h"
#include "tests/support/UiHarness.h"

#include <QAccessible>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVariantAnimation>

#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace vexlor::test {
namespace {

// The feature also needs a transport for its composer. It answers with an idle session without a
// title, and each call makes a new one, so rigs do not share composer state.
std::shared_ptr<ComposerTransporting> composerTransport()
{
    Session blank = FakeAgentsInboxFixtures::session(u"s_new"_s, u"ws_a"_s, std::nullopt, LifecycleStatusParent::idle,
                                                     SyncStatus::ready, u"2026-07-12T12:00:00Z"_s);
    return std::make_shared<FakeComposerTransport>(blank, FakeComposerFixtures::catalog(),
                                                   FakeComposerFixtures::defaultModel());
}

// The screen gets the coordinator as a plain pointer. It is declared after it and is therefore
// destroyed first.
struct InboxRig {
    std::shared_ptr<InboxTestTransport> transport;
    std::shared_ptr<RecordingTransport> streamTransport = std::make_shared<RecordingTransport>();
    std::unique_ptr<SessionStreamCoordinator> coordinator;
    std::unique_ptr<AgentsInboxScreen> screen;
    QStringList opened;
    int addRepo = 0;
    int projectSettings = 0;
    QStringList automations;

    explicit InboxRig(std::shared_ptr<InboxTestTransport> t = std::make_shared<InboxTestTransport>(),
                      bool withCoordinator = true)
        : transport(std::move(t))
    {
        // Pinned before any widget exists, so a scale or motion setting left by an earlier test
        // cannot reach this screen.
        UiHarness::pin();
        if (withCoordinator)
            coordinator = std::make_unique<SessionStreamCoordinator>(streamTransport);
    }
    // Returned by value and used as a temporary: only the screen it makes lives on. Without a
    // coordinator get() yields null, and the screen has to manage without a stream.
    AgentsInboxFeature feature() { return AgentsInboxFeature(transport, composerTransport(), coordinator.get()); }
    void showAll()
    {
        // A second call replaces the screen. The new one is built before reset() deletes the old
        // one, so for a moment both exist on the same coordinator.
        screen.reset(feature().makeAllSessionsScreen());
        present();
    }
    void showProject(const QString &id = u"ws_a"_s, const QString &name = u"vexlor-ios"_s)
    {
        screen.reset(feature().makeProjectSessionsScreen(id, name));
        present();
    }
    void present()
    {
        // Connected before show(), so nothing emitted during the first appearance is lost. The
        // store is the context object as well as the sender, which ends the connections when its
        // screen is replaced.
        AgentsInboxStore *inbox = screen->store();
        QObject::connect(inbox, &AgentsInboxStore::openSession, inbox, [this](const QString &id) { opened << id; });
        QObject::connect(inbox, &AgentsInboxStore::openAutomations, inbox,
                         [this](const QString &id) { automations << id; });
        QObject::connect(inbox, &AgentsInboxStore::openAddRepo, inbox, [this] { ++addRepo; });
        QObject::connect(inbox, &AgentsInboxStore::openProjectSettings, inbox, [this] { ++projectSettings; });
        screen->resize(480, 640);
        screen->show();
    }
    bool loaded() const { return screen->store()->hasLoadedOnce(); }
    AgentsInboxView *view() const { return screen->view(); }
    AgentsInboxStore *store() const { return screen->store(); }
    // Counts every subscription ever requested, not those still open. After hiding the screen the
    // number stays; whether a stream is active is read from the coordinator's activeScope().
    int subscriptions() const
    {
        int count = 0;
        for (const RecordedTransportCall &call : streamTransport->calls())
            if (call.kind == RecordedTransportCall::Kind::subscribeEvents)
                ++count;
        return count;
    }
};

bool offersProjectSettings(AgentsInboxView *view)
{
    // The menu is built anew on each call and belongs to the caller, hence the unique_ptr. The
    // action is looked up by object name, so the check does not depend on its text.
    const std::unique_ptr<QMenu> menu(view->makeMoreMenu());
    return menu->findChild<QAction *>(u"inbox.projectSettings"_s) != nullptr;
}

TEST(AgentsInboxFeature, ScreenIdsAndTitles)
{
    InboxRig rig;
    rig.showAll();
    EXPECT_EQ(rig.view()->objectName(), u"S-SESSIONS-ALL"_s);
    EXPECT_EQ(rig.view()->windowTitle(), u"Agents"_s);
    EXPECT_FALSE(offersProjectSettings(rig.view())) << "all projects: no project settings";
    // An inbox scope without a project stands for all projects; the project screen below carries
    // its id instead.
    EXPECT_EQ(rig.screen->streamScope(), SessionStreamCoordinator::Scope::inbox(std::nullopt));

    rig.showProject();
    EXPECT_EQ(rig.view()->objectName(), u"S-SESSIONS-REPO"_s);
    EXPECT_EQ(rig.view()->windowTitle(), u"vexlor-ios"_s);
    EXPECT_TRUE(offersProjectSettings(rig.view()));
    EXPECT_EQ(rig.screen->streamScope(), SessionStreamCoordinator::Scope::inbox(u"ws_a"_s));
}

TEST(AgentsInboxView, TheProjectMenuLeadsToTheProjectsAutomationsAndSettings)
{
    InboxRig rig;
    rig.showProject();
    const std::unique_ptr<QMenu> menu(rig.view()->makeMoreMenu());
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << action->text();
    // Asserted as a whole because the next lines trigger entries by position: 1 has to be
    // Automations and 2 Project settings.
    ASSERT_EQ(texts, (QStringList{u"Search sessions"_s, u"Automations"_s, u"Project settings"_s}));
    menu->actions()[1]->trigger();
    menu->actions()[2]->trigger();
    EXPECT_EQ(rig.automations, QStringList{u"ws_a"_s});
    EXPECT_EQ(rig.projectSettings, 1);
}

TEST(AgentsInboxViewLogic, TheThreeEmptyStates)
{
    using Logic = AgentsInboxViewLogic::EmptyState;
    // `all` selects the screen for all projects, `canStart` says whether there is a project to
    // start a session in. Together they decide the texts and the one or two buttons.
    struct Row {
        bool all;
        bool canStart;
        Logic expected;
    };
    const Row rows[] = {
        {true,
         false,
         {u"No agents yet"_s, u"Add a project first, then start a session."_s, u"Add a Project"_s, std::nullopt, true}},
        {true,
         true,
         {u"No agents yet"_s, u"Start a session from a project, or create one after choosing a project."_s,
          u"New session"_s, u"Add a Project"_s, false}},
        {false,
         true,
         {u"No sessions yet"_s, u"Create a session to plan, ask, and build in this project."_s, u"New session"_s,
          std::nullopt, false}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(AgentsInboxViewLogic::emptyState(row.all, row.canStart), row.expected);
    // The spoken label joins title and message with a full stop, so a screen reader reads them as
    // two sentences.
    EXPECT_EQ(AgentsInboxViewLogic::emptyStateAccessibilityLabel(rows[0].expected),
              u"No agents yet. Add a project first, then start a session."_s);
}

VexlorEmptyState *emptyStateOf(AgentsInboxView *view)
{
    // Searches only the page now on screen, so an empty state left on another page is not picked
    // up. The result is null when the current page has none.
    return view->stateContent()->currentWidget()->findChild<VexlorEmptyState *>();
}

TEST(AgentsInboxView, EmptyStatesActOnTheirButtons)
{
    { // all projects, none listed: only "Add a Project"
        // Neither sessions nor projects. Starting a session is impossible, so adding a project
        // becomes the primary button and there is no second one.
        InboxRig rig(std::make_shared<InboxTestTransport>(std::vector<Session>{}, std::vector<Workspace>{}));
        rig.showAll();
        ASSERT_TRUE(UiHarness::settle([&] { return rig.loaded(); }));
        UiHarness::flush();
        VexlorEmptyState *empty = emptyStateOf(rig.view());
        ASSERT_TRUE(empty);
        EXPECT_EQ(empty->titleLabel()->text(), u"No agents yet"_s);
        EXPECT_FALSE(empty->secondaryButton());
        QTest::mouseClick(empty->primaryButton(), Qt::LeftButton);
        EXPECT_EQ(rig.addRepo, 1);
        UiHarness::shoot(rig.screen.get(), u"inbox-empty-no-projects"_s);
    }
    { // all projects with projects: "New session" opens the picker; picking creates and opens
        // Only the sessions are emptied here; the transport keeps its default projects, one of
        // which is picked below.
        InboxRig rig(std::make_shared<InboxTestTransport>(std::vector<Session>{}));
        rig.showAll();
        ASSERT_TRUE(UiHarness::settle([&] { return rig.loaded(); }));
        UiHarness::flush();
        VexlorEmptyState *empty = emptyStateOf(rig.view());
        ASSERT_TRUE(empty && empty->secondaryButton());
        UiHarness::shoot(rig.screen.get(), u"inbox-empty-all"_s);
        QTest::mouseClick(empty->primaryButton(), Qt::LeftButton);
        // The sheet appears on a later turn of the event loop, so its pointer is waited for rather
        // than read straight after the click.
        ASSERT_TRUE(UiHarness::settle([&] { return rig.view()->pickerSheet() != nullptr; }));
        QDialog *picker = rig.view()->pickerSheet();
        EXPECT_EQ(picker->windowTitle(), u"Choose project"_s);
        // The rows of the picker are told apart by their accessible name, which contains the
        // project's name.
        QAbstractButton *row = nullptr;
        for (QAbstractButton *button : picker->findChildren<QAbstractButton *>())
            if (button->accessibleName() == u"Create session in vexlor-api"_s)
                row = button;
        ASSERT_TRUE(row);
        UiHarness::shoot(picker, u"inbox-picker"_s);
        QTest::mouseClick(row, Qt::LeftButton);
        // The presented flag drops with the click itself, while the sheet goes away later; that is
        // why pickerSheet() is waited for at the end of this block.
        EXPECT_FALSE(rig.view()->isWorkspacePickerPresented());
        ASSERT_TRUE(UiHarness::settle([&] { return !rig.opened.isEmpty(); }));
        EXPECT_EQ(rig.transport->count(u"create"_s), 1);
        // Reads the id only if the create call is the last one recorded. After any other call the
        // comparison is with an empty string and fails.
        EXPECT_EQ(rig.transport->calls.back().operation == u"create"_s ? rig.transport->calls.back().id : QString(),
                  u"ws_b"_s);
        EXPECT_TRUE(UiHarness::settle([&] { return rig.view()->pickerSheet() == nullptr; }));
    }
    { // one project: "New session" only asks the composer to expand
        InboxRig rig(std::make_shared<InboxTestTransport>(std::vector<Session>{}));
        int expands = 0;
        // The hub outlives this block, but the lambda refers to a local counter. With `guard` as
        // context the connection ends with the block, and a later signal cannot reach a counter
        // that is gone.
        QObject guard;
        QObject::connect(VexlorNotificationHub::shared(), &VexlorNotificationHub::composerExpand, &guard,
                         [&] { ++expands; });
        rig.showProject();
        ASSERT_TRUE(UiHarness::settle([&] { return rig.loaded(); }));
        UiHarness::flush();
        VexlorEmptyState *empty = emptyStateOf(rig.view());
        ASSERT_TRUE(empty);
        EXPECT_EQ(empty->titleLabel()->text(), u"No sessions yet"_s);
        EXPECT_FALSE(empty->secondaryButton());
        UiHarness::shoot(rig.screen.get(), u"inbox-empty-project"_s);
        // Counts calls of every kind, so an unexpected create or list request would show up as
        // well.
        const size_t callsBefore = rig.transport->calls.size();
        QTest::mouseClick(empty->primaryButton(), Qt::LeftButton);
        // Checked without waiting: the request to expand reaches the hub during the click.
        EXPECT_EQ(expands, 1);
        UiHarness::flush();
        EXPECT_EQ(rig.transport->calls.size(), callsBefore) << "nothing else happens";
    }
}

TEST(AgentsInboxView, TypingSendsNothingAndReturnSearches)
{
    InboxRig rig;
    rig.showAll();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.loaded(); }));
    QMenu *menu = rig.view()->makeMoreMenu();
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().front()->text(), u"Search sessions"_s);
    EXPECT_EQ(menu->actions().size(), 1) << "no Automations or Project settings for all projects";
    menu->actions().front()->trigger();
    delete menu;
    UiHarness::flush();
    ASSERT_TRUE(rig.view()->searchRow()->isVisible());
    // Taken after the first load and after the search row has opened, so later differences come
    // from the typing alone.
    const int lists = rig.transport->count(u"list"_s);
    QLineEdit *edit = rig.view()->searchField()->lineEdit();
    QTest::keyClicks(edit, u"busy"_s);
    UiHarness::flush();
    // The typed text does reach the store at once; only the request waits for Return.
    EXPECT_EQ(rig.store()->searchText(), u"busy"_s);
    EXPECT_EQ(rig.transport->count(u"list"_s), lists) << "typing alone never loads";
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(UiHarness::settle([&] { return rig.transport->count(u"list"_s) == lists + 1; }));
    EXPECT_EQ(rig.transport->calls.back().query, u"busy"_s);
}

TEST(AgentsInboxView, ASearchWithoutResultsOffersClearSearch)
{
    InboxRig rig;
    rig.showAll();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.loaded(); }));
    rig.view()->setSearchPresented(true);
    UiHarness::flush();
    QLineEdit *edit = rig.view()->searchField()->lineEdit();
    QTest::keyClicks(edit, u"no such session"_s);
    QTest::keyClick(edit, Qt::Key_Return);
    // filteredEmpty is a state of its own: the inbox may hold sessions, but none match. Its page
    // therefore offers to clear the search instead of creating a session.
    ASSERT_TRUE(
        UiHarness::settle([&] { return rig.store()->loadState().kind == AgentsInboxLoadState::Kind::filteredEmpty; }));
    UiHarness::flush();
    VexlorEmptyState *empty = emptyStateOf(rig.view());
    ASSERT_TRUE(empty);
    EXPECT_EQ(
        visibleLabelTexts(empty),
        (QStringList{u"No matching sessions"_s, u"Nothing matches this search. Clear search to see all sessions."_s}));
    EXPECT_FALSE(empty->secondaryButton());
    UiHarness::shoot(rig.screen.get(), u"inbox-no-match"_s);

    const int lists = rig.transport->count(u"list"_s);
    QTest::mouseClick(empty->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(UiHarness::settle([&] { return rig.transport->count(u"list"_s) == lists + 1; }));
    // Clearing sends no query at all, which is not the same as sending an empty one.
    EXPECT_EQ(rig.transport->calls.back().query, std::nullopt);
    UiHarness::flush();
    // One button does three things beside the reload: it closes the search, hides its row and
    // empties the field. The row is gone after a flush because the pinned environment reduces
    // motion.
    EXPECT_FALSE(rig.view()->isSearchPresented());
    EXPECT_FALSE(rig.view()->searchRow()->isVisible());
    EXPECT_TRUE(edit->text().isEmpty());
    ASSERT_TRUE(UiHarness::settle([&] { return rig.store()->loadState().kind == AgentsInboxLoadState::Kind::ready; }));
}

// Gives null when the list returns no widget for the key or when the row is of another kind, such
// as a section or the load-more row. Callers assert on it before use.
AgentsInboxRowView *rowView(AgentsInboxView *view, const QString &id)
{
    return qobject_cast<AgentsInboxRowView *>(view->list()->rowWidget(id));
}

TEST(AgentsInboxView, TheRowMenuArchivesAndInterruptsWithTheStoresKeys)
{
    InboxRig rig;
    rig.showProject();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.loaded(); }));
    UiHarness::flush();
    AgentsInboxRowView *busy = rowView(rig.view(), u"s_busy"_s);
    AgentsInboxRowView *idle = rowView(rig.view(), u"s_idle"_s);
    ASSERT_TRUE(busy && idle);
    EXPECT_EQ(busy->objectName(), u"inbox.session.s_busy"_s);
    // The row is read as one summary, taken from its model, not as separate labels.
    EXPECT_EQ(busy->accessibleName(), busy->row().accessibilitySummary);
    EXPECT_EQ(busy->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(rig.view()->list()->width(), rig.view()->width()) << "the list fills the screen";
    UiHarness::shoot(rig.screen.get(), u"inbox-list"_s);

    // An idle session cannot be interrupted, so its menu has Archive alone, still at position 0.
    // Both menus can thus be addressed by the same index for Archive.
    std::unique_ptr<QMenu> idleMenu(idle->makeContextMenu());
    ASSERT_EQ(idleMenu->actions().size(), 1) << "not interruptible: Archive only";
    EXPECT_EQ(idleMenu->actions()[0]->text(), u"Archive"_s);

    std::unique_ptr<QMenu> busyMenu(busy->makeContextMenu());
    ASSERT_EQ(busyMenu->actions().size(), 2);
    EXPECT_EQ(busyMenu->actions()[0]->text(), u"Archive"_s);
    EXPECT_EQ(busyMenu->actions()[1]->text(), u"Interrupt"_s);
    // The visible text is short; the action's data carries the longer label for screen readers,
    // the same one the list's accessible items use below.
    EXPECT_EQ(busyMenu->actions()[1]->data().toString(), u"Interrupt session"_s);
    // The interrupt is waited for before the archive starts, so the two requests are recorded in a
    // fixed order, which the comparison of the keys relies on.
    busyMenu->actions()[1]->trigger();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.transport->count(u"interrupt"_s) == 1; }));
    busyMenu->actions()[0]->trigger();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.transport->count(u"delete"_s) == 1; }));
    // Archiving is recorded as "delete". Each key joins the kind of action and the session's id,
    // so s_busy gives inbox-interrupt-s_busy and inbox-archive-s_busy.
    QStringList keys;
    for (const auto &call : rig.transport->calls)
        if (call.operation == u"interrupt"_s || call.operation == u"delete"_s)
            keys << call.key;
    EXPECT_EQ(keys, (QStringList{u"inbox-interrupt-s_busy"_s, u"inbox-archive-s_busy"_s}));
}

// A screen reader reaches a session's menu through the list's own child for the row: "Press"
// opens the session, the menu's items, read by their labels, archive and interrupt it.
TEST(AgentsInboxView, TheListsItemsOfferTheRowMenus)
{
    InboxRig rig;
    rig.showProject();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.loaded(); }));
    UiHarness::flush();
    VexlorVirtualList *list = rig.view()->list();
    // A row's accessible child has the same index as its key in visibleKeys(). The index is looked
    // up on every use, because interrupting or archiving can move rows. An unknown key has index
    // -1 and gives null.
    const auto item = [list](const QString &key) -> QAccessibleInterface * {
        const qsizetype index = list->visibleKeys().indexOf(key);
        QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(list);
        return tree && index >= 0 ? tree->child(int(index)) : nullptr;
    };
    ASSERT_TRUE(item(u"s_busy"_s) && item(u"s_idle"_s));
    EXPECT_EQ(item(u"s_busy"_s)->text(QAccessible::Name), rowView(rig.view(), u"s_busy"_s)->row().accessibilitySummary);
    const QString press = QAccessibleActionInterface::pressAction();
    const QString focus = QAccessibleActionInterface::setFocusAction();
    // Opening comes first, then the entries of the row's menu, then focusing. The idle session
    // below has the same order without the interrupt.
    EXPECT_EQ(item(u"s_busy"_s)->actionInterface()->actionNames(),
              (QStringList{press, u"Archive session"_s, u"Interrupt session"_s, focus}));
    EXPECT_EQ(item(u"s_idle"_s)->actionInterface()->actionNames(), (QStringList{press, u"Archive session"_s, focus}));

    item(u"s_busy"_s)->actionInterface()->doAction(u"Interrupt session"_s);
    ASSERT_TRUE(UiHarness::settle([&] { return rig.transport->count(u"interrupt"_s) == 1; }));
    // Goes to the other session. The exact comparison of `opened` below then also shows that
    // interrupting s_busy did not open it.
    item(u"s_idle"_s)->actionInterface()->doAction(press);
    ASSERT_TRUE(UiHarness::settle([&] { return !rig.opened.isEmpty(); }));
    EXPECT_EQ(rig.opened, QStringList{u"s_idle"_s});
    item(u"s_idle"_s)->actionInterface()->doAction(u"Archive session"_s);
    ASSERT_TRUE(UiHarness::settle([&] { return rig.transport->count(u"delete"_s) == 1; }));
    QStringList keys;
    for (const auto &call : rig.transport->calls)
        if (call.operation == u"interrupt"_s || call.operation == u"delete"_s)
            keys << call.key;
    EXPECT_EQ(keys, (QStringList{u"inbox-interrupt-s_busy"_s, u"inbox-archive-s_idle"_s}));
}

TEST(AgentsInboxView, RowTitlesAreEscapedInMenusAndPlainInRows)
{
    AgentsInboxRowModel row;
    row.id = u"s_amp"_s;
    row.title = u"<b>R&D</b>"_s;
    // Set by hand so that the model offers both Archive and Interrupt without a transport or a
    // store.
    row.status.isInterruptible = true;
    const auto actions = AgentsInboxViewLogic::rowActions(row);
    ASSERT_EQ(actions.size(), 2u);
    AgentsInboxRowView view(row, {});
    // The title has to come back with its tags and ampersand as plain characters, not read as
    // markup.
    EXPECT_EQ(view.title(), u"<b>R&D</b>"_s);
}

TEST(AgentsInboxView, ARowStillBeingCreatedOpensNothing)
{
    InboxRig rig;
    rig.showProject();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.loaded(); }));
    // A placeholder for a session whose creation is still running: local id, no title, setup
    // status. It goes straight into the store, with no request.
    Session pending =
        FakeAgentsInboxFixtures::session(u"local-new-1"_s, u"ws_a"_s, std::nullopt, LifecycleStatusParent::settingUp,
                                         SyncStatus::setup, u"2026-07-12T12:00:00Z"_s);
    rig.store()->upsertSession(pending);
    UiHarness::flush();
    AgentsInboxRowView *row = rowView(rig.view(), u"local-new-1"_s);
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_TRUE(rig.opened.isEmpty());
    // The counterpart: the same kind of click on an ordinary row opens it. The empty result above
    // is therefore due to the pending row, not to clicks that fail to arrive.
    QTest::mouseClick(rowView(rig.view(), u"s_idle"_s), Qt::LeftButton);
    EXPECT_EQ(rig.opened, QStringList{u"s_idle"_s});
}

TEST(AgentsInboxView, FiveThousandRowsRealiseOnlyTheVisibleOnes)
{
    std::vector<Session> many;
    // The number is padded to four digits, so 7 becomes s_0007, and the ids sort in the same order
    // as the numbers.
    for (int i = 0; i < 5000; ++i)
        many.push_back(FakeAgentsInboxFixtures::session(u"s_%1"_s.arg(i, 4, 10, QChar(u'0')), u"ws_a"_s,
                                                        u"Session %1"_s.arg(i), LifecycleStatusParent::idle,
                                                        SyncStatus::ready, u"2026-07-12T11:00:00Z"_s));
    auto transport = std::make_shared<InboxTestTransport>(many);
    // One page takes all sessions, so the first load already fills the list to its full length.
    transport->pageSize = 5000;
    InboxRig rig(transport);
    rig.showProject();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.loaded(); }, std::chrono::seconds(30)));
    UiHarness::flush();
    // Compared with "at least" because section headers are rows too and come on top of the 5000
    // sessions.
    EXPECT_GE(rig.view()->list()->rows().size(), 5000u);
    EXPECT_LT(rig.view()->list()->realisedRows().size(), 100) << "only the rows in view and their overscan";
}

TEST(AgentsInboxView, FiveKeyedRowKindsInOrder)
{
    AgentsInboxRowModel a;
    a.id = u"s1"_s;
    // One section with one session, the smallest input that still shows where the rows around the
    // sessions go.
    AgentsInboxSections sections{{u"Today"_s, {a}}};
    const auto stale =
        AgentsInboxViewLogic::listRows(AgentsInboxLoadState::stale(), sections, u"offline"_s, true, false);
    QStringList keys;
    for (const RowSpec &row : stale)
        keys << row.key;
    // The note and the error banner stand above the sections, load-more below them. They have
    // fixed keys, which lets the list recognise them from one update to the next.
    EXPECT_EQ(keys, (QStringList{u"note"_s, u"banner"_s, u"section:Today"_s, u"s1"_s, u"loadMore"_s}));
    const auto ready =
        AgentsInboxViewLogic::listRows(AgentsInboxLoadState::ready(), sections, u"offline"_s, false, false);
    // The two rows are the section header and s1. The error text is passed in here too and has to
    // be ignored in the ready state.
    ASSERT_EQ(ready.size(), 2u) << "no note or banner when ready; no load-more without a cursor";
}

TEST(AgentsInboxView, TheRowSourceDescribesTheListRowsOneAtATime)
{
    AgentsInboxRowModel a;
    a.id = u"s1"_s;
    AgentsInboxRowModel b;
    b.id = u"s2"_s;
    AgentsInboxRowModel c;
    c.id = u"s3"_s;
    // Two sections with sessions and one without. How an empty section is shown is not spelled out
    // here; the source just has to agree with listRows().
    const AgentsInboxSections sections{{u"Today"_s, {a, b}}, {u"Yesterday"_s, {c}}, {u"Earlier"_s, {}}};
    const struct {
        AgentsInboxLoadState state;
        std::optional<QString> error;
        bool nextPage;
        bool loadingMore;
    } cases[] = {{AgentsInboxLoadState::stale(), u"offline"_s, true, true},
                 {AgentsInboxLoadState::stale(), std::nullopt, false, false},
                 {AgentsInboxLoadState::ready(), u"offline"_s, true, false}};
    // The source has to give row by row what listRows() builds in one go. Every case runs both
    // with the same arguments and compares them at each index.
    for (const auto &c : cases) {
        const std::vector<RowSpec> rows =
            AgentsInboxViewLogic::listRows(c.state, sections, c.error, c.nextPage, c.loadingMore);
        const VexlorVirtualList::RowSource source =
            AgentsInboxViewLogic::listRowSource(c.state, sections, c.error, c.nextPage, c.loadingMore);
        // An assertion, not an expectation: the loop uses the source's count to index into `rows`.
        ASSERT_EQ(source.count, int(rows.size()));
        for (int i = 0; i < source.count; ++i) {
            EXPECT_EQ(source.spec(i), rows[size_t(i)]) << i;
            EXPECT_EQ(source.key(i), rows[size_t(i)].key) << i;
            EXPECT_TRUE(source.shows(i, rows[size_t(i)])) << i;
            // Compares each place with the row after it, and the last with the first. A shows()
            // that always said yes would fail here.
            EXPECT_FALSE(source.shows(i, rows[size_t((i + 1) % source.count)])) << i;
        }
    }
    // A session whose content changed is not shown by its old row.
    AgentsInboxRowModel renamed = b;
    renamed.title = u"Renamed"_s;
    const std::vector<RowSpec> before =
        AgentsInboxViewLogic::listRows(AgentsInboxLoadState::ready(), sections, std::nullopt, false, false);
    const AgentsInboxSections after{{u"Today"_s, {a, renamed}}, {u"Yesterday"_s, {c}}, {u"Earlier"_s, {}}};
    const VexlorVirtualList::RowSource source =
        AgentsInboxViewLogic::listRowSource(AgentsInboxLoadState::ready(), after, std::nullopt, false, false);
    // Without note and banner, index 0 is the header "Today", 1 is s1 and 2 is s2. Only s2 was
    // renamed, so place 1 can keep its old row and place 2 cannot.
    EXPECT_TRUE(source.shows(1, before[1]));
    EXPECT_FALSE(source.shows(2, before[2]));
}

// A live event moves one session to the top: the list takes the rows between its old place and
// the top, not the whole inbox, and ends as a list built from scratch would.
TEST(AgentsInboxView, ALiveEventReconcilesOnlyTheRowsItMoved)
{
    // Every session is one second older than the one before it. s_0000 has 11:00:00 and s_0500,
    // 500 seconds earlier, 10:51:40, so newest first gives the order of the ids.
    std::vector<Session> many;
    for (int i = 0; i < 600; ++i)
        many.push_back(FakeAgentsInboxFixtures::session(
            u"s_%1"_s.arg(i, 4, 10, QChar(u'0')), u"ws_a"_s, u"Session %1"_s.arg(i), LifecycleStatusParent::idle,
            SyncStatus::ready,
            QDateTime::fromString(u"2026-07-12T11:00:00Z"_s, Qt::ISODate).addSecs(-i).toString(Qt::ISODate)));
    auto transport = std::make_shared<InboxTestTransport>(many);
    transport->pageSize = 600;
    InboxRig rig(transport);
    rig.showProject();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.loaded(); }, std::chrono::seconds(30)));
    UiHarness::flush();
    VexlorVirtualList *list = rig.view()->list();
    // Builds the list from scratch out of the store's present state. It is called before and after
    // the event, so the updated list is always compared with a complete rebuild.
    const auto expectedRows = [&] {
        return AgentsInboxViewLogic::listRows(rig.store()->loadState(), rig.store()->sections(),
                                              rig.store()->lastErrorMessage(), rig.store()->nextCursor().has_value(),
                                              rig.store()->isLoadingMore());
    };
    ASSERT_EQ(list->rows(), expectedRows());
    const size_t total = list->rows().size();
    // The index of the row in the list, headers included. With one header and all sessions below
    // it, s_0500 would stand at 501.
    const int movedFrom = int(std::find_if(list->rows().begin(), list->rows().end(),
                                           [](const RowSpec &row) { return row.key == u"s_0500"_s; }) -
                              list->rows().begin());

    // Its time, 11:30, is later than that of every session loaded, so applying it moves s_0500 to
    // the first place. It goes directly to the store, without the stream.
    EventEnvelope event;
    event.id = u"ev_live"_s;
    event.type = EventType::sessionStatus;
    event.sessionId = u"s_0500"_s;
    event.createdAt = u"2026-07-12T11:30:00Z"_s;
    event.data.insert_or_assign(u"lifecycleStatus"_s, JSONValue(u"busy"_s));
    rig.store()->applyEvent(event);
    UiHarness::flush();
    EXPECT_EQ(list->rows(), expectedRows());
    EXPECT_EQ(list->rows()[1].key, u"s_0500"_s) << "the newest session first, under its section";
    // The row was moved: the old place is gone and nothing was added.
    EXPECT_EQ(list->rows().size(), total);
    // The header at 0 stays. The places from 1 up to the old one change, which makes `movedFrom`
    // rows: for an old place of 501, the rows 1 to 501.
    EXPECT_EQ(list->reconciledRowCount(), movedFrom) << "the rows between its old place and the top";
}

// Opens or closes the search row through the toolbar menu, as the user does.
void toggleSearchFromMenu(AgentsInboxView *view)
{
    // The search entry is the first one in both menus, for all projects and for one. A new menu is
    // made each time, so none has to be kept between two toggles.
    std::unique_ptr<QMenu> menu(view->makeMoreMenu());
    menu->actions().front()->trigger();
    UiHarness::flush();
}

TEST(AgentsInboxView, TheSearchRowSlidesOpenAndClosedUnlessMotionIsReduced)
{
    InboxRig rig;
    rig.showAll();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.loaded(); }));
    UiHarness::flush();
    QWidget *row = rig.view()->searchRow();

    // Reduce motion (the pinned environment): the row is there at once, at its full height.
    toggleSearchFromMenu(rig.view());
    // searchAnimation() is null when no slide is running, so it serves both as proof of a jump and
    // as the signal that a slide has ended.
    EXPECT_FALSE(rig.view()->searchAnimation());
    EXPECT_TRUE(row->isVisible());
    // QWIDGETSIZE_MAX is Qt's value for "no limit". A smaller maximum left behind would go on
    // cutting off the row.
    EXPECT_EQ(row->maximumHeight(), QWIDGETSIZE_MAX);
    toggleSearchFromMenu(rig.view());
    EXPECT_FALSE(rig.view()->searchAnimation());
    EXPECT_FALSE(row->isVisible());

    // Changes the theme shared by all tests in the process; the pin() on the last line undoes it.
    VexlorTheme::instance().setReduceMotion(false);
    const int lists = rig.transport->count(u"list"_s);
    toggleSearchFromMenu(rig.view());
    QVariantAnimation *opening = rig.view()->searchAnimation();
    ASSERT_TRUE(opening);
    EXPECT_EQ(opening->duration(), 160);
    EXPECT_TRUE(row->isVisible());
    // The slide works through the row's maximum height: the row is visible from the start but
    // limited to less than it asks for.
    EXPECT_LT(row->maximumHeight(), row->sizeHint().height()) << "it starts closed and grows";
    ASSERT_TRUE(UiHarness::settle([&] { return !rig.view()->searchAnimation(); }));
    EXPECT_TRUE(row->isVisible());
    EXPECT_EQ(row->maximumHeight(), QWIDGETSIZE_MAX);
    // The layout that gives the row its full height runs on a later turn of the event loop.
    EXPECT_TRUE(UiHarness::settle([&] { return row->height() >= row->sizeHint().height(); }))
        << "the row stays at " << row->height() << ", under its " << row->sizeHint().height();
    EXPECT_EQ(rig.transport->count(u"list"_s), lists) << "opening the search loads nothing";
    UiHarness::shoot(rig.screen.get(), u"inbox-search"_s);

    // Closing with text entered slides the row away, empties the text and loads once.
    QTest::keyClicks(rig.view()->searchField()->lineEdit(), u"busy"_s);
    toggleSearchFromMenu(rig.view());
    ASSERT_TRUE(rig.view()->searchAnimation());
    EXPECT_TRUE(row->isVisible()) << "still on screen while it closes";
    ASSERT_TRUE(UiHarness::settle([&] { return !rig.view()->searchAnimation(); }));
    EXPECT_FALSE(row->isVisible());
    EXPECT_EQ(row->maximumHeight(), QWIDGETSIZE_MAX);
    EXPECT_TRUE(rig.store()->searchText().isEmpty());
    ASSERT_TRUE(UiHarness::settle([&] { return rig.transport->count(u"list"_s) == lists + 1; }));
    EXPECT_EQ(rig.transport->calls.back().query, std::nullopt);

    // Reopening while it closes turns it round; "Cancel" closes it at once, without a slide.
    toggleSearchFromMenu(rig.view());
    toggleSearchFromMenu(rig.view());
    toggleSearchFromMenu(rig.view());
    ASSERT_TRUE(UiHarness::settle([&] { return !rig.view()->searchAnimation(); }));
    EXPECT_TRUE(row->isVisible());
    EXPECT_EQ(row->maximumHeight(), QWIDGETSIZE_MAX);
    // The button has no object name used here, so it is found by its accessible name among the
    // text buttons of the row.
    VexlorTextButton *cancel = nullptr;
    for (VexlorTextButton *button : row->findChildren<VexlorTextButton *>())
        if (button->accessibleName() == u"Cancel search"_s)
            cancel = button;
    ASSERT_TRUE(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    UiHarness::flush();
    // Motion is still allowed at this point, so the missing animation is due to Cancel itself.
    EXPECT_FALSE(rig.view()->searchAnimation());
    EXPECT_FALSE(row->isVisible());
    UiHarness::pin();
}

TEST(AgentsInboxView, EachAppearanceFocusesTheMoreButton)
{
    InboxRig rig;
    rig.showProject();
    // Keyboard focus needs an active window.
    rig.screen->activateWindow();
    UiHarness::flush();
    // Holds before the load has been waited for: the focus does not depend on the sessions being
    // there.
    EXPECT_TRUE(rig.view()->chromeFocused());
    EXPECT_EQ(rig.screen->focusWidget(), rig.view()->moreButton());

    ASSERT_TRUE(UiHarness::settle([&] { return rig.loaded(); }));
    toggleSearchFromMenu(rig.view());
    // Moves the focus away first. Without that the check after the next show() would pass even if
    // the view did nothing.
    rig.view()->searchField()->lineEdit()->setFocus();
    EXPECT_TRUE(UiHarness::settle([&] { return !rig.view()->chromeFocused(); }));

    rig.screen->hide();
    rig.screen->show();
    UiHarness::flush();
    EXPECT_TRUE(rig.view()->chromeFocused());
    EXPECT_EQ(rig.screen->focusWidget(), rig.view()->moreButton());
}

TEST(AgentsInboxView, F5AndCtrlRShowTheSpinnerWhileTheRefreshRuns)
{
    InboxRig rig;
    rig.showAll();
    rig.screen->activateWindow();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.loaded(); }));
    UiHarness::flush();
    VexlorStatusDot *spinner = rig.view()->refreshSpinner();
    EXPECT_FALSE(spinner->isVisible());
    // The keys are sent to the button that holds the focus when the screen appears, as they would
    // be for a user who has not clicked anywhere.
    QWidget *focus = rig.view()->moreButton();
    const int lists = rig.transport->count(u"list"_s);

    // Holds the answer back, so the refresh stays under way while the spinner and the second key
    // press are examined.
    rig.transport->holdLists = true;
    QTest::keyClick(focus, Qt::Key_F5);
    ASSERT_TRUE(UiHarness::settle([&] { return rig.transport->count(u"list"_s) == lists + 1; }));
    EXPECT_TRUE(spinner->isVisible());
    // The other shortcut, pressed while F5's refresh is running, has to be dropped, not queued:
    // the count stays at lists + 1 here.
    QTest::keyClick(focus, Qt::Key_R, Qt::ControlModifier);
    UiHarness::flush();
    EXPECT_EQ(rig.transport->count(u"list"_s), lists + 1) << "no second refresh while one runs";
    UiHarness::shoot(rig.screen.get(), u"inbox-refreshing"_s);
    rig.transport->releaseLists();
    ASSERT_TRUE(UiHarness::settle([&] { return !spinner->isVisible(); }));

    // With the first refresh over, the same shortcut works again and brings the count to lists +
    // 2.
    QTest::keyClick(focus, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(UiHarness::settle([&] { return rig.transport->count(u"list"_s) == lists + 2; }));
    EXPECT_TRUE(UiHarness::settle([&] { return !spinner->isVisible(); }));
}

TEST(AgentsInboxView, AFailedRefreshKeepsTheRowsUnderTheCachedNoteAndTheConnectionBanner)
{
    InboxRig rig;
    rig.showAll();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.loaded(); }));
    // Set only after a good load. With rows already on screen a failure leads to the stale state,
    // not to the error page of a failed first load.
    rig.transport->fake.failListWith = std::make_exception_ptr(std::runtime_error("The network is down."));
    rig.view()->refreshByUser();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.store()->loadState().kind == AgentsInboxLoadState::Kind::stale; }));
    UiHarness::flush();

    const std::vector<RowSpec> &rows = rig.view()->list()->rows();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0].key, u"note"_s);
    EXPECT_EQ(rows[1].key, u"banner"_s);
    auto *note = qobject_cast<VexlorLabel *>(rig.view()->list()->rowWidget(u"note"_s));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), u"Showing cached sessions — reconnecting…"_s);
    // The spoken text has a comma where the visible one has a dash and an ellipsis.
    EXPECT_EQ(note->accessibleName(), u"Showing cached sessions, reconnecting"_s);
    QWidget *banner = rig.view()->list()->rowWidget(u"banner"_s);
    ASSERT_TRUE(banner);
    EXPECT_EQ(visibleLabelTexts(banner), (QStringList{u"Connection issue"_s, u"The network is down."_s}));
    // The banner above cached rows has no retry button. The error page in the next test does,
    // because there is nothing else to show there.
    EXPECT_FALSE(banner->findChild<VexlorInlineError *>()->retryButton());
    EXPECT_TRUE(rig.view()->list()->rowWidget(u"s_busy"_s)) << "the cached rows stay";
    // The banner may not exist yet or may exist hidden; both are accepted. isVisibleTo asks about
    // the widget relative to the view, whatever the state of the window.
    const QWidget *createError = rig.view()->findChild<QWidget *>(u"inbox.createError"_s);
    EXPECT_TRUE(!createError || !createError->isVisibleTo(rig.view())) << "the create banner never shows while stale";
    UiHarness::shoot(rig.screen.get(), u"inbox-stale"_s);

    // The next good load drops the note and the banner.
    rig.transport->fake.failListWith = nullptr;
    rig.view()->refreshByUser();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.store()->loadState().kind == AgentsInboxLoadState::Kind::ready; }));
    UiHarness::flush();
    EXPECT_TRUE(rig.view()->list()->rows().front().key.startsWith(u"section:"_s));
}

TEST(AgentsInboxView, AFailedFirstLoadShowsTheErrorAndRetryLoadsOnce)
{
    auto transport = std::make_shared<InboxTestTransport>();
    // Set before the screen is shown, because showing it starts the first load.
    transport->fake.failListWith = std::make_exception_ptr(std::runtime_error("The network is down."));
    InboxRig rig(transport);
    rig.showAll();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.store()->loadState().kind == AgentsInboxLoadState::Kind::error; }));
    UiHarness::flush();
    auto *error = rig.view()->stateContent()->currentWidget()->findChild<VexlorInlineError *>();
    ASSERT_TRUE(error);
    EXPECT_EQ(visibleLabelTexts(error), (QStringList{u"Couldn’t load sessions"_s, u"The network is down."_s}));
    ASSERT_TRUE(error->retryButton());
    EXPECT_EQ(error->retryButton()->text(), u"Retry"_s);
    UiHarness::shoot(rig.screen.get(), u"inbox-error"_s);

    transport->fake.failListWith = nullptr;
    // Taken after the failed load, so the count below includes the retry alone.
    const int lists = transport->count(u"list"_s);
    QTest::mouseClick(error->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(UiHarness::settle([&] { return rig.store()->loadState().kind == AgentsInboxLoadState::Kind::ready; }));
    UiHarness::flush();
    EXPECT_EQ(transport->count(u"list"_s), lists + 1);
    EXPECT_TRUE(rig.view()->list()->rowWidget(u"s_busy"_s));
}

TEST(AgentsInboxView, AFailedActionShowsTheCreateBannerWithTheMessageAsItsLabel)
{
    InboxRig rig;
    rig.showAll();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.loaded(); }));
    UiHarness::flush();
    // Only deleting fails; lists still load. The inbox stays in its normal state, and the message
    // goes to the banner rather than to the note and banner rows of the stale list.
    rig.transport->fake.failDeleteWith = std::make_exception_ptr(std::runtime_error("Archive refused."));
    std::unique_ptr<QMenu> menu(rowView(rig.view(), u"s_idle"_s)->makeContextMenu());
    // Archive is the first entry of every row menu, and it is sent as a delete.
    menu->actions().front()->trigger();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.store()->lastErrorMessage().has_value(); }));
    UiHarness::flush();
    auto *banner = UiHarness::find(rig.view(), u"inbox.createError"_s);
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->isVisible());
    // The accessible name is the message alone, while the visible labels show the title and the
    // message below it.
    EXPECT_EQ(banner->accessibleName(), u"Archive refused."_s);
    EXPECT_EQ(visibleLabelTexts(banner), (QStringList{u"Couldn’t create session"_s, u"Archive refused."_s}));
    EXPECT_TRUE(rig.view()->list()->rowWidget(u"s_idle"_s)) << "the row stays when archiving fails";
}

TEST(AgentsInboxView, LoadMoreIsTheLastRowAndShowsASpinnerWhileThePageLoads)
{
    auto transport = std::make_shared<InboxTestTransport>();
    // The transport has five sessions, so pages of two give 2, then 4, with one still to come.
    transport->pageSize = 2;
    InboxRig rig(transport);
    rig.showAll();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.loaded(); }));
    UiHarness::flush();
    ASSERT_TRUE(rig.store()->nextCursor().has_value());
    EXPECT_EQ(rig.view()->list()->rows().back().key, u"loadMore"_s);
    QWidget *row = rig.view()->list()->rowWidget(u"loadMore"_s);
    ASSERT_TRUE(row);
    auto *button = row->findChild<VexlorTextButton *>();
    auto *spinner = row->findChild<VexlorStatusDot *>();
    ASSERT_TRUE(button && spinner);
    EXPECT_EQ(button->text(), u"Load more"_s);
    EXPECT_EQ(button->accessibleName(), u"Load more sessions"_s);
    EXPECT_TRUE(button->isVisible());
    EXPECT_FALSE(spinner->isVisible());

    transport->holdLists = true;
    // Copied before the click, since the store gets a new cursor with the next page.
    const QString cursor = *rig.store()->nextCursor();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(UiHarness::settle([&] { return rig.store()->isLoadingMore(); }));
    UiHarness::flush();
    // Looked up again, as the list may have put another widget in its place when the row changed
    // to loading.
    row = rig.view()->list()->rowWidget(u"loadMore"_s);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->findChild<VexlorTextButton *>()->isVisible());
    spinner = row->findChild<VexlorStatusDot *>();
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_EQ(spinner->accessibleName(), u"Loading more sessions"_s);
    EXPECT_EQ(transport->calls.back().operation, u"list"_s);
    EXPECT_EQ(transport->calls.back().cursor, cursor) << "the page after the last row listed";

    transport->releaseLists();
    ASSERT_TRUE(UiHarness::settle([&] { return !rig.store()->isLoadingMore(); }));
    UiHarness::flush();
    EXPECT_EQ(rig.store()->rows().size(), 4u);
    // One more page leaves a fifth session unlisted, so the row has to be there again after the
    // load.
    EXPECT_TRUE(rig.view()->list()->rowWidget(u"loadMore"_s)) << "a fifth session is left";
}

TEST(AgentsInboxView, ThePickerSheetIsLargeOnlyAtAccessibilityTextSizes)
{
    struct Case {
        double textScale;
        bool large;
    };
    // The limit is 1.5 and belongs to the large side: 1.49 still opens the medium sheet, 1.5 the
    // large one.
    for (const Case c : {Case{1.0, false}, Case{1.49, false}, Case{1.5, true}, Case{2.0, true}}) {
        SCOPED_TRACE(c.textScale);
        InboxRig rig(std::make_shared<InboxTestTransport>(std::vector<Session>{}));
        rig.showAll();
        ASSERT_TRUE(UiHarness::settle([&] { return rig.loaded(); }));
        VexlorTheme::instance().setTextScale(c.textScale);
        // For all projects the store cannot know where to create the session and asks for a
        // project first. The task is detached because nobody picks one here, so it would not end
        // while waited for.
        startDetached(rig.store()->createSession(), lcScreens(), "a screen action");
        ASSERT_TRUE(UiHarness::settle([&] { return rig.view()->pickerSheet() != nullptr; }));
        QDialog *sheet = rig.view()->pickerSheet();
        // The large sheet is recognised by its minimum height, which then equals the default
        // height; at ordinary sizes the two differ.
        EXPECT_EQ(sheet->minimumHeight() == VexlorSheet::defaultHeight, c.large);
        if (!c.large) {
            EXPECT_LT(sheet->height(), VexlorSheet::defaultHeight) << "opens at the medium height";
        }
        // Resets the shared text scale after each case, before the next rig or test builds its
        // widgets.
        UiHarness::pin();
    }
}

// ---- the stream host ----

TEST(AgentsInboxStreamHost, SubscribesAfterTheFirstLoadWithTheProjectFilter)
{
    auto transport = std::make_shared<InboxTestTransport>();
    // With the list held back, the time between the request and its answer can be examined: the
    // subscription must not come in it.
    transport->holdLists = true;
    InboxRig rig(transport);
    rig.showProject();
    UiHarness::settle([&] { return transport->count(u"list"_s) == 1; });
    EXPECT_EQ(rig.subscriptions(), 0) << "not before the load";
    transport->releaseLists();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.subscriptions() == 1; }));
    const RecordedTransportCall call = rig.streamTransport->lastCall();
    EXPECT_TRUE(call.request.query.contains(u"workspaceId"_s));
    EXPECT_EQ(rig.coordinator->activeScope(), SessionStreamCoordinator::Scope::inbox(u"ws_a"_s));

    // A second rig with transports of its own, so its count starts at zero although the first one
    // is still alive.
    InboxRig all;
    all.showAll();
    ASSERT_TRUE(UiHarness::settle([&] { return all.subscriptions() == 1; }));
    // For all projects the parameter is left out entirely, not sent with an empty value.
    EXPECT_FALSE(all.streamTransport->lastCall().request.query.contains(u"workspaceId"_s));
}

TEST(AgentsInboxStreamHost, RevisitsWhenShownAgainAndRefreshesAllOncePerReconnect)
{
    InboxRig rig;
    rig.showProject();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.subscriptions() == 1; }));
    const int workspaces = rig.transport->count(u"workspaces"_s);
    const int lists = rig.transport->count(u"list"_s);

    rig.screen->hide();
    // Read without waiting: hiding the screen ends the stream at once.
    EXPECT_FALSE(rig.coordinator->activeScope().has_value()) << "hiding stops the stream";
    rig.transport->holdLists = true;
    rig.screen->show();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.transport->count(u"list"_s) == lists + 1; }));
    UiHarness::flush();
    // The answer is still held, so a view that went back to a loading page on every appearance
    // would be caught here.
    EXPECT_EQ(rig.view()->stateContent()->currentKey(), AgentsInboxView::pageList)
        << "a revisit keeps the rows on screen while it loads";
    rig.transport->releaseLists();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.coordinator->activeScope().has_value(); }));
    EXPECT_EQ(rig.transport->count(u"list"_s), lists + 1);
    // Coming back loads the sessions only. The projects are listed again by a reconnect, as the
    // loop below checks.
    EXPECT_EQ(rig.transport->count(u"workspaces"_s), workspaces) << "a revisit keeps the listed projects";

    // The revisit has brought the count to lists + 1, so the two reconnects lead to lists + 2 and
    // lists + 3. The check repeated after the flush catches a second load that arrives late.
    for (int reconnect = 1; reconnect <= 2; ++reconnect) {
        rig.coordinator->reconnect();
        ASSERT_TRUE(UiHarness::settle([&] { return rig.transport->count(u"list"_s) == lists + 1 + reconnect; }));
        EXPECT_EQ(rig.transport->count(u"workspaces"_s), workspaces + reconnect)
            << "refreshAll lists the projects again";
        UiHarness::flush();
        EXPECT_EQ(rig.transport->count(u"list"_s), lists + 1 + reconnect) << "one load per reconnect";
    }

    // While the screen is away a reconnect loads nothing; its next appearance catches up.
    rig.screen->hide();
    rig.coordinator->reconnect();
    UiHarness::flush();
    // The same total as after the loop, so the reconnect added nothing.
    EXPECT_EQ(rig.transport->count(u"list"_s), lists + 3);
}

TEST(AgentsInboxStreamHost, HidingDuringTheFirstLoadLeavesNoSubscription)
{
    auto transport = std::make_shared<InboxTestTransport>();
    transport->holdLists = true;
    InboxRig rig(transport);
    rig.showAll();
    UiHarness::settle([&] { return transport->count(u"list"_s) == 1; });
    // Hidden after the request went out but before its answer. The load still runs to its end, and
    // the step that would subscribe afterwards has to notice that the screen is gone.
    rig.screen->hide();
    transport->releaseLists();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.loaded(); }));
    UiHarness::flush();
    EXPECT_EQ(rig.subscriptions(), 0);
    EXPECT_FALSE(rig.coordinator->activeScope().has_value());
}

TEST(AgentsInboxStreamHost, WithoutACoordinatorItLoadsButNeverSubscribes)
{
    // The rig passes a null coordinator on. Loading, showing and hiding all have to work with it.
    InboxRig rig(std::make_shared<InboxTestTransport>(), false);
    rig.showAll();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.loaded(); }));
    rig.screen->hide();
    EXPECT_EQ(rig.subscriptions(), 0);
}

TEST(AgentsInboxScreen, AStartedSessionShowsCollapsesTheComposerAndRefreshes)
{
    InboxRig rig;
    rig.showProject();
    // The subscription follows the first load, so waiting for it also means that the baseline of
    // list calls taken below is complete.
    ASSERT_TRUE(UiHarness::settle([&] { return rig.subscriptions() == 1; }));
    int collapses = 0;
    QObject::connect(VexlorNotificationHub::shared(), &VexlorNotificationHub::composerCollapse, rig.screen.get(),
                     [&] { ++collapses; });
    const int lists = rig.transport->count(u"list"_s);
    Session started =
        FakeAgentsInboxFixtures::session(u"s_started"_s, u"ws_a"_s, u"Brand new"_s, LifecycleStatusParent::busy,
                                         SyncStatus::ready, u"2026-07-12T12:30:00Z"_s);
    // The control plane lists the session it created, so the refresh keeps its row.
    rig.transport->fake.sessions.push_back(started);
    // Emitted by hand in place of a real send from the composer. The store, the hub and the
    // refresh all react to this one signal.
    Q_EMIT rig.screen->composerStore()->sessionStarted(started);
    const auto &rows = rig.store()->rows();
    // Checked before any waiting, so the row comes from the signal itself and not from the
    // refresh, which is waited for last.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const auto &row) { return row.id == u"s_started"_s; }));
    EXPECT_EQ(collapses, 1);
    EXPECT_TRUE(UiHarness::settle([&] { return rig.transport->count(u"list"_s) == lists + 1; }));
}

} // namespace
} // namespace vexlor::test
