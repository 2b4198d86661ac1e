#pragma once

#include "VexlorOS/platform/speech/AudioInputting.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

namespace vexlor {

// A RIFF/WAVE file of 16-bit PCM, read whole.
struct WavAudio {
    AudioFormat format;
    QByteArray pcm;

    // Reads plain 16-bit PCM WAVE data; anything else (other sample widths, compressed audio, a
    // truncated header) gives no value. A data chunk whose stated size runs past the end of the
    // file, as streaming writers leave it, is taken up to the end.
    static std::optional<WavAudio> parse(const QByteArray &bytes);
    static std::optional<WavAudio> load(const QString &path);
};

// An audio input that plays a recorded stream instead of a microphone, so dictation and the
// recogniser can be driven without audio hardware. It delivers the audio block by block from a
// timer on the thread it lives on, then, after an optional stretch of silence (a speaker who stops
// talking), stops by itself and emits `finished`.
class WavFileAudioInput : public QObject, public AudioInputting {
    Q_OBJECT
public:
    // `blockInterval` paces the blocks: zero plays as fast as the event loop allows.
    explicit WavFileAudioInput(std::optional<WavAudio> audio,
                               std::chrono::milliseconds blockInterval = std::chrono::milliseconds(0),
                               std::chrono::milliseconds trailingSilence = std::chrono::milliseconds(0),
                               QObject *parent = nullptr);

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

Q_SIGNALS:
    void finished();

private:
    void deliverNextBlock();

    std::optional<WavAudio> m_audio;
    QByteArray m_stream; // the audio followed by the trailing silence
    std::chrono::milliseconds m_trailingSilence;
    QTimer m_timer;
    BufferSink m_sink;
    qsizetype m_blockBytes = 0;
    qsizetype m_offset = 0;
    bool m_running = false;
};

} // namespace vexlor
