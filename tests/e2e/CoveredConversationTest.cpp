// The composed app against a control plane on this machine: a conversation opened over another one
// (from an automation's run) owns the window toolbar, also when the conversation under it finishes
// a slow load afterwards; the toolbar's session info and archive act on the conversation shown,
// and the one under it takes the toolbar back when it shows again.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/screens/session/ConversationScreen.h"
#include "VexlorOS/shell/RootShellView.h"
#include "VexlorOS/shell/WindowToolbar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using namespace vexlor::test;

namespace covered_conversation_test {

namespace {

const QString projectId = u"ws_shop"_s;
const QString sessionA = u"ses_under"_s;
const QString sessionB = u"ses_over"_s;
const QString titleA = u"Fix the login page"_s;
const QString titleB = u"Nightly dependency check"_s;
const QString automationName = u"Check dependencies"_s;

template <class T> ScriptedResponse encoded(const T &value)
{
    return ScriptedResponse::json(200, encodeJSON(value).toStdString());
}

// One project with two idle sessions, and an automation whose one run made the second of them.
void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Shop"_s));
    controlPlane.putSession(session(sessionA, projectId, titleA));
    controlPlane.putSession(session(sessionB, projectId, titleB));
    controlPlane.setTranscript(sessionA,
                               {item(u"a1"_s, TranscriptItemType::userPrompt, u"Fix the login"_s, timestamp(10)),
                                item(u"a2"_s, TranscriptItemType::assistantNarrative, u"Done."_s, timestamp(11))});
    controlPlane.setTranscript(
        sessionB, {item(u"b1"_s, TranscriptItemType::userPrompt, u"Check them"_s, timestamp(20)),
                   item(u"b2"_s, TranscriptItemType::assistantNarrative, u"All current."_s, timestamp(21))});

    Automation automation;
    automation.id = u"auto_1"_s;
    automation.workspaceId = projectId;
    automation.name = automationName;
    automation.prompt = u"Check the dependencies"_s;
    automation.cron = u"0 3 * * *"_s;
    automation.timezone = u"UTC"_s;
    automation.enabled = true;
    automation.createdAt = automation.updatedAt = timestamp(0);
    AutomationRun run;
    run.id = u"run_1"_s;
    run.automationId = automation.id;
    run.sessionId = sessionB;
    run.status = AutomationRunStatus::succeeded;
    run.createdAt = run.updatedAt = timestamp(15);
    controlPlane.route("automation.list", [automation](const ControlPlaneRequest &) {
        return encoded(AutomationList{CursorPage{}, {automation}});
    });
    controlPlane.route("automation.get", [automation](const ControlPlaneRequest &) { return encoded(automation); });
    controlPlane.route("automation.runs.list", [run](const ControlPlaneRequest &) {
        return encoded(AutomationRunList{CursorPage{}, {run}});
    });
    controlPlane.route("session.delete", [](const ControlPlaneRequest &) { return ScriptedResponse::empty(204); });
}

class CoveredConversation : public LiveAppTest {
protected:
    CoveredConversation() : LiveAppTest(&seed) {}

    WindowToolbar *toolbar() const { return app->shell()->toolbar(); }
    QString toolbarTitle() const
    {
        return toolbar()->titleLabel()->isVisible() ? toolbar()->titleLabel()->text() : QString();
    }

    // A shown widget of the window with this accessible name, or a shown row with this title.
    QWidget *shownWithName(const QString &name) const
    {
        for (QWidget *widget : app->window()->findChildren<QWidget *>()) {
            if (!widget->isVisible())
                continue;
            const auto *row = qobject_cast<VexlorCompactRow *>(widget);
            if (widget->accessibleName().contains(name) || (row && row->title() == name))
                return widget;
        }
        return nullptr;
    }

    void click(const QString &name)
    {
        QWidget *target = nullptr;
        ASSERT_TRUE(eventually([&] { return (target = shownWithName(name)) != nullptr; }))
            << "nothing shown is named " << name.toStdString() << " on " << app->shell()->topScreenID().toStdString();
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(12, target->height() / 2));
    }

    // Whether a shown label of the top screen says `text`.
    bool topScreenSays(const QString &text) const
    {
        QWidget *top = app->window()->findChild<QWidget *>(app->shell()->topScreenID());
        if (!top)
            return false;
        for (VexlorLabel *label : top->findChildren<VexlorLabel *>())
            if (label->isVisible() && label->text().contains(text))
                return true;
        return false;
    }

    // Opens the first conversation, whose transcript comes late, and meanwhile goes on to an
    // automation's run and opens its conversation over the first one; returns once the late load
    // has landed under the shown conversation.
    QPointer<ConversationScreen> openOneOverTheOtherLoadingLate()
    {
        controlPlane.failNext("session.transcript.get", {.delay = 3s, .delayOnly = true});
        if (!app->openSessionFromSidebar(titleA) || !eventually([&] { return toolbarTitle() == titleA; }))
            return nullptr;
        QPointer<ConversationScreen> under = app->conversation(sessionA);
        EXPECT_TRUE(under && !under->store()->hasLoadedOnce()) << "the transcript was to come late";

        QWidget *automations = app->window()->findChild<QWidget *>(u"sidebar.automations"_s);
        EXPECT_TRUE(automations);
        if (!automations)
            return nullptr;
        QTest::mouseClick(automations, Qt::LeftButton);
        click(automationName);
        click(u"Opens conversation "_s + sessionB);
        EXPECT_TRUE(eventually([&] {
            ConversationScreen *over = app->conversation(sessionB);
            return over && over->isVisible() && over->store()->hasLoadedOnce() && toolbarTitle() == titleB;
        }));

        // The late load lands under the shown conversation (and renders there at once).
        EXPECT_TRUE(eventually([&] { return !under || under->store()->hasLoadedOnce(); }, 30s));
        if (!under)
            return nullptr;
        under->view()->flushRender();
        EXPECT_FALSE(under->isVisible());
        return under;
    }

    // Chooses an item of the toolbar's conversation actions, as the menu offers it now.
    void chooseFromToolbar(const QString &text)
    {
        std::unique_ptr<QMenu> menu(toolbar()->buildActionsMenu());
        for (QAction *action : menu->actions())
            if (action->text() == text) {
                ASSERT_TRUE(action->isEnabled()) << text.toStdString();
                action->trigger();
                return;
            }
        FAIL() << "the toolbar offers no " << text.toStdString();
    }
};

TEST_F(CoveredConversation, TheToolbarActsOnTheConversationShownWhileTheOneUnderItLoadsLate)
{
    const QPointer<ConversationScreen> under = openOneOverTheOtherLoadingLate();
    ASSERT_TRUE(under);
    EXPECT_EQ(toolbarTitle().toStdString(), titleB.toStdString()) << "the toolbar stays with the conversation shown";

    chooseFromToolbar(u"Session info"_s);
    ASSERT_TRUE(eventually([&] { return app->shell()->topScreenID() == u"S-SESSION-INFO"_s; }))
        << app->shell()->topScreenID().toStdString();
    EXPECT_TRUE(eventually([&] { return topScreenSays(sessionB); })) << "the info is the shown session's";
    EXPECT_FALSE(topScreenSays(sessionA));
    QTest::mouseClick(toolbar()->backButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return app->conversation(sessionB)->isVisible() && toolbarTitle() == titleB; }));

    chooseFromToolbar(u"Archive session"_s);
    ASSERT_TRUE(eventually([&] { return controlPlane.count("session.delete") == 1; }));
    EXPECT_EQ(controlPlane.requests("session.delete").front().pathParameters.at("sessionId"), sessionB.toStdString());
    // The archived conversation leaves the window.
    ASSERT_TRUE(eventually([&] { return !app->conversation(sessionB); }));
    EXPECT_EQ(controlPlane.count("session.delete"), 1u);
}

TEST_F(CoveredConversation, TheConversationUnderneathTakesTheToolbarBackWhenShownAgain)
{
    const QPointer<ConversationScreen> under = openOneOverTheOtherLoadingLate();
    ASSERT_TRUE(under);
    ASSERT_EQ(toolbarTitle().toStdString(), titleB.toStdString());

    // Back through the run's automation and the list of automations to the first conversation.
    for (int back = 0; back < 3 && !under->isVisible(); ++back) {
        const QString from = app->shell()->topScreenID();
        QTest::mouseClick(toolbar()->backButton(), Qt::LeftButton);
        ASSERT_TRUE(eventually([&] { return app->shell()->topScreenID() != from; }));
    }
    ASSERT_TRUE(under->isVisible());
    EXPECT_TRUE(eventually([&] { return toolbarTitle() == titleA; }));

    chooseFromToolbar(u"Session info"_s);
    ASSERT_TRUE(eventually([&] { return app->shell()->topScreenID() == u"S-SESSION-INFO"_s; }));
    EXPECT_TRUE(eventually([&] { return topScreenSays(sessionA); })) << "the info is the shown session's";
}

} // namespace

} // namespace covered_conversation_test
