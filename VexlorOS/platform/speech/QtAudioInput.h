#pragma once

#include "VexlorOS/platform/speech/AudioInputting.h"

#include <QAudioDevice>
#include <QThread>

#include <memory>

namespace vexlor {

class QtAudioCapture;

// The microphone, through Qt Multimedia. Capture runs on a thread of its own, where the
// QAudioSource lives and where the tap's sink is called, so a busy GUI thread never drops audio.
// It asks the default input for 16 kHz mono 16-bit, what the recogniser wants, and takes the
// device's own rate and channel count when the device cannot give that. Without an input device
// the input format is invalid, which dictation treats as an unusable microphone.
class QtAudioInput final : public AudioInputting {
public:
    QtAudioInput();
    ~QtAudioInput() override;

    // Linux has no per-application record permission.
    RecordPermission recordPermission() const override { return RecordPermission::granted; }
    QCoro::Task<bool> requestRecordPermission() override;
    void reset() override;
    AudioFormat inputFormat() override;
    void installTap(int bufferFrames, AudioFormat format, BufferSink sink) override;
    void removeTap() override;
    void prepare() override {}
    QCoro::Task<> start() override;
    bool isRunning() const override { return m_running; }
    void stop() override;

private:
    QThread m_thread;
    QtAudioCapture *m_capture = nullptr; // lives on m_thread
    QAudioDevice m_device;
    bool m_deviceRead = false;
    AudioFormat m_tapFormat;
    int m_bufferFrames = 1024;
    bool m_running = false;
};

} // namespace vexlor
