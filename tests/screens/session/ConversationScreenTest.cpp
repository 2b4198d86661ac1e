#include "VexlorOS/screens/session/ConversationScreen.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorSwitcher.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/fixtures/FakeComposerTransport.h"
#include "VexlorOS/fixtures/FakeConversationTransport.h"
#include "VexlorOS/fixtures/FixtureContextUsageService.h"
#include "VexlorOS/screens/session/ConversationBlocks.h"
#include "VexlorOS/sessions/ComposerStore.h"

#include "tests/sessions/SessionsTestSupport.h"
#include "tests/support/RecordingConversationTransport.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QScrollBar>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

// The screen's recorder: keys like the store tests', plus the secret values it was handed (only
// this test looks at them, to check they went untrimmed).
class ScreenRecorder : public RecordingConversationTransport {
public:
    using RecordingConversationTransport::RecordingConversationTransport;
    std::vector<std::map<QString, QString>> secretValues;
    int failAnswers = 0;

    QCoro::Task<Session> answerQuestion(QString id, QuestionAnswerRequest body, QString key) override
    {
        keys.push_back(key);
        answers.push_back(body);
        if (failAnswers > 0) {
            --failAnswers;
            throw VexlorAPIError(u"internal"_s, u"Answer lost"_s, 500);
        }
        co_return co_await inner->answerQuestion(id, body, key);
    }
    QCoro::Task<SessionSecretsSubmitResponse> submitSecrets(QString id, SessionSecretsSubmitRequest body,
                                                            QString key) override
    {
        secretValues.push_back(body.values);
        return RecordingConversationTransport::submitSecrets(id, body, key);
    }
};

struct ScreenRig {
    explicit ScreenRig(std::vector<TranscriptItem> transcript = FakeConversationFixtures::transcript(),
                       std::chrono::nanoseconds coalesce = 0ms)
        : fake(std::make_shared<FakeConversationTransport>(FakeConversationFixtures::session(), std::move(transcript),
                                                           std::vector<EventEnvelope>{})),
          recorder(std::make_shared<ScreenRecorder>(fake)),
          composer(std::make_shared<FakeComposerTransport>(FakeConversationFixtures::session(),
                                                           FakeComposerFixtures::catalog(),
                                                           FakeComposerFixtures::defaultModel())),
          context(std::make_shared<FixtureContextUsageService>(std::map<QString, ContextUsage>{})),
          chrome(new MacSessionChrome)
    {
        screen = std::make_unique<ConversationScreen>(u"sess_1"_s, recorder, composer, context,
                                                      ScreenContext{chrome.get()}, nullptr, nullptr, coalesce);
        screen->resize(720, 640);
    }

    void showAndLoad()
    {
        screen->show();
        UiHarness::settle([&] { return store()->hasLoadedOnce(); });
        view()->flushRender();
        UiHarness::flush();
    }

    ConversationStore *store() const { return screen->store(); }
    ConversationView *view() const { return screen->view(); }
    VexlorVirtualList *list() const { return view()->transcript(); }

    std::shared_ptr<FakeConversationTransport> fake;
    std::shared_ptr<ScreenRecorder> recorder;
    std::shared_ptr<FakeComposerTransport> composer;
    std::shared_ptr<FixtureContextUsageService> context;
    std::unique_ptr<MacSessionChrome> chrome;
    std::unique_ptr<ConversationScreen> screen;
};

class ConversationScreenTest : public ::testing::Test {
protected:
    void SetUp() override { UiHarness::pin(); }
};

// ---- load states ----

TEST_F(ConversationScreenTest, LoadStatesShowTheirTexts)
{
    {
        ScreenRig rig;
        // Not shown yet: the store is idle and the spinner stands alone.
        EXPECT_EQ(rig.view()->content()->currentKey(), 0);
        auto *loading = qobject_cast<VexlorLoadingState *>(rig.view()->content()->currentWidget());
        ASSERT_TRUE(loading);
        EXPECT_EQ(loading->accessibleName(), u"Loading conversation"_s);
        rig.showAndLoad();
        EXPECT_EQ(rig.view()->content()->currentWidget(), rig.list());
        UiHarness::shoot(rig.screen.get(), u"conversation-ready"_s);
        rig.list()->scrollToKey(u"t_user_1"_s, VexlorVirtualList::Align::Top, false);
        UiHarness::flush();
        UiHarness::shoot(rig.screen.get(), u"conversation-top"_s);
    }
    {
        ScreenRig rig(std::vector<TranscriptItem>{});
        rig.showAndLoad();
        QWidget *page = rig.view()->content()->currentWidget();
        auto *state = page->findChild<VexlorEmptyState *>();
        ASSERT_TRUE(state);
        EXPECT_EQ(state->titleLabel()->text(), u"Start the conversation"_s);
        EXPECT_EQ(state->messageLabel()->text(), u"Plan, ask, or build from the composer below."_s);
        EXPECT_FALSE(page->findChild<QWidget *>(u"conversation-empty-failure"_s)->isVisible());
        UiHarness::shoot(rig.screen.get(), u"conversation-empty"_s);
    }
    {
        ScreenRig rig;
        rig.fake->failGetWith = std::make_exception_ptr(VexlorAPIError(u"internal"_s, u"Server down"_s, 500));
        rig.fake->failTranscriptWith = rig.fake->failGetWith;
        rig.screen->show();
        UiHarness::settle([&] { return rig.store()->loadState().kind == ConversationLoadState::Kind::error; });
        rig.view()->flushRender();
        auto *state = UiHarness::find<VexlorEmptyState>(rig.view(), u"conversation-error"_s);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->titleLabel()->text(), u"Couldn\u2019t load conversation"_s);
        EXPECT_FALSE(state->messageLabel()->text().isEmpty());
        ASSERT_TRUE(state->primaryButton());
        // Retry reloads: once the service is back the transcript shows.
        rig.fake->failGetWith = nullptr;
        rig.fake->failTranscriptWith = nullptr;
        state->primaryButton()->click();
        UiHarness::settle([&] { return rig.store()->loadState().kind == ConversationLoadState::Kind::ready; });
        rig.view()->flushRender();
        EXPECT_EQ(rig.view()->content()->currentWidget(), rig.list());
    }
}

// ---- answers ----

ClarifyingQuestionBlockView *questionBlock(ScreenRig &rig)
{
    rig.list()->scrollToKey(u"t_q_1"_s, VexlorVirtualList::Align::Bottom, false);
    UiHarness::flush();
    QWidget *row = rig.list()->rowWidget(u"t_q_1"_s);
    return row ? row->findChild<ClarifyingQuestionBlockView *>() : nullptr;
}

TEST_F(ConversationScreenTest, OneTapSendsTheOptionOnceAndAFailureAllowsAnotherAnswer)
{
    ScreenRig rig;
    rig.recorder->failAnswers = 1;
    rig.showAndLoad();
    ClarifyingQuestionBlockView *block = questionBlock(rig);
    ASSERT_TRUE(block);

    block->tapOption(u"compact"_s);
    UiHarness::settle([&] { return rig.store()->lastErrorMessage().has_value(); });
    ASSERT_EQ(rig.recorder->keys, std::vector<QString>{u"conversation-answer-sess_1-q1"_s});
    EXPECT_EQ(rig.recorder->answers.front().optionIds, std::vector<QString>{u"compact"_s});

    // The failed answer left the question open: the user can answer again.
    UiHarness::settle([&] {
        block = questionBlock(rig);
        return block && block->isEnabledForAnswers();
    });
    block->tapOption(u"comfortable"_s);
    UiHarness::settle([&] { return rig.recorder->keys.size() == 2; });
    EXPECT_EQ(rig.recorder->keys.back(), u"conversation-answer-sess_1-q1"_s);
    EXPECT_EQ(rig.recorder->answers.back().optionIds, std::vector<QString>{u"comfortable"_s});

    // Answered: the options are off and a further tap sends nothing.
    UiHarness::settle([&] {
        block = questionBlock(rig);
        return block && !block->isEnabledForAnswers();
    });
    block->tapOption(u"compact"_s);
    UiHarness::flush();
    EXPECT_EQ(rig.recorder->keys.size(), 2u);
}

// ---- secrets ----

QStringList accessibleTexts(QWidget *root)
{
    QStringList texts;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        texts << w->objectName() << w->accessibleName() << w->accessibleDescription() << vexlorAccessibleValue(w);
        if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w)) {
            texts << iface->text(QAccessible::Name) << iface->text(QAccessible::Value)
                  << iface->text(QAccessible::Description);
        }
    }
    return texts;
}

QStringList g_log;
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_log.append(message);
}

TEST_F(ConversationScreenTest, SecretsGoUntrimmedAndLeaveNoTrace)
{
    const QString secret = u"  s3cr3t-VALUE  "_s;
    ScreenRig rig;
    g_log.clear();
    QtMessageHandler previous = qInstallMessageHandler(captureLog);
    QLoggingCategory::setFilterRules(u"vexlor.*=true"_s);
    rig.showAndLoad();
    rig.list()->scrollToKey(u"t_secret_1"_s, VexlorVirtualList::Align::Bottom, false);
    UiHarness::flush();
    QWidget *row = rig.list()->rowWidget(u"t_secret_1"_s);
    ASSERT_TRUE(row);
    auto *block = row->findChild<SecretFieldBlockView *>();
    ASSERT_TRUE(block);
    ASSERT_EQ(block->fields().size(), 1);
    QLineEdit *field = block->fields().front();
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(vexlorAccessibleValue(field), u"Empty"_s);
    field->setFocus();
    QTest::keyClicks(field, secret);
    QTest::keyClick(field, Qt::Key_Return); // does nothing
    EXPECT_EQ(vexlorAccessibleValue(field), u"Entered"_s);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(field);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->text(QAccessible::Value), u"Entered"_s) << "the mask must not reach assistive technologies";
    EXPECT_TRUE(rig.recorder->keys.empty()) << "Return sends nothing";
    for (const QString &text : accessibleTexts(rig.screen.get()))
        EXPECT_FALSE(text.contains(u"s3cr3t"_s)) << text.toStdString();

    block->submit();
    UiHarness::settle([&] { return !rig.recorder->secretValues.empty(); });
    EXPECT_EQ(rig.recorder->keys, std::vector<QString>{u"conversation-secrets-sess_1-sf1"_s});
    EXPECT_EQ(rig.recorder->secretValues.front().at(u"api_token"_s), secret);
    UiHarness::flush();
    for (QLineEdit *f : rig.screen->findChildren<QLineEdit *>())
        EXPECT_TRUE(f->text().isEmpty());
    for (const QString &text : accessibleTexts(rig.screen.get()))
        EXPECT_FALSE(text.contains(u"s3cr3t"_s)) << text.toStdString();
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    for (const QString &line : std::as_const(g_log))
        EXPECT_FALSE(line.contains(u"s3cr3t"_s)) << line.toStdString();
}

// ---- the list ----

std::vector<TranscriptItem> manyItems(int count)
{
    std::vector<TranscriptItem> items;
    for (int i = 0; i < count; ++i) {
        const QString id = u"t_%1"_s.arg(i, 5, 10, QChar(u'0'));
        const QString time =
            u"2026-07-12T10:%1:%2Z"_s.arg((i / 60) % 60, 2, 10, QChar(u'0')).arg(i % 60, 2, 10, QChar(u'0'));
        items.push_back(item(id, i % 2 ? TranscriptItemType::assistantNarrative : TranscriptItemType::userPrompt,
                             u"Message %1"_s.arg(i), time));
    }
    return items;
}

EventEnvelope deltaEvent(const QString &itemId, const QString &text, int n)
{
    return event(EventType::assistantTextDelta,
                 obj(QStringLiteral(R"({"itemId":"%1","text":"%2"})").arg(itemId, text).toUtf8().constData()),
                 u"ev_delta_%1"_s.arg(n), u"2099-01-01T00:00:00Z"_s, u"sess_1"_s);
}

int totalBinds(VexlorVirtualList *list)
{
    int binds = 0;
    for (QWidget *row : list->realisedRows())
        binds += static_cast<ConversationTranscriptItemView *>(row)->bindCount();
    return binds;
}

TEST_F(ConversationScreenTest, TwoThousandEntriesRealiseOnlyVisibleRowsAndADeltaRebindsOne)
{
    ScreenRig rig(manyItems(2000));
    rig.showAndLoad();
    ASSERT_EQ(rig.store()->entries().size(), 2000u);
    const int realised = int(rig.list()->realisedRows().size());
    EXPECT_GT(realised, 0);
    EXPECT_LT(realised, 60) << "only the window and its overscan";

    // Streaming into a new narrative at the end, then one more delta into it.
    rig.store()->ingest(deltaEvent(u"t_stream"_s, u"Hello"_s, 1));
    rig.view()->flushRender();
    UiHarness::flush();
    const int before = totalBinds(rig.list());
    rig.store()->ingest(deltaEvent(u"t_stream"_s, u" world"_s, 2));
    rig.view()->flushRender();
    EXPECT_EQ(totalBinds(rig.list()), before + 1);
}

TEST_F(ConversationScreenTest, TenSignatureChangesGiveOneScroll)
{
    ScreenRig rig(manyItems(40), 30ms);
    rig.showAndLoad();
    rig.store()->ingest(deltaEvent(u"t_stream"_s, u"start"_s, 0));
    rig.view()->flushRender();
    QTest::qWait(100);
    const int before = rig.view()->scrollCount();
    for (int i = 1; i <= 10; ++i) {
        rig.store()->ingest(deltaEvent(u"t_stream"_s, QString(48, u'x'), i));
        rig.view()->flushRender();
    }
    UiHarness::settle([&] { return rig.view()->scrollCount() > before; });
    QTest::qWait(100);
    EXPECT_EQ(rig.view()->scrollCount(), before + 1);
}

TEST_F(ConversationScreenTest, PullingUpStopsFollowingAndComingBackResumes)
{
    ScreenRig rig(manyItems(200));
    rig.showAndLoad();
    ASSERT_TRUE(rig.store()->followMode());
    Q_EMIT rig.list()->userScrolled(-9);
    EXPECT_TRUE(rig.store()->followMode()) << "9 points is not a pull";
    Q_EMIT rig.list()->userScrolled(-10);
    EXPECT_FALSE(rig.store()->followMode());

    QScrollBar *bar = rig.list()->verticalScrollBar();
    bar->setValue(bar->maximum() - 400);
    UiHarness::flush();
    EXPECT_FALSE(rig.store()->followMode());
    rig.store()->ingest(deltaEvent(u"t_stream"_s, u"new"_s, 1));
    rig.view()->flushRender();
    EXPECT_TRUE(rig.store()->hasUnseenContent());
    bar->setValue(bar->maximum() - 60);
    UiHarness::flush();
    EXPECT_TRUE(rig.store()->followMode()) << "within 72 points of the end";
    EXPECT_FALSE(rig.store()->hasUnseenContent());
}

// ---- edit and resend ----

TEST_F(ConversationScreenTest, EditIsOffWhileTheStoreBlocksIt)
{
    ScreenRig rig;
    rig.showAndLoad();
    // The fixture asks a question, so the gate blocks edits with its own text.
    ASSERT_EQ(rig.store()->interactionGate(), ConversationInteractionGate::awaitingQuestion);
    EXPECT_EQ(rig.view()->editBlockedReason(), ConversationStore::textAnswerToContinue);
    rig.view()->beginEdit(rig.store()->entries().front());
    EXPECT_FALSE(rig.view()->editingEntry().has_value());
}

TEST_F(ConversationScreenTest, RefusedAndOfflineResendsRestoreTheEntries)
{
    std::vector<TranscriptItem> items = manyItems(6);
    for (const bool offline : {false, true}) {
        ScreenRig rig(items);
        if (offline)
            rig.composer->offline = true;
        rig.showAndLoad();
        const ConversationTranscriptEntry prompt = rig.store()->entries()[2];
        ASSERT_EQ(prompt.type, TranscriptItemType::userPrompt);
        if (!offline) {
            // The composer holds a closed gate of its own: it refuses before admitting anything.
            rig.view()->composerStore()->applyInteractionGate(ConversationInteractionGate::awaitingSecret);
        }
        rig.view()->beginEdit(prompt);
        ASSERT_TRUE(rig.view()->editingEntry().has_value()) << offline;
        ASSERT_TRUE(rig.view()->editSheet()->isOpen());
        rig.view()->setEditDraft(u"Edited text"_s);
        rig.view()->sendEdit();
        EXPECT_FALSE(rig.view()->editSheet()->isOpen());
        UiHarness::settle([&] { return rig.store()->entries().size() == 6; });
        EXPECT_EQ(rig.composer->admitCalls, offline ? 1 : 0);
        EXPECT_EQ(rig.store()->entries()[2].id, prompt.id) << (offline ? "offline" : "refused");
    }
}

} // namespace
