// The composed app against a control plane on this machine: a session opened from the sidebar
// follows its live stream, answers go out once, switching sessions moves the one stream, a
// dropped stream comes back by itself, and a refused prompt keeps the draft and its key.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/client/SessionStreamCoordinator.h"
#include "VexlorOS/screens/session/ComposerView.h"
#include "VexlorOS/sessions/ComposerStore.h"
#include "VexlorOS/shell/RootShellView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include <iostream>
#include <set>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

const QString projectId = u"ws_shop"_s;
const QString sessionA = u"ses_a"_s;
const QString sessionB = u"ses_b"_s;
const QString titleA = u"Fix the login page"_s;
const QString titleB = u"Speed up the search"_s;
const QString sessionC = u"ses_c"_s;
const QString titleC = u"Tidy the checkout"_s;
const QString saidInC = u"The checkout total rounds twice."_s;
const QString saidLastInC = u"Both roundings are gone now."_s;

JSONObject narrative(const QString &itemId, const QString &text)
{
    return JSONObject{{u"itemId"_s, JSONValue(itemId)}, {u"text"_s, JSONValue(text)}};
}

// One project with two idle sessions, each with a prompt and a reply, and a third whose reply is
// in its event log: streamed in two pieces and ended without its text, then a second reply the
// transcript does not hold yet.
void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Shop"_s));
    Session a = session(sessionA, projectId, titleA);
    Session b = session(sessionB, projectId, titleB);
    b.updatedAt = timestamp(90);
    controlPlane.putSession(a);
    controlPlane.putSession(b);
    controlPlane.putSession(session(sessionC, projectId, titleC));
    controlPlane.setTranscript(sessionC,
                               {item(u"c1"_s, TranscriptItemType::userPrompt, u"Check the total"_s, timestamp(65))});
    // The control plane keeps the streamed text as the narrative's transcript item.
    const QString itemId = u"n_checkout"_s;
    controlPlane.emitEvent(EventType::assistantTextStart, sessionC, JSONObject{{u"itemId"_s, JSONValue(itemId)}});
    controlPlane.emitEvent(EventType::assistantTextDelta, sessionC, narrative(itemId, u"The checkout total "_s));
    controlPlane.emitEvent(EventType::assistantTextDelta, sessionC, narrative(itemId, u"rounds twice."_s));
    controlPlane.emitEvent(EventType::assistantTextEnd, sessionC, JSONObject{{u"itemId"_s, JSONValue(itemId)}});
    JSONObject last = narrative(u"n_after"_s, saidLastInC);
    last[u"transcriptType"_s] = JSONValue(u"assistant_narrative"_s);
    controlPlane.emitEvent(EventType::transcriptItem, sessionC, std::move(last));
    controlPlane.setTranscript(
        sessionA,
        {item(u"a1"_s, TranscriptItemType::userPrompt, u"The login page rejects good passwords"_s, timestamp(61)),
         item(u"a2"_s, TranscriptItemType::assistantNarrative, u"Looking at the password check."_s, timestamp(62))});
    controlPlane.setTranscript(
        sessionB, {item(u"b1"_s, TranscriptItemType::userPrompt, u"Search takes seconds"_s, timestamp(63)),
                   item(u"b2"_s, TranscriptItemType::assistantNarrative, u"Profiling the query."_s, timestamp(64))});
}

QString queryOf(const ControlPlaneRequest &request, const char *name)
{
    auto it = request.query.find(name);
    return it == request.query.end() ? QString() : QString::fromStdString(it->second);
}

// The widget of `root` with this accessible name, shown; null when there is none.
template <class T = QWidget> T *shownNamed(QWidget *root, const QString &name)
{
    for (T *widget : root->findChildren<T *>())
        if (widget->isVisible() && widget->accessibleName() == name)
            return widget;
    return nullptr;
}

class LiveConversation : public LiveAppTest {
protected:
    LiveConversation() : LiveAppTest(&seed) {}

    // Opens a session from the sidebar and waits until its transcript shows and its stream is open.
    void open(const QString &title, const QString &sessionId, const QString &shownText)
    {
        ASSERT_TRUE(app->openSessionFromSidebar(title));
        ASSERT_TRUE(eventually([&] { return app->shows(shownText); })) << "the transcript of " << title.toStdString();
        ASSERT_TRUE(eventually([&] { return controlPlane.openStreamsFor(sessionId) == 1; }))
            << "no stream of " << sessionId.toStdString() << " opened";
    }
};

TEST_F(LiveConversation, AnOpenSessionShowsLiveEventsAndSendsOneAnswer)
{
    ASSERT_TRUE(eventually([&] { return app->sessionRow(titleA) && app->sessionRow(titleB); }));
    // Start-up is over once the sidebar lists the sessions: each list was asked for once.
    const std::vector<ControlPlaneRequest> atStart = controlPlane.requests();
    std::map<std::string, int> listLoads;
    for (const ControlPlaneRequest &request : atStart)
        if (request.raw.method == "GET" && request.operationId != "events.stream")
            ++listLoads[request.operationId + " " + request.raw.target];
    std::cout << "requests at start:\n" << controlPlane.describeCounts() << std::flush;
    for (const auto &[request, times] : listLoads)
        EXPECT_EQ(times, 1) << request << " was asked for " << times << " times at start";

    const size_t beforeOpening = controlPlane.requests().size();
    open(titleA, sessionA, u"Looking at the password check."_s);

    controlPlane.emitEvent(EventType::assistantTextDelta, sessionA, narrative(u"n_live"_s, u"The hash compare is "_s));
    controlPlane.emitEvent(EventType::assistantTextDelta, sessionA, narrative(u"n_live"_s, u"case sensitive."_s));
    EXPECT_TRUE(eventually([&] { return app->shows(u"The hash compare is case sensitive."_s); }, 10s));

    askWhichBranch(controlPlane, sessionA);
    ASSERT_TRUE(eventually([&] { return app->shows(u"Which branch should I push to?"_s); }, 10s));

    QWidget *option = nullptr;
    ASSERT_TRUE(eventually([&] {
        option = shownNamed<QAbstractButton>(app->window(), u"fix-login"_s);
        return option && option->isEnabled();
    }));
    QTest::mouseClick(option, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return controlPlane.count("session.question.answer") >= 1; }));
    // Something that comes after the answer: a reply streamed once the question is settled.
    controlPlane.emitEvent(EventType::assistantTextDelta, sessionA,
                           narrative(u"n_after"_s, u"Pushing to fix-login."_s));
    ASSERT_TRUE(eventually([&] { return app->shows(u"Pushing to fix-login."_s); }, 10s));

    const std::vector<ControlPlaneRequest> answers = controlPlane.requests("session.question.answer");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].pathParameters.at("sessionId"), sessionA.toStdString());
    EXPECT_FALSE(answers[0].idempotencyKey().empty());
    EXPECT_NE(answers[0].raw.body.find("fix"), std::string::npos) << answers[0].raw.body;

    // One stream, scoped to the session, since it was opened.
    int streamsAfterOpening = 0;
    const std::vector<ControlPlaneRequest> all = controlPlane.requests();
    for (size_t i = beforeOpening; i < all.size(); ++i)
        if (all[i].operationId == "events.stream") {
            ++streamsAfterOpening;
            EXPECT_EQ(queryOf(all[i], "aggregateId"), sessionA) << all[i].raw.target;
        }
    EXPECT_EQ(streamsAfterOpening, 1);
}

TEST_F(LiveConversation, AFirstOpeningShowsANarrativeWhoseLogEndedItWithoutTextOnce)
{
    // The transcript holds the narrative; the log, replayed from its first event, made it too.
    ASSERT_TRUE(app->openSessionFromSidebar(titleC));
    ASSERT_TRUE(eventually([&] { return app->shows(saidInC); }));
    // The last reply is in the log only: once it shows, the whole replay is in.
    ASSERT_TRUE(eventually([&] { return app->shows(saidLastInC); }));
    EXPECT_EQ(app->countShown(saidInC), 1);
    EXPECT_FALSE(app->shows(u"rounds twice.The checkout"_s)) << "the replay grew the stored text again";
}

TEST_F(LiveConversation, TenSwitchesLeaveOneStreamOnTheLastSession)
{
    const struct {
        QString title, id, text;
    } sessions[2] = {{titleA, sessionA, u"Looking at the password check."_s},
                     {titleB, sessionB, u"Profiling the query."_s}};
    for (int i = 0; i < 10; ++i) {
        const auto &next = sessions[(i + 1) % 2]; // B, A, B, … ending on A
        const size_t before = controlPlane.streamRequestsFor(next.id).size();
        ASSERT_TRUE(app->openSessionFromSidebar(next.title)) << "switch " << i + 1;
        ASSERT_TRUE(eventually([&] { return controlPlane.streamRequestsFor(next.id).size() > before; }))
            << "switch " << i + 1 << " opened no stream of " << next.id.toStdString();
        ASSERT_TRUE(eventually([&] { return app->shows(next.text); })) << "switch " << i + 1;
    }
    const auto &last = sessions[10 % 2];
    ASSERT_TRUE(eventually([&] {
        return controlPlane.openStreams() == 1 && controlPlane.openStreamsFor(last.id) == 1;
    })) << "streams still open: "
        << controlPlane.openStreams();
    ASSERT_TRUE(app->environment()->streamCoordinator()->activeScope().has_value());
    EXPECT_EQ(*app->environment()->streamCoordinator()->activeScope(),
              SessionStreamCoordinator::Scope::session(last.id));

    controlPlane.emitEvent(EventType::assistantTextDelta, last.id, narrative(u"n_tenth"_s, u"Still here after ten."_s));
    EXPECT_TRUE(eventually([&] { return app->shows(u"Still here after ten."_s); }, 10s));
    EXPECT_EQ(controlPlane.openStreams(), 1u);

    // Leaving the conversations gives the stream back to the sidebar: every screen of the ten
    // switches let go of its session, and the one stream left is the sidebar's, for every project.
    auto *newAgent = app->window()->findChild<QAbstractButton *>(u"sidebar.newAgent"_s);
    ASSERT_NE(newAgent, nullptr);
    QTest::mouseClick(newAgent, Qt::LeftButton);
    const SessionStreamCoordinator *coordinator = app->environment()->streamCoordinator();
    EXPECT_TRUE(eventually([&] {
        return coordinator->activeScope() == SessionStreamCoordinator::Scope::inbox() &&
               controlPlane.openStreams() == 1 && controlPlane.openStreamsFor(sessionA) == 0 &&
               controlPlane.openStreamsFor(sessionB) == 0;
    })) << "streams open: "
        << controlPlane.openStreams() << ", of " << sessionA.toStdString() << ": "
        << controlPlane.openStreamsFor(sessionA) << ", of " << sessionB.toStdString() << ": "
        << controlPlane.openStreamsFor(sessionB) << "; the coordinator's scope is "
        << (coordinator->activeScope() ? (coordinator->activeScope()->asSession() ? "a session" : "an inbox") : "none");
    const std::vector<ControlPlaneRequest> streams = controlPlane.requests("events.stream");
    ASSERT_FALSE(streams.empty());
    EXPECT_TRUE(queryOf(streams.back(), "aggregateId").isEmpty()) << streams.back().raw.target;
}

TEST_F(LiveConversation, ADroppedStreamComesBackByItselfAndMissesNothing)
{
    constexpr std::chrono::milliseconds retryHint = 200ms;
    controlPlane.setRetryHint(retryHint);
    open(titleA, sessionA, u"Looking at the password check."_s);
    controlPlane.emitEvent(EventType::assistantTextDelta, sessionA, narrative(u"n_before"_s, u"Before the drop."_s));
    ASSERT_TRUE(eventually([&] { return app->shows(u"Before the drop."_s); }, 10s));

    const size_t streamsBefore = controlPlane.streamRequestsFor(sessionA).size();
    controlPlane.refuseStreams(2);
    controlPlane.closeStreams();
    controlPlane.emitEvent(EventType::assistantTextDelta, sessionA, narrative(u"n_gap"_s, u"Said while away."_s));
    // Two refused reopens, then one that holds: no activation, no user action in between.
    ASSERT_TRUE(eventually([&] { return controlPlane.openStreamsFor(sessionA) == 1; }, 60s))
        << "the stream never came back; stream requests: "
        << controlPlane.streamRequestsFor(sessionA).size() - streamsBefore;
    const std::vector<ControlPlaneRequest> reopens = controlPlane.streamRequestsFor(sessionA);
    ASSERT_GE(reopens.size(), streamsBefore + 3);
    const ControlPlaneRequest &held = reopens.back();
    // Each refused reopen makes the next pause longer: after two refusals the wait is well beyond
    // the interval the server asked for. A lower bound only, which a busy machine cannot break.
    const auto lastPause =
        std::chrono::duration_cast<std::chrono::milliseconds>(held.at - reopens[reopens.size() - 2].at);
    EXPECT_GE(lastPause, 2 * retryHint) << "the pause did not grow: the held reopen came " << lastPause.count()
                                        << " ms after the refused one before it";
    EXPECT_TRUE(held.query.count("afterSeq") || held.raw.hasHeader("Last-Event-ID"))
        << "the reopen did not resume: " << held.raw.target;
    controlPlane.emitEvent(EventType::assistantTextDelta, sessionA,
                           narrative(u"n_after"_s, u"Said after the return."_s));

    ASSERT_TRUE(eventually([&] { return app->shows(u"Said after the return."_s); }, 10s));
    ASSERT_TRUE(eventually([&] { return app->shows(u"Said while away."_s); }, 10s));
    EXPECT_EQ(app->countShown(u"Before the drop."_s), 1);
    EXPECT_EQ(app->countShown(u"Said while away."_s), 1);
    EXPECT_EQ(app->countShown(u"Said after the return."_s), 1);
}

TEST_F(LiveConversation, APromptRefusedWith503KeepsItsDraftAndItsKey)
{
    ASSERT_TRUE(eventually([&] { return app->sessionRow(titleA) != nullptr; }));
    QAbstractButton *newSession = nullptr;
    ASSERT_TRUE(eventually([&] {
        newSession = app->window()->findChild<QAbstractButton *>(u"sidebar.newSession."_s + projectId);
        return newSession != nullptr;
    }));
    QTest::mouseClick(newSession, Qt::LeftButton);

    QPointer<QPlainTextEdit> field;
    ASSERT_TRUE(eventually([&] {
        ComposerView *composer = app->readyStartComposer();
        field = composer ? composer->findChild<QPlainTextEdit *>(u"composer.prompt"_s) : nullptr;
        return field && field->isEnabled();
    }));
    const QString draft = u"Add a README for the shop"_s;
    field->setFocus();
    QTest::keyClicks(field, draft);
    ASSERT_EQ(field->toPlainText(), draft);

    controlPlane.failNext("session.prompt", {.status = 503});
    auto sendButton = [&]() -> QAbstractButton * {
        ComposerView *composer = app->composer();
        return composer ? composer->findChild<QAbstractButton *>(u"composer.send"_s) : nullptr;
    };
    ASSERT_TRUE(eventually([&] { return sendButton() && sendButton()->isEnabled(); }));
    QTest::mouseClick(sendButton(), Qt::LeftButton);
    QWidget *footnote = nullptr;
    ASSERT_TRUE(eventually([&] {
        ComposerView *composer = app->composer();
        footnote = composer ? composer->findChild<QWidget *>(u"composer.status"_s) : nullptr;
        const std::optional<QString> said =
            composer && composer->store() ? composer->store()->footnote() : std::nullopt;
        return footnote && footnote->isVisible() && said && visibleTexts(footnote).contains(*said);
    }));
    std::cout << "footnote: " << visibleTexts(footnote).join(u" | "_s).toStdString() << "\n";
    EXPECT_EQ(controlPlane.count("session.prompt"), 1u);
    EXPECT_EQ(field->toPlainText(), draft);

    ASSERT_TRUE(eventually([&] { return sendButton() && sendButton()->isEnabled(); }));
    QTest::mouseClick(sendButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return controlPlane.count("session.prompt") == 2; }));
    // The retry went through: the draft is gone from the composer that sent it.
    ASSERT_TRUE(eventually([&] { return !field || field->toPlainText().isEmpty(); }));

    const std::vector<ControlPlaneRequest> prompts = controlPlane.requests("session.prompt");
    EXPECT_FALSE(prompts[0].idempotencyKey().empty());
    EXPECT_EQ(prompts[0].idempotencyKey(), prompts[1].idempotencyKey());
    EXPECT_EQ(prompts[0].pathParameters.at("sessionId"), prompts[1].pathParameters.at("sessionId"));
    EXPECT_EQ(controlPlane.count("session.create"), 1u);
    EXPECT_EQ(controlPlane.createdSessions().size(), 1u);
}

} // namespace
