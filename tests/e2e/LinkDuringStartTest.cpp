// A link handed over while the app is still starting. The running instance opens its door at once
// (a second start must be answered), but its window comes only after the keyring has answered,
// which takes as long as a locked keyring takes to ask the user. A second start with a link in
// that time is told the link was taken: the link opens once the window is up, and only once.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/app/AppEnvironment.h"
#include "VexlorOS/app/AppNetwork.h"
#include "VexlorOS/app/CompositionFixtures.h"
#include "VexlorOS/app/VexlorOSApp.h"
#include "VexlorOS/client/CredentialStoreing.h"
#include "VexlorOS/client/KeychainCredentialStore.h"
#include "VexlorOS/navigation/AppNavigationController.h"
#include "VexlorOS/platform/VexlorURLSchemeIntake.h"
#include "VexlorOS/platform/async/CancelToken.h"
#include "VexlorOS/platform/async/IntervalWait.h"
#include "VexlorOS/platform/async/Sleep.h"
#include "VexlorOS/shell/RootShellView.h"

#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using namespace vexlor::test;

namespace link_during_start_test {

namespace {

const QString linkedSession = u"ses_linked"_s;

// The keyring as it answers when it is locked and asks the user first: nothing until the test
// unlocks it, then the test's credentials. Counts the reads asked for.
QCoro::Task<KeychainCredentialStore::Entry> lockedKeyringRead(CancelToken unlocked, std::shared_ptr<int> reads,
                                                              QString account)
{
    ++*reads;
    const bool gaveUp = co_await waitOut(&sleepFor, std::chrono::hours(1), unlocked);
    (void)gaveUp; // an hour means the test has long failed; the answer is the same
    co_return KeychainCredentialStore::Entry{account == CredentialAccount::modelKey()
                                                 ? CompositionFixtures::testModelKey
                                                 : CompositionFixtures::testDeploymentProof,
                                             std::nullopt};
}

// The live environment over that keyring, with its navigation watched from the start: counts the
// times the linked session's conversation comes on top.
QCoro::Task<std::unique_ptr<AppEnvironment>> watchedLiveEnvironment(CancelToken unlocked, std::shared_ptr<int> reads,
                                                                    std::shared_ptr<int> opens)
{
    KeychainCredentialStore::EntryReader keyring = [unlocked, reads](QString, QString account) {
        return lockedKeyringRead(unlocked, reads, std::move(account));
    };
    std::unique_ptr<AppEnvironment> environment = co_await AppEnvironment::makeLive(std::move(keyring));
    AppNavigationController *navigation = environment->navigation();
    auto onTop = std::make_shared<bool>(false);
    QObject::connect(navigation, &AppNavigationController::pathChanged, navigation, [navigation, opens, onTop] {
        const bool now =
            !navigation->path().empty() && navigation->path().back() == AppRoute(AppRoute::Conversation{linkedSession});
        if (now && !*onTop)
            ++*opens;
        *onTop = now;
    });
    co_return environment;
}

QString topScreen(const VexlorOSApp &app)
{
    const RootShellView *shell = app.window() ? app.window()->findChild<RootShellView *>() : nullptr;
    return shell ? shell->topScreenID() : QString();
}

} // namespace

TEST(LiveLinkDuringStart, ALinkHandedOverWhileTheKeyringIsLockedOpensOnceTheWindowIsUp)
{
    LoopbackControlPlane controlPlane;
    controlPlane.putWorkspace(ControlPlaneData::workspace(u"ws_linked"_s, u"Linked"_s));
    controlPlane.putSession(ControlPlaneData::session(linkedSession, u"ws_linked"_s, u"Linked session"_s));

    // This computer's folders, the scratch's own: the door's socket, settings, desktop files.
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString runtime = scratch.filePath(u"run"_s);
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString socketPath = runtime + u"/dev.vexlor.VexlorOS.sock"_s;
    ScopedVariable controlPlaneURL("VEXLOR_CP_URL", controlPlane.baseURL().toString().toUtf8());
    ScopedVariable configHome("XDG_CONFIG_HOME", scratch.filePath(u"config"_s).toUtf8());
    ScopedVariable dataHome("XDG_DATA_HOME", scratch.filePath(u"data"_s).toUtf8());

    CancelToken unlocked;
    // A start still waiting when the test ends goes on, finds the app gone and ends.
    const auto unlockAtEnd = qScopeGuard([unlocked] { unlocked.cancel(); });
    auto reads = std::make_shared<int>(0);
    auto opens = std::make_shared<int>(0);
    VexlorOSApp::Setup setup{.socketPath = socketPath, .makeLive = [unlocked, reads, opens] {
                                 return watchedLiveEnvironment(unlocked, reads, opens);
                             }};
    auto app = std::make_unique<VexlorOSApp>(QStringList{u"vexloros"_s}, std::move(setup));

    // The start has taken the door and waits for the keyring.
    ASSERT_TRUE(eventually([&] { return *reads > 0; }, 60s)) << "the start never asked the keyring";
    EXPECT_EQ(app->environment(), nullptr);

    // A second start hands its link over and is told it was taken.
    const QUrl link(u"vexloros://session/"_s + linkedSession);
    EXPECT_TRUE(runTask(VexlorURLSchemeIntake::forward(socketPath, link, 20s), 40s)) << "the link was not taken";
    EXPECT_EQ(app->window(), nullptr) << "the keyring was still locked";

    // The user unlocks the keyring: the window comes up with the linked conversation.
    unlocked.cancel();
    EXPECT_TRUE(eventually([&] { return topScreen(*app) == u"S-CONVERSATION"_s; }, 60s))
        << "the link was never opened; on top: " << topScreen(*app).toStdString();

    // Something that must come later: another link, opened as it comes. The first was opened once.
    EXPECT_TRUE(runTask(VexlorURLSchemeIntake::forward(socketPath, QUrl(u"vexloros://settings"_s), 20s), 40s));
    EXPECT_TRUE(eventually([&] { return topScreen(*app) == u"S-SETTINGS"_s; }, 60s));
    EXPECT_EQ(*opens, 1);

    app.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(eventually([] { return appNetworkSession()->findChildren<QNetworkReply *>().isEmpty(); }))
        << "requests still running after the app went";
    // The app set the theme up as a start does; the next tests see the harness's again.
    UiHarness::pin();
}

} // namespace link_during_start_test
