/*
 * Drives one outbox against a fake control plane and checks what it sends, in which batches, under
 * which numbers and after which pauses. Events emitted by a test are queued in the outbox, which
 * hands batches to the fake once it has been opened; the fake records each batch and then
 * acknowledges it or throws. Retry pauses and refusals are logged next to the batches, so a test
 * can compare the whole exchange afterwards. Sending runs on the event loop, so the tests wait for
 * a condition such as the end of flushing before they look at the records.
 */
#include "VexlorOS/local_runtime/LocalRunnerOutbox.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/platform/async/Sleep.h"
#include "tests/local_runtime/ClientSequences.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using namespace vexlor::test;
using vexlor::test::waitUntil;

namespace {

// A control plane for one outbox: every append is recorded as it is made and answered from the
// event loop by `answer` (the number acknowledged, or a throw), once the test lets it through.
struct FakeAppends {
    using Answer = std::function<qint64(const std::vector<RunnerEvent> &batch, size_t index)>;

    // Acknowledges up to the last number of the batch, so the whole batch counts as taken. The
    // batch must not be empty, because back() is read unconditionally.
    static qint64 acknowledgeAll(const std::vector<RunnerEvent> &batch, size_t) { return batch.back().clientSeq; }

    // The returned callable shares ownership of the fake, and so does each append it starts.
    static LocalRunnerOutbox::Send sendTo(std::shared_ptr<FakeAppends> appends)
    {
        return [appends](std::vector<RunnerEvent> batch, CancelToken token) {
            return run(appends, std::move(batch), std::move(token));
        };
    }

    // Static, with the fake passed as a shared pointer: a coroutine keeps its parameters in its
    // frame, so the fake and the batch stay alive while an append is suspended. A member coroutine
    // would hold only a bare this.
    static QCoro::Task<qint64> run(std::shared_ptr<FakeAppends> self, std::vector<RunnerEvent> batch, CancelToken token)
    {
        // The index is taken before the first suspension, so it matches this batch's place in
        // `batches` even if another append starts while this one waits.
        const size_t index = self->batches.size();
        // Recorded before any waiting, so a test can see that an append was made while its answer
        // is still held back. The batch is copied because the answer needs it again below.
        self->batches.push_back(batch);
        co_await sleepFor(0ms, token);
        while (self->held)
            co_await sleepFor(1ms, token);
        // A throw from `answer` leaves through this coroutine and reaches the awaiting sender as a
        // failed append.
        co_return self->answer(batch, index);
    }

    std::vector<std::vector<RunnerEvent>> batches;
    Answer answer = &acknowledgeAll;
    bool held = false; // answers wait while set
};

// One outbox over the fake, with retry pauses that are logged and end at once.
struct OutboxRig {
    OutboxRig()
    {
        // With these two values the doubling runs 4, 8, 16 and then stays at 16 ms, so the limit
        // is reached by the third failure.
        intervals.retryPauseFirst = 4ms;
        intervals.retryPauseLimit = 16ms;
        // The requested duration is logged but the sleep is for 0 ms, so the backoff can be
        // checked without spending its time.
        intervals.wait = [log = pauses](std::chrono::milliseconds duration, CancelToken token) {
            log->push_back(duration);
            return sleepFor(0ms, std::move(token));
        };
    }

    LocalRunnerOutbox &make()
    {
        // The refusal callback writes into this rig through this, so the rig has to stay where it
        // is for as long as the outbox can call it.
        outbox = std::make_unique<LocalRunnerOutbox>(intervals, FakeAppends::sendTo(appends),
                                                     [this](bool forget) { refusals.push_back(forget); });
        return *outbox;
    }
    bool settled() const
    {
        return waitUntil([&] { return !outbox->isFlushing(); });
    }

    std::shared_ptr<FakeAppends> appends = std::make_shared<FakeAppends>();
    std::shared_ptr<std::vector<std::chrono::milliseconds>> pauses =
        std::make_shared<std::vector<std::chrono::milliseconds>>();
    LocalRuntimeIntervals intervals;
    std::vector<bool> refusals; // the `forget` of every refusal
    // Declared last and therefore destroyed first, while `refusals`, which its callback writes to,
    // still exists.
    std::unique_ptr<LocalRunnerOutbox> outbox;
};

} // namespace

TEST(LocalRunnerOutbox, EventsQueuedBeforeOpenWaitAndTakeTheFirstNumbersAfterTheLease)
{
    OutboxRig rig;
    LocalRunnerOutbox &outbox = rig.make();
    outbox.emitStatus(u"busy"_s);
    outbox.emitStatus(u"idle"_s);
    EXPECT_FALSE(outbox.isFlushing());

    // 41 is the last number already used, so the two waiting events become 42 and 43 and the next
    // one 44.
    outbox.open(41);
    ASSERT_TRUE(waitUntil([&] { return outbox.events().empty() && !outbox.isFlushing(); }));
    outbox.emitStatus(u"busy"_s);
    ASSERT_TRUE(waitUntil([&] { return rig.appends->batches.size() == 2 && !outbox.isFlushing(); }));
    // The first append is the first thing sent: nothing went under the provisional numbers.
    EXPECT_EQ(sequenceNumbers(rig.appends->batches[0]), sequenceRange(42, 43));
    EXPECT_EQ(sequenceNumbers(rig.appends->batches[1]), sequenceRange(44, 44));
    EXPECT_EQ(outbox.nextClientSeq(), 45);
}

TEST(LocalRunnerOutbox, TwoHundredFiftyEventsGoAsOrderedBatchesOfAtMostOneHundred)
{
    OutboxRig rig;
    // The first two appends fail; the ones after are taken.
    rig.appends->answer = [](const std::vector<RunnerEvent> &batch, size_t index) -> qint64 {
        if (index < 2)
            throw VexlorAPIError(u"service_unavailable"_s, u"down"_s, 503);
        return batch.back().clientSeq;
    };
    LocalRunnerOutbox &outbox = rig.make();
    outbox.open(0);
    // The first batch is expected to be full, so sending must not begin inside the first emit: the
    // loop queues all 250 events before the event loop runs again.
    for (int i = 0; i < 250; ++i)
        outbox.emitEvent(u"assistant.text.delta"_s, {{u"text"_s, QString::number(i)}});
    ASSERT_TRUE(waitUntil([&] { return outbox.events().empty() && !outbox.isFlushing(); }));

    const auto &batches = rig.appends->batches;
    // Events 1 to 100 go three times (two failures and a success), then 101 to 200 and 201 to 250
    // once each.
    ASSERT_EQ(batches.size(), 5u);
    // Every refused attempt carried the same head of the outbox.
    EXPECT_EQ(sequenceNumbers(batches[0]), sequenceRange(1, 100));
    EXPECT_EQ(sequenceNumbers(batches[1]), sequenceRange(1, 100));
    EXPECT_EQ(sequenceNumbers(batches[2]), sequenceRange(1, 100));
    EXPECT_EQ(sequenceNumbers(batches[3]), sequenceRange(101, 200));
    EXPECT_EQ(sequenceNumbers(batches[4]), sequenceRange(201, 250));
    EXPECT_EQ(batches[4].back().event->at(u"data"_s), JSONValue(JSONObject{{u"text"_s, u"249"_s}}));
}

TEST(LocalRunnerOutbox, FailedAppendsWaitWithDoublingPausesUpToTheLimitAndResetAfterSuccess)
{
    OutboxRig rig;
    // Attempts 0–5 fail, 6 succeeds; after a new event, 7 fails and 8 succeeds.
    rig.appends->answer = [](const std::vector<RunnerEvent> &batch, size_t index) -> qint64 {
        if (index != 6 && index != 8)
            throw std::runtime_error("connection refused");
        return batch.back().clientSeq;
    };
    LocalRunnerOutbox &outbox = rig.make();
    outbox.open(0);
    outbox.emitStatus(u"busy"_s);
    // The second event is emitted only after flushing has stopped, so it starts a new append,
    // index 7, instead of joining the retries of the first.
    ASSERT_TRUE(waitUntil([&] { return rig.appends->batches.size() == 7 && !outbox.isFlushing(); }));
    outbox.emitStatus(u"idle"_s);
    ASSERT_TRUE(waitUntil([&] { return rig.appends->batches.size() == 9 && !outbox.isFlushing(); }));

    // 1, 2, 4, 4 (the limit), 4, 4 units; after the success the first failure waits 1 unit again.
    EXPECT_EQ(*rig.pauses, (std::vector<std::chrono::milliseconds>{4ms, 8ms, 16ms, 16ms, 16ms, 16ms, 4ms}));
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(sequenceNumbers(rig.appends->batches[i]), sequenceRange(1, 1)) << i;
    EXPECT_EQ(sequenceNumbers(rig.appends->batches[7]), sequenceRange(2, 2));
    // A plain connection failure is retried and is not reported as a refusal.
    EXPECT_TRUE(rig.refusals.empty());
}

TEST(LocalRunnerOutbox, AcknowledgementsTable)
{
    // Partial: the rest of the batch goes again at once. None: the same batch waits for the
    // pause before it is sent again, instead of hammering the control plane.
    struct Case {
        const char *name;
        qint64 firstAnswer; // what the first append's answer acknowledges
        std::vector<std::chrono::milliseconds> pauses;
        // The second batch runs from this number to 5: acknowledging 3 leaves 4 and 5, while 0 or
        // -7 leaves all five.
        qint64 secondStartsAt;
    };
    const std::vector<Case> table = {
        {"partial acknowledgement", 3, {}, 4},
        {"no acknowledgement at all", 0, {4ms}, 1},
        {"an acknowledgement below the batch", -7, {4ms}, 1},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        OutboxRig rig;
        rig.appends->answer = [first = c.firstAnswer](const std::vector<RunnerEvent> &batch, size_t index) {
            return index == 0 ? first : batch.back().clientSeq;
        };
        LocalRunnerOutbox &outbox = rig.make();
        for (int i = 0; i < 5; ++i)
            outbox.emitStatus(u"busy"_s);
        // Opened after all five events are queued, so the first batch holds 1 to 5 together.
        outbox.open(0);
        ASSERT_TRUE(waitUntil([&] { return rig.appends->batches.size() == 2 && !outbox.isFlushing(); }));
        EXPECT_EQ(*rig.pauses, c.pauses);
        EXPECT_EQ(sequenceNumbers(rig.appends->batches[0]), sequenceRange(1, 5));
        EXPECT_EQ(sequenceNumbers(rig.appends->batches[1]), sequenceRange(c.secondStartsAt, 5));
        EXPECT_TRUE(outbox.events().empty());
    }
}

TEST(LocalRunnerOutbox, AnAcknowledgementCoveringLaterEventsDropsThemToo)
{
    OutboxRig rig;
    // Events 4 and 5 are queued while the answer is held back; it acknowledges up to 5.
    rig.appends->held = true;
    rig.appends->answer = [](const std::vector<RunnerEvent> &, size_t) { return qint64(5); };
    LocalRunnerOutbox &outbox = rig.make();
    outbox.open(0);
    for (int i = 0; i < 3; ++i)
        outbox.emitStatus(u"busy"_s);
    // The first append must be recorded with its three events before two more are emitted, or they
    // could travel in the same batch.
    ASSERT_TRUE(waitUntil([&] { return rig.appends->batches.size() == 1; }));
    outbox.emitStatus(u"idle"_s);
    outbox.emitStatus(u"idle"_s);
    rig.appends->held = false;
    ASSERT_TRUE(rig.settled());
    EXPECT_TRUE(outbox.events().empty());
    EXPECT_EQ(rig.appends->batches.size(), 1u) << "an acknowledged event was sent again";
    EXPECT_EQ(sequenceNumbers(rig.appends->batches[0]), sequenceRange(1, 3));
}

TEST(LocalRunnerOutbox, RefusalsEndTheOutboxWithoutARetry)
{
    struct Case {
        const char *name;
        VexlorAPIError error;
        bool forget;
    };
    const std::vector<Case> table = {
        {"conflict: another runner holds the session", VexlorAPIError(u"conflict"_s, u"taken"_s, 409), false},
        {"not found: the session is gone", VexlorAPIError(u"not_found"_s, u"gone"_s, 404), true},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        OutboxRig rig;
        rig.appends->answer = [error = c.error](const std::vector<RunnerEvent> &, size_t) -> qint64 { throw error; };
        LocalRunnerOutbox &outbox = rig.make();
        outbox.open(0);
        outbox.emitStatus(u"busy"_s);
        ASSERT_TRUE(waitUntil([&] { return !rig.refusals.empty() && !outbox.isFlushing(); }));
        EXPECT_EQ(rig.refusals, std::vector<bool>{c.forget});
        EXPECT_TRUE(rig.pauses->empty()) << "a retry was waited for after the refusal";
        // A closed outbox queues nothing more and sends nothing more.
        outbox.emitStatus(u"idle"_s);
        // Only the first status took a number, 1; the one emitted after the refusal took none, so
        // the next is still 2.
        EXPECT_EQ(outbox.nextClientSeq(), 2);
        EXPECT_EQ(rig.appends->batches.size(), 1u);
    }
}

TEST(LocalRunnerOutbox, EmittersBuildTheirPayloads)
{
    // This outbox is never opened, so the events stay queued under provisional numbers from 1 and
    // can be inspected in place.
    OutboxRig rig;
    LocalRunnerOutbox &outbox = rig.make();
    const LocalRunnerEventQueue queue = outbox.eventQueue();
    outbox.emitStatus(u"failed"_s, u"Vexlor AI key missing on this computer"_s);
    outbox.emitStatus(u"idle"_s);
    outbox.appendTranscript(u"user_prompt"_s, std::nullopt, u"Fix it"_s, {{u"messageId"_s, u"m1"_s}});
    outbox.appendTranscript(u"assistant_narrative"_s, u"tr_local_1"_s, std::nullopt, {});
    outbox.emitEvent(u"tool.called"_s, {{u"name"_s, u"shell"_s}});
    queue(u"todos"_s, {{u"items"_s, JSONArray{}}});

    const char *expected[] = {
        R"({"clientSeq":1,"kind":"status","status":{"lifecycleStatus":"failed","message":"Vexlor AI key missing on this computer"}})",
        R"({"clientSeq":2,"kind":"status","status":{"lifecycleStatus":"idle"}})",
        R"({"clientSeq":3,"kind":"transcript","transcript":{"meta":{"messageId":"m1"},"text":"Fix it","type":"user_prompt"}})",
        R"({"clientSeq":4,"kind":"transcript","transcript":{"id":"tr_local_1","meta":{},"type":"assistant_narrative"}})",
        R"({"clientSeq":5,"event":{"data":{"name":"shell"},"type":"tool.called"},"kind":"event"})",
        R"({"clientSeq":6,"kind":"todos","todos":{"items":[]}})",
    };
    ASSERT_EQ(outbox.events().size(), 6u);
    // The expected text is decoded before comparing, so the order of JSON members does not matter.
    // An absent message, id or text is left out of the payload, while an empty meta is kept.
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(outbox.events()[i], decodeJSON<RunnerEvent>(QByteArrayView(expected[i]))) << i;

    // The tools' queue outlives the outbox harmlessly.
    rig.outbox.reset();
    // From here on `outbox` refers to a destroyed object; only `queue` and the rig may be used.
    queue(u"plan"_s, {});
    EXPECT_TRUE(rig.appends->batches.empty());
}
