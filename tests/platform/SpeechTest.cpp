#include "VexlorOS/platform/speech/PcmResampler.h"
#include "VexlorOS/platform/speech/PocketSphinxRecognizer.h"
#include "VexlorOS/platform/speech/QtAudioInput.h"
#include "VexlorOS/platform/speech/WavFileAudioInput.h"

#include "tests/support/RunTask.h"

#include <QMediaDevices>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace vexlor;
using namespace std::chrono_literals;

namespace {

std::vector<std::int16_t> tone(double frequency, int rate, int frames, int channels = 1, double amplitude = 10000)
{
    std::vector<std::int16_t> samples;
    for (int i = 0; i < frames; ++i) {
        const auto value = static_cast<std::int16_t>(amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate));
        for (int c = 0; c < channels; ++c)
            samples.push_back(value);
    }
    return samples;
}

double rms(const std::vector<std::int16_t> &samples, std::size_t skip)
{
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = skip; i + skip < samples.size(); ++i, ++n)
        sum += double(samples[i]) * samples[i];
    return n ? std::sqrt(sum / double(n)) : 0;
}

// The pitch of a pure tone, from its zero crossings away from the edges.
double frequency(const std::vector<std::int16_t> &samples, int rate, std::size_t skip)
{
    int count = 0;
    for (std::size_t i = skip + 1; i + skip < samples.size(); ++i)
        count += (samples[i - 1] < 0) != (samples[i] < 0);
    return count / 2.0 / (double(samples.size() - 2 * skip) / rate);
}

QByteArray wavBytes(int rate, int channels, int bits, const QByteArray &pcm, quint32 declaredDataSize)
{
    QByteArray out("RIFF");
    auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    u32(36 + quint32(pcm.size()));
    out.append("WAVE");
    out.append("LIST"); // an unrelated chunk before the format, as some writers add
    u32(3);
    out.append("abc");
    out.append('\0'); // pad byte of the odd-sized chunk
    out.append("fmt ");
    u32(16);
    u16(1);
    u16(quint16(channels));
    u32(quint32(rate));
    u32(quint32(rate * channels * bits / 8));
    u16(quint16(channels * bits / 8));
    u16(quint16(bits));
    out.append("data");
    u32(declaredDataSize);
    out.append(pcm);
    return out;
}

} // namespace

TEST(PcmResamplerTest, KeepsSpeechBandAndRemovesWhatWouldFoldBack)
{
    const int inRate = 22050;
    const auto speech = tone(440, inRate, inRate); // one second
    PcmResampler resampler({inRate, 1});
    auto out = resampler.process(speech.data(), speech.size());
    const auto tail = resampler.flush();
    out.insert(out.end(), tail.begin(), tail.end());
    // One second of input gives one second at 16 kHz (give or take the filter's edges).
    EXPECT_NEAR(double(out.size()), 16000.0, 20.0);
    // Same pitch (zero crossings per second) and nearly the same loudness.
    EXPECT_NEAR(frequency(out, 16000, 100), 440.0, 2.0);
    EXPECT_NEAR(rms(out, 100), rms(speech, 100), rms(speech, 100) * 0.03);

    // 10 kHz cannot exist at 16 kHz; a plain interpolator would fold it down to 6 kHz.
    const auto high = tone(10000, inRate, inRate);
    PcmResampler second({inRate, 1});
    const auto folded = second.process(high.data(), high.size());
    EXPECT_LT(rms(folded, 100), rms(high, 100) * 0.05);
}

TEST(PcmResamplerTest, BlockwiseEqualsWholeAndDownmixesChannels)
{
    const auto stereo = tone(300, 44100, 8820, 2);
    PcmResampler whole({44100, 2});
    auto expected = whole.process(stereo.data(), stereo.size());
    PcmResampler pieces({44100, 2});
    std::vector<std::int16_t> got;
    // Odd block sizes, each a whole number of frames.
    for (std::size_t at = 0; at < stereo.size();) {
        const std::size_t n = std::min<std::size_t>(2 * 333, stereo.size() - at);
        const auto part = pieces.process(stereo.data() + at, n);
        got.insert(got.end(), part.begin(), part.end());
        at += n;
    }
    EXPECT_EQ(got, expected);
    EXPECT_NEAR(double(got.size()), 8820 * 16000.0 / 44100, 20);

    // Already at the target rate: channels are averaged and nothing else changes.
    const std::vector<std::int16_t> frames{100, 300, -50, -150};
    PcmResampler passthrough({16000, 2});
    EXPECT_EQ(passthrough.process(frames.data(), frames.size()), (std::vector<std::int16_t>{200, -100}));
}

TEST(WavAudioTest, ReadsPlainPcmAndRejectsOtherData)
{
    const QByteArray pcm("\x01\x00\x02\x00\x03\x00\x04\x00", 8);
    auto parsed = WavAudio::parse(wavBytes(22050, 1, 16, pcm, 8));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->format, (AudioFormat{22050, 1}));
    EXPECT_EQ(parsed->pcm, pcm);

    // A streaming writer's oversized data length: the data runs to the end of the file.
    parsed = WavAudio::parse(wavBytes(16000, 2, 16, pcm, 0x7ffff000));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->format, (AudioFormat{16000, 2}));
    EXPECT_EQ(parsed->pcm, pcm);

    EXPECT_FALSE(WavAudio::parse(wavBytes(16000, 1, 8, pcm, 8))); // 8-bit samples
    EXPECT_FALSE(WavAudio::parse(wavBytes(0, 1, 16, pcm, 8)));    // no rate
    EXPECT_FALSE(WavAudio::parse(QByteArray("RIFF\0\0\0\0WAVE", 12)));
    EXPECT_FALSE(WavAudio::parse(QByteArray("not a wave file")));
    EXPECT_FALSE(WavAudio::load(QStringLiteral("/nonexistent/file.wav")));
}

TEST(WavFileAudioInputTest, PlaysTheRecordingInBlocksThenSilenceThenStops)
{
    QByteArray pcm;
    for (int i = 0; i < 2500; ++i)
        pcm.append("\x10\x00", 2);
    WavFileAudioInput input(WavAudio{{1000, 1}, pcm}, 0ms, 500ms);
    ASSERT_EQ(input.inputFormat(), (AudioFormat{1000, 1}));
    QByteArray heard;
    int blocks = 0;
    input.installTap(1024, input.inputFormat(), [&](const AudioBuffer &buffer) {
        heard += buffer.pcm;
        ++blocks;
        EXPECT_EQ(buffer.format, (AudioFormat{1000, 1}));
    });
    bool finished = false;
    QObject::connect(&input, &WavFileAudioInput::finished, [&] { finished = true; });
    test::runTask(input.start());
    EXPECT_TRUE(input.isRunning());
    ASSERT_TRUE(test::waitUntil([&] { return finished; }));
    EXPECT_FALSE(input.isRunning());
    EXPECT_EQ(blocks, 3); // 2500 frames of audio and 500 of silence, 1024 at a time
    EXPECT_EQ(heard, pcm + QByteArray(1000, '\0'));

    WavFileAudioInput nothing(std::nullopt);
    EXPECT_FALSE(nothing.inputFormat().isValid());
    EXPECT_THROW(test::runTask(nothing.start()), AudioInputError);
}

TEST(QtAudioInputTest, WithoutAnInputDeviceTheFormatIsUnusable)
{
    if (!QMediaDevices::defaultAudioInput().isNull())
        GTEST_SKIP() << "this machine has a microphone";
    QtAudioInput input;
    input.reset();
    EXPECT_FALSE(input.inputFormat().isValid());
    EXPECT_EQ(input.recordPermission(), RecordPermission::granted);
    EXPECT_THROW(test::runTask(input.start()), AudioInputError);
}

TEST(PocketSphinxRecognizerTest, WithoutAModelItIsUnavailable)
{
    QTemporaryDir empty;
    EXPECT_FALSE(PocketSphinxModel::locate(empty.path()));
    PocketSphinxRecognizer recognizer(PocketSphinxModel::locate(empty.path()));
    EXPECT_FALSE(recognizer.isAvailable());
    EXPECT_EQ(recognizer.authorizationStatus(), SpeechAuthorization::restricted);
    EXPECT_EQ(test::runTask(recognizer.requestAuthorization()), SpeechAuthorization::restricted);
}

// Speech synthesised on the spot, played through the recorded-audio input into the recogniser,
// just as the microphone would feed it. The phrase is one that the US English model reliably
// makes out in espeak-ng's synthetic voice, which it was never trained on.
TEST(PocketSphinxRecognizerTest, RecognisesSynthesisedSpeechFromARecording)
{
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    ASSERT_FALSE(espeak.isEmpty()) << "espeak-ng is installed by scripts/bootstrap";
    auto model = PocketSphinxModel::locate();
    ASSERT_TRUE(model) << "pocketsphinx-en-us is installed by scripts/bootstrap";

    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("spoken.wav"));
    QProcess speak;
    speak.start(espeak, {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"), QStringLiteral("140"),
                         QStringLiteral("-w"), wavPath, QStringLiteral("the project is ready")});
    ASSERT_TRUE(speak.waitForFinished(20000));
    ASSERT_EQ(speak.exitCode(), 0) << speak.readAllStandardError().toStdString();
    auto recording = WavAudio::load(wavPath);
    ASSERT_TRUE(recording);
    EXPECT_EQ(recording->format.sampleRate, 22050); // converted to 16 kHz by the recogniser

    PocketSphinxRecognizer recognizer(model);
    ASSERT_TRUE(recognizer.isAvailable());
    EXPECT_EQ(recognizer.authorizationStatus(), SpeechAuthorization::authorized);

    // Results are handed over on the worker thread; bring them to this thread as the product does.
    QObject receiver;
    std::vector<SpeechRecognitionResult> results;
    std::optional<SpeechRecognitionError> failure;
    auto request = recognizer.makeRequest(true, true);
    auto task = recognizer.recognize(request, [&, guard = QPointer<QObject>(&receiver)](auto result, auto error) {
        QMetaObject::invokeMethod(
            guard,
            [&, result, error] {
                if (result)
                    results.push_back(*result);
                if (error)
                    failure = error;
            },
            Qt::QueuedConnection);
    });

    WavFileAudioInput input(recording, 0ms, 300ms);
    input.reset();
    input.installTap(1024, input.inputFormat(), [request](const AudioBuffer &buffer) { request->append(buffer); });
    QObject::connect(&input, &WavFileAudioInput::finished, [request] { request->endAudio(); });
    test::runTask(input.start());

    ASSERT_TRUE(test::waitUntil([&] { return failure || (!results.empty() && results.back().isFinal); }, 40s));
    ASSERT_FALSE(failure) << failure->description.toStdString();
    const QString heard = results.back().formattedString;
    // The words that carry the phrase; "the" and "is" turn up in almost any guess.
    const QStringList spoken{QStringLiteral("project"), QStringLiteral("ready")};
    const QStringList words = heard.split(u' ', Qt::SkipEmptyParts);
    EXPECT_TRUE(std::any_of(spoken.begin(), spoken.end(), [&](const QString &w) { return words.contains(w); }))
        << "heard: " << heard.toStdString();
    // Partial results came first, and only the last result is final.
    for (std::size_t i = 0; i + 1 < results.size(); ++i)
        EXPECT_FALSE(results[i].isFinal);

    // After cancel() nothing more arrives, even for audio that is still queued.
    const auto count = results.size();
    task->cancel();
    request->append(AudioBuffer{QByteArray(3200, '\0'), {16000, 1}});
    request->endAudio();
    // The handler is silent once cancel() returned; what it handed over before is queued ahead.
    ASSERT_TRUE(test::waitForPostedEvents());
    EXPECT_EQ(results.size(), count);
}
