// The toolbar row while a screen is pushed over the detail pane: the screen's title and a Back
// button in place of the conversation's title and controls, and every way back popping one route.

#include "VexlorOS/app/AppEnvironment.h"
#include "VexlorOS/app/CompositionFixtures.h"
#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorFocusHandoff.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/navigation/AppNavigationController.h"
#include "VexlorOS/screen_context/SessionChrome.h"
#include "VexlorOS/screens/session/SubagentCardView.h"
#include "VexlorOS/screens/session/SubagentChromePill.h"
#include "VexlorOS/screens/session/SubagentListSheet.h"
#include "VexlorOS/shell/RootShellView.h"
#include "VexlorOS/shell/StartPane.h"
#include "VexlorOS/shell/WindowToolbar.h"

#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <memory>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

// The sample window with the demo conversation open, so its toolbar controls are there to hide.
struct OpenConversationRun {
    std::unique_ptr<AppEnvironment> environment = AppEnvironment::makeUITest();
    std::unique_ptr<RootShellView> shell;

    OpenConversationRun()
    {
        UiHarness::pin();
        shell = std::make_unique<RootShellView>(environment->composition());
        shell->resize(1100, 760);
        shell->show();
        environment->openURL(QUrl(u"vexloros://session/"_s + CompositionFixtures::sessionId));
        UiHarness::settle([&] { return showsConversationControls(); });
    }
    ~OpenConversationRun() { shell.reset(); }

    AppNavigationController *navigation() const { return environment->navigation(); }
    WindowToolbar *toolbar() const { return shell->toolbar(); }
    VexlorChromeButton *back() const { return toolbar()->backButton(); }
    VexlorLabel *screenTitle() const { return toolbar()->screenTitleLabel(); }

    bool showsConversationControls() const
    {
        return toolbar()->sessionControls()->isVisible() && toolbar()->titleLabel()->isVisible();
    }
    bool showsScreenTitle(const QString &title) const
    {
        return screenTitle()->isVisible() && screenTitle()->text() == title;
    }
    // The toolbar as it stands with nothing pushed over the open conversation.
    void expectConversationToolbar() const
    {
        EXPECT_TRUE(showsConversationControls()) << "the conversation's title and controls come back";
        EXPECT_FALSE(back()->isVisible());
        EXPECT_FALSE(screenTitle()->isVisible());
    }
};

QAccessibleInterface *accessibleOf(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget);
}

} // namespace

TEST(PushedScreenToolbar, EachPushedScreenShowsItsTitleAndBackInPlaceOfTheConversationControls)
{
    OpenConversationRun run;
    ASSERT_TRUE(run.showsConversationControls());
    run.expectConversationToolbar();
    const QString session = CompositionFixtures::sessionId;
    struct Case {
        AppRoute route;
        QString title;
    };
    const std::vector<Case> cases{
        {AppRoute::Context{session, std::nullopt}, u"Context"_s},
        {AppRoute::SessionInfo{session}, u"Session info"_s},
        // The subagent's own name once it has loaded.
        {AppRoute::Subagent{session, CompositionFixtures::subagentId}, u"Scan list tests"_s},
        // The project's name as the project settings store knows it, not the name the route carried.
        {AppRoute::ProjectSettings{CompositionFixtures::workspaceId, CompositionFixtures::workspaceId},
         CompositionFixtures::workspaceDisplayName},
        {AppRoute::Automations{}, u"Automations"_s},
        {AppRoute::AutomationEdit{std::nullopt, CompositionFixtures::workspaceId}, u"New automation"_s},
        {AppRoute::AutomationEdit{CompositionFixtures::automationId, std::nullopt}, u"Edit automation"_s},
    };
    for (const Case &c : cases) {
        const std::string name = toRaw(c.route.screenID()).toStdString();
        SCOPED_TRACE(name);
        run.navigation()->push(c.route);
        ASSERT_TRUE(UiHarness::settle([&] { return run.showsScreenTitle(c.title); }))
            << "shows \"" << run.screenTitle()->text().toStdString() << "\"";
        EXPECT_EQ(run.shell->topScreenID(), toRaw(c.route.screenID()));
        EXPECT_FALSE(run.toolbar()->sessionControls()->isVisible());
        EXPECT_FALSE(run.toolbar()->titleLabel()->isVisible()) << "the pushed screen's title stands alone";
        // The title shows once, in the toolbar: the screen draws no title row of its own. Project
        // settings heads its settings with the project's name, which is the settings' own heading.
        QWidget *page = run.shell->findChild<QWidget *>(run.shell->topScreenID());
        ASSERT_NE(page, nullptr);
        if (!c.route.is<AppRoute::ProjectSettings>()) {
            for (const VexlorLabel *label : page->findChildren<VexlorLabel *>())
                EXPECT_FALSE(label->isVisible() && label->text() == c.title) << "the screen repeats its title";
        }
        // For review at scale 1, the way a user sees the screen under the toolbar.
        if (c.route.is<AppRoute::Automations>() || c.route.is<AppRoute::AutomationEdit>())
            UiHarness::shoot(run.shell.get(), u"shell-pushed-"_s + toRaw(c.route.screenID()).toLower() +
                                                  (c.title == u"Edit automation"_s ? u"-existing"_s : QString()));

        // The title is a heading named by its text; Back is a focusable button named "Back".
        QAccessibleInterface *title = accessibleOf(run.screenTitle());
        EXPECT_EQ(title->role(), QAccessible::Heading);
        EXPECT_EQ(title->text(QAccessible::Name), c.title);
        ASSERT_TRUE(run.back()->isVisible());
        EXPECT_TRUE(run.back()->focusPolicy() & Qt::TabFocus);
        QAccessibleInterface *back = accessibleOf(run.back());
        EXPECT_EQ(back->role(), QAccessible::Button);
        EXPECT_EQ(back->text(QAccessible::Name), u"Back"_s);
        EXPECT_TRUE(back->state().focusable);

        if (c.route.is<AppRoute::Context>()) {
            UiHarness::shoot(run.shell.get(), u"shell-pushed-context"_s);
            VexlorTheme::instance().setTextScale(1.5);
            UiHarness::flush();
            UiHarness::shoot(run.shell.get(), u"shell-pushed-context-text-1.5"_s);
            UiHarness::pin();
        }

        QTest::mouseClick(run.back(), Qt::LeftButton);
        EXPECT_TRUE(run.navigation()->path().empty());
        ASSERT_TRUE(UiHarness::settle([&] { return run.showsConversationControls(); }));
        run.expectConversationToolbar();
        EXPECT_EQ(run.shell->topScreenID(), u"S-CONVERSATION"_s);
    }
}

TEST(PushedScreenToolbar, EveryWayBackPopsOneRouteAndTheTitleFollowsTheScreenBelow)
{
    OpenConversationRun run;
    ASSERT_TRUE(run.showsConversationControls());
    QApplication::setActiveWindow(run.shell.get());
    const auto topPage = [&] { return run.shell->findChild<QWidget *>(run.shell->topScreenID()); };
    struct Way {
        const char *name;
        std::function<void()> goBack;
    };
    const std::vector<Way> ways{
        {"click", [&] { QTest::mouseClick(run.back(), Qt::LeftButton); }},
        {"accessible press",
         [&] {
             QAccessibleActionInterface *actions = accessibleOf(run.back())->actionInterface();
             ASSERT_NE(actions, nullptr);
             ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
             actions->doAction(QAccessibleActionInterface::pressAction());
         }},
        {"Space",
         [&] {
             run.back()->setFocus(Qt::TabFocusReason);
             QTest::keyClick(run.back(), Qt::Key_Space);
         }},
        {"Return",
         [&] {
             run.back()->setFocus(Qt::TabFocusReason);
             QTest::keyClick(run.back(), Qt::Key_Return);
         }},
        // From inside the pushed screen, which leaves the keys and buttons it does not use to the
        // window.
        {"Alt+Left", [&] { QTest::keyClick(topPage(), Qt::Key_Left, Qt::AltModifier); }},
        // From the text field the user is typing in (the editor's name), where there is one.
        {"Alt+Left in a text field",
         [&] {
             auto *field = topPage()->findChild<QLineEdit *>();
             QWidget *target = field && field->isVisible() ? field : topPage();
             target->setFocus(Qt::TabFocusReason);
             QTest::keyClick(target, Qt::Key_Left, Qt::AltModifier);
         }},
        {"mouse back button", [&] { QTest::mouseClick(topPage(), Qt::BackButton); }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        run.navigation()->setPath({AppRoute::Automations{}, AppRoute::AutomationEdit{std::nullopt, std::nullopt}});
        ASSERT_TRUE(UiHarness::settle([&] { return run.showsScreenTitle(u"New automation"_s); }));

        way.goBack();
        EXPECT_EQ(run.navigation()->path(), AppRoutePath{AppRoute::Automations{}}) << "one route, not the whole path";
        ASSERT_TRUE(UiHarness::settle([&] { return run.showsScreenTitle(u"Automations"_s); }))
            << "shows \"" << run.screenTitle()->text().toStdString() << "\"";
        EXPECT_TRUE(run.back()->isVisible()) << "a screen is still pushed";
        EXPECT_FALSE(run.showsConversationControls());

        way.goBack();
        EXPECT_TRUE(run.navigation()->path().empty());
        ASSERT_TRUE(UiHarness::settle([&] { return run.showsConversationControls(); }));
        run.expectConversationToolbar();
    }
}

TEST(PushedScreenToolbar, TabReachesBackAfterTheSidebarToggle)
{
    OpenConversationRun run;
    QApplication::setActiveWindow(run.shell.get());
    run.navigation()->push(AppRoute::SessionInfo{CompositionFixtures::sessionId});
    ASSERT_TRUE(UiHarness::settle([&] { return run.showsScreenTitle(u"Session info"_s); }));
    run.toolbar()->sidebarToggle()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(run.toolbar()->sidebarToggle()->hasFocus());
    QTest::keyClick(run.toolbar()->sidebarToggle(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), run.back());
    EXPECT_TRUE(run.back()->showsFocusRing()) << "keyboard focus shows its ring";
}

// A screen pushed over the one that holds the keyboard focus takes the focus to its first
// control, and going back gives it to the first control of the screen below, not to whatever
// follows in the window's Tab order (the sidebar).
TEST(PushedScreenToolbar, AScreenThatReplacesTheFocusedOneGivesTheFocusToItsFirstControl)
{
    OpenConversationRun run;
    QApplication::setActiveWindow(run.shell.get());
    const auto topPage = [&] { return run.shell->findChild<QWidget *>(run.shell->topScreenID()); };
    const auto focusIsIn = [](QWidget *page) {
        QWidget *focus = QApplication::focusWidget();
        return page && focus && page->isAncestorOf(focus) && focus == vexlorFirstControl(page);
    };
    const auto focusName = [] {
        QWidget *focus = QApplication::focusWidget();
        return focus ? (focus->objectName().isEmpty() ? std::string(focus->metaObject()->className())
                                                      : focus->objectName().toStdString())
                     : std::string("nothing");
    };
    QWidget *conversation = topPage();
    ASSERT_NE(conversation, nullptr);
    // Somewhere in the conversation (its prompt field waits for the demo's question to be answered).
    QWidget *start = nullptr;
    for (QWidget *widget : conversation->findChildren<QWidget *>())
        if (!start && widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus))
            start = widget;
    ASSERT_NE(start, nullptr);
    start->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(UiHarness::settle([&] { return QApplication::focusWidget() == start; }));

    run.navigation()->push(AppRoute::Automations{});
    ASSERT_TRUE(UiHarness::settle([&] { return run.showsScreenTitle(u"Automations"_s); }));
    QWidget *list = topPage();
    ASSERT_TRUE(UiHarness::settle([&] { return focusIsIn(list); })) << "the focus is on " << focusName();

    run.navigation()->push(AppRoute::AutomationEdit{std::nullopt, std::nullopt});
    ASSERT_TRUE(UiHarness::settle([&] { return run.showsScreenTitle(u"New automation"_s); }));
    ASSERT_TRUE(UiHarness::settle([&] { return focusIsIn(topPage()); })) << "the focus is on " << focusName();

    QTest::keyClick(topPage(), Qt::Key_Left, Qt::AltModifier);
    ASSERT_EQ(run.navigation()->path(), AppRoutePath{AppRoute::Automations{}});
    ASSERT_TRUE(UiHarness::settle([&] { return focusIsIn(list); })) << "the focus is on " << focusName();
}

TEST(PushedScreenToolbar, TheTitleFollowsTheScreenAsItRenamesItself)
{
    OpenConversationRun run;
    run.navigation()->push(AppRoute::Subagent{CompositionFixtures::sessionId, CompositionFixtures::subagentId});
    ASSERT_TRUE(UiHarness::settle([&] { return run.showsScreenTitle(u"Scan list tests"_s); }));
    // The screen is the one place its title is written: whatever it says next, the toolbar says.
    QWidget *screen = run.shell->findChild<QWidget *>(u"S-SUBAGENT"_s);
    ASSERT_NE(screen, nullptr);
    screen->setWindowTitle(u"<b>Renamed</b> & more"_s);
    EXPECT_TRUE(run.showsScreenTitle(u"<b>Renamed</b> & more"_s)) << "as plain text";

    // A screen pushed on top speaks for itself; the one below no longer moves the title.
    run.navigation()->push(AppRoute::SessionInfo{CompositionFixtures::sessionId});
    ASSERT_TRUE(UiHarness::settle([&] { return run.showsScreenTitle(u"Session info"_s); }));
    screen->setWindowTitle(u"Hidden below"_s);
    EXPECT_TRUE(run.showsScreenTitle(u"Session info"_s));
}

TEST(PushedScreenToolbar, AConversationPushedOverAnotherScreenKeepsItsOwnTitleAndControls)
{
    OpenConversationRun run;
    run.navigation()->push(AppRoute::Automations{});
    ASSERT_TRUE(UiHarness::settle([&] { return run.showsScreenTitle(u"Automations"_s); }));
    // An automation's run opens its session above the automations screen.
    run.navigation()->push(AppRoute::Conversation{CompositionFixtures::sessionId});
    ASSERT_TRUE(UiHarness::settle([&] { return run.showsConversationControls(); }));
    EXPECT_FALSE(run.screenTitle()->isVisible());
    EXPECT_TRUE(run.back()->isVisible()) << "and Back still leads to the screen below";
    QTest::mouseClick(run.back(), Qt::LeftButton);
    EXPECT_TRUE(UiHarness::settle([&] { return run.showsScreenTitle(u"Automations"_s); }));
}

namespace {

std::string focusDescription()
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return "nothing";
    return (focus->objectName().isEmpty() ? std::string(focus->metaObject()->className())
                                          : focus->objectName().toStdString()) +
           " \"" + focus->accessibleName().toStdString() + "\"";
}

// Return on a control of the toolbar's, as the keyboard presses it.
void pressByKeyboard(QWidget *control)
{
    control->setFocus(Qt::TabFocusReason);
    QTest::keyClick(control, Qt::Key_Return);
}

// The entry `name` of the toolbar's open actions menu, chosen with the keyboard.
bool chooseFromActionsMenu(OpenConversationRun &run, const QString &name)
{
    QMenu *menu = nullptr;
    if (!UiHarness::settle([&] {
            menu = run.shell->findChild<QMenu *>(u"toolbar.sessionActionsMenu"_s);
            return menu && menu->isVisible();
        }))
        return false;
    for (QAction *action : menu->actions())
        if (action->text() == name) {
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            return true;
        }
    return false;
}

} // namespace

// A screen opened from the toolbar takes the focus on its first named control, though the control
// that opened it is the toolbar's, outside the detail pane (the focus went to an unnamed scroll
// area, or on through the window to the sidebar's "New Agent"); Alt+Left gives it back to that
// control, shown again with the conversation (not to a card of the transcript). Context, whose
// one control compacts at a press, opens on Back instead, at the top of its page (the model, the
// state and the occupancy in view).
TEST(PushedScreenToolbar, AScreenOpenedFromTheToolbarTakesTheFocusAndBackReturnsItThere)
{
    struct Case {
        const char *name;
        QString screenId;
        std::function<QWidget *(OpenConversationRun &)> opener;
        std::function<bool(OpenConversationRun &, QWidget *opener)> open;
        QString firstControl; // its accessible name; none: the toolbar's Back
    };
    const Case cases[] = {
        {"Return on the context ring", u"S-CONTEXT"_s,
         [](OpenConversationRun &run) { return run.toolbar()->contextRing(); },
         [](OpenConversationRun &, QWidget *opener) {
             pressByKeyboard(opener);
             return true;
         },
         QString()},
        {"Session info from the conversation's actions", u"S-SESSION-INFO"_s,
         [](OpenConversationRun &run) -> QWidget * {
             return run.toolbar()->sessionControls()->findChild<QWidget *>(u"toolbar.sessionActions"_s);
         },
         [](OpenConversationRun &run, QWidget *opener) {
             pressByKeyboard(opener);
             return chooseFromActionsMenu(run, u"Session info"_s);
         },
         u"Copy session ID"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenConversationRun run;
        QApplication::setActiveWindow(run.shell.get());
        ASSERT_TRUE(UiHarness::settle([&] { return c.opener(run) && c.opener(run)->isVisible(); }));
        QWidget *opener = c.opener(run);
        ASSERT_TRUE(c.open(run, opener));
        ASSERT_TRUE(UiHarness::settle([&] { return run.shell->topScreenID() == c.screenId; }));
        QWidget *page = run.shell->findChild<QWidget *>(c.screenId);
        ASSERT_NE(page, nullptr);
        QWidget *back = run.toolbar()->backButton();
        EXPECT_TRUE(UiHarness::settle([&] {
            QWidget *focus = QApplication::focusWidget();
            if (c.firstControl.isEmpty())
                return focus == back;
            return focus && page->isAncestorOf(focus) && focus == vexlorFirstControl(page) &&
                   focus->accessibleName() == c.firstControl;
        })) << "the focus is on "
            << focusDescription();
        if (auto *scroll = qobject_cast<QAbstractScrollArea *>(page)) {
            EXPECT_EQ(scroll->verticalScrollBar()->value(), 0) << "the page scrolled down from its top";
        }

        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : run.shell.get(), Qt::Key_Left, Qt::AltModifier);
        ASSERT_TRUE(UiHarness::settle([&] { return run.navigation()->path().empty(); }));
        EXPECT_TRUE(UiHarness::settle([&] { return QApplication::focusWidget() == opener; }))
            << "the focus is on " << focusDescription();
    }
}

// Screens changed while another window is in front (a route a link or a sheet put on the path, a
// screen left by a press the user made before switching away) hand on the focus the window gives
// back once it is active again, as they do in front: never to "Hide Sidebar", the window's first
// control, where Qt puts a window's focus that went with its screen.
TEST(PushedScreenToolbar, ScreensChangedBehindAnotherWindowHandTheFocusOnAsInFront)
{
    struct Case {
        const char *name;
        std::function<void(OpenConversationRun &)> before, behind;
        // Where the focus is once the window is active again.
        std::function<bool(OpenConversationRun &, QWidget *focus)> expected;
    };
    const auto actions = [](OpenConversationRun &run) {
        return run.toolbar()->sessionControls()->findChild<QWidget *>(u"toolbar.sessionActions"_s);
    };
    const auto onTop = [](const QString &screenId) {
        return [screenId](OpenConversationRun &run, QWidget *focus) {
            QWidget *page = run.shell->findChild<QWidget *>(screenId);
            return page && focus == vexlorFirstControl(page);
        };
    };
    const Case cases[] = {
        {"Session info opened", [](OpenConversationRun &) {},
         [&](OpenConversationRun &run) {
             run.navigation()->push(AppRoute::SessionInfo{CompositionFixtures::sessionId});
             UiHarness::settle([&] { return run.shell->topScreenID() == u"S-SESSION-INFO"_s; });
         },
         onTop(u"S-SESSION-INFO"_s)},
        {"Session info left",
         [&](OpenConversationRun &run) {
             pressByKeyboard(actions(run));
             chooseFromActionsMenu(run, u"Session info"_s);
             UiHarness::settle([&] { return run.shell->topScreenID() == u"S-SESSION-INFO"_s; });
         },
         [](OpenConversationRun &run) {
             run.back()->click();
             UiHarness::settle([&] { return run.navigation()->path().empty(); });
         },
         [&](OpenConversationRun &run, QWidget *focus) { return focus == actions(run); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenConversationRun run;
        QApplication::setActiveWindow(run.shell.get());
        ASSERT_TRUE(UiHarness::settle([&] { return run.shell->isActiveWindow() && actions(run); }));
        c.before(run);
        UiHarness::flush();
        QWidget other;
        other.resize(100, 100);
        other.show();
        QApplication::setActiveWindow(&other);
        ASSERT_TRUE(UiHarness::settle([&] { return other.isActiveWindow(); }));
        c.behind(run);
        UiHarness::flush();
        QApplication::setActiveWindow(run.shell.get());
        EXPECT_TRUE(UiHarness::settle([&] {
            QWidget *focus = QApplication::focusWidget();
            return focus && c.expected(run, focus);
        })) << "the focus is on "
            << focusDescription();
    }
}

// A screen opened from a sheet (a subagent chosen in the Subagents sheet the pill opened) is
// pushed while the sheet is the active window: Back gives the focus to the control that opened the
// sheet, the pill, not to the conversation's first control or stand-in (a question's option).
TEST(PushedScreenToolbar, AScreenOpenedFromASheetGoesBackToTheSheetsOpener)
{
    OpenConversationRun run;
    QApplication::setActiveWindow(run.shell.get());
    SubagentChromePill *pill = nullptr;
    QAbstractButton *opener = nullptr;
    ASSERT_TRUE(UiHarness::settle([&] {
        pill = run.shell->findChild<SubagentChromePill *>();
        opener = pill ? pill->findChild<QAbstractButton *>() : nullptr;
        return opener && opener->isVisible();
    }));
    pressByKeyboard(opener);
    SubagentCardView *card = nullptr;
    ASSERT_TRUE(UiHarness::settle([&] {
        SubagentListSheet *sheet = pill->listSheet();
        card = sheet ? sheet->findChild<SubagentCardView *>() : nullptr;
        return card && card->isVisible() && sheet->isActiveWindow();
    }));
    pressByKeyboard(card);
    ASSERT_TRUE(UiHarness::settle([&] { return !run.navigation()->path().empty() && !pill->listSheet(); }));
    QApplication::setActiveWindow(run.shell.get());
    ASSERT_TRUE(UiHarness::settle([&] { return run.shell->isActiveWindow() && QApplication::focusWidget(); }));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(UiHarness::settle([&] { return run.navigation()->path().empty(); }));
    EXPECT_TRUE(UiHarness::settle([&] { return QApplication::focusWidget() == opener; }))
        << "the focus is on " << focusDescription();
}

// The toolbar's Tab order is its order on screen: the context ring, made when the conversation
// gives the toolbar its store, comes right before "Conversation actions" beside it, not after
// everything the window made before it. Assistive technologies read the two in the same order.
TEST(PushedScreenToolbar, TheContextRingTakesItsPlaceBeforeTheActionsInTabAndReadingOrder)
{
    OpenConversationRun run;
    ASSERT_TRUE(UiHarness::settle([&] { return run.toolbar()->contextRing(); }));
    QWidget *ring = run.toolbar()->contextRing();
    QWidget *actions = run.toolbar()->sessionControls()->findChild<QWidget *>(u"toolbar.sessionActions"_s);
    ASSERT_NE(actions, nullptr);
    QWidget *next = ring->nextInFocusChain();
    while (next != ring && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    EXPECT_EQ(next, actions) << "after the ring Tab goes to " << next->accessibleName().toStdString();

    QAccessibleInterface *controls = QAccessible::queryAccessibleInterface(run.toolbar()->sessionControls());
    ASSERT_NE(controls, nullptr);
    QStringList read;
    for (int i = 0; i < controls->childCount(); ++i)
        if (QAccessibleInterface *child = controls->child(i); child && !child->state().invisible)
            read << child->text(QAccessible::Name);
    EXPECT_LT(read.indexOf(u"Context usage"_s), read.indexOf(u"Conversation actions"_s))
        << read.join(u", "_s).toStdString();
    EXPECT_GE(read.indexOf(u"Context usage"_s), 0) << read.join(u", "_s).toStdString();
}

// Archiving the open session from the toolbar's actions: the start pane takes the conversation's
// place and the focus, not the sidebar's "New Agent" that follows the toolbar in the window.
TEST(PushedScreenToolbar, ArchivingTheOpenSessionLeavesTheFocusOnTheStartPane)
{
    OpenConversationRun run;
    QApplication::setActiveWindow(run.shell.get());
    auto *actions = run.toolbar()->sessionControls()->findChild<QWidget *>(u"toolbar.sessionActions"_s);
    ASSERT_NE(actions, nullptr);
    pressByKeyboard(actions);
    ASSERT_TRUE(chooseFromActionsMenu(run, u"Archive session"_s));
    ASSERT_TRUE(UiHarness::settle([&] { return run.shell->startPane() != nullptr; }));
    QWidget *pane = run.shell->startPane();
    EXPECT_TRUE(UiHarness::settle([&] {
        QWidget *focus = QApplication::focusWidget();
        return focus && pane->isAncestorOf(focus) && !focus->accessibleName().isEmpty();
    })) << "the focus is on "
        << focusDescription();
}

// The window opens with the focus where the start pane names it, its prompt, and not on "Hide
// Sidebar", the window's first control, where Qt puts it as a window comes up.
TEST(PushedScreenToolbar, TheWindowOpensOnTheStartPanesPrompt)
{
    std::unique_ptr<AppEnvironment> environment = AppEnvironment::makeUITest();
    UiHarness::pin();
    auto shell = std::make_unique<RootShellView>(environment->composition());
    shell->resize(1100, 760);
    shell->show();
    QApplication::setActiveWindow(shell.get());
    ASSERT_NE(shell->startPane(), nullptr);
    auto *prompt = shell->startPane()->findChild<QWidget *>(u"composer.prompt"_s);
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(UiHarness::settle([&] { return QApplication::focusWidget() == prompt; }))
        << "the focus is on " << focusDescription();
    shell.reset();
}

// Back and the sidebar toggle say what they are once: no description repeating their names.
TEST(PushedScreenToolbar, NoToolbarControlIsDescribedByItsOwnName)
{
    OpenConversationRun run;
    run.navigation()->push(AppRoute::SessionInfo{CompositionFixtures::sessionId});
    ASSERT_TRUE(UiHarness::settle([&] { return run.back()->isVisible(); }));
    for (QWidget *control : run.toolbar()->findChildren<QWidget *>()) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(control);
        if (!iface || !(control->focusPolicy() & Qt::TabFocus))
            continue;
        SCOPED_TRACE(iface->text(QAccessible::Name).toStdString());
        EXPECT_NE(iface->text(QAccessible::Description), iface->text(QAccessible::Name));
    }
    run.toolbar()->setSidebarVisible(false);
    QAccessibleInterface *toggle = QAccessible::queryAccessibleInterface(run.toolbar()->sidebarToggle());
    EXPECT_EQ(toggle->text(QAccessible::Name), u"Show Sidebar"_s);
    EXPECT_TRUE(toggle->text(QAccessible::Description).isEmpty())
        << toggle->text(QAccessible::Description).toStdString();
}
