/*
 * Turns a drag or a chosen file into a file name and JPEG bytes for the composer. A drag is first
 * sorted into sources, either paths of local files whose content looks like an image or bytes
 * copied out of the mime data, so the sources do not depend on the drag staying alive. Each source
 * is then read under a size limit and converted through asJPEG, on the calling thread or on a
 * worker. Files are opened anew at each of these stages, and each time anything but a regular file
 * is refused.
 */
#include "VexlorOS/screens/session/ComposerPickedImage.h"

#include "VexlorOS/platform/ui/LiveFolderChooser.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QScopeGuard>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace vexlor {

// For example, 1700000000 gives "dropped-1700000000.jpg". Two drops within the same second get the
// same name.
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
    // The buffer has no file name, so the format is found from the content. Empty or unknown data
    // has none.
    const QByteArray format = reader.format();
    if (format.isEmpty())
        return std::nullopt;
    // The size is asked for before decoding. A format that cannot tell it gives an invalid size,
    // which does not count as large, so such an image is decoded unscaled.
    const QSize size = reader.size();
    const bool large = size.width() > maxPixelSide || size.height() > maxPixelSide;
    if ((format == "jpeg" || format == "jpg") && !large) {
        // Only bytes that really decode pass unchanged: a truncated JPEG header is no image.
        if (!reader.canRead() || size.isEmpty())
            return std::nullopt;
        // The original bytes go out, so a JPEG within the limit is not compressed a second time.
        return data;
    }
    // An 8000 by 6000 image becomes 4096 by 3072. A 10000 by 1 strip would come out 0 high after
    // integer division, so expandedTo keeps each side at least 1.
    if (large)
        reader.setScaledSize(size.scaled(maxPixelSide, maxPixelSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // JPEG has no transparency: lay the image on white, as a viewer would show it.
    QImage flat(image.size(), QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so the white must be laid down before drawing.
    flat.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is saved.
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

bool ComposerPickedImage::looksLikeImage(const QByteArray &head)
{
    // Content of no known type gets a general type outside "image/". An image type that Qt
    // recognises but cannot decode passes here and gives nothing later, in asJPEG.
    return QMimeDatabase().mimeTypeForData(head).name().startsWith(u"image/"_s);
}

namespace {

// Opens `path` for reading only when it is a regular file; -1 otherwise. O_NONBLOCK: opening a
// FIFO for reading would otherwise wait for a writer. The type is checked on the opened descriptor,
// so the file cannot be swapped between the check and the read.
int openRegularFile(const QString &path, qint64 *size)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    *size = qint64(info.st_size);
    // The caller owns the descriptor from here on and must close it.
    return fd;
}

// At most `limit` bytes of the open file `fd`; nothing when reading fails.
std::optional<QByteArray> readUpTo(int fd, qint64 limit)
{
    QFile file;
    // DontCloseHandle leaves closing to the caller's scope guard; otherwise the descriptor would
    // be closed twice.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return std::nullopt;
    QByteArray bytes = file.read(limit);
    // An empty result can mean either an empty file or a failed read, and only the error tells
    // them apart.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// Enough of a file's start for its content type (the magic rules look this far at most).
constexpr qint64 sniffBytes = 4096;

bool fileLooksLikeImage(const QString &path)
{
    qint64 size = 0;
    const int fd = openRegularFile(path, &size);
    if (fd < 0)
        return false;
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    const std::optional<QByteArray> head = readUpTo(fd, sniffBytes);
    return head && ComposerPickedImage::looksLikeImage(*head);
}

std::optional<ComposerPickedImage> imageDataOf(const QMimeData &mime)
{
    static const std::array<QString, 3> preferred = {u"image/jpeg"_s, u"image/png"_s, u"image/heic"_s};
    const QStringList formats = mime.formats();
    // This order beats the drag's own: with image/bmp listed before image/png, the PNG is taken.
    for (const QString &type : preferred) {
        if (formats.contains(type))
            return ComposerPickedImage{mime.data(type), ComposerPickedImage::droppedFileName()};
    }
    for (const QString &type : formats) {
        if (type.startsWith(u"image/"_s))
            return ComposerPickedImage{mime.data(type), ComposerPickedImage::droppedFileName()};
    }
    if (mime.hasImage()) {
        // The picture is packed as PNG, which loses nothing, because asJPEG does the one lossy
        // step later.
        const QImage image = qvariant_cast<QImage>(mime.imageData());
        QByteArray bytes;
        QBuffer sink(&bytes);
        sink.open(QIODevice::WriteOnly);
        if (!image.isNull() && image.save(&sink, "PNG"))
            return ComposerPickedImage{bytes, ComposerPickedImage::droppedFileName()};
    }
    return std::nullopt;
}

// Looks for the same kinds of data as imageDataOf, but without fetching or encoding any bytes.
bool carriesImageData(const QMimeData &mime)
{
    if (mime.hasImage())
        return true;
    for (const QString &type : mime.formats()) {
        if (type.startsWith(u"image/"_s))
            return true;
    }
    return false;
}

template <class T> QCoro::Task<T> onWorkerThread(std::function<T()> work)
{
    // The detached thread shares ownership of the promise, so it stays valid even if the waiting
    // coroutine is destroyed first. `work` must not throw, since nothing on that thread would
    // catch it.
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    std::thread([promise, work = std::move(work)] {
        promise->addResult(work());
        promise->finish();
    }).detach();
    co_return co_await future;
}

} // namespace

std::vector<ComposerDropSource> composerDropSources(const QMimeData &mime)
{
    std::vector<ComposerDropSource> sources;
    for (const QUrl &url : mime.urls()) {
        if (url.isLocalFile() && fileLooksLikeImage(url.toLocalFile()))
            sources.push_back({url.toLocalFile(), std::nullopt});
    }
    // Files win over carried data, so a drag offering both does not attach the same picture twice.
    // Files that are no images are skipped: a text file and two PNGs give two sources.
    if (!sources.empty())
        return sources;
    if (std::optional<ComposerPickedImage> data = imageDataOf(mime))
        sources.push_back({QString(), std::move(data)});
    return sources;
}

bool composerDragHasImages(const QMimeData &mime)
{
    for (const QUrl &url : mime.urls()) {
        if (url.isLocalFile() && fileLooksLikeImage(url.toLocalFile()))
            return true;
    }
    return carriesImageData(mime);
}

ComposerFileBytes readRegularFile(const QString &path, qint64 maxBytes)
{
    qint64 size = 0;
    const int fd = openRegularFile(path, &size);
    if (fd < 0)
        return {};
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    // The limit itself is allowed: with the default, 20,000,000 bytes are read and 20,000,001 are
    // refused before any reading.
    if (size > maxBytes)
        return {std::nullopt, true};
    // One byte past the limit tells a file that grew since it was looked at.
    std::optional<QByteArray> bytes = readUpTo(fd, maxBytes + 1);
    if (bytes && bytes->size() > maxBytes)
        return {std::nullopt, true};
    return {std::move(bytes), false};
}

ComposerPreparedImage prepareComposerImage(const ComposerDropSource &source)
{
    ComposerPreparedImage prepared;
    QByteArray data;
    if (!source.filePath.isEmpty()) {
        // The name is set before reading, so a failed result still tells which file it was.
        prepared.fileName = QFileInfo(source.filePath).fileName();
        ComposerFileBytes read = readRegularFile(source.filePath);
        if (!read.bytes) {
            prepared.problem = read.tooLarge ? ComposerImageProblem::tooLarge : ComposerImageProblem::unreadable;
            return prepared;
        }
        data = std::move(*read.bytes);
    } else if (source.data) {
        prepared.fileName = source.data->fileName;
        if (source.data->data.size() > ComposerPickedImage::maxBytes) {
            prepared.problem = ComposerImageProblem::tooLarge;
            return prepared;
        }
        data = source.data->data;
    }
    // If conversion gives nothing, `problem` already holds its default, `unreadable`. A source
    // with neither path nor data ends the same way, through empty bytes.
    prepared.jpeg = ComposerPickedImage::asJPEG(data);
    return prepared;
}

// The source is taken by value and moved into the worker, so the caller need not keep it alive.
QCoro::Task<ComposerPreparedImage> prepareComposerImageOffThread(ComposerDropSource source)
{
    QCoro::Task<ComposerPreparedImage> work =
        onWorkerThread<ComposerPreparedImage>([source = std::move(source)] { return prepareComposerImage(source); });
    co_return co_await std::move(work);
}

QString composerImageNameFilter()
{
    const QMimeDatabase types;
    QStringList patterns;
    for (const QByteArray &name : QImageReader::supportedMimeTypes()) {
        // Several image types can share a pattern, so each is added once. The file dialog expects
        // them separated by spaces inside the parentheses.
        for (const QString &pattern : types.mimeTypeForName(QString::fromLatin1(name)).globPatterns()) {
            if (!patterns.contains(pattern))
                patterns.append(pattern);
        }
    }
    return u"Images ("_s + patterns.join(u' ') + u')';
}

QCoro::Task<std::optional<QString>> LiveComposerImageChooser::chooseImage(QWidget *parent)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Only what this build can decode is offered: a picked file it cannot read would attach nothing.
    dialog->setNameFilter(composerImageNameFilter());
    QCoro::Task<std::optional<QString>> chosen = firstChosenPath(dialog);
    co_return co_await std::move(chosen);
}

} // namespace vexlor
