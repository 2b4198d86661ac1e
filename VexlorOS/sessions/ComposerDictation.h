#pragma once

#include "VexlorOS/platform/async/IntervalWait.h"
#include "VexlorOS/platform/async/Sleep.h"
#include "VexlorOS/platform/async/TaskHandle.h"
#include "VexlorOS/platform/speech/AudioInputting.h"
#include "VexlorOS/platform/speech/SpeechRecognizing.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vexlor {

// Where dictation stands. `unavailable` carries the reason shown to the user; two unavailable
// states are equal when their reasons are.
struct ComposerDictationStatus {
    enum class Kind { unavailable, idle, requesting, listening, stopping };

    Kind kind = Kind::idle;
    QString reason; // only for `unavailable`

    static ComposerDictationStatus unavailable(QString why) { return {Kind::unavailable, std::move(why)}; }
    static ComposerDictationStatus idle() { return {Kind::idle, {}}; }
    static ComposerDictationStatus requesting() { return {Kind::requesting, {}}; }
    static ComposerDictationStatus listening() { return {Kind::listening, {}}; }
    static ComposerDictationStatus stopping() { return {Kind::stopping, {}}; }

    bool operator==(const ComposerDictationStatus &) const = default;
};

// Speech into the composer's draft. While the user talks, the draft becomes the draft as it was
// when dictation began followed by everything recognised so far. One object lives with each
// composer, on the GUI thread. Every start attempt and every stop moves a generation counter, and
// each asynchronous step checks it when it resumes, so a stop during a permission answer, a late
// recogniser result or a stop's own finishing step never acts for a dictation that has moved on.
class ComposerDictation : public QObject {
    Q_OBJECT
    Q_PROPERTY(vexlor::ComposerDictationStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString partialText READ partialText NOTIFY partialTextChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(bool isListening READ isListening NOTIFY statusChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY statusChanged)

public:
    using Status = ComposerDictationStatus;
    using DraftCallback = std::function<void(const QString &)>;

    // The recogniser may be absent (none for the user's language). `tickInterval` paces the
    // elapsed clock; `wait` waits out each tick.
    ComposerDictation(std::shared_ptr<SpeechRecognizing> recognizer, std::shared_ptr<AudioInputting> audio,
                      std::chrono::milliseconds tickInterval = std::chrono::milliseconds(250),
                      QObject *parent = nullptr, IntervalWait wait = &sleepFor);
    ~ComposerDictation() override;

    Status status() const { return m_status; }
    QString partialText() const { return m_partialText; }
    double elapsed() const { return m_elapsed; }
    bool isListening() const { return m_status.kind == Status::Kind::listening; }
    bool isBusy() const { return m_status.kind == Status::Kind::requesting || m_status.kind == Status::Kind::stopping; }
    // Whether the microphone button can offer dictation at all.
    bool canDictate() const;

    // The microphone button: stops a running dictation, or starts one over `baseDraft`, handing
    // every merged draft to `onDraft`. A start from `unavailable` tries again.
    void toggle(const QString &baseDraft, DraftCallback onDraft);
    // Ends a starting or running dictation; the draft keeps the last merged text.
    void stop();

    // The base draft followed by the newest transcription, with one space between them unless the
    // base already ends in a space or a line break.
    static QString mergeDraft(const QString &base, const QString &partial);

    static inline const QString textDictationUnavailable = QStringLiteral("Dictation unavailable");
    static inline const QString textSpeechDenied = QStringLiteral("Speech recognition denied");
    static inline const QString textMicrophoneDenied = QStringLiteral("Microphone denied");
    static inline const QString textMicrophoneUnavailable = QStringLiteral("Microphone unavailable");

    // A recogniser reports this harmless condition (nothing heard yet) as an error; dictation
    // carries on through it.
    static inline const QString ignorableErrorDomain = QStringLiteral("kAFAssistantErrorDomain");
    static constexpr int ignorableErrorCode = 216;

Q_SIGNALS:
    void statusChanged();
    void partialTextChanged();
    void elapsedChanged();

private:
    QCoro::Task<> start(QString baseDraft, DraftCallback onDraft);
    QCoro::Task<bool> requestSpeechAuth();
    QCoro::Task<bool> requestMicAuth();
    void handleResult(quint64 generation, std::optional<SpeechRecognitionResult> result,
                      std::optional<SpeechRecognitionError> error);
    void teardown();
    void startTick();
    void stopTick();
    QCoro::Task<> runTick(CancelToken token);

    void setStatus(Status status);
    void setPartialText(const QString &text);
    void setElapsed(double seconds);

    std::shared_ptr<SpeechRecognizing> m_recognizer;
    std::shared_ptr<AudioInputting> m_audio;
    std::chrono::milliseconds m_tickInterval;
    IntervalWait m_wait;

    Status m_status;
    QString m_partialText;
    double m_elapsed = 0;

    std::shared_ptr<SpeechRecognitionRequest> m_request;
    std::unique_ptr<SpeechRecognitionTask> m_task;
    bool m_hasTap = false;
    QString m_baseDraft;
    DraftCallback m_onDraft;
    quint64 m_gen = 0;
    quint64 m_builtBy = 0; // the generation of the start whose tap and request are in place
    TaskHandle m_tick;
    std::optional<std::chrono::steady_clock::time_point> m_startedAt;
};

} // namespace vexlor

Q_DECLARE_METATYPE(vexlor::ComposerDictationStatus)
