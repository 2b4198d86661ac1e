#pragma once

// Stand-ins for a speech recogniser and an audio input that the test drives by hand: permission
// prompts answered later, results sent from another thread as a real recogniser does, and device
// starts that can be held.

#include "VexlorOS/platform/speech/AudioInputting.h"
#include "VexlorOS/platform/speech/SpeechRecognizing.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace vexlor::test {

// An answer that the test gives later, while the code under test waits for it (an open prompt).
template <class T> struct PendingAnswer {
    std::shared_ptr<QPromise<T>> promise;

    // Answers that reached the waiting code. Once it counts one, the code has also run on from
    // the answer to its next suspension.
    std::shared_ptr<int> delivered = std::make_shared<int>(0);

    QCoro::Task<T> wait()
    {
        promise = std::make_shared<QPromise<T>>();
        promise->start();
        QFuture<T> future = promise->future();
        const std::shared_ptr<int> count = delivered;
        T value = co_await future;
        ++*count;
        co_return value;
    }
    void answer(T value)
    {
        promise->addResult(value);
        promise->finish();
    }
};

class FakeRequest : public SpeechRecognitionRequest {
public:
    void append(const AudioBuffer &buffer) override { buffers.push_back(buffer); }
    void endAudio() override { ended = true; }
    std::vector<AudioBuffer> buffers;
    bool ended = false;
};

class FakeTask : public SpeechRecognitionTask {
public:
    explicit FakeTask(bool *cancelled) : m_cancelled(cancelled) {}
    void cancel() override { *m_cancelled = true; }

private:
    bool *m_cancelled;
};

class FakeRecognizer : public SpeechRecognizing {
public:
    bool available = true;
    SpeechAuthorization auth = SpeechAuthorization::authorized;
    bool promptOpen = false;
    PendingAnswer<SpeechAuthorization> prompt;
    std::shared_ptr<FakeRequest> request;
    ResultHandler handler;
    bool taskCancelled = false;
    int tasks = 0;

    bool isAvailable() const override { return available; }
    SpeechAuthorization authorizationStatus() const override { return auth; }
    QCoro::Task<SpeechAuthorization> requestAuthorization() override
    {
        promptOpen = true;
        return prompt.wait();
    }
    std::shared_ptr<SpeechRecognitionRequest> makeRequest(bool partial, bool punctuation) override
    {
        EXPECT_TRUE(partial);
        EXPECT_TRUE(punctuation);
        request = std::make_shared<FakeRequest>();
        return request;
    }
    std::unique_ptr<SpeechRecognitionTask> recognize(std::shared_ptr<SpeechRecognitionRequest>,
                                                     ResultHandler h) override
    {
        ++tasks;
        taskCancelled = false;
        handler = std::move(h);
        return std::make_unique<FakeTask>(&taskCancelled);
    }

    // Calls the handler from another thread, as a real recogniser does.
    void send(std::optional<SpeechRecognitionResult> result, std::optional<SpeechRecognitionError> error = {})
    {
        std::thread([&] { handler(result, error); }).join();
    }
    void sendText(const QString &text, bool final = false) { send(SpeechRecognitionResult{text, final}); }
};

class FakeAudio : public AudioInputting {
public:
    RecordPermission permission = RecordPermission::granted;
    PendingAnswer<bool> prompt;
    bool promptOpen = false;
    AudioFormat format{48000, 1};
    bool startFails = false;
    bool running = false;
    BufferSink sink;
    int tapFrames = 0;
    AudioFormat tapFormat;
    int resets = 0;
    int starts = 0;
    int tapsRemoved = 0;

    RecordPermission recordPermission() const override { return permission; }
    QCoro::Task<bool> requestRecordPermission() override
    {
        promptOpen = true;
        return prompt.wait();
    }
    void reset() override { ++resets; }
    AudioFormat inputFormat() override { return format; }
    void installTap(int frames, AudioFormat f, BufferSink s) override
    {
        tapFrames = frames;
        tapFormat = f;
        sink = std::move(s);
    }
    void removeTap() override
    {
        ++tapsRemoved;
        sink = nullptr;
    }
    void prepare() override {}
    // With `holdStarts`, each start waits until the test releases it (the device opens slowly).
    bool holdStarts = false;
    std::vector<std::shared_ptr<QPromise<bool>>> heldStarts;
    int finishedStarts = 0;
    void releaseStart(size_t index, bool ok = true)
    {
        heldStarts.at(index)->addResult(ok);
        heldStarts.at(index)->finish();
    }

    QCoro::Task<> start() override
    {
        ++starts;
        bool ok = !startFails;
        if (holdStarts) {
            auto gate = std::make_shared<QPromise<bool>>();
            gate->start();
            heldStarts.push_back(gate);
            QFuture<bool> future = gate->future();
            ok = co_await future;
        }
        ++finishedStarts;
        if (!ok)
            throw AudioInputError("device busy");
        running = true;
    }
    bool isRunning() const override { return running; }
    void stop() override { running = false; }
};

} // namespace vexlor::test
