#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>
#include <vector>

class QMimeData;
class QWidget;

namespace vexlor {

// One image taken from a drop or a chosen file, ready for the store.
struct ComposerPickedImage {
    QByteArray data;
    QString fileName;

    bool operator==(const ComposerPickedImage &) const = default;

    // "dropped-<whole seconds since 1970>.jpg": the name of image data dropped without a file.
    static QString droppedFileName();
    static QString droppedFileName(qint64 secondsSinceEpoch);

    // The store names every attachment ".jpg" and "image/jpeg", so the bytes must be JPEG too:
    // JPEG passes unchanged, any other image Qt can decode is re-encoded as JPEG (transparency laid
    // on white), and data that does not decode as an image gives nothing.
    static std::optional<QByteArray> asJPEG(const QByteArray &data);
};

// Where one dragged image comes from: a local file still to be read, or bytes carried by the drag.
struct ComposerDropSource {
    QString filePath;                        // set for a local file
    std::optional<ComposerPickedImage> data; // set for image data without a file

    bool operator==(const ComposerDropSource &) const = default;
};

// Reads a drag's images in the composer's order of preference: local file URLs first (every one,
// in order), otherwise the first of JPEG, PNG, HEIC, then any other image data (raw bytes, named
// `droppedFileName`), and last an image the dragging application offered as a picture.
std::vector<ComposerDropSource> composerDropSources(const QMimeData &mime);
// Whether a drag carries anything `composerDropSources` would take.
bool composerDragHasImages(const QMimeData &mime);

// Reads a whole file on a worker thread, only when it is a regular file: a FIFO or a device would
// block the reader (a FIFO without a writer never answers), so they give nothing, as does a file
// that cannot be opened or read.
QCoro::Task<std::optional<QByteArray>> readRegularFileOffThread(QString path);
// The same, synchronously: the worker's body.
std::optional<QByteArray> readRegularFile(const QString &path);

// Picks one image file for the composer. The product's chooser is a window-modal QFileDialog opened
// with `open()`; tests put a fake in its place.
class ComposerImageChoosing {
public:
    virtual ~ComposerImageChoosing() = default;
    // The chosen file's path, or nothing when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseImage(QWidget *parent) = 0;
};

class LiveComposerImageChooser final : public ComposerImageChoosing {
public:
    QCoro::Task<std::optional<QString>> chooseImage(QWidget *parent) override;
};

} // namespace vexlor
