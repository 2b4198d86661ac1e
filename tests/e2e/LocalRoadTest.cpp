// The local road: a project bound to a folder on this computer, a session started there from the
// start pane, the runner that claims it, and a chat-completions service on this machine whose
// model writes a file with a tool and then answers.

#include "tests/e2e/LiveAppRig.h"
#include "tests/e2e/LocalRunnerTrace.h"

#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/local_runtime/LocalAgentEngine.h"
#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/screens/session/ComposerView.h"
#include "VexlorOS/shell/RootShellView.h"

#include "tests/support/FakeChatServer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <iostream>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using namespace vexlor::test;

namespace local_road_test {

namespace {

const QString projectId = u"ws_local"_s;

size_t indexOf(const std::vector<std::pair<qint64, std::string>> &events, const std::string &what, size_t from = 0)
{
    for (size_t i = from; i < events.size(); ++i)
        if (events[i].second == what)
            return i;
    return events.size();
}

// Starts a session on this computer from the project's start pane and types the prompt; `send` is
// the composer's send button, enabled.
void typeLocalPrompt(LiveApp &app, const QString &prompt, QAbstractButton **send)
{
    QAbstractButton *newSession = nullptr;
    ASSERT_TRUE(eventually([&] {
        newSession = app.window()->findChild<QAbstractButton *>(u"sidebar.newSession."_s + projectId);
        return newSession && newSession->isVisible();
    }));
    QTest::mouseClick(newSession, Qt::LeftButton);

    QPointer<ComposerView> composer;
    ASSERT_TRUE(eventually([&] {
        composer = app.readyStartComposer();
        return composer && composer->findChild<QAbstractButton *>(u"composer.runtime"_s);
    }));
    QTest::mouseClick(composer->findChild<QAbstractButton *>(u"composer.runtime"_s), Qt::LeftButton);
    QAction *here = nullptr;
    ASSERT_TRUE(eventually([&] {
        auto *menu = composer->findChild<QMenu *>(u"composer.runtimeMenu"_s);
        for (QAction *action : menu ? menu->actions() : QList<QAction *>())
            if (action->text().compare(u"This Computer"_s, Qt::CaseInsensitive) == 0)
                here = action;
        return here != nullptr;
    }));
    here->trigger();
    composer->findChild<QMenu *>(u"composer.runtimeMenu"_s)->close();

    auto *field = composer->findChild<QPlainTextEdit *>(u"composer.prompt"_s);
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, prompt);
    *send = composer->findChild<QAbstractButton *>(u"composer.send"_s);
    ASSERT_NE(*send, nullptr);
    ASSERT_TRUE(eventually([&] { return (*send)->isEnabled(); }));
}

TEST(LiveLocalRoad, TheRunnerWritesTheFileAndTheAnswerShowsInTheConversation)
{
    LoopbackControlPlane controlPlane;
    controlPlane.putWorkspace(ControlPlaneData::workspace(projectId, u"Notes"_s));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    FakeChatServer chat;
    chat.enqueue(
        ChatStreamScript()
            .toolCall(0, "call_1", "write_file", {R"({"path":"notes.txt",)", R"("content":"written by the agent\n"})"})
            .finish("tool_calls")
            .done());
    chat.enqueue(ChatStreamScript().text("notes.txt is ").text("written.").finish("stop").done());
    // The local runtime asks the service named here, not the compiled-in one.
    ScopedVariable inference("VEXLOR_AI_BASE_URL", chat.baseURL().toString().toUtf8());

    LiveApp app(controlPlane, LiveApp::testCredentials());
    app.environment()->composition()->localRuntime()->bindings().setFolder(QUrl::fromLocalFile(folder.path()),
                                                                           projectId);
    app.show();

    QAbstractButton *send = nullptr;
    ASSERT_NO_FATAL_FAILURE(typeLocalPrompt(app, u"Write notes.txt"_s, &send));
    // The session's streams (the runner's and the conversation's) are answered only after a
    // while; the sidebar's is open already, so the next two stream requests are theirs.
    constexpr std::chrono::milliseconds streamAnswerDelay = 3s;
    ASSERT_TRUE(eventually([&] { return controlPlane.openStreams() == 1; }));
    controlPlane.failNext("events.stream", {.delay = streamAnswerDelay, .times = 2, .delayOnly = true});
    QTest::mouseClick(send, Qt::LeftButton);

    // The session was made to run here, and this computer's runner claimed it.
    ASSERT_TRUE(eventually([&] { return controlPlane.createdSessions().size() == 1; }));
    const Session created = controlPlane.createdSessions().front();
    EXPECT_EQ(created.runtime, SessionRuntime::local);
    ASSERT_TRUE(eventually([&] { return controlPlane.count("session.runner.claim") >= 1; }));

    EXPECT_TRUE(eventually([&] { return app.shows(u"notes.txt is written."_s); }, 60s))
        << "model requests: " << chat.requests().size();
    QFile written(folder.filePath(u"notes.txt"_s));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << "the tool wrote no file";
    EXPECT_EQ(written.readAll(), QByteArray("written by the agent\n"));
    EXPECT_EQ(chat.requests().size(), 2u);

    // Every runner event once, in the order the runner made them.
    const auto events = runnerEvents(controlPlane);
    std::cout << "runner events:";
    for (const auto &[seq, what] : events)
        std::cout << " " << seq << "=" << what;
    std::cout << "\nrequests per operation:\n" << controlPlane.describeCounts() << std::flush;
    for (size_t i = 1; i < events.size(); ++i)
        EXPECT_LT(events[i - 1].first, events[i].first) << "at " << i;
    const size_t busy = indexOf(events, "status:busy");
    const size_t called = indexOf(events, "event:tool.called", busy);
    const size_t succeeded = indexOf(events, "event:tool.succeeded", called);
    const size_t answer = indexOf(events, "transcript:assistant_narrative", succeeded);
    const size_t idle = indexOf(events, "status:idle", answer);
    EXPECT_LT(idle, events.size()) << "busy, the tool call, its success, the answer and idle, in this order";

    // The runner takes the prompt in only once its stream has answered: a prompt admitted while the
    // stream is still on its way would otherwise be in neither. So its first event comes no sooner
    // than the delay after the session's first stream request (a lower bound only).
    const std::vector<ControlPlaneRequest> streams = controlPlane.streamRequestsFor(created.id);
    const std::vector<ControlPlaneRequest> appends = controlPlane.requests("session.runner.append");
    ASSERT_FALSE(streams.empty());
    ASSERT_FALSE(appends.empty());
    const auto firstEventAfter =
        std::chrono::duration_cast<std::chrono::milliseconds>(appends.front().at - streams.front().at);
    EXPECT_GE(firstEventAfter, streamAnswerDelay)
        << "the runner sent its first event " << firstEventAfter.count()
        << " ms after the session's first stream request, before its stream had answered";
}

// The model lays out a plan with the plan tool, as its schema asks: each step with its "label". The
// runner reports it, the control plane shows it as the session's plan, and the conversation shows
// the plan with every step's words, not its title alone.
TEST(LiveLocalRoad, APlanTheModelMakesShowsItsSteps)
{
    LoopbackControlPlane controlPlane;
    controlPlane.putWorkspace(ControlPlaneData::workspace(projectId, u"Notes"_s));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    FakeChatServer chat;
    chat.enqueue(ChatStreamScript()
                     .toolCall(0, "call_1", "update_plan",
                               {R"({"title":"Tidy the notes","steps":[{"id":"s1","label":"Read the old notes",)",
                                R"("status":"completed"},{"id":"s2","label":"Merge the duplicates","status":)",
                                R"("in_progress"},{"id":"s3","label":"Write the index"}]})"})
                     .finish("tool_calls")
                     .done());
    chat.enqueue(ChatStreamScript().text("The plan is laid out.").finish("stop").done());
    ScopedVariable inference("VEXLOR_AI_BASE_URL", chat.baseURL().toString().toUtf8());

    LiveApp app(controlPlane, LiveApp::testCredentials());
    app.environment()->composition()->localRuntime()->bindings().setFolder(QUrl::fromLocalFile(folder.path()),
                                                                           projectId);
    app.show();
    QAbstractButton *send = nullptr;
    ASSERT_NO_FATAL_FAILURE(typeLocalPrompt(app, u"Plan the tidying"_s, &send));
    QTest::mouseClick(send, Qt::LeftButton);

    ASSERT_TRUE(eventually([&] { return app.shows(u"The plan is laid out."_s); }, 60s))
        << "model requests: " << chat.requests().size();
    ASSERT_TRUE(eventually([&] { return app.shows(u"Tidy the notes"_s); }))
        << "the plan's title; shown: " << visibleTexts(app.window()).join(u" | "_s).toStdString();
    for (const QString &step : {u"Read the old notes"_s, u"Merge the duplicates"_s, u"Write the index"_s})
        EXPECT_TRUE(eventually([&] { return app.shows(step); })) << "the step " << step.toStdString();
}

} // namespace

} // namespace local_road_test
