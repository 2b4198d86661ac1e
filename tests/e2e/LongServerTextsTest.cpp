// Every place a text of the service or the agent reaches, live against a control plane on this
// machine, with one text of 2.5 MB in each: a project's name, a session's title, its prompt, answer,
// notice and subagent card, a question's prompt and options, a secret's name, a to-do, a model's
// name, a subagent's title, an automation's name and prompt, and a server's message. The walk
// goes through the sidebar, the start pane and its project menu, the model menu, the archive
// confirmation and its failure, the conversation, session info, context, the subagent, the
// automations with their delete confirmation and editor, the list of projects, a project's
// settings and the inboxes; the window's thread never takes a turn longer than a frame's few.

#include "tests/e2e/LiveAppRig.h"
#include "tests/support/TurnClock.h"

#include "VexlorOS/design/widgets/VexlorAlert.h"
#include "VexlorOS/design/widgets/VexlorText.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/model/ContextTypes.h"
#include "VexlorOS/model/ErrorEnvelope.h"
#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/screens/session/ConversationScreen.h"
#include "VexlorOS/sessions/ConversationStore.h"
#include "VexlorOS/shell/RootShellView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace long_server_texts {

namespace {

const QString longProject = u"ws_long"_s;
const QString longSession = u"ses_long"_s;
const QString longSubagent = u"sa_long"_s;
const QString longAutomation = u"auto_long"_s;
const QString longModel = u"model-long"_s;

// The longest turn the window's thread may take. The freezes this walk guards against lasted
// seconds to minutes. A debug build on a quiet machine takes up to about 25 ms in a few turns: the
// window's first paint (its backing store's memory touched for the first time), the first layout
// of a conversation whose rows each hold megabytes, and the blocks of a question, a secret and a
// to-do as they arrive; copying or scanning a long text whole is no part of any of them. The bound
// leaves room for a machine busy with other work (the same turns took up to about 40 ms then) and
// stays far below the freezes. A build with the address sanitizer runs the same work several times
// slower, on every core a test run keeps busy.
#if defined(__SANITIZE_ADDRESS__)
constexpr double turnLimitMs = 500;
#else
constexpr double turnLimitMs = 50;
#endif

// 2.5 MB of words, each text of the walk beginning with what says where it goes.
QString longText(const QString &what)
{
    static const QString words = [] {
        QString text;
        text.reserve(2'500'100);
        for (int word = 0; text.size() < 2'500'000; ++word)
            text += u"word%1 runs on "_s.arg(word % 997);
        return text;
    }();
    return what + u" "_s + words;
}

ScriptedResponse answer(int status, const auto &value)
{
    return ScriptedResponse::json(status, encodeJSON(value).toStdString());
}

void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(longProject, longText(u"Project"_s)));
    controlPlane.putWorkspace(workspace(u"ws_shop"_s, u"Shop"_s));
    Session session = ControlPlaneData::session(longSession, longProject, longText(u"Session"_s));
    session.model = ModelRef{.modelID = longModel, .providerID = u"vexlor"_s, .variant = std::nullopt};
    controlPlane.putSession(session);
    controlPlane.putSession(ControlPlaneData::session(u"ses_shop"_s, u"ws_shop"_s, u"Fix the cart"_s));
    TranscriptItem card = item(u"tr_card"_s, TranscriptItemType::subagentCard, longText(u"Card"_s), timestamp(4));
    card.subagentId = longSubagent;
    controlPlane.setTranscript(
        longSession,
        {item(u"tr_prompt"_s, TranscriptItemType::userPrompt, longText(u"Prompt"_s), timestamp(1)),
         item(u"tr_answer"_s, TranscriptItemType::assistantNarrative, longText(u"Answer"_s), timestamp(2)),
         item(u"tr_notice"_s, TranscriptItemType::systemNotice, longText(u"Notice"_s), timestamp(3)), card});

    Automation automation;
    automation.id = longAutomation;
    automation.workspaceId = longProject;
    automation.name = longText(u"Automation"_s);
    automation.prompt = longText(u"Automation prompt"_s);
    automation.cron = u"0 9 * * 1-5"_s;
    automation.timezone = u"UTC"_s;
    automation.enabled = true;
    automation.createdAt = automation.updatedAt = timestamp(0);
    controlPlane.putAutomation(automation);

    controlPlane.route("models.list", [](const ControlPlaneRequest &) {
        CatalogList catalog;
        for (const auto &[id, name] :
             {std::pair{u"model-a"_s, u"Model A"_s}, std::pair{longModel, longText(u"Model"_s)}}) {
            CatalogEntry entry;
            entry.available = entry.selectable = true;
            entry.displayName = name;
            entry.modelID = id;
            entry.providerID = u"vexlor"_s;
            catalog.data.push_back(entry);
        }
        return answer(200, catalog);
    });
    const auto subagent = [] {
        Subagent child;
        child.id = longSubagent;
        child.parentSessionId = longSession;
        child.workspaceId = longProject;
        child.title = longText(u"Subagent"_s);
        child.lifecycleStatus = LifecycleStatusChild::running;
        child.mode = SubagentMode::readOnly;
        child.createdAt = child.updatedAt = timestamp(5);
        return child;
    };
    controlPlane.route("subagent.list", [subagent](const ControlPlaneRequest &) {
        SubagentList list;
        list.data.push_back(subagent());
        return answer(200, list);
    });
    controlPlane.route("subagent.get", [subagent](const ControlPlaneRequest &) { return answer(200, subagent()); });
    controlPlane.route("workspace.delete", [](const ControlPlaneRequest &) {
        ErrorEnvelope error;
        error.code = ErrorCode::conflict;
        error.message = longText(u"Error"_s);
        return answer(409, error);
    });
}

// A question, a secret and a to-do the agent gives while the conversation is open.
void askLive(LoopbackControlPlane &controlPlane)
{
    const auto option = [](const QString &id, const QString &label) {
        return JSONValue(JSONObject{{u"id"_s, JSONValue(id)}, {u"label"_s, JSONValue(label)}});
    };
    controlPlane.emitEvent(EventType::questionAsked, longSession,
                           JSONObject{{u"type"_s, JSONValue(u"clarifying_question"_s)},
                                      {u"itemId"_s, JSONValue(u"tr_question"_s)},
                                      {u"questionId"_s, JSONValue(u"q1"_s)},
                                      {u"prompt"_s, JSONValue(longText(u"Question"_s))},
                                      {u"options"_s, JSONValue(JSONArray{option(u"o1"_s, longText(u"Option"_s)),
                                                                         option(u"o2"_s, u"main"_s)})}});
    controlPlane.emitEvent(
        EventType::transcriptItem, longSession,
        JSONObject{{u"type"_s, JSONValue(u"secret_field"_s)},
                   {u"itemId"_s, JSONValue(u"tr_secret"_s)},
                   {u"fieldId"_s, JSONValue(u"sf1"_s)},
                   {u"secrets"_s,
                    JSONValue(JSONArray{JSONValue(JSONObject{{u"key"_s, JSONValue(u"DEPLOY_TOKEN"_s)},
                                                             {u"name"_s, JSONValue(longText(u"Secret"_s))}})})}});
    controlPlane.emitEvent(
        EventType::todoUpdated, longSession,
        JSONObject{
            {u"itemId"_s, JSONValue(u"tr_todos"_s)},
            {u"todos"_s, JSONValue(JSONArray{JSONValue(JSONObject{{u"id"_s, JSONValue(u"t1"_s)},
                                                                  {u"content"_s, JSONValue(longText(u"To-do"_s))},
                                                                  {u"status"_s, JSONValue(u"pending"_s)}})})}});
}

class LongServerTexts : public LiveAppTest {
protected:
    LongServerTexts() : LiveAppTest(&seed) {}

    QWidget *shown(const QString &id) const
    {
        QWidget *widget = app->window()->findChild<QWidget *>(id);
        return widget && widget->isVisible() ? widget : nullptr;
    }
    // The shown widget whose accessible name starts with `name`, the last one found.
    QWidget *shownNamed(const QString &name) const
    {
        QWidget *found = nullptr;
        for (QWidget *widget : app->window()->findChildren<QWidget *>())
            if (widget->isVisible() && widget->accessibleName().startsWith(name))
                found = widget;
        return found;
    }
    bool onScreen(const char *id) const { return app->shell()->topScreenID() == QLatin1String(id); }
    // The shown alert of the window, the latest one.
    VexlorAlert *alert() const
    {
        VexlorAlert *latest = nullptr;
        for (VexlorAlert *candidate : app->window()->findChildren<VexlorAlert *>())
            if (candidate->isVisible())
                latest = candidate;
        return latest;
    }
    static void press(VexlorAlert *alert, const QString &text)
    {
        for (QAbstractButton *button : alert->buttons())
            if (button->text() == text) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
    // Opens the context menu of `widget` where it shows and chooses `text` in it.
    void choose(QWidget *widget, const QString &text)
    {
        ASSERT_TRUE(widget);
        const QPoint at = widget->visibleRegion().boundingRect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &event);
        chooseInMenu(text);
    }
    // Chooses the item that starts with `text` in the menu that opens, from the keyboard: an item
    // wider than the screen has its middle beyond the menu's edge.
    static void chooseInMenu(const QString &text, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        QAction *item = nullptr;
        ASSERT_TRUE(eventually(
            [&] {
                if (QMenu *menu = readyMenu())
                    for (QAction *action : menu->actions())
                        if (action->text().startsWith(text))
                            item = action;
                return item != nullptr;
            },
            limit))
            << "no menu with the item " << text.toStdString();
        QMenu *menu = readyMenu();
        menu->setActiveAction(item);
        QTest::keyClick(menu, Qt::Key_Return);
        ASSERT_TRUE(eventually([] { return QApplication::activePopupWidget() == nullptr; }));
    }
    // Waits until every long text laid out in steps is laid out.
    static void laidOut()
    {
        ASSERT_TRUE(eventually([] { return !VexlorText::hasStepsLeft(); }, std::chrono::minutes(2)));
    }
    void push(AppRoute route, const char *screen)
    {
        app->environment()->navigation()->push(std::move(route));
        ASSERT_TRUE(eventually([&] { return onScreen(screen); }, std::chrono::minutes(1)))
            << "the window shows " << app->shell()->topScreenID().toStdString();
    }
};

TEST_F(LongServerTexts, NoPlaceTheyReachTakesTheWindowsThreadALongTurn)
{
    TurnClock clock;
    // Each place the walk goes through, in order. The walk stops at the first place it cannot reach.
    const std::vector<std::pair<const char *, std::function<void()>>> places = {
        {"the sidebar and the start pane",
         [&] {
             ASSERT_TRUE(
                 eventually([&] { return shown(u"sidebar.project."_s + longProject); }, std::chrono::minutes(1)));
             // The project opens by itself once its sessions are in; a press on it open would close it.
             QWidget *project = shown(u"sidebar.project."_s + longProject);
             if (!vexlorAccessibleExpanded(project).value_or(false))
                 QTest::mouseClick(project, Qt::LeftButton);
             ASSERT_TRUE(eventually([&] { return shown(u"sidebar.session."_s + longSession); }));
             laidOut();
             // The row's name bounds its title, never the parts read after it.
             const QString spoken = shown(u"sidebar.session."_s + longSession)->accessibleName();
             EXPECT_TRUE(spoken.startsWith(u"Session word0 runs on"_s) && spoken.endsWith(u", "_s + longModel))
                 << spoken.left(100).toStdString() << " … " << spoken.right(100).toStdString();
             EXPECT_LE(spoken.size(), boundedWholeLength);
         }},
        {"the start pane's project menu",
         [&] {
             QWidget *chooser = shown(u"startPane.projectChooser"_s);
             ASSERT_TRUE(chooser);
             QTest::mouseClick(chooser, Qt::LeftButton);
             chooseInMenu(u"Project word"_s);
             laidOut();
         }},
        {"the model menu and its button",
         [&] {
             QWidget *model = nullptr;
             ASSERT_TRUE(eventually([&] { return (model = shown(u"composer.model"_s)) != nullptr; }));
             QTest::mouseClick(model, Qt::LeftButton);
             // The menu lists the models once they are in.
             chooseInMenu(u"Model word"_s, std::chrono::minutes(1));
             ASSERT_TRUE(
                 eventually([&] { return static_cast<QAbstractButton *>(model)->text().startsWith(u"Model word"_s); }));
             model->repaint();
             laidOut();
         }},
        {"archiving a project, and its failure",
         [&] {
             choose(shown(u"sidebar.project."_s + longProject), u"Archive project"_s);
             ASSERT_TRUE(
                 eventually([&] { return alert() && alert()->objectName() == u"sidebar.archiveProjectAlert"_s; }));
             alert()->repaint();
             press(alert(), u"Archive project"_s);
             ASSERT_TRUE(eventually([&] { return alert() && alert()->objectName() == u"sidebar.archiveFailedAlert"_s; },
                                    std::chrono::minutes(1)));
             alert()->repaint();
             press(alert(), u"OK"_s);
             ASSERT_TRUE(eventually([&] { return !alert(); }));
         }},
        {"the conversation",
         [&] {
             ASSERT_TRUE(eventually([&] { return shown(u"sidebar.session."_s + longSession); }));
             QTest::mouseClick(shown(u"sidebar.session."_s + longSession), Qt::LeftButton);
             ASSERT_TRUE(eventually(
                 [&] {
                     ConversationScreen *screen = app->conversation(longSession);
                     return screen && screen->isVisible() && screen->store()->hasLoadedOnce() &&
                            controlPlane.openStreamsFor(longSession) == 1;
                 },
                 std::chrono::minutes(1)));
             laidOut();
         }},
        {"a question, a secret and a to-do",
         [&] {
             clock.outside([&] { askLive(controlPlane); });
             ASSERT_TRUE(eventually(
                 [&] {
                     for (QAbstractButton *button : app->window()->findChildren<QAbstractButton *>())
                         if (button->isVisible() && button->accessibleName() == u"main"_s)
                             return true;
                     return false;
                 },
                 std::chrono::minutes(1)));
             laidOut();
         }},
        {"session info",
         [&] {
             push(AppRoute::SessionInfo{longSession}, "S-SESSION-INFO");
             laidOut();
         }},
        {"context",
         [&] {
             push(AppRoute::Context{longSession, std::nullopt}, "S-CONTEXT");
             laidOut();
         }},
        {"the subagent",
         [&] {
             push(AppRoute::Subagent{longSession, longSubagent}, "S-SUBAGENT");
             laidOut();
         }},
        {"the automations and their delete confirmation",
         [&] {
             push(AppRoute::Automations{longProject}, "S-AUTOMATIONS");
             // The project's name above the list runs for hundreds of thousands of pixels: its
             // automation is at the list's end, where the user drags the scroll bar to.
             QAbstractScrollArea *list = nullptr;
             ASSERT_TRUE(eventually(
                 [&] {
                     for (QAbstractScrollArea *area : app->window()->findChildren<QAbstractScrollArea *>())
                         if (area->isVisible() && area->accessibleName() == u"Automations"_s)
                             list = area;
                     return list != nullptr;
                 },
                 std::chrono::minutes(1)));
             laidOut();
             list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
             QWidget *row = nullptr;
             ASSERT_TRUE(eventually([&] { return (row = shownNamed(u"Automation word"_s)) != nullptr; }));
             choose(row, u"Delete"_s);
             ASSERT_TRUE(eventually([&] { return alert() != nullptr; }));
             alert()->repaint();
             press(alert(), u"Cancel"_s);
             ASSERT_TRUE(eventually([&] { return !alert(); }));
             laidOut();
         }},
        {"the automation's editor",
         [&] {
             push(AppRoute::AutomationEdit{longAutomation, longProject}, "S-AUTOMATION-EDIT");
             laidOut();
         }},
        {"the list of projects and its archive confirmation",
         [&] {
             push(AppRoute::Workspaces{}, "S-WORKSPACES");
             laidOut();
         }},
        {"the project's settings",
         [&] {
             QString name;
             clock.outside([&] { name = longText(u"Project"_s); });
             push(AppRoute::ProjectSettings{longProject, name}, "S-PROJECT-SETTINGS");
             laidOut();
         }},
        {"the inboxes",
         [&] {
             push(AppRoute::SessionsAll{}, "S-SESSIONS-ALL");
             laidOut();
             QString name;
             clock.outside([&] { name = longText(u"Project"_s); });
             push(AppRoute::SessionsRepo{longProject, name}, "S-SESSIONS-REPO");
             laidOut();
         }},
    };
    for (const auto &[name, walk] : places) {
        clock.restart();
        walk();
        const double longest = clock.longestMs();
        std::cout << "longest turn " << longest << " ms: " << name << std::endl;
        ASSERT_FALSE(HasFatalFailure()) << "the walk did not get through " << name;
        EXPECT_LE(longest, turnLimitMs) << name << ": the window's thread took a turn of " << longest << " ms";
    }
}

} // namespace

} // namespace long_server_texts
