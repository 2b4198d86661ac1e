/*
 * Runs the context usage and subagent adapters against a recording transport and checks both sides
 * of each call: the request that goes out and the value or error that comes back. A test first
 * queues an answer, then runs the adapter's coroutine to its end, then looks at the last recorded
 * request. Both adapters talk to the same transport, so its queue and its call count cover them
 * together. The answers are encoded from the model types, so a returned value can be compared with
 * the one that was queued.
 */
#include "VexlorOS/client/GeneratedContextUsageService.h"
#include "VexlorOS/client/GeneratedSubagentService.h"

#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/model/SessionTypes.h"
#include "tests/support/RecordingTransport.h"
#include "tests/support/RunTask.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using vexlor::test::RecordingTransport;
using vexlor::test::runTask;

namespace {

// A fresh UUID in its 36-character form with upper-case hex digits.
const QString uuidPattern = u"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"_s;

bool matches(const QString &pattern, const std::optional<QString> &text)
{
    // An absent text never matches. The anchors make the pattern cover the whole key, so extra
    // text before the prefix or after the UUID fails.
    return text && QRegularExpression(u"^"_s + pattern + u"$"_s).match(*text).hasMatch();
}

Subagent subagent(const QString &id)
{
    // Only the id is set; the other fields keep their defaults, which is enough to tell subagents
    // apart in the comparisons.
    Subagent value;
    value.id = id;
    return value;
}

// GoogleTest builds a new fixture for each test, so queued answers and the call count never carry
// over from one to the next.
struct AdapterFixture : ::testing::Test {
    // Must stay above the two services: members are initialised in the order they are declared,
    // and both initialisers read this pointer.
    std::shared_ptr<RecordingTransport> fake = std::make_shared<RecordingTransport>();
    GeneratedContextUsageService context{VexlorGeneratedClient(fake)};
    GeneratedSubagentService subagents{VexlorGeneratedClient(fake)};

    // Returns a copy, so a request kept in a variable is not changed by later calls. At least one
    // call must have been made.
    VexlorRequest lastRequest() const { return fake->lastCall().request; }
};

TEST_F(AdapterFixture, UsageReadsTheSessionOrTheSubagent)
{
    ContextUsage usage;
    usage.inputTokens = 1234;
    fake->enqueue(encodeJSON(usage));
    EXPECT_EQ(runTask(context.usage(u"S"_s, std::nullopt)), usage);
    EXPECT_EQ(lastRequest().method, u"GET"_s);
    EXPECT_EQ(lastRequest().path, u"/sessions/S/context"_s);
    EXPECT_EQ(lastRequest().auth, VexlorAuthRequirement::deployment);

    // With a subagent id the same method reads another path, but the answer has the same type and
    // the credentials stay the same.
    fake->enqueue(encodeJSON(usage));
    EXPECT_EQ(runTask(context.usage(u"S"_s, u"A"_s)), usage);
    EXPECT_EQ(lastRequest().path, u"/sessions/S/subagents/A/context"_s);
    EXPECT_EQ(lastRequest().auth, VexlorAuthRequirement::deployment);
}

// Compaction is of the whole session, whichever context asked for it, and every call is new.
TEST_F(AdapterFixture, CompactAlwaysCompactsTheSessionWithAFreshKey)
{
    fake->enqueue(encodeJSON(Session{}));
    runTask(context.compact(u"S"_s, std::nullopt));
    // Kept before the second call is made, since after that lastRequest() gives the second one.
    const VexlorRequest first = lastRequest();
    fake->enqueue(encodeJSON(Session{}));
    runTask(context.compact(u"S"_s, u"A"_s));
    const VexlorRequest second = lastRequest();

    for (const VexlorRequest &request : {first, second}) {
        EXPECT_EQ(request.method, u"POST"_s);
        // The second call named subagent A, yet its path and the prefix of its key hold only the
        // session.
        EXPECT_EQ(request.path, u"/sessions/S/compact"_s);
        EXPECT_EQ(request.jsonBody, QByteArray(R"({"reason":"manual"})"));
        EXPECT_EQ(request.auth, VexlorAuthRequirement::deploymentPlusModel);
        EXPECT_TRUE(matches(u"compact-S-"_s + uuidPattern, request.idempotencyKey))
            << request.idempotencyKey.value_or(u"(none)"_s).toStdString();
    }
    EXPECT_NE(first.idempotencyKey, second.idempotencyKey);
}

TEST_F(AdapterFixture, ListAndTranscriptReadOnlyTheFirstPage)
{
    SubagentList page;
    page.data = {subagent(u"b"_s), subagent(u"a"_s)};
    page.cursor.next = u"more"_s;
    fake->enqueue(encodeJSON(page));
    // The ids are queued as b, a and must come back in that order, so the adapter may not sort
    // them.
    EXPECT_EQ(runTask(subagents.list(u"S"_s)), page.data);
    EXPECT_EQ(lastRequest().path, u"/sessions/S/subagents"_s);
    EXPECT_EQ(lastRequest().query, (VexlorQuery{{u"limit"_s, u"100"_s}}));

    TranscriptPage transcript;
    transcript.data.resize(2);
    transcript.data[0].id = u"t1"_s;
    transcript.data[1].id = u"t2"_s;
    transcript.cursor.next = u"more"_s;
    fake->enqueue(encodeJSON(transcript));
    EXPECT_EQ(runTask(subagents.transcript(u"S"_s, u"A"_s)), transcript.data);
    EXPECT_EQ(lastRequest().path, u"/sessions/S/subagents/A/transcript"_s);
    EXPECT_EQ(lastRequest().query, (VexlorQuery{{u"limit"_s, u"200"_s}}));

    EXPECT_EQ(fake->callCount(), 2u); // the "next" cursors were not followed
}

// A repeated cancel is the same request; a repeated retry is a new one.
TEST_F(AdapterFixture, CancelKeysAreFixedAndRetryKeysFresh)
{
    // Cancel and retry alternate on the same subagent, so each pair of keys is compared across a
    // call of the other kind.
    std::vector<std::optional<QString>> cancelKeys, retryKeys;
    for (int i = 0; i < 2; ++i) {
        fake->enqueue(encodeJSON(subagent(u"A"_s)));
        EXPECT_EQ(runTask(subagents.cancel(u"S"_s, u"A"_s)), subagent(u"A"_s));
        EXPECT_EQ(lastRequest().path, u"/sessions/S/subagents/A/cancel"_s);
        EXPECT_EQ(lastRequest().jsonBody, std::nullopt);
        cancelKeys.push_back(lastRequest().idempotencyKey);

        fake->enqueue(encodeJSON(subagent(u"A"_s)));
        EXPECT_EQ(runTask(subagents.retry(u"S"_s, u"A"_s)), subagent(u"A"_s));
        EXPECT_EQ(lastRequest().path, u"/sessions/S/subagents/A/retry"_s);
        retryKeys.push_back(lastRequest().idempotencyKey);
    }
    // The key is built from the subagent's id alone, with no random part, so both rounds give the
    // same text.
    EXPECT_EQ(cancelKeys[0], u"sub-cancel-A"_s);
    EXPECT_EQ(cancelKeys[1], u"sub-cancel-A"_s);
    EXPECT_TRUE(matches(u"sub-retry-A-"_s + uuidPattern, retryKeys[0]));
    EXPECT_TRUE(matches(u"sub-retry-A-"_s + uuidPattern, retryKeys[1]));
    EXPECT_NE(retryKeys[0], retryKeys[1]);
}

TEST_F(AdapterFixture, GetReturnsTheSubagentUnchanged)
{
    fake->enqueue(encodeJSON(subagent(u"A"_s)));
    EXPECT_EQ(runTask(subagents.get(u"S"_s, u"A"_s)), subagent(u"A"_s));
    EXPECT_EQ(lastRequest().path, u"/sessions/S/subagents/A"_s);
    EXPECT_EQ(lastRequest().idempotencyKey, std::nullopt);
}

// Every adapter operation lets the transport's failure through as it was thrown, including the
// ones that pick a field out of the answer or drop it.
TEST_F(AdapterFixture, FailuresReachTheCallerUnchanged)
{
    const VexlorAPIError notFound(u"not_found"_s, u"Subagent not found"_s, 404, u"req-9"_s);
    // Each operation is wrapped in a coroutine without a result, so that calls of different result
    // types fit one list. A coroutine lambda reads its captures from the lambda object, so the
    // list has to live until the tasks have finished.
    const std::vector<std::pair<const char *, std::function<QCoro::Task<>()>>> operations{
        {"usage", [&]() -> QCoro::Task<> { co_await context.usage(u"S"_s, std::nullopt); }},
        {"subagent usage", [&]() -> QCoro::Task<> { co_await context.usage(u"S"_s, u"A"_s); }},
        {"compact", [&]() -> QCoro::Task<> { co_await context.compact(u"S"_s, std::nullopt); }},
        {"list", [&]() -> QCoro::Task<> { co_await subagents.list(u"S"_s); }},
        {"get", [&]() -> QCoro::Task<> { co_await subagents.get(u"S"_s, u"A"_s); }},
        {"transcript", [&]() -> QCoro::Task<> { co_await subagents.transcript(u"S"_s, u"A"_s); }},
        {"cancel", [&]() -> QCoro::Task<> { co_await subagents.cancel(u"S"_s, u"A"_s); }},
        {"retry", [&]() -> QCoro::Task<> { co_await subagents.retry(u"S"_s, u"A"_s); }},
    };
    for (const auto &[name, operation] : operations) {
        SCOPED_TRACE(name);
        fake->enqueueError(notFound);
        try {
            runTask(operation());
            // Reached only when the operation did not throw. It records a failure without ending
            // the test, so the remaining operations still run.
            ADD_FAILURE() << "no failure";
        } catch (const VexlorAPIError &error) {
            // The whole error is compared, so an adapter that rebuilt it and lost a part, such as
            // the request id, would fail. An exception of another type is not caught here and
            // fails the test.
            EXPECT_EQ(error, notFound);
        }
    }
    // Eight operations make eight calls: none of them tries again by itself after a failure.
    EXPECT_EQ(fake->callCount(), operations.size());
}

} // namespace
