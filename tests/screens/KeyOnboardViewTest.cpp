#include "VexlorOS/screens/KeyOnboardView.h"
#include "VexlorOS/client/InMemoryCredentialStore.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorSecretField.h"
#include "VexlorOS/fixtures/FakeSettingsService.h"
#include "VexlorOS/projects/KeyOnboardStore.h"
#include "tests/screens/ProjectScreensTestSupport.h"
#include "tests/screens/RecordingWorkspacesService.h"
#include "tests/support/UiHarness.h"

#include <QAccessible>
#include <QCoroSignal>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using vexlor::test::UiHarness;

namespace vexlor {
namespace {

const QString kKey = u"vx-test-0123456789abcdef"_s;

// A settings service whose key check waits until the test releases it.
class HeldValidationService : public FakeSettingsService {
public:
    QCoro::Task<ModelKeyValidateResponse> validateModelKey(QString apiKey) override
    {
        lastValidatedKey = apiKey;
        if (!released)
            co_await qCoro(&gate, &test::TestGate::opened);
        co_return validateResult;
    }
    void release()
    {
        released = true;
        gate.open();
    }
    test::TestGate gate;
    bool released = false;
};

struct KeyOnboardFixture : ::testing::Test {
    void SetUp() override
    {
        UiHarness::pin();
        service->validateResult.valid = true;
        store = std::make_unique<KeyOnboardStore>(service, credentials);
        view = std::make_unique<KeyOnboardView>(store.get(), [this] { ++completions; });
        view->resize(480, 400);
        view->show();
        UiHarness::flush();
    }
    void type(const QString &text)
    {
        QLineEdit *field = UiHarness::find<QLineEdit>(view.get(), u"keyOnboard.field"_s);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        UiHarness::flush();
    }
    QWidget *message() { return view->findChild<QWidget *>(u"keyOnboard.message"_s); }

    std::shared_ptr<HeldValidationService> service = std::make_shared<HeldValidationService>();
    std::shared_ptr<InMemoryCredentialStore> credentials = std::make_shared<InMemoryCredentialStore>();
    std::unique_ptr<KeyOnboardStore> store;
    std::unique_ptr<KeyOnboardView> view;
    int completions = 0;
};

TEST_F(KeyOnboardFixture, ContinueFollowsTheTrimmedCandidate)
{
    struct Case {
        QString typed;
        bool enabled;
        double opacity;
    };
    for (const Case &c : {Case{u""_s, false, 0.4}, Case{u"  \t "_s, false, 0.4}, Case{u" key "_s, true, 1.0}}) {
        store->setCandidateKey(c.typed);
        UiHarness::flush();
        EXPECT_EQ(view->continueButton()->isEnabled(), c.enabled) << c.typed.toStdString();
        EXPECT_DOUBLE_EQ(view->continueOpacity(), c.opacity) << c.typed.toStdString();
        EXPECT_EQ(view->continueButton()->title(), u"Continue"_s);
    }
    // While the check runs: "Checking…", disabled, yet not faded.
    service->released = false;
    type(kKey);
    QTest::mouseClick(view->continueButton(), Qt::LeftButton);
    UiHarness::settle([&] { return store->phase() == VexlorKeyPhase::validating; });
    UiHarness::flush();
    EXPECT_EQ(view->continueButton()->title(), u"Checking…"_s);
    EXPECT_FALSE(view->continueButton()->isEnabled());
    EXPECT_DOUBLE_EQ(view->continueOpacity(), 1.0);
    UiHarness::shoot(view.get(), u"keyOnboard-checking"_s);
    service->release();
    UiHarness::settle([&] { return completions == 1; });
}

TEST_F(KeyOnboardFixture, RevealSwitchesTheEchoModeAndKeepsTheText)
{
    type(kKey);
    QLineEdit *field = view->keyField();
    auto *reveal = UiHarness::find<VexlorTextButton>(view.get(), u"keyOnboard.reveal"_s);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(reveal->title(), u"Show"_s);
    for (bool revealed : {true, false}) {
        QTest::mouseClick(reveal, Qt::LeftButton);
        UiHarness::flush();
        EXPECT_EQ(field->echoMode(), revealed ? QLineEdit::Normal : QLineEdit::Password);
        EXPECT_EQ(reveal->title(), revealed ? u"Hide"_s : u"Show"_s);
        EXPECT_EQ(field->text(), kKey);
        EXPECT_TRUE(field->inputMethodHints().testFlag(Qt::ImhSensitiveData));
        EXPECT_TRUE(field->inputMethodHints().testFlag(Qt::ImhHiddenText));
    }
    EXPECT_EQ(field->placeholderText(), u"sk-vexlor-…"_s);
    EXPECT_EQ(field->placeholderText().size(), 11);
}

// The events the key field sends for assistive technologies, as the platform's bridge would get them.
struct SentEvent {
    QAccessible::Event type;
    QString text; // inserted or removed
    QAccessible::State changed;
};
std::vector<SentEvent> sentEvents;

void recordEvent(QAccessibleEvent *event)
{
    SentEvent sent{event->type(), {}, {}};
    if (event->type() == QAccessible::TextInserted)
        sent.text = static_cast<QAccessibleTextInsertEvent *>(event)->textInserted();
    if (event->type() == QAccessible::TextRemoved)
        sent.text = static_cast<QAccessibleTextRemoveEvent *>(event)->textRemoved();
    if (event->type() == QAccessible::StateChanged)
        sent.changed = static_cast<QAccessibleStateChangeEvent *>(event)->changedStates();
    sentEvents.push_back(sent);
}

// What a screen reader meets on the key field, as a bus client holds it: it asks once for the
// field's text interface, while the field is masked, and keeps it. Masked, the interface reads
// nothing, not even a length or a caret; after "Show" the same interface reads the key, and the
// reader is told the text and the state changed; after "Hide" it reads nothing again.
TEST_F(KeyOnboardFixture, AReaderThatMetTheKeyMaskedReadsItAfterShow)
{
    type(kKey);
    auto *reveal = UiHarness::find<VexlorTextButton>(view.get(), u"keyOnboard.reveal"_s);
    QAccessibleInterface *field = QAccessible::queryAccessibleInterface(view->keyField());
    ASSERT_NE(field, nullptr);
    QAccessibleTextInterface *text = field->textInterface();
    ASSERT_NE(text, nullptr) << "offered while masked, as in every state";
    sentEvents.clear();
    setVexlorSecretFieldSink(&recordEvent);
    struct Step {
        const char *what;
        bool click;
        bool password;
        QString value;
    };
    for (const Step &step : {Step{"masked", false, true, QString()}, Step{"after Show", true, false, kKey},
                             Step{"after Hide", true, true, QString()}}) {
        if (step.click) {
            QTest::mouseClick(reveal, Qt::LeftButton);
            UiHarness::flush();
        }
        ASSERT_EQ(QAccessible::queryAccessibleInterface(view->keyField()), field) << step.what;
        ASSERT_EQ(field->textInterface(), text) << step.what;
        EXPECT_EQ(field->role(), QAccessible::EditableText) << step.what;
        EXPECT_EQ(field->state().passwordEdit, step.password) << step.what;
        EXPECT_TRUE(field->state().editable) << step.what;
        EXPECT_EQ(field->text(QAccessible::Name), u"Vexlor AI API key"_s) << step.what;
        EXPECT_EQ(field->text(QAccessible::Value), step.value) << step.what;
        if (step.password) {
            EXPECT_EQ(text->characterCount(), 0) << step.what;
            EXPECT_EQ(text->text(0, int(kKey.size())), QString()) << step.what;
            EXPECT_EQ(text->cursorPosition(), -1) << step.what << ": no caret";
            EXPECT_EQ(text->selectionCount(), 0) << step.what;
            EXPECT_EQ(text->characterRect(0), QRect()) << step.what;
            EXPECT_EQ(text->offsetAtPoint(view->keyField()->mapToGlobal(QPoint(4, 4))), -1) << step.what;
        } else {
            EXPECT_EQ(text->characterCount(), kKey.size());
            EXPECT_EQ(text->text(0, text->characterCount()), kKey);
            EXPECT_EQ(text->text(3, 7), kKey.mid(3, 4));
            text->setSelection(0, 3, 7);
            EXPECT_EQ(view->keyField()->selectedText(), kKey.mid(3, 4));
            int start = -1, end = -1;
            text->selection(0, &start, &end);
            EXPECT_EQ(std::pair(start, end), std::pair(3, 7));
            EXPECT_EQ(text->cursorPosition(), view->keyField()->cursorPosition());
            const QRect first = text->characterRect(0), second = text->characterRect(1);
            EXPECT_TRUE(first.isValid() && second.isValid());
            EXPECT_GT(second.left(), first.left());
            EXPECT_EQ(text->offsetAtPoint(second.center()), 1);
        }
    }
    setVexlorSecretFieldSink(nullptr);
    EXPECT_EQ(view->keyField()->text(), kKey);

    // Show: the state, then the text that appeared; Hide: the text that went, then the state.
    // The text leaving on Hide is told by its mask: the key goes out only when the user asked.
    ASSERT_EQ(sentEvents.size(), 4u);
    EXPECT_EQ(sentEvents[0].type, QAccessible::StateChanged);
    EXPECT_TRUE(sentEvents[0].changed.passwordEdit);
    EXPECT_EQ(sentEvents[1].type, QAccessible::TextInserted);
    EXPECT_EQ(sentEvents[1].text, kKey);
    EXPECT_EQ(sentEvents[2].type, QAccessible::TextRemoved);
    EXPECT_EQ(sentEvents[2].text.size(), kKey.size());
    EXPECT_FALSE(sentEvents[2].text.contains(kKey.at(0)));
    EXPECT_EQ(sentEvents[3].type, QAccessible::StateChanged);
    EXPECT_TRUE(sentEvents[3].changed.passwordEdit);
}

// The line edit reports every typed or removed character with its text, whatever it shows. Now
// that the masked field offers a text interface, the platform's bridge would pass those on: while
// the field is masked they stop at Qt's accessibility; revealed, they go as for any field.
TEST_F(KeyOnboardFixture, TheMaskedKeysOwnEditsNeverReachAssistiveTechnologies)
{
    QLineEdit *field = view->keyField();
    auto *reveal = UiHarness::find<VexlorTextButton>(view.get(), u"keyOnboard.reveal"_s);
    QLabel other;
    for (const bool revealed : {false, true}) {
        SCOPED_TRACE(revealed ? "revealed" : "masked");
        if (revealed) {
            QTest::mouseClick(reveal, Qt::LeftButton);
            UiHarness::flush();
        }
        ASSERT_EQ(field->echoMode() == QLineEdit::Normal, revealed);
        QAccessibleTextInsertEvent typed(field, 0, u"v"_s);
        QAccessibleTextRemoveEvent removed(field, 0, u"v"_s);
        QAccessibleTextUpdateEvent replaced(field, 0, u"v"_s, u"x"_s);
        QAccessibleTextCursorEvent caret(field, 1);
        EXPECT_EQ(vexlorSecretEventMayPass(&typed), revealed);
        EXPECT_EQ(vexlorSecretEventMayPass(&removed), revealed);
        EXPECT_EQ(vexlorSecretEventMayPass(&replaced), revealed);
        EXPECT_EQ(vexlorSecretEventMayPass(&caret), revealed);
        // What tells no text passes in both modes, and so do other fields' edits.
        QAccessibleEvent focus(field, QAccessible::Focus);
        EXPECT_TRUE(vexlorSecretEventMayPass(&focus));
        QAccessibleTextInsertEvent elsewhere(&other, 0, u"v"_s);
        EXPECT_TRUE(vexlorSecretEventMayPass(&elsewhere));
    }
}

TEST_F(KeyOnboardFixture, AValidKeyIsStoredTrimmedAndCompletesOnce)
{
    service->released = true;
    store->setCandidateKey(u"  "_s + kKey + u"\n\t"_s);
    UiHarness::flush();
    QTest::mouseClick(view->continueButton(), Qt::LeftButton);
    UiHarness::settle([&] { return completions == 1; });
    UiHarness::flush();
    EXPECT_EQ(credentials->readModelKey(), kKey);
    EXPECT_EQ(service->lastValidatedKey, kKey);
    EXPECT_EQ(view->keyField()->text(), QString());
    EXPECT_EQ(view->keyField()->echoMode(), QLineEdit::Password);
    auto *line = qobject_cast<VexlorLabel *>(message());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), u"Key validated for Vexlor AI model access."_s);
    UiHarness::shoot(view.get(), u"keyOnboard-validated"_s);
    UiHarness::flush();
    EXPECT_EQ(completions, 1);
}

TEST_F(KeyOnboardFixture, ARejectedKeyShowsKeyInvalidAndStaysTyped)
{
    service->released = true;
    service->validateResult.valid = false;
    type(kKey);
    QTest::mouseClick(view->continueButton(), Qt::LeftButton);
    UiHarness::settle([&] { return store->phase() == VexlorKeyPhase::invalid; });
    UiHarness::flush();
    QWidget *card = message();
    ASSERT_NE(card, nullptr);
    QStringList texts;
    for (auto *label : card->findChildren<VexlorLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(u"Key invalid"_s)) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(u"That key was not accepted. Your previous key (if any) is unchanged."_s));
    EXPECT_EQ(view->keyField()->text(), kKey);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(credentials->readModelKey(), std::nullopt);
    UiHarness::shoot(view.get(), u"keyOnboard-invalid"_s);
}

TEST_F(KeyOnboardFixture, TheKeyIsInNoNameAccessibleTextOrLog)
{
    service->released = true;
    test::LogCapture logs;
    QLoggingCategory::setFilterRules(u"vexlor.*=true"_s);
    type(kKey);
    QAccessibleInterface *field = QAccessible::queryAccessibleInterface(view->keyField());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(QAccessible::Value), QString());
    ASSERT_NE(field->textInterface(), nullptr);
    EXPECT_EQ(field->textInterface()->characterCount(), 0);
    EXPECT_EQ(field->text(QAccessible::Name), u"Vexlor AI API key"_s);
    // Masked, no accessible text holds the key; revealed, only the field's own value and text do,
    // as the screen shows it then; never a name, a description or an objectName.
    for (bool revealed : {false, true, false}) {
        store->setRevealCandidate(revealed);
        UiHarness::flush();
        QStringList holding;
        for (const QString &text : test::exposedTexts(view.get()))
            if (text.contains(u"0123456789"_s))
                holding << text;
        EXPECT_EQ(holding, (revealed ? QStringList{kKey, kKey} : QStringList{})) << holding.join(u'|').toStdString();
    }
    QTest::mouseClick(view->continueButton(), Qt::LeftButton);
    UiHarness::settle([&] { return completions == 1; });
    QLoggingCategory::setFilterRules(QString());
    for (const QString &line : logs.messages())
        EXPECT_FALSE(line.contains(u"0123456789"_s)) << line.toStdString();
}

} // namespace

// A key a reader sets through the field's editable text is the store's candidate, as a typed one
// is: Continue takes it.
TEST_F(KeyOnboardFixture, AKeySetThroughAReaderIsTheCandidate)
{
    QLineEdit *field = UiHarness::find<QLineEdit>(view.get(), u"keyOnboard.field"_s);
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(field);
    ASSERT_TRUE(element && element->editableTextInterface());
    element->editableTextInterface()->replaceText(0, int(field->text().size()), u"Demo"_s);
    UiHarness::flush();
    EXPECT_EQ(store->candidateKey(), u"Demo"_s);
    EXPECT_TRUE(view->continueButton()->isEnabled());
}

} // namespace vexlor
