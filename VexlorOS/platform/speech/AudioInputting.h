#pragma once

#include "VexlorOS/platform/speech/AudioFormat.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <stdexcept>

namespace vexlor {

// Whether the user lets the application record. Linux has no per-application microphone
// permission; its inputs answer `granted`.
enum class RecordPermission { undetermined, denied, granted };

// Thrown by AudioInputting::start when the input cannot run.
class AudioInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A source of captured audio that dictation listens to: the microphone in the product, a recorded
// file in tests. The calls come from the GUI thread; the tap's sink is called on the input's own
// audio thread and must only hand the buffer on.
class AudioInputting {
public:
    using BufferSink = std::function<void(const AudioBuffer &)>;

    virtual ~AudioInputting() = default;

    virtual RecordPermission recordPermission() const = 0;
    // Asks the user when the permission is undetermined; the answer is whether recording may start.
    virtual QCoro::Task<bool> requestRecordPermission() = 0;

    // Forgets any earlier configuration, so the next inputFormat() reflects the device as it is now.
    virtual void reset() = 0;
    // The format the input delivers; invalid when there is nothing to record from.
    virtual AudioFormat inputFormat() = 0;

    // Routes every captured block, in blocks of about `bufferFrames` frames, to `sink`.
    virtual void installTap(int bufferFrames, AudioFormat format, BufferSink sink) = 0;
    virtual void removeTap() = 0;

    virtual void prepare() = 0;
    // Starts capturing; throws AudioInputError when the input cannot start.
    virtual QCoro::Task<> start() = 0;
    virtual bool isRunning() const = 0;
    virtual void stop() = 0;
};

} // namespace vexlor
