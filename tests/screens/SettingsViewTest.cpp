/*
 * Drives the settings screen against fake services and checks what a user sees and can press.
 * SettingsFixture::open() builds the stores and the view from the current `service` and waits for
 * the first load, so a test arranges its fake, opens, and then finds widgets by object name. A
 * click goes through the view and its stores to the fake, and the tests wait with
 * UiHarness::settle() or flush() before they read the outcome. Tests that need several starting
 * states put a new fake in `service` and call open() again.
 */
#include "VexlorOS/screens/SettingsView.h"
#include "VexlorOS/client/CredentialStoreError.h"
#include "VexlorOS/client/InMemoryCredentialStore.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/fixtures/FakeSettingsService.h"
#include "VexlorOS/fixtures/RecordingSystemBrowserHandoff.h"
#include "VexlorOS/platform/UserDefaults.h"
#include "VexlorOS/platform/theme/ApplicationActivity.h"
#include "VexlorOS/projects/NotifPrefsStore.h"
#include "VexlorOS/projects/SettingsStore.h"
#include "VexlorOS/screens/ThemeModeSetting.h"
#include "tests/screens/ProjectScreensTestSupport.h"
#include "tests/screens/RecordingWorkspacesService.h"
#include "tests/support/UiHarness.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QLayout>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using vexlor::test::UiHarness;

namespace vexlor {
namespace {

QStringList settingsLabelTexts(QWidget *root)
{
    return test::visibleLabelTexts(root);
}

// Members are destroyed in reverse order, so the view goes before the stores, the theme setting
// and the activity object it was given as plain pointers. Keep `view` declared after them.
struct SettingsFixture : ::testing::Test {
    void SetUp() override { UiHarness::pin(); }
    // Builds a new screen on whatever `service` is at this moment, so data the first load should
    // see must be arranged before the call. Without a handoff the recording browser is used; a
    // test that has to stop in mid sign-in passes a HeldBrowserHandoff.
    void open(std::shared_ptr<SystemBrowserHandoffing> handoff = nullptr)
    {
        store = std::make_unique<SettingsStore>(service, credentials, handoff ? handoff : browser);
        notifPrefs = std::make_unique<NotifPrefsStore>(service);
        theme = std::make_unique<ThemeModeSetting>(defaults);
        // The callbacks count or collect requests instead of opening anything. open() resets
        // neither, so they add up over a test that opens twice.
        view = std::make_unique<SettingsView>(
            store.get(), notifPrefs.get(), theme.get(), [this] { ++addRepoOpened; },
            [this](const QUrl &url) { opened << url; }, &activity);
        view->resize(520, 1100);
        view->show();
        // The phases alone would not show that the preferences were ever requested, so the wait
        // also looks for that request in the fake's call log.
        UiHarness::settle([&] {
            return notifPrefs->phase() != SettingsLoadPhase::loading && store->phase() != SettingsLoadPhase::loading &&
                   service->calls.contains(u"notificationPreferences"_s);
        });
        UiHarness::flush();
    }
    template <class T = QWidget> T *find(const QString &id) { return UiHarness::find<T>(view.get(), id); }
    QString text(const QString &id) { return find<VexlorLabel>(id)->text(); }

    QTemporaryDir dir;
    // Initialised from `dir`, which therefore has to be declared first. Each test gets its own
    // temporary directory, so no theme choice carries over to the next.
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(dir.filePath(u"defaults.ini"_s));
    std::shared_ptr<FakeSettingsService> service = std::make_shared<FakeSettingsService>();
    std::shared_ptr<InMemoryCredentialStore> credentials = std::make_shared<InMemoryCredentialStore>();
    std::shared_ptr<RecordingSystemBrowserHandoff> browser = std::make_shared<RecordingSystemBrowserHandoff>();
    ApplicationActivity activity{false};
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<NotifPrefsStore> notifPrefs;
    std::unique_ptr<ThemeModeSetting> theme;
    std::unique_ptr<SettingsView> view;
    int addRepoOpened = 0;
    QList<QUrl> opened;
};

TEST_F(SettingsFixture, DeploymentStates)
{
    // An empty `detail` means that no detail text is checked, while an empty `errorTitle` means
    // that the error card must not exist.
    struct Case {
        const char *name;
        std::function<void(FakeSettingsService &)> arrange;
        QString status;
        std::optional<QString> detail;
        std::optional<QString> errorTitle;
    };
    const Case cases[] = {
        {"ready", [](FakeSettingsService &) {}, u"Ready"_s, std::nullopt, std::nullopt},
        {"degraded", [](FakeSettingsService &s) { s.readyStatus.ready = false; }, u"Degraded"_s,
         u"Deployment reported not ready."_s, std::nullopt},
        {"unreachable",
         [](FakeSettingsService &s) {
             s.healthError = std::make_exception_ptr(NetworkError(QNetworkReply::ConnectionRefusedError, u"refused"_s));
         },
         u"Unreachable"_s, u"Control plane unreachable. Check your connection or try again."_s,
         u"Control plane unreachable"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service = std::make_shared<FakeSettingsService>();
        c.arrange(*service);
        open();
        EXPECT_EQ(text(u"settings.deployment.status"_s), c.status);
        const QStringList texts = settingsLabelTexts(view.get());
        if (c.status == u"Ready"_s) {
            EXPECT_TRUE(texts.contains(u"Control plane 1.0.0"_s)) << texts.join(u'|').toStdString();
        }
        if (c.detail) {
            EXPECT_TRUE(texts.contains(*c.detail)) << texts.join(u'|').toStdString();
        }
        QWidget *error = view->findChild<QWidget *>(u"settings.error"_s);
        // Comparing two booleans checks both directions: the card must be there for "unreachable"
        // and absent for "ready" and "degraded".
        EXPECT_EQ(error != nullptr, c.errorTitle.has_value());
        if (c.errorTitle && error) {
            // Looks inside the card only, and contains() matches a whole label: the longer detail
            // sentence, which starts with the same words, would not pass for the title.
            EXPECT_TRUE(settingsLabelTexts(error).contains(*c.errorTitle));
        }
        UiHarness::shoot(view.get(), u"settings-"_s + QString::fromLatin1(c.name));
    }
}

// Runs once with the fake's default capabilities and once with an empty feature list; the status
// line and the button have to come and go together.
TEST_F(SettingsFixture, AccountSectionOnlyWithTheSignInCapability)
{
    for (bool offered : {true, false}) {
        SCOPED_TRACE(offered);
        service = std::make_shared<FakeSettingsService>();
        if (!offered)
            service->capabilitiesDoc.features.clear();
        open();
        EXPECT_EQ(view->findChild<QWidget *>(u"settings.vexlorAccount.status"_s) != nullptr, offered);
        auto *signIn = view->findChild<VexlorPrimaryButton *>(u"settings.vexlorAccount.signIn"_s);
        EXPECT_EQ(signIn != nullptr, offered);
        if (signIn) {
            EXPECT_EQ(signIn->title(), u"Sign in"_s);
        }
    }
}

// The account button follows the sign-in: "Authorizing…" and disabled while the browser is out,
// then by the answer's phase; signing out offers "Sign in" again.
TEST_F(SettingsFixture, AccountButtonByPhase)
{
    struct Case {
        const char *name;
        // Sets how the service answers the callback, once the browser is out.
        std::function<void(FakeSettingsService &)> arrange;
        VexlorAccountPhase phase;
        QString buttonId;
        QString title;
    };
    // Pending and failed end with the same "Sign in" button, so the button cannot tell them apart.
    // That is why each case also names the phase to wait for.
    const Case cases[] = {
        {"authenticated", [](FakeSettingsService &) {}, VexlorAccountPhase::authenticated,
         u"settings.vexlorAccount.signOut"_s, u"Sign out"_s},
        {"pending", [](FakeSettingsService &s) { s.vexlorOAuthResult = {.status = u"pending"_s}; },
         VexlorAccountPhase::pending, u"settings.vexlorAccount.signIn"_s, u"Sign in"_s},
        {"failed",
         [](FakeSettingsService &s) {
             s.vexlorOAuthError = std::make_exception_ptr(VexlorAPIError(u"oauth_failed"_s, u"Sign-in broke"_s, 400));
         },
         VexlorAccountPhase::failed, u"settings.vexlorAccount.signIn"_s, u"Sign in"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service = std::make_shared<FakeSettingsService>();
        // This browser does not answer until told to, which leaves time to look at the button in
        // the authorizing state.
        auto held = std::make_shared<test::HeldBrowserHandoff>();
        open(held);
        auto *signIn = find<VexlorPrimaryButton>(u"settings.vexlorAccount.signIn"_s);
        ASSERT_NE(signIn, nullptr);
        EXPECT_EQ(signIn->title(), u"Sign in"_s);
        EXPECT_TRUE(signIn->isEnabled());
        QTest::mouseClick(signIn, Qt::LeftButton);
        // isOpen() turns true after `lastState` has been set, so the state can be dereferenced
        // once this wait is over.
        UiHarness::settle([&] { return held->isOpen(); });
        UiHarness::flush();
        // Looked up anew: `signIn` was found before the state changed and need not be the widget
        // now shown.
        auto *authorizing = find<VexlorPrimaryButton>(u"settings.vexlorAccount.signIn"_s);
        EXPECT_EQ(authorizing->title(), u"Authorizing…"_s);
        EXPECT_FALSE(authorizing->isEnabled());
        UiHarness::shoot(view.get(), u"settings-accountAuthorizing"_s);

        // Applied only now, so the sign-in starts against the default fake and the change first
        // matters for the callback.
        c.arrange(*service);
        QUrl callback(u"vexloros://oauth/callback"_s);
        // The callback returns the state the flow handed to the browser, as OAuth expects. With
        // state "s1" the query is "state=s1&code=abc".
        callback.setQuery(u"state="_s + *held->lastState + u"&code=abc"_s);
        held->answer(callback);
        UiHarness::settle([&] { return store->vexlorAccount().phase == c.phase; });
        UiHarness::flush();
        auto *button = find<VexlorTextButton>(c.buttonId);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->title(), c.title);
        EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(text(u"settings.vexlorAccount.status"_s), store->vexlorAccount().statusLabel());
        UiHarness::shoot(view.get(), u"settings-account-"_s + QString::fromLatin1(c.name));
    }
    // Signing out (the last case signed in first) brings "Sign in" back.
    service = std::make_shared<FakeSettingsService>();
    auto held = std::make_shared<test::HeldBrowserHandoff>();
    open(held);
    QTest::mouseClick(find(u"settings.vexlorAccount.signIn"_s), Qt::LeftButton);
    UiHarness::settle([&] { return held->isOpen(); });
    held->answer(QUrl(u"vexloros://oauth/callback?code=abc&state="_s + *held->lastState));
    UiHarness::settle([&] { return view->findChild<QWidget *>(u"settings.vexlorAccount.signOut"_s) != nullptr; });
    QTest::mouseClick(find(u"settings.vexlorAccount.signOut"_s), Qt::LeftButton);
    UiHarness::settle([&] { return view->findChild<QWidget *>(u"settings.vexlorAccount.signIn"_s) != nullptr; });
    // A "Sign in" button would also fit the pending and failed phases, so the phase itself is
    // checked as well.
    EXPECT_EQ(store->vexlorAccount().phase, VexlorAccountPhase::disconnected);
}

// Drawn as laid out: the text buttons take the whole width their section offers, and each
// notification label stands on its switch's centre line, at every width, scheme and text size.
TEST_F(SettingsFixture, ButtonsFillTheirSectionAndSwitchLabelsShareTheSwitchesCentre)
{
    // Each look has a name, a size, a scheme and a text scale. The 1.5 looks are 2000 high instead
    // of 1400, since larger text needs more height.
    const UiHarness::Look cases[] = {
        {"sheet-light-1x", {560, 1400}, VexlorTheme::ThemeMode::light, 1.0},
        {"sheet-dark-1.5x", {560, 2000}, VexlorTheme::ThemeMode::dark, 1.5},
        {"wide-dark-1x", {1600, 1400}, VexlorTheme::ThemeMode::dark, 1.0},
        {"wide-light-1.5x", {1600, 2000}, VexlorTheme::ThemeMode::light, 1.5},
    };
    service->connection.manageAccessUrl = u"https://github.com/settings/installations/1"_s;
    open();
    // One view is redrawn in the four looks in turn, so the layout also has to adapt from the look
    // before, as from 560 to 1600 in width.
    for (const UiHarness::Look &c : cases) {
        SCOPED_TRACE(c.name);
        UiHarness::drawAt(view.get(), c);

        const QStringList ids = {u"settings.deployment.refresh"_s, u"settings.vexlorAccount.signIn"_s,
                                 u"settings.github.manageAccess"_s, u"settings.github.revoke"_s,
                                 u"settings.github.addRepo"_s};
        for (const QString &id : ids) {
            auto *button = find<VexlorTextButton>(id);
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(button->isVisible()) << id.toStdString();
            // This is the layout's area less its margins, in the parent's coordinates like the
            // button's geometry(), so the two compare directly.
            const QRect offered = button->parentWidget()->layout()->contentsRect();
            EXPECT_EQ(button->geometry().left(), offered.left()) << id.toStdString();
            EXPECT_EQ(button->width(), offered.width())
                << id.toStdString() << " is " << button->width() << " of " << offered.width() << " offered";
            // The title stays centred in the filled width.
            EXPECT_NEAR(button->titleRect().center().x(), button->width() / 2.0, 1.0) << id.toStdString();
        }

        for (const char *id : {"settings.notifications.master", "settings.notifications.sessions",
                               "settings.notifications.subagents", "settings.notifications.automations"}) {
            auto *toggle = find<VexlorToggle>(QString::fromLatin1(id));
            ASSERT_NE(toggle, nullptr);
            // The label is recognised by its text, which equals the accessible name of the switch
            // beside it.
            VexlorLabel *label = nullptr;
            for (auto *candidate : toggle->parentWidget()->findChildren<VexlorLabel *>())
                if (candidate->text() == toggle->accessibleName())
                    label = candidate;
            ASSERT_NE(label, nullptr) << id;
            // The label's lines are drawn from its top: compare the middle of the text it draws.
            const QFontMetricsF metrics(label->currentFont());
            // A label at y 10 with no top margin and two lines of 18 has its text middle at 10 + 0
            // + 36 / 2 = 28. y() counts from the label's parent, so label and switch must share
            // one for the comparison to hold.
            const double textMiddle =
                label->y() + label->contentsRect().top() + label->visibleLineCount() * metrics.lineSpacing() / 2.0;
            // QRect::center() gives a whole pixel, and the half moves to that pixel's middle. A
            // switch at y 10 and 25 high gives 22 + 0.5 = 22.5, its exact middle; one 24 high
            // gives 21.5 against 22, which the tolerance of 1 covers.
            const double switchMiddle = toggle->geometry().center().y() + 0.5;
            EXPECT_NEAR(textMiddle, switchMiddle, 1.0) << id;
        }
        UiHarness::shoot(view.get(), u"settings-layout-"_s + QString::fromLatin1(c.name));
    }
}

// Keeps pointers to two widgets of the section and expects the same objects under the same ids
// after the change. A section rebuilt from scratch would fail here even if it looked right.
TEST_F(SettingsFixture, AGithubChangeUpdatesTheSectionInPlaceAndKeepsTheFocus)
{
    open();
    auto *status = find<VexlorLabel>(u"settings.github.status"_s);
    auto *addRepo = find(u"settings.github.addRepo"_s);
    addRepo->setFocus();
    // view->focusWidget() remembers the focus inside the window even while the window is inactive,
    // so no activation is needed here.
    ASSERT_EQ(view->focusWidget(), addRepo);
    const QString connected = status->text();
    // Revoked without moving the focus (a click would give it to Revoke, whose place its successor
    // takes): the section changes while the focus is on another of its controls.
    find<VexlorTextButton>(u"settings.github.revoke"_s)->click();
    ASSERT_TRUE(UiHarness::settle([&] { return view->findChild<QWidget *>(u"settings.github.revoke"_s) == nullptr; }));
    UiHarness::flush();
    EXPECT_NE(status->text(), connected);
    EXPECT_EQ(find<VexlorLabel>(u"settings.github.status"_s), status);
    EXPECT_EQ(find(u"settings.github.addRepo"_s), addRepo);
    EXPECT_EQ(view->focusWidget(), addRepo)
        << "the update never takes the focus away; it is on "
        << (view->focusWidget() ? view->focusWidget()->objectName() : u"nothing"_s).toStdString();
}

// A button pressed from the keyboard that gives way to the one of the new state (Revoke to the
// GitHub connection's next button, Sign out to Sign in) hands that one the focus, never the next
// control of the page.
TEST_F(SettingsFixture, AButtonThatGivesWayHandsTheFocusToTheOneInItsPlace)
{
    // `heirs` lists the ids that may hold the focus afterwards. For Revoke, either Reconnect or
    // Connect is accepted.
    struct Case {
        const char *pressed;
        QStringList heirs;
    };
    const Case cases[] = {
        {"settings.github.revoke", {u"settings.github.reconnect"_s, u"settings.github.connect"_s}},
        {"settings.vexlorAccount.signOut", {u"settings.vexlorAccount.signIn"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pressed);
        const QString pressedId = QString::fromLatin1(c.pressed);
        service = std::make_shared<FakeSettingsService>();
        auto held = std::make_shared<test::HeldBrowserHandoff>();
        open(held);
        // hasFocus() is true only in the active window, so the test activates the window and waits
        // for that before it sets the focus.
        QApplication::setActiveWindow(view.get());
        ASSERT_TRUE(UiHarness::settle([&] { return view->isActiveWindow(); }));
        // The sign-out button has to be brought onto the page by a sign-in first. The Revoke case
        // leaves `held` unused.
        if (pressedId == u"settings.vexlorAccount.signOut"_s) {
            QTest::mouseClick(find(u"settings.vexlorAccount.signIn"_s), Qt::LeftButton);
            ASSERT_TRUE(UiHarness::settle([&] { return held->isOpen(); }));
            held->answer(QUrl(u"vexloros://oauth/callback?code=abc&state="_s + *held->lastState));
            ASSERT_TRUE(UiHarness::settle([&] { return view->findChild<QWidget *>(pressedId) != nullptr; }));
        }
        QWidget *pressed = find(pressedId);
        ASSERT_NE(pressed, nullptr);
        // The rule concerns a button that holds the focus when it vanishes, so it is focused and
        // pressed with the space bar, as a keyboard user would do.
        pressed->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(UiHarness::settle([&] { return pressed->hasFocus(); }));
        QTest::keyClick(pressed, Qt::Key_Space);
        ASSERT_TRUE(UiHarness::settle([&] { return view->findChild<QWidget *>(pressedId) == nullptr; }));
        UiHarness::flush();
        QWidget *focus = view->focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(c.heirs.contains(focus->objectName())) << focus->objectName().toStdString();
        EXPECT_TRUE(focus->isVisible());
    }
}

TEST_F(SettingsFixture, RevokeAndReconnectReachTheService)
{
    open();
    EXPECT_EQ(text(u"settings.github.status"_s), store->github()->statusLabel());
    QTest::mouseClick(find(u"settings.github.revoke"_s), Qt::LeftButton);
    UiHarness::settle([&] { return service->revokeCalled; });

    // The second half starts from a new fake and a new screen, so it does not depend on what the
    // first click left behind.
    service = std::make_shared<FakeSettingsService>();
    service->connection.state = u"revoked"_s;
    open();
    EXPECT_EQ(view->findChild<QWidget *>(u"settings.github.revoke"_s), nullptr);
    QTest::mouseClick(find(u"settings.github.reconnect"_s), Qt::LeftButton);
    UiHarness::settle([&] { return service->reconnectCalled; });
    ASSERT_TRUE(browser->lastOpenedURL.has_value());
    EXPECT_EQ(browser->lastOpenedURL->scheme(), u"https"_s);

    QTest::mouseClick(find(u"settings.github.addRepo"_s), Qt::LeftButton);
    EXPECT_EQ(addRepoOpened, 1);
}

TEST_F(SettingsFixture, ManageAccessRefreshesOnceOnTheNextActivation)
{
    service->connection.manageAccessUrl = u"https://github.com/settings/installations/1"_s;
    open();
    QTest::mouseClick(find(u"settings.github.manageAccess"_s), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(u"https://github.com/settings/installations/1"_s));
    const auto fetches = [&] { return service->calls.count(u"githubConnection"_s); };
    // The first load has already asked for the connection, so only the growth over this number
    // counts.
    const qsizetype before = fetches();
    // Going inactive and active again plays the trip to the browser and back.
    activity.setState(Qt::ApplicationInactive);
    activity.setState(Qt::ApplicationActive);
    UiHarness::settle([&] { return fetches() == before + 1; });
    // A second trip without another press must add no request. There is no change to wait for, so
    // pending work is flushed and the count compared.
    activity.setState(Qt::ApplicationInactive);
    activity.setState(Qt::ApplicationActive);
    UiHarness::flush();
    EXPECT_EQ(fetches(), before + 1);
}

TEST_F(SettingsFixture, AFailedSwitchSaveRevertsAndShowsTheCard)
{
    open();
    auto *sessions = find<VexlorToggle>(u"settings.notifications.sessions"_s);
    EXPECT_TRUE(sessions->isChecked());
    // Set after open(), so that only the save fails and the switch has a loaded position to go
    // back to.
    service->putNotificationPreferencesError =
        std::make_exception_ptr(NetworkError(QNetworkReply::ConnectionRefusedError, u"refused"_s));
    QTest::mouseClick(sessions, Qt::LeftButton);
    UiHarness::settle([&] { return view->findChild<QWidget *>(u"settings.error"_s) != nullptr; });
    UiHarness::flush();
    EXPECT_TRUE(service->putNotificationPreferencesCalled);
    EXPECT_TRUE(notifPrefs->sessionsEnabled());
    EXPECT_TRUE(sessions->isChecked());
    UiHarness::shoot(view.get(), u"settings-saveFailed"_s);

    // With the master switch off the others keep their positions but cannot be changed.
    service->putNotificationPreferencesError = nullptr;
    QTest::mouseClick(find(u"settings.notifications.master"_s), Qt::LeftButton);
    // Waits for the new value and for the store to be out of its loading phase, so that the
    // switches are read in their settled state.
    UiHarness::settle(
        [&] { return !notifPrefs->masterEnabled() && notifPrefs->phase() != SettingsLoadPhase::loading; });
    UiHarness::flush();
    EXPECT_FALSE(sessions->isEnabled());
    EXPECT_TRUE(sessions->isChecked());
}

// Notifications turned off (by a reader pressing the main switch, or another device) while one of
// the switches they disable holds the keyboard focus: the focus stays in the section, on the switch
// that turns them all on again, for each of the three.
TEST_F(SettingsFixture, ASwitchDisabledWhileFocusedHandsTheFocusToTheMainSwitch)
{
    // Each switch gets a screen and a fake of its own, since a pass ends with notifications turned
    // off.
    for (const char *id : {"settings.notifications.sessions", "settings.notifications.subagents",
                           "settings.notifications.automations"}) {
        SCOPED_TRACE(id);
        open();
        QApplication::setActiveWindow(view.get());
        auto *master = find<VexlorToggle>(u"settings.notifications.master"_s);
        auto *sub = find<VexlorToggle>(QString::fromLatin1(id));
        ASSERT_TRUE(master->isChecked());
        sub->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(UiHarness::settle([&] { return QApplication::focusWidget() == sub; }));
        // The main switch is toggled through its accessibility action because a mouse click could
        // move the focus onto it. The test would then pass without any hand-over from the disabled
        // switch.
        QAccessibleInterface *masterItem = QAccessible::queryAccessibleInterface(master);
        ASSERT_TRUE(masterItem && masterItem->actionInterface());
        masterItem->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        ASSERT_TRUE(UiHarness::settle(
            [&] { return !notifPrefs->masterEnabled() && notifPrefs->phase() != SettingsLoadPhase::loading; }));
        UiHarness::flush();
        EXPECT_FALSE(sub->isEnabled());
        QWidget *focus = QApplication::focusWidget();
        EXPECT_EQ(focus, master) << (focus ? focus->objectName().toStdString() + " / " +
                                                 focus->accessibleName().toStdString()
                                           : std::string("nothing"));
        // The view goes first, because the next open() replaces the stores it points to.
        view.reset();
        service = std::make_shared<FakeSettingsService>();
    }
}

TEST_F(SettingsFixture, ThemeRowsWriteTheNotifyingSetting)
{
    open();
    // Returns a list and not one value, so that two checked rows, or none, would show up in the
    // comparison.
    const auto selected = [&] {
        QStringList values;
        for (const QString &value : SettingsView::themeValues())
            if (find<VexlorCompactRow>(u"settings.theme."_s + value)->isChecked())
                values << value;
        return values;
    };
    EXPECT_EQ(selected(), QStringList{u"light"_s});
    // Created after open(), so only signals from the click onwards are counted.
    QSignalSpy changed(theme.get(), &ThemeModeSetting::changed);
    QTest::mouseClick(find(u"settings.theme.dark"_s), Qt::LeftButton);
    UiHarness::flush();
    EXPECT_EQ(defaults->value(u"themeMode"_s).toString(), u"dark"_s);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().first().toString(), u"dark"_s);
    EXPECT_EQ(selected(), QStringList{u"dark"_s});

    // The chosen row clicked again stays chosen, for assistive technologies too, and stays the
    // widget that has the keyboard focus.
    auto *dark = find<VexlorCompactRow>(u"settings.theme.dark"_s);
    dark->setFocus();
    QTest::mouseClick(dark, Qt::LeftButton);
    UiHarness::flush();
    EXPECT_EQ(selected(), QStringList{u"dark"_s});
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(dark)->state().checked);
    EXPECT_TRUE(dark->trailing()->isVisible());
    EXPECT_EQ(find<VexlorCompactRow>(u"settings.theme.dark"_s), dark);
    QTest::mouseClick(find(u"settings.theme.system"_s), Qt::LeftButton);
    UiHarness::flush();
    EXPECT_EQ(find<VexlorCompactRow>(u"settings.theme.dark"_s), dark);
    EXPECT_FALSE(dark->trailing()->isVisible());
    EXPECT_EQ(selected(), QStringList{u"system"_s});

    // A stored value in other letter case marks no row.
    theme->setRaw(u"Dark"_s);
    UiHarness::flush();
    EXPECT_EQ(selected(), QStringList{});
}

// Started in Dark, choosing "Light" moves the check mark: drawn at 1 and at 1.5 device pixels per
// point, before the choice and after it, the mark is at the trailing end of the chosen row (and
// centred in it), never left where the row had not placed it.
TEST_F(SettingsFixture, TheCheckMarkSitsAtTheChosenRowsEndBeforeAndAfterAChoice)
{
    // Stored before open(), because the theme setting is created there from `defaults`.
    defaults->setValue(u"themeMode"_s, u"dark"_s);
    open();
    ASSERT_EQ(theme->raw(), u"dark"_s);
    QWidget *rows = find(u"settings.theme"_s);
    const auto expectChecked = [&](const QString &chosen, const char *when) {
        for (const double scale : {1.0, 1.5}) {
            // The image has the rows' size in device pixels, and the ratio keeps the drawing in
            // points: rows of 300 by 120 need 450 by 180 pixels at 1.5.
            QImage image(rows->size() * scale, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::transparent);
            rows->render(&image);
            for (const QString &value : SettingsView::themeValues()) {
                auto *row = find<VexlorCompactRow>(u"settings.theme."_s + value);
                QWidget *check = row->trailing();
                ASSERT_NE(check, nullptr);
                const std::string what =
                    std::string(when) + ", " + value.toStdString() + ", at " + std::to_string(scale);
                EXPECT_EQ(check->isVisible(), value == chosen) << what;
                if (value != chosen)
                    continue;
                // QRect::right() is the last column inside the mark, so one is added to get its
                // edge. In a row 300 wide with a ring space of 4, the mark must end at 296, that
                // is with right() at 295.
                const QRect mark = check->geometry();
                // At the row's end, inside the band its focus ring takes.
                EXPECT_EQ(mark.right() + 1, row->width() - VexlorLayout::focusRingSpace)
                    << what << ": the mark starts at " << mark.x();
                // Follows the rounding of QRect::center(): the middle of a row 40 high is 39 / 2 =
                // 19, and a mark 16 high at y 12 has its centre at (12 + 27) / 2 = 19. One pixel
                // of difference is allowed.
                EXPECT_LE(std::abs(mark.center().y() - (row->height() - 1) / 2), 1) << what << ": at " << mark.y();
                EXPECT_GT(mark.left(), row->titleRect().right()) << what;
                EXPECT_EQ(mark.size(), check->sizeHint()) << what;
            }
        }
    };
    // The first call covers a mark shown since the screen was opened, the second a mark that was
    // hidden until its row was chosen.
    expectChecked(u"dark"_s, "started in Dark");
    QTest::mouseClick(find(u"settings.theme.light"_s), Qt::LeftButton);
    UiHarness::flush();
    expectChecked(u"light"_s, "after choosing Light");
    UiHarness::shoot(view.get(), u"settings-themeChosen"_s);
}

} // namespace
} // namespace vexlor
