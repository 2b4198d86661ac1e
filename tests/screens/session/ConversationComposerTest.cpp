// Where the conversation's composer meets its transcript: a press on the transcript while the
// composer holds the keyboard collapses the composer (dictation stops) and still lands where it
// was aimed, and an edited prompt whose resend fails comes back in its sheet, to be sent again.

#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorComposerKit.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/fixtures/FakeComposerTransport.h"
#include "VexlorOS/fixtures/FakeConversationTransport.h"
#include "VexlorOS/fixtures/FixtureContextUsageService.h"
#include "VexlorOS/platform/VexlorNotificationHub.h"
#include "VexlorOS/screens/session/ComposerPromptField.h"
#include "VexlorOS/screens/session/ConversationScreen.h"
#include "VexlorOS/sessions/ComposerDictation.h"
#include "VexlorOS/sessions/ComposerErrorText.h"
#include "VexlorOS/sessions/ComposerStore.h"

#include "tests/sessions/DictationTestSupport.h"
#include "tests/sessions/SessionsTestSupport.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QWindow>

#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

// Prompts and replies in turn, with no question: the composer's field is open.
std::vector<TranscriptItem> promptsAndReplies(int count)
{
    // Even numbers become prompts and odd ones replies, so a count of 4 gives t_0 to t_3 with t_2
    // a prompt and t_3 a reply. The number is also the seconds of the timestamp, padded to two
    // digits, which gives valid, rising times for counts up to 60.
    std::vector<TranscriptItem> items;
    for (int i = 0; i < count; ++i)
        items.push_back(item(u"t_%1"_s.arg(i),
                             i % 2 ? TranscriptItemType::assistantNarrative : TranscriptItemType::userPrompt,
                             u"Message %1"_s.arg(i), u"2026-07-12T10:00:%1Z"_s.arg(i, 2, 10, QChar(u'0'))));
    return items;
}

// Counts the presses and releases a widget receives, letting every one through.
class PressCounter : public QObject {
public:
    // The target owns the counter, so a test that returns early on a failed assertion does not
    // leak it. Deleting it sooner also takes the filter off the widget.
    explicit PressCounter(QWidget *target) : QObject(target) { target->installEventFilter(this); }
    int presses = 0;
    int releases = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Each comparison adds 0 or 1. Qt reports the second press of a double click as
        // MouseButtonDblClick, which is not counted here.
        presses += event->type() == QEvent::MouseButtonPress;
        releases += event->type() == QEvent::MouseButtonRelease;
        return false;
    }
};

// A shown, active and loaded conversation screen over fakes. The rig keeps its own reference to
// each fake it hands over, so a test can change how a transport behaves, or read its call counts,
// while the screen is using it.
struct ComposerRig {
    explicit ComposerRig(int items = 6)
        : conversation(std::make_shared<FakeConversationTransport>(
              FakeConversationFixtures::session(), promptsAndReplies(items), std::vector<EventEnvelope>{})),
          composer(std::make_shared<FakeComposerTransport>(FakeConversationFixtures::session(),
                                                           FakeComposerFixtures::catalog(),
                                                           FakeComposerFixtures::defaultModel())),
          context(std::make_shared<FixtureContextUsageService>(std::map<QString, ContextUsage>{}))
    {
        ConversationViewOptions options;
        ComposerViewEnvironment environment;
        // The captures copy the shared pointers, so the factory keeps the fakes alive by itself
        // and does not depend on the rig's address.
        environment.makeDictation = [recognizer = recognizer, audio = audio](QObject *parent) {
            return new ComposerDictation(recognizer, audio, 250ms, parent);
        };
        options.composerEnvironment = environment;
        options.scrollCoalesce = 0ms;
        screen = std::make_unique<ConversationScreen>(u"sess_1"_s, conversation, composer, context, ScreenContext{},
                                                      std::move(options));
        screen->resize(720, 640);
        screen->show();
        screen->activateWindow();
        // Both conditions matter: the tests look up rows of the loaded transcript, and a widget's
        // hasFocus() is true only while its window is the active one.
        UiHarness::settle([&] { return store()->hasLoadedOnce() && QApplication::activeWindow() == screen.get(); });
        view()->flushRender();
        UiHarness::flush();
    }

    ConversationStore *store() const { return screen->store(); }
    ConversationView *view() const { return screen->view(); }
    ComposerStore *composerStore() const { return view()->composerStore(); }
    VexlorVirtualList *list() const { return view()->transcript(); }

    // The open edit sheet, when one is shown.
    EditMessageSheet *sheet() const
    {
        // Searches the visible top-level windows, so the sheet is found whether it sits inside the
        // screen's window or in one of its own. The first match wins, and null means that no
        // visible window holds a sheet.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible())
                if (auto *found = top->findChild<EditMessageSheet *>())
                    return found;
        return nullptr;
    }

    // These two have initializers here and come before the screen, so they exist when the
    // constructor body captures them for the dictation factory.
    std::shared_ptr<FakeRecognizer> recognizer = std::make_shared<FakeRecognizer>();
    std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
    std::shared_ptr<FakeConversationTransport> conversation;
    std::shared_ptr<FakeComposerTransport> composer;
    std::shared_ptr<FixtureContextUsageService> context;
    // Declared last and therefore destroyed first, while the rig still holds the fakes the screen
    // was built on.
    std::unique_ptr<ConversationScreen> screen;
};

class ConversationComposerTest : public ::testing::Test {
protected:
    void SetUp() override { UiHarness::pin(); }
};

// ---- a press on the transcript ----

TEST_F(ConversationComposerTest, APressOnTheTranscriptCollapsesTheFocusedComposerAndStillLands)
{
    ComposerRig rig(4);
    ComposerView *composer = rig.view()->composer();
    ComposerPromptField *field = composer->promptField();
    auto *mic = composer->findChild<QAbstractButton *>(u"composer.dictation"_s);
    ASSERT_TRUE(mic);
    ASSERT_TRUE(rig.list()->rowWidget(u"t_2"_s));
    int notices = 0;
    // Ties the connection to this scope. The hub is shared and outlives the test, so without a
    // context object the lambda could later write to a counter that is gone. It is destroyed
    // before both the counter and the rig.
    QObject context;
    QObject::connect(VexlorNotificationHub::shared(), &VexlorNotificationHub::composerCollapse, &context,
                     [&] { ++notices; });

    // Four short entries leave the list empty below the last one.
    QWidget *viewport = rig.list()->viewport();
    QWidget *last = rig.list()->rowWidget(u"t_3"_s);
    ASSERT_TRUE(last);
    // The bottom edge of the last row, carried through global coordinates into the viewport's own,
    // plus 40 pixels. If the row ended at y = 300 in the viewport, the point would be at y = 340.
    const QPoint empty(viewport->width() / 2,
                       viewport->mapFromGlobal(last->mapToGlobal(QPoint(0, last->height()))).y() + 40);
    ASSERT_EQ(rig.screen->childAt(rig.screen->mapFromGlobal(viewport->mapToGlobal(empty))), viewport)
        << "nothing else there";
    // The widget and the point are functions, so each round looks the row up afresh and does not
    // keep a pointer from before the previous press.
    struct Target {
        const char *name;
        std::function<QWidget *()> widget;
        std::function<QPoint(QWidget *)> at;
    };
    const Target targets[] = {
        {"a prompt row", [&] { return rig.list()->rowWidget(u"t_2"_s); },
         [](QWidget *w) { return w->rect().center(); }},
        {"empty space", [&] { return viewport; }, [&](QWidget *) { return empty; }},
    };
    for (const Target &target : targets) {
        // A click on the widget is sent straight to it, while one on the window leaves Qt to find
        // the widget under the point. Two targets by two routes make four rounds.
        for (const bool throughTheWindow : {false, true}) {
            SCOPED_TRACE(std::string(target.name) + (throughTheWindow ? ", through the window" : ", on the widget"));
            field->setFocus(Qt::MouseFocusReason);
            ASSERT_TRUE(UiHarness::settle([&] { return field->hasFocus() && composer->fieldFocused(); }));
            // Dictation stopped by the previous press winds down first.
            ASSERT_TRUE(UiHarness::settle(
                [&] { return composer->dictation()->status().kind == ComposerDictationStatus::Kind::idle; }));
            mic->click();
            // Dictation must really be running before the press, or the later check that it has
            // stopped would prove nothing.
            ASSERT_TRUE(UiHarness::settle([&] { return composer->dictation()->isListening(); }));

            QWidget *widget = target.widget();
            ASSERT_TRUE(widget);
            const QPoint at = target.at(widget);
            // Installed only after the setup, so it sees this round's click alone.
            auto *counter = new PressCounter(widget);
            // The notice count runs on through all rounds, so each round compares with the value
            // just before its own press.
            const int before = notices;
            if (throughTheWindow) {
                QWindow *window = rig.screen->window()->windowHandle();
                // The point is relative to the target widget, so it goes through global
                // coordinates to become relative to the window.
                QTest::mouseClick(window, Qt::LeftButton, {}, window->mapFromGlobal(widget->mapToGlobal(at)));
            } else {
                QTest::mouseClick(widget, Qt::LeftButton, {}, at);
            }
            // Waiting for the release covers the whole click. On a failure the two counts tell a
            // click that never arrived from one that lost its release.
            ASSERT_TRUE(UiHarness::settle([&] { return counter->releases == 1; }))
                << "the click never landed: " << counter->presses << " presses, " << counter->releases << " releases";
            EXPECT_EQ(counter->presses, 1);
            EXPECT_EQ(notices, before + 1);
            EXPECT_FALSE(field->hasFocus());
            EXPECT_FALSE(composer->fieldFocused());
            EXPECT_FALSE(composer->dictation()->isListening());
            // The viewport is the target in two rounds running, and a counter left on it would go
            // on filtering the next round's events.
            delete counter;
        }
    }

    // The focus left the composer by the keyboard: a press on the transcript has nothing to collapse.
    field->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(UiHarness::settle([&] { return composer->fieldFocused(); }));
    rig.list()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(UiHarness::settle([&] { return !composer->fieldFocused(); }));
    // Read after the focus has moved, so only the two clicks below can change the count.
    const int before = notices;
    QTest::mouseClick(viewport, Qt::LeftButton, {}, empty);
    QTest::mouseClick(rig.list()->rowWidget(u"t_2"_s), Qt::LeftButton);
    EXPECT_EQ(notices, before);
}

// ---- an edit whose resend fails ----

TEST_F(ConversationComposerTest, AFailedResendComesBackInItsSheetAndItsSendTriesAgain)
{
    // How to make the transport fail, and the phase and footnote the composer must then show.
    // Offline has a fixed text, while the server error shows the message carried by the exception.
    struct Case {
        const char *name;
        std::function<void(FakeComposerTransport &)> fail;
        ComposerUIPhase::Kind phase;
        QString footnote;
    };
    const Case cases[] = {
        {"offline", [](FakeComposerTransport &t) { t.offline = true; }, ComposerUIPhase::Kind::offline,
         ComposerErrorText::textOffline},
        {"a server error",
         [](FakeComposerTransport &t) {
             t.failAdmitWith = std::make_exception_ptr(VexlorAPIError(u"internal"_s, u"Server down"_s, 500));
         },
         ComposerUIPhase::Kind::retryableError, u"Server down"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ComposerRig rig;
        // A copy, so it stays usable however the store's entries change during the resend. Index 2
        // of the rig's six default items is t_2, a prompt.
        const ConversationTranscriptEntry prompt = rig.store()->entries()[2];
        ASSERT_EQ(prompt.type, TranscriptItemType::userPrompt);
        // The failure is set only after the rig has loaded its transcript, so it is the resend
        // that runs into it.
        c.fail(*rig.composer);

        rig.view()->beginEdit(prompt);
        EditMessageSheet *sheet = rig.sheet();
        ASSERT_TRUE(sheet);
        sheet->editor()->setPlainText(u"Message 2, in better words"_s);
        QTest::mouseClick(sheet->sendButton(), Qt::LeftButton);
        // The failed phase alone is not enough: the transcript must also stand at its six entries
        // and the sheet must be open again before the checks below read them.
        ASSERT_TRUE(UiHarness::settle([&] {
            return rig.composerStore()->phase().kind == c.phase && rig.store()->entries().size() == 6 &&
                   rig.view()->editSheet()->isOpen();
        }));
        EXPECT_EQ(rig.composerStore()->footnote(), c.footnote);
        EXPECT_EQ(rig.composer->admitCalls, 1);
        // The text the footnote promises to keep: in the sheet again, on the same prompt.
        sheet = rig.sheet();
        // Looked up again because the pointer from before the send need not be the sheet that is
        // open now.
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->editor()->toPlainText(), u"Message 2, in better words"_s);
        ASSERT_TRUE(rig.view()->editingEntry());
        EXPECT_EQ(rig.view()->editingEntry()->id, prompt.id);
        EXPECT_TRUE(rig.composerStore()->draft().isEmpty()) << "the composer's own draft is left alone";

        // Each case set just one of these, and resetting both lets the same steps serve either
        // case.
        rig.composer->offline = false;
        rig.composer->failAdmitWith = nullptr;
        // Nothing is typed again: the retry sends the text the sheet brought back.
        QTest::mouseClick(sheet->sendButton(), Qt::LeftButton);
        ASSERT_TRUE(UiHarness::settle([&] {
            return rig.composerStore()->phase().kind == ComposerUIPhase::Kind::idle &&
                   rig.composerStore()->lastSentAnnouncement() == u"Message edited"_s;
        }));
        // The count covers both attempts, the failed one and this one, so a single click did not
        // send twice.
        EXPECT_EQ(rig.composer->admitCalls, 2);
        EXPECT_EQ(rig.composer->lastEditFromItemId, std::optional(prompt.id)) << "the same prompt, edited";
        EXPECT_FALSE(rig.view()->editSheet()->isOpen());
        EXPECT_FALSE(rig.composerStore()->footnote().has_value());
    }
}

} // namespace
