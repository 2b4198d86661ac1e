#pragma once

#include "VexlorOS/platform/speech/AudioFormat.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vexlor {

// Whether speech recognition may be used. Linux has no per-application speech permission: a
// recogniser answers `authorized` when it has a model and `restricted` when it has none.
enum class SpeechAuthorization { notDetermined, denied, restricted, authorized };

// What the recogniser heard so far: the whole transcription of the request, not only the newest
// words. A final result is the last one of its task.
struct SpeechRecognitionResult {
    QString formattedString;
    bool isFinal = false;

    bool operator==(const SpeechRecognitionResult &) const = default;
};

// A recognition failure, named by a domain and a code so callers can single out the harmless ones.
struct SpeechRecognitionError {
    QString domain;
    int code = 0;
    QString description;

    bool operator==(const SpeechRecognitionError &) const = default;
};

// The audio of one dictation. Buffers may be appended from any thread (the audio thread appends
// them); endAudio() tells the recogniser that nothing more comes, so it can give its final result.
class SpeechRecognitionRequest {
public:
    virtual ~SpeechRecognitionRequest() = default;
    virtual void append(const AudioBuffer &buffer) = 0;
    virtual void endAudio() = 0;
};

// A running recognition. Once cancel() has returned the result handler is never called again, so
// its owner may go away right after.
class SpeechRecognitionTask {
public:
    virtual ~SpeechRecognitionTask() = default;
    virtual void cancel() = 0;
};

// A speech recogniser for one language. Calls come from the GUI thread; results are handed to the
// handler on the recogniser's own thread, and the caller hops back to its thread itself.
class SpeechRecognizing {
public:
    using ResultHandler =
        std::function<void(std::optional<SpeechRecognitionResult>, std::optional<SpeechRecognitionError>)>;

    virtual ~SpeechRecognizing() = default;

    // Whether the recogniser can work right now.
    virtual bool isAvailable() const = 0;
    virtual SpeechAuthorization authorizationStatus() const = 0;
    virtual QCoro::Task<SpeechAuthorization> requestAuthorization() = 0;

    virtual std::shared_ptr<SpeechRecognitionRequest> makeRequest(bool partialResults, bool automaticPunctuation) = 0;
    virtual std::unique_ptr<SpeechRecognitionTask> recognize(std::shared_ptr<SpeechRecognitionRequest> request,
                                                             ResultHandler handler) = 0;
};

} // namespace vexlor
