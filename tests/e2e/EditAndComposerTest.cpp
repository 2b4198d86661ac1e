// The composed app against a control plane on this machine, where editing a prompt and the composer
// meet in the running window: an edit refused with 503 keeps its text for the retry, which sends it
// once; a press on the transcript while the composer holds the keyboard collapses the composer.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/platform/VexlorNotificationHub.h"
#include "VexlorOS/screens/session/ComposerView.h"
#include "VexlorOS/screens/session/ConversationEditFlow.h"
#include "VexlorOS/screens/session/ConversationView.h"
#include "VexlorOS/sessions/ComposerErrorText.h"
#include "VexlorOS/sessions/ComposerStore.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <iostream>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using namespace vexlor::test;

namespace edit_and_composer_test {

namespace {

const QString projectId = u"ws_docs"_s;
const QString sessionId = u"ses_docs"_s;
const QString title = u"Tidy the docs"_s;
const QString firstPrompt = u"List the stale pages"_s;
const QString secondPrompt = u"Rewrite the install page"_s;
// Put into the second prompt's meta by seed(), and expected back as editFromMessageId on the
// retry.
const QString secondPromptMessage = u"msg_install"_s;
// Must equal secondPrompt plus " for Debian": the test types just that ending and then compares
// the whole editor text with this.
const QString edited = u"Rewrite the install page for Debian"_s;

// Four entries, prompt and reply in turn. The edit is made on d3, so d4 ("Rewriting it now.") is
// the reply cut while the edit is being sent, and its text on screen tells whether the cut rows
// are there.
void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Docs"_s));
    controlPlane.putSession(session(sessionId, projectId, title));
    // Built apart from the others because its meta has to be set before it is copied into the
    // transcript list.
    TranscriptItem second = item(u"d3"_s, TranscriptItemType::userPrompt, secondPrompt, timestamp(63));
    second.meta = JSONObject{{u"messageId"_s, JSONValue(secondPromptMessage)}};
    controlPlane.setTranscript(
        sessionId,
        {item(u"d1"_s, TranscriptItemType::userPrompt, firstPrompt, timestamp(61)),
         item(u"d2"_s, TranscriptItemType::assistantNarrative, u"Three pages are stale."_s, timestamp(62)), second,
         item(u"d4"_s, TranscriptItemType::assistantNarrative, u"Rewriting it now."_s, timestamp(64))});
}

// A body that is not a JSON object gives an empty object, so a lookup in it yields an empty string
// and the comparison fails instead of the parsing.
QJsonObject bodyOf(const ControlPlaneRequest &request)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.raw.body)).object();
}

class EditAndComposer : public LiveAppTest {
protected:
    EditAndComposer() : LiveAppTest(&seed) {}
    void SetUp() override
    {
        LiveAppTest::SetUp();
        // Qt gives keyboard focus to widgets of the active window, and the composer test relies on
        // hasFocus(), so activation is awaited before anything else.
        app->window()->activateWindow();
        ASSERT_TRUE(eventually([&] { return QApplication::activeWindow() == app->window(); }));
        ASSERT_TRUE(app->openSessionFromSidebar(title));
        // The last seeded reply stands for a loaded transcript. Asking for conversation() as well
        // lets the tests use its result without a null check.
        ASSERT_TRUE(eventually([&] { return app->shows(u"Rewriting it now."_s) && conversation(); }));
        // The session's stream has to be open before a test sends, since the stream is what brings
        // the edited prompt back into the transcript.
        ASSERT_TRUE(eventually([&] { return controlPlane.openStreamsFor(sessionId) == 1; }));
    }

    ConversationView *conversation() const
    {
        // Hidden conversation views are found too, so the first visible one is taken; null when
        // none is shown.
        for (ConversationView *view : app->window()->findChildren<ConversationView *>())
            if (view->isVisible())
                return view;
        return nullptr;
    }
    // The row of a transcript entry, scrolled into view.
    QWidget *row(const QString &entryId) const
    {
        ConversationView *view = conversation();
        if (!view)
            return nullptr;
        // Waiting entries are rendered first, so that the key exists when the list scrolls to it;
        // the flush afterwards lets the scroll take effect before the row's widget is asked for.
        // The result can still be null, which is why callers poll.
        view->flushRender();
        view->transcript()->scrollToKey(entryId, VexlorVirtualList::Align::Bottom, false);
        UiHarness::flush();
        return view->transcript()->rowWidget(entryId);
    }
    // The shown edit sheet, when there is one.
    static EditMessageSheet *sheet()
    {
        // Looks through the application's top-level widgets, not just the app window. The tests
        // call this anew for each use instead of keeping the pointer, because the sheet goes away
        // and comes back around a refused send.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible())
                if (auto *found = top->findChild<EditMessageSheet *>())
                    return found;
        return nullptr;
    }
    // The session's prompts that carried `text`.
    std::vector<ControlPlaneRequest> promptsWith(const QString &text) const
    {
        std::vector<ControlPlaneRequest> found;
        // Goes by the requests the control plane recorded, refused ones included: after one 503
        // and one retry the edited text is found twice.
        for (const ControlPlaneRequest &request : controlPlane.requests("session.prompt"))
            if (bodyOf(request).value(u"text"_s).toString() == text)
                found.push_back(request);
        return found;
    }
};

TEST_F(EditAndComposer, AnEditRefusedWith503KeepsItsTextAndTheRetrySendsItOnce)
{
    // Right-click on the prompt, then "Edit" in its menu.
    QWidget *prompt = nullptr;
    // The pointer is assigned inside the condition, so what is used below is the widget from the
    // lookup that succeeded.
    ASSERT_TRUE(eventually([&] { return (prompt = row(u"d3"_s)) != nullptr; }));
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, prompt->rect().center(),
                                prompt->mapToGlobal(prompt->rect().center()));
    // sendEvent returns after the event is handled, so the menu is already the active popup on the
    // next line.
    QApplication::sendEvent(prompt, &menuEvent);
    QPointer<QMenu> menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->objectName(), u"conversation.promptMenu"_s);
    ASSERT_TRUE(eventually([&] { return menu->isVisible(); }));
    QAction *edit = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == u"Edit"_s)
            edit = action;
    ASSERT_TRUE(edit && edit->isEnabled());
    // Clicks where the menu draws the action instead of triggering it, so the menu's own mouse
    // handling is covered too.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(edit).center());
    ASSERT_TRUE(eventually([&] { return sheet() != nullptr; }));
    ASSERT_EQ(sheet()->editor()->toPlainText(), secondPrompt);
    // Moves the cursor to the end of the text; otherwise the typed ending could land in the middle
    // of the prompt and the comparison below would fail.
    QTest::keyClick(sheet()->editor(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(sheet()->editor(), u" for Debian"_s);
    ASSERT_EQ(sheet()->editor()->toPlainText(), edited);

    // Set before the click and good for one call: the first send meets the 503 and the retry gets
    // the control plane's normal answer.
    controlPlane.failNext("session.prompt", {.status = 503});
    QTest::mouseClick(sheet()->sendButton(), Qt::LeftButton);
    ComposerStore *composer = conversation()->composerStore();
    // The conditions are polled together because the store, the sheet and the rendered rows need
    // not change in the same pass of the event loop.
    ASSERT_TRUE(eventually([&] {
        return composer->footnote() == ComposerErrorText::textOffline && sheet() &&
               app->shows(u"Rewriting it now."_s) && app->shows(ComposerErrorText::textOffline);
    })) << "the footnote, the sheet back and the cut entries back";
    // The footnote says the text was kept: it is, where Send can take it again.
    EXPECT_EQ(sheet()->editor()->toPlainText(), edited);
    EXPECT_EQ(composer->phase().kind, ComposerUIPhase::Kind::offline);
    ASSERT_EQ(promptsWith(edited).size(), 1u) << "the refused attempt";
    // Counts prompts whatever their text, so a second request from the retry is noticed even if
    // its body differs. With the one refused attempt this is 1, and 2 is expected afterwards.
    const size_t promptsBeforeRetry = controlPlane.count("session.prompt");

    QTest::mouseClick(sheet()->sendButton(), Qt::LeftButton);
    // The server admits it and its stream brings the edited prompt back into the transcript.
    ASSERT_TRUE(eventually([&] {
        return composer->phase().kind == ComposerUIPhase::Kind::idle && !composer->footnote() && app->shows(edited);
    }));
    EXPECT_FALSE(sheet());
    const std::vector<ControlPlaneRequest> all = controlPlane.requests("session.prompt");
    ASSERT_EQ(all.size(), promptsBeforeRetry + 1) << "one request on the retry";
    // Requests are kept in order of arrival, so the last is the retry. It has to name the seeded
    // message id, not the entry id d3, as the place to edit from.
    const QJsonObject retry = bodyOf(all.back());
    EXPECT_EQ(retry.value(u"text"_s).toString(), edited);
    EXPECT_EQ(retry.value(u"editFromMessageId"_s).toString(), secondPromptMessage);
    EXPECT_EQ(promptsWith(edited).size(), 2u) << "the edited text reached the server once more, on the retry";
    // The first request is the refused attempt and the last the retry; the retry counts as a new
    // send and must carry a key of its own.
    EXPECT_NE(all.front().idempotencyKey(), all.back().idempotencyKey());
    // The prompt must stand in the transcript once, not once from the send and again from the
    // stream.
    EXPECT_EQ(app->countShown(edited), 1);
}

TEST_F(EditAndComposer, APressOnTheTranscriptCollapsesTheFocusedComposer)
{
    ComposerView *composerView = conversation()->composer();
    QWidget *field = composerView->promptField();
    int notices = 0;
    // The shared hub outlives this test. The connection is tied to this object, which is declared
    // after the counter and so destroyed before it; without it a later notice would write to a
    // variable that is gone.
    QObject context;
    QObject::connect(VexlorNotificationHub::shared(), &VexlorNotificationHub::composerCollapse, &context,
                     [&] { ++notices; });
    QWidget *target = nullptr;
    // The row is scrolled into view before the field takes the focus, so that nothing but typing
    // happens between focusing and the press.
    ASSERT_TRUE(eventually([&] { return (target = row(u"d2"_s)) != nullptr; }));

    field->setFocus(Qt::MouseFocusReason);
    // Checks both Qt's focus and the composer's own record of it. If either were missing here, the
    // checks after the press could pass without a collapse.
    ASSERT_TRUE(eventually([&] { return field->hasFocus() && composerView->fieldFocused(); }));
    QTest::keyClicks(field, u"half a thought"_s);
    // A press through the window, as the window system delivers it, on a reply of the transcript.
    QWindow *window = app->window()->windowHandle();
    // This overload takes coordinates of the window, so the row's centre is mapped to the screen
    // and from there into the window.
    QTest::mouseClick(window, Qt::LeftButton, {}, window->mapFromGlobal(target->mapToGlobal(target->rect().center())));
    EXPECT_TRUE(eventually([&] { return notices == 1 && !composerView->fieldFocused(); }));
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(composerView->store()->draft(), u"half a thought"_s) << "collapsing keeps the draft";
}

} // namespace

} // namespace edit_and_composer_test
