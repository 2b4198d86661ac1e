#include "VexlorOS/sessions/ComposerDictation.h"
#include "VexlorOS/model/SetIfChanged.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/platform/async/Settled.h"
#include "VexlorOS/sessions/SessionsLogging.h"

#include "VexlorOS/platform/async/Sleep.h"

#include <QPointer>

namespace vexlor {

namespace {
// The block size of the microphone tap, in frames.
constexpr int kTapFrames = 1024;

bool isSpaceOrNewline(QChar c)
{
    return c == u' ' || c == u'\n';
}
} // namespace

ComposerDictation::ComposerDictation(std::shared_ptr<SpeechRecognizing> recognizer,
                                     std::shared_ptr<AudioInputting> audio, std::chrono::milliseconds tickInterval,
                                     QObject *parent, IntervalWait wait)
    : QObject(parent), m_recognizer(std::move(recognizer)), m_audio(std::move(audio)), m_tickInterval(tickInterval),
      m_wait(std::move(wait))
{
}

ComposerDictation::~ComposerDictation()
{
    // Stops the microphone and silences the recognition before this object goes: a result
    // handler must never run for a dictation that no longer exists.
    teardown();
}

bool ComposerDictation::canDictate() const
{
    if (!m_recognizer || !m_recognizer->isAvailable())
        return false;
    const auto auth = m_recognizer->authorizationStatus();
    return auth != SpeechAuthorization::denied && auth != SpeechAuthorization::restricted;
}

void ComposerDictation::toggle(const QString &baseDraft, DraftCallback onDraft)
{
    switch (m_status.kind) {
    case Status::Kind::requesting:
    case Status::Kind::listening:
        stop();
        return;
    case Status::Kind::stopping:
        return;
    case Status::Kind::idle:
    case Status::Kind::unavailable:
        // Runs up to its first wait right here, so a stop that follows at once already finds the
        // start under way and cancels it.
        startDetached(start(baseDraft, std::move(onDraft)), lcSessions(), "dictation start");
        return;
    }
}

QCoro::Task<> ComposerDictation::start(QString baseDraft, DraftCallback onDraft)
{
    QPointer<ComposerDictation> self(this);
    if (!m_recognizer || !m_recognizer->isAvailable()) {
        setStatus(Status::unavailable(textDictationUnavailable));
        co_return;
    }
    const quint64 mine = ++m_gen;
    setStatus(Status::requesting());

    const bool speechAllowed = co_await requestSpeechAuth();
    if (!self || m_gen != mine)
        co_return;
    if (!speechAllowed) {
        setStatus(Status::unavailable(textSpeechDenied));
        co_return;
    }

    const bool micAllowed = co_await requestMicAuth();
    if (!self || m_gen != mine)
        co_return;
    if (!micAllowed) {
        setStatus(Status::unavailable(textMicrophoneDenied));
        co_return;
    }

    teardown();
    m_builtBy = mine;
    m_baseDraft = baseDraft;
    m_onDraft = std::move(onDraft);
    setPartialText(QString());
    m_request = m_recognizer->makeRequest(true, true);

    // Keeps the input alive across the wait for its start, whatever happens to this object.
    const std::shared_ptr<AudioInputting> audio = m_audio;
    bool started = false;
    try {
        if (!audio)
            throw AudioInputError("no audio input");
        audio->reset();
        const AudioFormat format = audio->inputFormat();
        if (!format.isValid())
            throw AudioInputError("Invalid input format");
        audio->installTap(kTapFrames, format,
                          [request = m_request](const AudioBuffer &buffer) { request->append(buffer); });
        m_hasTap = true;
        audio->prepare();
        co_await audio->start();
        started = true;
    } catch (const std::exception &) {
        // The input's own failure text is not for the user; the fixed text below says enough.
    }
    if (!self)
        co_return;
    // A newer start has replaced what this one built while the input opened: its late answer,
    // success or failure, is not for that dictation.
    if (m_builtBy != mine)
        co_return;
    if (!started) {
        setStatus(Status::unavailable(textMicrophoneUnavailable));
        teardown();
        co_return;
    }
    if (m_gen != mine) {
        teardown();
        co_return;
    }

    setStatus(Status::listening());
    startTick();
    // Results arrive on the recogniser's thread and are queued to this object's thread. This
    // object outlives every call of the handler: teardown() cancels the task, after which the
    // handler is never called, and a result still queued when this object goes is dropped with it.
    ComposerDictation *context = this;
    m_task = m_recognizer->recognize(m_request, [context, mine](std::optional<SpeechRecognitionResult> result,
                                                                std::optional<SpeechRecognitionError> error) {
        QMetaObject::invokeMethod(
            context,
            [context, mine, result = std::move(result), error = std::move(error)] {
                context->handleResult(mine, result, error);
            },
            Qt::QueuedConnection);
    });
}

QCoro::Task<bool> ComposerDictation::requestSpeechAuth()
{
    const std::shared_ptr<SpeechRecognizing> recognizer = m_recognizer;
    switch (recognizer->authorizationStatus()) {
    case SpeechAuthorization::denied:
    case SpeechAuthorization::restricted:
        co_return false;
    case SpeechAuthorization::authorized:
        co_return true;
    case SpeechAuthorization::notDetermined:
        break;
    }
    // A request that fails counts as a refusal.
    const Settled<SpeechAuthorization> answer = co_await settle([&] { return recognizer->requestAuthorization(); });
    co_return answer.value == SpeechAuthorization::authorized;
}

QCoro::Task<bool> ComposerDictation::requestMicAuth()
{
    const std::shared_ptr<AudioInputting> audio = m_audio;
    if (!audio)
        co_return true; // nothing to ask; the missing input shows up as an unusable microphone
    switch (audio->recordPermission()) {
    case RecordPermission::granted:
        co_return true;
    case RecordPermission::denied:
        co_return false;
    case RecordPermission::undetermined:
        break;
    }
    const Settled<bool> granted = co_await settle([&] { return audio->requestRecordPermission(); });
    co_return granted.value.value_or(false);
}

void ComposerDictation::handleResult(quint64 generation, std::optional<SpeechRecognitionResult> result,
                                     std::optional<SpeechRecognitionError> error)
{
    if (generation != m_gen)
        return;
    if (result) {
        const QString text = result->formattedString.trimmed();
        setPartialText(text);
        if (m_onDraft)
            m_onDraft(mergeDraft(m_baseDraft, text));
        if (result->isFinal)
            stop();
    }
    if (error) {
        if (error->domain == ignorableErrorDomain && error->code == ignorableErrorCode)
            return;
        if (m_status.kind == Status::Kind::listening)
            stop();
    }
}

QString ComposerDictation::mergeDraft(const QString &base, const QString &partial)
{
    const QString p = partial.trimmed();
    if (p.isEmpty())
        return base;
    const QString b = base.trimmed();
    if (b.isEmpty())
        return p;
    if (!base.isEmpty() && isSpaceOrNewline(base.back()))
        return base + p;
    return b + u' ' + p;
}

void ComposerDictation::stop()
{
    if (m_status.kind != Status::Kind::requesting && m_status.kind != Status::Kind::listening)
        return;
    const quint64 mine = ++m_gen;
    setStatus(Status::stopping());
    setPartialText(QString());
    m_onDraft = nullptr;
    stopTick();
    QMetaObject::invokeMethod(
        this,
        [this, mine] {
            teardown();
            if (m_gen == mine)
                setStatus(Status::idle());
        },
        Qt::QueuedConnection);
}

void ComposerDictation::teardown()
{
    if (m_hasTap) {
        if (m_audio)
            m_audio->removeTap();
        m_hasTap = false;
    }
    if (m_audio && m_audio->isRunning())
        m_audio->stop();
    if (m_request) {
        m_request->endAudio();
        m_request.reset();
    }
    if (m_task) {
        m_task->cancel();
        m_task.reset();
    }
}

void ComposerDictation::startTick()
{
    stopTick();
    m_startedAt = std::chrono::steady_clock::now();
    setElapsed(0);
    m_tick.start([this](CancelToken token) { return runTick(std::move(token)); });
}

void ComposerDictation::stopTick()
{
    m_tick.cancel();
    m_startedAt.reset();
    setElapsed(0);
}

QCoro::Task<> ComposerDictation::runTick(CancelToken token)
{
    while (!token.isCancelled()) {
        // The handle cancels the token when this object goes, so a wait that ran out means a live
        // object.
        const bool passed = co_await waitOut(m_wait, m_tickInterval, token);
        if (!passed || !m_startedAt)
            co_return;
        setElapsed(std::chrono::duration<double>(std::chrono::steady_clock::now() - *m_startedAt).count());
    }
}

void ComposerDictation::setStatus(Status status)
{
    setIfChanged(m_status, std::move(status), this, &ComposerDictation::statusChanged);
}

void ComposerDictation::setPartialText(const QString &text)
{
    setIfChanged(m_partialText, text, this, &ComposerDictation::partialTextChanged);
}

void ComposerDictation::setElapsed(double seconds)
{
    setIfChanged(m_elapsed, seconds, this, &ComposerDictation::elapsedChanged);
}

} // namespace vexlor

#include "moc_ComposerDictation.cpp"
