/*
 * Checks the composer's widgets against the store and transport behind them. Most tests build a
 * fresh ComposerOnScreen, bring it into a state through the store, the fakes or key and mouse
 * events, let the event loop run, then compare what the view shows with what the transport
 * recorded. Many are tables whose rows pair a setup with the expected look. Calls held on the
 * transport freeze a send, stop or list midway until release(). Scheme and text scale belong to
 * the shared theme and outlast a composer, so the tests that change them call UiHarness::pin()
 * afterwards.
 */
#include "tests/screens/session/ComposerScreensTestSupport.h"
#include "tests/support/FocusIndication.h"
#include "tests/support/PaintLog.h"

#include "VexlorOS/design/widgets/VexlorComposerKit.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/sessions/SessionsLogging.h"

#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QShortcut>
#include <QTest>

#include <gtest/gtest.h>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

using Setup = std::function<void(ComposerOnScreen &)>;

// Goes through the store rather than the field, so no key events take part. The field has to
// follow at once: the key tests place its cursor inside the new text without flushing first.
void setDraft(ComposerOnScreen &c, const QString &draft)
{
    c.store->updateDraft(draft);
}

// ---- Send/stop button ---------------------------------------------------------------------------

struct PrimaryCase {
    // Given to SCOPED_TRACE, so a failed check names its row.
    const char *name;
    // Runs on a composer that is already shown, before the flush and the checks.
    Setup setup;
    QString symbol;
    bool spinning;
    bool enabled;
    // 1.0 while the button can be pressed or spins, 0.45 when it is merely disabled.
    double opacity;
    QString id;
    QString accessibleName;
    // Whether the Ctrl-Return shortcut is enabled. It is off in the stop state too, so the
    // shortcut cannot interrupt the agent although the button is enabled.
    bool shortcutBound;
};

// Stop needs both a blank draft and a session that can be interrupted. Each row has its own
// composer, so a held call or a status set by one row cannot reach the next.
TEST(ComposerViewTest, SendStopButtonFollowsPhaseDraftStatusGateAndPendingSend)
{
    // The description in the rows that do not show stop, including those where the button is
    // disabled or spins.
    const QString sendHint = u"Send prompt. Return or Ctrl-Return also sends."_s;
    const PrimaryCase cases[] = {
        {"send", [](ComposerOnScreen &c) { setDraft(c, u"Fix"_s); }, u"arrow.up"_s, false, true, 1.0,
         u"composer.send"_s, u"Send"_s, true},
        {"blank, interruptible: stop", [](ComposerOnScreen &c) { c.store->setSessionStatus(runningStatus()); },
         u"stop.fill"_s, false, true, 1.0, u"composer.stop"_s, u"Stop"_s, false},
        {"spaces and line breaks, interruptible: stop",
         [](ComposerOnScreen &c) {
             // Whitespace counts as blank, so this draft must give the same stop button as the
             // empty one in the row before.
             setDraft(c, u"  \n \n"_s);
             c.store->setSessionStatus(runningStatus());
         },
         u"stop.fill"_s, false, true, 1.0, u"composer.stop"_s, u"Stop"_s, false},
        {"blank", [](ComposerOnScreen &) {}, u"arrow.up"_s, false, false, 0.45, u"composer.send"_s, u"Send"_s, false},
        {"spaces only, no status", [](ComposerOnScreen &c) { setDraft(c, u"   "_s); }, u"arrow.up"_s, false, false,
         0.45, u"composer.send"_s, u"Send"_s, false},
        {"terminal session",
         [](ComposerOnScreen &c) {
             // The draft could be sent, so the terminal status alone must account for the disabled
             // button.
             setDraft(c, u"Fix"_s);
             c.store->setSessionStatus(terminalStatus());
         },
         u"arrow.up"_s, false, false, 0.45, u"composer.send"_s, u"Send"_s, false},
        {"gate waits for an answer",
         [](ComposerOnScreen &c) {
             // Again a draft that could be sent, so that only the closed gate can dim the arrow.
             setDraft(c, u"Fix"_s);
             c.store->applyInteractionGate(ConversationInteractionGate::awaitingQuestion);
         },
         u"arrow.up"_s, false, false, 0.45, u"composer.send"_s, u"Send"_s, false},
        {"gate waits for a secret",
         [](ComposerOnScreen &c) {
             // Waiting for a secret must look the same as waiting for an answer.
             setDraft(c, u"Fix"_s);
             c.store->applyInteractionGate(ConversationInteractionGate::awaitingSecret);
         },
         u"arrow.up"_s, false, false, 0.45, u"composer.send"_s, u"Send"_s, false},
        {"interrupting: dimmed arrow, not stop",
         [](ComposerOnScreen &c) {
             // The interrupt is held before stop() starts, which keeps the stop halfway. The
             // status is still running and the draft still blank, yet the button must leave the
             // stop state, so that a second click cannot interrupt again.
             c.store->setSessionStatus(runningStatus());
             c.transport->holdCalls(u"interrupt"_s);
             startDetached(c.store->stop(), lcSessions(), "test stop");
         },
         u"arrow.up"_s, false, false, 0.45, u"composer.send"_s, u"Send"_s, false},
        {"store admitting",
         [](ComposerOnScreen &c) {
             // The hold comes before send(), otherwise the admission could finish before the
             // checks. The send is started detached because running it to its end here would wait
             // for the release() that comes after the checks.
             setDraft(c, u"Fix"_s);
             c.transport->holdCalls(u"admit"_s);
             startDetached(c.store->send(), lcSessions(), "test send");
         },
         u"arrow.up"_s, true, false, 1.0, u"composer.send"_s, u"Sending"_s, false},
        {"send pending from the view",
         [](ComposerOnScreen &c) {
             // The same state reached by a click, which goes through the view's own pending send
             // rather than straight to the store. Both routes must look alike.
             setDraft(c, u"Fix"_s);
             c.transport->holdCalls(u"admit"_s);
             c.primary()->click();
             // One held call means that the click has reached the transport. A failed ASSERT
             // returns from this lambda alone, so the row's checks still run after it.
             ASSERT_TRUE(waitUntil([&] { return c.transport->heldCount() == 1; }));
         },
         u"arrow.up"_s, true, false, 1.0, u"composer.send"_s, u"Sending"_s, false},
    };
    for (const PrimaryCase &row : cases) {
        SCOPED_TRACE(row.name);
        ComposerOnScreen c;
        row.setup(c);
        // Gives the view a turn of the event loop to catch up with the setup before it is read.
        UiHarness::flush();
        ComposerRoundButton *button = c.primary();
        EXPECT_EQ(button->symbol(), row.symbol);
        EXPECT_EQ(button->isSpinning(), row.spinning);
        EXPECT_EQ(button->isEnabled(), row.enabled);
        EXPECT_DOUBLE_EQ(button->opacity(), row.opacity);
        EXPECT_EQ(button->objectName(), row.id);
        EXPECT_EQ(button->accessibleName(), row.accessibleName);
        // The stop state is recognised by its object name, which changes together with the hint.
        EXPECT_EQ(button->accessibleDescription(), row.id == u"composer.stop"_s ? u"Interrupt agent"_s : sendHint);
        EXPECT_EQ(c.view->sendShortcut()->isEnabled(), row.shortcutBound);
        // The key stays bound even in the rows where the shortcut is disabled.
        EXPECT_EQ(c.view->sendShortcut()->key(), QKeySequence(Qt::CTRL | Qt::Key_Return));
        // Lets held calls finish while the window still exists. The destructor also releases them,
        // but only after it has destroyed the window.
        c.transport->release();
    }
}

// While a send is admitted the button spins: a tick of the clock repaints the spinner's box and
// nothing else of the composer, and a composer hidden (a screen pushed over it) keeps no clock
// running; shown again, it turns again.
TEST(ComposerViewTest, TheSendSpinnerTurnsOnlyOnScreenAndATickRepaintsOnlyItsBox)
{
    // One clock belongs to the theme, not to the composer. The check below that it stops therefore
    // also relies on no other widget keeping it running.
    VexlorMotionClock &clock = VexlorTheme::instance().motionClock();
    ComposerOnScreen c;
    setDraft(c, u"Fix"_s);
    c.transport->holdCalls(u"admit"_s);
    // The held admission keeps the button spinning for the whole test.
    startDetached(c.store->send(), lcSessions(), "test send");
    UiHarness::flush();
    ComposerRoundButton *button = c.primary();
    ASSERT_TRUE(button->isSpinning());
    EXPECT_TRUE(clock.isRunning());

    PaintLog log(c.window.get());
    UiHarness::flush();
    // Drops the paints logged so far, so that only those caused by the tick are counted.
    log.clear();
    // The tick is emitted by hand, with a time 125 ms past the clock's own, so the test need not
    // wait for a timer.
    Q_EMIT clock.tick(clock.elapsedMs() + 125);
    UiHarness::flush();
    // The button's box is mapped to the window, the widget the log was made for, so that both
    // rectangles have the same origin.
    const QRect buttonBox(button->mapTo(c.window.get(), QPoint(0, 0)), button->size());
    const QRect painted = log.painted.boundingRect();
    EXPECT_GT(log.paints, 0) << "the spinner turns";
    EXPECT_TRUE(buttonBox.contains(painted)) << "only inside the button";
    // Lying inside the button is not enough, as a repaint of the whole circle would pass too. For
    // a 30 × 30 button the limit is 900 / 2 = 450: a 20 × 20 box (400) passes and a 22 × 22 one
    // (484) fails.
    EXPECT_LT(painted.width() * painted.height(), buttonBox.width() * buttonBox.height() / 2)
        << "its spinner's box, " << painted.width() << " × " << painted.height() << " of " << buttonBox.width() << " × "
        << buttonBox.height();

    // The send is still held, so the button still has a reason to spin. Being hidden is what must
    // stop the clock.
    c.view->hide();
    UiHarness::flush();
    EXPECT_FALSE(clock.isRunning()) << "a hidden composer's spinner keeps no clock running";
    c.view->show();
    UiHarness::flush();
    EXPECT_TRUE(button->isSpinning());
    EXPECT_TRUE(clock.isRunning());
    c.transport->release();
}

// Ties the spoken hints to the key that is really bound. If the binding changes, the ASSERT on the
// key fails before the sentences are compared.
TEST(ComposerViewTest, TheHintsNameTheSendKeyOfThisKeyboard)
{
    ComposerOnScreen c;
    setDraft(c, u"Fix"_s);
    UiHarness::flush();
    // The key the hints name is the one the shortcut is bound to, spelled as this desktop spells it.
    const QString key = c.view->sendShortcut()->key().toString(QKeySequence::PortableText);
    // Qt joins the keys with a plus sign while the hints use a hyphen, so the expected spelling is
    // written out below rather than taken from this string.
    ASSERT_EQ(key, u"Ctrl+Return"_s);
    // Written the way the sentence writes Shift-Return: one key name, one spelling.
    const QString spelled = u"Ctrl-Return"_s;
    EXPECT_EQ(c.view->promptField()->accessibleDescription(),
              u"Return sends. Shift-Return inserts a new line. "_s + spelled + u" also sends."_s);
    EXPECT_EQ(c.primary()->accessibleDescription(), u"Send prompt. Return or "_s + spelled + u" also sends."_s);
}

// A stop goes through the same button as a send, so the test also checks that it leaves no trace
// of one: nothing is admitted and no send is pending.
TEST(ComposerViewTest, StopButtonInterruptsAndSetsNoPendingSend)
{
    ComposerOnScreen c;
    c.store->setSessionStatus(runningStatus());
    UiHarness::flush();
    ASSERT_EQ(c.primary()->objectName(), u"composer.stop"_s);
    QTest::mouseClick(c.primary(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return c.transport->interruptKeys.size() == 1; }));
    EXPECT_FALSE(c.view->sendPending());
    EXPECT_TRUE(c.transport->admissions.empty());
}

// ---- Keys ---------------------------------------------------------------------------------------

struct KeyCase {
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString draft;
    int anchor, caret; // the selection (or, when equal, the insertion point) before the key
    bool busy;         // the agent runs and can be interrupted
    // Either 0 or 1. With 1 the admitted text must be "Fix it" and the draft must end up empty.
    size_t admissions;
    // Rows that send leave this null. The checks compare std::string values, where a null QString
    // and an empty one are the same.
    QString draftAfter;
    QString typedOn; // the draft once "X" is typed after the key (null: not typed)
};

// A line break goes at the end of the draft wherever the insertion point is, over no selection;
// what is typed next starts the new line.
TEST(ComposerViewTest, ReturnKeysSendOrAddALineBreakAtTheEndOfTheDraft)
{
    // The selections run both ways: anchor 4 and caret 6 mark "it", while anchor 3 and caret 0
    // mark "Fix" from right to left. Neither may be replaced by the break, so "Fix it" becomes
    // "Fix it\n" in both rows.
    const KeyCase cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, u"Fix it"_s, 3, 3, false, 1, QString(), QString()},
        {"Enter", Qt::Key_Enter, Qt::KeypadModifier, u"Fix it"_s, 3, 3, false, 1, QString(), QString()},
        {"Ctrl-Return", Qt::Key_Return, Qt::ControlModifier, u"Fix it"_s, 3, 3, false, 1, QString(), QString()},
        {"Shift-Return at the start", Qt::Key_Return, Qt::ShiftModifier, u"Fix it"_s, 0, 0, false, 0, u"Fix it\n"_s,
         u"Fix it\nX"_s},
        {"Shift-Return in the middle", Qt::Key_Return, Qt::ShiftModifier, u"Fix it"_s, 3, 3, false, 0, u"Fix it\n"_s,
         u"Fix it\nX"_s},
        {"Shift-Return at the end", Qt::Key_Return, Qt::ShiftModifier, u"Fix it"_s, 6, 6, false, 0, u"Fix it\n"_s,
         u"Fix it\nX"_s},
        {"Shift-Return over a selection", Qt::Key_Return, Qt::ShiftModifier, u"Fix it"_s, 4, 6, false, 0, u"Fix it\n"_s,
         u"Fix it\nX"_s},
        {"Shift-Return in the middle of two lines", Qt::Key_Return, Qt::ShiftModifier, u"Fix\nit"_s, 1, 1, false, 0,
         u"Fix\nit\n"_s, u"Fix\nit\nX"_s},
        {"Alt-Return in the middle", Qt::Key_Return, Qt::AltModifier, u"Fix it"_s, 3, 3, false, 0, u"Fix it\n"_s,
         u"Fix it\nX"_s},
        {"Alt-Return over a selection", Qt::Key_Return, Qt::AltModifier, u"Fix it"_s, 3, 0, false, 0, u"Fix it\n"_s,
         u"Fix it\nX"_s},
        {"Shift-Ctrl-Return", Qt::Key_Return, Qt::ShiftModifier | Qt::ControlModifier, u"Fix it"_s, 3, 3, false, 0,
         u"Fix it\n"_s, u"Fix it\nX"_s},
        {"Shift-Return while busy", Qt::Key_Return, Qt::ShiftModifier, u"Fix it"_s, 3, 3, true, 0, u"Fix it\n"_s,
         u"Fix it\nX"_s},
        {"Return, blank", Qt::Key_Return, Qt::NoModifier, QString(), 0, 0, false, 0, QString(), QString()},
        {"Return, blank, busy: never stops", Qt::Key_Return, Qt::NoModifier, u" \n"_s, 1, 1, true, 0, u" \n"_s,
         QString()},
        {"Return while busy steers", Qt::Key_Return, Qt::NoModifier, u"Fix it"_s, 3, 3, true, 1, QString(), QString()},
        {"Shift-Return, blank", Qt::Key_Return, Qt::ShiftModifier, QString(), 0, 0, false, 0, u"\n"_s, u"\nX"_s},
    };
    for (const KeyCase &row : cases) {
        SCOPED_TRACE(row.name);
        ComposerOnScreen c;
        if (row.busy)
            c.store->setSessionStatus(runningStatus());
        setDraft(c, row.draft);
        ComposerPromptField *field = c.view->promptField();
        field->setFocus();
        QTextCursor cursor = field->textCursor();
        cursor.setPosition(row.anchor);
        // KeepAnchor leaves the anchor at the first position. Equal numbers therefore give a bare
        // insertion point, different ones a selection.
        cursor.setPosition(row.caret, QTextCursor::KeepAnchor);
        // textCursor() returns a copy, so the change takes effect only when the cursor is set back
        // on the field.
        field->setTextCursor(cursor);
        QTest::keyClick(field, row.key, row.modifiers);
        // A send takes time, so the test waits until it is over and the draft is cleared. Where
        // nothing should be sent there is nothing to wait for, and the flush gives a wrong send
        // the chance to show.
        if (row.admissions > 0)
            ASSERT_TRUE(waitUntil([&] { return !c.view->sendPending() && c.store->draft().isEmpty(); }));
        else
            UiHarness::flush();
        EXPECT_EQ(c.transport->admissions.size(), row.admissions);
        // Sending nothing is not enough for the busy rows. A blank draft with a running agent
        // turns the button into stop, and Return must not act as a press on it.
        if (row.admissions == 0) {
            EXPECT_TRUE(c.transport->interruptKeys.empty());
        }
        EXPECT_EQ(c.store->draft().toStdString(), row.draftAfter.toStdString());
        EXPECT_EQ(field->toPlainText().toStdString(), row.draftAfter.toStdString());
        if (row.admissions > 0) {
            EXPECT_EQ(c.transport->admissions[0].text, u"Fix it"_s);
        }
        // Typing shows where the insertion point went. Had it stayed at 3, the "X" would give
        // "FixX it\n" instead of "Fix it\nX".
        if (!row.typedOn.isNull()) {
            EXPECT_FALSE(field->textCursor().hasSelection());
            QTest::keyClicks(field, u"X"_s);
            UiHarness::flush();
            EXPECT_EQ(c.store->draft().toStdString(), row.typedOn.toStdString());
            // Text typed after the break must not set off a late send.
            EXPECT_EQ(c.transport->admissions.size(), 0u);
        }
    }
}

// Typing on after Shift-Return writes the next line after the break, not before it; Return then
// sends both lines. The break is one undo step, like a typed character.
TEST(ComposerViewTest, ALineBreakLeavesTheInsertionPointAfterItAndSendsWithThePrompt)
{
    // Shift and Alt must behave alike, so the whole sequence runs once for each on a fresh
    // composer.
    for (const Qt::KeyboardModifier modifier : {Qt::ShiftModifier, Qt::AltModifier}) {
        SCOPED_TRACE(modifier == Qt::ShiftModifier ? "Shift" : "Alt");
        ComposerOnScreen c;
        ComposerPromptField *field = c.view->promptField();
        field->setFocus();
        QTest::keyClicks(field, u"Line one"_s);
        QTest::keyClick(field, Qt::Key_Return, modifier);
        UiHarness::flush();
        EXPECT_EQ(c.store->draft(), u"Line one\n"_s);
        // The break alone is one undo step.
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        UiHarness::flush();
        EXPECT_EQ(field->toPlainText(), u"Line one"_s);
        EXPECT_EQ(c.store->draft(), u"Line one"_s);

        // The undo took the first break out, so it is put in again before the second line is
        // typed.
        QTest::keyClick(field, Qt::Key_Return, modifier);
        UiHarness::flush();
        // "Line one" has 8 characters, so the break sits at position 8 and the insertion point
        // behind it is 9.
        EXPECT_EQ(field->textCursor().position(), 9) << "after the break";
        QTest::keyClicks(field, u"Line two"_s);
        UiHarness::flush();
        EXPECT_EQ(field->toPlainText(), u"Line one\nLine two"_s);
        EXPECT_EQ(c.store->draft(), u"Line one\nLine two"_s);

        QTest::keyClick(field, Qt::Key_Return);
        // Waits for the end of the send and not just for the admission, because the draft is
        // checked for being cleared right after.
        ASSERT_TRUE(waitUntil([&] { return c.transport->admissions.size() == 1 && !c.view->sendPending(); }));
        EXPECT_EQ(c.transport->admissions[0].text, u"Line one\nLine two"_s);
        EXPECT_EQ(c.store->draft(), QString());
    }
}

// Undo and redo step through the draft's history and never send, even when the step puts a line
// break back at the end of the draft (which, pasted there, would count as Return). Whatever the
// route, the draft is as it was; the next prompt written, ended by a pasted line break, still
// goes out, and alone.
struct HistoryCase {
    const char *name;
    std::function<void(ComposerPromptField *)> before; // after "Line one" and a Shift-Return
    // The undo or redo under test. It must turn "Line one" back into "Line one\n".
    std::function<void(ComposerPromptField *)> step;
};

void pressKey(ComposerPromptField *field, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(field, key, modifiers);
}

// Chooses an entry of the field's own context menu by its object name.
void chooseFromContextMenu(ComposerPromptField *field, const QString &actionName)
{
    // An event with the keyboard as its reason opens the menu without any pointer. It carries the
    // same point twice, in the field's coordinates and in the screen's.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(4, 4), field->mapToGlobal(QPoint(4, 4)));
    // sendEvent returns when the field has handled the event, so the menu must be open by then and
    // must not block. A menu run with exec() would keep this call from returning until it was
    // closed.
    QApplication::sendEvent(field, &event);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    // A failed ASSERT leaves this helper alone. The calling test goes on and then fails its draft
    // checks too.
    ASSERT_NE(menu, nullptr) << "no context menu";
    QAction *chosen = nullptr;
    for (QAction *action : menu->actions())
        if (action->objectName() == actionName)
            chosen = action;
    ASSERT_NE(chosen, nullptr) << actionName.toStdString();
    // Triggering a disabled action does nothing, so a greyed entry is reported here instead of
    // showing up later as a draft that did not change.
    ASSERT_TRUE(chosen->isEnabled()) << actionName.toStdString();
    chosen->trigger();
    // Triggering an action from code does not close its menu, which would otherwise stay the
    // active popup during the steps that follow.
    menu->close();
}

// Each route starts from "Line one\n". The first function takes the break out, by undo or by
// Backspace, and the second puts it back by redo or undo, so the same text is reached along
// different paths through the history.
TEST(ComposerViewTest, UndoAndRedoChangeTheDraftAndNeverSend)
{
    // Used on both sides of the table: as the preparation for the redo rows and as the step itself
    // where Backspace removed the break.
    const auto undoKey = [](ComposerPromptField *f) { pressKey(f, Qt::Key_Z, Qt::ControlModifier); };
    const auto backspace = [](ComposerPromptField *f) { pressKey(f, Qt::Key_Backspace, Qt::NoModifier); };
    const HistoryCase cases[] = {
        {"Ctrl-Shift-Z redoes the break", undoKey,
         [](ComposerPromptField *f) { pressKey(f, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }},
        {"Ctrl-Y redoes the break", undoKey,
         [](ComposerPromptField *f) { pressKey(f, Qt::Key_Y, Qt::ControlModifier); }},
        {"the menu's Redo redoes the break", undoKey,
         [](ComposerPromptField *f) { chooseFromContextMenu(f, u"edit-redo"_s); }},
        {"Ctrl-Z undoes a deleted break", backspace, undoKey},
        {"the menu's Undo undoes a deleted break", backspace,
         [](ComposerPromptField *f) { chooseFromContextMenu(f, u"edit-undo"_s); }},
    };
    // One route each; a failed assertion ends its own route only.
    const auto walk = [](const HistoryCase &row) {
        ComposerOnScreen c;
        ComposerPromptField *field = c.view->promptField();
        field->setFocus();
        QTest::keyClicks(field, u"Line one"_s);
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        row.before(field);
        UiHarness::flush();
        // The break must really be gone here. Otherwise the step would have nothing to restore and
        // the checks after it would prove nothing.
        ASSERT_EQ(c.store->draft().toStdString(), "Line one");

        row.step(field);
        UiHarness::flush();
        // A restored break taken for Return would show as a pending send, or as a cleared draft in
        // the two lines below.
        EXPECT_FALSE(c.view->sendPending());
        EXPECT_EQ(field->toPlainText().toStdString(), "Line one\n");
        EXPECT_EQ(c.store->draft().toStdString(), "Line one\n");

        // An undo or redo can leave the insertion point elsewhere, so it is moved behind the break
        // before the second line is typed.
        field->moveCursor(QTextCursor::End);
        QTest::keyClicks(field, u"Line two"_s);
        // This break arrives the way pasted text does and ends the draft, so here it must count as
        // Return.
        field->insertPlainText(u"\n"_s);
        // Waits for at least one admission rather than exactly one. An unwanted extra send then
        // shows in the comparison below with its text, not as a bare timeout.
        ASSERT_TRUE(waitUntil([&] { return !c.transport->admissions.empty() && !c.view->sendPending(); }));
        std::vector<std::string> sent;
        for (const auto &admission : c.transport->admissions)
            sent.push_back(admission.text.toStdString());
        // Comparing the whole list proves that a single prompt went out. The break between the
        // lines is kept, while the last one, which set off the send, is not part of the text.
        EXPECT_EQ(sent, std::vector<std::string>{"Line one\nLine two"});
        EXPECT_EQ(c.store->draft().toStdString(), "");
    };
    for (const HistoryCase &row : cases) {
        SCOPED_TRACE(row.name);
        walk(row);
    }
}

// The first Return is held at the transport, so the Return, the Ctrl-Return and the click after it
// all arrive during the send. The count is checked again after the release because an attempt that
// had been queued would go out only then.
TEST(ComposerViewTest, ReturnDuringAnInFlightSendIsIgnoredAndSendingShows)
{
    ComposerOnScreen c;
    setDraft(c, u"Ship"_s);
    c.transport->holdCalls(u"admit"_s);
    ComposerPromptField *field = c.view->promptField();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return c.transport->heldCount() == 1; }));
    EXPECT_EQ(c.view->statusLine()->text(), u"Sending…"_s);
    // The accessible name leaves out the ellipsis that the visible text ends with.
    EXPECT_EQ(c.view->statusLine()->accessibleName(), u"Sending"_s);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
    QTest::mouseClick(c.primary(), Qt::LeftButton);
    UiHarness::flush();
    EXPECT_EQ(c.transport->admissions.size(), 1u);
    c.transport->release();
    ASSERT_TRUE(waitUntil([&] { return !c.view->sendPending(); }));
    EXPECT_EQ(c.transport->admissions.size(), 1u);
    EXPECT_TRUE(c.store->draft().isEmpty());
    EXPECT_FALSE(c.view->statusLine()->isVisible());
}

// The place of the break decides. At the end of the draft it sends "Run tests" without the break;
// at the start it gives the draft "\nRun tests" and sends nothing.
TEST(ComposerViewTest, PastedLineBreakAtTheEndSendsAndOneInsideIsKept)
{
    ComposerOnScreen c;
    setDraft(c, u"Run tests"_s);
    ComposerPromptField *field = c.view->promptField();
    field->moveCursor(QTextCursor::End);
    field->insertPlainText(u"\n"_s);
    ASSERT_TRUE(waitUntil([&] { return c.transport->admissions.size() == 1 && !c.view->sendPending(); }));
    EXPECT_EQ(c.transport->admissions[0].text, u"Run tests"_s);

    // A second composer, because the first has sent its draft and cleared it.
    ComposerOnScreen d;
    setDraft(d, u"Run tests"_s);
    d.view->promptField()->moveCursor(QTextCursor::Start);
    d.view->promptField()->insertPlainText(u"\n"_s);
    UiHarness::flush();
    EXPECT_TRUE(d.transport->admissions.empty());
    EXPECT_EQ(d.store->draft(), u"\nRun tests"_s);
}

// While an input method composes, Return belongs to it, for instance to accept the text it offers.
// The composer must neither send nor add a line break then.
TEST(ComposerViewTest, ReturnWhileAnInputMethodComposesDoesNothing)
{
    ComposerOnScreen c;
    setDraft(c, u"Hello "_s);
    ComposerPromptField *field = c.view->promptField();
    field->setFocus();
    field->moveCursor(QTextCursor::End);
    // Preedit text is shown in the field but is not part of its document, so the "ni" must not
    // turn up in the draft either.
    QInputMethodEvent preedit(u"ni"_s, {});
    QApplication::sendEvent(field, &preedit);
    ASSERT_TRUE(field->isComposing());
    QTest::keyClick(field, Qt::Key_Return);
    UiHarness::flush();
    EXPECT_TRUE(c.transport->admissions.empty());
    EXPECT_EQ(c.store->draft(), u"Hello "_s);
}

// Follows the gate both ways: opening it again must be enough to enable the field.
TEST(ComposerViewTest, FieldIsDisabledWhileTheGateIsClosed)
{
    ComposerOnScreen c;
    c.store->applyInteractionGate(ConversationInteractionGate::awaitingSecret);
    UiHarness::flush();
    EXPECT_FALSE(c.view->promptField()->isEnabled());
    c.store->applyInteractionGate(ConversationInteractionGate::open);
    UiHarness::flush();
    EXPECT_TRUE(c.view->promptField()->isEnabled());
}

// While the conversation waits for an answer or a secret the field takes no typing, and it looks
// it: its placeholder, or a draft typed before, is dimmed as the composer's other controls are
// then (to about 0.45), not hidden, in either scheme and with increased contrast, and the pointer
// over it is no text caret. Open again, it looks as it did.
TEST(ComposerViewTest, AFieldThatTakesNoTypingLooksDimmed)
{
    struct Content {
        const char *name;
        ConversationInteractionGate gate;
        // Null in the placeholder row, since the placeholder shows only while the field is empty.
        QString draft;
    };
    const Content contents[] = {
        {"the placeholder, a question waits", ConversationInteractionGate::awaitingQuestion, {}},
        {"a draft, a secret waits", ConversationInteractionGate::awaitingSecret, u"Tighten the row spacing"_s}};
    for (const UiHarness::Scheme &look : UiHarness::schemes) {
        for (const Content &content : contents) {
            SCOPED_TRACE(std::string(content.name) + ", " + look.name);
            // Pinned before the composer is built, so that it is painted in this scheme from the
            // start. The setting outlasts the composer, hence the pin() after the loops.
            UiHarness::pinScheme(look);
            ComposerOnScreen c;
            ComposerPromptField *field = c.view->promptField();
            setDraft(c, content.draft);
            // A caret or other sign of focus could count as ink in the open field, and the
            // disabled one would not have it.
            field->clearFocus();
            const int open = inkOf(field);
            // Guards the two bounds further down. With an open value of 0 they would both hold for
            // a field that draws nothing, as 0 <= 0 and 0 >= 0.
            ASSERT_GT(open, 40) << "the open field shows its text";

            c.store->applyInteractionGate(content.gate);
            UiHarness::flush();
            EXPECT_FALSE(field->isEnabled());
            // The viewport lies over the text and has its own cursor, so it is the widget to ask
            // about the pointer's shape.
            EXPECT_EQ(field->viewport()->cursor().shape(), Qt::ArrowCursor);
            const int closed = inkOf(field);
            // The bounds leave room around 0.45. An open value of 200 allows 60 to 120, with 90 as
            // the exact share. The upper bound catches text that was not dimmed, the lower one
            // text that has all but vanished.
            EXPECT_LE(closed, open * 0.6) << "open " << open << ", closed " << closed;
            EXPECT_GE(closed, open * 0.3) << "open " << open << ", closed " << closed;

            c.store->applyInteractionGate(ConversationInteractionGate::open);
            UiHarness::flush();
            // Exactly the same amount as before, because a remainder of the dimming would still
            // show as less ink.
            EXPECT_EQ(inkOf(field), open);
            EXPECT_EQ(field->viewport()->cursor().shape(), Qt::IBeamCursor);
        }
    }
    UiHarness::pin();
}

// ---- Status line ---------------------------------------------------------------------------------

struct StatusCase {
    const char *name;
    Setup setup;
    QString text; // null: no line
    // The line's accessible name. It differs from the text in the rows whose text ends in an
    // ellipsis.
    QString spoken;
};

// No flush comes between the setup and the checks, so the line must be up to date as soon as the
// setup returns. Setups that need a state which takes time wait for it themselves.
TEST(ComposerViewTest, StatusLineShowsTheFirstThingWorthSaying)
{
    const StatusCase cases[] = {
        {"nothing", [](ComposerOnScreen &) {}, QString(), QString()},
        {"footnote", [](ComposerOnScreen &c) { runTask(c.store->attachImage(QByteArray("x"), u"a.png"_s)); },
         u"Pick a vision model to attach images."_s, u"Pick a vision model to attach images."_s},
        {"footnote wins over sending",
         [](ComposerOnScreen &c) {
             // The menu was not loaded, so the model does not yet count as one that takes images,
             // and attaching leaves a footnote. The send then starts with the footnote still
             // there: both texts apply and the footnote must win.
             runTask(c.store->attachImage(QByteArray("x"), u"a.png"_s));
             setDraft(c, u"Fix"_s);
             c.transport->holdCalls(u"admit"_s);
             startDetached(c.view->performPrimaryAction(), lcSessions(), "test");
         },
         u"Pick a vision model to attach images."_s, u"Pick a vision model to attach images."_s},
        {"sending",
         [](ComposerOnScreen &c) {
             // Started on the store and not through the view, so the line has to follow the
             // store's own admission as well as a send pending in the view.
             setDraft(c, u"Fix"_s);
             c.transport->holdCalls(u"admit"_s);
             startDetached(c.store->send(), lcSessions(), "test");
         },
         u"Sending…"_s, u"Sending"_s},
        {"dictation starting",
         [](ComposerOnScreen &c) {
             // Without a decision on speech access the permission prompt opens, and dictation
             // stays in its starting state until the prompt is answered.
             c.recognizer->auth = SpeechAuthorization::notDetermined;
             c.mic()->click();
         },
         u"Starting…"_s, u"Starting dictation"_s},
        {"dictation stopping",
         [](ComposerOnScreen &c) {
             // Dictation has to be listening before stop() is called. The checks follow with no
             // turn of the event loop in between, so they see it stopping and not yet idle.
             c.mic()->click();
             ASSERT_TRUE(waitUntil([&] { return c.view->dictation()->isListening(); }));
             c.view->dictation()->stop();
         },
         u"Stopping…"_s, u"Stopping dictation"_s},
        {"no model for dictation",
         [](ComposerOnScreen &c) {
             // A missing model is known by the time the click returns, so there is no wait here,
             // unlike in the row for the missing input device.
             c.recognizer->available = false;
             c.mic()->click();
         },
         u"Dictation unavailable"_s, u"Dictation unavailable"_s},
        {"no input device",
         [](ComposerOnScreen &c) {
             // A default-constructed format stands for a machine with no input device.
             c.audio->format = AudioFormat{};
             c.mic()->click();
             ASSERT_TRUE(waitUntil(
                 [&] { return c.view->dictation()->status().kind == ComposerDictation::Status::Kind::unavailable; }));
         },
         u"Microphone unavailable"_s, u"Microphone unavailable"_s},
        {"listening says nothing",
         [](ComposerOnScreen &c) {
             // Listening leaves the line hidden; the dictation button is what shows it.
             c.mic()->click();
             ASSERT_TRUE(waitUntil([&] { return c.view->dictation()->isListening(); }));
         },
         QString(), QString()},
    };
    for (const StatusCase &row : cases) {
        SCOPED_TRACE(row.name);
        ComposerOnScreen c;
        row.setup(c);
        VexlorLabel *line = c.view->statusLine();
        EXPECT_EQ(line->isVisible(), !row.text.isNull());
        if (!row.text.isNull()) {
            EXPECT_EQ(line->text(), row.text);
            EXPECT_EQ(line->accessibleName(), row.spoken);
        }
        // A row can leave dictation running, a call held or the permission prompt open. These are
        // ended while the composer still exists, and the prompt is answered only if the row opened
        // it.
        c.view->dictation()->stop();
        c.transport->release();
        if (c.recognizer->promptOpen)
            c.recognizer->prompt.answer(SpeechAuthorization::denied);
    }
}

// The rows pin the rule that a footnote with the word "model" in it, in small letters or capitals,
// moves the accessibility focus to the model menu, and that one without it does not.
TEST(ComposerViewTest, AFootnoteAboutTheModelMovesAccessibilityToTheModelMenu)
{
    const std::pair<QString, bool> cases[] = {
        {u"Pick a vision model to attach images."_s, true},
        {u"MODEL unavailable"_s, true},
        {u"Server error"_s, false},
    };
    for (const auto &[footnote, moves] : cases) {
        SCOPED_TRACE(footnote.toStdString());
        ComposerOnScreen c;
        setDraft(c, u"Fix"_s);
        // The store takes its footnote from the error's message, so failing the admission with the
        // row's text puts that text there word for word.
        c.transport->failNext(u"admit"_s, apiError(500, footnote));
        // Run through the view and not the store, because it is the view that moves the focus.
        runTask(c.view->performPrimaryAction());
        ASSERT_EQ(c.store->footnote(), footnote);
        EXPECT_EQ(c.view->modelA11yFocused(), moves);
    }
}

// ---- Focus --------------------------------------------------------------------------------------

TEST(ComposerViewTest, CollapseTakesFocusAndStopsDictationExpandGivesFocusBack)
{
    ComposerOnScreen c;
    // The field may have taken focus when the window was shown. Clearing it first makes sure that
    // the expand notice has something to change.
    c.view->promptField()->clearFocus();
    std::vector<bool> published;
    QObject::connect(c.view, &ComposerView::fieldFocusChanged, [&](bool f) { published.push_back(f); });
    // The notice names no composer, so the view on screen has to be listening for it.
    ComposerExpandNotice::post();
    ASSERT_TRUE(waitUntil([&] { return c.view->fieldFocused(); }));
    EXPECT_TRUE(ComposerFocusedKey::value(c.window.get()));
    c.mic()->click();
    ASSERT_TRUE(waitUntil([&] { return c.view->dictation()->isListening(); }));

    ComposerCollapseNotice::post();
    // There is no wait after the collapse: the focus and the dictation must be gone by the time
    // post() returns.
    EXPECT_FALSE(c.view->fieldFocused());
    EXPECT_FALSE(c.view->promptField()->hasFocus());
    EXPECT_FALSE(c.view->dictation()->isListening());
    EXPECT_FALSE(ComposerFocusedKey::value(c.window.get()));
    // One change each way and no more, so starting dictation in between must not have published a
    // change of focus.
    EXPECT_EQ(published, (std::vector<bool>{true, false}));
}

TEST(ComposerViewTest, AfterASendTheFieldKeepsFocusUnlessTheStoreSuppressesIt)
{
    ComposerOnScreen c;
    // With focus cleared first, finding it in the field at the end shows that the send put it
    // there.
    c.view->promptField()->clearFocus();
    setDraft(c, u"Fix"_s);
    runTask(c.view->performPrimaryAction());
    EXPECT_EQ(c.store->lastSentAnnouncement(), u"Message sent"_s);
    EXPECT_TRUE(c.view->fieldFocused());
}

TEST(ComposerViewTest, SendingStopsDictation)
{
    ComposerOnScreen c;
    c.mic()->click();
    ASSERT_TRUE(waitUntil([&] { return c.view->dictation()->isListening(); }));
    c.recognizer->sendText(u"add a test"_s);
    // The words must be in the draft before Return is pressed, because Return on a blank draft
    // sends nothing.
    ASSERT_TRUE(waitUntil([&] { return c.store->draft() == u"add a test"_s; }));
    QTest::keyClick(c.view->promptField(), Qt::Key_Return);
    // Checked without a wait: listening has to end with the key press itself, not when the
    // admission is done. The return to idle may take longer, so that is waited for.
    EXPECT_FALSE(c.view->dictation()->isListening());
    ASSERT_TRUE(waitUntil([&] { return c.transport->admissions.size() == 1 && !c.view->sendPending(); }));
    EXPECT_EQ(c.transport->admissions[0].text, u"add a test"_s);
    EXPECT_TRUE(waitUntil([&] { return c.view->dictation()->status() == ComposerDictation::Status::idle(); }));
}

// ---- Dictation button -----------------------------------------------------------------------------

struct MicCase {
    const char *name;
    Setup setup;
    QString symbol; // empty while the spinner shows
    bool listening;
    QString label;
    QString value;
    QString hint;
    bool enabled;
    // A disabled button is not always dimmed: it keeps 1.0 while dictation is stopping and drops
    // to 0.45 when the gate is closed or a send is pending.
    double opacity;
};

// Symbol, label, value and hint follow the dictation, while a closed gate or a pending send
// changes just the enabled state and the opacity.
TEST(ComposerViewTest, DictationButtonFollowsTheDictationAndTheComposer)
{
    const QString speak = u"Speak to fill the prompt"_s;
    const MicCase cases[] = {
        {"idle", [](ComposerOnScreen &) {}, u"mic"_s, false, u"Dictation"_s, u"Idle"_s, speak, true, 1.0},
        {"unavailable",
         [](ComposerOnScreen &c) {
             // The button goes back to idle and stays enabled, so the user can try again. The
             // reason is given by the status line.
             c.recognizer->available = false;
             c.mic()->click();
         },
         u"mic"_s, false, u"Dictation"_s, u"Idle"_s, speak, true, 1.0},
        {"requesting",
         [](ComposerOnScreen &c) {
             // The button spins but stays enabled while the prompt is open, because a second press
             // has to be able to cancel the start.
             c.recognizer->auth = SpeechAuthorization::notDetermined;
             c.mic()->click();
         },
         QString(), false, u"Dictation loading"_s, u"Busy"_s, speak, true, 1.0},
        {"listening",
         [](ComposerOnScreen &c) {
             c.mic()->click();
             ASSERT_TRUE(waitUntil([&] { return c.view->dictation()->isListening(); }));
         },
         u"stop.fill"_s, true, u"Stop dictation"_s, u"Listening"_s, u"Stop listening"_s, true, 1.0},
        {"stopping: disabled, not dimmed",
         [](ComposerOnScreen &c) {
             // The first click must have led to listening before the second can stop it. The row
             // is then read at once, before the stop has finished.
             c.mic()->click();
             ASSERT_TRUE(waitUntil([&] { return c.view->dictation()->isListening(); }));
             c.mic()->click();
         },
         QString(), false, u"Dictation loading"_s, u"Busy"_s, speak, false, 1.0},
        {"gate closed",
         [](ComposerOnScreen &c) { c.store->applyInteractionGate(ConversationInteractionGate::awaitingQuestion); },
         u"mic"_s, false, u"Dictation"_s, u"Idle"_s, speak, false, 0.45},
        {"send pending",
         [](ComposerOnScreen &c) {
             // Held at the transport, so the composer is still sending when the mic is read.
             setDraft(c, u"Fix"_s);
             c.transport->holdCalls(u"admit"_s);
             c.primary()->click();
             ASSERT_TRUE(waitUntil([&] { return c.transport->heldCount() == 1; }));
         },
         u"mic"_s, false, u"Dictation"_s, u"Idle"_s, speak, false, 0.45},
    };
    for (const MicCase &row : cases) {
        SCOPED_TRACE(row.name);
        ComposerOnScreen c;
        row.setup(c);
        DictationMicLabel *mic = c.mic();
        EXPECT_EQ(mic->isSpinning(), row.symbol.isEmpty());
        if (!row.symbol.isEmpty()) {
            EXPECT_EQ(mic->symbol(), row.symbol);
        }
        EXPECT_EQ(mic->isListening(), row.listening);
        EXPECT_EQ(mic->accessibleName(), row.label);
        EXPECT_EQ(vexlorAccessibleValue(mic), row.value);
        EXPECT_EQ(mic->accessibleDescription(), row.hint);
        EXPECT_EQ(mic->isEnabled(), row.enabled);
        EXPECT_DOUBLE_EQ(mic->opacity(), row.opacity);
        if (row.listening) { // reduce motion is pinned on: the ring stays still
            EXPECT_EQ(std::make_pair(mic->ringScale(), mic->ringOpacity()), std::make_pair(1.0, 0.7));
        }
        c.view->dictation()->stop();
        c.transport->release();
        if (c.recognizer->promptOpen)
            c.recognizer->prompt.answer(SpeechAuthorization::denied);
    }
}

// The permission is granted only after the second press has called the start off. The late answer
// must not bring it back, so dictation ends idle and the audio is not running.
TEST(ComposerViewTest, PressingTheMicWhileStartingStopsTheStart)
{
    ComposerOnScreen c;
    c.recognizer->auth = SpeechAuthorization::notDetermined;
    c.mic()->click();
    ASSERT_EQ(c.view->dictation()->status(), ComposerDictation::Status::requesting());
    ASSERT_TRUE(c.mic()->isEnabled());
    c.mic()->click();
    c.recognizer->prompt.answer(SpeechAuthorization::authorized);
    EXPECT_TRUE(waitUntil([&] { return c.view->dictation()->status() == ComposerDictation::Status::idle(); }));
    EXPECT_FALSE(c.audio->running);
}

// ---- Menus --------------------------------------------------------------------------------------

QStringList actionTexts(QMenu *menu)
{
    // A checked entry gets " ✓" added, so comparing one list covers the names, their order and the
    // current choice.
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << action->text() + (action->isChecked() ? u" ✓"_s : QString());
    return texts;
}

TEST(ComposerViewTest, ModelMenuListsOptionsReloadsWhenOpenedAndSwitchesOnChoice)
{
    ComposerOnScreen c;
    c.loadMenu();
    // loadMenu() has already fetched the list, so the reload on opening is measured against this
    // count.
    const int listsBefore = c.transport->listCalls;
    // Put there by hand so that opening the menu has an announcement to clear.
    c.store->setLastModelAnnouncement(u"Model M2"_s);
    auto *button = c.find<ComposerMenuButton>(u"composer.model"_s);
    EXPECT_EQ(button->accessibleName(), u"Model, M2"_s);
    EXPECT_EQ(button->accessibleDescription(), u"Choose model"_s);

    QMenu *menu = c.view->modelMenu();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    EXPECT_EQ(c.transport->listCalls, listsBefore + 1);
    EXPECT_FALSE(c.store->lastModelAnnouncement());
    EXPECT_EQ(actionTexts(menu), (QStringList{u"M1"_s, u"M2 ✓"_s, u"Forge (Deprecated)"_s}));

    // Index 0 is M1, as the list checked above shows, so this moves the session away from M2.
    menu->actions().at(0)->trigger();
    menu->close();
    ASSERT_TRUE(waitUntil([&] { return c.transport->switches.size() == 1; }));
    // The transport is given the model's id, "m1", and not the name "M1" that the menu shows.
    EXPECT_EQ(c.transport->switches[0].first.modelID, u"m1"_s);
    EXPECT_TRUE(waitUntil([&] { return button->accessibleName() == u"Model, M1"_s; }));
}

// Scrolling past the composer with the wheel chooses nothing: over each of its menus and buttons a
// wheel opens no menu and changes neither the model nor where the session would run.
TEST(ComposerViewTest, AWheelOverTheComposersControlsChoosesNothing)
{
    // Start mode, because the runtime button is hidden in a bound session.
    ComposerOnScreen c(true);
    c.loadMenu();
    const std::optional<ModelRef> model = c.store->currentModel();
    ASSERT_TRUE(model);
    const SessionRuntime runtime = c.store->pendingStartRuntime();
    const int lists = c.transport->listCalls;
    for (const QString &id : {u"composer.model"_s, u"composer.runtime"_s, u"composer.dictation"_s, u"composer.send"_s,
                              u"composer.prompt"_s}) {
        SCOPED_TRACE(id.toStdString());
        QWidget *control = c.find(id);
        ASSERT_TRUE(control);
        // One notch each way: a control resting on the first or last entry of its list could move
        // in just one direction.
        for (const int notches : {1, -1})
            UiHarness::wheel(control, notches);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_EQ(c.store->currentModel(), model);
        EXPECT_EQ(c.store->pendingStartRuntime(), runtime);
        // Opening the model menu reloads the list, so an unchanged count shows that it was not
        // opened even for a moment.
        EXPECT_EQ(c.transport->listCalls, lists) << "the model menu was opened";
        EXPECT_TRUE(c.transport->switches.empty());
    }
}

// The menu buttons of the bar ring their symbol, name and chevron without touching them: no pixel
// of what they draw changes when Tab gives them the focus.
TEST(ComposerViewTest, TheMenuButtonsRingsLeaveTheirContentUncovered)
{
    ComposerOnScreen c(true);
    c.loadMenu();
    UiHarness::flush();
    for (const QString &id : {u"composer.model"_s, u"composer.runtime"_s}) {
        SCOPED_TRACE(id.toStdString());
        QWidget *button = c.find(id);
        ASSERT_TRUE(button);
        EXPECT_TRUE(focusRingLeavesUncovered(button, button->rect()));
    }
}

// The model's name shows whole on one line while the bar has room for it, at every text size: a
// name whose width falls a fraction past a whole pixel is not cut. Only a bar without the room
// cuts it, at the end.
// The send and stop circles are filled with the primary fill, nearly black in light and nearly
// white in dark: their focus ring reads as a line there, not as a softer edge of the circle, in
// either scheme and with increased contrast.
TEST(ComposerViewTest, TheSendAndStopRingsReadAsALineOnTheirFill)
{
    struct Case {
        const char *name;
        ::Setup setup;
        // Compared before the ring is measured, to be sure that the button is in the state the row
        // names.
        QString symbol;
    };
    const Case cases[] = {
        {"send", [](ComposerOnScreen &c) { setDraft(c, u"Ship it"_s); }, u"arrow.up"_s},
        {"stop", [](ComposerOnScreen &c) { c.store->setSessionStatus(runningStatus()); }, u"stop.fill"_s},
    };
    for (const UiHarness::Scheme &look : UiHarness::schemes) {
        for (const Case &kase : cases) {
            SCOPED_TRACE(std::string(kase.name) + ", " + look.name);
            UiHarness::pinScheme(look);
            ComposerOnScreen c;
            kase.setup(c);
            UiHarness::flush();
            ASSERT_EQ(c.primary()->symbol(), kase.symbol);
            ASSERT_TRUE(c.primary()->isEnabled());
            // Nothing before this call gives the button focus, which is why its ring is asked
            // about only afterwards.
            const EdgeProfile edge = focusedEdgeProfile(c.primary());
            ASSERT_TRUE(c.primary()->showsFocusRing());
            EXPECT_TRUE(edge.drawsALine) << "across the edge, outside in: " << edge.runsText();
        }
    }
    UiHarness::pin();
}

// text() holds the full name and shownText() what is left of it on screen. The rows vary the name,
// the text scale and the window's width, and the checks compare the two.
TEST(ComposerViewTest, TheModelLabelShowsTheWholeNameWhileTheBarHasRoom)
{
    struct Case {
        QString name;
        double textScale;
        int width;
        // Whether the bar has room for the name at this width and scale. It chooses which checks
        // run.
        bool fits;
    };
    const QString longName = u"Llama 3.3 70B Instruct Turbo, long context preview edition"_s;
    const Case cases[] = {
        {u"Fake Large"_s, 1.0, 520, true},
        {u"Fake Small"_s, 1.0, 520, true},
        {u"gpt-4o-mini"_s, 1.0, 520, true},
        {u"DeepSeek V3"_s, 1.0, 1600, true},
        {u"M1"_s, 1.5, 520, true},
        {u"Mistral Large"_s, 1.5, 520, true},
        {u"Qwen2.5 Coder 32B"_s, 1.5, 1600, true},
        {longName, 1.0, 240, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " at text scale " + std::to_string(c.textScale) + ", " +
                     std::to_string(c.width) + " wide");
        ComposerOnScreen composer(true);
        // Set after the composer is built, so the button has to adapt while it is on screen. The
        // scale belongs to the theme and would outlast this row, hence the pin() at the end of the
        // loop.
        VexlorTheme::instance().setTextScale(c.textScale);
        composer.transport->fake->catalog.at(0).displayName = c.name; // the start default, m1
        composer.window->resize(c.width, 240);
        // The name in the catalog is changed before this, so the first load already brings it in.
        composer.loadMenu();
        auto *button = composer.find<ComposerMenuButton>(u"composer.model"_s);
        ASSERT_TRUE(UiHarness::settle([&] { return button->text() == c.name; }));
        UiHarness::flush();
        EXPECT_EQ(button->accessibleName(), u"Model, "_s + c.name);
        if (c.fits) {
            EXPECT_EQ(button->shownText(), c.name);
        } else {
            // Makes sure that the cut has a cause: the button got less width than it asks for.
            EXPECT_LT(button->width(), button->sizeHint().width()) << "the bar has no room for the whole name";
            // U+2026 is the ellipsis. With it chopped off the rest must be the beginning of the
            // name, as "Llama 3…" leaves "Llama 3"; a name cut in the middle would fail.
            EXPECT_TRUE(button->shownText().endsWith(QChar(0x2026))) << button->shownText().toStdString();
            EXPECT_TRUE(c.name.startsWith(button->shownText().chopped(1)));
        }
        // Only the first 20 characters go into the picture's name, and spaces become hyphens. "M1"
        // at width 520 and scale 1.5 gives "composer-model-label-M1-520-scale1.5".
        QString shot = u"composer-model-label-"_s + c.name.left(20) + u'-' + QString::number(c.width) + u"-scale"_s +
                       QString::number(c.textScale);
        UiHarness::shoot(composer.window.get(), shot.replace(u' ', u'-'));
        UiHarness::pin();
    }
}

// In the text of a Qt button an ampersand marks the next letter as a shortcut, so "Turbo &Max"
// could lose the sign and answer to Alt-M. The name must be shown as it is and the key must do
// nothing.
TEST(ComposerViewTest, AModelNamedWithAnAmpersandGainsNoKeyboardShortcut)
{
    ComposerOnScreen c;
    c.transport->fake->catalog.at(1).displayName = u"Turbo &Max"_s; // the session's model
    c.loadMenu();
    auto *button = c.find<ComposerMenuButton>(u"composer.model"_s);
    ASSERT_TRUE(waitUntil([&] { return button->accessibleName() == u"Model, Turbo &Max"_s; }));
    EXPECT_EQ(button->text(), u"Turbo &Max"_s) << "drawn as the catalog names it";
    // Shortcuts work in the active window. Without this wait Alt-M could do nothing merely because
    // the window was not active yet.
    ASSERT_TRUE(UiHarness::settle([&] { return c.window->isActiveWindow(); }));
    QTest::keyClick(c.window.get(), Qt::Key_M, Qt::AltModifier);
    EXPECT_FALSE(button->isDown());
    EXPECT_FALSE(c.view->modelMenu()->isVisible());
}

TEST(ComposerViewTest, ModelMenuWithoutOptionsAndWithADeprecatedCurrentModel)
{
    ComposerOnScreen c;
    // Held before the menu opens, so the menu first shows without a list and has to fall back on
    // its "No models available" entry.
    c.transport->holdCalls(u"list"_s);
    QMenu *menu = c.view->modelMenu();
    menu->popup(QPoint(0, 0));
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    EXPECT_EQ(actionTexts(menu), QStringList{u"No models available"_s});
    // Opening has asked for the list once, although the answer is still held.
    EXPECT_EQ(c.transport->listCalls, 1);
    c.transport->stopHolding(u"list"_s);
    c.transport->release();
    // The open menu follows the reloaded list.
    ASSERT_TRUE(waitUntil([&] { return menu->actions().size() == 3; }));
    menu->close();

    ComposerOnScreen d;
    d.loadMenu();
    // Changed in the fake's session, where the store does not see it until refreshSession()
    // fetches it.
    d.transport->fake->session.model = ModelRef{u"forge"_s, u"vexlor"_s, std::nullopt};
    runTask(d.store->refreshSession());
    d.view->modelMenu()->popup(QPoint(0, 0));
    ASSERT_TRUE(waitUntil([&] { return d.view->modelMenu()->actions().size() == 3; }));
    // A deprecated model that is the current one keeps its suffix and gets the check mark after
    // it.
    EXPECT_TRUE(actionTexts(d.view->modelMenu()).contains(u"Forge (Deprecated) ✓"_s));
    d.view->modelMenu()->close();
}

TEST(ComposerViewTest, RuntimeMenuOnlyInStartModeAndChoosingSwitchesAtOnce)
{
    // In a bound session the button still exists and is merely hidden, so it can be found and
    // asked.
    ComposerOnScreen bound;
    EXPECT_FALSE(bound.find<ComposerMenuButton>(u"composer.runtime"_s)->isVisible());

    ComposerOnScreen start(true);
    auto *button = start.find<ComposerMenuButton>(u"composer.runtime"_s);
    ASSERT_TRUE(button->isVisible());
    EXPECT_EQ(button->accessibleName(), u"Runtime, Cloud"_s);
    EXPECT_EQ(button->leadingSymbol(), u"cloud"_s);
    EXPECT_EQ(button->accessibleDescription(), u"Choose where the agent runs"_s);
    QMenu *menu = start.view->runtimeMenu();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    EXPECT_EQ(actionTexts(menu), (QStringList{u"Cloud ✓"_s, u"This Computer"_s}));
    menu->actions().at(1)->trigger();
    menu->close();
    // There is no wait: the store and the button must have changed when trigger() returns. The
    // choice is kept for the start of a session, so nothing is sent yet.
    EXPECT_EQ(start.store->pendingStartRuntime(), SessionRuntime::local);
    EXPECT_EQ(button->accessibleName(), u"Runtime, This Computer"_s);
    EXPECT_EQ(button->leadingSymbol(), u"desktopcomputer"_s);
    EXPECT_TRUE(start.transport->admissions.empty());
}

// Takes two pictures with few checks: a start-mode composer with a draft, and a bound session with
// an attachment and a running agent.
TEST(ComposerViewTest, Screenshots)
{
    ComposerOnScreen c(true);
    c.loadMenu();
    setDraft(c, u"Plan the migration of the settings store"_s);
    UiHarness::flush();
    UiHarness::shoot(c.window.get(), u"composer-start"_s);
    ComposerOnScreen b;
    // The menu has to be loaded before the image is attached. Until then the model does not count
    // as taking images, and there would be a footnote instead of an attachment.
    b.loadMenu();
    runTask(b.store->attachImage(QByteArray("x"), u"diagram.png"_s));
    b.store->setSessionStatus(runningStatus());
    UiHarness::flush();
    auto *strip = b.find<QWidget>(u"composer.attachments"_s);
    EXPECT_TRUE(strip->isVisible());
    // A strip can be visible and still be laid out flat, so its height is checked as well.
    EXPECT_GT(strip->height(), 10);
    UiHarness::shoot(b.window.get(), u"composer-attachment-stop"_s);
    // An attachment is not text: the draft is still blank, so the running session shows stop.
    EXPECT_EQ(b.primary()->symbol(), u"stop.fill"_s);
}

} // namespace
