#include "tests/app/AppTestRig.h"

#include "VexlorOS/app/AppEnvironment.h"
#include "VexlorOS/app/CompositionFixtures.h"
#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/app/HeldLinks.h"
#include "VexlorOS/app/VexlorOSApp.h"
#include "VexlorOS/client/InMemoryCredentialStore.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/fixtures/FakeSettingsService.h"
#include "VexlorOS/fixtures/FakeWorkspacesService.h"
#include "VexlorOS/navigation/AppNavigationController.h"
#include "VexlorOS/platform/DesktopEntryRegistration.h"
#include "VexlorOS/platform/PlatformLogging.h"
#include "VexlorOS/platform/UserDefaults.h"
#include "VexlorOS/platform/VexlorURLSchemeIntake.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/platform/ui/VexlorSystemBrowserHandoff.h"
#include "VexlorOS/projects/AddRepoStore.h"
#include "VexlorOS/screens/AddRepoView.h"
#include "VexlorOS/shell/RootShellView.h"

#include "tests/support/ManualWaits.h"
#include "tests/support/RunTask.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

// A sample environment whose settings and projects services the test can read, with a live
// browser hand-off whose sign-ins wait until their callback arrives.
struct LinkRun {
    // `expiryWait` waits out how long the hand-off waits for a return.
    explicit LinkRun(IntervalWait expiryWait = &sleepFor)
        : browser(std::make_shared<VexlorSystemBrowserHandoff>(
              [](const QUrl &) { return true; }, VexlorSystemBrowserHandoff::defaultExpiry, std::move(expiryWait)))
    {
    }

    std::shared_ptr<FakeSettingsService> settings = std::make_shared<FakeSettingsService>();
    std::shared_ptr<FakeWorkspacesService> projects = std::make_shared<FakeWorkspacesService>();
    std::shared_ptr<VexlorSystemBrowserHandoff> browser;
    AppRig rig{parts(), nullptr, browser};
    AppEnvironment *environment = rig.environment.get();

    CompositionParts parts() const
    {
        CompositionParts parts = FeatureCompositionRoot::sampleParts();
        parts.settingsService = settings;
        parts.workspacesService = projects;
        return parts;
    }

    // The link's completion tasks run after the event that delivered it.
    void open(const QString &url)
    {
        environment->openURL(QUrl(url));
        UiHarness::flush();
        UiHarness::flush();
    }

    qsizetype callsOf(const QString &operation) const { return settings->calls.count(operation); }
};

// The sample projects, completing a GitHub authorization as the control plane does: a state
// completes once, and a second completion of it fails because the state is used up.
class OnceOnlyProjects final : public FakeWorkspacesService {
public:
    OnceOnlyProjects()
        : FakeWorkspacesService(*std::static_pointer_cast<FakeWorkspacesService>(SampleData::workspacesService()))
    {
    }
    QCoro::Task<GithubConnectionStatus> completeGithubAuthorization(GithubAuthorizeCallback callback) override
    {
        completions << callback.state;
        if (completions.count(callback.state) > 1)
            throw VexlorAPIError(u"invalid_state"_s, u"Authorization state is unknown or used."_s, 400);
        co_return co_await FakeWorkspacesService::completeGithubAuthorization(std::move(callback));
    }
    QStringList completions;
};

} // namespace

TEST(SampleDeepLinks, AGithubCallbackLinkCompletesOnceThoughTheScreenItOpensCarriesItToo)
{
    auto projects = std::make_shared<OnceOnlyProjects>();
    CompositionParts parts = FeatureCompositionRoot::sampleParts();
    parts.workspacesService = projects;
    // The recording hand-off returns at once: as when the browser tab was left, and GitHub's own
    // redirect brings the callback through the app's scheme later.
    AppRig rig(parts);
    RootShellView window(rig.root());
    window.resize(1100, 760);
    window.show();
    AddRepoStore *store = rig.root()->workspaces().addRepoStore();
    runTask(store->beginGithubAuthorization());
    const QString state = store->pendingAuthState().value_or(QString());
    ASSERT_FALSE(state.isEmpty());

    rig.environment->openURL(
        QUrl(u"vexloros://github-callback?state="_s + state + u"&installation_id=101&setup_action=install"_s));
    // Queued after the link's own completion task: once it runs, that task has run too.
    bool linkHandled = false;
    QMetaObject::invokeMethod(
        window.window(), [&] { linkHandled = true; }, Qt::QueuedConnection);
    auto shownScreen = [&]() -> AddRepoView * {
        for (QWidget *top : QApplication::topLevelWidgets())
            for (AddRepoView *view : top->findChildren<AddRepoView *>())
                if (view->isVisible())
                    return view;
        return nullptr;
    };
    ASSERT_TRUE(UiHarness::settle([&] {
        AddRepoView *screen = shownScreen();
        return linkHandled && screen && screen->primaryFocused();
    }));
    EXPECT_EQ(window.topScreenID(), toRaw(AppScreenID::addRepo));
    EXPECT_EQ(projects->completions, QStringList{state});
    EXPECT_EQ(store->error(), std::nullopt);
    EXPECT_NE(store->flowState(), AddRepoFlowState::deniedCancelled);
    EXPECT_EQ(store->uiStep(), AddRepoUIStep::githubConnect);
    EXPECT_FALSE(visibleTexts(shownScreen()).contains(u"Authorization was cancelled or denied."_s));
}

TEST(SampleDeepLinks, TheTwelveLinksInARowShowTheirScreensAndCompleteNothing)
{
    const QString userFile = UserDefaults::standardFilePath();
    const QFileInfo before(userFile);
    LinkRun run;
    RootShellView window(run.environment->composition());
    window.resize(1100, 760);
    window.show();
    for (const CompositionFixtures::DeepLinkCase &c : CompositionFixtures::deepLinkCases()) {
        run.open(c.url);
        const QString id = toRaw(c.expectedScreen);
        // The window takes the routes of its frame off the path (the session, the two sheets): its
        // top screen, not the path's, is what the link shows.
        EXPECT_EQ(window.topScreenID(), id) << c.name.toStdString();
        // The screen itself is on show, with its own texts.
        QList<QWidget *> shown = window.findChildren<QWidget *>(id);
        shown.prepend(&window);
        const auto screen = std::find_if(shown.begin(), shown.end(), [&](QWidget *widget) {
            return widget->objectName() == id && widget->isVisible() && !visibleTexts(widget).isEmpty();
        });
        EXPECT_NE(screen, shown.end()) << c.name.toStdString();
    }
    // Links 2 and 3 carry states nobody asked for.
    EXPECT_EQ(run.callsOf(u"completeVexlorOAuth"_s), 0);
    EXPECT_FALSE(run.settings->completeGithubCalled);
    EXPECT_EQ(run.projects->connection, FakeWorkspacesService().connection);

    const QFileInfo after(userFile);
    EXPECT_EQ(after.exists(), before.exists());
    if (before.exists()) {
        EXPECT_EQ(after.lastModified(), before.lastModified());
    }
}

TEST(SampleDeepLinks, EachLinkOnAFreshEnvironmentShowsItsScreen)
{
    for (const CompositionFixtures::DeepLinkCase &c : CompositionFixtures::deepLinkCases()) {
        LinkRun run;
        run.open(c.url);
        EXPECT_EQ(run.environment->navigation()->topScreenID(), c.expectedScreen) << c.name.toStdString();
        const std::optional<AppRoute> expected = CompositionFixtures::expectedRoute(
            CompositionFixtures::parseCase(c.url, run.environment->deepLinkRouter()));
        ASSERT_TRUE(expected.has_value()) << c.name.toStdString();
        EXPECT_EQ(expected->screenID(), c.expectedScreen) << c.name.toStdString();
    }
}

TEST(SampleDeepLinks, ASignInCompletesOnceWithItsOwnStateAndNeverOnAReplayOrAnotherScheme)
{
    LinkRun run;
    SettingsStore *store = run.environment->composition()->settings().store();
    runTask(store->refreshCapabilities());
    startDetached(store->signInWithVexlor(), lcPlatform(), "sign-in");
    ASSERT_TRUE(UiHarness::settle([&] { return run.browser->isWaiting(); }));
    const QString state = *store->pendingVexlorOAuthState();

    // The same state on a web link is not a callback of this app.
    run.open(u"https://app.vexlor.invalid/oauth/callback?code=c1&state="_s + state);
    EXPECT_EQ(run.callsOf(u"completeVexlorOAuth"_s), 0);
    // A foreign state neither completes nor ends the waiting sign-in.
    run.open(u"vexloros://oauth/callback?code=c1&state=someone_else"_s);
    EXPECT_EQ(run.callsOf(u"completeVexlorOAuth"_s), 0);
    EXPECT_TRUE(run.browser->isWaiting());

    const QString callback = u"vexloros://oauth/callback?code=c1&state="_s + state;
    run.open(callback);
    ASSERT_TRUE(UiHarness::settle([&] { return run.callsOf(u"completeVexlorOAuth"_s) == 1; }));
    EXPECT_EQ(run.environment->navigation()->topScreenID(), AppScreenID::settings);

    run.open(callback);
    UiHarness::flush();
    EXPECT_EQ(run.callsOf(u"completeVexlorOAuth"_s), 1);
}

TEST(SampleDeepLinks, AStaleSignInLinkEndsNothingAndTheSignInCompletesWithItsOwn)
{
    LinkRun run;
    SettingsStore *store = run.environment->composition()->settings().store();
    runTask(store->refreshCapabilities());
    startDetached(store->signInWithVexlor(), lcPlatform(), "sign-in");
    ASSERT_TRUE(UiHarness::settle([&] { return run.browser->isWaiting(); }));
    const QString state = *store->pendingVexlorOAuthState();

    // A link from an older browser tab, and one without a state: neither is this sign-in's.
    run.open(u"vexloros://oauth/callback?code=c0&state=stale_tab"_s);
    run.open(u"vexloros://oauth/callback?code=c0"_s);
    EXPECT_EQ(run.callsOf(u"completeVexlorOAuth"_s), 0);
    EXPECT_EQ(store->vexlorAccount().phase, VexlorAccountPhase::authorizing);
    EXPECT_EQ(store->error(), std::nullopt);
    EXPECT_EQ(store->pendingVexlorOAuthState(), state);
    EXPECT_TRUE(run.browser->isWaiting());

    // Its own callback completes it.
    run.open(u"vexloros://oauth/callback?code=c1&state="_s + state);
    ASSERT_TRUE(UiHarness::settle([&] { return store->vexlorAccount().phase == VexlorAccountPhase::authenticated; }));
    EXPECT_EQ(run.callsOf(u"completeVexlorOAuth"_s), 1);
    EXPECT_EQ(store->error(), std::nullopt);

    // Signed in, a link without a state leaves the account as it is.
    run.open(u"vexloros://oauth/callback?code=c2"_s);
    UiHarness::flush();
    EXPECT_EQ(store->vexlorAccount().phase, VexlorAccountPhase::authenticated);
    EXPECT_EQ(store->error(), std::nullopt);
    EXPECT_EQ(run.callsOf(u"completeVexlorOAuth"_s), 1);
}

// The hand-off stops waiting for the browser after its expiry, and the window leaves
// "Authorizing…". A user who finishes in the browser after that is still signed in (or connected)
// by the return, which carries the state of the last authorization the flow started; one started
// after it takes over, and the older return then completes nothing.
TEST(SampleDeepLinks, AReturnAfterTheWaitEndedStillCompletesTheLastAuthorizationStarted)
{
    enum class Flow { signIn, signInThenANewerOne, github };
    const struct {
        const char *name;
        Flow flow;
    } cases[] = {
        {"account sign-in", Flow::signIn},
        {"account sign-in, a newer one begun", Flow::signInThenANewerOne},
        {"GitHub in the settings", Flow::github},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ManualWaits waits;
        LinkRun run(waits.gated());
        SettingsStore *store = run.environment->composition()->settings().store();
        runTask(store->refreshCapabilities());
        const bool github = c.flow == Flow::github;
        if (github)
            startDetached(store->connectGithub(), lcPlatform(), "connect GitHub");
        else
            startDetached(store->signInWithVexlor(), lcPlatform(), "sign-in");
        ASSERT_TRUE(UiHarness::settle([&] { return run.browser->isWaiting() && waits.pendingCount() == 1; }));
        const QString state =
            (github ? store->pendingAuthState() : store->pendingVexlorOAuthState()).value_or(QString());
        ASSERT_FALSE(state.isEmpty());
        EXPECT_EQ(waits.intervals(), std::vector<std::chrono::milliseconds>{VexlorSystemBrowserHandoff::defaultExpiry});

        waits.releaseFirst();
        ASSERT_TRUE(UiHarness::settle([&] { return !run.browser->isWaiting(); }));
        UiHarness::flush();
        EXPECT_NE(store->vexlorAccount().phase, VexlorAccountPhase::authorizing);

        QString own = u"vexloros://oauth/callback?code=c1&state="_s + state;
        if (github)
            own = u"vexloros://github-callback?state="_s + state + u"&installation_id=101&setup_action=install"_s;
        const QString completion = github ? u"completeGithubAuthorization"_s : u"completeVexlorOAuth"_s;
        if (c.flow == Flow::signInThenANewerOne) {
            run.settings->vexlorOAuthBegin.state = u"acct_newer"_s;
            startDetached(store->signInWithVexlor(), lcPlatform(), "newer sign-in");
            ASSERT_TRUE(UiHarness::settle([&] { return run.browser->isWaiting(); }));
            run.open(own);
            UiHarness::flush();
            EXPECT_EQ(run.callsOf(completion), 0) << "the older return";
            EXPECT_EQ(store->vexlorAccount().phase, VexlorAccountPhase::authorizing);
            own = u"vexloros://oauth/callback?code=c2&state=acct_newer"_s;
        }
        run.open(own);
        if (github) {
            ASSERT_TRUE(UiHarness::settle([&] { return store->statusMessage() == u"GitHub connected."_s; }));
            EXPECT_EQ(store->pendingAuthState(), std::nullopt);
        } else {
            ASSERT_TRUE(
                UiHarness::settle([&] { return store->vexlorAccount().phase == VexlorAccountPhase::authenticated; }));
            EXPECT_EQ(store->pendingVexlorOAuthState(), std::nullopt);
        }
        EXPECT_EQ(run.callsOf(completion), 1);
        EXPECT_EQ(store->error(), std::nullopt);
    }
}

TEST(SampleDeepLinks, AForeignGithubLinkLeavesTheSettingsAuthorizationToItsOwnCallback)
{
    LinkRun run;
    RootShellView window(run.environment->composition());
    window.resize(1100, 760);
    window.show();
    SettingsStore *settings = run.environment->composition()->settings().store();
    AddRepoStore *addRepo = run.environment->composition()->workspaces().addRepoStore();
    startDetached(settings->connectGithub(), lcPlatform(), "connect GitHub");
    ASSERT_TRUE(UiHarness::settle([&] { return run.browser->isWaiting(); }));
    const QString state = settings->pendingAuthState().value_or(QString());
    ASSERT_FALSE(state.isEmpty());

    // A stale tab of another authorization, or any program on this computer.
    run.open(u"vexloros://github-callback?state=stale_tab&installation_id=101&setup_action=install"_s);
    EXPECT_TRUE(run.browser->isWaiting());
    EXPECT_EQ(settings->pendingAuthState(), state);
    EXPECT_EQ(run.callsOf(u"completeGithubAuthorization"_s), 0);
    EXPECT_EQ(addRepo->error(), std::nullopt);

    // The settings' own callback then completes it, once, though the desktop delivers it twice.
    const QString own = u"vexloros://github-callback?state="_s + state + u"&installation_id=101&setup_action=install"_s;
    run.environment->openURL(QUrl(own));
    run.open(own);
    ASSERT_TRUE(UiHarness::settle([&] { return settings->statusMessage() == u"GitHub connected."_s; }));
    UiHarness::flush();
    EXPECT_EQ(run.callsOf(u"completeGithubAuthorization"_s), 1);
    EXPECT_EQ(settings->error(), std::nullopt);
    EXPECT_EQ(settings->pendingAuthState(), std::nullopt);
    EXPECT_EQ(addRepo->error(), std::nullopt);
    EXPECT_FALSE(visibleTexts(&window).contains(u"Authorization was cancelled or denied."_s));
}

TEST(SampleDeepLinks, ASecondVexlorosHandsItsLinkToTheRunningWindowAndExits)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    VexlorURLSchemeIntake intake(runtime.filePath(u"dev.vexlor.VexlorOS.sock"_s));
    ASSERT_TRUE(intake.listen());
    auto environment = AppEnvironment::makeUITest();
    RootShellView shell(environment->composition());
    shell.show();
    int raised = 0;
    VexlorOSApp::connectLinks(&intake, environment.get(), &shell, [&] { ++raised; });

    QProcess second;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    variables.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    second.setProcessEnvironment(variables);
    second.start(QStringLiteral(VEXLOR_APP_PATH), {u"-vexlor-deeplink"_s, u"vexloros://session/sess_1"_s});
    ASSERT_TRUE(UiHarness::settle([&] { return second.state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    ASSERT_TRUE(UiHarness::settle([&] { return shell.topScreenID() == u"S-CONVERSATION"_s; }));
    EXPECT_EQ(raised, 1);

    // The service's own https links travel the same way.
    QProcess third;
    third.setProcessEnvironment(variables);
    third.start(QStringLiteral(VEXLOR_APP_PATH), {u"-vexlor-deeplink"_s, u"https://vexlor.example/settings"_s});
    ASSERT_TRUE(UiHarness::settle([&] { return third.state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
    EXPECT_EQ(third.exitCode(), 0) << third.readAllStandardError().toStdString();
    ASSERT_TRUE(UiHarness::settle([&] { return shell.topScreenID() == u"S-SETTINGS"_s; }));
    EXPECT_EQ(raised, 2);
}

// The running instance opens its door before it has a window: what later starts hand over meanwhile
// waits, then each opens once, in the order it came (a plain activation in its turn), and what
// comes after that goes straight through.
TEST(SampleDeepLinks, LinksTakenInBeforeTheWindowIsUpOpenOnceInTheOrderTheyCame)
{
    QTemporaryDir runtime;
    VexlorURLSchemeIntake intake(runtime.filePath(u"dev.vexlor.VexlorOS.sock"_s));
    ASSERT_TRUE(intake.listen());
    HeldLinks links(&intake);
    const auto handOver = [&](std::optional<QUrl> link) {
        return runTask(VexlorURLSchemeIntake::forward(intake.socketPath(), std::move(link)));
    };
    const QUrl session(u"vexloros://session/sess_1"_s);
    const QUrl settings(u"vexloros://settings"_s);
    EXPECT_TRUE(handOver(session));
    EXPECT_TRUE(handOver(std::nullopt));
    EXPECT_TRUE(handOver(settings));
    EXPECT_EQ(links.heldCount(), 3u);

    std::vector<std::optional<QUrl>> opened;
    const auto open = [&](const std::optional<QUrl> &link) { opened.push_back(link); };
    links.release(open);
    EXPECT_EQ(opened, (std::vector<std::optional<QUrl>>{session, std::nullopt, settings}));
    EXPECT_EQ(links.heldCount(), 0u);
    links.release(open); // a second release opens nothing again, and adds no second receiver

    const QUrl later(u"vexloros://session/sess_2"_s);
    EXPECT_TRUE(handOver(later));
    EXPECT_EQ(opened, (std::vector<std::optional<QUrl>>{session, std::nullopt, settings, later}));
}

// The running window may be too busy to answer at once, or still starting: a second start waits
// for it rather than opening a window of its own, and never takes its socket.
TEST(SampleDeepLinks, ASecondStartWaitsForABusyInstanceAndNeverTakesItsDoor)
{
    QTemporaryDir runtime;
    const QString path = runtime.filePath(u"dev.vexlor.VexlorOS.sock"_s);
    QLockFile held(VexlorURLSchemeIntake::lockPathFor(path)); // the running instance: this process
    ASSERT_TRUE(held.tryLock(0));

    // Still starting: holding the lock, not listening yet. The start gives up after its patience,
    // without a socket of its own.
    {
        VexlorURLSchemeIntake intake(path);
        EXPECT_EQ(runTask(VexlorOSApp::becomeInstanceOrHandOver(&intake, std::nullopt, std::chrono::milliseconds(300))),
                  VexlorOSApp::Start::unanswered);
        EXPECT_FALSE(intake.isListening());
        EXPECT_FALSE(QFileInfo::exists(path));
    }

    // Busy: it takes the link only after 1.5 s.
    QLocalServer busy;
    ASSERT_TRUE(busy.listen(path));
    QByteArray received;
    QObject::connect(&busy, &QLocalServer::newConnection, &busy, [&] {
        QLocalSocket *socket = busy.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [&received, socket] {
            if (!socket->canReadLine())
                return;
            received = socket->readLine().trimmed();
            QTimer::singleShot(1500, socket, [socket] {
                socket->write("ok\n");
                socket->disconnectFromServer();
            });
        });
    });
    VexlorURLSchemeIntake intake(path);
    const QUrl link(u"vexloros://session/sess_1"_s);
    EXPECT_EQ(runTask(VexlorOSApp::becomeInstanceOrHandOver(&intake, link), std::chrono::seconds(40)),
              VexlorOSApp::Start::handedOver);
    EXPECT_EQ(received, "open vexloros://session/sess_1");
    EXPECT_FALSE(intake.isListening());
    EXPECT_TRUE(busy.isListening());
}

// Two starts at once: the one that took the lock is still building itself when the other asks,
// and its door opens only later. The second start asks again until it opens and then hands over;
// a refusal before the door opened does not use up its patience.
TEST(SampleDeepLinks, ASecondStartHandsOverOnceTheStartingInstanceOpensItsDoor)
{
    QTemporaryDir runtime;
    const QString path = runtime.filePath(u"dev.vexlor.VexlorOS.sock"_s);
    auto starting = std::make_unique<QLockFile>(VexlorURLSchemeIntake::lockPathFor(path));
    ASSERT_TRUE(starting->tryLock(0));

    VexlorURLSchemeIntake second(path);
    // Far more patience than the test's own limit: only asking again hands over in time. The task
    // runs up to its first wait as it is made, so its first ask has been refused by now.
    QCoro::Task<VexlorOSApp::Start> start =
        VexlorOSApp::becomeInstanceOrHandOver(&second, std::nullopt, std::chrono::hours(1));

    starting.reset();
    VexlorURLSchemeIntake first(path);
    ASSERT_EQ(first.claim(), VexlorURLSchemeIntake::Claim::owner);
    int activations = 0;
    QObject::connect(&first, &VexlorURLSchemeIntake::activationRequested, &first, [&] { ++activations; });

    EXPECT_EQ(runTask(std::move(start)), VexlorOSApp::Start::handedOver);
    EXPECT_EQ(activations, 1);
    EXPECT_FALSE(second.isListening());
    EXPECT_TRUE(first.isListening());
}

TEST(SampleDeepLinks, TheDesktopOpensAVexlorosLinkInTheRunningWindow)
{
    QTemporaryDir scratch;
    const QString runtime = scratch.filePath(u"run"_s);
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const DesktopEntryRegistration::Folders folders{scratch.filePath(u"data"_s), scratch.filePath(u"config"_s)};
    ASSERT_EQ(DesktopEntryRegistration::registerSchemeHandler(QStringLiteral(VEXLOR_APP_PATH), folders),
              DesktopEntryRegistration::Outcome::updated);

    VexlorURLSchemeIntake intake(runtime + u"/dev.vexlor.VexlorOS.sock"_s);
    ASSERT_TRUE(intake.listen());
    auto environment = AppEnvironment::makeUITest();
    RootShellView shell(environment->composition());
    shell.show();
    VexlorOSApp::connectLinks(&intake, environment.get(), &shell, [] {});

    const QString xdgOpen = QStandardPaths::findExecutable(u"xdg-open"_s);
    ASSERT_FALSE(xdgOpen.isEmpty()) << "xdg-open is missing (scripts/bootstrap installs xdg-utils)";
    // The generic desktop: xdg-open reads the user's mimeapps.list and starts the entry's program,
    // which hands the link to this window.
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {u"XDG_CURRENT_DESKTOP"_s, u"DESKTOP_SESSION"_s, u"KDE_FULL_SESSION"_s,
                                u"GNOME_DESKTOP_SESSION_ID"_s, u"BROWSER"_s})
        variables.remove(name);
    variables.insert(u"DISPLAY"_s, u":vexlor-test"_s);
    variables.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    variables.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    variables.insert(u"XDG_DATA_HOME"_s, folders.dataHome);
    variables.insert(u"XDG_CONFIG_HOME"_s, folders.configHome);
    variables.insert(u"XDG_DATA_DIRS"_s, scratch.filePath(u"none"_s));
    variables.insert(u"XDG_CONFIG_DIRS"_s, scratch.filePath(u"none"_s));
    QProcess open;
    open.setProcessEnvironment(variables);
    open.start(xdgOpen, {u"vexloros://settings"_s});
    ASSERT_TRUE(UiHarness::settle([&] { return open.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
    EXPECT_EQ(open.exitCode(), 0) << open.readAllStandardError().toStdString();
    EXPECT_TRUE(UiHarness::settle([&] { return shell.topScreenID() == u"S-SETTINGS"_s; }));
}
