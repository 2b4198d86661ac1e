#include "VexlorOS/screens/session/ConversationScreen.h"
#include "VexlorOS/client/SessionStreamCoordinator.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorSwitcher.h"
#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/design/widgets/VexlorTranscriptBlocks.h"
#include "VexlorOS/fixtures/FakeComposerTransport.h"
#include "VexlorOS/fixtures/FakeConversationTransport.h"
#include "VexlorOS/fixtures/FixtureContextUsageService.h"
#include "VexlorOS/inbox/SubagentsStore.h"
#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/platform/async/Sleep.h"
#include "VexlorOS/screens/session/ComposerView.h"
#include "VexlorOS/screens/session/ConversationBlocks.h"
#include "VexlorOS/screens/session/ConversationTranscriptMeasure.h"
#include "VexlorOS/screens/session/ConversationTranscriptRows.h"
#include "VexlorOS/screens/session/SubagentCardLoaderView.h"
#include "VexlorOS/screens/session/SubagentCardView.h"
#include "VexlorOS/screens/session/SubagentChromePill.h"
#include "VexlorOS/screens/session/SubagentListSheet.h"
#include "VexlorOS/sessions/ComposerStore.h"

#include "tests/screens/session/SubagentTestService.h"
#include "tests/sessions/SessionsTestSupport.h"
#include "tests/support/FakeStreamTransport.h"
#include "tests/support/ManualWaits.h"

#include "tests/support/FocusIndication.h"
#include "tests/support/PaintLog.h"
#include "tests/support/RecordingConversationTransport.h"
#include "tests/support/UiHarness.h"
#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSet>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

// The fake composer transport, with admissions that can be held on their way until the test
// lets them through (the composer then stays in its admitting phase).
class HeldComposerTransport final : public ComposerTransporting {
public:
    explicit HeldComposerTransport(std::shared_ptr<FakeComposerTransport> inner) : inner(std::move(inner)) {}

    std::shared_ptr<FakeComposerTransport> inner;
    bool holdAdmissions = false;
    void release() { m_release.cancel(); }

    QCoro::Task<Session> getSession(QString id) override { return inner->getSession(std::move(id)); }
    QCoro::Task<PromptAdmitReceipt> admitPrompt(QString id, QString text, ComposerDeliveryMode delivery,
                                                std::optional<std::vector<QString>> attachments,
                                                std::optional<QString> messageId, QString key,
                                                std::optional<QString> editFromMessageId,
                                                std::optional<QString> editFromItemId) override
    {
        const CancelToken release = m_release;
        while (holdAdmissions && !release.isCancelled()) {
            QCoro::Task<> pause = sleepFor(1ms, CancelToken());
            co_await std::move(pause);
        }
        QCoro::Task<PromptAdmitReceipt> answer =
            inner->admitPrompt(std::move(id), std::move(text), delivery, std::move(attachments), std::move(messageId),
                               std::move(key), std::move(editFromMessageId), std::move(editFromItemId));
        co_return co_await std::move(answer);
    }
    QCoro::Task<Session> interrupt(QString id, QString key) override
    {
        return inner->interrupt(std::move(id), std::move(key));
    }
    QCoro::Task<std::vector<CatalogEntry>> listModels(std::optional<CancelToken> cancel) override
    {
        return inner->listModels(std::move(cancel));
    }
    QCoro::Task<DefaultModel> defaultModel(std::optional<CancelToken> cancel) override
    {
        return inner->defaultModel(std::move(cancel));
    }
    QCoro::Task<Session> switchModel(QString id, ModelRef model, QString key) override
    {
        return inner->switchModel(std::move(id), std::move(model), std::move(key));
    }
    QCoro::Task<AttachmentUploadResponse> uploadAttachment(QString id, QByteArray data, QString fileName,
                                                           QString mimeType, QString key) override
    {
        return inner->uploadAttachment(std::move(id), std::move(data), std::move(fileName), std::move(mimeType),
                                       std::move(key));
    }

private:
    CancelToken m_release;
};

struct ScreenRig {
    explicit ScreenRig(std::vector<TranscriptItem> transcript = FakeConversationFixtures::transcript(),
                       std::chrono::nanoseconds coalesce = 0ms, std::shared_ptr<SubagentServing> subagents = nullptr,
                       SessionStreamCoordinator *streams = nullptr)
        : fake(std::make_shared<FakeConversationTransport>(FakeConversationFixtures::session(), std::move(transcript),
                                                           std::vector<EventEnvelope>{})),
          recorder(std::make_shared<RecordingConversationTransport>(fake)),
          composer(std::make_shared<FakeComposerTransport>(FakeConversationFixtures::session(),
                                                           FakeComposerFixtures::catalog(),
                                                           FakeComposerFixtures::defaultModel())),
          held(std::make_shared<HeldComposerTransport>(composer)),
          context(std::make_shared<FixtureContextUsageService>(std::map<QString, ContextUsage>{})),
          chrome(new SessionChrome)
    {
        ConversationViewOptions options;
        options.composerEnvironment = ComposerViewEnvironment{};
        options.scrollCoalesce = coalesce;
        // A coalescing pause lasts until the test releases it; without one, scrolls come at once.
        if (coalesce > 0ms)
            options.scrollWait = scrollWaits.gated();
        options.subagentService = std::move(subagents);
        options.subagentTimers = waits.gatedIn(SessionScreenTimers{});
        screen = std::make_unique<ConversationScreen>(u"sess_1"_s, recorder, held, context, ScreenContext{chrome.get()},
                                                      std::move(options), nullptr, streams);
        screen->resize(720, 640);
    }
    ~ScreenRig()
    {
        held->release();
        screen.reset();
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
    std::shared_ptr<RecordingConversationTransport> recorder;
    std::shared_ptr<FakeComposerTransport> composer;
    std::shared_ptr<HeldComposerTransport> held;
    std::shared_ptr<FixtureContextUsageService> context;
    ManualWaits waits;
    ManualWaits scrollWaits;
    std::unique_ptr<SessionChrome> chrome;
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

// The texts of the labels under `root` that are on screen.
QStringList visibleLabelTexts(QWidget *root)
{
    QStringList texts;
    if (!root)
        return texts;
    for (VexlorLabel *label : root->findChildren<VexlorLabel *>()) {
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

ClarifyingQuestionBlockView *questionBlock(ScreenRig &rig)
{
    rig.list()->scrollToKey(u"t_q_1"_s, VexlorVirtualList::Align::Bottom, false);
    UiHarness::flush();
    QWidget *row = rig.list()->rowWidget(u"t_q_1"_s);
    return row ? row->findChild<ClarifyingQuestionBlockView *>() : nullptr;
}

// A prompt, an answer long enough that its rendering (off the window's thread) comes in after the
// screen has shown its first frame, and a short last row.
std::vector<TranscriptItem> longAnswerTranscript()
{
    // A text of its own each run: the process-wide markdown cache keeps the renderings made before.
    static int run = 0;
    QString answer = u"Run %1.\n\n"_s.arg(++run);
    for (int i = 0; answer.size() < 8 * ConversationTranscriptMeasure::backgroundRenderLength; ++i)
        answer += u"Paragraph %1 of the stored answer, with **bold words** in it.\n\n"_s.arg(i);
    std::vector<TranscriptItem> items;
    for (const auto &[id, type, text] :
         {std::tuple{u"t_p"_s, TranscriptItemType::userPrompt, u"Write it all"_s},
          std::tuple{u"t_long"_s, TranscriptItemType::assistantNarrative, answer},
          std::tuple{u"t_last"_s, TranscriptItemType::assistantNarrative, u"That was the whole answer."_s}}) {
        TranscriptItem item;
        item.id = id;
        item.type = type;
        item.text = text;
        item.createdAt = u"2026-07-12T10:00:0%1Z"_s.arg(items.size());
        items.push_back(item);
    }
    return items;
}

// When the long answer's rendering comes in, its row takes it in one bind: the text laid out once
// more from its start in the row's view, the same view. Binding does not copy the answer into the row's
// name: a reader asking for it gets the whole of it, made then, in the words it shows.
TEST_F(ConversationScreenTest, ALongAnswersRenderingIsTakenInOnceByItsRow)
{
    ScreenRig rig(longAnswerTranscript());
    rig.showAndLoad();
    const auto longRow = [&] {
        return qobject_cast<ConversationTranscriptItemView *>(rig.list()->rowWidget(u"t_long"_s));
    };
    ASSERT_TRUE(UiHarness::settle([&] { return longRow() != nullptr; }));
    QPointer<ConversationTranscriptItemView> row = longRow();
    QPointer<VexlorTextView> view = row->findChild<VexlorTextView *>();
    ASSERT_NE(view, nullptr);
    // Until its rendering comes in, the row shows the answer's text as it came.
    ASSERT_NE(row->entry(), nullptr);
    ASSERT_EQ(view->styledText().text, row->entry()->text) << "shown rendered before its rendering came in";
    const int binds = row->bindCount();
    const int rebuilds = view->rebuildCount();
    ASSERT_TRUE(UiHarness::settle([&] { return view && !view->styledText().text.contains(u"**bold"_s); }));
    UiHarness::flush();
    ASSERT_TRUE(row);
    EXPECT_EQ(longRow(), row.data()) << "the same row";
    EXPECT_EQ(row->bindCount(), binds + 1);
    EXPECT_EQ(view->rebuildCount(), rebuilds + 1);
    EXPECT_TRUE(row->accessibleName().isEmpty()) << "the name copied at the bind";
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(rig.list());
    ASSERT_NE(list, nullptr);
    const qsizetype shownAt = rig.list()->visibleKeys().indexOf(u"t_long"_s);
    ASSERT_GE(shownAt, 0);
    QAccessibleInterface *item = list->child(int(shownAt));
    ASSERT_NE(item, nullptr);
    ASSERT_NE(row->entry(), nullptr);
    const QString answer = row->entry()->text;
    ASSERT_GT(answer.size(), 1000);
    const QString name = item->text(QAccessible::Name);
    EXPECT_TRUE(name.startsWith(u"Agent: Run "_s)) << name.left(80).toStdString();
    // The whole answer as a reader hears it: the words it shows, not the marks it was written with.
    EXPECT_TRUE(name == u"Agent: "_s + view->styledText().text.trimmed()) << name.left(80).toStdString();
    EXPECT_FALSE(name.contains(u"**"_s));
}

// A conversation opened at its end whose long answer is rendered off the window's thread stays
// at its end once the answer's text comes in: the short last row stays in view, under the answer's
// last lines, laid out.
TEST_F(ConversationScreenTest, AConversationOpenedAtTheEndOfALongAnswerStaysThereOnceItIsRendered)
{
    ScreenRig rig(longAnswerTranscript());
    rig.showAndLoad();
    EXPECT_TRUE(rig.list()->visibleKeys().contains(u"t_last"_s));
    const auto longView = [&]() -> VexlorTextView * {
        QWidget *row = rig.list()->rowWidget(u"t_long"_s);
        VexlorTextView *view = row ? row->findChild<VexlorTextView *>() : nullptr;
        return view && view->styledText().text.size() > 1000 && !view->styledText().text.contains(u"**bold"_s)
                   ? view
                   : nullptr;
    };
    ASSERT_TRUE(UiHarness::settle([&] { return longView() != nullptr; }));
    UiHarness::flush();
    EXPECT_EQ(rig.list()->distanceToEnd(), 0) << "still at the end";
    EXPECT_TRUE(rig.list()->visibleKeys().contains(u"t_last"_s))
        << rig.list()->visibleKeys().join(u", "_s).toStdString();
    // What the view shows of the answer is laid out, its last lines first.
    VexlorTextView *view = longView();
    const QRect shown = view->visibleRegion().boundingRect();
    ASSERT_FALSE(shown.isEmpty());
    ASSERT_TRUE(UiHarness::settle([&] { return view->textLayout().isLaidOut(shown.top(), shown.bottom() + 1); }));
}

// A stored conversation whose long answer is rendered off the window's thread opens with the
// answer's row there, holding its text, at every turn of the loop from its first frame until the
// rendering is in and what is shown of it is laid out: never the prompt and the last row side by
// side (the answer's row without text, taking no height), the last row jumping once it came.
TEST_F(ConversationScreenTest, AStoredLongAnswerHasItsRowAndTextFromTheFirstFrame)
{
    ScreenRig rig(longAnswerTranscript());
    rig.screen->show();
    int turns = 0;
    QStringList faults;
    const auto check = [&] {
        ++turns;
        // The transcript is made once the conversation has loaded.
        if (!rig.list())
            return false;
        const QStringList shown = rig.list()->visibleKeys();
        // The answer is many screens tall: the prompt and the last row never share the screen.
        if (shown.contains(u"t_p"_s) && shown.contains(u"t_last"_s))
            faults << u"turn %1: the prompt beside the last row"_s.arg(turns);
        if (!shown.contains(u"t_last"_s))
            return false;
        QWidget *row = rig.list()->rowWidget(u"t_long"_s);
        VexlorTextView *view = row ? row->findChild<VexlorTextView *>() : nullptr;
        if (!view || view->styledText().text.isEmpty() || row->height() < rig.list()->viewport()->height())
            faults << u"turn %1: the answer's row is missing, empty or collapsed"_s.arg(turns);
        if (!view || view->styledText().text.contains(u"**bold"_s))
            return false;
        const QRect part = view->visibleRegion().boundingRect();
        return !part.isEmpty() && view->textLayout().isLaidOut(part.top(), part.bottom() + 1);
    };
    ASSERT_TRUE(UiHarness::settle(check, std::chrono::seconds(30)));
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u"; "_s).toStdString();
    EXPECT_EQ(rig.list()->distanceToEnd(), 0) << "opened at its end";
}

// An answer long enough to be rendered off the window's thread, streamed in and then ended: at
// every turn of the loop until its rendering comes in, its row is there with the text it streamed
// with (it went without text for that time, what stood under it moving up and back).
TEST_F(ConversationScreenTest, ALongAnswerThatEndsKeepsItsTextUntilItsRenderingIsThere)
{
    ScreenRig rig;
    rig.showAndLoad();
    // A text of its own each run: the process-wide markdown cache keeps the renderings made before.
    static int run = 0;
    QString answer = u"Ending run %1.\n\n"_s.arg(++run);
    for (int i = 0; answer.size() < 2 * ConversationTranscriptMeasure::backgroundRenderLength; ++i)
        answer += u"Paragraph %1 of the streamed answer, with **bold words** in it.\n\n"_s.arg(i);
    const auto textEvent = [](EventType type, JSONObject data, const QString &id) {
        return event(type, std::move(data), id, u"2099-01-01T00:00:00Z"_s, u"sess_1"_s);
    };
    rig.store()->ingest(textEvent(EventType::assistantTextDelta,
                                  JSONObject{{u"itemId"_s, u"t_ending"_s}, {u"text"_s, answer}}, u"ev_ending_1"_s));
    rig.view()->flushRender();
    // The answer's row as the list shows it: its height, and the text its view holds.
    const auto shown = [&]() -> std::pair<int, QString> {
        QWidget *row = rig.list()->rowWidget(u"t_ending"_s);
        VexlorTextView *view = row ? row->findChild<VexlorTextView *>() : nullptr;
        return {row ? row->height() : 0, view ? view->styledText().text : QString()};
    };
    ASSERT_TRUE(UiHarness::settle([&] { return shown().first > 0 && !shown().second.isEmpty(); }));

    rig.store()->ingest(
        textEvent(EventType::assistantTextEnd, JSONObject{{u"itemId"_s, u"t_ending"_s}}, u"ev_ending_2"_s));
    rig.view()->flushRender();
    int turnsWithoutText = 0;
    const auto rendered = [&] {
        const auto [height, text] = shown();
        if (height <= 0 || text.isEmpty())
            ++turnsWithoutText;
        return !text.isEmpty() && !text.contains(u"**bold"_s);
    };
    ASSERT_TRUE(UiHarness::settle(rendered));
    EXPECT_EQ(turnsWithoutText, 0) << "the answer's row went without text";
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

    // The failed answer left the question open, saying why beside it: the user can answer again.
    UiHarness::settle([&] {
        block = questionBlock(rig);
        return block && block->isEnabledForAnswers();
    });
    ASSERT_TRUE(UiHarness::settle([&] { return visibleLabelTexts(questionBlock(rig)).contains(u"Answer lost"_s); }));
    UiHarness::shoot(rig.screen.get(), u"conversation-question-after-failure"_s);
    block = questionBlock(rig);
    block->tapOption(u"comfortable"_s);
    UiHarness::settle([&] { return rig.recorder->keys.size() == 2; });
    EXPECT_EQ(rig.recorder->keys.back(), u"conversation-answer-sess_1-q1"_s);
    EXPECT_EQ(rig.recorder->answers.back().optionIds, std::vector<QString>{u"comfortable"_s});
    // The next answer took the failure away.
    UiHarness::settle([&] {
        block = questionBlock(rig);
        return block && !block->isEnabledForAnswers();
    });
    EXPECT_FALSE(visibleLabelTexts(block).contains(u"Answer lost"_s));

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
    EXPECT_TRUE(iface->text(QAccessible::Value).isEmpty()) << "the mask must not reach assistive technologies";
    EXPECT_EQ(iface->text(QAccessible::Description), u"Entered"_s);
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

// A reader (voice control, a script) sets the masked secret's whole text twice, as AT-SPI's
// SetTextContents does it: what goes out is the second text, not the two run together.
TEST_F(ConversationScreenTest, ASecretSetTwiceThroughAReaderGoesOutAsTheSecondText)
{
    ScreenRig rig;
    rig.showAndLoad();
    rig.list()->scrollToKey(u"t_secret_1"_s, VexlorVirtualList::Align::Bottom, false);
    UiHarness::flush();
    QWidget *row = rig.list()->rowWidget(u"t_secret_1"_s);
    ASSERT_TRUE(row);
    auto *block = row->findChild<SecretFieldBlockView *>();
    ASSERT_TRUE(block && block->fields().size() == 1);
    QLineEdit *field = block->fields().front();
    ASSERT_EQ(field->echoMode(), QLineEdit::Password);
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(field);
    ASSERT_TRUE(element && element->textInterface() && element->editableTextInterface());
    for (const QString &text : {u"first"_s, u"second"_s})
        element->editableTextInterface()->replaceText(0, element->textInterface()->characterCount(), text);
    EXPECT_EQ(element->textInterface()->characterCount(), 0) << "the length of a secret";

    block->submit();
    ASSERT_TRUE(UiHarness::settle([&] { return !rig.recorder->secretValues.empty(); }));
    EXPECT_EQ(rig.recorder->secretValues.front().at(u"api_token"_s), u"second"_s);
}

TEST_F(ConversationScreenTest, AFailedSecretSubmissionKeepsWhatWasTypedAndSaysWhy)
{
    const QString secret = u"tok-s3cr3t"_s;
    ScreenRig rig;
    rig.recorder->failSecrets = 1;
    g_log.clear();
    QtMessageHandler previous = qInstallMessageHandler(captureLog);
    QLoggingCategory::setFilterRules(u"vexlor.*=true"_s);
    rig.showAndLoad();
    const auto secretBlock = [&]() -> SecretFieldBlockView * {
        rig.list()->scrollToKey(u"t_secret_1"_s, VexlorVirtualList::Align::Bottom, false);
        UiHarness::flush();
        QWidget *row = rig.list()->rowWidget(u"t_secret_1"_s);
        return row ? row->findChild<SecretFieldBlockView *>() : nullptr;
    };
    SecretFieldBlockView *block = secretBlock();
    ASSERT_TRUE(block);
    ASSERT_EQ(block->fields().size(), 1);
    block->fields().front()->setFocus();
    QTest::keyClicks(block->fields().front(), secret);
    block->submit();
    ASSERT_TRUE(UiHarness::settle([&] { return visibleLabelTexts(secretBlock()).contains(u"Vault unavailable"_s); }));
    ASSERT_EQ(rig.recorder->secretValues.size(), 1u);

    // The value is still there, the field takes input and the button sends again.
    block = secretBlock();
    QLineEdit *field = block->fields().front();
    EXPECT_EQ(field->text(), secret);
    EXPECT_TRUE(field->isEnabled());
    EXPECT_EQ(vexlorAccessibleValue(field), u"Entered"_s);
    auto *button = block->findChild<VexlorPrimaryButton *>();
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(button->isEnabled());
    UiHarness::shoot(rig.screen.get(), u"conversation-secret-after-failure"_s);
    for (const QString &text : accessibleTexts(rig.screen.get()))
        EXPECT_FALSE(text.contains(secret)) << text.toStdString();

    // The second try goes through with the same value; then the block forgets it.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(UiHarness::settle([&] { return visibleLabelTexts(secretBlock()).contains(u"Secrets stored"_s); }));
    ASSERT_EQ(rig.recorder->secretValues.size(), 2u);
    EXPECT_EQ(rig.recorder->secretValues.back().at(u"api_token"_s), secret);
    block = secretBlock();
    EXPECT_FALSE(visibleLabelTexts(block).contains(u"Vault unavailable"_s));
    for (QLineEdit *f : rig.screen->findChildren<QLineEdit *>())
        EXPECT_FALSE(f->text().contains(secret));
    const QHash<QString, QString> keptValues =
        rig.list()->rowStates().value<SecretFieldRowState>(u"t_secret_1"_s).values;
    EXPECT_FALSE(keptValues.values().contains(secret));
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    for (const QString &line : std::as_const(g_log))
        EXPECT_FALSE(line.contains(secret)) << line.toStdString();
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

// In a long transcript an event that adds, folds or joins a row at the end builds the specs of the
// rows it changed, and the list reconciles those alone; the rows end as a fold of everything.
TEST_F(ConversationScreenTest, ALongTranscriptTakesARowAtTheEndAtTheCostOfThatRow)
{
    ScreenRig rig(manyItems(3000));
    rig.showAndLoad();
    ASSERT_EQ(rig.store()->entries().size(), 3000u);
    const auto item = [](const char *type, const QString &id, const QString &text, int second) {
        JSONObject data{{u"type"_s, QString::fromUtf8(type)}, {u"itemId"_s, id}, {u"text"_s, text}};
        return event(EventType::transcriptItem, std::move(data), u"ev_"_s + id,
                     u"2099-01-01T00:00:%1Z"_s.arg(second, 2, 10, QChar(u'0')), u"sess_1"_s);
    };
    const struct {
        const char *name;
        EventEnvelope event;
        int rows; // the rows folded again: the one the event reaches, those after it, the working row
    } steps[] = {
        {"a new narrative streams in", deltaEvent(u"t_stream"_s, u"Hello"_s, 1), 3},
        {"a progress line opens a run", item("progress_label", u"p_1"_s, u"Reading files"_s, 1), 3},
        {"a second line joins the run", item("progress_label", u"p_2"_s, u"Running tests"_s, 2), 3},
        {"a narrative closes the run", item("assistant_narrative", u"n_1"_s, u"Done."_s, 3), 3},
        {"a prompt", item("user_prompt", u"u_1"_s, u"Thanks"_s, 4), 3},
        {"a row that belongs before the newest ones", item("system_notice", u"s_0"_s, u"Queued"_s, 0), 7},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        const int specsBefore = rig.view()->rowSpecsBuilt();
        rig.store()->ingest(step.event);
        rig.view()->flushRender();
        EXPECT_LE(rig.view()->rowSpecsBuilt() - specsBefore, step.rows);
        EXPECT_LE(rig.list()->reconciledRowCount(), step.rows);

        QStringList shown;
        for (const RowSpec &row : rig.list()->rows())
            if (row.key != conversationWorkingKey && row.key != u"conversation-stale"_s)
                shown << row.key;
        QStringList folded;
        for (const ConversationTranscriptSegment &segment : buildTranscriptSegments(rig.store()->entries()))
            folded << segment.id();
        EXPECT_EQ(shown, folded);
    }
    EXPECT_TRUE(rig.list()->rows().back().key == u"u_1"_s || rig.list()->rows().back().key == conversationWorkingKey);
    EXPECT_NE(rig.list()->rowWidget(u"s_0"_s), nullptr) << "the row that sorted in is in view";
}

// The session going idle and back to work reaches the rows that read it where they stand: every
// row keeps its key and kind, activity groups show the flag, prompts share one edit reason, and
// back at work the rows are the ones the first fill built.
TEST_F(ConversationScreenTest, ASessionGoingIdleAndBusyRebindsOnlyTheRowsThatReadIt)
{
    std::vector<TranscriptItem> items;
    const TranscriptItemType cycle[] = {TranscriptItemType::userPrompt, TranscriptItemType::progressLabel,
                                        TranscriptItemType::progressLabel, TranscriptItemType::assistantNarrative};
    for (int i = 0; i < 400; ++i)
        items.push_back(
            item(u"t_%1"_s.arg(i, 4, 10, QChar(u'0')), cycle[i % 4], u"Message %1"_s.arg(i),
                 u"2026-07-12T10:%1:%2Z"_s.arg(i / 60, 2, 10, QChar(u'0')).arg(i % 60, 2, 10, QChar(u'0'))));
    ScreenRig rig(std::move(items));
    rig.showAndLoad();
    const auto payloadOf = [](const RowSpec &row) { return row.payload.value<TranscriptRowPayload>(); };
    const auto segmentRows = [&] {
        std::vector<RowSpec> rows;
        for (const RowSpec &row : rig.list()->rows())
            if (row.kind != int(TranscriptRowKind::working))
                rows.push_back(row);
        return rows;
    };
    const std::vector<RowSpec> first = segmentRows();
    ASSERT_EQ(first.size(), 300u) << "a prompt, a run of two lines and a narrative, a hundred times";
    ASSERT_TRUE(rig.store()->chrome());
    ASSERT_EQ(rig.store()->chrome()->status.kind, VexlorStatusKind::running) << "the session opens at work";

    const struct {
        const char *json;
        bool busy;
    } steps[] = {{R"({"lifecycleStatus":"idle","listSignal":"idle"})", false},
                 {R"({"lifecycleStatus":"busy","listSignal":"running"})", true}};
    int seq = 0;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.json);
        const int specsBefore = rig.view()->rowSpecsBuilt();
        ++seq;
        rig.store()->ingest(event(EventType::sessionStatus, obj(step.json), u"s_%1"_s.arg(seq),
                                  u"2099-01-01T00:00:0%1Z"_s.arg(seq), u"sess_1"_s));
        rig.view()->flushRender();
        ASSERT_TRUE(rig.store()->chrome());
        ASSERT_EQ(rig.store()->chrome()->status.kind == VexlorStatusKind::running, step.busy);
        EXPECT_LE(rig.view()->rowSpecsBuilt() - specsBefore, 1) << "at most the working row";

        const std::vector<RowSpec> rows = segmentRows();
        ASSERT_EQ(rows.size(), first.size());
        std::set<std::optional<QString>> editReasons;
        for (size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i].key, first[i].key);
            ASSERT_EQ(rows[i].kind, first[i].kind);
            const TranscriptRowPayload now = payloadOf(rows[i]);
            const TranscriptRowPayload before = payloadOf(first[i]);
            EXPECT_EQ(now.segment, before.segment) << rows[i].key.toStdString();
            EXPECT_EQ(now.context.busy, step.busy && now.segment.kind == ConversationTranscriptSegment::Kind::activity)
                << rows[i].key.toStdString();
            const bool prompt = now.segment.kind == ConversationTranscriptSegment::Kind::entry &&
                                now.segment.entries.front().type == TranscriptItemType::userPrompt;
            if (prompt)
                editReasons.insert(now.context.editBlockedReason);
            else
                EXPECT_FALSE(now.context.editBlockedReason) << rows[i].key.toStdString();
        }
        EXPECT_EQ(editReasons.size(), 1u) << "every prompt reads the one edit reason";
    }
    const std::vector<RowSpec> last = segmentRows();
    for (size_t i = 0; i < last.size(); ++i)
        EXPECT_TRUE(last[i] == first[i]) << last[i].key.toStdString();
}

// A streamed message updates the row that shows it in place, and assistive technologies read the
// transcript as a list of the rows in view, the streamed one last.
TEST_F(ConversationScreenTest, AStreamedRowUpdatesInPlaceAndTheTranscriptReadsAsAList)
{
    ScreenRig rig(manyItems(40));
    rig.showAndLoad();
    rig.store()->ingest(deltaEvent(u"t_stream"_s, u"Hello"_s, 1));
    rig.view()->flushRender();
    UiHarness::flush();
    QWidget *row = rig.list()->rowWidget(u"t_stream"_s);
    ASSERT_TRUE(row);
    auto *text = row->findChild<VexlorTextView *>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->styledText().text, u"Hello"_s);

    rig.store()->ingest(deltaEvent(u"t_stream"_s, u" world"_s, 2));
    rig.view()->flushRender();
    UiHarness::flush();
    EXPECT_EQ(rig.list()->rowWidget(u"t_stream"_s), row);
    EXPECT_EQ(row->findChild<VexlorTextView *>(), text);
    EXPECT_EQ(text->styledText().text, u"Hello world"_s);

    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(rig.list());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_GT(list->childCount(), 1);
    QAccessibleInterface *last = list->child(list->childCount() - 1);
    EXPECT_EQ(last->role(), QAccessible::ListItem);
    // Named by the row's kind and what it says now.
    EXPECT_EQ(last->text(QAccessible::Name), u"Agent: Hello world"_s) << last->text(QAccessible::Name).toStdString();
}

TEST_F(ConversationScreenTest, TenSignatureChangesGiveOneScroll)
{
    ScreenRig rig(manyItems(40), 30ms);
    rig.showAndLoad();
    rig.store()->ingest(deltaEvent(u"t_stream"_s, u"start"_s, 0));
    rig.view()->flushRender();
    // Whatever the load and the first delta asked for has scrolled before the burst.
    ASSERT_TRUE(UiHarness::settle([&] {
        rig.scrollWaits.releaseAll();
        return rig.scrollWaits.endedCount() == int(rig.scrollWaits.intervals().size());
    }));
    const int before = rig.view()->scrollCount();
    const std::size_t asked = rig.scrollWaits.intervals().size();
    for (int i = 1; i <= 10; ++i) {
        rig.store()->ingest(deltaEvent(u"t_stream"_s, QString(48, u'x'), i));
        rig.view()->flushRender();
    }
    // Every change asked for a pause and cancelled the one before: one pause is left.
    ASSERT_TRUE(UiHarness::settle([&] { return rig.scrollWaits.pendingCount() == 1; }));
    EXPECT_GT(rig.scrollWaits.intervals().size(), asked);
    for (std::size_t i = asked; i < rig.scrollWaits.intervals().size(); ++i)
        EXPECT_EQ(rig.scrollWaits.intervals()[i], 30ms);
    EXPECT_EQ(rig.view()->scrollCount(), before);
    rig.scrollWaits.releaseFirst();
    ASSERT_TRUE(
        UiHarness::settle([&] { return rig.scrollWaits.endedCount() == int(rig.scrollWaits.intervals().size()); }));
    EXPECT_EQ(rig.view()->scrollCount(), before + 1);
    EXPECT_EQ(rig.scrollWaits.pendingCount(), 0) << "no other scroll is waiting";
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

// ---- stale transcript ----

TEST_F(ConversationScreenTest, AFailedRefreshShowsTheCachedNoticeUntilTheNextLoad)
{
    ScreenRig rig(manyItems(4));
    rig.showAndLoad();
    EXPECT_FALSE(rig.list()->rowWidget(u"conversation-stale"_s)) << "ready shows no notice";

    rig.fake->failTranscriptWith = std::make_exception_ptr(VexlorAPIError(u"internal"_s, u"Server down"_s, 500));
    rig.view()->refreshFromUser();
    UiHarness::settle([&] { return rig.store()->loadState().kind == ConversationLoadState::Kind::stale; });
    rig.view()->flushRender();
    rig.list()->scrollToKey(u"conversation-stale"_s, VexlorVirtualList::Align::Top, false);
    UiHarness::flush();
    QWidget *row = rig.list()->rowWidget(u"conversation-stale"_s);
    ASSERT_TRUE(row);
    EXPECT_EQ(rig.list()->rows().front().key, u"conversation-stale"_s) << "the notice heads the list";
    auto *notice = row->findChild<VexlorTranscriptNotice *>();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->label()->text(), u"Showing cached transcript \u2014 catching up\u2026"_s);
    EXPECT_EQ(notice->accessibleName(), u"Showing cached transcript, catching up"_s);
    EXPECT_EQ(rig.view()->content()->currentWidget(), rig.list()) << "the cached entries stay readable";
    EXPECT_EQ(rig.store()->entries().size(), 4u);

    rig.fake->failTranscriptWith = nullptr;
    rig.view()->refreshFromUser();
    UiHarness::settle([&] { return rig.store()->loadState().kind == ConversationLoadState::Kind::ready; });
    rig.view()->flushRender();
    EXPECT_NE(rig.list()->rows().front().key, u"conversation-stale"_s);
}

// ---- the window toolbar ----

TEST_F(ConversationScreenTest, TheToolbarFollowsTheSessionAndIsClearedWhenTheScreenGoes)
{
    ScreenRig rig;
    SessionChrome *chrome = rig.chrome.get();
    QStringList infoOpened;
    QStringList contextOpened;
    QObject::connect(rig.store(), &ConversationStore::openSessionInfo, [&](const QString &id) { infoOpened << id; });
    QObject::connect(rig.store(), &ConversationStore::openContext, [&](const QString &id) { contextOpened << id; });

    // Before the session is known: nothing to interrupt, the cloud runtime, no title.
    EXPECT_FALSE(chrome->canInterrupt());
    EXPECT_EQ(chrome->runtime(), SessionRuntime::cloud);
    EXPECT_FALSE(chrome->title().has_value());
    EXPECT_EQ(chrome->contextStore(), rig.view()->contextStore());

    rig.screen->show();
    UiHarness::settle([&] { return rig.store()->hasLoadedOnce(); });
    rig.view()->flushRender();
    EXPECT_TRUE(chrome->canInterrupt()) << "the fixture session is busy";
    EXPECT_EQ(chrome->title(), std::optional(u"Inbox polish"_s));
    EXPECT_EQ(chrome->runtime(), SessionRuntime::cloud) << "a session without a runtime runs in the cloud";
    EXPECT_FALSE(chrome->isArchiving());

    ASSERT_TRUE(chrome->hasActions());
    chrome->showInfo();
    EXPECT_EQ(infoOpened, QStringList{u"sess_1"_s});
    chrome->openContext();
    EXPECT_EQ(contextOpened, QStringList{u"sess_1"_s}) << "the toolbar's ring opens the session's context";
    chrome->interrupt();
    UiHarness::settle([&] { return rig.fake->interruptCalls == 1; });
    EXPECT_EQ(rig.recorder->keys.back(), u"conversation-interrupt-sess_1"_s);
    UiHarness::settle([&] { return !chrome->canInterrupt(); });
    EXPECT_FALSE(chrome->canInterrupt()) << "the interrupted session is at rest";

    rig.screen.reset();
    EXPECT_FALSE(chrome->title().has_value());
    EXPECT_FALSE(chrome->runtime().has_value());
    EXPECT_FALSE(chrome->contextStore());
    EXPECT_FALSE(chrome->hasActions());
}

// Two conversations over one window chrome (the next is built before the last one goes): the
// toolbar's actions reach the one that filled the chrome last, and none once it has emptied it.
TEST_F(ConversationScreenTest, TheToolbarsActionsReachOnlyTheConversationThatFilledItLast)
{
    ScreenRig rig;
    SessionChrome *chrome = rig.chrome.get();
    QStringList infoOpened;
    const auto record = [&infoOpened](ConversationStore *store) {
        QObject::connect(store, &ConversationStore::openSessionInfo,
                         [&infoOpened](const QString &id) { infoOpened << id; });
    };
    record(rig.store());
    auto next =
        std::make_unique<ConversationScreen>(u"sess_2"_s, rig.recorder, rig.held, rig.context, ScreenContext{chrome});
    record(next->store());
    chrome->showInfo();
    EXPECT_EQ(infoOpened, QStringList{u"sess_2"_s});

    next.reset();
    chrome->showInfo();
    EXPECT_EQ(infoOpened, QStringList{u"sess_2"_s}) << "the chrome it filled went empty with it";

    rig.showAndLoad();
    chrome->showInfo();
    EXPECT_EQ(infoOpened, (QStringList{u"sess_2"_s, u"sess_1"_s})) << "shown again, the first fills it again";
}

// ---- the composer ----

QWidget *promptRow(ScreenRig &rig, const QString &key)
{
    rig.view()->flushRender();
    rig.list()->scrollToKey(key, VexlorVirtualList::Align::Bottom, false);
    UiHarness::flush();
    return rig.list()->rowWidget(key);
}

// The Edit entry of a prompt row's menu, as the user would open it.
QAction *editAction(ScreenRig &rig, const QString &promptId)
{
    QWidget *row = promptRow(rig, promptId);
    if (!row)
        return nullptr;
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), row->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(row, &event);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu || menu->objectName() != u"conversation.promptMenu"_s)
        return nullptr;
    menu->hide();
    menu->deleteLater();
    for (QAction *action : menu->actions())
        if (action->text() == u"Edit"_s)
            return action;
    return nullptr;
}

// The prompt row's menu as the user would open it, left open.
QMenu *openPromptMenu(ScreenRig &rig, const QString &promptId)
{
    QWidget *row = promptRow(rig, promptId);
    if (!row)
        return nullptr;
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), row->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(row, &event);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu || menu->objectName() != u"conversation.promptMenu"_s ||
        !UiHarness::settle([&] { return menu->isVisible(); }))
        return nullptr;
    return menu;
}

// The menu's items as assistive technologies list them: name, and "(unavailable)" when disabled.
QStringList spokenItems(QMenu *menu)
{
    QStringList items;
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(menu);
    for (int i = 0; tree && i < tree->childCount(); ++i) {
        QAccessibleInterface *item = tree->child(i);
        items << item->text(QAccessible::Name) + (item->state().disabled ? u" (unavailable)"_s : QString());
    }
    return items;
}

TEST_F(ConversationScreenTest, APromptMenuShowsAndSpeaksWhyEditIsUnavailable)
{
    ScreenRig rig(std::vector<TranscriptItem>{});
    rig.held->holdAdmissions = true;
    rig.showAndLoad();
    ComposerView *composer = rig.view()->composer();
    ASSERT_TRUE(composer);
    composer->promptField()->setFocus();
    QTest::keyClicks(composer->promptField(), u"Tighten the list spacing"_s);
    QTest::keyClick(composer->promptField(), Qt::Key_Return);
    UiHarness::settle([&] { return rig.view()->composerStore()->phase().kind == ComposerUIPhase::Kind::admitting; });
    rig.view()->flushRender();
    ASSERT_EQ(rig.store()->entries().size(), 1u);
    const ConversationTranscriptEntry prompt = rig.store()->entries().front();
    rig.view()->flushRender();

    // While the send runs: the reason stands under the greyed Edit, seen and read out in turn.
    QMenu *menu = openPromptMenu(rig, prompt.id);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->toolTipsVisible()) << "the hint shows where the pointer rests";
    EXPECT_EQ(spokenItems(menu), (QStringList{u"Copy"_s, u"Edit (unavailable)"_s,
                                              u"Wait until the current send finishes. (unavailable)"_s}));
    for (QAction *action : menu->actions()) {
        if (action->text() == u"Copy"_s || action->text() == u"Edit"_s) {
            EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString() << " carries its symbol";
        }
    }
    UiHarness::shoot(menu, u"prompt-menu-edit-disabled"_s);
    menu->close();

    // Once it has gone out: Edit alone, its hint on the pointer's rest.
    rig.held->release();
    UiHarness::settle([&] { return rig.view()->composerStore()->phase().kind != ComposerUIPhase::Kind::admitting; });
    rig.view()->flushRender();
    menu = openPromptMenu(rig, prompt.id);
    ASSERT_TRUE(menu);
    EXPECT_EQ(spokenItems(menu), (QStringList{u"Copy"_s, u"Edit"_s}));
    for (QAction *action : menu->actions()) {
        if (action->text() == u"Edit"_s) {
            EXPECT_EQ(action->statusTip(), u"Edit and resend this message"_s);
        }
    }
    menu->close();
}

// The prompt's row as assistive technologies reach it, in the list: its Edit says what its menu
// shows, why it cannot while the send runs and what it does once it has gone out.
TEST_F(ConversationScreenTest, APromptRowsEditSaysWhatItsMenuShows)
{
    ScreenRig rig(std::vector<TranscriptItem>{});
    rig.held->holdAdmissions = true;
    rig.showAndLoad();
    ComposerView *composer = rig.view()->composer();
    ASSERT_TRUE(composer);
    composer->promptField()->setFocus();
    QTest::keyClicks(composer->promptField(), u"Tighten the list spacing"_s);
    QTest::keyClick(composer->promptField(), Qt::Key_Return);
    UiHarness::settle([&] { return rig.view()->composerStore()->phase().kind == ComposerUIPhase::Kind::admitting; });
    rig.view()->flushRender();
    ASSERT_EQ(rig.store()->entries().size(), 1u);
    const QString prompt = rig.store()->entries().front().id;
    rig.view()->flushRender();
    const auto editSays = [&]() -> std::optional<QString> {
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(rig.list());
        const qsizetype index = rig.list()->accessibleKeys().indexOf(prompt);
        QAccessibleInterface *row = list && index >= 0 ? list->child(int(index)) : nullptr;
        QAccessibleActionInterface *actions = row ? row->actionInterface() : nullptr;
        if (!actions || !actions->actionNames().contains(u"Edit"_s))
            return std::nullopt;
        return actions->localizedActionDescription(u"Edit"_s);
    };
    EXPECT_EQ(editSays(), std::optional(textWaitForSend));

    rig.held->release();
    UiHarness::settle([&] { return rig.view()->composerStore()->phase().kind != ComposerUIPhase::Kind::admitting; });
    rig.view()->flushRender();
    EXPECT_EQ(editSays(), std::optional(u"Edit and resend this message"_s));
}

TEST_F(ConversationScreenTest, TypingAndSendingShowsThePromptOnceAndTheReplyStreamsIn)
{
    ScreenRig rig(std::vector<TranscriptItem>{});
    rig.held->holdAdmissions = true;
    rig.showAndLoad();
    ComposerView *composer = rig.view()->composer();
    ASSERT_TRUE(composer);
    ASSERT_TRUE(composer->isVisible());
    EXPECT_GT(composer->y(), rig.view()->content()->y()) << "the composer sits below the transcript";

    composer->promptField()->setFocus();
    QTest::keyClicks(composer->promptField(), u"Tighten the list spacing"_s);
    QTest::keyClick(composer->promptField(), Qt::Key_Return);
    UiHarness::settle([&] { return rig.view()->composerStore()->phase().kind == ComposerUIPhase::Kind::admitting; });
    rig.view()->flushRender(); // the screen draws the store's change on its next turn

    // On its way: the prompt shows at once under the send's key, and it cannot be edited yet.
    ASSERT_EQ(rig.store()->entries().size(), 1u);
    const ConversationTranscriptEntry prompt = rig.store()->entries().front();
    EXPECT_EQ(prompt.text, u"Tighten the list spacing"_s);
    EXPECT_TRUE(prompt.id.startsWith(u"composer-admit-sess_1-"_s)) << prompt.id.toStdString();
    rig.view()->flushRender(); // the list comes with the render of the next turn
    EXPECT_EQ(rig.view()->content()->currentWidget(), rig.list());
    EXPECT_EQ(rig.view()->editBlockedReason(), std::optional(u"Wait until the current send finishes."_s));
    QAction *edit = editAction(rig, prompt.id);
    ASSERT_TRUE(edit);
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(edit->toolTip(), u"Wait until the current send finishes."_s);
    rig.view()->beginEdit(prompt);
    EXPECT_FALSE(rig.view()->editingEntry().has_value()) << "no sheet while the send runs";

    rig.held->release();
    UiHarness::settle([&] { return rig.view()->composerStore()->phase().kind != ComposerUIPhase::Kind::admitting; });
    EXPECT_EQ(rig.composer->admitCalls, 1);
    EXPECT_EQ(rig.composer->lastIdempotencyKey, std::optional(prompt.id));
    EXPECT_TRUE(rig.view()->composerStore()->draft().isEmpty());
    EXPECT_EQ(rig.store()->entries().size(), 1u) << "the prompt shows once";
    edit = editAction(rig, prompt.id);
    ASSERT_TRUE(edit);
    EXPECT_TRUE(edit->isEnabled());

    // The agent's reply arrives as the live stream delivers it.
    rig.store()->ingest(deltaEvent(u"t_reply"_s, u"Looking at"_s, 1));
    rig.store()->ingest(deltaEvent(u"t_reply"_s, u" the list rows."_s, 2));
    QWidget *reply = promptRow(rig, u"t_reply"_s);
    ASSERT_TRUE(reply);
    auto *text = reply->findChild<VexlorTextView *>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->textLayout().drawnText(), u"Looking at the list rows."_s);
    UiHarness::shoot(rig.screen.get(), u"conversation-sent"_s);
    EXPECT_EQ(rig.composer->admitCalls, 1) << "nothing was sent again";
}

// A screen reader reaches a prompt's menu through the list's own child for the row, without
// opening it: Copy copies the prompt, Edit opens the edit sheet for it. Other rows offer nothing.
TEST_F(ConversationScreenTest, APromptsListItemOffersCopyAndEdit)
{
    ScreenRig rig(manyItems(6));
    rig.showAndLoad();
    const ConversationTranscriptEntry prompt = rig.store()->entries()[2];
    ASSERT_EQ(prompt.type, TranscriptItemType::userPrompt);
    ASSERT_FALSE(prompt.text.isEmpty());
    ASSERT_TRUE(promptRow(rig, prompt.id));
    const auto item = [&rig](const QString &key) -> QAccessibleInterface * {
        const qsizetype index = rig.list()->visibleKeys().indexOf(key);
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(rig.list());
        return list && index >= 0 ? list->child(int(index)) : nullptr;
    };
    QAccessibleInterface *row = item(prompt.id);
    ASSERT_TRUE(row && row->actionInterface());
    // And SetFocus: the row is a Tab stop, where the Menu key opens the same menu.
    EXPECT_EQ(row->actionInterface()->actionNames(), (QStringList{u"Copy"_s, u"Edit"_s, u"SetFocus"_s}));
    QSet<QString> prompts;
    for (const ConversationTranscriptEntry &entry : rig.store()->entries())
        if (entry.type == TranscriptItemType::userPrompt)
            prompts.insert(entry.id);
    for (const QString &key : rig.list()->visibleKeys()) {
        if (!prompts.contains(key)) {
            EXPECT_TRUE(item(key)->actionInterface()->actionNames().isEmpty()) << key.toStdString();
        }
    }

    QGuiApplication::clipboard()->setText(u"before"_s);
    row->actionInterface()->doAction(u"Copy"_s);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), prompt.text);
    row->actionInterface()->doAction(u"Edit"_s);
    ASSERT_TRUE(rig.view()->editSheet()->isOpen());
    ASSERT_TRUE(rig.view()->editingEntry().has_value());
    EXPECT_EQ(rig.view()->editingEntry()->id, prompt.id);
}

TEST_F(ConversationScreenTest, TheEditSheetSendsOnlyANonBlankDraft)
{
    ScreenRig rig(manyItems(6));
    rig.showAndLoad();
    const ConversationTranscriptEntry prompt = rig.store()->entries()[2];
    ASSERT_EQ(prompt.type, TranscriptItemType::userPrompt);
    QAction *edit = editAction(rig, prompt.id);
    ASSERT_TRUE(edit);
    ASSERT_TRUE(edit->isEnabled());
    EXPECT_EQ(edit->toolTip(), u"Edit and resend this message"_s);
    edit->trigger();
    ASSERT_TRUE(rig.view()->editSheet()->isOpen());
    EditMessageSheet *sheet = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (!sheet && top->isVisible())
            sheet = top->findChild<EditMessageSheet *>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->editor()->toPlainText(), prompt.text);
    UiHarness::shoot(sheet->window(), u"conversation-edit-sheet"_s);

    for (const QString &draft : {u""_s, u"   "_s, u" \n\t \n"_s}) {
        sheet->editor()->setPlainText(draft);
        EXPECT_FALSE(sheet->sendButton()->isEnabled()) << draft.toStdString();
    }
    sheet->sendButton()->click();
    EXPECT_TRUE(rig.view()->editSheet()->isOpen()) << "a blank draft sends nothing";
    sheet->editor()->setPlainText(u" Edited \n"_s);
    EXPECT_TRUE(sheet->sendButton()->isEnabled());
    sheet->sendButton()->click();
    EXPECT_FALSE(rig.view()->editSheet()->isOpen());
    UiHarness::settle([&] { return rig.composer->admitCalls == 1; });
    EXPECT_EQ(rig.composer->lastEditFromItemId.value_or(rig.composer->lastEditFromMessageId.value_or(QString())),
              prompt.messageId.value_or(prompt.id));
}

// Edit and resend by keyboard alone: Shift+Tab from the prompt field reaches a prompt row, which
// shows its ring; the Menu key or Shift+F10 opens its menu; Edit opens the sheet with the focus in
// the message text; Tab there moves on to Send and types nothing.
TEST_F(ConversationScreenTest, APromptIsEditedAndResentByKeyboardAlone)
{
    ScreenRig rig(manyItems(6));
    rig.showAndLoad();
    const ConversationTranscriptEntry prompt = rig.store()->entries()[2];
    ASSERT_EQ(prompt.type, TranscriptItemType::userPrompt);
    QWidget *row = promptRow(rig, prompt.id);
    ASSERT_TRUE(row);
    auto *bubble = row->findChild<VexlorUserBubble *>();
    ASSERT_TRUE(bubble);

    struct Case {
        const char *name;
        std::function<void()> openMenu; // on the focused row
    };
    const Case cases[] = {
        {"the Menu key",
         [] {
             QWidget *focus = QApplication::focusWidget();
             const QPoint at(8, focus->height() / 2);
             QContextMenuEvent event(QContextMenuEvent::Keyboard, at, focus->mapToGlobal(at));
             QApplication::sendEvent(focus, &event);
         }},
        {"Shift+F10", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ShiftModifier); }},
    };
    for (const Case &c : cases) {
        rig.screen->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(rig.screen->window())) << c.name;
        QPlainTextEdit *field = rig.view()->composer()->promptField();
        field->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 60 && QApplication::focusWidget() && QApplication::focusWidget() != row; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), row) << c.name << ": Shift+Tab reaches the prompt row";
        EXPECT_TRUE(bubble->showsFocusRing()) << c.name;
        c.openMenu();
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu && UiHarness::settle([&] { return menu->isVisible(); })) << c.name;
        EXPECT_EQ(menu->objectName(), u"conversation.promptMenu"_s) << c.name;
        QAction *edit = nullptr;
        for (QAction *action : menu->actions())
            if (action->text() == u"Edit"_s)
                edit = action;
        ASSERT_TRUE(edit && edit->isEnabled()) << c.name;
        menu->setActiveAction(edit);
        QTest::keyClick(menu, Qt::Key_Return);
        ASSERT_TRUE(rig.view()->editSheet()->isOpen()) << c.name;
        auto *sheet = rig.view()->editSheet()->dialog()->findChild<EditMessageSheet *>();
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(UiHarness::settle([&] { return QApplication::focusWidget() == sheet->editor(); }))
            << c.name << ": the sheet opens on the text, not on "
            << (QApplication::focusWidget() ? stopName(QApplication::focusWidget()).toStdString() : "nothing");
        QTest::keyClick(sheet->editor(), Qt::Key_Tab);
        EXPECT_EQ(sheet->editor()->toPlainText(), prompt.text) << c.name << ": Tab types nothing";
        EXPECT_EQ(QApplication::focusWidget(), sheet->sendButton()) << c.name << ": Tab moves on to Send";
        ASSERT_TRUE(QApplication::focusWidget()) << c.name;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(UiHarness::settle([&] { return !rig.view()->editSheet()->isOpen(); })) << c.name;
    }
}

// An answer with code as agents write it: indented by spaces and by tabs, inside a fence.
TEST_F(ConversationScreenTest, CodeInAnAnswerKeepsItsIndentation)
{
    const QString answer = u"Here is the fix:\n\n```python\ndef visible(rows, top):\n    for row in rows:\n"
                           u"        if row.top >= top:\n            return row\n\treturn None\n```\n\n"
                           u"It stops at the first row in view."_s;
    std::vector<TranscriptItem> items = FakeConversationFixtures::transcript();
    items.push_back(item(u"t_code"_s, TranscriptItemType::assistantNarrative, answer, u"2026-07-12T10:07:00Z"_s));
    ScreenRig rig(std::move(items));
    rig.showAndLoad();
    QWidget *row = promptRow(rig, u"t_code"_s);
    ASSERT_TRUE(row);
    auto *text = row->findChild<VexlorTextView *>();
    ASSERT_TRUE(text);
    const QStringList lines = text->textLayout().drawnText().split(u'\n');
    for (const QString &line : {u"def visible(rows, top):"_s, u"    for row in rows:"_s,
                                u"        if row.top >= top:"_s, u"            return row"_s, u"\treturn None"_s})
        EXPECT_TRUE(lines.contains(line)) << "missing \"" << line.toStdString() << "\" in:\n"
                                          << lines.join(u'\n').toStdString();
    UiHarness::shoot(rig.screen.get(), u"conversation-code"_s);
}

// ---- the subagent pill and cards ----

std::shared_ptr<SubagentTestService> conversationSubagents()
{
    Subagent running = subagentWith(u"child_1"_s, LifecycleStatusChild::running, u"2026-07-12T10:05:00.000Z"_s);
    running.parentSessionId = u"sess_1"_s;
    Subagent done = subagentWith(u"child_2"_s, LifecycleStatusChild::completed, u"2026-07-12T10:06:00.000Z"_s);
    done.parentSessionId = u"sess_1"_s;
    return std::make_shared<SubagentTestService>(std::vector{running, done},
                                                 std::map<QString, std::vector<TranscriptItem>>{});
}

TEST_F(ConversationScreenTest, WithoutASubagentServiceThereIsNoPillAndCardsArePlain)
{
    ScreenRig rig;
    rig.showAndLoad();
    EXPECT_FALSE(rig.view()->subagentPill());
    QWidget *row = promptRow(rig, u"t_card_1"_s);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->findChild<SubagentCardLoaderView *>());
    QStringList texts;
    for (VexlorLabel *label : row->findChildren<VexlorLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(u"Child run"_s)) << texts.join(u", "_s).toStdString();
}

TEST_F(ConversationScreenTest, ThePillSitsTopTrailingAndANewCardReloadsItAtOnce)
{
    auto service = conversationSubagents();
    ScreenRig rig(FakeConversationFixtures::transcript(), 0ms, service);
    QStringList opened;
    QObject::connect(rig.store(), &ConversationStore::openSubagent,
                     [&](const QString &session, const QString &child) { opened << session + u"/"_s + child; });
    rig.showAndLoad();
    SubagentChromePill *pill = rig.view()->subagentPill();
    ASSERT_TRUE(pill);
    EXPECT_EQ(rig.view()->cardSignal(), 1) << "the fixture transcript holds one card";
    EXPECT_EQ(pill->cardSignal(), 1);
    ASSERT_TRUE(UiHarness::settle([&] { return pill->capsule()->isVisible(); }));
    EXPECT_EQ(pill->capsule()->accessibleName(), u"1 Working"_s);
    EXPECT_EQ(pill->y(), 8);
    EXPECT_EQ(pill->geometry().right(), rig.view()->width() - 12 - 1);

    // The card row loads its subagent instead of the plain card; activating it opens the subagent.
    QWidget *row = promptRow(rig, u"t_card_1"_s);
    ASSERT_TRUE(row);
    auto *card = row->findChild<SubagentCardLoaderView *>();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->loader()->subagentId(), u"child_1"_s);
    UiHarness::settle([&] { return card->loader()->model().has_value(); });
    card->loader()->activate();
    EXPECT_EQ(opened, QStringList{u"sess_1/child_1"_s});
    EXPECT_EQ(rig.store()->selectedSubagentId(), std::optional(u"child_1"_s));
    UiHarness::shoot(rig.screen.get(), u"conversation-pill"_s);

    // A delta changes no card count and asks nothing; a new card reloads the pill at once.
    const int listsBefore = service->listCalls;
    rig.store()->ingest(deltaEvent(u"t_stream"_s, u"text"_s, 1));
    rig.view()->flushRender();
    UiHarness::flush();
    EXPECT_EQ(service->listCalls, listsBefore);
    rig.store()->ingest(event(EventType::subagentStarted, obj(R"({"subagentId":"child_2","text":"Second task"})"),
                              u"ev_card_2"_s, u"2099-01-01T00:00:01Z"_s, u"sess_1"_s));
    EXPECT_EQ(rig.view()->cardSignal(), 2);
    EXPECT_EQ(pill->cardSignal(), 2);
    EXPECT_TRUE(UiHarness::settle([&] { return service->listCalls == listsBefore + 1; }))
        << "reloaded without waiting out the pill's pause";

    // The pill's list opens a subagent the same way.
    rig.store()->setSelectedSubagentId(std::nullopt);
    pill->setShowList(true);
    SubagentListSheet *sheet = pill->listSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(UiHarness::settle([&] { return sheet->recentIds() == QStringList{u"child_2"_s}; }));
    QTest::mouseClick(UiHarness::find<SubagentCardView>(sheet, u"subagent-card-child_2"_s), Qt::LeftButton);
    EXPECT_EQ(opened, (QStringList{u"sess_1/child_1"_s, u"sess_1/child_2"_s}));
    EXPECT_EQ(rig.store()->selectedSubagentId(), std::optional(u"child_2"_s));
}

// Where the scroll bar draws `part` (its thumb, its groove), in the bar's coordinates.
QRect scrollBarPart(QScrollBar *bar, QStyle::SubControl part)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
}

// A transcript long enough to scroll at every size, with a long first prompt.
std::vector<TranscriptItem> longTranscript()
{
    std::vector<TranscriptItem> items = FakeConversationFixtures::transcript();
    items.front().text = u"Tighten row spacing in the transcript so long sessions keep their density."_s;
    for (int i = 0; i < 24; ++i)
        items.push_back(item(u"t_more_%1"_s.arg(i), TranscriptItemType::assistantNarrative,
                             u"Checked the list rows again and the spacing still reads well at every text size."_s,
                             u"2026-07-12T10:%1:00Z"_s.arg(10 + i)));
    return items;
}

// The conversation at the window's smallest and a wide size, both schemes, both text sizes.
const UiHarness::Look pillLooks[] = {
    {"minimum-light-1x", {497, 218}, VexlorTheme::ThemeMode::light, 1.0},
    {"minimum-dark-1.5x", {497, 218}, VexlorTheme::ThemeMode::dark, 1.5},
    {"wide-dark-1x", {1600, 948}, VexlorTheme::ThemeMode::dark, 1.0},
    {"wide-light-1.5x", {1600, 948}, VexlorTheme::ThemeMode::light, 1.5},
};

// The capsule floats over the transcript's corner, with a running subagent and a long first prompt:
// scrolled to the top, no row's text lies under it; wherever the transcript stands, the scroll bar
// keeps clear of it, and at the top the thumb stands at the top of its track, in view.
TEST_F(ConversationScreenTest, ThePillLeavesTheRowsTextAndTheScrollBarClear)
{
    ScreenRig rig(longTranscript(), 0ms, conversationSubagents());
    rig.showAndLoad();
    SubagentChromePill *pill = rig.view()->subagentPill();
    ASSERT_TRUE(pill);
    ASSERT_TRUE(UiHarness::settle([&] { return pill->capsule()->isVisible(); }));
    for (const UiHarness::Look &c : pillLooks) {
        SCOPED_TRACE(c.name);
        UiHarness::drawAt(rig.screen.get(), c);
        QWidget *view = rig.view();
        QScrollBar *bar = rig.list()->verticalScrollBar();
        const QRect capsule(pill->capsule()->mapTo(view, QPoint(0, 0)), pill->capsule()->size());
        EXPECT_EQ(pill->y(), 8);
        EXPECT_EQ(pill->geometry().right(), view->width() - 12 - 1);
        const auto expectBarClear = [&](const char *where) {
            SCOPED_TRACE(where);
            ASSERT_TRUE(bar->isVisible());
            const QRect barRect(bar->mapTo(view, QPoint(0, 0)), bar->size());
            EXPECT_FALSE(barRect.intersects(capsule)) << "scroll bar from y " << barRect.y() << " at x " << barRect.x();
        };
        bar->setValue(0);
        UiHarness::flush();
        expectBarClear("at the top");
        const QRect shown(rig.list()->viewport()->mapTo(view, QPoint(0, 0)), rig.list()->viewport()->size());
        for (QWidget *row : rig.list()->realisedRows()) {
            QList<QWidget *> texts;
            for (auto *label : row->findChildren<VexlorLabel *>())
                texts << label;
            for (auto *text : row->findChildren<VexlorTextView *>())
                texts << text;
            for (QWidget *text : texts) {
                if (!text->isVisible())
                    continue;
                const QRect drawn = QRect(text->mapTo(view, QPoint(0, 0)), text->size()) & shown;
                EXPECT_FALSE(drawn.intersects(capsule))
                    << "text " << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x" << drawn.height()
                    << " under the capsule " << capsule.x() << "," << capsule.y() << " " << capsule.width() << "x"
                    << capsule.height();
            }
        }
        const QRect thumb = scrollBarPart(bar, QStyle::SC_ScrollBarSlider);
        EXPECT_LE(thumb.top(), scrollBarPart(bar, QStyle::SC_ScrollBarGroove).top() + 1)
            << "the thumb stands at the top";
        EXPECT_GT(thumb.height(), 0);
        EXPECT_TRUE(bar->rect().contains(thumb)) << "the thumb is in view";
        QWheelEvent wheel(QPointF(40, 40), rig.list()->viewport()->mapToGlobal(QPointF(40, 40)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(rig.list()->viewport(), &wheel);
        UiHarness::flush();
        EXPECT_GT(bar->value(), 0);
        expectBarClear("after a wheel step");
        UiHarness::shoot(rig.screen.get(), u"conversation-pill-"_s + QString::fromLatin1(c.name));
        bar->setValue(bar->maximum());
        UiHarness::flush();
        expectBarClear("at the end");
    }
}

// The pill coming and going moves no row of the transcript, wherever the user has scrolled it:
// at its end, in the middle or at its top.
TEST_F(ConversationScreenTest, ThePillComingAndGoingMovesNoRow)
{
    enum class Place { end, middle, top };
    const std::pair<Place, const char *> places[] = {
        {Place::end, "at the end"}, {Place::middle, "in the middle"}, {Place::top, "at the top"}};
    auto service = conversationSubagents();
    ScreenRig rig(longTranscript(), 0ms, service);
    rig.showAndLoad();
    SubagentChromePill *pill = rig.view()->subagentPill();
    ASSERT_TRUE(pill);
    ASSERT_TRUE(UiHarness::settle([&] { return pill->capsule()->isVisible(); }));
    // The one running subagent finishes, or runs again; a new card signal reloads the pill at once.
    const auto setRunning = [&](bool running) {
        service->fixture.subagents[u"child_1"_s].lifecycleStatus =
            running ? LifecycleStatusChild::running : LifecycleStatusChild::completed;
        pill->setCardSignal(pill->cardSignal() + 1);
        ASSERT_TRUE(UiHarness::settle([&] { return pill->capsule()->isVisible() == running; }));
        UiHarness::flush();
    };
    // Where each row in view stands in the conversation.
    const auto rowTops = [&] {
        std::map<QString, int> tops;
        for (const QString &key : rig.list()->visibleKeys())
            tops[key] = rig.list()->rowWidget(key)->mapTo(rig.view(), QPoint(0, 0)).y();
        return tops;
    };
    const auto expectSame = [](const std::map<QString, int> &before, const std::map<QString, int> &after) {
        ASSERT_FALSE(before.empty());
        for (const auto &[key, top] : before) {
            const auto found = after.find(key);
            ASSERT_NE(found, after.end()) << key.toStdString() << " left the view";
            EXPECT_NEAR(found->second, top, 2) << key.toStdString();
        }
    };
    for (const UiHarness::Look &c : pillLooks) {
        SCOPED_TRACE(c.name);
        UiHarness::drawAt(rig.screen.get(), c);
        for (const auto &[place, name] : places) {
            SCOPED_TRACE(name);
            QScrollBar *bar = rig.list()->verticalScrollBar();
            ASSERT_GT(bar->maximum(), 0) << "the transcript scrolls";
            bar->setValue(place == Place::end ? bar->maximum() : place == Place::middle ? bar->maximum() / 2 : 0);
            UiHarness::flush();
            const std::map<QString, int> shown = rowTops();
            setRunning(false);
            expectSame(shown, rowTops());
            setRunning(true);
            expectSame(shown, rowTops());
        }
    }
}

// A short prompt's bubble is as wide as its text, and the text it holds stays on one line: the
// width comes from the layout that wraps it, with the overhang of a last "k", "t", "f", "y" or
// "W" that the font's advance leaves out. In the desktop's own fonts too (a desktop run), at the
// window's smallest and a wide size, both text sizes.
TEST_F(ConversationScreenTest, ShortPromptsKeepTheirBubblesOnOneLine)
{
    const UiHarness::Look cases[] = {
        {"minimum-1x", {497, 948}, VexlorTheme::ThemeMode::light, 1.0},
        {"minimum-1.5x", {497, 948}, VexlorTheme::ThemeMode::dark, 1.5},
        {"wide-1x", {1600, 948}, VexlorTheme::ThemeMode::light, 1.0},
        {"wide-1.5x", {1600, 948}, VexlorTheme::ThemeMode::dark, 1.5},
    };
    const QStringList prompts = {u"ok"_s,           u"OK"_s,      u"back"_s,    u"sit"_s,    u"hat"_s,
                                 u"leaf"_s,         u"why"_s,     u"WoW"_s,     u"shipit"_s, u"Second ask"_s,
                                 u"Thanks a lot"_s, u"Go deaf"_s, u"Not shy"_s, u"Row W"_s};
    std::vector<TranscriptItem> items;
    for (qsizetype i = 0; i < prompts.size(); ++i)
        items.push_back(item(u"p%1"_s.arg(i), TranscriptItemType::userPrompt, prompts[i],
                             u"2026-07-12T10:%1:00Z"_s.arg(i, 2, 10, QChar(u'0'))));
    ScreenRig rig(std::move(items));
    rig.showAndLoad();
    for (const UiHarness::Look &c : cases) {
        SCOPED_TRACE(c.name);
        UiHarness::drawAt(rig.screen.get(), c);
        rig.screen->grab(); // every shown text laid out at the width it draws at
        QStringList shown;
        for (QWidget *row : rig.list()->realisedRows()) {
            auto *bubble = row->findChild<VexlorUserBubble *>();
            auto *text = bubble ? bubble->findChild<VexlorTextView *>() : nullptr;
            if (!text || !text->isVisible())
                continue;
            const QString prompt = text->styledText().text;
            shown << prompt;
            ASSERT_EQ(text->textLayout().laidOutWidth(), text->width()) << prompt.toStdString();
            EXPECT_EQ(text->textLayout().lineCount(), 1)
                << "\"" << prompt.toStdString() << "\" in a text " << text->width() << " px wide";
            EXPECT_LT(bubble->bubbleRect().width(), c.size.width() / 2) << prompt.toStdString();
        }
        shown.sort();
        QStringList all = prompts;
        all.sort();
        EXPECT_EQ(shown, all);
        UiHarness::shoot(rig.screen.get(), u"conversation-short-prompts-"_s + QString::fromLatin1(c.name));
    }
}

// ---- motion ----

TEST(ConversationRowShimmer, FadesBetweenFaintAndFullAndBack)
{
    const std::vector<std::pair<qint64, double>> table{{0, 0.55},     {450, 0.775}, {900, 1.0},
                                                       {1350, 0.775}, {1800, 0.55}, {2700, 1.0}};
    for (const auto &[ms, opacity] : table)
        EXPECT_NEAR(ConversationRowShimmer::opacityAt(ms), opacity, 1e-9) << ms;
}

// A busy session whose last step is live: one group of a thought and two progress lines.
std::vector<TranscriptItem> liveActivity()
{
    return {item(u"t_p"_s, TranscriptItemType::userPrompt, u"Tidy the rows"_s, u"2026-07-12T10:00:00Z"_s),
            item(u"t_a1"_s, TranscriptItemType::thoughtLabel, u"Reading the list"_s, u"2026-07-12T10:00:01Z"_s),
            item(u"t_a2"_s, TranscriptItemType::progressLabel, u"Measuring rows"_s, u"2026-07-12T10:00:02Z"_s),
            item(u"t_a3"_s, TranscriptItemType::progressLabel, u"Adjusting spacing"_s, u"2026-07-12T10:00:03Z"_s)};
}

TEST_F(ConversationScreenTest, TheLiveStepPulsesAndTheGroupToggleTurnsItsChevron)
{
    for (const bool reduceMotion : {false, true}) {
        VexlorTheme::instance().setReduceMotion(reduceMotion);
        ScreenRig rig(liveActivity());
        rig.showAndLoad();
        QWidget *row = promptRow(rig, u"activity:t_a1"_s);
        ASSERT_TRUE(row) << reduceMotion;
        std::vector<ConversationRowShimmer *> live;
        for (ConversationRowShimmer *shimmer : row->findChildren<ConversationRowShimmer *>())
            if (shimmer->isActive())
                live.push_back(shimmer);
        ASSERT_EQ(live.size(), 1u) << "only the newest step of a busy group is live";
        EXPECT_EQ(static_cast<VexlorLabel *>(live.front()->parent())->text(), u"Adjusting spacing"_s);
        EXPECT_EQ(live.front()->isPulsing(), !reduceMotion);
        if (reduceMotion) {
            EXPECT_EQ(live.front()->opacity(), 1.0) << "a steady line under reduce motion";
        } else {
            EXPECT_TRUE(VexlorTheme::instance().motionClock().isRunning());
            EXPECT_GE(live.front()->opacity(), 0.55);
            EXPECT_LE(live.front()->opacity(), 1.0);
        }

        auto *chevron = row->findChild<ConversationSymbol *>();
        ASSERT_TRUE(chevron);
        EXPECT_EQ(chevron->rotation(), 0.0) << "a new group is expanded";
        auto *header = qobject_cast<QAbstractButton *>(chevron->parentWidget());
        ASSERT_TRUE(header);
        header->click();
        chevron = row->findChild<ConversationSymbol *>();
        ASSERT_TRUE(chevron);
        if (reduceMotion) {
            EXPECT_EQ(chevron->rotation(), -90.0) << "turned at once";
        }
        EXPECT_TRUE(UiHarness::settle([&] { return chevron->rotation() == -90.0; }));
        EXPECT_EQ(vexlorAccessibleValue(chevron->parentWidget()), u"Hidden"_s);
        EXPECT_TRUE(row->findChildren<ConversationRowShimmer *>().isEmpty()) << "collapsed: no lines";
    }
}

// An answer whose session stops before its end (its server gone midway) stays marked as
// streaming. While the session works, its caret blinks, and a tick of the clock repaints the
// caret's few pixels and nothing else of the row or the list; once the session no longer runs the
// caret is gone and the clock stops, so an idle window stays idle; working again, it blinks again.
TEST_F(ConversationScreenTest, AnAnswerThatNeverEndsBlinksOnlyWhileItsSessionRunsAndATickRepaintsOnlyTheCaret)
{
    // The harness pins reduce motion, under which the caret holds still.
    VexlorTheme::instance().setReduceMotion(false);
    VexlorMotionClock &clock = VexlorTheme::instance().motionClock();
    ScreenRig rig({item(u"t_p"_s, TranscriptItemType::userPrompt, u"Explain the rows"_s, u"2026-07-12T10:00:00Z"_s)});
    rig.showAndLoad();
    ASSERT_EQ(rig.store()->chrome()->status.kind, VexlorStatusKind::running);
    rig.store()->ingest(deltaEvent(u"t_live"_s, u"The first half of an answer that"_s, 1));
    rig.view()->flushRender();
    QWidget *row = promptRow(rig, u"t_live"_s);
    ASSERT_TRUE(row);
    auto *caret = row->findChild<QWidget *>(u"conversation.streamCaret"_s);
    ASSERT_TRUE(caret);
    ASSERT_TRUE(UiHarness::settle([&] { return caret->isVisible(); }));
    EXPECT_TRUE(clock.isRunning());

    // Done with what the arrival drew; then one tick.
    PaintLog log(rig.screen.get());
    UiHarness::flush();
    log.clear();
    Q_EMIT clock.tick(clock.elapsedMs() + 550);
    UiHarness::flush();
    const QRect caretBox(caret->mapTo(rig.screen.get(), QPoint(0, 0)), caret->size());
    EXPECT_GT(log.paints, 0) << "the caret blinks";
    EXPECT_EQ(log.painted.subtracted(QRegion(caretBox)), QRegion())
        << "painted " << log.painted.boundingRect().width() << " × " << log.painted.boundingRect().height()
        << " for a caret of " << caretBox.width() << " × " << caretBox.height();

    const auto setStatus = [&](const char *json, int n) {
        rig.store()->ingest(event(EventType::sessionStatus, obj(json), u"s_%1"_s.arg(n),
                                  u"2099-01-01T00:00:0%1Z"_s.arg(n), u"sess_1"_s));
        rig.view()->flushRender();
        UiHarness::flush();
    };
    setStatus(R"({"lifecycleStatus":"idle","listSignal":"idle"})", 1);
    ASSERT_NE(rig.store()->chrome()->status.kind, VexlorStatusKind::running);
    const auto live = std::find_if(rig.store()->entries().begin(), rig.store()->entries().end(),
                                   [](const ConversationTranscriptEntry &e) { return e.id == u"t_live"_s; });
    ASSERT_NE(live, rig.store()->entries().end());
    EXPECT_TRUE(live->isStreaming) << "the answer never ended";
    EXPECT_FALSE(caret->isVisible());
    EXPECT_FALSE(clock.isRunning()) << "nothing animates in a session that does not run";
    log.clear();
    Q_EMIT clock.tick(clock.elapsedMs() + 1100);
    UiHarness::flush();
    EXPECT_EQ(log.paints, 0) << "a stray tick draws nothing";

    setStatus(R"({"lifecycleStatus":"busy","listSignal":"running"})", 2);
    EXPECT_TRUE(UiHarness::settle([&] { return caret->isVisible(); }));
    EXPECT_TRUE(clock.isRunning());
}

} // namespace

// ---- the live stream ----

// The application's one stream coordinator over fake streams, with the sidebar holding the inbox
// of every project as it does in the window.
struct LiveStreams {
    LiveStreams() : coordinator(streams, pauses.policy())
    {
        QObject::connect(coordinator.startInbox(std::nullopt, &sidebar), &SessionStreamClaim::eventArrived,
                         [this](const EventEnvelope &event) { sidebarEvents.push_back(event.id); });
    }

    // What the stream client does with one block: hand its event over.
    void emit(size_t stream, const EventEnvelope &event)
    {
        streams->calls.at(stream).handlers.onEvent(event, VexlorSSERawEvent{event.id, {}, {}, {}});
    }

    std::shared_ptr<FakeStreamTransport> streams = std::make_shared<FakeStreamTransport>();
    GatedPauses pauses;
    SessionStreamCoordinator coordinator;
    QObject sidebar;
    std::vector<QString> sidebarEvents;
};

QString rowText(ScreenRig &rig, const QString &key)
{
    QWidget *row = promptRow(rig, key);
    auto *text = row ? row->findChild<VexlorTextView *>() : nullptr;
    return text ? text->textLayout().drawnText() : QString();
}

TEST_F(ConversationScreenTest, ShownItStreamsItsSessionAndRemovedItGivesTheStreamBack)
{
    LiveStreams live;
    ScreenRig rig(std::vector<TranscriptItem>{}, 0ms, nullptr, &live.coordinator);
    ASSERT_EQ(live.streams->calls.size(), 1u) << "the sidebar's inbox";

    rig.showAndLoad();
    ASSERT_EQ(live.streams->calls.size(), 2u);
    EXPECT_EQ(live.streams->calls[1].query, (VexlorQuery{{u"aggregateId"_s, u"sess_1"_s}}));
    EXPECT_EQ(live.streams->calls[1].lastEventId, std::nullopt);
    EXPECT_EQ(live.streams->openCount(), 1u) << "the inbox's stream closed for the session's";

    // Events of the open session reach its transcript as they come.
    live.emit(1, deltaEvent(u"t_live"_s, u"Reading"_s, 1));
    live.emit(1, deltaEvent(u"t_live"_s, u" the diff."_s, 2));
    ASSERT_TRUE(UiHarness::settle([&] { return rig.store()->seenEventIds().size() == 2; }));
    EXPECT_EQ(rowText(rig, u"t_live"_s), u"Reading the diff."_s);
    EXPECT_TRUE(live.sidebarEvents.empty());

    // Removed: the catch-up stops, the session is fetched once more, its stream closes and the
    // sidebar's inbox opens again at the live edge.
    const qint64 fetchesBefore = rig.fake->getCalls;
    rig.screen->hide();
    EXPECT_FALSE(rig.store()->catchUp().isRunning());
    EXPECT_EQ(live.streams->calls[1].subscription->cancelCount, 1);
    ASSERT_TRUE(UiHarness::settle([&] { return live.streams->calls.size() == 3; }));
    EXPECT_EQ(live.streams->calls[2].query, VexlorQuery{});
    EXPECT_EQ(live.coordinator.activeScope(), SessionStreamCoordinator::Scope::inbox());
    ASSERT_TRUE(UiHarness::settle([&] { return rig.fake->getCalls == fetchesBefore + 1; }));
    live.emit(2, deltaEvent(u"t_other"_s, u"elsewhere"_s, 3));
    ASSERT_TRUE(UiHarness::settle([&] { return live.sidebarEvents.size() == 1; }));
    EXPECT_EQ(rig.store()->seenEventIds().size(), 2u) << "a screen off screen takes no events";
    EXPECT_EQ(live.streams->openCount(), 1u);
}

TEST_F(ConversationScreenTest, ShownAgainItResumesAfterTheEventsItHas)
{
    LiveStreams live;
    ScreenRig rig(std::vector<TranscriptItem>{}, 0ms, nullptr, &live.coordinator);
    rig.showAndLoad();
    EventEnvelope durable = deltaEvent(u"t_live"_s, u"Hello"_s, 1);
    durable.durable = DurableRef{u"sess_1"_s, 41, 1};
    live.emit(1, durable);
    ASSERT_TRUE(UiHarness::settle([&] { return rig.store()->lastSeq() == 41; }));
    std::vector<ConversationLoadState::Kind> loadStates;
    QObject::connect(rig.store(), &ConversationStore::loadStateChanged, rig.store(),
                     [&] { loadStates.push_back(rig.store()->loadState().kind); });

    rig.screen->hide();
    ASSERT_TRUE(UiHarness::settle([&] { return live.streams->calls.size() == 3; }));
    rig.screen->show();
    ASSERT_EQ(live.streams->calls.size(), 4u);
    EXPECT_EQ(live.streams->calls[3].query, (VexlorQuery{{u"afterSeq"_s, u"41"_s}, {u"aggregateId"_s, u"sess_1"_s}}));
    EXPECT_EQ(live.streams->openCount(), 1u);
    // Loaded once: shown again, it does not show the loading state again.
    ASSERT_TRUE(UiHarness::settle([&] { return rig.store()->streamState() == ConversationStreamState::live(); }));
    EXPECT_EQ(std::count(loadStates.begin(), loadStates.end(), ConversationLoadState::Kind::loading), 0);
}

TEST_F(ConversationScreenTest, ADroppedStreamReadsReconnectingUntilItIsBack)
{
    LiveStreams live;
    ScreenRig rig(std::vector<TranscriptItem>{}, 0ms, nullptr, &live.coordinator);
    rig.showAndLoad();
    live.streams->calls[1].handlers.onConnected();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.store()->streamState() == ConversationStreamState::live(); }));

    live.streams->calls[1].handlers.onEnd();
    ASSERT_TRUE(
        UiHarness::settle([&] { return rig.store()->streamState() == ConversationStreamState::reconnecting(); }));
    ASSERT_TRUE(UiHarness::settle([&] { return live.pauses.pendingCount() == 1; }));
    live.pauses.releaseFirst();
    ASSERT_TRUE(UiHarness::settle([&] { return live.streams->calls.size() == 3; }));
    EXPECT_EQ(live.streams->calls[2].query, (VexlorQuery{{u"aggregateId"_s, u"sess_1"_s}}));
    EXPECT_EQ(rig.store()->streamState(), ConversationStreamState::reconnecting()) << "not back before it answers";

    live.streams->calls[2].handlers.onConnected();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.store()->streamState() == ConversationStreamState::live(); }));
    live.emit(2, deltaEvent(u"t_back"_s, u"Back again"_s, 7));
    ASSERT_TRUE(UiHarness::settle([&] { return rig.store()->seenEventIds().size() == 1; }));
    EXPECT_EQ(rowText(rig, u"t_back"_s), u"Back again"_s);
}

TEST_F(ConversationScreenTest, AReconnectReloadsTheOpenConversationWithoutTheLoadingState)
{
    LiveStreams live;
    ScreenRig rig(std::vector<TranscriptItem>{}, 0ms, nullptr, &live.coordinator);
    rig.showAndLoad();
    std::vector<ConversationLoadState::Kind> loadStates;
    std::vector<ConversationStreamState::Kind> streamStates;
    QObject::connect(rig.store(), &ConversationStore::loadStateChanged, rig.store(),
                     [&] { loadStates.push_back(rig.store()->loadState().kind); });
    QObject::connect(rig.store(), &ConversationStore::streamStateChanged, rig.store(),
                     [&] { streamStates.push_back(rig.store()->streamState().kind); });
    const qint64 sessionLoads = rig.fake->getCalls;

    live.coordinator.reconnect();
    ASSERT_EQ(live.streams->calls.size(), 3u) << "reopened at once";
    live.streams->calls[2].handlers.onConnected();
    ASSERT_TRUE(UiHarness::settle([&] {
        return rig.fake->getCalls == sessionLoads + 1 && !streamStates.empty() &&
               streamStates.back() == ConversationStreamState::Kind::live;
    }));
    EXPECT_EQ(streamStates.front(), ConversationStreamState::Kind::reconnecting);
    EXPECT_EQ(std::count(loadStates.begin(), loadStates.end(), ConversationLoadState::Kind::loading), 0);
    EXPECT_EQ(live.streams->openCount(), 1u);
}

TEST_F(ConversationScreenTest, AScreenDeletedWhileShownGivesTheStreamBack)
{
    LiveStreams live;
    ScreenRig rig(std::vector<TranscriptItem>{}, 0ms, nullptr, &live.coordinator);
    rig.showAndLoad();
    const qint64 fetchesBefore = rig.fake->getCalls;
    rig.screen.reset();
    EXPECT_EQ(live.streams->calls[1].subscription->cancelCount, 1);
    ASSERT_TRUE(UiHarness::settle([&] { return live.streams->calls.size() == 3; }));
    EXPECT_EQ(live.coordinator.activeScope(), SessionStreamCoordinator::Scope::inbox());
    EXPECT_TRUE(UiHarness::settle([&] { return rig.fake->getCalls == fetchesBefore + 1; }));
}

// ---- Tab order through the blocks ----

namespace {

// A conversation of a question, a secret block and another question, as the control plane sends
// them.
std::vector<TranscriptItem> blocksTranscript(bool multiSelect)
{
    QByteArray json = R"([
 {"id":"t_q","type":"system_notice","createdAt":"2026-07-12T10:06:30Z","text":"Which checks?",
  "meta":{"questionId":"q1","prompt":"Which checks?","multiSelect":@MULTI@,
          "options":[{"id":"lint","label":"Lint"},{"id":"unit","label":"Unit tests"},{"id":"e2e","label":"End to end"}]}},
 {"id":"t_secret","type":"system_notice","createdAt":"2026-07-12T10:07:00Z",
  "meta":{"fieldId":"sf1","secrets":[{"key":"api_token","name":"API token"},{"key":"region","name":"Region"}]}},
 {"id":"t_next","type":"system_notice","createdAt":"2026-07-12T10:07:30Z","text":"Deploy now?",
  "meta":{"questionId":"q2","prompt":"Deploy now?","multiSelect":false,
          "options":[{"id":"yes","label":"Yes"},{"id":"no","label":"No"}]}}
])";
    json.replace("@MULTI@", multiSelect ? "true" : "false");
    return decodeJSON<std::vector<TranscriptItem>>(QByteArrayView(json));
}

// A Tab stop of the transcript as "<row key> <accessible name>".
QString transcriptStop(ScreenRig &rig, const QWidget *focus)
{
    for (const QString &key : {u"t_q"_s, u"t_secret"_s, u"t_next"_s}) {
        QWidget *row = rig.list()->rowWidget(key);
        if (focus && row && (row == focus || row->isAncestorOf(focus)))
            return key + u' ' + focus->accessibleName();
    }
    return focus ? u"outside "_s + focus->accessibleName() : u"nothing"_s;
}

// The stops met pressing `key` `presses` times from `from`, `from` first.
QStringList walk(ScreenRig &rig, QWidget *from, Qt::Key key, qsizetype presses)
{
    from->setFocus(key == Qt::Key_Tab ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    UiHarness::flush();
    QStringList met{transcriptStop(rig, QApplication::focusWidget())};
    for (qsizetype i = 0; i < presses; ++i) {
        QTest::keyClick(QApplication::focusWidget(), key);
        UiHarness::flush();
        met.append(transcriptStop(rig, QApplication::focusWidget()));
    }
    return met;
}

} // namespace

// Tab goes through each block as it is drawn: a question's options, then its "Submit answers"; a
// secret block's fields, then its "Submit secrets"; then the next block. Shift+Tab goes the same
// way back. (The buttons were made before the options and fields: Tab met them first and left the
// block for the window's toolbar from the last option or field, so Tab and Return after typing a
// secret hid the sidebar.)
TEST_F(ConversationScreenTest, TabGoesThroughEachBlockAsDrawnAndOnToTheNext)
{
    struct Case {
        const char *name;
        bool multiSelect;
        QStringList order;
    };
    const Case cases[] = {
        {"a multiple-choice question",
         true,
         {u"t_q Lint"_s, u"t_q Unit tests"_s, u"t_q End to end"_s, u"t_q Submit answers"_s, u"t_secret API token"_s,
          u"t_secret Region"_s, u"t_secret Submit secrets"_s, u"t_next Yes"_s}},
        {"a single-choice question (answered by its option, no button)",
         false,
         {u"t_q Lint"_s, u"t_q Unit tests"_s, u"t_q End to end"_s, u"t_secret API token"_s, u"t_secret Region"_s,
          u"t_secret Submit secrets"_s, u"t_next Yes"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScreenRig rig(blocksTranscript(c.multiSelect));
        rig.showAndLoad();
        QApplication::setActiveWindow(rig.screen.get());
        ASSERT_TRUE(UiHarness::settle([&] { return rig.screen->isActiveWindow(); }));
        rig.list()->scrollToKey(u"t_q"_s, VexlorVirtualList::Align::Top, false);
        UiHarness::flush();
        QWidget *questionRow = rig.list()->rowWidget(u"t_q"_s);
        QWidget *secretRow = rig.list()->rowWidget(u"t_secret"_s);
        ASSERT_TRUE(questionRow && secretRow && rig.list()->rowWidget(u"t_next"_s));
        auto *question = questionRow->findChild<ClarifyingQuestionBlockView *>();
        ASSERT_TRUE(question);
        // The buttons are enabled: an option ticked, every secret typed.
        if (c.multiSelect)
            question->tapOption(u"unit"_s);
        for (QLineEdit *field : secretRow->findChildren<QLineEdit *>())
            QTest::keyClicks(field, u"s3cret"_s);
        UiHarness::flush();

        QAbstractButton *first = nullptr;
        QAbstractButton *last = nullptr;
        for (auto *button : questionRow->findChildren<QAbstractButton *>())
            if (button->accessibleName() == u"Lint"_s)
                first = button;
        for (auto *button : secretRow->findChildren<QAbstractButton *>())
            if (button->accessibleName() == u"Submit secrets"_s)
                last = button;
        ASSERT_TRUE(first && last);
        ASSERT_TRUE(last->isEnabled());

        const QStringList forward = walk(rig, first, Qt::Key_Tab, c.order.size() - 1);
        EXPECT_EQ(forward.join(u" | "_s).toStdString(), c.order.join(u" | "_s).toStdString()) << "Tab";

        const QStringList inBlocks = c.order.mid(0, c.order.size() - 1);
        QStringList backward = walk(rig, last, Qt::Key_Backtab, inBlocks.size() - 1);
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward.join(u" | "_s).toStdString(), inBlocks.join(u" | "_s).toStdString()) << "Shift+Tab";
    }
}

// A prompt, an answer many screens tall, and a question the agent waits on below it: only the rows
// around the view are laid out, yet Tab from the prompt reaches the question's first option, and
// Shift+Tab from there the prompt, each brought into view; the answer holds nothing to stop at.
TEST_F(ConversationScreenTest, TabReachesAQuestionPastAnAnswerTallerThanTheView)
{
    QString answer;
    for (int i = 1; i <= 300; ++i)
        answer += u"Step %1 of the migration went through without a problem.\\n\\n"_s.arg(i);
    const QByteArray json = R"([
 {"id":"t_user","type":"user_prompt","createdAt":"2026-07-12T10:01:00Z","text":"Migrate the store."},
 {"id":"t_long","type":"assistant_narrative","createdAt":"2026-07-12T10:01:10Z","text":"@ANSWER@"},
 {"id":"t_q","type":"system_notice","createdAt":"2026-07-12T10:06:30Z","text":"Deploy now?",
  "meta":{"questionId":"q1","prompt":"Deploy now?","multiSelect":false,
          "options":[{"id":"yes","label":"Yes"},{"id":"no","label":"No"}]}}
])";
    ScreenRig rig(decodeJSON<std::vector<TranscriptItem>>(QByteArray(json).replace("@ANSWER@", answer.toUtf8())));
    rig.showAndLoad();
    QApplication::setActiveWindow(rig.screen.get());
    ASSERT_TRUE(UiHarness::settle([&] { return rig.screen->isActiveWindow(); }));
    rig.list()->scrollToKey(u"t_user"_s, VexlorVirtualList::Align::Top, false);
    UiHarness::flush();
    QWidget *prompt = rig.list()->rowWidget(u"t_user"_s);
    ASSERT_TRUE(prompt);
    ASSERT_EQ(rig.list()->rowWidget(u"t_q"_s), nullptr) << "the question is laid out from the start";
    const auto stop = [&](const QWidget *focus) {
        for (const QString &key : {u"t_user"_s, u"t_long"_s, u"t_q"_s}) {
            QWidget *row = rig.list()->rowWidget(key);
            if (focus && row && (row == focus || row->isAncestorOf(focus)))
                return QString(key + u' ' + (focus == row ? QString() : focus->accessibleName()))
                    .trimmed()
                    .toStdString();
        }
        return focus ? "outside: " + focus->accessibleName().toStdString() : std::string("nothing");
    };
    const auto shown = [&](const QWidget *focus) {
        if (!focus || !rig.list()->viewport()->isAncestorOf(focus))
            return false;
        const QRect box(focus->mapTo(rig.list()->viewport(), QPoint()), focus->size());
        return rig.list()->viewport()->rect().contains(box);
    };

    prompt->setFocus(Qt::TabFocusReason);
    UiHarness::flush();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    UiHarness::flush();
    EXPECT_EQ(stop(QApplication::focusWidget()), "t_q Yes") << "Tab";
    EXPECT_TRUE(shown(QApplication::focusWidget())) << "Tab";

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    UiHarness::flush();
    EXPECT_EQ(stop(QApplication::focusWidget()), "t_user") << "Shift+Tab";
    EXPECT_TRUE(shown(QApplication::focusWidget())) << "Shift+Tab";
}

// ---- where the keyboard goes ----

namespace {

// A finished turn that offers two suggestions: nothing waits, so the pills show.
std::vector<TranscriptItem> pillsTranscript()
{
    const QByteArray json = R"([
 {"id":"t_user","type":"user_prompt","createdAt":"2026-07-12T10:01:00Z","text":"Tighten the list."},
 {"id":"t_assist","type":"assistant_narrative","createdAt":"2026-07-12T10:01:10Z","text":"Done."},
 {"id":"t_pills","type":"system_notice","createdAt":"2026-07-12T10:07:30Z",
  "meta":{"pills":[{"id":"pill_test","label":"Test","action":"Run a quick density test"},{"id":"pill_ship","label":"Ship"}]}}
])";
    return decodeJSON<std::vector<TranscriptItem>>(QByteArrayView(json));
}

// The shown, enabled button named `name` inside `root`.
QAbstractButton *shownButton(QWidget *root, const QString &name)
{
    if (!root)
        return nullptr;
    for (auto *button : root->findChildren<QAbstractButton *>())
        if (button->isVisible() && button->isEnabled() && button->accessibleName() == name)
            return button;
    return nullptr;
}

std::string describe(const QWidget *widget)
{
    if (!widget)
        return "nothing";
    return std::string(widget->metaObject()->className()) + " \"" + widget->accessibleName().toStdString() + "\"";
}

} // namespace

// Tab goes through the conversation as it stands on screen: the transcript, the suggestions under
// it, then the composer at the bottom (the composer, made first, came first), and every stop is
// named: the strip that scrolls the suggestions is not one.
TEST_F(ConversationScreenTest, TabGoesThroughTheTranscriptThenTheSuggestionsThenTheComposer)
{
    ScreenRig rig(pillsTranscript());
    rig.showAndLoad();
    QApplication::setActiveWindow(rig.screen.get());
    ASSERT_TRUE(UiHarness::settle([&] { return rig.screen->isActiveWindow(); }));
    auto *pills = rig.view()->findChild<SuggestionPillsBarView *>();
    ASSERT_TRUE(pills);
    ASSERT_TRUE(UiHarness::settle([&] { return pills->isVisible() && shownButton(pills, u"Test"_s); }));
    QWidget *composer = rig.view()->composer();
    ASSERT_TRUE(composer);

    // One Tab cycle from the transcript.
    rig.list()->setFocus(Qt::TabFocusReason);
    QList<QWidget *> cycle{rig.list()};
    for (int i = 0; i < 100; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        UiHarness::flush();
        QWidget *focus = QApplication::focusWidget();
        if (!focus || focus == rig.list())
            break;
        cycle.append(focus);
    }
    const auto region = [&](const QWidget *stop) {
        if (rig.list() == stop || rig.list()->isAncestorOf(stop))
            return 0;
        if (pills->isAncestorOf(stop))
            return 1;
        if (composer->isAncestorOf(stop))
            return 2;
        return 3;
    };
    QStringList met;
    QList<int> regions;
    for (const QWidget *stop : std::as_const(cycle)) {
        met << QString::number(region(stop)) + u' ' + QString::fromStdString(describe(stop));
        regions << region(stop);
    }
    EXPECT_TRUE(std::is_sorted(regions.cbegin(), regions.cend())) << met.join(u" | "_s).toStdString();
    EXPECT_TRUE(regions.contains(1) && regions.contains(2)) << met.join(u" | "_s).toStdString();
    for (const QWidget *stop : std::as_const(cycle)) {
        // As a reader hears it: a prompt row's name is made when asked, not kept on the widget.
        QAccessibleInterface *element = QAccessible::queryAccessibleInterface(const_cast<QWidget *>(stop));
        EXPECT_FALSE((element ? element->text(QAccessible::Name) : stop->accessibleName()).isEmpty())
            << "an unnamed stop: " << describe(stop);
        if (region(stop) == 1) {
            EXPECT_TRUE(qobject_cast<const QAbstractButton *>(stop)) << "a stop of the suggestions: " << describe(stop);
        }
    }
}

// After an answer, a submission or a suggestion sent from the keyboard, the keyboard stays in the
// conversation on one named element (Qt passed it on from the control that rested, through the
// window, to its first control). A question or a secret waits, so the prompt cannot take it: the
// transcript holds it, with its ring; a sent suggestion leaves the prompt alone too.
TEST_F(ConversationScreenTest, AfterAnAnswerASubmissionOrASuggestionTheFocusStaysOnTheTranscript)
{
    struct Case {
        const char *name;
        std::vector<TranscriptItem> transcript;
        QString row; // the row of the control; none for a pill
        QString control;
        std::function<void(ScreenRig &)> prepare;
        std::function<bool(ScreenRig &)> done;
    };
    const Case cases[] = {
        {"a single-choice option", blocksTranscript(false), u"t_q"_s, u"Lint"_s, [](ScreenRig &) {},
         [](ScreenRig &rig) { return !rig.recorder->answers.empty(); }},
        {"Submit answers", blocksTranscript(true), u"t_q"_s, u"Submit answers"_s,
         [](ScreenRig &rig) {
             rig.list()->rowWidget(u"t_q"_s)->findChild<ClarifyingQuestionBlockView *>()->tapOption(u"unit"_s);
         },
         [](ScreenRig &rig) { return !rig.recorder->answers.empty(); }},
        {"Submit secrets", blocksTranscript(false), u"t_secret"_s, u"Submit secrets"_s,
         [](ScreenRig &rig) {
             for (QLineEdit *field : rig.list()->rowWidget(u"t_secret"_s)->findChildren<QLineEdit *>())
                 QTest::keyClicks(field, u"s3cret"_s);
         },
         [](ScreenRig &rig) { return !rig.recorder->secretValues.empty(); }},
        {"a suggestion pill", pillsTranscript(), QString(), u"Test"_s, [](ScreenRig &) {},
         [](ScreenRig &rig) { return !rig.view()->findChild<SuggestionPillsBarView *>()->isVisible(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScreenRig rig(c.transcript);
        rig.showAndLoad();
        QApplication::setActiveWindow(rig.screen.get());
        ASSERT_TRUE(UiHarness::settle([&] { return rig.screen->isActiveWindow(); }));
        if (!c.row.isEmpty()) {
            rig.list()->scrollToKey(c.row, VexlorVirtualList::Align::Top, false);
            UiHarness::flush();
        }
        c.prepare(rig);
        UiHarness::flush();
        QWidget *root = c.row.isEmpty() ? static_cast<QWidget *>(rig.view()->findChild<SuggestionPillsBarView *>())
                                        : rig.list()->rowWidget(c.row);
        QAbstractButton *control = nullptr;
        ASSERT_TRUE(UiHarness::settle([&] { return (control = shownButton(root, c.control)); }));
        control->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), control);
        QTest::keyClick(control, Qt::Key_Space);
        ASSERT_TRUE(UiHarness::settle([&] { return c.done(rig); }));
        UiHarness::flush();
        EXPECT_EQ(QApplication::focusWidget(), rig.list())
            << "the focus is on " << describe(QApplication::focusWidget());
        EXPECT_TRUE(rig.list()->showsFocusRing()) << "keyboard focus shows its ring";
    }
}

// An answer or a submission sent from the keyboard that fails: the focus the transcript held while
// it went comes back to the control that sent it, with its ring, so the user can try again there.
TEST_F(ConversationScreenTest, AfterAFailedAnswerOrSubmissionTheFocusReturnsToTheControlThatSentIt)
{
    struct Case {
        const char *name;
        bool multiSelect;
        QString row;
        QString control;
        std::function<void(ScreenRig &)> prepare;
    };
    const Case cases[] = {
        {"a single-choice option", false, u"t_q"_s, u"Lint"_s, [](ScreenRig &rig) { rig.recorder->failAnswers = 1; }},
        {"Submit answers", true, u"t_q"_s, u"Submit answers"_s,
         [](ScreenRig &rig) {
             rig.recorder->failAnswers = 1;
             rig.list()->rowWidget(u"t_q"_s)->findChild<ClarifyingQuestionBlockView *>()->tapOption(u"unit"_s);
         }},
        {"Submit secrets", false, u"t_secret"_s, u"Submit secrets"_s,
         [](ScreenRig &rig) {
             rig.recorder->failSecrets = 1;
             for (QLineEdit *field : rig.list()->rowWidget(u"t_secret"_s)->findChildren<QLineEdit *>())
                 QTest::keyClicks(field, u"s3cret"_s);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScreenRig rig(blocksTranscript(c.multiSelect));
        rig.showAndLoad();
        QApplication::setActiveWindow(rig.screen.get());
        ASSERT_TRUE(UiHarness::settle([&] { return rig.screen->isActiveWindow(); }));
        rig.list()->scrollToKey(c.row, VexlorVirtualList::Align::Top, false);
        UiHarness::flush();
        c.prepare(rig);
        UiHarness::flush();
        QAbstractButton *control = nullptr;
        ASSERT_TRUE(
            UiHarness::settle([&] { return (control = shownButton(rig.list()->rowWidget(c.row), c.control)); }));
        control->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), control);
        QTest::keyClick(control, Qt::Key_Space);
        const auto failureShown = [&] {
            QWidget *row = rig.list()->rowWidget(c.row);
            if (!row)
                return false;
            auto *question = row->findChild<ClarifyingQuestionBlockView *>();
            auto *secret = row->findChild<SecretFieldBlockView *>();
            return (question && question->failureLabel()->isVisible()) ||
                   (secret && secret->failureLabel()->isVisible());
        };
        ASSERT_TRUE(UiHarness::settle(failureShown));
        EXPECT_TRUE(UiHarness::settle([&] {
            QAbstractButton *again = shownButton(rig.list()->rowWidget(c.row), c.control);
            return again && again->isEnabled() && QApplication::focusWidget() == again;
        })) << "the focus is on "
            << describe(QApplication::focusWidget());
        auto *focused = qobject_cast<VexlorButtonBase *>(QApplication::focusWidget());
        EXPECT_TRUE(focused && focused->showsFocusRing()) << "keyboard focus shows its ring";
    }
}

// A question that arrives while a suggestion holds the focus hides the suggestions: the focus goes
// to the question's first option, what unlocks the prompt, not to the transcript that holds it.
TEST_F(ConversationScreenTest, AQuestionThatHidesTheFocusedSuggestionTakesTheFocusToItsFirstOption)
{
    ScreenRig rig(pillsTranscript());
    rig.showAndLoad();
    QApplication::setActiveWindow(rig.screen.get());
    ASSERT_TRUE(UiHarness::settle([&] { return rig.screen->isActiveWindow(); }));
    auto *pills = rig.view()->findChild<SuggestionPillsBarView *>();
    QAbstractButton *pill = nullptr;
    ASSERT_TRUE(UiHarness::settle([&] { return pills && (pill = shownButton(pills, u"Test"_s)); }));
    pill->setFocus(Qt::TabFocusReason);
    UiHarness::flush();

    rig.store()->ingest(event(EventType::transcriptItem, obj(R"({"type":"clarifying_question","itemId":"t_q",
        "text":"Which checks?","questionId":"q1","prompt":"Which checks?","multiSelect":false,
        "options":[{"id":"lint","label":"Lint"},{"id":"unit","label":"Unit tests"}]})"),
                              u"ev_q"_s, u"2099-01-01T00:00:00Z"_s, u"sess_1"_s));
    rig.store()->ingest(event(EventType::sessionStatus, obj(R"({"lifecycleStatus":"awaiting_question"})"),
                              u"ev_waits"_s, u"2099-01-01T00:00:01Z"_s, u"sess_1"_s));
    ASSERT_EQ(rig.store()->interactionGate(), ConversationInteractionGate::awaitingQuestion);
    ASSERT_TRUE(UiHarness::settle([&] { return !pills->isVisible(); }));
    EXPECT_TRUE(UiHarness::settle([&] {
        QWidget *focus = QApplication::focusWidget();
        return focus && focus == shownButton(rig.list()->rowWidget(u"t_q"_s), u"Lint"_s);
    })) << "the focus is on "
        << describe(QApplication::focusWidget());
}

// A question that is the only thing waiting: once its answer has gone through, the prompt takes
// input again and the focus the transcript held for it.
TEST_F(ConversationScreenTest, OnceTheLastQuestionIsAnsweredThePromptTakesTheFocus)
{
    QByteArray json = R"([
 {"id":"t_q","type":"system_notice","createdAt":"2026-07-12T10:06:30Z","text":"Which checks?",
  "meta":{"questionId":"q1","prompt":"Which checks?","multiSelect":false,
          "options":[{"id":"lint","label":"Lint"},{"id":"unit","label":"Unit tests"}]}}
])";
    ScreenRig rig(decodeJSON<std::vector<TranscriptItem>>(QByteArrayView(json)));
    rig.showAndLoad();
    QApplication::setActiveWindow(rig.screen.get());
    ASSERT_TRUE(UiHarness::settle([&] { return rig.screen->isActiveWindow(); }));
    QAbstractButton *option = nullptr;
    ASSERT_TRUE(UiHarness::settle([&] { return (option = shownButton(rig.list()->rowWidget(u"t_q"_s), u"Lint"_s)); }));
    ASSERT_FALSE(rig.view()->composer()->promptField()->isEnabled()) << "the question holds the prompt";
    option->setFocus(Qt::TabFocusReason);
    QTest::keyClick(option, Qt::Key_Space);
    EXPECT_TRUE(UiHarness::settle([&] { return QApplication::focusWidget() == rig.view()->composer()->promptField(); }))
        << "the focus is on " << describe(QApplication::focusWidget());
}

// A secret field reads as every secret field of the app, a password text that can be edited and
// tells only whether it holds something; and text put in it otherwise than by typing (an
// assistive technology setting the field's text) counts as typed: "Submit secrets" sends it.
TEST_F(ConversationScreenTest, ASecretFieldReadsAsAPasswordAndTakesTextSetThroughItsInterface)
{
    ScreenRig rig(blocksTranscript(false));
    rig.showAndLoad();
    rig.list()->scrollToKey(u"t_secret"_s, VexlorVirtualList::Align::Top, false);
    UiHarness::flush();
    QWidget *row = rig.list()->rowWidget(u"t_secret"_s);
    ASSERT_TRUE(row);
    const QList<QLineEdit *> fields = row->findChildren<QLineEdit *>();
    ASSERT_EQ(fields.size(), 2);
    for (QLineEdit *field : fields) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(field);
        ASSERT_TRUE(iface);
        EXPECT_EQ(iface->role(), QAccessible::EditableText);
        EXPECT_TRUE(iface->state().editable);
        EXPECT_TRUE(iface->state().passwordEdit);
        // What Qt's editable text does for a bus client: the field's text, set.
        field->setText(u"set-by-reader"_s);
        EXPECT_FALSE(iface->text(QAccessible::Value).contains(u"set-by-reader"_s));
        EXPECT_EQ(iface->text(QAccessible::Description), u"Entered"_s);
    }
    UiHarness::flush();
    QAbstractButton *submit = shownButton(rig.list()->rowWidget(u"t_secret"_s), u"Submit secrets"_s);
    ASSERT_TRUE(submit) << "the button waits for text that was never typed";
    QTest::mouseClick(submit, Qt::LeftButton);
    ASSERT_TRUE(UiHarness::settle([&] { return !rig.recorder->secretValues.empty(); }));
    EXPECT_EQ(rig.recorder->secretValues.front().at(u"api_token"_s), u"set-by-reader"_s);
    EXPECT_EQ(rig.recorder->secretValues.front().at(u"region"_s), u"set-by-reader"_s);
}
