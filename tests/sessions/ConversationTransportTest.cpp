/*
 * Checks what the live conversation transport puts on the wire and what it makes of the replies,
 * using a real HTTP exchange with a loopback server, then pins down the in-memory fake and the
 * busy tickers. One table of calls drives two of the live tests: first to compare each recorded
 * request with its expected form, then without deployment proof to show that the calls fail before
 * a request is made. A shared handler picks a reply by path and method, so the order of the table
 * doesn't matter to it. The fake and ticker tests need no server; they read the objects' public
 * state between steps.
 */
#include "VexlorOS/sessions/ConversationTransport.h"
#include "VexlorOS/client/CredentialStoreError.h"
#include "VexlorOS/client/InMemoryCredentialStore.h"
#include "VexlorOS/client/StoredCredentialProvider.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/client/VexlorCap.h"
#include "VexlorOS/client/VexlorHTTPTransport.h"
#include "VexlorOS/fixtures/FakeConversationTransport.h"
#include "VexlorOS/fixtures/ManualBusyTicker.h"
#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/sessions/ConversationBusyTicker.h"

#include "tests/support/LoopbackServer.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>

#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

// The reply body and the value that ResultsComeBackDecodedAndAttachmentBytesUnchanged expects both
// come from the same fixture, so a change to the fixture cannot make that comparison fail by
// itself.
const std::string sessionJSON = encodeJSON(FakeConversationFixtures::session()).toStdString();

// Answers every operation of the conversation with a body of the right shape.
ScriptedResponse answerFor(const RecordedRequest &request)
{
    // The tail checks need a path without its query. With "?cursor=c%201&limit=200" attached, a
    // transcript request would miss its branch and fall through to the session body.
    const std::string &path = request.path;
    // The length test has to come first: sizes are unsigned, so a 2-character path less the 7 of
    // "/events" would wrap to a huge offset and compare() would throw out_of_range.
    auto endsWith = [&](std::string_view tail) {
        return path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (path == "/api/v1/capabilities")
        return ScriptedResponse::json(200, R"({"features":["ask_question.v2"],"version":"2"})");
    if (endsWith("/transcript"))
        return ScriptedResponse::json(200, R"({"cursor":{"next":"c2"},"data":[]})");
    if (endsWith("/events"))
        return ScriptedResponse::json(200, R"({"cursor":{},"data":[]})");
    if (endsWith("/secrets"))
        return ScriptedResponse::json(200, R"({"fieldId":"sf1","storedKeys":["api_token"]})");
    // Searched for in the middle of the path, since the attachment id follows it. The body is
    // given its length of 10 because it holds a zero byte; read as a C string it would stop after
    // 8 bytes.
    if (path.find("/attachments/") != std::string::npos) {
        ScriptedResponse bytes;
        bytes.contentType = "image/png";
        bytes.body = std::string("\x89PNG\r\n\x1a\n\0\x01", 10);
        return bytes;
    }
    // Told apart by method, because deleting a session uses the same path as reading it. The
    // unparsable body makes the call fail if the transport ever starts decoding the reply to a
    // delete.
    if (request.method == "DELETE")
        return ScriptedResponse::json(202, "not json at all");
    // Reached by reading the session, interrupting it and answering a question, all of which
    // decode a session. A new operation with another result type needs its own branch above.
    return ScriptedResponse::json(200, sessionJSON);
}

class ConversationTransportTest : public ::testing::Test {
protected:
    // Builds the whole client stack against the loopback server. Passing nullopt leaves the
    // credential store without a deployment proof, which is how the refusal test gets its
    // transport.
    std::shared_ptr<LiveConversationTransport> live(std::optional<QString> proof = u"proof-1"_s)
    {
        auto store = std::make_shared<InMemoryCredentialStore>(std::nullopt, proof);
        auto provider = std::make_shared<StoredCredentialProvider>(store, u""_s);
        // The client is handed the address of the fixture's network manager, so a transport must
        // not outlive the fixture. Those kept in a test body's local variables are gone before the
        // fixture is destroyed.
        auto http = std::make_shared<VexlorHTTPTransport>(server.url(u"/"_s), u"/api/v1"_s, provider, &network);
        return std::make_shared<LiveConversationTransport>(VexlorGeneratedClient(http));
    }

    LoopbackServer server;
    QNetworkAccessManager network;
};

// One row per call. The call yields a task without a result, so operations with different result
// types fit in one table; target is the escaped path together with its query, compared as text.
struct WireCase {
    const char *name;
    std::function<QCoro::Task<>(ConversationTransporting &)> call;
    std::string method;
    std::string target;
    std::string idempotencyKey; // "" when none must be sent
    std::string body;           // "" when none must be sent
};

// Coroutine bodies for the table; each drops its result, which the typed tests below check.
QCoro::Task<> drop(QCoro::Task<Session> task)
{
    (void)co_await std::move(task);
}
// A call with a new result type needs another overload. The task is taken by value so that the
// coroutine frame owns it until the await has finished.
QCoro::Task<> drop(QCoro::Task<TranscriptPage> task)
{
    (void)co_await std::move(task);
}
QCoro::Task<> drop(QCoro::Task<EventReplayPage> task)
{
    (void)co_await std::move(task);
}
QCoro::Task<> drop(QCoro::Task<SessionSecretsSubmitResponse> task)
{
    (void)co_await std::move(task);
}
QCoro::Task<> drop(QCoro::Task<QByteArray> task)
{
    (void)co_await std::move(task);
}
QCoro::Task<> drop(QCoro::Task<Capabilities> task)
{
    (void)co_await std::move(task);
}

// Builds a new table on each call. The lambdas capture the id by value because the local one is
// gone once the table is returned.
std::vector<WireCase> wireCases()
{
    const QString id = u"team/sess 1"_s; // a slash and a space: one segment, both escaped
    // The slash becomes %2F and the space %20. An unescaped slash would split the id into two path
    // segments and address a different resource.
    const std::string path = "/api/v1/sessions/team%2Fsess%201";
    return {
        {"getSession", [id](ConversationTransporting &t) { return drop(t.getSession(id)); }, "GET", path, "", ""},
        {"transcriptPage bare", [id](ConversationTransporting &t) { return drop(t.transcriptPage(id, {}, {})); }, "GET",
         path + "/transcript", "", ""},
        {"transcriptPage cursor and limit",
         [id](ConversationTransporting &t) { return drop(t.transcriptPage(id, u"c 1"_s, 200)); }, "GET",
         path + "/transcript?cursor=c%201&limit=200", "", ""},
        {"replayEvents without afterSeq",
         [id](ConversationTransporting &t) { return drop(t.replayEvents(id, std::nullopt)); }, "GET",
         path + "/events?limit=100", "", ""},
        {"replayEvents after 0", [id](ConversationTransporting &t) { return drop(t.replayEvents(id, 0)); }, "GET",
         path + "/events?afterSeq=0&limit=100", "", ""},
        {"interrupt",
         [id](ConversationTransporting &t) { return drop(t.interrupt(id, u"conversation-interrupt-x"_s)); }, "POST",
         path + "/interrupt", "conversation-interrupt-x", ""},
        {"deleteSession",
         [id](ConversationTransporting &t) { return t.deleteSession(id, u"conversation-archive-x"_s); }, "DELETE", path,
         "conversation-archive-x", ""},
        {"answerQuestion without free text",
         [id](ConversationTransporting &t) {
             // The option ids are out of alphabetical order on purpose: the body must keep the
             // caller's order. The absent free text must leave no key behind, not even a null one.
             return drop(t.answerQuestion(id,
                                          QuestionAnswerRequest{.optionIds = {u"b"_s, u"a"_s}, .questionId = u"q1"_s},
                                          u"conversation-answer-x-q1"_s));
         },
         "POST", path + "/question/answer", "conversation-answer-x-q1", R"({"optionIds":["b","a"],"questionId":"q1"})"},
        {"submitSecrets",
         [id](ConversationTransporting &t) {
             return drop(t.submitSecrets(id, SessionSecretsSubmitRequest{u"sf1"_s, {{u"api_token"_s, u"s3cr3t"_s}}},
                                         u"conversation-secrets-x-sf1"_s));
         },
         "POST", path + "/secrets", "conversation-secrets-x-sf1",
         R"({"fieldId":"sf1","values":{"api_token":"s3cr3t"}})"},
        {"attachmentData", [id](ConversationTransporting &t) { return drop(t.attachmentData(id, u"img/1"_s)); }, "GET",
         path + "/attachments/img%2F1", "", ""},
        {"capabilities", [](ConversationTransporting &t) { return drop(t.capabilities()); }, "GET",
         "/api/v1/capabilities", "", ""},
    };
}

TEST_F(ConversationTransportTest, EveryOperationSendsItsMethodPathQueryKeyAndBody)
{
    server.setHandler(answerFor);
    auto transport = live();
    size_t index = 0;
    for (const WireCase &wire : wireCases()) {
        SCOPED_TRACE(wire.name);
        runTask(wire.call(*transport));
        // Exactly one request per call: a retry or an extra lookup would raise the count. It also
        // has to stop the test here, since the at() below would throw if nothing had arrived.
        ASSERT_EQ(server.requestCount(), index + 1);
        const RecordedRequest request = server.requests().at(index++);
        EXPECT_EQ(request.method, wire.method);
        EXPECT_EQ(request.target, wire.target);
        EXPECT_EQ(request.header("Idempotency-Key"), wire.idempotencyKey);
        EXPECT_EQ(request.body, wire.body);
        EXPECT_EQ(request.header("Accept"), wire.target.find("/attachments/") != std::string::npos
                                                ? std::string("*/*")
                                                : std::string("application/json"));
    }
}

TEST_F(ConversationTransportTest, ResultsComeBackDecodedAndAttachmentBytesUnchanged)
{
    server.setHandler(answerFor);
    auto transport = live();
    EXPECT_EQ(runTask(transport->getSession(u"sess_1"_s)), FakeConversationFixtures::session());
    EXPECT_EQ(runTask(transport->transcriptPage(u"sess_1"_s, {}, {})).cursor.next, u"c2"_s);
    const Capabilities capabilities = runTask(transport->capabilities());
    EXPECT_EQ(capabilities.features, std::vector<QString>{u"ask_question.v2"_s});
    // The request sends the key "k" while the server answers "api_token", so the check on the
    // receipt can pass only if the stored keys are read from the reply.
    const SessionSecretsSubmitResponse receipt = runTask(
        transport->submitSecrets(u"sess_1"_s, SessionSecretsSubmitRequest{u"sf1"_s, {{u"k"_s, u"v"_s}}}, u"k"_s));
    EXPECT_EQ(receipt.storedKeys, std::vector<QString>{u"api_token"_s});
    // The scripted receipt has no session member, and that must decode to an empty optional
    // instead of failing.
    EXPECT_FALSE(receipt.session.has_value());
    EXPECT_EQ(runTask(transport->attachmentData(u"sess_1"_s, u"a1"_s)), QByteArray("\x89PNG\r\n\x1a\n\0\x01", 10));
    // A success status with a body that is no JSON at all still deletes.
    EXPECT_NO_THROW(runTask(transport->deleteSession(u"sess_1"_s, u"k"_s)));
}

TEST_F(ConversationTransportTest, FailuresReachTheCallerUnchanged)
{
    // Replies are used in the order they are queued: the 404 goes to the attachment call and the
    // incomplete receipt to the secrets call, so the two calls below must keep this order.
    server.enqueue(ScriptedResponse::json(404, R"({"error":{"code":"not_found","message":"No such file"}})"));
    server.enqueue(ScriptedResponse::json(200, R"({"fieldId":"sf1"})"));
    auto transport = live();
    try {
        runTask(transport->attachmentData(u"sess_1"_s, u"a1"_s));
        // FAIL() returns from the test instead of throwing, so the handler below sees only what
        // the transport threw.
        FAIL() << "an error status must fail";
    } catch (const VexlorAPIError &error) {
        EXPECT_EQ(error.status, 404);
    }
    // A receipt without its stored keys does not decode.
    EXPECT_THROW(runTask(transport->submitSecrets(u"sess_1"_s,
                                                  SessionSecretsSubmitRequest{u"sf1"_s, {{u"k"_s, u"v"_s}}}, u"k"_s)),
                 DecodeError);
}

TEST_F(ConversationTransportTest, WithoutDeploymentProofNothingLeavesTheMachine)
{
    // The server is ready to answer, so a request that slipped out would succeed and be counted,
    // not fail for some other reason.
    server.setHandler(answerFor);
    auto transport = live(std::nullopt);
    for (const WireCase &wire : wireCases()) {
        SCOPED_TRACE(wire.name);
        EXPECT_THROW(runTask(wire.call(*transport)), CredentialStoreError);
    }
    // With the proof the same call does reach the server, after anything sent before it.
    auto proven = live();
    // The temporary table lives until the end of this statement, so the lambda and its captured id
    // outlast the run. A total of one then proves that none of the earlier calls arrived.
    runTask(wireCases().front().call(*proven));
    ASSERT_EQ(server.requestCount(), 1u);
}

// ---- the fake transport ----

EventEnvelope eventAt(const QString &id, std::optional<qint64> seq)
{
    // Without a sequence number the durable reference stays empty, which gives the replay test an
    // event that has no place in the log.
    EventEnvelope event;
    event.id = id;
    event.type = EventType::assistantTextDelta;
    event.createdAt = u"2026-07-12T10:00:00Z"_s;
    if (seq)
        event.durable = DurableRef{u"sess_1"_s, *seq, 1};
    return event;
}

std::vector<QString> pageIds(const EventReplayPage &page)
{
    std::vector<QString> result;
    for (const auto &event : page.data)
        result.push_back(event.id);
    return result;
}

TEST(FakeConversationTransportTest, ReplaysStoredEventsAfterTheSequenceInStoredOrder)
{
    FakeConversationTransport fake(
        FakeConversationFixtures::session(), {},
        {eventAt(u"e3"_s, 3), eventAt(u"e5"_s, 5), eventAt(u"none"_s, std::nullopt), eventAt(u"e7"_s, 7)});
    // The first call names another session and still gets everything, so the fake doesn't filter
    // by id. After 3 the bound is exclusive: e3 is dropped, and so is the event without a number,
    // although -1 lets it through.
    const std::vector<QString> all{u"e3"_s, u"e5"_s, u"none"_s, u"e7"_s};
    EXPECT_EQ(pageIds(runTask(fake.replayEvents(u"other"_s, std::nullopt))), all);
    EXPECT_EQ(pageIds(runTask(fake.replayEvents(u"sess_1"_s, -1))), all);
    EXPECT_EQ(pageIds(runTask(fake.replayEvents(u"sess_1"_s, 3))), (std::vector<QString>{u"e5"_s, u"e7"_s}));
    const EventReplayPage last = runTask(fake.replayEvents(u"sess_1"_s, 7));
    EXPECT_TRUE(last.data.empty());
    EXPECT_EQ(last.aggregateId, u"sess_1"_s);
    EXPECT_EQ(fake.replayCalls, 4);
}

TEST(FakeConversationTransportTest, GetSessionReadsTheSessionAndRecomputesAnUnreadSignal)
{
    // The fixture's signal is already running, so the first read changes only the read time. The
    // recomputation shows in the loop below, where the signal starts out unread.
    FakeConversationTransport fake(FakeConversationFixtures::session(), {}, {});
    const Session busy = runTask(fake.getSession(u"sess_1"_s));
    EXPECT_EQ(busy.lastReadAt, u"2026-07-12T11:30:00Z"_s);
    EXPECT_EQ(busy.listSignal, ListSignal::running);

    struct Case {
        LifecycleStatusParent lifecycle;
        SyncStatus sync;
        ListSignal expected;
    };
    for (const Case &c : {Case{LifecycleStatusParent::idle, SyncStatus::ready, ListSignal::old},
                          Case{LifecycleStatusParent::failed, SyncStatus::ready, ListSignal::danger},
                          Case{LifecycleStatusParent::idle, SyncStatus::writeDenied, ListSignal::needsDecision},
                          Case{LifecycleStatusParent::busy, SyncStatus::ready, ListSignal::running}}) {
        // Set again in each round, because the previous read may have replaced it. The third case
        // differs from the first only in its sync status, which turns old into needsDecision.
        fake.session.listSignal = ListSignal::unread;
        fake.session.lifecycleStatus = c.lifecycle;
        fake.session.syncStatus = c.sync;
        EXPECT_EQ(runTask(fake.getSession(u"sess_1"_s)).listSignal, c.expected) << toRaw(c.lifecycle).toStdString();
    }

    try {
        runTask(fake.getSession(u"sess_2"_s));
        FAIL() << "another id must not be found";
    } catch (const VexlorAPIError &error) {
        EXPECT_EQ(error, VexlorAPIError(u"not_found"_s, u"Session not found"_s, 404));
    }
    // One first read, four cases and the failed lookup: a call that throws is counted too.
    EXPECT_EQ(fake.getCalls, 6);
}

TEST(FakeConversationTransportTest, SecretsKeepOnlySortedKeysAndAppendAStoredNotice)
{
    FakeConversationTransport fake(FakeConversationFixtures::session(), {}, {});
    // The keys are given in reverse order, so the sorted result below cannot come from merely
    // keeping the input order.
    const SessionSecretsSubmitRequest body{u"sf1"_s, {{u"zeta"_s, u"v-zeta"_s}, {u"alpha"_s, u"v-alpha"_s}}};
    const SessionSecretsSubmitResponse receipt = runTask(fake.submitSecrets(u"sess_1"_s, body, u"k"_s));
    const std::vector<QString> sorted{u"alpha"_s, u"zeta"_s};
    EXPECT_EQ(fake.lastSubmittedSecretKeys, sorted);
    EXPECT_EQ(receipt.storedKeys, sorted);
    ASSERT_TRUE(receipt.session);
    EXPECT_EQ(receipt.session->lifecycleStatus, LifecycleStatusParent::idle);
    ASSERT_EQ(fake.transcript.size(), 1u);
    EXPECT_EQ(fake.transcript[0].id, u"t_secret_stored_sf1"_s);
    const QByteArray stored = encodeJSON(fake.transcript[0]);
    EXPECT_FALSE(stored.contains("v-alpha"));
    EXPECT_TRUE(stored.contains(R"("kind":"secret_stored")"));
    // The same body and key again add a second notice: the fake neither replaces the first one nor
    // uses the idempotency key to drop the repeat.
    runTask(fake.submitSecrets(u"sess_1"_s, body, u"k"_s));
    EXPECT_EQ(fake.transcript.size(), 2u);
}

TEST(FakeConversationTransportTest, StreamDeltasGrowOneNarrative)
{
    FakeConversationTransport fake(FakeConversationFixtures::session(), {}, {});
    fake.appendStreamDelta(u"n1"_s, u"Hel"_s, u"2026-07-12T12:00:00Z"_s);
    fake.appendStreamDelta(u"n1"_s, u"lo"_s, u"2026-07-12T12:00:09Z"_s);
    ASSERT_EQ(fake.transcript.size(), 1u);
    EXPECT_EQ(fake.transcript[0].type, TranscriptItemType::assistantNarrative);
    EXPECT_EQ(fake.transcript[0].text, u"Hello"_s);
    // The row keeps the time of its first delta; the later 12:00:09 doesn't move it. Both deltas
    // are still kept separately in streamDeltas.
    EXPECT_EQ(fake.transcript[0].createdAt, u"2026-07-12T12:00:00Z"_s);
    EXPECT_EQ(fake.streamDeltas.size(), 2u);
    EXPECT_EQ(runTask(fake.transcriptPage(u"x"_s, u"c"_s, 1)).data.size(), 1u);
}

TEST(FakeConversationTransportTest, DemoFixturesAndDefaultsMatchTheOfflineEnvironment)
{
    FakeConversationTransport fake(FakeConversationFixtures::session(), FakeConversationFixtures::transcript(), {});
    EXPECT_EQ(fake.transcript.size(), 12u);
    EXPECT_EQ(fake.transcript[2].text, u"I\u2019ll adjust the row spacing and keep status readable."_s);
    EXPECT_EQ(fake.transcript[5].text, u"Provider hiccup \u2014 retrying"_s);
    EXPECT_EQ(fake.transcript[4].model->modelID, FakeConversationFixtures::switchedModelID());
    const Capabilities capabilities = runTask(fake.capabilities());
    EXPECT_EQ(capabilities.version, u"1.0.0"_s);
    // Compared as sets, so the order in which the fake lists its features is free.
    EXPECT_EQ(QSet<QString>(capabilities.features.begin(), capabilities.features.end()), VexlorCap::chatCapabilities());
    EXPECT_THROW(runTask(fake.attachmentData(u"sess_1"_s, u"a1"_s)), VexlorAPIError);
    // The answered session settles whatever it was, and the answer is remembered.
    fake.session.lifecycleStatus = LifecycleStatusParent::completed;
    const Session answered = runTask(fake.answerQuestion(
        u"sess_1"_s, QuestionAnswerRequest{.optionIds = {u"compact"_s}, .questionId = u"q1"_s}, u"k"_s));
    EXPECT_EQ(answered.lifecycleStatus, LifecycleStatusParent::idle);
    EXPECT_EQ(answered.listSignal, ListSignal::old);
    EXPECT_EQ(fake.lastAnsweredOptionIds, std::vector<QString>{u"compact"_s});
}

// ---- tickers ----

QCoro::Task<> tickThenRecord(ConversationBusyTicker &ticker, CancelToken token, std::vector<int> &order, int index)
{
    // The coroutine runs at once up to this wait, so a caller can count it as a waiter right after
    // the call. It goes on even when its task is discarded, so the ticker and the vector must
    // outlive it.
    co_await ticker.tick(std::move(token));
    order.push_back(index);
}

TEST(ManualBusyTickerTest, ReleaseResumesEveryWaiterInOrderAndIsNotRemembered)
{
    ManualBusyTicker ticker;
    ticker.releaseAll();
    EXPECT_EQ(ticker.waiterCount(), 0);

    std::vector<int> order;
    CancelToken token;
    for (int i = 0; i < 3; ++i)
        (void)tickThenRecord(ticker, token, order, i);
    EXPECT_EQ(ticker.waiterCount(), 3);
    ticker.releaseAll();
    // Checked with no event loop turn in between, so releaseAll() has to resume the waiters before
    // it returns.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ticker.waiterCount(), 0);

    // A tick that starts after a release waits for the next one.
    (void)tickThenRecord(ticker, token, order, 3);
    EXPECT_EQ(order.size(), 3u);
    EXPECT_EQ(ticker.waiterCount(), 1);
    ticker.releaseAll();
    EXPECT_EQ(order.back(), 3);
}

QCoro::Task<> tickTwice(ConversationBusyTicker &ticker, CancelToken token, int &passed)
{
    // The token is copied here, not moved, because the second tick needs it as well.
    co_await ticker.tick(token);
    ++passed;
    co_await ticker.tick(token); // at once after being resumed: waits for the following release
    ++passed;
}

TEST(ManualBusyTickerTest, AResumedCallerThatTicksAgainWaitsForTheNextRelease)
{
    ManualBusyTicker ticker;
    int passed = 0;
    (void)tickTwice(ticker, CancelToken(), passed);
    ticker.releaseAll();
    // Shows that a release covers only those waiting when it began. If it also took waiters added
    // while it resumes others, both ticks would pass and this would be 2.
    EXPECT_EQ(passed, 1);
    EXPECT_EQ(ticker.waiterCount(), 1);
    ticker.releaseAll();
    EXPECT_EQ(passed, 2);
    EXPECT_EQ(ticker.waiterCount(), 0);
}

TEST(ManualBusyTickerTest, ACancelledWaitEndsWithoutARelease)
{
    ManualBusyTicker ticker;
    std::vector<int> order;
    CancelToken token;
    (void)tickThenRecord(ticker, token, order, 1);
    // Cancelling through the test's own token reaches the copy held by the waiting coroutine. The
    // wait then ends normally, without an exception, or the index would not be recorded.
    token.cancel();
    EXPECT_TRUE(order.empty()); // never from inside cancel()
    EXPECT_TRUE(waitUntil([&] { return !order.empty(); }));
    EXPECT_EQ(ticker.waiterCount(), 0);
}

TEST(IntervalBusyTickerTest, ZeroReturnsAtOnceAndACancelledSleepEndsQuietly)
{
    std::vector<int> order;
    // With an interval of zero the tick doesn't suspend, so the index is already recorded when the
    // call returns.
    IntervalBusyTicker immediate(0);
    (void)tickThenRecord(immediate, CancelToken(), order, 1);
    EXPECT_EQ(order, std::vector<int>{1});

    IntervalBusyTicker product; // ten seconds
    EXPECT_EQ(product.nanoseconds, 10'000'000'000ULL);
    CancelToken token;
    (void)tickThenRecord(product, token, order, 2);
    token.cancel();
    // The two-second limit is well below the ten-second interval, so a sleep that merely ran its
    // course could not satisfy this check.
    EXPECT_TRUE(waitUntil([&] { return order.size() == 2; }, 2s));
}

} // namespace
