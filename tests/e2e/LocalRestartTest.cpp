// The local road restarted. A long local session (more events than one replay page holds) whose
// last prompt this computer answered before the app quit: on the next start the runner takes the
// whole session as history (no model request for what was answered, no runner event repeated),
// and the next prompt is answered as usual. The same with the transcript unreadable at that
// start. And a question the agent asked before the app quit, answered while it was closed: the
// next start continues the turn once, and the one after does not again; answered just as the app
// starts, it reaches the model once.

#include "tests/e2e/LiveAppRig.h"
#include "tests/e2e/LocalRunnerTrace.h"

#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/local_runtime/LocalAgentEngine.h"
#include "VexlorOS/local_runtime/LocalSessionRunner.h"
#include "VexlorOS/model/JSONCoding.h"

#include "tests/support/FakeChatServer.h"
#include "tests/support/Latch.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <algorithm>
#include <iostream>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using namespace vexlor::test;

namespace local_restart_test {

namespace {

const QString restartProject = u"ws_restart"_s;
const QString restartSession = u"ses_restart"_s;
const QString restartTitle = u"Long local session"_s;

// The session's transcript as a control plane serves a long one: the earlier conversation, then
// what the runner reported, in pages of the asked limit, oldest first.
LoopbackControlPlane::Route pagedTranscript(LoopbackControlPlane &controlPlane, std::vector<TranscriptItem> earlier)
{
    return [&controlPlane, earlier](const ControlPlaneRequest &request) {
        std::vector<TranscriptItem> items;
        const auto session = request.pathParameters.find("sessionId");
        if (session != request.pathParameters.end() && QString::fromStdString(session->second) == restartSession) {
            items = earlier;
            for (const RunnerEvent &event : appendedRunnerEvents(controlPlane)) {
                if (!event.transcript)
                    continue;
                TranscriptItem item;
                item.id = u"tr_runner_%1"_s.arg(event.clientSeq);
                item.type =
                    fromRaw<TranscriptItemType>(QString::fromStdString(payloadText(event.transcript, u"type"_s)))
                        .value_or(TranscriptItemType::assistantNarrative);
                if (const auto text = payloadText(event.transcript, u"text"_s); !text.empty())
                    item.text = QString::fromStdString(text);
                if (const auto meta = event.transcript->find(u"meta"_s);
                    meta != event.transcript->end() && meta->second.asObject())
                    item.meta = *meta->second.asObject();
                item.createdAt = ControlPlaneData::timestamp(int(items.size()));
                items.push_back(std::move(item));
            }
        }
        const auto value = [&](const char *name) {
            const auto it = request.query.find(name);
            return it == request.query.end() ? QString() : QString::fromStdString(it->second);
        };
        const size_t first = size_t(value("cursor").toULongLong());
        const qint64 asked = value("limit").toLongLong();
        const size_t limit = asked > 0 ? size_t(asked) : items.size();
        TranscriptPage page;
        for (size_t i = first; i < items.size() && i - first < limit; ++i)
            page.data.push_back(items[i]);
        if (first + page.data.size() < items.size())
            page.cursor.next = QString::number(first + page.data.size());
        const QByteArray body = encodeJSON(page);
        return ScriptedResponse::json(200, body.toStdString());
    };
}

// The user messages of one chat-completions request, in order.
std::vector<QString> userMessages(const std::string &requestBody)
{
    std::vector<QString> texts;
    const JSONValue body = decodeJSONValue(QByteArrayView(requestBody));
    const JSONObject *object = body.asObject();
    const auto messages = object ? object->find(u"messages"_s) : JSONObject::const_iterator();
    if (!object || messages == object->end() || !messages->second.asArray())
        return texts;
    for (const JSONValue &message : *messages->second.asArray()) {
        const JSONObject *fields = message.asObject();
        if (!fields)
            continue;
        const auto role = fields->find(u"role"_s);
        const auto content = fields->find(u"content"_s);
        if (role != fields->end() && role->second.asString() && *role->second.asString() == u"user" &&
            content != fields->end() && content->second.asString())
            texts.push_back(*content->second.asString());
    }
    return texts;
}

// The app as it starts with the session remembered on this computer and its project bound to
// `folder`: the window shell resumes the session's runner when it is first shown.
std::unique_ptr<LiveApp> startWithSession(LoopbackControlPlane &controlPlane, const QString &folder)
{
    auto app = std::make_unique<LiveApp>(controlPlane, LiveApp::testCredentials());
    LocalAgentEngine *engine = app->environment()->composition()->localRuntime();
    engine->bindings().setFolder(QUrl::fromLocalFile(folder), restartProject);
    engine->bindings().rememberSession(restartSession, restartProject);
    app->show();
    return app;
}

// The session's runner in `app`, once it has claimed, opened its stream and taken in the session.
LocalSessionRunner *readyRunner(LiveApp &app)
{
    LocalSessionRunner *runner = nullptr;
    const bool ready = eventually([&] {
        runner = app.environment()->composition()->localRuntime()->existingRunner(restartSession);
        return runner && runner->isIntakeReady() && runner->isStreamOpen();
    });
    return ready ? runner : nullptr;
}

// Nothing of the runner runs or waits to be sent.
bool settled(const LocalSessionRunner *runner)
{
    return runner && !runner->isDraining() && !runner->isCatchingUp() && runner->outbox().empty() &&
           !runner->isFlushing();
}

// The control plane with the local session of these tests and its project, and nothing in its log.
void putLocalSession(LoopbackControlPlane &controlPlane)
{
    controlPlane.putWorkspace(ControlPlaneData::workspace(restartProject, u"Restart"_s));
    Session session = ControlPlaneData::session(restartSession, restartProject, restartTitle);
    session.runtime = SessionRuntime::local;
    controlPlane.putSession(session);
}

// Publishes a quiet status and waits until `runner` has taken it in and settled: whatever the
// start set going (a turn included) has ended by then.
bool settledAfterLiveEvent(LoopbackControlPlane &controlPlane, LocalSessionRunner *runner)
{
    const EventEnvelope status = controlPlane.emitEvent(EventType::sessionStatus, restartSession,
                                                        JSONObject{{u"lifecycleStatus"_s, JSONValue(u"idle"_s)}});
    return status.durable &&
           eventually([&] { return runner->lastDurableSeq() == status.durable->seq && settled(runner); }, 60s);
}

size_t countOf(const std::vector<RunnerEvent> &events, const std::string &what)
{
    return size_t(std::count_if(events.begin(), events.end(),
                                [&](const RunnerEvent &event) { return describeRunnerEvent(event) == what; }));
}

TEST(LiveLocalRestart, AReopenedLongSessionAsksTheModelOnlyForTheNewPrompt)
{
    LoopbackControlPlane controlPlane;
    controlPlane.putWorkspace(ControlPlaneData::workspace(restartProject, u"Restart"_s));
    Session session = ControlPlaneData::session(restartSession, restartProject, restartTitle);
    session.runtime = SessionRuntime::local;
    controlPlane.putSession(session);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    // The earlier conversation: 50 prompts answered, their admissions and the items the runner
    // reported for them (100 events), and some statuses after: 110 events, 100 transcript items.
    std::vector<TranscriptItem> earlier;
    for (int i = 0; i < 50; ++i) {
        const QString messageId = u"old_%1"_s.arg(i);
        TranscriptItem prompt = ControlPlaneData::item(u"tr_old_p%1"_s.arg(i), TranscriptItemType::userPrompt,
                                                       u"Old question %1"_s.arg(i), ControlPlaneData::timestamp(2 * i));
        prompt.meta = JSONObject{{u"messageId"_s, JSONValue(messageId)}};
        earlier.push_back(prompt);
        earlier.push_back(ControlPlaneData::item(u"tr_old_a%1"_s.arg(i), TranscriptItemType::assistantNarrative,
                                                 u"Old answer %1"_s.arg(i), ControlPlaneData::timestamp(2 * i + 1)));
        controlPlane.emitEvent(
            EventType::promptAdmitted, restartSession,
            JSONObject{{u"messageId"_s, JSONValue(messageId)}, {u"text"_s, JSONValue(u"Old question %1"_s.arg(i))}});
        controlPlane.emitEvent(EventType::transcriptItem, restartSession,
                               JSONObject{{u"transcriptType"_s, JSONValue(u"user_prompt"_s)},
                                          {u"text"_s, JSONValue(u"Old question %1"_s.arg(i))},
                                          {u"meta"_s, JSONValue(JSONObject{{u"messageId"_s, JSONValue(messageId)}})}});
    }
    for (int i = 0; i < 10; ++i)
        controlPlane.emitEvent(EventType::sessionStatus, restartSession,
                               JSONObject{{u"lifecycleStatus"_s, JSONValue(u"idle"_s)}});
    controlPlane.route("session.transcript.get", pagedTranscript(controlPlane, earlier));

    FakeChatServer chat;
    chat.enqueue(ChatStreamScript().text("Second ").text("answer.").finish("stop").done());
    chat.enqueue(ChatStreamScript().text("Third ").text("answer.").finish("stop").done());
    ScopedVariable inference("VEXLOR_AI_BASE_URL", chat.baseURL().toString().toUtf8());

    // The first run: a prompt admitted past the first replay page is answered, then the app quits.
    size_t firstRunEvents = 0;
    {
        std::unique_ptr<LiveApp> app = startWithSession(controlPlane, folder.path());
        LocalSessionRunner *runner = readyRunner(*app);
        ASSERT_NE(runner, nullptr) << "the remembered session got no runner";
        const EventEnvelope admitted = controlPlane.emitEvent(
            EventType::promptAdmitted, restartSession,
            JSONObject{{u"messageId"_s, JSONValue(u"m2"_s)}, {u"text"_s, JSONValue(u"Second question"_s)}});
        ASSERT_TRUE(admitted.durable && admitted.durable->seq > 100) << "the prompt must lie past the first page";
        ASSERT_TRUE(eventually(
            [&] {
                const auto events = runnerEvents(controlPlane);
                return std::count_if(events.begin(), events.end(),
                                     [](const auto &event) { return event.second == "status:idle"; }) == 1 &&
                       settled(runner);
            },
            60s))
            << "model requests: " << chat.requests().size();
        ASSERT_EQ(chat.requests().size(), 1u);
        firstRunEvents = appendedRunnerEvents(controlPlane).size();
    }

    // The second run: the same session, started again.
    std::unique_ptr<LiveApp> app = startWithSession(controlPlane, folder.path());
    EXPECT_TRUE(eventually([&] { return app->sessionRow(restartTitle) != nullptr; })) << "the session is not listed";
    LocalSessionRunner *runner = readyRunner(*app);
    ASSERT_NE(runner, nullptr) << "the remembered session got no runner after the restart";

    // A live event: the first catch-up, had the runner taken the events past the first page as new.
    const EventEnvelope status = controlPlane.emitEvent(EventType::sessionStatus, restartSession,
                                                        JSONObject{{u"lifecycleStatus"_s, JSONValue(u"idle"_s)}});
    ASSERT_TRUE(status.durable);
    ASSERT_TRUE(eventually([&] { return runner->lastDurableSeq() == status.durable->seq && settled(runner); }, 60s));

    // Something that must come later: the next prompt, answered.
    controlPlane.emitEvent(
        EventType::promptAdmitted, restartSession,
        JSONObject{{u"messageId"_s, JSONValue(u"m3"_s)}, {u"text"_s, JSONValue(u"Third question"_s)}});
    ASSERT_TRUE(eventually(
        [&] {
            const auto events = appendedRunnerEvents(controlPlane);
            return std::any_of(events.begin() + qsizetype(firstRunEvents), events.end(),
                               [](const RunnerEvent &event) { return describeRunnerEvent(event) == "status:idle"; }) &&
                   settled(runner);
        },
        60s));

    const std::vector<RunnerEvent> all = appendedRunnerEvents(controlPlane);
    const std::vector<RunnerEvent> secondRun(all.begin() + qsizetype(firstRunEvents), all.end());
    std::cout << "second run's runner events:";
    for (const RunnerEvent &event : secondRun)
        std::cout << " " << event.clientSeq << "=" << describeRunnerEvent(event);
    std::cout << "\nrequests per operation:\n" << controlPlane.describeCounts() << std::flush;

    // One model request in the second run, for the new prompt, with the answered one in its
    // history once.
    const std::vector<std::string> bodies = chat.requestBodies();
    ASSERT_EQ(bodies.size(), 2u) << "the second run asked the model again for what was answered";
    const std::vector<QString> users = userMessages(bodies[1]);
    ASSERT_FALSE(users.empty());
    EXPECT_EQ(users.back(), u"Third question"_s);
    EXPECT_EQ(std::count(users.begin(), users.end(), u"Second question"_s), 1);

    // The second run's runner events: the new prompt's turn only.
    std::vector<std::string> prompts;
    size_t busy = 0, idle = 0;
    for (const RunnerEvent &event : secondRun) {
        const std::string what = describeRunnerEvent(event);
        if (what == "transcript:user_prompt")
            prompts.push_back(payloadText(event.transcript, u"text"_s));
        busy += what == "status:busy";
        idle += what == "status:idle";
    }
    EXPECT_EQ(prompts, std::vector<std::string>{"Third question"});
    EXPECT_EQ(busy, 1u);
    EXPECT_EQ(idle, 1u);
}

// Two prompts answered, then the app quits; at the next start the transcript cannot be read. The
// log alone shows both prompts taken up (by the items relayed for them): no model request, no
// runner event.
TEST(LiveLocalRestart, ATranscriptUnreadableAtStartRunsNoAnsweredPromptAgain)
{
    LoopbackControlPlane controlPlane;
    putLocalSession(controlPlane);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    FakeChatServer chat;
    chat.enqueue(ChatStreamScript().text("First answer.").finish("stop").done());
    chat.enqueue(ChatStreamScript().text("Second answer.").finish("stop").done());
    // What a runner asking again would get.
    chat.enqueue(ChatStreamScript().text("Again.").finish("stop").done());
    chat.enqueue(ChatStreamScript().text("Again.").finish("stop").done());
    ScopedVariable inference("VEXLOR_AI_BASE_URL", chat.baseURL().toString().toUtf8());

    size_t firstRunEvents = 0;
    {
        std::unique_ptr<LiveApp> app = startWithSession(controlPlane, folder.path());
        LocalSessionRunner *runner = readyRunner(*app);
        ASSERT_NE(runner, nullptr) << "the remembered session got no runner";
        int answered = 0;
        for (const QString &messageId : {u"m1"_s, u"m2"_s}) {
            controlPlane.emitEvent(
                EventType::promptAdmitted, restartSession,
                JSONObject{{u"messageId"_s, JSONValue(messageId)}, {u"text"_s, JSONValue(u"Question "_s + messageId)}});
            ++answered;
            ASSERT_TRUE(eventually(
                [&] {
                    return countOf(appendedRunnerEvents(controlPlane), "status:idle") == size_t(answered) &&
                           settled(runner);
                },
                60s))
                << "model requests: " << chat.requests().size();
        }
        ASSERT_EQ(chat.requests().size(), 2u);
        firstRunEvents = appendedRunnerEvents(controlPlane).size();
    }

    const size_t transcriptReadsBefore = controlPlane.count("session.transcript.get");
    controlPlane.failNext("session.transcript.get", {.status = 503, .times = 1000});
    std::unique_ptr<LiveApp> app = startWithSession(controlPlane, folder.path());
    LocalSessionRunner *runner = readyRunner(*app);
    ASSERT_NE(runner, nullptr) << "the remembered session got no runner after the restart";
    ASSERT_TRUE(settledAfterLiveEvent(controlPlane, runner));
    ASSERT_GT(controlPlane.count("session.transcript.get"), transcriptReadsBefore)
        << "the transcript was not asked for";
    EXPECT_TRUE(runner->history().empty()) << "the transcript was read after all";

    const std::vector<RunnerEvent> all = appendedRunnerEvents(controlPlane);
    std::cout << "second run's runner events:";
    for (auto event = all.begin() + qsizetype(firstRunEvents); event != all.end(); ++event)
        std::cout << " " << event->clientSeq << "=" << describeRunnerEvent(*event);
    std::cout << std::endl;
    EXPECT_EQ(chat.requests().size(), 2u) << "an answered prompt was run again";
    EXPECT_EQ(all.size(), firstRunEvents) << "the runner reported a turn after the restart";
}

// The first run of the question roads: the prompt's turn asks which colour and waits for the
// answer, then the app quits. Gives the question's id and how many runner events the run made.
void askThenQuit(LoopbackControlPlane &controlPlane, const QString &folder, FakeChatServer &chat, QString *questionId,
                 size_t *events)
{
    chat.enqueue(ChatStreamScript()
                     .toolCall(0, "call_q", "ask_question",
                               {R"({"prompt":"Which colour?",)",
                                R"("options":[{"id":"blue","label":"Blue"},{"id":"red","label":"Red"}]})"})
                     .finish("tool_calls")
                     .done());
    std::unique_ptr<LiveApp> app = startWithSession(controlPlane, folder);
    LocalSessionRunner *runner = readyRunner(*app);
    ASSERT_NE(runner, nullptr) << "the remembered session got no runner";
    controlPlane.emitEvent(
        EventType::promptAdmitted, restartSession,
        JSONObject{{u"messageId"_s, JSONValue(u"m1"_s)}, {u"text"_s, JSONValue(u"Paint the fence"_s)}});
    ASSERT_TRUE(eventually([&] { return countOf(appendedRunnerEvents(controlPlane), "question:") == 1; }, 60s))
        << "model requests: " << chat.requests().size();
    ASSERT_TRUE(eventually([&] { return settled(runner); }, 60s));
    const std::vector<RunnerEvent> all = appendedRunnerEvents(controlPlane);
    for (const RunnerEvent &event : all)
        if (event.question)
            *questionId = QString::fromStdString(payloadText(event.question, u"questionId"_s));
    ASSERT_FALSE(questionId->isEmpty());
    EXPECT_EQ(countOf(all, "status:idle"), 0u) << "the turn did not wait for the answer";
    ASSERT_EQ(chat.requests().size(), 1u);
    *events = all.size();
}

// The user answers from elsewhere (the web, another computer): through the control plane's API,
// never through this app.
bool answerThroughAPI(LoopbackControlPlane &controlPlane, const QString &questionId, const QString &option)
{
    QNetworkAccessManager network;
    QUrl url = controlPlane.baseURL();
    url.setPath(QString::fromStdString(LoopbackControlPlane::apiPrefix) + u"/sessions/"_s + restartSession +
                u"/question/answer"_s);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    QuestionAnswerRequest body;
    body.questionId = questionId;
    body.optionIds = {option};
    const std::unique_ptr<QNetworkReply> reply(network.post(request, encodeJSON(body)));
    return eventually([&] { return reply->isFinished(); }, 30s) &&
           reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

std::vector<RunnerEvent> eventsSince(const LoopbackControlPlane &controlPlane, size_t first)
{
    const std::vector<RunnerEvent> all = appendedRunnerEvents(controlPlane);
    return {all.begin() + qsizetype(std::min(first, all.size())), all.end()};
}

void printRun(const char *name, const std::vector<RunnerEvent> &run)
{
    std::cout << name << " run's runner events:";
    for (const RunnerEvent &event : run)
        std::cout << " " << event.clientSeq << "=" << describeRunnerEvent(event);
    std::cout << std::endl;
}

// The agent asks a question and the app quits; the user answers from elsewhere, and the control
// plane adds what it keeps of its own when an answer lands (the session idle, usage). The next
// start continues the turn with the answer (one more model request, the turn ends), and the start
// after that finds it acted on and asks the model nothing.
TEST(LiveLocalRestart, AnAnswerGivenWhileTheAppWasClosedContinuesTheTurnOnce)
{
    LoopbackControlPlane controlPlane;
    controlPlane.announceAnswers(true);
    putLocalSession(controlPlane);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    FakeChatServer chat;
    ScopedVariable inference("VEXLOR_AI_BASE_URL", chat.baseURL().toString().toUtf8());

    // The first run: the turn asks and waits for the answer.
    QString questionId;
    size_t firstRunEvents = 0;
    ASSERT_NO_FATAL_FAILURE(askThenQuit(controlPlane, folder.path(), chat, &questionId, &firstRunEvents));

    // While the app is closed, the user answers from elsewhere.
    ASSERT_TRUE(answerThroughAPI(controlPlane, questionId, u"blue"_s));
    chat.enqueue(ChatStreamScript().text("Painted it ").text("blue.").finish("stop").done());
    // What a runner continuing again would get.
    chat.enqueue(ChatStreamScript().text("Again.").finish("stop").done());

    // The second run: the turn goes on with the answer and ends.
    size_t secondRunEvents = 0;
    {
        std::unique_ptr<LiveApp> app = startWithSession(controlPlane, folder.path());
        LocalSessionRunner *runner = readyRunner(*app);
        ASSERT_NE(runner, nullptr) << "the remembered session got no runner after the restart";
        ASSERT_TRUE(eventually(
            [&] { return countOf(eventsSince(controlPlane, firstRunEvents), "status:idle") == 1 && settled(runner); },
            60s))
            << "the answer was not acted on; model requests: " << chat.requests().size();
        ASSERT_TRUE(settledAfterLiveEvent(controlPlane, runner));
        const std::vector<RunnerEvent> run = eventsSince(controlPlane, firstRunEvents);
        printRun("second", run);
        EXPECT_EQ(countOf(run, "status:busy"), 1u);
        EXPECT_EQ(countOf(run, "transcript:user_prompt"), 0u) << "a continuation takes no prompt";
        EXPECT_EQ(countOf(run, "transcript:assistant_narrative"), 1u);
        secondRunEvents = appendedRunnerEvents(controlPlane).size();
    }
    const std::vector<std::string> bodies = chat.requestBodies();
    ASSERT_EQ(bodies.size(), 2u);
    const std::vector<QString> users = userMessages(bodies[1]);
    ASSERT_FALSE(users.empty());
    EXPECT_EQ(users.back(), u"User answered: blue"_s);
    EXPECT_EQ(std::count(users.begin(), users.end(), u"User answered: blue"_s), 1);

    // The third run: the answer was acted on.
    std::unique_ptr<LiveApp> app = startWithSession(controlPlane, folder.path());
    LocalSessionRunner *runner = readyRunner(*app);
    ASSERT_NE(runner, nullptr) << "the remembered session got no runner at the third start";
    ASSERT_TRUE(settledAfterLiveEvent(controlPlane, runner));
    EXPECT_EQ(chat.requests().size(), 2u) << "the answer was acted on again";
    EXPECT_EQ(appendedRunnerEvents(controlPlane).size(), secondRunEvents);
    EXPECT_FALSE(runner->pendingContinuation());
}

// The user answers just as the app starts again: the answer reaches the runner live while it is
// still reading the session's log, and is in that log too. The model hears it once.
TEST(LiveLocalRestart, AnAnswerThatArrivesWhileTheRunnerStartsReachesTheModelOnce)
{
    LoopbackControlPlane controlPlane;
    controlPlane.announceAnswers(true);
    putLocalSession(controlPlane);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    FakeChatServer chat;
    ScopedVariable inference("VEXLOR_AI_BASE_URL", chat.baseURL().toString().toUtf8());

    QString questionId;
    size_t firstRunEvents = 0;
    ASSERT_NO_FATAL_FAILURE(askThenQuit(controlPlane, folder.path(), chat, &questionId, &firstRunEvents));
    chat.enqueue(ChatStreamScript().text("Painted it ").text("blue.").finish("stop").done());
    chat.enqueue(ChatStreamScript().text("Again.").finish("stop").done());

    // The next start's read of the log is held at the control plane until the answer is in.
    auto logRead = std::make_shared<Latch>();
    const size_t replaysBefore = controlPlane.count("session.events.replay");
    controlPlane.failNext("session.events.replay", {.delayOnly = true, .gate = logRead});
    std::unique_ptr<LiveApp> app = startWithSession(controlPlane, folder.path());
    LocalSessionRunner *runner = nullptr;
    ASSERT_TRUE(eventually(
        [&] {
            runner = app->environment()->composition()->localRuntime()->existingRunner(restartSession);
            return runner && runner->isStreamOpen() && controlPlane.count("session.events.replay") > replaysBefore;
        },
        60s))
        << "the runner did not start reading the log";
    const ControlPlaneRequest held = controlPlane.requests("session.events.replay").at(replaysBefore);
    EXPECT_EQ(held.query.count("afterSeq"), 0u) << "the held read is not the start's";
    EXPECT_FALSE(runner->isIntakeReady());

    ASSERT_TRUE(answerThroughAPI(controlPlane, questionId, u"blue"_s));
    ASSERT_TRUE(eventually([&] { return runner->pendingContinuation(); }, 60s)) << "the answer did not come live";
    logRead->open();

    ASSERT_TRUE(eventually(
        [&] { return countOf(eventsSince(controlPlane, firstRunEvents), "status:idle") == 1 && settled(runner); }, 60s))
        << "the answer was not acted on; model requests: " << chat.requests().size();
    ASSERT_TRUE(settledAfterLiveEvent(controlPlane, runner));
    const std::vector<RunnerEvent> run = eventsSince(controlPlane, firstRunEvents);
    printRun("second", run);
    EXPECT_EQ(countOf(run, "status:busy"), 1u);
    EXPECT_EQ(countOf(run, "transcript:assistant_narrative"), 1u);
    const std::vector<std::string> bodies = chat.requestBodies();
    ASSERT_EQ(bodies.size(), 2u) << "the answer was acted on twice";
    const std::vector<QString> users = userMessages(bodies[1]);
    ASSERT_FALSE(users.empty());
    EXPECT_EQ(users.back(), u"User answered: blue"_s);
    EXPECT_EQ(std::count(users.begin(), users.end(), u"User answered: blue"_s), 1) << "the model heard it twice";
}

} // namespace

} // namespace local_restart_test
