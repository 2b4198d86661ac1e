/*
 * Drives ComposerDictation through starting, listening, stopping and failing, with a fake
 * recogniser, a fake audio input and clock ticks released by hand. A test arranges the fakes,
 * toggles dictation over a base draft, then answers prompts, releases held starts or sends
 * results, and reads the status, the collected drafts and what the fakes recorded. Results and the
 * end of a stop arrive through the event queue, so tests wait before checking them. Where a check
 * follows a call without a wait, the change has to happen inside that call.
 */
#include "VexlorOS/sessions/ComposerDictation.h"

#include "tests/sessions/DictationTestSupport.h"
#include "tests/support/ManualWaits.h"
#include "tests/support/RunTask.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace vexlor;
using namespace vexlor::test;
using namespace std::chrono_literals;
using Status = ComposerDictation::Status;

namespace vexlor {
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// the status type; in the unnamed namespace below it would not be picked up for failure messages.
void PrintTo(const ComposerDictationStatus &status, std::ostream *os)
{
    // Indexed by the integer value of kind, so the names must keep the order of the enumerators
    // and gain an entry whenever a kind is added.
    static const char *names[] = {"unavailable", "idle", "requesting", "listening", "stopping"};
    *os << names[int(status.kind)];
    if (!status.reason.isEmpty())
        *os << "(" << status.reason.toStdString() << ")";
}
} // namespace vexlor

namespace {

// The fakes and the ticks are declared before dictation because the constructor passes them to it.
// Members are destroyed in reverse order, so they also outlive it.
struct Harness {
    std::shared_ptr<FakeRecognizer> recognizer = std::make_shared<FakeRecognizer>();
    std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
    // The elapsed clock's ticks, each released by the test.
    ManualWaits ticks;
    // Held by pointer so that a test can destroy the dictation early, while the fakes remain to be
    // inspected.
    std::unique_ptr<ComposerDictation> dictation;
    // Collects each merged draft in order of delivery, across all dictations started from one
    // harness.
    std::vector<QString> drafts;

    explicit Harness(std::chrono::milliseconds tick = 250ms)
        : dictation(std::make_unique<ComposerDictation>(recognizer, audio, tick, nullptr, ticks.gated()))
    {
    }

    void toggle(const QString &base = QStringLiteral("Fix"))
    {
        dictation->toggle(base, [this](const QString &draft) {
            // Recognisers may report from another thread, as the stale result further down does,
            // so this checks that drafts are delivered on the application's thread.
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            drafts.push_back(draft);
        });
    }
    Status status() const { return dictation->status(); }
    bool waitFor(Status wanted)
    {
        return test::waitUntil([&] { return dictation->status() == wanted; });
    }
};

} // namespace

// The heard text is trimmed at both ends, and if nothing is left the base comes back untouched. A
// blank base is dropped even when it ends in a space: "  \n " with "  bug  " gives "bug".
// Otherwise a base ending in a space or newline is kept whole and the words follow directly, while
// "   Fix" is trimmed and joined by one space.
TEST(ComposerDictationTest, MergesTheNewestTranscriptionIntoTheBaseDraft)
{
    struct Case {
        const char *base;
        const char *partial;
        const char *merged;
    };
    const Case cases[] = {
        {"Fix", "bug", "Fix bug"},        {"Fix ", "bug", "Fix bug"},
        {"Fix\n", "bug", "Fix\nbug"},     {"   Fix", "bug", "Fix bug"}, // leading spaces are dropped
        {"  Fix  ", "bug", "  Fix  bug"},                               // ends in a space: kept as it is
        {"Fix\t", "bug", "Fix bug"}, // a tab is no separator: trimmed, one space added
        {"", "  bug  ", "bug"},           {"  \n ", "  bug  ", "bug"},
        {"  Fix  ", "", "  Fix  "}, // nothing heard: base unchanged
        {"  Fix  ", " \n ", "  Fix  "},   {"Fix", "  the login bug \n", "Fix the login bug"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ComposerDictation::mergeDraft(QString::fromUtf8(c.base), QString::fromUtf8(c.partial)),
                  QString::fromUtf8(c.merged))
            << "base '" << c.base << "' partial '" << c.partial << "'";
}

TEST(ComposerDictationTest, ListensAndFillsTheDraftUntilTheFinalResult)
{
    Harness h;
    // Filled from inside the signal, so the short stopping state is recorded even though the test
    // never waits for it.
    std::vector<Status> statuses;
    QObject::connect(h.dictation.get(), &ComposerDictation::statusChanged,
                     [&] { statuses.push_back(h.dictation->status()); });
    h.toggle(QStringLiteral("Fix"));
    ASSERT_TRUE(h.waitFor(Status::listening()));
    EXPECT_TRUE(h.dictation->isListening());
    // Once the status reads listening, the input has been reset once, the tap is installed and
    // exactly one recognition task is running.
    EXPECT_EQ(h.audio->resets, 1);
    EXPECT_EQ(h.audio->tapFrames, 1024);
    EXPECT_EQ(h.audio->tapFormat, (AudioFormat{48000, 1}));
    EXPECT_EQ(h.recognizer->tasks, 1);

    // The tap hands captured audio straight to the request.
    h.audio->sink(AudioBuffer{QByteArray(64, '\1'), {48000, 1}});
    // There is no wait here: the sink must append the buffer to the request before it returns,
    // unlike results, which go through the queue.
    ASSERT_EQ(h.recognizer->request->buffers.size(), 1u);

    // The surrounding spaces are deliberate: both the merged draft and partialText must come out
    // trimmed.
    h.recognizer->sendText(QStringLiteral(" the login "));
    ASSERT_TRUE(test::waitUntil([&] { return h.drafts.size() == 1; }));
    EXPECT_EQ(h.drafts.back(), QStringLiteral("Fix the login"));
    EXPECT_EQ(h.dictation->partialText(), QStringLiteral("the login"));

    // Every result replaces the last one over the same base.
    h.recognizer->sendText(QStringLiteral("the login bug"), true);
    ASSERT_TRUE(test::waitUntil([&] { return h.drafts.size() == 2; }));
    EXPECT_EQ(h.drafts.back(), QStringLiteral("Fix the login bug"));
    // The final result stops: first stopping, then idle once the teardown ran (order below).
    ASSERT_TRUE(h.waitFor(Status::idle()));
    EXPECT_EQ(h.dictation->partialText(), QString());
    EXPECT_EQ(h.audio->tapsRemoved, 1);
    EXPECT_FALSE(h.audio->running);
    EXPECT_TRUE(h.recognizer->taskCancelled);

    // A late result of the finished dictation never reaches the draft.
    h.recognizer->sendText(QStringLiteral("late words"));
    ASSERT_TRUE(test::waitForPostedEvents()); // the result is handed over through the queue
    EXPECT_EQ(h.drafts.size(), 2u);

    EXPECT_EQ(statuses,
              (std::vector<Status>{Status::requesting(), Status::listening(), Status::stopping(), Status::idle()}));
}

TEST(ComposerDictationTest, AStopDuringThePermissionPromptEndsTheStartSilently)
{
    Harness h;
    h.recognizer->auth = SpeechAuthorization::notDetermined;
    h.toggle();
    // No wait is needed, because toggle itself runs the start as far as the open prompt.
    ASSERT_TRUE(h.recognizer->promptOpen);
    EXPECT_EQ(h.status(), Status::requesting());

    h.toggle(); // the user taps the microphone again while the prompt is open
    EXPECT_EQ(h.status(), Status::stopping());
    h.toggle(); // and once more while it stops: nothing happens
    EXPECT_EQ(h.status(), Status::stopping());
    ASSERT_TRUE(h.waitFor(Status::idle()));

    h.recognizer->prompt.answer(SpeechAuthorization::authorized);
    // Waiting for the delivery proves that the late permission has arrived. Without it, the zero
    // counts below could pass merely because nothing had happened yet.
    ASSERT_TRUE(test::waitUntil([&] { return *h.recognizer->prompt.delivered == 1; }));
    EXPECT_EQ(h.status(), Status::idle());
    EXPECT_EQ(h.audio->starts, 0);
    EXPECT_EQ(h.recognizer->tasks, 0);
    EXPECT_TRUE(h.drafts.empty());
}

TEST(ComposerDictationTest, AStopDuringTheMicrophonePromptEndsTheStartSilently)
{
    Harness h;
    // The speech permission keeps the fake's default, so the start gets past it and halts at the
    // microphone prompt instead.
    h.audio->permission = RecordPermission::undetermined;
    h.toggle();
    ASSERT_TRUE(h.audio->promptOpen);
    h.dictation->stop();
    ASSERT_TRUE(h.waitFor(Status::idle()));
    h.audio->prompt.answer(true);
    ASSERT_TRUE(test::waitUntil([&] { return *h.audio->prompt.delivered == 1; }));
    EXPECT_EQ(h.status(), Status::idle());
    EXPECT_EQ(h.audio->starts, 0);
}

TEST(ComposerDictationTest, EachFailureEndsUnavailableWithItsText)
{
    struct Case {
        const char *name;
        std::function<void(Harness &)> arrange;
        // Left empty in rows where no prompt opens; the loop tests the function before calling it.
        std::function<void(Harness &)> answerPrompt;
        QString text;
    };
    const std::vector<Case> cases{
        {"no recogniser available",
         [](Harness &h) { h.recognizer->available = false; },
         {},
         ComposerDictation::textDictationUnavailable},
        {"speech denied",
         [](Harness &h) { h.recognizer->auth = SpeechAuthorization::denied; },
         {},
         ComposerDictation::textSpeechDenied},
        {"speech restricted",
         [](Harness &h) { h.recognizer->auth = SpeechAuthorization::restricted; },
         {},
         ComposerDictation::textSpeechDenied},
        {"speech prompt refused", [](Harness &h) { h.recognizer->auth = SpeechAuthorization::notDetermined; },
         [](Harness &h) { h.recognizer->prompt.answer(SpeechAuthorization::denied); },
         ComposerDictation::textSpeechDenied},
        {"microphone denied",
         [](Harness &h) { h.audio->permission = RecordPermission::denied; },
         {},
         ComposerDictation::textMicrophoneDenied},
        {"microphone prompt refused", [](Harness &h) { h.audio->permission = RecordPermission::undetermined; },
         [](Harness &h) { h.audio->prompt.answer(false); }, ComposerDictation::textMicrophoneDenied},
        {"no input device", [](Harness &h) { h.audio->format = {}; }, {}, ComposerDictation::textMicrophoneUnavailable},
        {"no channels",
         [](Harness &h) {
             // A sample rate without channels is no usable input, so 16000 Hz with 0 channels ends
             // with the same text as the default format in the row before.
             h.audio->format = {16000, 0};
         },
         {},
         ComposerDictation::textMicrophoneUnavailable},
        {"input does not start",
         [](Harness &h) { h.audio->startFails = true; },
         {},
         ComposerDictation::textMicrophoneUnavailable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets new fakes, so a setting such as startFails cannot leak into the next one.
        Harness h;
        c.arrange(h);
        h.toggle();
        if (c.answerPrompt)
            c.answerPrompt(h);
        // ASSERT_TRUE leaves the whole test body, so a row that never reaches its status also
        // keeps the later rows from running.
        ASSERT_TRUE(h.waitFor(Status::unavailable(c.text))) << h.status().reason.toStdString();
        // This holds even for the row whose input fails to start: the recognition task is created
        // only after the input runs.
        EXPECT_EQ(h.recognizer->tasks, 0);
        EXPECT_EQ(h.dictation->elapsed(), 0);
        // Nothing is left behind: a tap that was installed is removed again.
        EXPECT_FALSE(h.audio->sink);
        EXPECT_FALSE(h.audio->running);
    }
}

TEST(ComposerDictationTest, WithoutARecogniserDictationIsUnavailableAndCanBeRetried)
{
    auto audio = std::make_shared<FakeAudio>();
    ComposerDictation none(nullptr, audio);
    EXPECT_FALSE(none.canDictate());
    none.toggle(QString(), {});
    EXPECT_EQ(none.status(), Status::unavailable(ComposerDictation::textDictationUnavailable));

    Harness h;
    h.recognizer->available = false;
    EXPECT_FALSE(h.dictation->canDictate());
    h.toggle();
    ASSERT_EQ(h.status(), Status::unavailable(ComposerDictation::textDictationUnavailable));
    // canDictate asks the recogniser each time, so changing the flag on the same fake is enough to
    // change the answer.
    h.recognizer->available = true;
    EXPECT_TRUE(h.dictation->canDictate());
    h.toggle(); // a start from unavailable tries again
    EXPECT_TRUE(h.waitFor(Status::listening()));
}

TEST(ComposerDictationTest, TheIgnorableRecogniserErrorKeepsListeningAndOthersStop)
{
    Harness h;
    h.toggle();
    ASSERT_TRUE(h.waitFor(Status::listening()));
    h.recognizer->send(std::nullopt, SpeechRecognitionError{QStringLiteral("kAFAssistantErrorDomain"), 216, {}});
    // Without this wait the status check would pass before the error had been looked at.
    ASSERT_TRUE(test::waitForPostedEvents()); // the error is handed over through the queue
    EXPECT_EQ(h.status(), Status::listening());

    // Same code, other domain: a real failure.
    h.recognizer->send(std::nullopt, SpeechRecognitionError{QStringLiteral("PocketSphinx"), 216, {}});
    ASSERT_TRUE(h.waitFor(Status::idle()));
    EXPECT_TRUE(h.recognizer->taskCancelled);
    // A failure while listening ends in idle with an empty reason, whereas a failed start ends in
    // unavailable with a text.
    EXPECT_EQ(h.status().reason, QString()); // no error text is shown
}

TEST(ComposerDictationTest, ElapsedTicksWhileListeningAndResetsOnStop)
{
    Harness h(5ms);
    std::vector<double> seen;
    QObject::connect(h.dictation.get(), &ComposerDictation::elapsedChanged,
                     [&] { seen.push_back(h.dictation->elapsed()); });
    h.toggle();
    ASSERT_TRUE(h.waitFor(Status::listening()));
    for (int tick = 1; tick <= 3; ++tick) {
        // Exactly one tick may be waiting at a time. Waiting for it to end after the release keeps
        // the steps in line, so round 2 cannot release a tick that belongs to round 1.
        ASSERT_TRUE(test::waitUntil([&] { return h.ticks.pendingCount() == 1; }));
        h.ticks.releaseFirst();
        ASSERT_TRUE(test::waitUntil([&] { return h.ticks.endedCount() == tick; }));
    }
    EXPECT_EQ(h.ticks.intervals(), std::vector<std::chrono::milliseconds>(4, 5ms)) << "the fourth tick waits";
    // Only the order and the sign of the elapsed values are checked, not their amounts.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GT(h.dictation->elapsed(), 0.0);

    h.dictation->stop();
    EXPECT_EQ(h.dictation->elapsed(), 0.0);
    // Counted after stop has already reset the clock, so the reset's own notification is included
    // and any later one would make the final comparison fail.
    const auto changes = seen.size();
    // The waiting tick ends cancelled, and no other begins: the clock stopped with the dictation.
    ASSERT_TRUE(test::waitUntil([&] { return h.ticks.endedCount() == 4; }));
    EXPECT_EQ(h.ticks.pendingCount(), 0);
    EXPECT_EQ(h.ticks.intervals().size(), 4u);
    EXPECT_EQ(h.dictation->elapsed(), 0.0);
    EXPECT_EQ(seen.size(), changes);
}

TEST(ComposerDictationTest, ANewDictationIgnoresResultsOfTheOneBefore)
{
    Harness h;
    h.toggle(QStringLiteral("One"));
    ASSERT_TRUE(h.waitFor(Status::listening()));
    // The next start replaces the handler in the fake, so the first dictation's handler is copied
    // while it is still there.
    auto oldHandler = h.recognizer->handler;
    h.dictation->stop();
    ASSERT_TRUE(h.waitFor(Status::idle()));

    h.toggle(QStringLiteral("Two"));
    ASSERT_TRUE(h.waitFor(Status::listening()));
    // Calls the old handler from another thread, as a recogniser may. The join makes sure its
    // result is queued before the fresh one is sent.
    std::thread([&] { oldHandler(SpeechRecognitionResult{QStringLiteral("stale"), false}, std::nullopt); }).join();
    h.recognizer->sendText(QStringLiteral("fresh"));
    // The stale result was queued first, so it was handled before the fresh one.
    ASSERT_TRUE(test::waitUntil([&] { return !h.drafts.empty(); }));
    EXPECT_EQ(h.drafts, (std::vector<QString>{QStringLiteral("Two fresh")}));
}

TEST(ComposerDictationTest, DestroyingWhileListeningReleasesTheInput)
{
    Harness h;
    h.toggle();
    ASSERT_TRUE(h.waitFor(Status::listening()));
    auto handler = h.recognizer->handler;
    // The checks that follow do not wait, so the destructor itself must cancel the task, stop the
    // input and remove the tap.
    h.dictation.reset();
    EXPECT_TRUE(h.recognizer->taskCancelled);
    EXPECT_FALSE(h.audio->running);
    EXPECT_FALSE(h.audio->sink);
    // What it had queued for itself goes with it (ASan reports a delivery to the freed object).
    EXPECT_TRUE(test::waitForPostedEvents());
}

TEST(ComposerDictationTest, ALateMicrophoneStartLeavesANewerDictationAlone)
{
    Harness h;
    h.audio->holdStarts = true;

    // Stopped while the microphone opens: once it has opened, the start gives up and closes it.
    h.toggle(QStringLiteral("One"));
    // Held starts stay in this list after their release, so the indices are fixed: 0 is "One", 1
    // is "Two" and 2 is "Three".
    ASSERT_EQ(h.audio->heldStarts.size(), 1u);
    h.dictation->stop();
    ASSERT_TRUE(h.waitFor(Status::idle()));
    h.audio->releaseStart(0);
    ASSERT_TRUE(test::waitUntil([&] { return h.audio->finishedStarts == 1; }));
    EXPECT_FALSE(h.audio->running);
    EXPECT_FALSE(h.audio->sink);
    EXPECT_EQ(h.status(), Status::idle());

    // Stopped, and started again, while the microphone opens: the first start's late answer must
    // not tear down what the second one built.
    h.toggle(QStringLiteral("Two"));
    ASSERT_EQ(h.audio->heldStarts.size(), 2u);
    h.dictation->stop();
    // Idle is reached while the microphone start is still held, so stopping does not depend on
    // that start ever finishing.
    ASSERT_TRUE(h.waitFor(Status::idle()));
    h.toggle(QStringLiteral("Three"));
    ASSERT_EQ(h.audio->heldStarts.size(), 3u);
    EXPECT_EQ(h.status(), Status::requesting());
    h.audio->releaseStart(1, false); // the superseded start even fails
    ASSERT_TRUE(test::waitUntil([&] { return h.audio->finishedStarts == 2; }));
    EXPECT_EQ(h.status(), Status::requesting());
    EXPECT_TRUE(h.audio->sink);
    // Keeps the third start's request, so that the check after the release can tell whether the
    // superseded start ended it.
    const auto request = h.recognizer->request;
    h.audio->releaseStart(2);
    ASSERT_TRUE(h.waitFor(Status::listening()));
    EXPECT_TRUE(h.audio->running);
    EXPECT_TRUE(h.audio->sink);
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->ended);
    // Of the three starts only the last got as far as recognition; the two that were stopped never
    // created a task.
    EXPECT_EQ(h.recognizer->tasks, 1);
    h.recognizer->sendText(QStringLiteral("words"));
    ASSERT_TRUE(test::waitUntil([&] { return !h.drafts.empty(); }));
    EXPECT_EQ(h.drafts.back(), QStringLiteral("Three words"));
}
