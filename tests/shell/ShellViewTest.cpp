/*
 * Drives the shell window, its toolbar and its start pane with clicks, deep links and direct calls
 * over sample data and fakes, and checks screens, selection and accessible names. Tests of the
 * whole window build a ShellRun, which owns an environment and the shell made from it; the actions
 * menu and local setup tests put together just a toolbar or a start pane. Effects that may arrive
 * later are awaited with UiHarness::settle, while a check placed directly after a call requires
 * the effect to happen within that call.
 */
#include "VexlorOS/app/AppEnvironment.h"
#include "VexlorOS/app/CompositionFixtures.h"
#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/fixtures/FakeAgentsInboxTransport.h"
#include "VexlorOS/fixtures/FakeComposerTransport.h"
#include "VexlorOS/fixtures/FakeConversationTransport.h"
#include "VexlorOS/inbox/AgentsInboxStore.h"
#include "VexlorOS/inbox/SessionStartCoordinator.h"
#include "VexlorOS/local_runtime/LocalAgentEngine.h"
#include "VexlorOS/local_runtime/LocalWorkspaceBindings.h"
#include "VexlorOS/navigation/AppNavigationController.h"
#include "VexlorOS/platform/FolderChoosing.h"
#include "VexlorOS/platform/UserDefaults.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/screen_context/SessionChrome.h"
#include "VexlorOS/screens/session/ContextDetailsView.h"
#include "VexlorOS/screens/session/ContextRingView.h"
#include "VexlorOS/sessions/ComposerStore.h"
#include "VexlorOS/sessions/ContextStore.h"
#include "VexlorOS/shell/RootShellView.h"
#include "VexlorOS/shell/SidebarHost.h"
#include "VexlorOS/shell/SidebarRow.h"
#include "VexlorOS/shell/SidebarView.h"
#include "VexlorOS/shell/StartPane.h"
#include "VexlorOS/shell/WindowToolbar.h"

#include "tests/support/FocusIndication.h"
#include "tests/support/ManualWaits.h"
#include "tests/support/RunTask.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Owns one environment and the window built on its composition. Each instance makes its own pair,
// so a test that needs an untouched window creates another ShellRun.
struct ShellRun {
    std::unique_ptr<AppEnvironment> environment = AppEnvironment::makeUITest();
    std::unique_ptr<RootShellView> shell;

    ShellRun()
    {
        UiHarness::pin();
        shell = std::make_unique<RootShellView>(environment->composition());
        shell->resize(1100, 760);
        shell->show();
        // The sidebar rows may come after show(), so the constructor waits for the demo session's
        // row. The outcome of the wait is not passed on: sessionRow still returns null if the row
        // did not appear.
        UiHarness::settle([&] { return sessionRow(FakeConversationFixtures::session().title.value_or(QString())); });
    }
    // The shell has to go before the environment whose composition it was built on. The member
    // order alone would give the same result; the explicit reset keeps it if the members are
    // reordered.
    ~ShellRun() { shell.reset(); }

    AppNavigationController *navigation() const { return environment->navigation(); }

    // A row counts as a session row only if it has a dot, so another row with the same title is
    // passed over. The first match wins, hidden or not, and null means there is none.
    SidebarRow *sessionRow(const QString &title) const
    {
        for (SidebarRow *row : shell->findChildren<SidebarRow *>())
            if (row->title() == title && row->dot())
                return row;
        return nullptr;
    }
    // Unlike sessionRow, this leaves out hidden rows. A widget in a window that is not shown is
    // never visible, so the count is meaningful only after show().
    int sessionRowCount() const
    {
        int count = 0;
        for (SidebarRow *row : shell->findChildren<SidebarRow *>())
            count += row->dot() && row->isVisible() ? 1 : 0;
        return count;
    }
};

// Gives every folder request the same preset answer and counts the requests, so a test can tell
// that the folder was asked for exactly once.
class RecordingChooser final : public FolderChoosing {
public:
    explicit RecordingChooser(std::optional<QString> answer) : answer(std::move(answer)) {}
    QCoro::Task<std::optional<QString>> chooseFolder(FolderChoiceRequest) override
    {
        ++calls;
        // Returns a copy, so the preset answer is still there for a further request.
        co_return std::optional<QString>(answer);
    }
    std::optional<QString> answer;
    int calls = 0;
};

} // namespace

TEST(ShellView, TheSampleRunListsProjectsWithSessionsAndOpensOneFromTheSidebar)
{
    ShellRun run;
    EXPECT_EQ(run.shell->topScreenID(), u"S-WORKSPACES"_s);
    // A project of the sample data holds the demo session: auto-expanded, three rows and "More".
    const QString demoTitle = *FakeConversationFixtures::session().title;
    SidebarRow *demo = run.sessionRow(demoTitle);
    ASSERT_NE(demo, nullptr);
    EXPECT_NE(run.shell->findChild<QWidget *>(u"sidebar.project.ws_a"_s), nullptr);

    QTest::mouseClick(demo, Qt::LeftButton);
    // The selection may follow the click with a delay. ASSERT is needed because the next line
    // dereferences the optional.
    ASSERT_TRUE(UiHarness::settle([&] { return run.shell->routeState().selectedSessionId.has_value(); }));
    EXPECT_EQ(*run.shell->routeState().selectedSessionId, CompositionFixtures::sessionId);
    EXPECT_EQ(run.shell->startWorkspaceId(), std::optional<QString>(CompositionFixtures::workspaceId));
    EXPECT_EQ(run.shell->topScreenID(), u"S-CONVERSATION"_s);
    UiHarness::shoot(run.shell.get(), u"shell-conversation"_s);
}

// The expected counts come from the inbox rows, not from fixed numbers. If the project had 5
// sessions, 3 would show at first, "More" would add 5 - 3 = 2, and the "More" row would then be
// gone.
TEST(ShellView, ThreeSessionsPerProjectThenMore)
{
    ShellRun run;
    const QString project = CompositionFixtures::workspaceId;
    int inProject = 0;
    for (const AgentsInboxRowModel &row : run.shell->sidebarHost()->inbox()->rows())
        inProject += row.workspaceId == project ? 1 : 0;
    // With three sessions or fewer there would be nothing for "More" to reveal, and the rest of
    // the test would prove nothing.
    ASSERT_GT(inProject, 3) << "the sample project holds more than three sessions";
    auto *more = UiHarness::find<SidebarRow>(run.shell.get(), u"sidebar.more."_s + project);
    ASSERT_NE(more, nullptr);
    const int before = run.sessionRowCount();
    QTest::mouseClick(more, Qt::LeftButton);
    // Compares with the count before the click because visible session rows of other projects are
    // counted too; only the growth belongs to this project.
    ASSERT_TRUE(UiHarness::settle([&] { return run.sessionRowCount() == before + inProject - 3; }));
    EXPECT_EQ(run.shell->findChild<QWidget *>(u"sidebar.more."_s + project), nullptr);
}

TEST(ShellView, DeepLinksShowTheirScreenOnAFreshWindowEach)
{
    for (const CompositionFixtures::DeepLinkCase &c : CompositionFixtures::deepLinkCases()) {
        // A new window for each link keeps the selection and path left by one link from deciding
        // the screen of the next.
        ShellRun run;
        run.environment->openURL(QUrl(c.url));
        UiHarness::flush();
        EXPECT_EQ(run.shell->topScreenID(), toRaw(c.expectedScreen)) << c.name.toStdString();
    }
}

TEST(ShellView, ADeselectTickClearsTheSelectionAndTheChrome)
{
    ShellRun run;
    run.environment->openURL(QUrl(u"vexloros://session/sess_1"_s));
    UiHarness::flush();
    ASSERT_EQ(run.shell->topScreenID(), u"S-CONVERSATION"_s);
    // Sets a title by hand so that there is surely something to clear; otherwise the title check
    // below could pass on a chrome that was empty all along.
    run.shell->sessionChrome()->setTitle(u"Demo"_s);
    run.navigation()->deselectSession();
    // No flush or settle stands between the deselect and these checks, so selection, title and
    // start pane must all have changed by the time deselectSession returns.
    EXPECT_FALSE(run.shell->routeState().selectedSessionId.has_value());
    EXPECT_FALSE(run.shell->sessionChrome()->title().has_value());
    EXPECT_NE(run.shell->startPane(), nullptr);
}

TEST(ShellView, ChromeMenuFollowsTheConversationAndReadsItsActionsWhenChosen)
{
    SessionChrome chrome;
    WindowToolbar toolbar(&chrome, [] {});
    int interrupted = 0;
    QObject::connect(&chrome, &SessionChrome::interruptRequested, [&] { ++interrupted; });
    struct Case {
        bool canInterrupt;
        bool archiving;
        QStringList items;
        bool archiveEnabled;
    };
    // Interrupt is listed only while it is possible, whereas Archive session stays listed during
    // archiving and is merely disabled. Its index therefore moves from 0 to 1 when Interrupt
    // appears, which is why the check below looks it up by text.
    const std::vector<Case> cases{
        {false, false, {u"Archive session"_s, u"Session info"_s}, true},
        {true, false, {u"Interrupt"_s, u"Archive session"_s, u"Session info"_s}, true},
        {true, true, {u"Interrupt"_s, u"Archive session"_s, u"Session info"_s}, false},
    };
    for (const Case &c : cases) {
        chrome.setCanInterrupt(c.canInterrupt);
        chrome.setIsArchiving(c.archiving);
        chrome.setHasActions(true);
        // The caller owns the menu that buildActionsMenu returns, and each call reflects the
        // chrome as it is at that moment, so the menu is built after the setters.
        std::unique_ptr<QMenu> menu(toolbar.buildActionsMenu());
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << action->text();
        EXPECT_EQ(texts, c.items);
        EXPECT_EQ(menu->actions().at(texts.indexOf(u"Archive session"_s))->isEnabled(), c.archiveEnabled);
    }
    // Chosen after the conversation left: the action is gone, nothing runs.
    std::unique_ptr<QMenu> menu(toolbar.buildActionsMenu());
    // The last case left canInterrupt on, so the first action of this menu is Interrupt. Resetting
    // the chrome between building and triggering shows that the action looks at the chrome when
    // chosen, not when the menu was made.
    chrome.reset();
    menu->actions().front()->trigger();
    EXPECT_EQ(interrupted, 0);
    // The toolbar itself is never shown here, so isVisible would be false whatever the controls
    // do. isVisibleTo asks whether they would show if the toolbar did.
    EXPECT_FALSE(toolbar.sessionControls()->isVisibleTo(&toolbar));
}

TEST(ShellView, TheToolbarRingShowsTheOpenSessionsContextAndOpensItsContextScreen)
{
    ShellRun run;
    EXPECT_EQ(run.shell->toolbar()->contextRing(), nullptr);
    QTest::mouseClick(run.sessionRow(*FakeConversationFixtures::session().title), Qt::LeftButton);
    // Waits for the ring to exist and to be visible, since the toolbar has none until a
    // conversation is open.
    ASSERT_TRUE(UiHarness::settle([&] {
        QWidget *ring = run.shell->toolbar()->contextRing();
        return ring && ring->isVisible();
    }));
    auto *ring = qobject_cast<ContextRingView *>(run.shell->toolbar()->contextRing());
    ASSERT_NE(ring, nullptr);
    ContextStore *store = run.shell->sessionChrome()->contextStore();
    EXPECT_EQ(ring->store(), store);
    EXPECT_EQ(ring->accessibleName(), u"Context usage"_s);
    EXPECT_EQ(ring->size(), QSize(WindowToolbar::ringFrame, WindowToolbar::ringFrame));
    EXPECT_TRUE(ring->isCompact());

    // Searches every top-level widget because the details can appear inside the shell or outside
    // it, and the test has to tell the two apart. Hidden views are ignored, so null means that no
    // details are on screen.
    auto shownDetails = [] {
        for (QWidget *top : QApplication::topLevelWidgets())
            for (ContextDetailsView *details : top->findChildren<ContextDetailsView *>())
                if (details->isVisible())
                    return details;
        // The cast gives both return statements the same type, which a lambda with a deduced
        // return type requires.
        return static_cast<ContextDetailsView *>(nullptr);
    };
    EXPECT_EQ(shownDetails(), nullptr);

    // The ring opens the context screen of the session as a route, in the detail pane.
    const QString sessionId = FakeConversationFixtures::session().id;
    QTest::mouseClick(ring, Qt::LeftButton);
    EXPECT_EQ(run.navigation()->path(), AppRoutePath{(AppRoute::Context{sessionId, std::nullopt})});
    ASSERT_TRUE(UiHarness::settle([&] { return shownDetails() != nullptr; }));
    EXPECT_EQ(run.shell->topScreenID(), u"S-CONTEXT"_s);
    EXPECT_TRUE(run.shell->isAncestorOf(shownDetails())) << "a page of the window, not a sheet";
    // The page works on a store of its own, so the flag by which the ring's store shows details
    // stays off.
    EXPECT_NE(shownDetails()->store(), store);
    EXPECT_FALSE(store->showDetails());
    run.navigation()->pop();
    ASSERT_TRUE(UiHarness::settle([&] { return shownDetails() == nullptr; }));
    EXPECT_EQ(run.shell->topScreenID(), u"S-CONVERSATION"_s);

    // A chrome filled without a way to the context screen: the ring shows its own details.
    ASSERT_EQ(run.shell->toolbar()->contextRing(), ring);
    // Turning the actions off removes the route to the context screen. The same click now sets
    // showDetails on the ring's own store and leaves the navigation path empty, and the details
    // appear outside the shell window.
    run.shell->sessionChrome()->setHasActions(false);
    QTest::mouseClick(ring, Qt::LeftButton);
    EXPECT_TRUE(store->showDetails());
    EXPECT_TRUE(run.navigation()->path().empty());
    ASSERT_TRUE(UiHarness::settle([&] { return shownDetails() != nullptr; }));
    EXPECT_FALSE(run.shell->isAncestorOf(shownDetails()));
    // These details are closed through the store's flag, not by popping a route, because none was
    // pushed.
    store->setShowDetails(false);
    ASSERT_TRUE(UiHarness::settle([&] { return shownDetails() == nullptr; }));

    // The conversation leaves: so does its ring.
    run.navigation()->deselectSession();
    EXPECT_EQ(run.shell->toolbar()->contextRing(), nullptr);
}

TEST(ShellView, SidebarToggleAndWidthLimits)
{
    ShellRun run;
    // The width is the sidebar's own: laying the split out anew leaves it; only a drag of the
    // divider changes it, within 220 to 420 (ShellDrawing drags it).
    QWidget *sidebar = run.shell->sidebarHost();
    EXPECT_EQ(sidebar->width(), RootShellView::defaultSidebarWidth);
    // Asks for a width below the lower limit of 220, and the next call for one above the upper
    // limit of 420. Neither may move the sidebar, not even to the nearest limit.
    run.shell->splitter()->setSizes({50, 1000});
    EXPECT_EQ(sidebar->width(), RootShellView::defaultSidebarWidth);
    run.shell->splitter()->setSizes({900, 100});
    EXPECT_EQ(sidebar->width(), RootShellView::defaultSidebarWidth);

    QTest::mouseClick(run.shell->toolbar()->sidebarToggle(), Qt::LeftButton);
    EXPECT_FALSE(run.shell->sidebarVisible());
    // The button's name tells what the next click will do, so it reads Show Sidebar while the
    // sidebar is hidden.
    EXPECT_EQ(run.shell->toolbar()->sidebarToggle()->accessibleName(), u"Show Sidebar"_s);
    QTest::mouseClick(run.shell->toolbar()->sidebarToggle(), Qt::LeftButton);
    EXPECT_TRUE(run.shell->sidebarVisible());
}

// Runs the same start twice from new objects: once choosing a folder, which leads to exactly one
// send, and once closing the sheet, which leads to none.
TEST(ShellView, ALocalStartWithoutAFolderOpensSetupAndSendsOnceAfterAFolderIsBound)
{
    for (const bool closeInstead : {false, true}) {
        // Declared first so that the directory outlives the settings file and the chooser's
        // answer, both of which point into it.
        QTemporaryDir scratch;
        auto environment = AppEnvironment::makeUITest();
        FeatureCompositionRoot *root = environment->composition();
        auto chooser = std::make_shared<RecordingChooser>(scratch.path());
        auto defaults = std::make_shared<UserDefaults>(scratch.filePath(u"settings.ini"_s));
        const VexlorGeneratedClient api = FeatureCompositionRoot::placeholderClient(root->credentials()).first;
        LocalAgentEngine engine(std::make_shared<LocalWorkspaceBindings>(defaults, chooser), api, root->credentials(),
                                LocalInferenceClient(QUrl(u"http://127.0.0.1:9"_s)));
        auto composer = std::make_shared<FakeComposerTransport>(
            FakeConversationFixtures::session(), FakeComposerFixtures::catalog(), FakeComposerFixtures::defaultModel());
        runTask(root->workspacesStore()->load(true));
        QStringList started;
        // Holds the pane's resend delay until the test releases it and records the intervals asked
        // for, so the test can look at the state before the send without depending on real time.
        ManualWaits resendWaits;
        // The lambda hands out a pointer to the local engine, so the engine has to be declared
        // before the starter and outlive it.
        SessionStartCoordinator starter(root->agentsInboxTransport(), composer, [&engine] { return &engine; });
        StartPane pane(
            root->workspacesStore(), &starter, std::nullopt, CompositionFixtures::workspaceId,
            [&](const QString &session, const QString &) { started << session; },
            [](const QString &, std::optional<QString>, std::function<void(std::optional<WorkspaceRowModel>)>) {
                return new QWidget;
            },
            20ms, nullptr, resendWaits.gated());
        pane.resize(800, 700); // room for the whole sheet
        pane.show();
        pane.configureComposer();
        ComposerStore *store = pane.composer();
        store->updateDraft(u"Run the tests"_s);
        // A local start in a project with no bound folder is what makes send() open the setup
        // sheet.
        store->setPendingStartRuntime(SessionRuntime::local);
        runTask(store->send());
        ASSERT_TRUE(pane.showsLocalSetup());
        EXPECT_EQ(pane.localSetupSheet()->windowTitle(), u"Set up This Computer"_s);
        // The fixed frame of every sheet of the window: where the window has room it opens at that
        // size and cannot be resized.
        const QSize sheetSize(VexlorSheet::defaultWidth, VexlorSheet::defaultHeight);
        VexlorSheet *sheet = pane.localSetupSheet();
        EXPECT_EQ(sheet->size(), sheetSize);
        EXPECT_EQ(sheet->minimumSize(), sheetSize);
        EXPECT_EQ(sheet->maximumSize(), sheetSize);
        // The attempt to enlarge the sheet has to fail: minimum and maximum size are equal, so Qt
        // clamps the new size back to them.
        sheet->resize(900, 900);
        EXPECT_EQ(sheet->size(), sheetSize);
        // Every stop of the sheet is a named control: its scrolling page is none.
        const std::vector<QWidget *> stops = tabOrder(sheet);
        EXPECT_GE(stops.size(), 2u);
        for (QWidget *stop : stops) {
            QAccessibleInterface *heard = QAccessible::queryAccessibleInterface(stop);
            EXPECT_TRUE(heard && !heard->text(QAccessible::Name).isEmpty())
                << "an unnamed stop: " << stop->metaObject()->className();
        }
        // Taken after the first send() so that the later checks count only what happens once the
        // sheet is open.
        const qint64 sendsBefore = composer->admitCalls;
        if (closeInstead) {
            QTest::mouseClick(pane.localSetupSheet()->closeButton(), Qt::LeftButton);
            ASSERT_TRUE(UiHarness::settle([&] { return !pane.showsLocalSetup(); }));
            // A send after the sheet waits out the resend delay first; none was asked for.
            EXPECT_TRUE(resendWaits.intervals().empty()) << "Close sends nothing";
            EXPECT_EQ(composer->admitCalls, sendsBefore);
            EXPECT_TRUE(started.isEmpty());
            continue;
        }
        auto *local = UiHarness::find<VexlorCompactRow>(pane.localSetupSheet(), u"localSetup.choose.local"_s);
        ASSERT_NE(local, nullptr);
        // Choosing the local runtime asks the chooser for a folder, binds the answer to the
        // project and then starts the resend delay. The send stays behind that delay until
        // releaseFirst.
        QTest::mouseClick(local, Qt::LeftButton);
        ASSERT_TRUE(UiHarness::settle([&] { return resendWaits.pendingCount() == 1; }));
        EXPECT_EQ(resendWaits.intervals(), std::vector{20ms});
        EXPECT_TRUE(started.isEmpty()) << "nothing is sent before the delay";
        EXPECT_EQ(chooser->calls, 1);
        EXPECT_TRUE(engine.bindings().folder(CompositionFixtures::workspaceId).has_value());
        resendWaits.releaseFirst();
        ASSERT_TRUE(UiHarness::settle([&] { return !started.isEmpty(); }));
        // Choosing a folder also ends the sheet, so this guards against a second send being
        // scheduled next to the first.
        EXPECT_EQ(resendWaits.intervals().size(), 1u) << "one send after the sheet";
        EXPECT_EQ(composer->admitCalls, sendsBefore + 1);
        EXPECT_EQ(started.size(), 1);
    }
}

TEST(ShellView, ArchivingASessionDeselectsOnlyTheSessionStillSelectedWhenTheRequestEnds)
{
    ShellRun run;
    run.environment->openURL(QUrl(u"vexloros://session/sess_1"_s));
    UiHarness::flush();
    ASSERT_EQ(run.shell->routeState().selectedSessionId, std::optional<QString>(u"sess_1"_s));
    SidebarView *sidebar = run.shell->sidebarHost()->view();

    // Another session: the selection stays.
    sidebar->archiveSessionRow(u"s_idle"_s);
    // The row leaving the inbox shows that the archive has taken effect. The flush after it gives
    // a mistaken deselect time to arrive before the selection is checked.
    ASSERT_TRUE(UiHarness::settle([&] {
        const auto &rows = run.shell->sidebarHost()->inbox()->rows();
        return std::none_of(rows.begin(), rows.end(), [](const AgentsInboxRowModel &r) { return r.id == u"s_idle"_s; });
    }));
    UiHarness::flush();
    EXPECT_EQ(run.shell->routeState().selectedSessionId, std::optional<QString>(u"sess_1"_s));

    // The selected one: deselected once the request has ended.
    sidebar->archiveSessionRow(u"sess_1"_s);
    ASSERT_TRUE(UiHarness::settle([&] { return !run.shell->routeState().selectedSessionId.has_value(); }));
    EXPECT_NE(run.shell->startPane(), nullptr);
}

TEST(ShellView, TheStartPaneNamesTheChosenProjectToAssistiveTechnologies)
{
    ShellRun run;
    StartPane *pane = run.shell->startPane();
    ASSERT_NE(pane, nullptr);
    auto *chooser = pane->findChild<QToolButton *>(u"startPane.projectChooser"_s);
    ASSERT_NE(chooser, nullptr);
    const std::vector<WorkspaceRowModel> rows = run.environment->composition()->workspacesStore()->rows();
    ASSERT_GE(rows.size(), 2u);
    // Asks for the name anew on every call, since it changes with the chosen project.
    const auto name = [&] { return QAccessible::queryAccessibleInterface(chooser)->text(QAccessible::Name); };
    EXPECT_EQ(name(), u"Start in project: "_s + rows[0].displayName);

    QTest::mouseClick(chooser, Qt::LeftButton);
    QMenu *menu = nullptr;
    ASSERT_TRUE(UiHarness::settle([&] {
        // The menu is looked up inside the wait because it may not exist until the click has been
        // handled.
        menu = chooser->findChild<QMenu *>();
        return menu && menu->isVisible();
    }));
    ASSERT_GE(menu->actions().size(), 2);
    // Menu entries are in the order of the store's rows, so action 1 stands for rows[1]. The pane
    // starts on rows[0], so this is a real change of project.
    menu->actions().at(1)->trigger();
    EXPECT_TRUE(UiHarness::settle([&] { return name() == u"Start in project: "_s + rows[1].displayName; }))
        << name().toStdString();
}

TEST(ShellView, TheToolbarSaysSampleDataOnlyWhileTheAppRunsOnIt)
{
    ShellRun run;
    auto *toolbar = run.shell->findChild<WindowToolbar *>();
    ASSERT_NE(toolbar, nullptr);
    ASSERT_NE(toolbar->sampleDataNotice(), nullptr);
    EXPECT_TRUE(toolbar->sampleDataNotice()->isVisible());
    EXPECT_EQ(toolbar->sampleDataNotice()->text(), u"Sample data"_s);

    // A toolbar of a composition that talks to a control plane keeps quiet.
    WindowToolbar plain(nullptr, [] {});
    // Without show() the notice would be invisible in any case and the check below could not fail.
    // The notice widget exists in this toolbar too and is merely hidden.
    plain.show();
    EXPECT_FALSE(plain.sampleDataNotice()->isVisible());
}
