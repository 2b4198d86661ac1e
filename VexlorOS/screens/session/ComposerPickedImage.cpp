#include "VexlorOS/screens/session/ComposerPickedImage.h"

#include "VexlorOS/platform/ui/LiveFolderChooser.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QScopeGuard>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace vexlor {

QString ComposerPickedImage::droppedFileName(qint64 secondsSinceEpoch)
{
    return u"dropped-"_s + QString::number(secondsSinceEpoch) + u".jpg"_s;
}

QString ComposerPickedImage::droppedFileName()
{
    return droppedFileName(QDateTime::currentSecsSinceEpoch());
}

std::optional<QByteArray> ComposerPickedImage::asJPEG(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    if (format.isEmpty())
        return std::nullopt;
    if (format == "jpeg" || format == "jpg") {
        // Only bytes that really decode pass unchanged: a truncated JPEG header is no image.
        if (!reader.canRead() || reader.size().isEmpty())
            return std::nullopt;
        return data;
    }
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // JPEG has no transparency: lay the image on white, as a viewer would show it.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    QByteArray out;
    QBuffer sink(&out);
    sink.open(QIODevice::WriteOnly);
    if (!flat.save(&sink, "JPEG", 90))
        return std::nullopt;
    return out;
}

namespace {

std::optional<ComposerPickedImage> imageDataOf(const QMimeData &mime)
{
    static const std::array<QString, 3> preferred = {u"image/jpeg"_s, u"image/png"_s, u"image/heic"_s};
    const QStringList formats = mime.formats();
    for (const QString &type : preferred) {
        if (formats.contains(type))
            return ComposerPickedImage{mime.data(type), ComposerPickedImage::droppedFileName()};
    }
    for (const QString &type : formats) {
        if (type.startsWith(u"image/"_s))
            return ComposerPickedImage{mime.data(type), ComposerPickedImage::droppedFileName()};
    }
    if (mime.hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime.imageData());
        QByteArray bytes;
        QBuffer sink(&bytes);
        sink.open(QIODevice::WriteOnly);
        if (!image.isNull() && image.save(&sink, "PNG"))
            return ComposerPickedImage{bytes, ComposerPickedImage::droppedFileName()};
    }
    return std::nullopt;
}

} // namespace

std::vector<ComposerDropSource> composerDropSources(const QMimeData &mime)
{
    std::vector<ComposerDropSource> sources;
    for (const QUrl &url : mime.urls()) {
        if (url.isLocalFile())
            sources.push_back({url.toLocalFile(), std::nullopt});
    }
    if (!sources.empty())
        return sources;
    if (std::optional<ComposerPickedImage> data = imageDataOf(mime))
        sources.push_back({QString(), std::move(data)});
    return sources;
}

bool composerDragHasImages(const QMimeData &mime)
{
    for (const QUrl &url : mime.urls()) {
        if (url.isLocalFile())
            return true;
    }
    if (mime.hasImage())
        return true;
    for (const QString &type : mime.formats()) {
        if (type.startsWith(u"image/"_s))
            return true;
    }
    return false;
}

std::optional<QByteArray> readRegularFile(const QString &path)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. The type is checked
    // on the opened descriptor, so the file cannot be swapped between the check and the read.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

QCoro::Task<std::optional<QByteArray>> readRegularFileOffThread(QString path)
{
    auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
    promise->start();
    QFuture<std::optional<QByteArray>> future = promise->future();
    std::thread([promise, path] {
        promise->addResult(readRegularFile(path));
        promise->finish();
    }).detach();
    co_return co_await future;
}

QCoro::Task<std::optional<QString>> LiveComposerImageChooser::chooseImage(QWidget *parent)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setMimeTypeFilters({u"image/jpeg"_s, u"image/png"_s, u"image/heic"_s, u"image/gif"_s, u"image/webp"_s,
                                u"application/octet-stream"_s});
    QCoro::Task<std::optional<QString>> chosen = firstChosenPath(dialog);
    co_return co_await std::move(chosen);
}

} // namespace vexlor
