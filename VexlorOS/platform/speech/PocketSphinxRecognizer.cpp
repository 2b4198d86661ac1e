/*
 * Recognises speech offline with PocketSphinx on a detached thread per recognition. The caller
 * appends audio to a Request, which queues it; runRecognition takes the blocks out, resamples them
 * to 16 kHz mono, feeds the decoder and reports text through TaskState. The loaded decoder lives
 * in Engine and is reused, with its mutex held for a whole recognition, so recognitions run one
 * after another. Cancelling a Task silences the handler first and then aborts the request, which
 * ends the worker.
 */
#include "VexlorOS/platform/speech/PocketSphinxRecognizer.h"

#include "VexlorOS/platform/speech/PcmResampler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pocketsphinx.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vexlor {

namespace {
constexpr int kSampleRate = 16000;
} // namespace

QString PocketSphinxModel::defaultRoot()
{
    return QStringLiteral("/usr/share/pocketsphinx/model/en-us");
}

std::optional<PocketSphinxModel> PocketSphinxModel::locate(const QString &root)
{
    const QDir dir(root);
    PocketSphinxModel model{dir.filePath(QStringLiteral("en-us")), dir.filePath(QStringLiteral("cmudict-en-us.dict")),
                            dir.filePath(QStringLiteral("en-us.lm.bin"))};
    // The acoustic model is a directory, so its mdef file stands for it. One missing piece rejects
    // the whole model.
    if (!QFileInfo(model.acousticModel + QStringLiteral("/mdef")).isFile() || !QFileInfo(model.dictionary).isFile() ||
        !QFileInfo(model.languageModel).isFile())
        return std::nullopt;
    return model;
}

// The decoder, shared by the recogniser and its running tasks and used by one task at a time.
struct PocketSphinxRecognizer::Engine {
    explicit Engine(PocketSphinxModel m) : model(std::move(m)) {}
    ~Engine()
    {
        if (decoder)
            ps_free(decoder);
    }

    // Loads the decoder if needed; the caller holds `mutex`.
    bool load()
    {
        if (decoder)
            return true;
        // A failed load is remembered, so later recognitions report the error at once instead of
        // trying the files again.
        if (loadFailed)
            return false;
        const QByteArray hmm = QFile::encodeName(model.acousticModel);
        const QByteArray dict = QFile::encodeName(model.dictionary);
        const QByteArray lm = QFile::encodeName(model.languageModel);
        // The decoder's own log goes nowhere: it is loud, and nothing in it is for the user.
        cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dict.constData(),
                                       "-lm", lm.constData(), "-logfn", "/dev/null", nullptr);
        if (config)
            decoder = ps_init(config);
        if (config)
            cmd_ln_free_r(config); // the decoder keeps its own reference
        loadFailed = decoder == nullptr;
        // Published as an atomic so that isAvailable() need not take the mutex, which a running
        // recognition holds until it ends.
        failed.store(loadFailed);
        return decoder != nullptr;
    }

    PocketSphinxModel model;
    std::mutex mutex;
    ps_decoder_t *decoder = nullptr;
    bool loadFailed = false;
    std::atomic<bool> failed{false};
};

namespace {

// The queue between the side that supplies audio and the worker that decodes it. Ending lets the
// worker finish what is queued, while aborting makes it leave the rest.
class Request final : public SpeechRecognitionRequest {
public:
    explicit Request(bool partialResults) : partialResults(partialResults) {}

    void append(const AudioBuffer &buffer) override
    {
        {
            std::lock_guard lock(mutex);
            // Blocks that arrive after the end or an abort are dropped, so the queue can only
            // shrink from then on.
            if (ended || aborted)
                return;
            queue.push_back(buffer);
        }
        wake.notify_one();
    }

    void endAudio() override
    {
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        wake.notify_one();
    }

    void abort()
    {
        {
            std::lock_guard lock(mutex);
            aborted = true;
        }
        wake.notify_one();
    }

    // Waits for the next block; none once the audio has ended (and all was taken) or on abort.
    std::optional<AudioBuffer> next()
    {
        std::unique_lock lock(mutex);
        // The condition is tested before sleeping and after each wake-up, so a block queued before
        // the worker got here is not missed.
        wake.wait(lock, [&] { return aborted || ended || !queue.empty(); });
        // The ended flag is not tested here: with two blocks queued before endAudio(), two more
        // calls return them and the third returns none.
        if (aborted || queue.empty())
            return std::nullopt;
        AudioBuffer buffer = std::move(queue.front());
        queue.pop_front();
        return buffer;
    }

    bool isAborted()
    {
        std::lock_guard lock(mutex);
        return aborted;
    }

    // Constant after construction, so the worker reads it without the lock.
    const bool partialResults;

private:
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<AudioBuffer> queue;
    bool ended = false;
    bool aborted = false;
};

// What a task and its worker share. The handler is only called under `mutex`, and cancel() clears
// it under the same lock, which is what lets the task promise silence once cancel() returns.
struct TaskState {
    std::mutex mutex;
    SpeechRecognizing::ResultHandler handler;

    void deliver(std::optional<SpeechRecognitionResult> result, std::optional<SpeechRecognitionError> error)
    {
        // The handler runs with this mutex held, so it must not cancel or destroy its own task
        // from inside the call.
        std::lock_guard lock(mutex);
        if (handler)
            handler(std::move(result), std::move(error));
    }
};

class Task final : public SpeechRecognitionTask {
public:
    Task(std::shared_ptr<Request> request, std::shared_ptr<TaskState> state)
        : m_request(std::move(request)), m_state(std::move(state))
    {
    }
    // Dropping the task cancels it, so the caller has to keep it for as long as it wants results.
    ~Task() override { cancel(); }

    void cancel() override
    {
        {
            // Taking the lock waits for a delivery already under way. Once it is held, the handler
            // can be cleared and no later result gets through.
            std::lock_guard lock(m_state->mutex);
            m_state->handler = nullptr;
        }
        // There is no request when recognize() failed at once.
        if (m_request)
            m_request->abort();
    }

private:
    std::shared_ptr<Request> m_request;
    std::shared_ptr<TaskState> m_state;
};

// Adds the current segment's words to the finished ones with a single space: "open file" and "now"
// give "open file now". A null hypothesis counts as no words, and an empty side adds no stray
// space.
QString joined(const QString &committed, const char *hypothesis)
{
    const QString current = QString::fromUtf8(hypothesis ? hypothesis : "").trimmed();
    if (committed.isEmpty())
        return current;
    if (current.isEmpty())
        return committed;
    return committed + u' ' + current;
}

void runRecognition(std::shared_ptr<PocketSphinxRecognizer::Engine> engine, std::shared_ptr<Request> request,
                    std::shared_ptr<TaskState> state)
{
    // Held until the function returns, because the decoder handles one utterance at a time. A
    // second recognition waits here while its audio gathers in its own request.
    std::lock_guard engineLock(engine->mutex);
    // The task may have been cancelled during the wait for the engine, and then the model need not
    // be loaded.
    if (request->isAborted())
        return;
    if (!engine->load()) {
        state->deliver(std::nullopt, SpeechRecognitionError{PocketSphinxRecognizer::errorDomain, 1,
                                                            QStringLiteral("The speech model could not be loaded")});
        return;
    }
    ps_decoder_t *decoder = engine->decoder;
    ps_start_utt(decoder);
    std::optional<PcmResampler> resampler;
    QString committed;
    QString reported;
    bool wasInSpeech = false;

    auto feed = [&](const std::vector<std::int16_t> &samples) {
        if (samples.empty())
            return;
        // The two flags ask for the search to run right away and say that this block is not the
        // whole utterance.
        ps_process_raw(decoder, samples.data(), samples.size(), FALSE, FALSE);
        const bool inSpeech = ps_get_in_speech(decoder) != 0;
        // Only the change from speech to silence closes a segment; silence that simply goes on
        // does not.
        if (wasInSpeech && !inSpeech) {
            // A pause: close this segment and keep its words.
            ps_end_utt(decoder);
            committed = joined(committed, ps_get_hyp(decoder, nullptr));
            ps_start_utt(decoder);
        }
        wasInSpeech = inSpeech;
    };

    while (auto buffer = request->next()) {
        if (!buffer->format.isValid())
            continue;
        // The resampler carries samples from one block to the next, so it is kept until the format
        // changes.
        if (!resampler || resampler->input() != buffer->format)
            resampler.emplace(buffer->format, kSampleRate);
        feed(resampler->process(buffer->pcm));
        if (request->partialResults) {
            const QString text = joined(committed, ps_get_hyp(decoder, nullptr));
            // Many blocks leave the hypothesis as it was, so only text that differs from the last
            // report is delivered.
            if (!text.isEmpty() && text != reported) {
                reported = text;
                state->deliver(SpeechRecognitionResult{text, false}, std::nullopt);
            }
        }
    }
    // The resampler holds back the last few samples until it sees what follows, so without this
    // the end of the final word could be lost.
    if (resampler)
        feed(resampler->flush());
    // Done before the abort check, so a cancelled recognition also leaves the shared decoder ready
    // for the next one to start an utterance.
    ps_end_utt(decoder);
    if (request->isAborted())
        return;
    state->deliver(SpeechRecognitionResult{joined(committed, ps_get_hyp(decoder, nullptr)), true}, std::nullopt);
}

} // namespace

PocketSphinxRecognizer::PocketSphinxRecognizer(std::optional<PocketSphinxModel> model) : m_model(std::move(model))
{
    // Without a model there is no engine, and the other methods take that as recognition being
    // unavailable.
    if (m_model)
        m_engine = std::make_shared<Engine>(*m_model);
}

PocketSphinxRecognizer::~PocketSphinxRecognizer() = default;

bool PocketSphinxRecognizer::isAvailable() const
{
    // The model is loaded by the first recognition, so this is true until a load has been tried
    // and has failed.
    return m_engine && !m_engine->failed.load();
}

SpeechAuthorization PocketSphinxRecognizer::authorizationStatus() const
{
    return m_engine ? SpeechAuthorization::authorized : SpeechAuthorization::restricted;
}

QCoro::Task<SpeechAuthorization> PocketSphinxRecognizer::requestAuthorization()
{
    co_return authorizationStatus();
}

std::shared_ptr<SpeechRecognitionRequest> PocketSphinxRecognizer::makeRequest(bool partialResults, bool)
{
    return std::make_shared<Request>(partialResults);
}

std::unique_ptr<SpeechRecognitionTask>
PocketSphinxRecognizer::recognize(std::shared_ptr<SpeechRecognitionRequest> request, ResultHandler handler)
{
    // Only requests made by makeRequest() have the queue the worker reads from. Another kind casts
    // to null and ends in error 2.
    auto ours = std::dynamic_pointer_cast<Request>(request);
    auto state = std::make_shared<TaskState>();
    state->handler = std::move(handler);
    if (!ours || !m_engine) {
        // Delivered on the caller's thread before recognize() returns, so the handler can run
        // before the caller has its task.
        state->deliver(std::nullopt,
                       SpeechRecognitionError{errorDomain, 2, QStringLiteral("Speech recognition is unavailable")});
        return std::make_unique<Task>(nullptr, state);
    }
    // The worker owns shares of everything it touches, so neither the task nor the recogniser
    // has to wait for it: a cancelled worker finishes its current block and leaves.
    std::thread(runRecognition, m_engine, ours, state).detach();
    return std::make_unique<Task>(ours, state);
}

} // namespace vexlor
