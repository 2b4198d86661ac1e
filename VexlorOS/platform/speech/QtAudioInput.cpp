/*
 * Captures microphone audio on a thread of its own and hands it to a sink in blocks of fixed size.
 * QtAudioInput keeps the caller's side (chosen device, tap format, running flag) and posts lambdas
 * to QtAudioCapture, which owns the QAudioSource and cuts the blocks on m_thread. Starting waits
 * for the capture's answer through a promise, while stopping and changing the tap are posted
 * without waiting. A device must have been chosen by reset() or inputFormat(), and a valid format
 * given to installTap(), before start(), which throws otherwise.
 */
#include "VexlorOS/platform/speech/QtAudioInput.h"

#include <QAudioFormat>
#include <QAudioSource>
#include <QFuture>
#include <QMediaDevices>
#include <QPointer>
#include <QPromise>

#include <QCoroFuture>

namespace vexlor {

// The part of the input that lives on the capture thread.
class QtAudioCapture : public QObject {
public:
    // Starts capturing; the answer is an error text, empty on success.
    QString begin(const QAudioDevice &device, AudioFormat format, int bufferFrames)
    {
        // A repeated begin() replaces the earlier source and drops its leftover bytes, so audio of
        // two formats never mixes in m_pending.
        end();
        QAudioFormat qtFormat;
        qtFormat.setSampleRate(format.sampleRate);
        qtFormat.setChannelCount(format.channelCount);
        qtFormat.setSampleFormat(QAudioFormat::Int16);
        m_format = format;
        // A 16-bit sample takes 2 bytes: 1024 mono frames make a block of 2048 bytes, and the
        // source is asked for a buffer of four blocks, 8192 bytes.
        m_blockBytes = static_cast<qsizetype>(bufferFrames) * 2 * format.channelCount;
        m_source = new QAudioSource(device, qtFormat, this);
        m_source->setBufferSize(m_blockBytes * 4);
        m_device = m_source->start();
        if (!m_device || m_source->error() != QAudio::NoError) {
            end();
            return QStringLiteral("The microphone did not start");
        }
        connect(m_device, &QIODevice::readyRead, this, [this] { drain(); });
        return {};
    }

    void end()
    {
        if (m_source) {
            m_source->stop();
            delete m_source;
        }
        m_source = nullptr;
        m_device = nullptr;
        m_pending.clear();
    }

    AudioInputting::BufferSink sink;

private:
    void drain()
    {
        if (!m_device)
            return;
        m_pending += m_device->readAll();
        // Only whole blocks go out. With 2048-byte blocks, 5000 pending bytes give two blocks and
        // leave 904 for the next readyRead; end() discards such a rest.
        while (m_pending.size() >= m_blockBytes) {
            const QByteArray block = m_pending.left(m_blockBytes);
            m_pending.remove(0, m_blockBytes);
            if (sink)
                sink(AudioBuffer{block, m_format});
        }
    }

    QAudioSource *m_source = nullptr;
    QPointer<QIODevice> m_device;
    AudioFormat m_format;
    qsizetype m_blockBytes = 2048;
    QByteArray m_pending;
};

QtAudioInput::QtAudioInput()
{
    m_thread.setObjectName(QStringLiteral("vexlor-audio-input"));
    // Created without a parent, because Qt does not move an object that has one to another thread.
    // The `finished` connection deletes it instead.
    m_capture = new QtAudioCapture;
    m_capture->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_capture, &QObject::deleteLater);
    m_thread.start();
}

// Must not run on m_thread: the blocking call would then wait for itself.
QtAudioInput::~QtAudioInput()
{
    // The source must stop on its own thread before that thread ends.
    QMetaObject::invokeMethod(
        m_capture, [capture = m_capture] { capture->end(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QCoro::Task<bool> QtAudioInput::requestRecordPermission()
{
    co_return true;
}

void QtAudioInput::reset()
{
    stop();
    m_device = QMediaDevices::defaultAudioInput();
    m_deviceRead = true;
}

AudioFormat QtAudioInput::inputFormat()
{
    // The first call picks the default device; later calls keep it until reset() asks again.
    if (!m_deviceRead)
        reset();
    if (m_device.isNull())
        return {};
    QAudioFormat wanted;
    wanted.setSampleRate(16000);
    wanted.setChannelCount(1);
    wanted.setSampleFormat(QAudioFormat::Int16);
    if (m_device.isFormatSupported(wanted))
        return {16000, 1};
    const QAudioFormat preferred = m_device.preferredFormat();
    return {preferred.sampleRate(), preferred.channelCount()};
}

void QtAudioInput::installTap(int bufferFrames, AudioFormat format, BufferSink sink)
{
    m_tapFormat = format;
    m_bufferFrames = bufferFrames > 0 ? bufferFrames : 1024;
    // The sink is swapped on the capture thread, so never while drain() is reading it.
    QMetaObject::invokeMethod(m_capture, [capture = m_capture, sink = std::move(sink)] { capture->sink = sink; });
}

void QtAudioInput::removeTap()
{
    // The removal is queued, so blocks can still reach the old sink for a moment after this
    // returns.
    QMetaObject::invokeMethod(m_capture, [capture = m_capture] { capture->sink = nullptr; });
}

QCoro::Task<> QtAudioInput::start()
{
    if (m_device.isNull() || !m_tapFormat.isValid())
        throw AudioInputError("no audio input device");
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> answer = promise->future();
    promise->start();
    // The device, format and block size are copied into the lambda, so the capture thread never
    // reads members that the caller's thread may change. QPromise is move-only, hence the shared
    // pointer.
    QMetaObject::invokeMethod(
        m_capture, [capture = m_capture, promise, device = m_device, format = m_tapFormat, frames = m_bufferFrames] {
            promise->addResult(capture->begin(device, format, frames));
            promise->finish();
        });
    const QString failure = co_await answer;
    if (!failure.isEmpty())
        throw AudioInputError(failure.toStdString());
    m_running = true;
}

void QtAudioInput::stop()
{
    if (!m_running)
        return;
    m_running = false;
    QMetaObject::invokeMethod(m_capture, [capture = m_capture] { capture->end(); });
}

} // namespace vexlor
