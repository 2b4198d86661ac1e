// An edited prompt replaces what followed it, live against a control plane on this machine that
// applies edits as the service does (the edited prompt and everything after it go, the new prompt
// takes their place). The send starts a refresh whose page the control plane reads before it takes
// the edit: that page still holds the rows the edit cut, and they must not come back.

#include "tests/e2e/LiveAppRig.h"
#include "tests/support/RunTask.h"

#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/screens/session/ConversationEditFlow.h"
#include "VexlorOS/screens/session/ConversationScreen.h"
#include "VexlorOS/screens/session/ConversationView.h"
#include "VexlorOS/sessions/ComposerStore.h"
#include "VexlorOS/sessions/ConversationCatchUp.h"
#include "VexlorOS/sessions/ConversationStore.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace edited_prompt_test {

namespace {

const QString projectId = u"ws_rel"_s;
const QString sessionId = u"ses_rel"_s;
const QString title = u"Ship the release"_s;
const QString original = u"Plan the release"_s;
// Neither prompt text contains the other, so the new prompt on screen cannot be mistaken for the
// old one when the test checks that the old one is gone.
const QString edited = u"Plan the 2.0 release"_s;
// What followed the edited prompt: its answer and two later turns.
const QStringList later = {u"Three steps to go."_s, u"List the open bugs"_s, u"Two bugs are open."_s,
                           u"Draft the notes"_s, u"The notes are drafted."_s};

// Makes six entries, r1 to r6. The edit is made on r1, so the whole seeded transcript is what it
// replaces.
void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Release"_s));
    controlPlane.putSession(session(sessionId, projectId, title));
    TranscriptItem first = item(u"r1"_s, TranscriptItemType::userPrompt, original, timestamp(61));
    // The message id that belongs to the prompt, separate from its entry id r1.
    first.meta = JSONObject{{u"messageId"_s, JSONValue(u"msg_plan"_s)}};
    std::vector<TranscriptItem> items = {first};
    // Replies fall on even i and prompts on odd i: i = 0 gives r2, a reply at timestamp 62, and i
    // = 4 gives r6, a reply at 66. The test looks for r6 by name, so a change to the length of
    // `later` has to be carried over there and to its list of cut ids.
    for (int i = 0; i < later.size(); ++i)
        items.push_back(item(u"r%1"_s.arg(i + 2),
                             i % 2 == 0 ? TranscriptItemType::assistantNarrative : TranscriptItemType::userPrompt,
                             later[i], timestamp(62 + i)));
    controlPlane.setTranscript(sessionId, items);
}

class EditedPrompt : public LiveAppTest {
protected:
    EditedPrompt() : LiveAppTest(&seed) {}
    void SetUp() override
    {
        LiveAppTest::SetUp();
        app->window()->activateWindow();
        ASSERT_TRUE(eventually([&] { return QApplication::activeWindow() == app->window(); }));
        ASSERT_TRUE(app->openSessionFromSidebar(title));
        // The last later turn on screen means the seeded transcript has arrived, and a non-null
        // view() lets the test use it directly.
        ASSERT_TRUE(eventually([&] { return app->shows(later.back()) && view(); }));
        ASSERT_TRUE(eventually([&] { return controlPlane.openStreamsFor(sessionId) == 1; }));
    }

    ConversationView *view() const
    {
        for (ConversationView *found : app->window()->findChildren<ConversationView *>())
            if (found->isVisible())
                return found;
        return nullptr;
    }
    // Renders, scrolls and flushes in that order, so the entry is in the list before the scroll
    // and laid out before its widget is fetched. Null while there is no view or no widget for the
    // entry; beginEdit() polls for that reason.
    QWidget *row(const QString &entryId) const
    {
        ConversationView *shown = view();
        if (!shown)
            return nullptr;
        shown->flushRender();
        shown->transcript()->scrollToKey(entryId, VexlorVirtualList::Align::Bottom, false);
        UiHarness::flush();
        return shown->transcript()->rowWidget(entryId);
    }
    static EditMessageSheet *sheet()
    {
        // Finds the sheet under any visible top-level widget, and returns null once it is closed.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible())
                if (auto *found = top->findChild<EditMessageSheet *>())
                    return found;
        return nullptr;
    }
    // Right-click on the prompt, "Edit", and the new text in the sheet.
    void beginEdit(const QString &entryId, const QString &text)
    {
        // A failed ASSERT leaves just this helper, not the test that called it, so the caller has
        // to wrap the call in ASSERT_NO_FATAL_FAILURE.
        QWidget *prompt = nullptr;
        ASSERT_TRUE(eventually([&] { return (prompt = row(entryId)) != nullptr; }));
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, prompt->rect().center(),
                                    prompt->mapToGlobal(prompt->rect().center()));
        QApplication::sendEvent(prompt, &menuEvent);
        QPointer<QMenu> menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        QAction *edit = nullptr;
        for (QAction *action : menu->actions())
            if (action->text() == u"Edit"_s)
                edit = action;
        ASSERT_TRUE(edit && edit->isEnabled());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(edit).center());
        ASSERT_TRUE(eventually([&] { return sheet() != nullptr; }));
        // With the old text selected, the first key typed replaces it, so the editor ends up
        // holding `text` alone.
        sheet()->editor()->selectAll();
        QTest::keyClicks(sheet()->editor(), text);
        ASSERT_EQ(sheet()->editor()->toPlainText(), text);
    }
};

} // namespace

TEST_F(EditedPrompt, AnEditedPromptStandsInPlaceOfItsLaterTurnsAfterTheSendsRefresh)
{
    ConversationStore *store = app->conversation(sessionId)->store();
    ComposerStore *composer = view()->composerStore();
    ASSERT_NO_FATAL_FAILURE(beginEdit(u"r1"_s, edited));

    // The control plane takes the edit only after the send's refresh has read its page.
    int roundsBeforeTheEdit = 0;
    // Declared after the counter and so destroyed first, which ends the connection before the
    // variable its handler writes to is gone.
    QObject context;
    // Connected before the send, so that the refresh the send starts cannot finish a round unseen.
    QObject::connect(&store->catchUp(), &ConversationCatchUp::roundFound, &context,
                     [&](const ConversationCatchUpRound &round) {
                         for (const TranscriptItem &item : round.page)
                             if (item.id == u"r6"_s)
                                 ++roundsBeforeTheEdit;
                     });
    // Has to be in place before the click. The prompt request then waits at the latch while the
    // refresh reads the old page, which fixes an order that would otherwise be a race.
    const std::shared_ptr<Latch> edit = controlPlane.holdNext("session.prompt");
    QTest::mouseClick(sheet()->sendButton(), Qt::LeftButton);
    // The outcome is kept and the latch opened before the assertion, because a failing ASSERT
    // returns at once and would leave the request held.
    const bool refreshed = eventually([&] { return roundsBeforeTheEdit > 0; });
    edit->open();
    ASSERT_TRUE(refreshed) << "no refresh read the page before the control plane took the edit";

    ASSERT_TRUE(eventually([&] {
        return composer->phase().kind == ComposerUIPhase::Kind::idle && app->countShown(edited) == 1;
    })) << "the edit did not go through";
    ASSERT_EQ(controlPlane.count("session.prompt"), 1u);
    // r1 belongs here too: the edited prompt comes as a new entry under another id, not as a
    // changed r1.
    const QStringList cutIds = {u"r1"_s, u"r2"_s, u"r3"_s, u"r4"_s, u"r5"_s, u"r6"_s};
    // Checks the rows on screen and the store's entries, since a cut entry could linger in one
    // without showing in the other. The trace names which of the two moments failed.
    const auto expectEditedAlone = [&](const char *when) {
        SCOPED_TRACE(when);
        // Draws what the store has changed so far; without it the checks could read rows from
        // before the change.
        view()->flushRender();
        EXPECT_EQ(app->countShown(edited), 1);
        EXPECT_FALSE(app->shows(original)) << "the old prompt came back";
        for (const QString &text : later)
            EXPECT_FALSE(app->shows(text)) << text.toStdString() << " came back";
        // Counts the edited text in the store, so a duplicate entry is caught even when one row is
        // shown for it.
        int prompts = 0;
        for (const ConversationTranscriptEntry &entry : store->entries()) {
            EXPECT_FALSE(cutIds.contains(entry.id)) << entry.id.toStdString() << " came back";
            prompts += entry.text == edited ? 1 : 0;
        }
        EXPECT_EQ(prompts, 1);
    };
    expectEditedAlone("after the send's refresh");
    // The control plane's page now holds the edited prompt alone, and the rows show the same.
    runTask(store->refresh());
    // The same checks again, now that the rows have been matched against a page without the cut
    // entries, where the first pass followed a page that still had them.
    expectEditedAlone("after a refresh that read the edit");
}

} // namespace edited_prompt_test
