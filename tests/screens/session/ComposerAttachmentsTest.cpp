#include "tests/screens/session/ComposerScreensTestSupport.h"

#include "VexlorOS/screens/session/ComposerPickedImage.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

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

bool isJPEG(const QByteArray &bytes)
{
    return bytes.startsWith("\xFF\xD8\xFF") && QImage::fromData(bytes, "JPEG").size() == QSize(8, 6);
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
}

void drop(ComposerView *view, QMimeData *mime)
{
    const QPoint at = view->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    QDropEvent event(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
}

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
    for (const QByteArray &junk : {QByteArray(), QByteArray("not an image"), jpeg.left(4), encoded("PNG").left(20)}) {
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
    for (const char *name : {"b.png", "a.jpg", "c.gif"})
        urls << QUrl::fromLocalFile(
            writeFile(dir, QString::fromLatin1(name), encoded(QByteArray(name).endsWith("jpg") ? "JPEG" : "PNG")));
    auto *mime = new QMimeData;
    mime->setUrls(urls);
    mime->setData(u"image/png"_s, encoded("PNG")); // the files come first
    drop(c.view, mime);
    ASSERT_TRUE(waitUntil([&] { return c.store->pendingAttachments().size() == 3; }));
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
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    drop(c.view, mime);
    ASSERT_TRUE(waitUntil([&] { return c.store->pendingAttachments().size() == 1; }));
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    const QString name = c.store->pendingAttachments()[0].fileName;
    ASSERT_TRUE(name.startsWith(u"dropped-"_s) && name.endsWith(u".jpg"_s)) << name.toStdString();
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

TEST(ComposerAttachmentsTest, OnlyRegularReadableFilesAreRead)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(u"pipe.png"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString notImage = writeFile(dir, u"notes.png"_s, QByteArray("hello"));
    const std::pair<const char *, QString> cases[] = {
        {"fifo without a writer", fifo},          {"character device", u"/dev/zero"_s}, {"directory", dir.path()},
        {"missing", dir.filePath(u"gone.png"_s)}, {"not an image", notImage},
    };
    ComposerOnScreen c;
    c.loadMenu();
    for (const auto &[name, path] : cases) {
        SCOPED_TRACE(name);
        // The read ends (the window never waits on it) and nothing is attached or said.
        runTask(c.view->attachSources({ComposerDropSource{path, std::nullopt}}), std::chrono::seconds(5));
        EXPECT_TRUE(c.store->pendingAttachments().empty());
        EXPECT_FALSE(c.store->footnote());
    }
    EXPECT_FALSE(readRegularFile(fifo));
    EXPECT_EQ(readRegularFile(notImage), QByteArray("hello"));
}

TEST(ComposerAttachmentsTest, AChipRemovesOnlyItsAttachment)
{
    ComposerOnScreen c;
    c.loadMenu();
    runTask(c.store->attachImage(encoded("JPEG"), u"one.jpg"_s));
    runTask(c.store->attachImage(encoded("JPEG"), u"two.jpg"_s));
    UiHarness::flush();
    auto *strip = c.find<QScrollArea>(u"composer.attachments"_s);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->accessibleName(), u"Attachments"_s);
    ASSERT_TRUE(UiHarness::settle([&] { return c.window->findChildren<ComposerAttachmentChip *>().size() == 2; }));
    QList<ComposerAttachmentChip *> chips = c.window->findChildren<ComposerAttachmentChip *>();
    EXPECT_EQ(chips[0]->removeButton()->accessibleName(), u"Remove one.jpg"_s);
    QTest::mouseClick(chips[0]->removeButton(), Qt::LeftButton);
    UiHarness::flush();
    EXPECT_EQ(names(*c.store), std::vector<QString>{u"two.jpg"_s});
    const QString lastId = c.store->pendingAttachments()[0].id;
    EXPECT_EQ(c.transport->uploads.size(), 2u); // removal calls nothing
    c.store->removePendingAttachment(lastId);
    UiHarness::flush();
    EXPECT_FALSE(strip->isVisible());
    EXPECT_TRUE(UiHarness::settle([&] { return c.window->findChildren<ComposerAttachmentChip *>().isEmpty(); }));
}

} // namespace
