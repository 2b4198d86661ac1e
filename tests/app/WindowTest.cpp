/*
 * Drives the main window over sample services the way a user does: it clicks sidebar rows, types a
 * key, picks a theme and reports application states, then checks what the window shows and what
 * the stores hold. WindowRun builds the shell on a rig's root, and its lookups are polled through
 * UiHarness::settle because content arrives over later turns of the event loop. GatedLiveActivity
 * holds back the first step of an activation, so that the order of the steps behind it can be read
 * from a log they share.
 */
#include "tests/app/AppTestRig.h"

#include "VexlorOS/app/AppTheme.h"
#include "VexlorOS/app/VexlorOSApp.h"
#include "VexlorOS/client/LiveActivityControlling.h"
#include "VexlorOS/client/SessionStreamCoordinator.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/fixtures/FakeConversationTransport.h"
#include "VexlorOS/fixtures/FakeSettingsService.h"
#include "VexlorOS/platform/async/Sleep.h"
#include "VexlorOS/platform/theme/ApplicationActivity.h"
#include "VexlorOS/screens/ThemeModeSetting.h"
#include "VexlorOS/screens/session/ComposerView.h"
#include "VexlorOS/shell/RootShellView.h"
#include "VexlorOS/shell/SidebarRow.h"
#include "VexlorOS/shell/StartPane.h"
#include "VexlorOS/shell/WindowToolbar.h"

#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The window of a sample environment, shown at its default size.
struct WindowRun {
    // Held by reference, so the rig has to outlive the run. The tests declare the rig first, which
    // destroys the shell before the root it was built on.
    AppRig &rig;
    std::unique_ptr<RootShellView> shell;

    explicit WindowRun(AppRig &rig) : rig(rig)
    {
        UiHarness::pin();
        shell = std::make_unique<RootShellView>(rig.root());
        shell->resize(1100, 760);
        shell->show();
    }
    ~WindowRun() { shell.reset(); }

    // Gives the first visible row with exactly this title that also has a dot; a row without one
    // is passed over even when its title matches. The result is null until the row exists, so a
    // test settles on it before clicking.
    SidebarRow *sessionRow(const QString &title) const
    {
        for (SidebarRow *row : shell->findChildren<SidebarRow *>())
            if (row->title() == title && row->dot() && row->isVisible())
                return row;
        return nullptr;
    }
    bool shows(const QString &text) const { return visibleTexts(shell.get()).contains(text); }
};

// A live-activity controller whose refresh waits until the test opens it, writing each step to
// the log the test reads.
class GatedLiveActivity final : public LiveActivityControlling {
public:
    // Keeps a reference to the caller's list, which must therefore be declared before the
    // controller and everything that holds it.
    explicit GatedLiveActivity(QStringList &log) : m_log(log) {}
    QCoro::Task<> restoreActivities() override { co_return; }
    QCoro::Task<> refreshActivities() override
    {
        // Written before the wait, so a refresh that has begun is in the log even while the gate
        // is closed.
        m_log << u"refresh"_s;
        // The sleep hands control back to the event loop, so other work could run ahead if it did
        // not wait for the refresh. Once open, the gate stays open and later refreshes end without
        // sleeping.
        while (!open) {
            co_await sleepFor(1ms, CancelToken());
            // One counter for all refreshes waiting on this controller: two of them looking three
            // times each make 6.
            ++polls;
        }
    }
    QCoro::Task<> unusedOperation() override { co_return; }
    QCoro::Task<> updateSessionActivity(QString, std::optional<QString>, QString, QString, QString, QString) override
    {
        co_return;
    }
    bool open = false;
    // Times a waiting refresh looked at the gate; each look is a later turn of the event loop.
    int polls = 0;

private:
    QStringList &m_log;
};

} // namespace

TEST(SampleWindow, TheSidebarOpensASampleSessionWithItsTranscript)
{
    AppRig rig;
    WindowRun run(rig);
    const QString title = *FakeConversationFixtures::session().title;
    ASSERT_TRUE(UiHarness::settle([&] { return run.sessionRow(title) != nullptr; }));
    EXPECT_NE(run.shell->findChild<QWidget *>(u"sidebar.project."_s + CompositionFixtures::workspaceId), nullptr);
    // The start pane sends through a composer of its own.
    ASSERT_NE(run.shell->startPane(), nullptr);
    // Searched for below the start pane's slot, so a composer elsewhere in the window cannot
    // satisfy the check.
    auto *composer = run.shell->startPane()->composerSlot()->findChild<ComposerView *>();
    ASSERT_NE(composer, nullptr);
    EXPECT_TRUE(composer->isVisible());
    UiHarness::shoot(run.shell.get(), u"app-window-start"_s);

    QTest::mouseClick(run.sessionRow(title), Qt::LeftButton);
    ASSERT_TRUE(UiHarness::settle([&] { return run.shows(u"Tighten the agents list density."_s); }));
    EXPECT_TRUE(run.shows(u"I’ll adjust the row spacing and keep status readable."_s));
    EXPECT_EQ(run.shell->topScreenID(), u"S-CONVERSATION"_s);
    UiHarness::shoot(run.shell.get(), u"app-window-conversation"_s);
}

TEST(SampleWindow, WithoutAModelKeyOnlyKeyOnboardingShowsUntilAValidKeyIsStored)
{
    // The test keeps its own pointer to the fake, to read afterwards which key the screen sent for
    // validation.
    auto settings = std::make_shared<FakeSettingsService>();
    settings->validateResult.valid = true;
    CompositionParts parts = FeatureCompositionRoot::sampleParts();
    parts.settingsService = settings;
    // The store has a deployment proof but no model key, so the key is the one credential the user
    // still has to give.
    auto credentials =
        std::make_shared<InMemoryCredentialStore>(std::nullopt, CompositionFixtures::testDeploymentProof);
    AppRig rig(std::move(parts), credentials);
    WindowRun run(rig);
    run.shell->activateWindow();
    EXPECT_EQ(run.shell->topScreenID(), u"S-KEY-ONBOARD"_s);
    EXPECT_TRUE(run.shows(u"Vexlor AI API key"_s));
    EXPECT_FALSE(run.shell->toolbar()->isVisible());
    // Without the toolbar the screen names itself: its title heads it, above the field.
    auto *field = UiHarness::find<QLineEdit>(run.shell.get(), u"keyOnboard.field"_s);
    ASSERT_NE(field, nullptr);
    auto *title = UiHarness::find<QWidget>(run.shell.get(), u"keyOnboard.title"_s);
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->isVisible());
    EXPECT_TRUE(run.shows(u"API Key"_s));
    // Each y is relative to the widget's own parent, so both are mapped to the shell before they
    // are compared.
    EXPECT_LT(title->mapTo(run.shell.get(), QPoint()).y(), field->mapTo(run.shell.get(), QPoint()).y());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(title)->role(), QAccessible::Heading);

    QTest::keyClicks(field, u"sk-vexlor-test"_s);
    UiHarness::flush();
    QTest::mouseClick(UiHarness::find(run.shell.get(), u"keyOnboard.validate"_s), Qt::LeftButton);
    ASSERT_TRUE(UiHarness::settle([&] { return run.shell->topScreenID() == u"S-WORKSPACES"_s; }));
    EXPECT_EQ(settings->lastValidatedKey, u"sk-vexlor-test"_s);
    // Read from the store itself: the key must have been saved, not just accepted by the service.
    EXPECT_EQ(credentials->readModelKey(), std::optional<QString>(u"sk-vexlor-test"_s));
    EXPECT_TRUE(run.shell->toolbar()->isVisible());
    ASSERT_NE(run.shell->startPane(), nullptr);
    // The user goes on by typing the first prompt, not at the window's first control.
    QWidget *prompt = run.shell->startPane()->findChild<QWidget *>(u"composer.prompt"_s);
    ASSERT_NE(prompt, nullptr);
    // Asks the shell for its own focus child, which Qt remembers even while the window is not the
    // active one.
    EXPECT_TRUE(UiHarness::settle([&] { return run.shell->focusWidget() == prompt; }))
        << "the focus is on "
        << (run.shell->focusWidget() ? run.shell->focusWidget()->accessibleName().toStdString() : "nothing");
}

TEST(SampleWindow, ChoosingAThemeInSettingsRethemesTheRunningWindow)
{
    AppRig rig;
    WindowRun run(rig);
    VexlorTheme &theme = VexlorTheme::instance();
    followThemeSetting(rig.root()->themeSetting(), theme);
    ASSERT_EQ(theme.colorScheme(), VexlorAppearance::light) << "nothing stored is light";
    // The baseline for both directions: the dark window has to differ from it, and the return to
    // light has to give exactly this colour again.
    const QColor lightWindow = run.shell->palette().color(QPalette::Window);

    run.shell->openSettings();
    ASSERT_EQ(run.shell->topScreenID(), u"S-SETTINGS"_s);
    UiHarness::flush();
    // The picture is taken of the top-level widget that holds the settings screen, whichever
    // window that is.
    UiHarness::shoot(UiHarness::find(run.shell.get(), u"S-SETTINGS"_s)->window(), u"app-window-settings"_s);
    QTest::mouseClick(UiHarness::find(run.shell.get(), u"settings.theme.dark"_s), Qt::LeftButton);
    UiHarness::flush();
    EXPECT_EQ(theme.themeMode(), VexlorTheme::ThemeMode::dark);
    EXPECT_EQ(theme.colorScheme(), VexlorAppearance::dark);
    EXPECT_NE(run.shell->palette().color(QPalette::Window), lightWindow);
    EXPECT_EQ(run.shell->palette().color(QPalette::Window), theme.palette().color(QPalette::Window));
    EXPECT_EQ(rig.root()->userDefaults()->value(u"themeMode"_s), QVariant(u"dark"_s));

    QTest::mouseClick(UiHarness::find(run.shell.get(), u"settings.theme.system"_s), Qt::LeftButton);
    // Only the mode is checked here, since the scheme that follows from it depends on the
    // platform's own setting.
    EXPECT_EQ(theme.themeMode(), VexlorTheme::ThemeMode::system);
    QTest::mouseClick(UiHarness::find(run.shell.get(), u"settings.theme.light"_s), Qt::LeftButton);
    UiHarness::flush();
    EXPECT_EQ(theme.colorScheme(), VexlorAppearance::light);
    EXPECT_EQ(run.shell->palette().color(QPalette::Window), lightWindow);
    UiHarness::pin();
}

// Each activation: the live activities first, then the stream reconnect, then the project list
// reload; quick activations each make their own run.
TEST(SampleWindow, ActivationOrder)
{
    struct Case {
        const char *name;
        std::vector<Qt::ApplicationState> states;
        // How many times the states should start the activation steps.
        int runs;
    };
    // A run belongs to each change into the active state, not to each report of it: active,
    // inactive, active gives 2, while active, active gives 1.
    const std::vector<Case> cases{
        {"one activation", {Qt::ApplicationActive}, 1},
        {"background, then active", {Qt::ApplicationHidden, Qt::ApplicationActive}, 1},
        {"inactive only", {Qt::ApplicationInactive, Qt::ApplicationHidden}, 0},
        {"two in quick succession", {Qt::ApplicationActive, Qt::ApplicationInactive, Qt::ApplicationActive}, 2},
        {"active twice without leaving", {Qt::ApplicationActive, Qt::ApplicationActive}, 1},
    };
    for (const Case &c : cases) {
        // Declared first because the controller, the service and the lambda below all refer to it.
        QStringList log;
        auto live = std::make_shared<GatedLiveActivity>(log);
        CompositionParts parts = FeatureCompositionRoot::sampleParts();
        parts.liveActivity = live;
        parts.workspacesService = std::make_shared<LoggingWorkspacesService>(log);
        AppRig rig(std::move(parts));
        QObject::connect(rig.environment->streamCoordinator(), &SessionStreamCoordinator::reconnectGenerationChanged,
                         [&] { log << u"reconnect"_s; });
        ApplicationActivity activity(false);
        QObject context;
        VexlorOSApp::connectActivity(&activity, rig.environment.get(), &context);

        for (Qt::ApplicationState state : c.states)
            activity.setState(state);
        UiHarness::flush();
        // Each refresh has waited a few turns of the event loop: time enough for anything that
        // did not wait for it.
        EXPECT_TRUE(UiHarness::settle([&] { return live->polls >= 3 * c.runs; })) << c.name;
        // With two runs the log is refresh, refresh: the second run has started while the first
        // still waits, and neither has gone further. With no runs it is empty.
        EXPECT_EQ(log, QStringList(c.runs, u"refresh"_s)) << c.name << ": nothing before the refresh ends";

        live->open = true;
        // Each run leaves three entries, refresh, reconnect and load, so two runs make 6.
        const qsizetype total = 3 * c.runs;
        EXPECT_TRUE(UiHarness::settle([&] { return log.size() == total; })) << c.name;
        // One more activation after these runs: its steps come last, and nothing of the earlier
        // runs is left to come.
        activity.setState(Qt::ApplicationHidden);
        // The state before this had to be a different one, because reporting active twice in a row
        // starts no second run.
        activity.setState(Qt::ApplicationActive);
        // At least three more entries rather than exactly three: a late step of an earlier run
        // then shows up in the comparison below instead of as a timeout.
        EXPECT_TRUE(UiHarness::settle([&] { return log.size() >= total + 3 && log.back() == u"load"_s; })) << c.name;
        EXPECT_EQ(log.mid(total), (QStringList{u"refresh"_s, u"reconnect"_s, u"load"_s})) << c.name;
        log = log.mid(0, total);
        ASSERT_EQ(log.size(), total) << c.name << ": " << log.join(u' ').toStdString();
        // Each run reconnects before it reloads.
        int reconnects = 0;
        int loads = 0;
        // Skips the refreshes, which all stand at the front because the gate was closed. Two runs
        // may interleave, so the order is checked by counting: reconnect, reconnect, load, load
        // passes, while a load with no reconnect before it fails at once with 1 against 0.
        for (const QString &step : log.mid(c.runs)) {
            reconnects += step == u"reconnect"_s ? 1 : 0;
            loads += step == u"load"_s ? 1 : 0;
            EXPECT_LE(loads, reconnects) << c.name << ": " << log.join(u' ').toStdString();
        }
        EXPECT_EQ(reconnects, c.runs) << c.name;
        EXPECT_EQ(loads, c.runs) << c.name;
    }
}

TEST(SampleWindow, AssistiveTechnologiesSeeAWindowNamedByItsTitle)
{
    AppRig rig;
    const std::unique_ptr<QWidget> window = VexlorOSApp::makeWindow(rig.root());
    window->show();
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(window.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::Window);
    EXPECT_EQ(node->text(QAccessible::Name), u"Vexlor"_s);
    // findChild looks at descendants only, so the shell has to sit inside the window that carries
    // the name.
    EXPECT_NE(window->findChild<RootShellView *>(), nullptr);
}
