/*
 * Parses 16-bit PCM WAVE data and plays it as if it came from a microphone. WavAudio::parse()
 * walks the chunks and yields format and samples; start() appends the trailing silence to them,
 * and a timer then cuts the stream into blocks for the sink. All of this happens on the thread the
 * object lives on. installTap() sets both the sink and the block size, and each start() plays from
 * the beginning.
 */
#include "VexlorOS/platform/speech/WavFileAudioInput.h"

#include <QFile>
#include <QtEndian>

namespace vexlor {
namespace {

// WAVE numbers are little-endian whatever the host is. Nothing is checked here: the caller makes
// sure that the bytes from `at` on exist.
quint32 readU32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 readU16(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

} // namespace

std::optional<WavAudio> WavAudio::parse(const QByteArray &bytes)
{
    // The header is "RIFF", a 4-byte size and "WAVE". The size is not looked at, so a wrong one
    // does no harm.
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    std::optional<AudioFormat> format;
    qsizetype at = 12;
    // Each chunk has an 8-byte header, a name and a size. Chunks other than the two handled here
    // are skipped.
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const qsizetype declared = readU32(bytes, at + 4);
        const qsizetype body = at + 8;
        const qsizetype available = bytes.size() - body;
        if (id == "fmt ") {
            // The last field read, the sample width, ends at byte 16 of the body.
            if (declared < 16 || available < 16)
                return std::nullopt;
            const quint16 encoding = readU16(bytes, body);
            const quint16 channels = readU16(bytes, body + 2);
            const quint32 rate = readU32(bytes, body + 4);
            const quint16 bits = readU16(bytes, body + 14);
            // 1 is plain PCM; 0xFFFE (extensible) also carries plain PCM for 16-bit mono and stereo.
            if ((encoding != 1 && encoding != 0xFFFE) || bits != 16 || channels == 0 || rate == 0 || rate > 384000)
                return std::nullopt;
            format = AudioFormat{static_cast<int>(rate), static_cast<int>(channels)};
        } else if (id == "data") {
            // Samples mean nothing without a format, so the format chunk has to come first.
            if (!format)
                return std::nullopt;
            // Cut to what exists, then to whole frames: 1001 available bytes of stereo, at 4 bytes
            // a frame, give 1000.
            const qsizetype size = std::min(declared, available);
            const qsizetype frameBytes = 2 * format->channelCount;
            return WavAudio{*format, bytes.mid(body, size - size % frameBytes)};
        }
        // A chunk that runs past the end leaves nothing behind it to find.
        if (declared > available)
            return std::nullopt;
        at = body + declared + (declared % 2); // chunks are padded to even sizes
    }
    return std::nullopt;
}

std::optional<WavAudio> WavAudio::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parse(file.readAll());
}

WavFileAudioInput::WavFileAudioInput(std::optional<WavAudio> audio, std::chrono::milliseconds blockInterval,
                                     std::chrono::milliseconds trailingSilence, QObject *parent)
    : QObject(parent), m_audio(std::move(audio)), m_trailingSilence(trailingSilence)
{
    m_timer.setInterval(blockInterval);
    connect(&m_timer, &QTimer::timeout, this, &WavFileAudioInput::deliverNextBlock);
}

QCoro::Task<bool> WavFileAudioInput::requestRecordPermission()
{
    co_return true;
}

void WavFileAudioInput::reset()
{
    stop();
    m_offset = 0;
}

AudioFormat WavFileAudioInput::inputFormat()
{
    return m_audio ? m_audio->format : AudioFormat{};
}

void WavFileAudioInput::installTap(int bufferFrames, AudioFormat format, BufferSink sink)
{
    m_sink = std::move(sink);
    m_blockBytes = static_cast<qsizetype>(std::max(bufferFrames, 1)) * 2 * std::max(format.channelCount, 1);
}

void WavFileAudioInput::removeTap()
{
    m_sink = nullptr;
}

QCoro::Task<> WavFileAudioInput::start()
{
    if (!m_audio || !m_audio->format.isValid())
        throw AudioInputError("no recording to play");
    const auto &format = m_audio->format;
    // 500 ms at 16000 Hz are 8000 frames, so 16000 zero bytes in mono.
    const qsizetype silenceFrames = static_cast<qsizetype>(format.sampleRate) * m_trailingSilence.count() / 1000;
    m_stream = m_audio->pcm + QByteArray(silenceFrames * 2 * format.channelCount, '\0');
    // No tap has set a size yet. A size of zero would yield empty blocks, and m_offset would never
    // reach the end.
    if (m_blockBytes <= 0)
        m_blockBytes = 1024 * 2 * format.channelCount;
    m_offset = 0;
    m_running = true;
    m_timer.start();
    co_return;
}

void WavFileAudioInput::stop()
{
    m_timer.stop();
    m_running = false;
}

void WavFileAudioInput::deliverNextBlock()
{
    // The end is noticed one tick after the last block, which may be shorter than the others.
    // stop() comes before the signal, so a slot sees isRunning() as false and may start again.
    if (m_offset >= m_stream.size()) {
        stop();
        Q_EMIT finished();
        return;
    }
    const QByteArray block = m_stream.mid(m_offset, m_blockBytes);
    m_offset += block.size();
    // Without a sink the stream still advances, and that audio is lost.
    if (m_sink)
        m_sink(AudioBuffer{block, m_audio->format});
}

} // namespace vexlor

#include "moc_WavFileAudioInput.cpp"
