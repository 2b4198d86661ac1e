/*
 * Checks how pictures reach the composer, whether picked with the attach button, dropped on the
 * view or handed straight to the view or the store. Fixtures are encoded in memory, written to a
 * temporary directory where a path is needed, and fed to a ComposerOnScreen. The outcome is read
 * from the store's pending attachments and footnote and from the transport's uploads. A click or a
 * drop returns before the attaching is done, so those tests wait on the store, while direct calls
 * are run to their end with runTask. The last tests cover the chips that stand for the
 * attachments: removing them and their place in the tab order.
 */
#include "tests/screens/session/ComposerScreensTestSupport.h"

#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/screens/session/ComposerPickedImage.h"
#include "tests/support/FocusIndication.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <sys/stat.h>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

// Gives an 8 × 6 picture of one colour in the named format. The size matters to isJPEG, which
// expects exactly these dimensions after conversion. A format Qt cannot write fails the
// expectation, but the function still returns whatever bytes there are.
QByteArray encoded(const char *format, QImage::Format pixelFormat = QImage::Format_ARGB32, QColor fill = Qt::red)
{
    QImage image(8, 6, pixelFormat);
    image.fill(fill);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// Checks the leading bytes as well as a full decode, so neither a bare signature nor another
// format passes. A failed decode gives a null image of size 0 × 0, which is unequal to 8 × 6. It
// fits only pictures made by encoded() at their original size.
bool isJPEG(const QByteArray &bytes)
{
    return bytes.startsWith("\xFF\xD8\xFF") && QImage::fromData(bytes, "JPEG").size() == QSize(8, 6);
}

// The file is closed by its destructor on return, so the bytes are written out before the caller
// uses the path. The directory must outlive every use of that path, since QTemporaryDir removes
// its contents when destroyed.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
}

// Plays a whole drag onto the middle of the view. The enter has to come first, because
// QApplication passes a drop on to the widget that accepted the enter before it. The caller keeps
// ownership of the mime data, and must wait for the attachments, which may arrive after this
// returns.
void drop(ComposerView *view, QMimeData *mime)
{
    const QPoint at = view->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    QDropEvent event(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
}

// Keeps the store's order, so comparing the result with a list checks the order of the attachments
// as well as their names.
std::vector<QString> names(const ComposerStore &store)
{
    std::vector<QString> out;
    for (const ComposerPendingAttachment &attachment : store.pendingAttachments())
        out.push_back(attachment.fileName);
    return out;
}

TEST(ComposerAttachmentsTest, ImageBytesMatchTheirJPEGLabel)
{
    const QByteArray jpeg = encoded("JPEG", QImage::Format_RGB32);
    // JPEG passes unchanged; other decodable images become JPEG; anything else gives nothing.
    EXPECT_EQ(ComposerPickedImage::asJPEG(jpeg), jpeg);
    for (const char *format : {"PNG", "BMP", "PPM"}) {
        SCOPED_TRACE(format);
        const std::optional<QByteArray> out = ComposerPickedImage::asJPEG(encoded(format));
        ASSERT_TRUE(out);
        EXPECT_TRUE(isJPEG(*out));
    }
    // The truncated inputs start like real pictures: four bytes of the JPEG, and 20 bytes of the
    // PNG, which end inside its header right after the width (8 signature, 4 length, 4 type, 4
    // width). A check of the signature alone would let both through.
    for (const QByteArray &junk : {QByteArray(), QByteArray("not an image"), jpeg.left(4), encoded("PNG").left(20)}) {
        // Traced as hex because the inputs hold unprintable bytes.
        SCOPED_TRACE(junk.toHex().toStdString());
        EXPECT_FALSE(ComposerPickedImage::asJPEG(junk));
    }
}

TEST(ComposerAttachmentsTest, TransparencyIsLaidOnWhite)
{
    const std::optional<QByteArray> out =
        ComposerPickedImage::asJPEG(encoded("PNG", QImage::Format_ARGB32, QColor(0, 0, 0, 0)));
    ASSERT_TRUE(out);
    const QColor pixel = QImage::fromData(*out).pixelColor(3, 3);
    // White would be 255; the margin down to 240 allows for what JPEG compression loses.
    EXPECT_GT(pixel.lightness(), 240); // not black, as dropping the alpha channel would give
}

TEST(ComposerAttachmentsTest, ChosenPNGFileArrivesAsJPEGUnderItsJPEGName)
{
    QTemporaryDir dir;
    ComposerOnScreen c;
    c.loadMenu();
    auto *attach = c.find<ComposerRoundButton>(u"composer.attach"_s);
    ASSERT_TRUE(attach->isVisible());
    EXPECT_EQ(attach->symbol(), u"paperclip"_s);
    EXPECT_EQ(attach->accessibleName(), u"Attach image"_s);

    // The answer must be set before the click, since the click is what asks the chooser.
    c.chooser->answer = writeFile(dir, u"shot.png"_s, encoded("PNG"));
    QTest::mouseClick(attach, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return c.store->pendingAttachments().size() == 1; }));
    ASSERT_EQ(c.transport->uploads.size(), 1u);
    EXPECT_EQ(c.transport->uploads[0].fileName, u"shot.jpg"_s);
    EXPECT_TRUE(isJPEG(c.transport->uploads[0].data));

    // Cancelling the chooser changes nothing.
    c.chooser->answer.reset();
    QTest::mouseClick(attach, Qt::LeftButton);
    UiHarness::flush();
    // The second call shows that the click did reach the chooser, so the unchanged count below
    // comes from the cancelled choice and not from a click that went nowhere.
    EXPECT_EQ(c.chooser->calls, 2);
    EXPECT_EQ(c.store->pendingAttachments().size(), 1u);
}

TEST(ComposerAttachmentsTest, AttachButtonOnlyWithAVisionModel)
{
    ComposerOnScreen start(true);
    start.loadMenu(); // default model M1 takes no images
    EXPECT_FALSE(start.find<ComposerRoundButton>(u"composer.attach"_s)->isVisible());
}

TEST(ComposerAttachmentsTest, ThreeDroppedFilesAttachInDropOrder)
{
    QTemporaryDir dir;
    ComposerOnScreen c;
    c.loadMenu();
    QList<QUrl> urls;
    // The names are in neither rising nor falling order, so sorting them anywhere on the way would
    // fail the test. Only a.jpg holds JPEG bytes; b.png and c.gif both hold PNG bytes, and all
    // three end up with a .jpg name.
    for (const char *name : {"b.png", "a.jpg", "c.gif"})
        urls << QUrl::fromLocalFile(
            writeFile(dir, QString::fromLatin1(name), encoded(QByteArray(name).endsWith("jpg") ? "JPEG" : "PNG")));
    auto *mime = new QMimeData;
    mime->setUrls(urls);
    mime->setData(u"image/png"_s, encoded("PNG")); // the files come first
    drop(c.view, mime);
    ASSERT_TRUE(waitUntil([&] { return c.store->pendingAttachments().size() == 3; }));
    // Exactly three names: the raw picture data carried in the same drag adds no fourth
    // attachment.
    EXPECT_EQ(names(*c.store), (std::vector<QString>{u"b.jpg"_s, u"a.jpg"_s, u"c.jpg"_s}));
    EXPECT_FALSE(c.view->isDropTargeted());
    delete mime;
}

TEST(ComposerAttachmentsTest, RawImageDataIsNamedDroppedSecondsJPG)
{
    ComposerOnScreen c;
    c.loadMenu();
    auto *mime = new QMimeData;
    mime->setData(u"image/png"_s, encoded("PNG"));
    // The clock is read before the drop and again after the attachment appears, so the seconds in
    // the name must lie between the two readings, whenever the name was made.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    drop(c.view, mime);
    ASSERT_TRUE(waitUntil([&] { return c.store->pendingAttachments().size() == 1; }));
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    const QString name = c.store->pendingAttachments()[0].fileName;
    ASSERT_TRUE(name.startsWith(u"dropped-"_s) && name.endsWith(u".jpg"_s)) << name.toStdString();
    // The prefix takes 8 characters and the suffix 4, so size minus 12 leaves the digits:
    // "dropped-1700000000.jpg" has 22 characters, and mid(8, 10) gives 1700000000. Anything that
    // is not a number converts to 0 and fails the lower bound.
    const qint64 seconds = name.mid(8, name.size() - 12).toLongLong();
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    EXPECT_TRUE(isJPEG(c.transport->uploads.at(0).data));
    delete mime;
}

TEST(ComposerAttachmentsTest, DragOverShowsTheHighlightUntilItLeaves)
{
    ComposerOnScreen c;
    QMimeData mime;
    mime.setData(u"image/jpeg"_s, encoded("JPEG"));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(c.view->isDropTargeted());
    QDragLeaveEvent leave;
    QApplication::sendEvent(c.view, &leave);
    EXPECT_FALSE(c.view->isDropTargeted());

    // The highlight is already off at this point, so this half checks that plain text does not
    // turn it on.
    QMimeData text;
    text.setText(u"hello"_s);
    QDragEnterEvent other(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.view, &other);
    EXPECT_FALSE(other.isAccepted());
    EXPECT_FALSE(c.view->isDropTargeted());
}

TEST(ComposerAttachmentsTest, DropWithoutAVisionModelShowsTheHintAndAttachesNothing)
{
    ComposerOnScreen c(true);
    c.loadMenu();
    auto *mime = new QMimeData;
    mime->setData(u"image/png"_s, encoded("PNG"));
    drop(c.view, mime);
    ASSERT_TRUE(waitUntil([&] { return c.store->footnote().has_value(); }));
    EXPECT_EQ(c.store->footnote(), u"Pick a vision model to attach images."_s);
    EXPECT_TRUE(c.store->pendingAttachments().empty());
    EXPECT_TRUE(c.view->modelA11yFocused());
    delete mime;
}

// Builds the exact message, curly quotes and dash included. The name is the source file's own,
// with its original extension, not the .jpg name an attachment would get.
QString unreadableFootnote(const QString &name)
{
    return u"Couldn't attach \u201C"_s + name + u"\u201D \u2014 not an image this app can read."_s;
}

TEST(ComposerAttachmentsTest, WhatCannotBeReadAsAnImageIsNamedInTheFootnote)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(u"pipe.png"_s);
    // Opening a pipe for reading normally blocks until something opens it for writing, which
    // nothing here does, so a plain open and read would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString notImage = writeFile(dir, u"notes.png"_s, QByteArray("hello"));
    // A HEIC photo's opening box: no decoder for it in this build.
    const QString heic = writeFile(dir, u"photo.heic"_s,
                                   QByteArray("\0\0\0\x18"
                                              "ftypheic\0\0\0\0mif1heic",
                                              24) +
                                       QByteArray(64, '\x01'));
    // The paths cover sources that are no regular file, a missing one, and regular files that do
    // not decode. /dev/zero never reaches an end, so reading it to the end would not finish. The
    // expected name is the last part of the path, which is "zero" for the device.
    const struct {
        const char *name;
        QString path;
        QString fileName;
    } cases[] = {
        {"fifo without a writer", fifo, u"pipe.png"_s},
        {"character device", u"/dev/zero"_s, u"zero"_s},
        {"directory", dir.path(), QFileInfo(dir.path()).fileName()},
        {"missing", dir.filePath(u"gone.png"_s), u"gone.png"_s},
        {"not an image", notImage, u"notes.png"_s},
        {"HEIC", heic, u"photo.heic"_s},
    };
    // One composer serves all the rows, so each failure has to replace the footnote of the row
    // before; one left standing would name the wrong file.
    ComposerOnScreen c;
    c.loadMenu();
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // The read ends (the window never waits on it), nothing is attached and the footnote says which.
        runTask(c.view->attachSources({ComposerDropSource{row.path, std::nullopt}}), std::chrono::seconds(5));
        EXPECT_TRUE(c.store->pendingAttachments().empty());
        EXPECT_EQ(c.store->footnote(), unreadableFootnote(row.fileName));
    }
    UiHarness::flush();
    // The widget shows the footnote of the last row, so a row added at the end of the table
    // changes the name expected here.
    EXPECT_EQ(c.view->statusLine()->text(), unreadableFootnote(u"photo.heic"_s));
    UiHarness::shoot(c.window.get(), u"composer-unreadable-image"_s);
    EXPECT_TRUE(c.transport->uploads.empty());
    EXPECT_FALSE(readRegularFile(fifo).bytes);
    // Reading looks at the kind of file, not at its content: the text named as a picture comes
    // back whole here, although attaching it was refused above.
    EXPECT_EQ(readRegularFile(notImage).bytes, QByteArray("hello"));
}

TEST(ComposerAttachmentsTest, AFailedImageAmongGoodOnesIsNamedAfterTheOthersAttach)
{
    QTemporaryDir dir;
    ComposerOnScreen c;
    c.loadMenu();
    // The length is given because the bytes start with NUL, which would otherwise end the array at
    // once: 4 bytes and the 8 letters make 12. The literal is split after \x18 because the f that
    // follows is a hex digit and would be read as part of the escape.
    const QString bad = writeFile(dir, u"scan.heic"_s,
                                  QByteArray("\0\0\0\x18"
                                             "ftypheic",
                                             12));
    const QString good = writeFile(dir, u"good.png"_s, encoded("PNG"));
    // The bad file comes first, so this checks two things: a failure does not stop the files after
    // it, and a later success does not clear the footnote about the failure.
    runTask(c.view->attachSources({ComposerDropSource{bad, std::nullopt}, ComposerDropSource{good, std::nullopt}}));
    EXPECT_EQ(names(*c.store), std::vector<QString>{u"good.jpg"_s});
    EXPECT_EQ(c.store->footnote(), unreadableFootnote(u"scan.heic"_s));
}

// The file dialog the live chooser opens, once it is on screen.
QFileDialog *openFileDialog()
{
    // Gives null until a file dialog is visible, which lets it serve as the condition of a wait.
    // It looks the dialog up afresh on each call, and the caller does not own the result.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Runs the chooser and stores its result so that a test can poll for it. The outer optional stays
// empty while the choice is pending; once set, an empty inner one means the dialog was cancelled
// and a filled one holds the path. The chooser, the parent and the target are held as pointers
// across the suspension, so they must outlive the task.
QCoro::Task<> chooseInto(ComposerImageChoosing *chooser, QWidget *parent, std::optional<std::optional<QString>> *out)
{
    QCoro::Task<std::optional<QString>> choosing = chooser->chooseImage(parent);
    *out = co_await std::move(choosing);
}

TEST(ComposerAttachmentsTest, WebPIsReadAndTheChooserOffersOnlyWhatCanBeDecoded)
{
    QWidget parent;
    parent.show();
    LiveComposerImageChooser chooser;
    std::optional<std::optional<QString>> chosen;
    QCoro::Task<> running = chooseInto(&chooser, &parent, &chosen);
    ASSERT_TRUE(UiHarness::settle([] { return openFileDialog() != nullptr; }));
    // Read before the dialog is rejected: afterwards it is no longer visible, and openFileDialog()
    // would give null.
    const QStringList filters = openFileDialog()->nameFilters();
    openFileDialog()->reject();
    ASSERT_TRUE(UiHarness::settle([&] { return chosen.has_value(); }));
    EXPECT_FALSE(*chosen);

    // Every name pattern offered is of a type the image reader decodes; WebP is one, HEIC is not.
    const QMimeDatabase types;
    const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    QStringList patterns;
    for (const QString &filter : filters) {
        // Takes the patterns from between the parentheses: "Images (*.png *.jpg)" gives "*.png"
        // and "*.jpg". A filter without parentheses adds nothing.
        const QRegularExpressionMatch inner = QRegularExpression(u"\\((.*)\\)"_s).match(filter);
        patterns += inner.hasMatch() ? inner.captured(1).split(u' ', Qt::SkipEmptyParts) : QStringList{};
    }
    for (const QString &pattern : patterns) {
        SCOPED_TRACE(pattern.toStdString());
        bool decodable = false;
        // Dropping the star turns "*.png" into the file name "x.png", which the MIME database can
        // look up. One name may match several types, and a single readable one is enough.
        for (const QMimeType &type : types.mimeTypesForFileName(u"x"_s + pattern.mid(1)))
            decodable = decodable || readable.contains(type.name().toLatin1());
        EXPECT_TRUE(decodable);
    }
    for (const QString &expected : {u"*.png"_s, u"*.jpg"_s, u"*.jpeg"_s, u"*.gif"_s, u"*.webp"_s, u"*.tiff"_s})
        EXPECT_TRUE(patterns.contains(expected))
            << expected.toStdString() << " in " << filters.join(u";"_s).toStdString();
    EXPECT_FALSE(patterns.contains(u"*.heic"_s)) << filters.join(u";"_s).toStdString();

    // A WebP picture is attached, as JPEG.
    QTemporaryDir dir;
    ComposerOnScreen c;
    c.loadMenu();
    c.chooser->answer = writeFile(dir, u"shot.webp"_s, encoded("WEBP"));
    QTest::mouseClick(c.find<ComposerRoundButton>(u"composer.attach"_s), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return c.store->pendingAttachments().size() == 1; }));
    EXPECT_EQ(names(*c.store), std::vector<QString>{u"shot.jpg"_s});
    EXPECT_TRUE(isJPEG(c.transport->uploads.at(0).data));
    EXPECT_FALSE(c.store->footnote());
}

TEST(ComposerAttachmentsTest, AnImageTooBigToDecodeWholeIsScaledDownWhileRead)
{
    // The decoder refuses pictures that would take more than its allocation limit; lowered here so
    // a small fixture shows what a photograph of hundreds of megapixels does at the usual limit.
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1);
    // The limit is static and holds for the whole process. The guard puts it back even when a
    // failed ASSERT leaves the test early, so later tests decode under the usual limit.
    const auto restore = qScopeGuard([limit] { QImageReader::setAllocationLimit(limit); });
    QImage wide(6000, 60, QImage::Format_RGB32); // 1.4 MB decoded
    wide.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(wide.save(&buffer, "PNG"));
    ASSERT_TRUE(QImage::fromData(png).isNull()) << "the fixture must be past the limit";

    QTemporaryDir dir;
    ComposerOnScreen c;
    c.loadMenu();
    runTask(c.view->attachSources({ComposerDropSource{writeFile(dir, u"panorama.png"_s, png), std::nullopt}}));
    ASSERT_EQ(c.transport->uploads.size(), 1u);
    EXPECT_EQ(c.transport->uploads[0].fileName, u"panorama.jpg"_s);
    // The lowered limit still holds here, but the scaled picture fits within it: 4096 × 40 × 4
    // bytes is 655,360, under 1 MB.
    const QImage sent = QImage::fromData(c.transport->uploads[0].data, "JPEG");
    // The longer side goes from 6000 to 4096 and the other follows in proportion: 60 × 4096 / 6000
    // is 40.96, with the fraction dropped.
    EXPECT_EQ(sent.size(), QSize(ComposerPickedImage::maxPixelSide, 40)); // 6000 × 60 within 4096 × 4096
    EXPECT_FALSE(c.store->footnote());
}

TEST(ComposerAttachmentsTest, AFileOverTwentyMegabytesIsNotReadAndIsNamed)
{
    QTemporaryDir dir;
    QFile big(dir.filePath(u"huge.png"_s));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(encoded("PNG"));
    ASSERT_TRUE(big.resize(ComposerPickedImage::maxBytes + 1)); // sparse: costs no disk
    big.close();
    const QString exact = writeFile(dir, u"exact.jpg"_s, encoded("JPEG", QImage::Format_RGB32));
    // The bytes added behind the picture do not stop it from decoding, since a JPEG marks its own
    // end. Together with the file one byte over, this pins both sides of the limit.
    ASSERT_TRUE(QFile(exact).resize(ComposerPickedImage::maxBytes)); // at the limit: still read

    EXPECT_TRUE(readRegularFile(big.fileName()).tooLarge);
    EXPECT_FALSE(readRegularFile(big.fileName()).bytes);
    ComposerOnScreen c;
    c.loadMenu();
    // The oversized file comes first, so the one at the limit must still attach after a refusal.
    runTask(c.view->attachSources(
        {ComposerDropSource{big.fileName(), std::nullopt}, ComposerDropSource{exact, std::nullopt}}));
    EXPECT_EQ(names(*c.store), std::vector<QString>{u"exact.jpg"_s});
    EXPECT_EQ(c.store->footnote(), u"Couldn't attach \u201Chuge.png\u201D \u2014 larger than 20 MB."_s);
    UiHarness::flush();
    UiHarness::shoot(c.window.get(), u"composer-image-too-large"_s);
}

TEST(ComposerAttachmentsTest, OnlyFilesWhoseContentIsAnImageAreTakenFromADrag)
{
    QTemporaryDir dir;
    const QString text = writeFile(dir, u"notes.txt"_s, QByteArray("Meeting notes\nand more\n"));
    const QString textNamedPng = writeFile(dir, u"notes.png"_s, QByteArray("just words"));
    const QString pngNamedTxt = writeFile(dir, u"photo.txt"_s, encoded("PNG"));
    // The names and contents are crossed on purpose: text under a .png name is refused and a PNG
    // under a .txt name is taken, so judging by extension would fail both rows. In a mixed drag
    // one picture is enough for the whole drag to be accepted.
    const struct {
        const char *name;
        QStringList paths;
        bool accepted;
        std::vector<QString> attached;
    } cases[] = {
        {"a text file", {text}, false, {}},
        {"a text file named as a picture", {textNamedPng}, false, {}},
        {"a folder", {dir.path()}, false, {}},
        {"a picture named as text", {pngNamedTxt}, true, {u"photo.jpg"_s}},
        {"a text file beside a picture", {text, pngNamedTxt}, true, {u"photo.jpg"_s}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh composer for each row, so no attachment, footnote or highlight carries over.
        ComposerOnScreen c;
        c.loadMenu();
        QList<QUrl> urls;
        for (const QString &path : row.paths)
            urls << QUrl::fromLocalFile(path);
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint at = c.view->rect().center();
        // The events are built here and not through the drop() helper because the test needs their
        // accepted flags, which the helper does not give back.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(c.view, &enter);
        EXPECT_EQ(enter.isAccepted(), row.accepted);
        EXPECT_EQ(c.view->isDropTargeted(), row.accepted);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(c.view, &drop);
        EXPECT_EQ(drop.isAccepted(), row.accepted);
        if (row.accepted) {
            ASSERT_TRUE(waitUntil([&] { return c.store->pendingAttachments().size() == row.attached.size(); }));
        }
        EXPECT_EQ(names(*c.store), row.attached);
        // Files in a drag that are no pictures are passed over without a word, unlike those handed
        // to attachSources, which the footnote names.
        EXPECT_FALSE(c.store->footnote());
    }
}

TEST(ComposerAttachmentsTest, AChipRemovesOnlyItsAttachment)
{
    ComposerOnScreen c;
    c.loadMenu();
    // Each attach runs to its end before the next begins, which fixes the order of the two chips.
    runTask(c.store->attachImage(encoded("JPEG"), u"one.jpg"_s));
    runTask(c.store->attachImage(encoded("JPEG"), u"two.jpg"_s));
    UiHarness::flush();
    auto *strip = c.find<QScrollArea>(u"composer.attachments"_s);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->accessibleName(), u"Attachments"_s);
    // Waits for the chip widgets themselves, since the store can hold the attachments before the
    // window has a chip for each.
    ASSERT_TRUE(UiHarness::settle([&] { return c.window->findChildren<ComposerAttachmentChip *>().size() == 2; }));
    QList<ComposerAttachmentChip *> chips = c.window->findChildren<ComposerAttachmentChip *>();
    EXPECT_EQ(chips[0]->removeButton()->accessibleName(), u"Remove one.jpg"_s);
    QTest::mouseClick(chips[0]->removeButton(), Qt::LeftButton);
    UiHarness::flush();
    EXPECT_EQ(names(*c.store), std::vector<QString>{u"two.jpg"_s});
    // Attachments are removed by id, not by file name, so the id of the one left is read from the
    // store.
    const QString lastId = c.store->pendingAttachments()[0].id;
    EXPECT_EQ(c.transport->uploads.size(), 2u); // removal calls nothing
    c.store->removePendingAttachment(lastId);
    UiHarness::flush();
    EXPECT_FALSE(strip->isVisible());
    EXPECT_TRUE(UiHarness::settle([&] { return c.window->findChildren<ComposerAttachmentChip *>().isEmpty(); }));
}

void chipsInDrawnOrder(bool stopAbove);

// The chips sit above the prompt field: Tab reaches their remove buttons in the order they are
// drawn, just before the field, however the chips came and went; the strip around them is no stop.
// Alone in its window, and below a stop made before it (a conversation's transcript), which the
// chips come after.
TEST(ComposerAttachmentsTest, TheChipsAreTabStopsInDrawnOrderBeforeThePromptAndTheStripIsNone)
{
    // The helper's ASSERT macros return only from the helper, so a failure in one layout does not
    // keep the other from being checked.
    for (const bool stopAbove : {false, true}) {
        SCOPED_TRACE(stopAbove ? "below another stop" : "alone in its window");
        chipsInDrawnOrder(stopAbove);
    }
}

// Runs the rows in turn on one composer. After each it compares the chips sorted by position with
// the expected names, then walks the tab order backwards from the prompt and expects the same
// names. It must return void, as the ASSERT macros require.
void chipsInDrawnOrder(bool stopAbove)
{
    ComposerOnScreen c(false, stopAbove);
    c.loadMenu();
    auto *strip = c.find<QScrollArea>(u"composer.attachments"_s);
    QWidget *field = c.find(u"composer.prompt"_s);
    ASSERT_TRUE(field);
    // Each change builds on the chips the rows before it left, so `drawn` lists everything on
    // screen after the change, and the order of the rows matters.
    struct Case {
        const char *name;
        std::function<void()> change;
        std::vector<QString> drawn; // the remove buttons' names, left to right
    };
    const auto attach = [&](const QString &name) { runTask(c.store->attachImage(encoded("JPEG"), name)); };
    // Looks up the id that removal needs. Should two attachments share the name, the last one is
    // taken; with no match the id stays empty.
    const auto removeNamed = [&](const QString &name) {
        QString id;
        for (const ComposerPendingAttachment &a : c.store->pendingAttachments())
            if (a.fileName == name)
                id = a.id;
        c.store->removePendingAttachment(id);
    };
    const Case cases[] = {
        {"one", [&] { attach(u"one.jpg"_s); }, {u"Remove one.jpg"_s}},
        {"three",
         [&] {
             attach(u"two.jpg"_s);
             attach(u"three.jpg"_s);
         },
         {u"Remove one.jpg"_s, u"Remove two.jpg"_s, u"Remove three.jpg"_s}},
        {"the middle one removed, another added",
         [&] {
             // Removing from the middle and then adding is where the order of creation and the
             // order on screen could drift apart; the new chip belongs at the right end, after
             // three.jpg.
             removeNamed(u"two.jpg"_s);
             attach(u"four.jpg"_s);
         },
         {u"Remove one.jpg"_s, u"Remove three.jpg"_s, u"Remove four.jpg"_s}},
    };
    for (const Case &row : cases) {
        row.change();
        ASSERT_TRUE(UiHarness::settle([&] {
            return c.window->findChildren<ComposerAttachmentChip *>().size() == qsizetype(row.drawn.size());
        })) << row.name;
        UiHarness::flush();
        QList<ComposerAttachmentChip *> chips = c.window->findChildren<ComposerAttachmentChip *>();
        // findChildren follows the object tree, not the layout, so the chips are sorted by their
        // left edge, measured in window coordinates to be comparable whatever their parents.
        std::sort(chips.begin(), chips.end(), [&](const ComposerAttachmentChip *a, const ComposerAttachmentChip *b) {
            return a->mapTo(c.window.get(), QPoint()).x() < b->mapTo(c.window.get(), QPoint()).x();
        });
        std::vector<QString> drawn;
        for (const ComposerAttachmentChip *chip : chips)
            drawn.push_back(chip->removeButton()->accessibleName());
        ASSERT_EQ(drawn, row.drawn) << row.name << ": the chips as drawn";

        const std::vector<QWidget *> order = tabOrder(c.window.get());
        EXPECT_EQ(std::find(order.begin(), order.end(), strip), order.end()) << row.name << ": the strip is no stop";
        const auto fieldAt = std::find(order.begin(), order.end(), field);
        ASSERT_NE(fieldAt, order.end()) << row.name;
        // The round may begin anywhere: each stop by how far after the prompt it comes.
        const qsizetype n = qsizetype(order.size());
        const qsizetype at = fieldAt - order.begin();
        // Wraps in both directions. The remainder keeps the sign of `steps`, so n is added before
        // the last remainder: with n = 5 and at = 1, steps = -3 gives (1 - 3 + 5) % 5 = 3.
        const auto afterField = [&](qsizetype steps) { return order[size_t((at + steps % n + n) % n)]; };
        // Guarantees that stepping back once per chip does not come round to the prompt itself.
        ASSERT_GT(n, qsizetype(chips.size())) << row.name;
        std::vector<QString> beforeField;
        // Counts down so that the names come out left to right: with three chips it reads the
        // stops 3, 2 and 1 before the prompt.
        for (qsizetype k = qsizetype(chips.size()); k > 0; --k)
            beforeField.push_back(afterField(-k)->accessibleName());
        EXPECT_EQ(beforeField, row.drawn) << row.name << ": the chips just before the prompt, left to right";
        if (stopAbove) {
            // And the stop above just before the chips; the prompt's bar after the prompt.
            EXPECT_EQ(afterField(-qsizetype(chips.size()) - 1)->objectName(), u"above"_s) << row.name;
            QWidget *attach = c.find(u"composer.attach"_s);
            qsizetype attachAfter = 1;
            // Walks forward from the prompt at most one round. If the button is no stop, the count
            // ends at n and the check below fails.
            while (attachAfter < n && afterField(attachAfter) != attach)
                ++attachAfter;
            // Going forward, the stop above lies n - chips - 1 steps after the prompt. With 8
            // stops and 3 chips that is 4, so the attach button must come at step 1, 2 or 3.
            EXPECT_LT(attachAfter, n - qsizetype(chips.size()) - 1)
                << row.name << ": Attach image comes after the prompt, before the chips come round";
        }
    }
}

} // namespace
