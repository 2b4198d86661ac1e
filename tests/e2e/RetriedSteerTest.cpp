// The composed app against a control plane that keeps its idempotency keys as a service does: a
// prompt that steers a running session is admitted, but its answer is cut off on the way back.
// While the conversation cannot read the log, the retries that follow repeat that very request, so
// the prompt is admitted once, and the user never reads of keys. Once the conversation shows the
// prompt admitted, the send is done: the draft and its footnote clear, and nothing goes out again.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/screens/session/ComposerView.h"
#include "VexlorOS/sessions/ComposerStore.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include <iostream>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using namespace vexlor::test;

// Named, not anonymous: the e2e files compile in batches, where names of other files would clash.
namespace retried_steer {

const QString projectId = u"ws_steer"_s;
const QString sessionId = u"ses_steer"_s;
const QString title = u"Speed up the build"_s;
const QString working = u"Caching the compiler output."_s;

void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Steer"_s));
    controlPlane.putSession(session(sessionId, projectId, title, LifecycleStatusParent::busy));
    controlPlane.setTranscript(
        sessionId, {item(u"p_1"_s, TranscriptItemType::userPrompt, u"Make the build faster"_s, timestamp(1)),
                    item(u"n_1"_s, TranscriptItemType::assistantNarrative, working, timestamp(2))});
    controlPlane.compareKeyedRequests(true);
    // An interrupt ends the running turn: the session is idle until a prompt starts the next one.
    controlPlane.route("session.interrupt", [&controlPlane](const ControlPlaneRequest &) {
        Session stopped = *controlPlane.session(sessionId);
        stopped.lifecycleStatus = LifecycleStatusParent::idle;
        stopped.listSignal = ListSignal::old;
        controlPlane.putSession(stopped);
        return ScriptedResponse::json(200, encodeJSON(stopped).toStdString());
    });
}

class RetriedSteer : public LiveAppTest {
protected:
    RetriedSteer() : LiveAppTest(&seed) {}

    // Opens the running session from the sidebar until its composer knows the session runs (a send
    // steers it), and hands over the prompt field and the composer's store.
    bool openWhileWorking(QPointer<QPlainTextEdit> &field, QPointer<ComposerStore> &composer)
    {
        if (!app->openSessionFromSidebar(title) || !eventually([&] { return app->shows(working); }))
            return false;
        return eventually([&] {
            ComposerView *view = app->composer();
            composer = view ? view->store() : nullptr;
            field = view ? view->findChild<QPlainTextEdit *>(u"composer.prompt"_s) : nullptr;
            return field && field->isEnabled() && composer && composer->sessionStatus() &&
                   composer->sessionStatus()->isInterruptible;
        });
    }

    size_t admissions() const
    {
        size_t count = 0;
        for (const EventEnvelope &event : controlPlane.events())
            count += event.type == EventType::promptAdmitted && event.sessionId == sessionId;
        return count;
    }
};

TEST_F(RetriedSteer, ACutOffSteerRetriedTwiceIsAdmittedOnceAndNoKeyErrorShows)
{
    QPointer<QPlainTextEdit> field;
    QPointer<ComposerStore> composer;
    ASSERT_TRUE(openWhileWorking(field, composer));
    const QString draft = u"Skip the docs step"_s;
    field->setFocus();
    QTest::keyClicks(field, draft);
    ASSERT_EQ(field->toPlainText(), draft);

    // Admitted, and the answer is lost on its way back, while the conversation is cut off from
    // the log (no stream, no page, no replay): nothing tells the composer its prompt went in.
    controlPlane.refuseStreams(1000);
    controlPlane.closeStreams();
    for (const char *reader : {"session.transcript.get", "session.events.replay", "events.replay"})
        controlPlane.failNext(reader, {.status = 503, .times = 1000});
    controlPlane.failNext("session.prompt", {.cutOffAnswer = true});
    // The send and the session fetch after it are over.
    auto settled = [&] {
        ComposerView *view = app->composer();
        return view && !view->sendPending() && composer && !composer->phase().isBusy();
    };
    auto footnote = [&] { return composer ? composer->footnote().value_or(QString()) : QString(); };
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(
        eventually([&] { return controlPlane.count("session.prompt") == 1 && settled() && !footnote().isEmpty(); }));
    std::cout << "after the cut-off answer: " << footnote().toStdString() << "\n";
    EXPECT_EQ(field->toPlainText(), draft) << "the draft is kept";
    EXPECT_EQ(admissions(), 1u);

    // Send again: the same request, so the service's stored answer comes back.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return controlPlane.count("session.prompt") == 2 && settled(); }));
    std::cout << "after the first retry: " << footnote().toStdString() << "\n";
    EXPECT_FALSE(app->shows(u"Idempotency"_s)) << footnote().toStdString();

    // Once the service has forgotten the key, a send that still finds the draft must not make it
    // a second prompt.
    controlPlane.forgetIdempotencyKeys();
    const size_t promptsBefore = controlPlane.count("session.prompt");
    if (field)
        QTest::keyClick(field, Qt::Key_Return);
    // A send starts at once: once the composer is settled, what went out (if anything) is back.
    ASSERT_TRUE(eventually(settled));
    std::cout << "prompts sent by the last Return: " << controlPlane.count("session.prompt") - promptsBefore << "\n";

    EXPECT_EQ(admissions(), 1u) << "the prompt was admitted more than once";
    EXPECT_FALSE(app->shows(u"Idempotency"_s)) << footnote().toStdString();
    EXPECT_TRUE(!field || field->toPlainText().isEmpty()) << "the admitted draft is still in the composer";
    const std::vector<ControlPlaneRequest> prompts = controlPlane.requests("session.prompt");
    ASSERT_GE(prompts.size(), 2u);
    for (const ControlPlaneRequest &prompt : prompts) {
        EXPECT_EQ(prompt.idempotencyKey(), prompts[0].idempotencyKey());
        EXPECT_NE(prompt.raw.body.find("\"steer\""), std::string::npos) << prompt.raw.body;
    }
    EXPECT_EQ(controlPlane.count("session.interrupt"), 1u) << "the turn our prompt started was stopped again";
}

TEST_F(RetriedSteer, ACutOffSteerEndsAsSentOnceTheConversationShowsItsPrompt)
{
    QPointer<QPlainTextEdit> field;
    QPointer<ComposerStore> composer;
    ASSERT_TRUE(openWhileWorking(field, composer));
    const QString draft = u"Skip the docs step"_s;
    field->setFocus();
    QTest::keyClicks(field, draft);
    ASSERT_EQ(field->toPlainText(), draft);

    // Admitted (the stream brings its "prompt.admitted"), and the answer is lost on its way back.
    controlPlane.failNext("session.prompt", {.cutOffAnswer = true});
    auto settled = [&] {
        ComposerView *view = app->composer();
        return view && !view->sendPending() && composer && !composer->phase().isBusy();
    };
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(eventually([&] {
        return controlPlane.count("session.prompt") == 1 && settled() && field && field->toPlainText().isEmpty() &&
               composer && !composer->footnote();
    })) << "draft ["
        << (field ? field->toPlainText().toStdString() : std::string()) << "], footnote ["
        << (composer ? composer->footnote().value_or(QString()).toStdString() : std::string()) << "]";
    EXPECT_TRUE(eventually([&] { return app->shows(draft); })) << "the conversation shows the prompt";

    // The service's key window passes; a Return finds nothing to send.
    controlPlane.forgetIdempotencyKeys();
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(eventually(settled));
    // The stream and the pages have had their say: a prompt that went out would have come back.
    ASSERT_TRUE(eventually([&] { return app->shows(draft); }));
    EXPECT_EQ(controlPlane.count("session.prompt"), 1u);
    EXPECT_EQ(admissions(), 1u) << "the prompt was admitted more than once";
    EXPECT_FALSE(composer && composer->footnote()) << composer->footnote().value_or(QString()).toStdString();
    EXPECT_EQ(controlPlane.count("session.interrupt"), 1u);
}

// The steer's prompt is admitted, its answer breaks off, and the stream misses the admission (its
// event is logged but never sent): the interrupt left the session idle, so no catch-up reads a
// page either. The composer asks the conversation for one page before it calls the send failed;
// the page shows the prompt under the send's key, so the send is done: the draft clears, the
// prompt shows once, and a Return after the service's key window sends nothing again.
TEST_F(RetriedSteer, ACutOffSteerWhoseAdmissionTheStreamMissedIsFoundOnThePage)
{
    QPointer<QPlainTextEdit> field;
    QPointer<ComposerStore> composer;
    ASSERT_TRUE(openWhileWorking(field, composer));

    // A service that admits whatever comes (as once it has forgotten a key), and whose stream
    // never carries the admission: only the log and the transcript page know of it.
    controlPlane.route("session.prompt", [this](const ControlPlaneRequest &request) {
        const PromptAdmitRequest body =
            decodeJSON<PromptAdmitRequest>(QByteArrayView(request.raw.body.data(), qsizetype(request.raw.body.size())));
        const QString messageId = body.messageId.value_or(QString());
        TranscriptItem prompt =
            ControlPlaneData::item(u"tr_"_s + messageId + u"_"_s + QString::number(admissions()),
                                   TranscriptItemType::userPrompt, body.text, ControlPlaneData::timestamp(30));
        prompt.meta = JSONObject{{u"messageId"_s, JSONValue(messageId)}};
        controlPlane.storeTranscriptItem(sessionId, prompt);
        const EventEnvelope admitted = controlPlane.logEvent(
            EventType::promptAdmitted, sessionId,
            JSONObject{{u"messageId"_s, JSONValue(messageId)}, {u"text"_s, JSONValue(body.text)}});
        PromptAdmitReceipt receipt;
        receipt.messageId = messageId;
        receipt.sessionId = sessionId;
        receipt.seq = admitted.durable ? admitted.durable->seq : 0;
        receipt.delivery = body.delivery;
        return ScriptedResponse::json(200, encodeJSON(receipt).toStdString());
    });
    controlPlane.failNext("session.prompt", {.cutOffAnswer = true});

    const QString draft = u"Skip the docs step"_s;
    field->setFocus();
    QTest::keyClicks(field, draft);
    ASSERT_EQ(field->toPlainText(), draft);
    auto settled = [&] {
        ComposerView *view = app->composer();
        return view && !view->sendPending() && composer && !composer->phase().isBusy();
    };
    auto footnote = [&] { return composer ? composer->footnote().value_or(QString()) : QString(); };
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return controlPlane.count("session.prompt") == 1 && settled(); }));
    EXPECT_TRUE(eventually([&] { return field && field->toPlainText().isEmpty() && footnote().isEmpty(); }))
        << "draft [" << (field ? field->toPlainText().toStdString() : std::string()) << "], footnote ["
        << footnote().toStdString() << "]";
    EXPECT_TRUE(eventually([&] { return app->countShown(draft) == 1; }))
        << "the prompt shows " << app->countShown(draft) << " times";

    // The service's key window passes; a Return finds nothing to send.
    controlPlane.forgetIdempotencyKeys();
    if (field)
        QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(eventually(settled));
    EXPECT_EQ(controlPlane.count("session.prompt"), 1u);
    EXPECT_EQ(admissions(), 1u) << "the prompt was admitted more than once";
    EXPECT_EQ(app->countShown(draft), 1);
    EXPECT_FALSE(composer && composer->footnote()) << footnote().toStdString();
    EXPECT_EQ(controlPlane.count("session.interrupt"), 1u);
}

} // namespace retried_steer
