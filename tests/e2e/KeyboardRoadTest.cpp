// The window from the keyboard alone, live against a control plane on this machine, as a screen
// reader user meets it: Tab from launch to the prompt, a prompt of two lines written with
// Shift+Return and sent with Return, the conversation it opens taking over the typing, and a full
// Tab cycle whose every stop a screen reader can name. And the window's buttons and rows pressed
// with Return, Back (Alt+Left) from a focused button, and a destructive confirmation that Return
// answers with Cancel.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/design/widgets/VexlorAlert.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/screens/session/ComposerPromptField.h"
#include "VexlorOS/screens/session/ComposerView.h"
#include "VexlorOS/screens/session/ConversationView.h"
#include "VexlorOS/sessions/ComposerStore.h"
#include "VexlorOS/shell/RootShellView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <iostream>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace keyboard_road_test {

namespace {

const QString projectId = u"ws_shop"_s;

void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Shop"_s));
    controlPlane.putSession(session(u"ses_cart"_s, projectId, u"Fix the cart"_s));
}

// How a stop of the Tab cycle shows in a failure message.
std::string describe(const QWidget *widget)
{
    if (!widget)
        return "nothing";
    QString name = widget->objectName();
    if (name.isEmpty())
        name = QString::fromLatin1(widget->metaObject()->className());
    return name.toStdString();
}

class KeyboardRoad : public LiveAppTest {
protected:
    KeyboardRoad() : LiveAppTest(&seed) {}

    // One press of Tab, where the keyboard's focus is (the window while nothing has it).
    void pressTab() const
    {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : app->window(), Qt::Key_Tab);
    }
    // Presses Tab until the focus is on a shown widget `matches` accepts; that widget, or null.
    template <class Match> QWidget *tabTo(Match matches) const
    {
        for (int presses = 0; presses < 120; ++presses) {
            pressTab();
            QWidget *focus = QApplication::focusWidget();
            if (focus && focus->isVisible() && matches(focus))
                return focus;
        }
        return nullptr;
    }
    QWidget *tabToNamed(const QString &name) const
    {
        return tabTo([&](QWidget *focus) { return focus->objectName() == name || focus->accessibleName() == name; });
    }
    // One key pressed where the focus is.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    // The context menu of what has the focus, as the Menu key asks for it.
    static void pressMenuKey()
    {
        QWidget *focus = QApplication::focusWidget();
        const QPoint at(8, focus->height() / 2);
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, focus->mapToGlobal(at));
        QApplication::sendEvent(focus, &event);
    }
    // The prompt field of the composer on screen, and whether that composer starts a session.
    QPlainTextEdit *promptField(bool startMode) const
    {
        ComposerView *composer = startMode ? app->readyStartComposer() : app->composer();
        if (!composer || !composer->store() || composer->store()->isStartMode() != startMode)
            return nullptr;
        return composer->promptField();
    }
};

TEST_F(KeyboardRoad, TabToThePromptSendTwoLinesAndTypeOnInTheConversation)
{
    QApplication::setActiveWindow(app->window());
    ASSERT_TRUE(eventually([&] { return promptField(true) && promptField(true)->isEnabled(); }))
        << "the window shows " << app->shell()->topScreenID().toStdString();
    ASSERT_TRUE(eventually([&] { return app->window()->isActiveWindow(); }));

    // From launch, Tab until the start pane's prompt has the focus.
    std::vector<std::string> stops;
    for (int presses = 0; presses < 60 && QApplication::focusWidget() != promptField(true); ++presses) {
        pressTab();
        stops.push_back(describe(QApplication::focusWidget()));
    }
    QPlainTextEdit *startPrompt = promptField(true);
    ASSERT_EQ(QApplication::focusWidget(), startPrompt) << "Tab never reached the prompt; it went " << [&] {
        std::string path;
        for (const std::string &stop : stops)
            path += stop + " ";
        return path;
    }();

    QTest::keyClicks(startPrompt, u"Line one"_s);
    QTest::keyClick(startPrompt, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(startPrompt, u"Line two"_s);
    ASSERT_EQ(startPrompt->toPlainText(), u"Line one\nLine two"_s);
    QTest::keyClick(startPrompt, Qt::Key_Return);

    ASSERT_TRUE(eventually([&] { return controlPlane.count("session.prompt") == 1; }));
    const std::vector<ControlPlaneRequest> prompts = controlPlane.requests("session.prompt");
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(prompts.front().raw.body)).object();
    EXPECT_EQ(body.value(u"text"_s).toString(), u"Line one\nLine two"_s) << "the line break arrived";

    // The conversation opens and the typing goes on in its prompt field.
    ASSERT_TRUE(eventually([&] {
        QPlainTextEdit *field = promptField(false);
        return app->shell()->topScreenID() == u"S-CONVERSATION"_s && field && field->isVisible();
    })) << "the window shows "
        << app->shell()->topScreenID().toStdString();
    QPlainTextEdit *conversationPrompt = promptField(false);
    ASSERT_TRUE(eventually([&] { return QApplication::focusWidget() == conversationPrompt; }))
        << "the focus is on " << describe(QApplication::focusWidget());
    QTest::keyClicks(QApplication::focusWidget(), u"And then"_s);
    EXPECT_EQ(conversationPrompt->toPlainText(), u"And then"_s);

    // A whole Tab cycle, back to the prompt, once the transcript shows the prompt sent: every
    // stop has a name, and no name or description carries markup.
    ASSERT_TRUE(eventually([&] {
        auto *view = app->window()->findChild<ConversationView *>();
        return view && view->transcript() && view->transcript()->isVisible() && app->shows(u"Line one\nLine two"_s);
    }));
    QWidget *sidebar = app->window()->findChild<QWidget *>(u"sidebar"_s);
    ASSERT_NE(sidebar, nullptr);
    std::vector<std::string> cycle, unnamed, marked;
    std::vector<bool> inSidebar;
    std::vector<std::pair<std::string, int>> sidebarStops; // each with its top in the window
    int presses = 0;
    do {
        pressTab();
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "Tab let the focus go after " << presses << " presses";
        cycle.push_back(describe(focus));
        inSidebar.push_back(sidebar->isAncestorOf(focus));
        if (inSidebar.back())
            sidebarStops.emplace_back(describe(focus), focus->mapTo(app->window(), QPoint()).y());
        QAccessibleInterface *element = QAccessible::queryAccessibleInterface(focus);
        ASSERT_NE(element, nullptr) << describe(focus);
        if (element->text(QAccessible::Name).trimmed().isEmpty())
            unnamed.push_back(describe(focus));
        for (const QAccessible::Text text : {QAccessible::Name, QAccessible::Description})
            if (Qt::mightBeRichText(element->text(text)))
                marked.push_back(describe(focus) + ": " + element->text(text).toStdString());
    } while (QApplication::focusWidget() != conversationPrompt && ++presses < 200);
    EXPECT_EQ(QApplication::focusWidget(), conversationPrompt) << "the cycle came back";
    std::cout << "Tab cycle: " << testing::PrintToString(cycle) << "\n";
    EXPECT_TRUE(unnamed.empty()) << "unnamed stops: " << testing::PrintToString(unnamed);
    EXPECT_TRUE(marked.empty()) << "markup: " << testing::PrintToString(marked);
    // The sidebar's stops follow one another, the new session's row among them: a row the list
    // made after the conversation's controls existed still takes its place in the sidebar.
    int sidebarRuns = 0;
    for (size_t i = 0; i < inSidebar.size(); ++i)
        sidebarRuns += inSidebar[i] && !inSidebar[(i + inSidebar.size() - 1) % inSidebar.size()];
    EXPECT_EQ(sidebarRuns, 1) << "the sidebar's stops come in " << sidebarRuns << " runs";
    EXPECT_TRUE(std::is_sorted(sidebarStops.begin(), sidebarStops.end(),
                               [](const auto &a, const auto &b) { return a.second < b.second; }))
        << "the sidebar's stops, top to bottom: " << testing::PrintToString(sidebarStops);
    EXPECT_NE(std::find_if(sidebarStops.begin(), sidebarStops.end(),
                           [](const auto &stop) { return stop.first.starts_with("sidebar.session.ses_new"); }),
              sidebarStops.end())
        << "the new session's row is a stop";
}

// Return presses what has the focus, as Space does: "Automations", "Create automation" and the
// project it asks for open the editor; Back from a focused button goes back one screen at a time to
// the start pane; a session's row opens its conversation; and the archive confirmation a project's
// menu opens is answered by Return with Cancel: nothing is deleted until its own button is pressed.
TEST_F(KeyboardRoad, ReturnPressesButtonsAndRowsBackGoesBackAndReturnNeverArchives)
{
    QApplication::setActiveWindow(app->window());
    ASSERT_TRUE(eventually([&] { return app->window()->isActiveWindow() && app->sessionRow(u"Fix the cart"_s); }));
    ASSERT_TRUE(eventually([&] { return app->shell()->topScreenID() == u"S-WORKSPACES"_s; }));

    ASSERT_TRUE(tabToNamed(u"sidebar.automations"_s));
    press(Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return app->shell()->topScreenID() == u"S-AUTOMATIONS"_s; }));
    ASSERT_TRUE(eventually([&] { return app->shows(u"No automations"_s); }));
    ASSERT_TRUE(tabToNamed(u"Create automation"_s));
    press(Qt::Key_Return);
    // With the list of all projects the editor first needs its project.
    QWidget *project = nullptr;
    ASSERT_TRUE(eventually([&] {
        project = nullptr;
        for (QWidget *widget : QApplication::allWidgets())
            if (widget->isVisible() && widget->accessibleName() == u"New automation in Shop"_s)
                project = widget;
        return project != nullptr;
    }));
    QApplication::setActiveWindow(project->window());
    QWidget *choice = tabTo([&](QWidget *focus) { return focus == project; });
    ASSERT_TRUE(choice) << "Tab never reached the project";
    press(Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return app->shell()->topScreenID() == u"S-AUTOMATION-EDIT"_s; }));

    // Back from a focused button: the editor's, then the list's.
    QApplication::setActiveWindow(app->window());
    ASSERT_TRUE(tabTo([](QWidget *focus) { return qobject_cast<QAbstractButton *>(focus) != nullptr; }));
    press(Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(eventually([&] { return app->shell()->topScreenID() == u"S-AUTOMATIONS"_s; }))
        << "Back from a button left the window on " << app->shell()->topScreenID().toStdString();
    ASSERT_TRUE(tabToNamed(u"Create automation"_s));
    press(Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(eventually([&] { return app->shell()->topScreenID() == u"S-WORKSPACES"_s; }));
    EXPECT_EQ(controlPlane.count("automation.create"), 0);

    // A session's row opens its conversation.
    ASSERT_TRUE(tabTo([](QWidget *focus) { return focus->objectName() == u"sidebar.session.ses_cart"_s; }));
    press(Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return app->shell()->topScreenID() == u"S-CONVERSATION"_s; }));

    // The project's menu, from the keyboard, asks to archive; Return answers Cancel.
    ASSERT_TRUE(tabToNamed(u"sidebar.project."_s + projectId));
    pressMenuKey();
    QMenu *menu = nullptr;
    ASSERT_TRUE(eventually([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }));
    for (QAction *action : menu->actions())
        if (action->text() == u"Archive project"_s)
            menu->setActiveAction(action);
    ASSERT_TRUE(menu->activeAction() && menu->activeAction()->text() == u"Archive project"_s);
    QTest::keyClick(menu, Qt::Key_Return);
    QPointer<VexlorAlert> alert;
    ASSERT_TRUE(eventually([&] {
        alert = app->window()->findChild<VexlorAlert *>(u"sidebar.archiveProjectAlert"_s);
        return alert && alert->isVisible();
    }));
    QApplication::setActiveWindow(alert);
    ASSERT_TRUE(eventually([&] { return alert->focusWidget() != nullptr; }));
    press(Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return alert.isNull() || !alert->isVisible(); }));

    // Archived at last with the confirmation's own button: the one delete the server sees is that one.
    QApplication::setActiveWindow(app->window());
    ASSERT_TRUE(tabToNamed(u"sidebar.project."_s + projectId));
    pressMenuKey();
    ASSERT_TRUE(eventually([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }));
    for (QAction *action : menu->actions())
        if (action->text() == u"Archive project"_s)
            menu->setActiveAction(action);
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(eventually([&] {
        alert = app->window()->findChild<VexlorAlert *>(u"sidebar.archiveProjectAlert"_s);
        return alert && alert->isVisible();
    }));
    for (QAbstractButton *button : alert->buttons())
        if (alert->buttonRole(button) == QMessageBox::DestructiveRole)
            QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return controlPlane.count("workspace.delete") >= 1; }));
    EXPECT_EQ(controlPlane.count("workspace.delete"), 1) << "Return archived the project too";
}

} // namespace

} // namespace keyboard_road_test
