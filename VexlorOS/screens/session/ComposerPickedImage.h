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

    // Files (and dropped data) larger than this are not read: 20 MB.
    static constexpr qint64 maxBytes = 20'000'000;
    // Images longer than this on either side are scaled down, keeping their shape, while they are
    // decoded; the decoder then never allocates the full picture (which past Qt's allocation limit
    // would give nothing at all).
    static constexpr int maxPixelSide = 4096;

    // "dropped-<whole seconds since 1970>.jpg": the name of image data dropped without a file.
    static QString droppedFileName();
    static QString droppedFileName(qint64 secondsSinceEpoch);

    // The store names every attachment ".jpg" and "image/jpeg", so the bytes must be JPEG too:
    // JPEG of at most `maxPixelSide` a side passes unchanged, any other image Qt can decode is
    // re-encoded as JPEG (transparency laid on white, scaled down when larger), and data that does
    // not decode as an image gives nothing.
    static std::optional<QByteArray> asJPEG(const QByteArray &data);
    // Whether these first bytes of a file are those of an image, by their content (not a name).
    static bool looksLikeImage(const QByteArray &head);
};

// Where one dragged image comes from: a local file still to be read, or bytes carried by the drag.
struct ComposerDropSource {
    QString filePath;                        // set for a local file
    std::optional<ComposerPickedImage> data; // set for image data without a file

    bool operator==(const ComposerDropSource &) const = default;
};

// Reads a drag's images in the composer's order of preference: the local files whose content is
// an image (every one, in order), otherwise the first of JPEG, PNG, HEIC, then any other image data
// (raw bytes, named `droppedFileName`), and last an image the dragging application offered as a
// picture. A file that is no image (a text file, a folder, a pipe) is never taken.
std::vector<ComposerDropSource> composerDropSources(const QMimeData &mime);
// Whether a drag carries anything `composerDropSources` would take.
bool composerDragHasImages(const QMimeData &mime);

// A regular file's contents, read only when it is a regular file of at most `maxBytes`: a FIFO or a
// device would block the reader (a FIFO without a writer never answers), so they give nothing, as
// does a file that cannot be opened or read; a larger file gives nothing and `tooLarge`.
struct ComposerFileBytes {
    std::optional<QByteArray> bytes;
    bool tooLarge = false;
};
ComposerFileBytes readRegularFile(const QString &path, qint64 maxBytes = ComposerPickedImage::maxBytes);

// Why an image did not reach the store.
enum class ComposerImageProblem { unreadable, tooLarge };

// One dropped or chosen image made ready for the store: its name and JPEG bytes, or the reason it
// cannot be attached.
struct ComposerPreparedImage {
    QString fileName;
    std::optional<QByteArray> jpeg;
    ComposerImageProblem problem = ComposerImageProblem::unreadable; // when there are no bytes
};
// Reads (a file) and converts (`asJPEG`) one source. Safe on any thread.
ComposerPreparedImage prepareComposerImage(const ComposerDropSource &source);
// The same on a worker thread, so a large file or picture never holds up the window.
QCoro::Task<ComposerPreparedImage> prepareComposerImageOffThread(ComposerDropSource source);

// The file chooser's filter: one entry, "Images (…)", with the name patterns of every image type
// this build can decode, and only those.
QString composerImageNameFilter();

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
