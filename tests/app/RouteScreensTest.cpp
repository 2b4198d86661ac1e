/*
 * Builds screens through the composition root of an app rig and checks what a user of the window
 * would meet. The first test goes through a table of routes and compares each screen's id and
 * loaded text. The others reach into a screen's store, emit its signals or run its tasks, and then
 * read the navigation path or a store that the root shares between screens. Most emitted signals
 * are checked at once, while opening a session is checked only after the pending events have been
 * flushed.
 */
#include "tests/app/AppTestRig.h"

#include "VexlorOS/inbox/AgentsInboxStore.h"
#include "VexlorOS/projects/AddRepoStore.h"
#include "VexlorOS/projects/ProjectSettingsStore.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/screens/AgentsInboxScreen.h"
#include "VexlorOS/screens/ProjectSettingsView.h"
#include "VexlorOS/screens/session/ComposerView.h"
#include "VexlorOS/screens/session/ConversationScreen.h"
#include "VexlorOS/shell/RootShellView.h"

#include "tests/support/RunTask.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QVBoxLayout>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

// One route's screen, shown at window size in a host of its own.
struct ShownScreen {
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    // A plain pointer, since the host owns the screen once the layout has taken it; it must not be
    // used after the host is gone.
    QWidget *screen;

    // Members are initialised in declaration order, so the host exists before the root builds the
    // screen.
    ShownScreen(FeatureCompositionRoot *root, const AppRoute &route) : screen(root->destination(route, {}))
    {
        auto *layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Adding the screen to the host's layout makes it a child of the host, which then deletes
        // it.
        layout->addWidget(screen);
        host->resize(900, 700);
        host->show();
    }
    // A row's accessible name starts with its title: a text counts when shown alone or in a name.
    bool shows(const QString &text) const
    {
        const QStringList texts = visibleTexts(host.get());
        // The comma and space keep a longer word from counting: "Memory" matches "Memory" and
        // "Memory, on", but not "Memory limit".
        return std::any_of(texts.begin(), texts.end(),
                           [&](const QString &shown) { return shown == text || shown.startsWith(text + u", "_s); });
    }
};

// Looks only at the rows the store holds at this moment; it starts no load, so callers load or
// settle first.
bool hasRow(WorkspacesStore *store, const QString &workspaceId)
{
    const auto &rows = store->rows();
    return std::any_of(rows.begin(), rows.end(), [&](const WorkspaceRowModel &row) { return row.id == workspaceId; });
}

} // namespace

// Every route of the window builds its own screen over the sample data: the screen's id and a text
// that only arrives from the sample services once the screen has loaded.
TEST(RouteScreens, EveryRouteShowsItsRealScreenOnTheSampleData)
{
    UiHarness::pin();
    const QString project = CompositionFixtures::workspaceId;
    const QString projectName = CompositionFixtures::workspaceDisplayName;
    const QString session = CompositionFixtures::sessionId;
    struct Case {
        AppRoute route;
        QString text;
    };
    const std::vector<Case> cases{
        {AppRoute::Workspaces{}, projectName},
        {AppRoute::AddRepo{}, u"Add a Project"_s},
        {AppRoute::SessionsAll{}, u"Inbox polish"_s},
        {AppRoute::SessionsRepo{project, projectName}, u"Inbox polish"_s},
        {AppRoute::Conversation{session}, u"Tighten the agents list density."_s},
        {AppRoute::Subagent{session, CompositionFixtures::subagentId}, u"Two snapshot tests pin the old row height."_s},
        {AppRoute::Context{session, std::nullopt}, u"Context now (used)"_s},
        {AppRoute::SessionInfo{session}, session},
        {AppRoute::Automations{}, u"Morning docs"_s},
        {AppRoute::AutomationEdit{CompositionFixtures::automationId, std::nullopt}, u"Summarize overnight changes."_s},
        {AppRoute::Settings{}, u"Appearance"_s},
        {AppRoute::KeyOnboard{}, u"Vexlor AI API key"_s},
        {AppRoute::ProjectSettings{project, projectName}, u"Memory"_s},
    };
    // Compares only the counts: a screen id added without a case fails here, but a route listed
    // twice in place of another would not.
    ASSERT_EQ(cases.size(), CompositionFixtures::allScreenIDs().size()) << "one case per route";
    for (const Case &c : cases) {
        // A new rig for each case keeps one screen's loaded state from helping the next. It is
        // declared before the shown screen, so the screen is destroyed first, while the root it
        // was built from still lives.
        AppRig rig;
        const std::string name = toRaw(c.route.screenID()).toStdString();
        ShownScreen shown(rig.root(), c.route);
        EXPECT_EQ(RootShellView::screenIdOf(shown.screen), toRaw(c.route.screenID())) << name;
        // The text comes from an asynchronous load, so it is awaited with a condition instead of
        // being looked for once; on failure the message lists what was visible.
        EXPECT_TRUE(UiHarness::settle([&] { return shown.shows(c.text); }))
            << name << " shows \"" << c.text.toStdString()
            << "\"; it shows: " << visibleTexts(shown.host.get()).join(u" | "_s).toStdString();
        UiHarness::flush();
        UiHarness::shoot(shown.host.get(), u"route-"_s + toRaw(c.route.screenID()));
    }
}

TEST(RouteScreens, TheProjectsListAndTheStartPaneCarryAComposer)
{
    AppRig rig;
    ShownScreen shown(rig.root(), AppRoute::Workspaces{});
    auto *strip = UiHarness::find(shown.screen, u"workspaces.startComposer"_s);
    ASSERT_NE(strip, nullptr);
    auto *composer = strip->findChild<ComposerView *>();
    ASSERT_NE(composer, nullptr);
    // Finding the composer proves only that it was built, as hidden children are found too; its
    // visibility has to be awaited.
    EXPECT_TRUE(UiHarness::settle([&] { return composer->isVisible(); })) << "shown once the projects are listed";

    auto *store = new ComposerStore(rig.root()->composerTransport());
    std::unique_ptr<QWidget> paneComposer(rig.root()->makeComposerView(store));
    // The view needs the store when it is made, so the store can be given its parent only
    // afterwards. From here the view deletes it.
    store->setParent(paneComposer.get());
    EXPECT_NE(qobject_cast<ComposerView *>(paneComposer.get()), nullptr);
}

TEST(RouteScreens, SessionsScreensOpenSessionsAfterTheEventAndOfferProjectSettingsOnlyForOneProject)
{
    AppRig rig;
    AppNavigationController *navigation = rig.navigation();
    std::unique_ptr<QWidget> all(rig.root()->destination(AppRoute::SessionsAll{}, {}));
    auto *allScreen = qobject_cast<AgentsInboxScreen *>(all.get());
    ASSERT_NE(allScreen, nullptr);
    Q_EMIT allScreen->store()->openProjectSettings();
    // A push could be waiting in the event queue, so the events run before the path is taken to be
    // empty.
    UiHarness::flush();
    EXPECT_TRUE(navigation->path().empty()) << "no project, no project settings";

    Q_EMIT allScreen->store()->openSession(CompositionFixtures::sessionId);
    EXPECT_TRUE(navigation->path().empty()) << "the push waits until the event is handled";
    // The path is read on both sides of the flush: empty straight after the signal, then holding
    // exactly the conversation's route.
    UiHarness::flush();
    EXPECT_EQ(navigation->path(), AppRoutePath{AppRoute::Conversation{CompositionFixtures::sessionId}});

    // Emptied so that the comparison below sees only the route pushed by the second screen.
    navigation->setPath({});
    std::unique_ptr<QWidget> repo(rig.root()->destination(AppRoute::SessionsRepo{u"ws_a"_s, u"vexlor-ios"_s}, {}));
    auto *repoScreen = qobject_cast<AgentsInboxScreen *>(repo.get());
    ASSERT_NE(repoScreen, nullptr);
    Q_EMIT repoScreen->store()->openProjectSettings();
    // Read without a flush, so this push has to happen while the signal is being emitted, unlike
    // the one that opens a session.
    EXPECT_EQ(navigation->path(), (AppRoutePath{AppRoute::ProjectSettings{u"ws_a"_s, u"vexlor-ios"_s}}));

    // The screen the root builds for a host of its own: a project without a name is named by its id.
    navigation->setPath({});
    std::unique_ptr<AgentsInboxScreen> inbox(rig.root()->makeInboxScreen(u"ws_a"_s, std::nullopt));
    Q_EMIT inbox->store()->openProjectSettings();
    EXPECT_EQ(navigation->path(), (AppRoutePath{AppRoute::ProjectSettings{u"ws_a"_s, u"ws_a"_s}}));
}

TEST(RouteScreens, AFreshAddAProjectFlowForgetsTheProjectOfAnEarlierAttach)
{
    AppRig rig;
    // The root hands out one store for the add-a-project views built below, which is how values
    // from an earlier attach could reach a later flow.
    AddRepoStore *store = rig.root()->addRepoStore();
    std::unique_ptr<QWidget> attach(rig.root()->makeAttachRepoView(u"ws_a"_s, u"acme/app"_s, nullptr));
    EXPECT_EQ(RootShellView::screenIdOf(attach.get()), u"S-ADD-REPO"_s);
    EXPECT_EQ(store->attachWorkspaceId, std::optional<QString>(u"ws_a"_s));
    EXPECT_EQ(store->preferredRepoFullName, std::optional<QString>(u"acme/app"_s));

    // Building the route's screen is enough to clear both values; nothing has to be shown or
    // loaded.
    std::unique_ptr<QWidget> route(rig.root()->destination(AppRoute::AddRepo{}, {}));
    EXPECT_FALSE(store->attachWorkspaceId.has_value());
    EXPECT_FALSE(store->preferredRepoFullName.has_value());

    // Fills the store again, since the route above has already emptied it and the last check would
    // otherwise pass without the sheet clearing anything. The view itself is not needed and is
    // deleted later by the event loop.
    rig.root()->makeAttachRepoView(u"ws_b"_s, std::nullopt, nullptr)->deleteLater();
    std::unique_ptr<QWidget> sheet(rig.root()->makeAddProjectView({}, nullptr));
    EXPECT_EQ(RootShellView::screenIdOf(sheet.get()), u"S-ADD-REPO"_s);
    EXPECT_FALSE(store->attachWorkspaceId.has_value());
}

TEST(RouteScreens, ArchivingAProjectFromItsSettingsLeavesTheProjectsWithoutItsRowThenReloads)
{
    // Declared before the rig because the logging service in it writes here for as long as the rig
    // lives.
    QStringList log;
    CompositionParts parts = FeatureCompositionRoot::sampleParts();
    parts.workspacesService = std::make_shared<LoggingWorkspacesService>(log);
    AppRig rig(std::move(parts));
    WorkspacesStore *projects = rig.root()->workspacesStore();
    runTask(projects->load(true));
    ASSERT_TRUE(hasRow(projects, u"ws_a"_s));
    // Two routes lie on the path, so the checks below can tell a return to the projects root from
    // a single step back, which would leave one route.
    rig.navigation()->setPath({AppRoute::SessionsAll{}, AppRoute::ProjectSettings{u"ws_a"_s, u"vexlor-ios"_s}});
    std::unique_ptr<QWidget> page(rig.root()->destination(AppRoute::ProjectSettings{u"ws_a"_s, u"vexlor-ios"_s}, {}));
    auto *view = qobject_cast<ProjectSettingsView *>(page.get());
    ASSERT_NE(view, nullptr);

    bool rowGoneBeforeReload = false;
    // While the log is empty the service has not been asked again, so a row missing then was
    // removed by the store itself and not by a reload. The page is the connection's context, so
    // the connection ends with it.
    QObject::connect(projects, &WorkspacesStore::rowsChanged, page.get(), [&] {
        if (log.isEmpty())
            rowGoneBeforeReload = !hasRow(projects, u"ws_a"_s);
    });
    // The first load was logged too; left in place, it would keep the handler above from ever
    // noting the row and would spoil the count of one reload.
    log.clear();
    runTask(view->store()->archive());
    EXPECT_TRUE(rig.navigation()->root().is<AppRoute::Workspaces>());
    EXPECT_TRUE(rig.navigation()->path().empty());
    ASSERT_TRUE(UiHarness::settle([&] { return log.size() == 1; })) << "one reload of the projects";
    UiHarness::flush();
    EXPECT_TRUE(rowGoneBeforeReload);
    // Checked again after the reload, whose answer must neither bring the archived project back
    // nor take the other one away.
    EXPECT_FALSE(hasRow(projects, u"ws_a"_s));
    EXPECT_TRUE(hasRow(projects, u"ws_b"_s));
}

// The conversation's own navigation: its context ring opens the context screen of the session,
// and archiving it calls the shell's hook, then takes its route off the path.
TEST(RouteScreens, AConversationOpensItsContextAndLeavesThePathWhenArchived)
{
    AppRig rig;
    AppNavigationController *navigation = rig.navigation();
    const QString session = CompositionFixtures::sessionId;
    // Two routes below the conversation show that archiving takes off one entry and does not empty
    // the path.
    const AppRoutePath underneath{AppRoute::Automations{}, AppRoute::AutomationEdit{u"auto_1"_s, std::nullopt}};
    std::unique_ptr<QWidget> page(rig.root()->destination(AppRoute::Conversation{session}, {}));
    auto *screen = qobject_cast<ConversationScreen *>(page.get());
    ASSERT_NE(screen, nullptr);
    ConversationStore *store = screen->store();

    navigation->setPath(underneath);
    // The conversation is not on the path here: the context route simply goes on top of whatever
    // is there, making three entries out of two.
    store->requestContext();
    AppRoutePath withContext = underneath;
    withContext.push_back(AppRoute::Context{session, std::nullopt});
    EXPECT_EQ(navigation->path(), withContext);

    struct Case {
        const char *name;
        bool hook;
    };
    for (const Case &c : {Case{"without the shell's hook", false}, Case{"with the shell's hook", true}}) {
        SCOPED_TRACE(c.name);
        AppRoutePath open = underneath;
        open.push_back(AppRoute::Conversation{session});
        navigation->setPath(open);
        // Stays empty when the hook does not run. When it does, it holds the path's length at that
        // moment: 3 with the conversation still on it, 2 if the route had already gone.
        std::optional<size_t> pathAtHook;
        // Made anew in each round and declared after the value the hook writes, so the connection
        // is cut before that value goes out of scope.
        QObject shell;
        if (c.hook)
            QObject::connect(rig.root(), &ShellComposition::sessionArchived, &shell,
                             [&] { pathAtHook = navigation->path().size(); });
        Q_EMIT store->archived();
        EXPECT_EQ(navigation->path(), underneath) << "exactly the conversation's route goes";
        EXPECT_EQ(pathAtHook, c.hook ? std::optional<size_t>(open.size()) : std::nullopt) << "the hook runs first";
    }
}
