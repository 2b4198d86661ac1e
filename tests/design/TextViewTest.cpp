#include "VexlorOS/design/MarkdownAttr.h"
#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"

#include "tests/support/UiHarness.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QTest>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

using namespace vexlor;
using test::UiHarness;

namespace {

class TextViewTest : public ::testing::Test {
protected:
    void SetUp() override { UiHarness::pin(); }
    void TearDown() override { UiHarness::pin(); }
};

QTextCharFormat formatAt(const VexlorTextView &view, int position)
{
    QTextCursor cursor(const_cast<QTextDocument *>(view.document()));
    cursor.setPosition(position + 1); // the format of the character before the cursor
    return cursor.charFormat();
}

// The centre of the first character of `needle` in the view, to click on.
QPoint pointOf(const VexlorTextView &view, const QString &needle)
{
    const int at = int(view.document()->toPlainText().indexOf(needle));
    const QTextBlock block = view.document()->findBlock(at);
    const QTextLine line = block.layout()->lineForTextPosition(at - block.position());
    const QPointF origin = block.layout()->position();
    const qreal x = line.cursorToX(at - block.position()) + 2;
    return (origin + QPointF(x, line.y() + line.height() / 2)).toPoint();
}

TEST_F(TextViewTest, MarkupIsShownAsWritten)
{
    VexlorTextView view;
    view.setStyledText(MarkdownAttr::renderMarkdown(QStringLiteral("<b>x</b> and <img src=x>")));
    EXPECT_EQ(view.document()->toPlainText(), QStringLiteral("<b>x</b> and <img src=x>"));
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(formatAt(view, i).fontWeight(), QFont::Bold) << i;
    EXPECT_FALSE(formatAt(view, 4).isAnchor());
}

TEST_F(TextViewTest, RunsBecomeCharacterFormats)
{
    VexlorTextView view;
    view.setStyledText(MarkdownAttr::renderMarkdown(QStringLiteral("a *em* **st** ~~x~~ [l](https://e.org)\n\n- b")));
    const QString text = view.document()->toPlainText();
    ASSERT_EQ(text, QStringLiteral("a em st x l\n• b"));
    EXPECT_FALSE(formatAt(view, 0).fontItalic());
    EXPECT_TRUE(formatAt(view, 2).fontItalic());
    EXPECT_EQ(formatAt(view, 5).fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatAt(view, 8).fontStrikeOut());
    EXPECT_EQ(formatAt(view, 10).anchorHref(), QStringLiteral("https://e.org"));
    EXPECT_FALSE(formatAt(view, 13).isAnchor());
    EXPECT_EQ(view.document()->blockCount(), 2);
}

TEST_F(TextViewTest, OnlyWebAndMailLinksOpenOncePerClick)
{
    struct Case {
        const char *href;
        int opens;
    };
    const Case cases[] = {
        {"https://example.com/a", 1}, {"http://example.com", 1}, {"mailto:dev@example.com", 1},
        {"javascript:alert(1)", 0},   {"file:///etc/passwd", 0}, {"vexloros://open/session", 0},
        {"relative/page.html", 0},    {"https://", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.href);
        VexlorTextView view;
        // Runs built by hand: the view must refuse bad targets even if a renderer let one through.
        const QString text = QStringLiteral("see link here");
        view.setStyledText(StyledText{text, {StyledRun{4, 4, TextStyle::none, QString::fromUtf8(c.href)}}});
        QList<QUrl> opened;
        view.setOnOpenURL([&](const QUrl &url) { opened.push_back(url); });
        view.resize(300, view.heightForWidth(300));
        view.show();
        UiHarness::flush();
        EXPECT_EQ(formatAt(view, 5).isAnchor(), c.opens == 1); // refused targets are not drawn as links
        QTest::mouseClick(&view, Qt::LeftButton, {}, pointOf(view, QStringLiteral("link")));
        ASSERT_EQ(opened.size(), c.opens);
        if (c.opens) {
            EXPECT_EQ(opened.front(), QUrl(QString::fromUtf8(c.href)));
        }
        // Plain text beside the link opens nothing.
        QTest::mouseClick(&view, Qt::LeftButton, {}, pointOf(view, QStringLiteral("here")));
        EXPECT_EQ(opened.size(), c.opens);
    }
}

TEST_F(TextViewTest, StreamingAppendsOnlyTheSuffix)
{
    VexlorTextView view;
    view.setPlainText(QStringLiteral("Hello"));
    const int rebuilds = view.rebuildCount();
    view.setPlainText(QStringLiteral("Hello, wor"));
    view.setPlainText(QStringLiteral("Hello, world\nnext line"));
    EXPECT_EQ(view.rebuildCount(), rebuilds);
    EXPECT_EQ(view.document()->toPlainText(), QStringLiteral("Hello, world\nnext line"));
    // A styled run that now reaches back over shown text (a closing "**") rebuilds.
    view.setStyledText(StyledText{QStringLiteral("Hello, world\nnext line"), {StyledRun{0, 5, TextStyle::strong, {}}}});
    EXPECT_EQ(view.rebuildCount(), rebuilds + 1);
    EXPECT_EQ(formatAt(view, 1).fontWeight(), QFont::Bold);
    // A new suffix with its own run is appended with its format.
    view.setStyledText(StyledText{QStringLiteral("Hello, world\nnext line *"),
                                  {StyledRun{0, 5, TextStyle::strong, {}}, StyledRun{23, 1, TextStyle::emphasis, {}}}});
    EXPECT_EQ(view.rebuildCount(), rebuilds + 1);
    EXPECT_TRUE(formatAt(view, 23).fontItalic());
    EXPECT_FALSE(formatAt(view, 22).fontItalic());
    // A text that does not extend the shown one replaces it.
    view.setPlainText(QStringLiteral("Other"));
    EXPECT_EQ(view.document()->toPlainText(), QStringLiteral("Other"));
}

// A message may hold thousands of characters without a space (a hash, an encoded file). Shown whole,
// streamed in pieces cut anywhere (inside a character of several code points too) or measured
// outside the widget, it shows every character of the message and nothing else that takes room,
// never wider than the column, breaking wherever a line is full but never inside a character.
// Runs a line's length or so long (a link, a path) keep the text exactly as written.
TEST_F(TextViewTest, ARunWithoutSpacesShowsEveryCharacterAndWrapsAnywhereInTheColumn)
{
    const QString letters =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").repeated(200);
    // "é" as e and a combining accent, and a thumbs-up with its skin tone: two and four code units.
    const QString cluster = QStringLiteral("e\u0301") + QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
    const QString clusters = cluster.repeated(2000);
    const QString link = QStringLiteral("https://example.com/") + QString(QStringLiteral("a1b2c3d4e5").repeated(20));
    struct Case {
        const char *name;
        StyledText text;
        bool writtenAsIs; // no run long enough to need break points
    };
    const std::vector<Case> cases = {
        {"letters", {letters, {}}, false},
        {"between words", {QStringLiteral("Here it is: ") + letters + QStringLiteral(" and that is all."), {}}, false},
        {"partly bold", {letters, {StyledRun{100, 5000, TextStyle::strong, {}}}}, false},
        {"clusters", {clusters, {}}, false},
        {"a long link", {QStringLiteral("See ") + link + QStringLiteral(" for it."), {}}, true},
    };
    const QChar zeroWidthSpace(0x200B);
    VexlorTextLayoutCache cache;
    for (const Case &c : cases) {
        for (const int width : {97, 640}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            VexlorTextView whole;
            whole.setStyledText(c.text);
            VexlorTextView streamed;
            for (qsizetype shown = 997; shown < c.text.text.size(); shown += 997) {
                StyledText piece{c.text.text.left(shown), {}};
                for (StyledRun run : c.text.runs) {
                    run.length = std::min(run.start + run.length, shown) - run.start;
                    if (run.length > 0)
                        piece.runs.push_back(run);
                }
                streamed.setStyledText(piece);
            }
            streamed.setStyledText(c.text);
            const int height = whole.heightForWidth(width);
            EXPECT_EQ(streamed.heightForWidth(width), height);
            EXPECT_EQ(cache.height(QString::fromLatin1(c.name), c.text, VexlorTypography::message, width), height);

            for (const VexlorTextView *view : {&whole, &streamed}) {
                const QTextDocument *document = view->document();
                const QString drawn = document->toPlainText();
                if (c.writtenAsIs) {
                    EXPECT_EQ(drawn, c.text.text);
                }
                EXPECT_EQ(QString(drawn).remove(zeroWidthSpace), c.text.text);
                const qreal slack = 2 * QFontMetricsF(document->defaultFont()).height();
                // Where each drawn character stands in the message, to ask the message itself
                // whether a line starts between two of its characters.
                std::vector<qsizetype> inMessage(drawn.size() + 1);
                for (qsizetype i = 0, at = 0; i <= drawn.size(); ++i) {
                    inMessage[i] = at;
                    at += i < drawn.size() && drawn.at(i) != zeroWidthSpace;
                }
                QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, c.text.text);
                for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
                    const QTextLayout *layout = block.layout();
                    for (int i = 0; i < layout->lineCount(); ++i) {
                        const QTextLine line = layout->lineAt(i);
                        ASSERT_LE(line.naturalTextWidth(), width) << "line " << i;
                        graphemes.setPosition(inMessage[block.position() + line.textStart()]);
                        ASSERT_TRUE(graphemes.isAtBoundary()) << "line " << i << " starts inside a character";
                        // A line inside the run is full: it broke where the next character did not fit.
                        if (i > 0 && i + 1 < layout->lineCount() && !c.writtenAsIs) {
                            ASSERT_GT(line.naturalTextWidth(), width - slack) << "line " << i;
                        }
                    }
                }
            }
        }
    }
}

// Records the region of each paint event the view gets.
class PaintRecorder : public QObject {
public:
    QRegion painted;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

TEST_F(TextViewTest, AStreamedAppendRepaintsFromTheLineItChanged)
{
    VexlorTextView view;
    const QString paragraph = QStringLiteral("word ").repeated(60) + QStringLiteral("end");
    view.setPlainText(paragraph);
    // Room below the text, so that the append changes no geometry.
    view.resize(300, view.heightForWidth(300) + 60);
    view.show();
    QCoreApplication::processEvents();
    const QTextBlock block = view.document()->lastBlock();
    const QTextLine lastLine = block.layout()->lineForTextPosition(int(paragraph.size() - 1 - block.position()));
    ASSERT_GT(block.layout()->lineCount(), 3);
    const int lastLineTop = int(lastLine.y());

    PaintRecorder recorder;
    view.installEventFilter(&recorder);
    view.setPlainText(paragraph + QStringLiteral("ing words"));
    QCoreApplication::processEvents();
    // The old last line (whose last word may move down) and everything below it, nothing above.
    EXPECT_EQ(recorder.painted.boundingRect(), QRect(0, lastLineTop, 300, view.height() - lastLineTop));

    // A text that replaces the shown one repaints all of it.
    recorder.painted = {};
    view.setPlainText(QStringLiteral("Other"));
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.painted.boundingRect(), view.rect());
}

TEST_F(TextViewTest, NaturalWidthFollowsTheWidestLineWhileStreaming)
{
    // Appends are measured from the last line on: the result must equal measuring from scratch.
    const StyledText steps[] = {
        {QStringLiteral("a wide first line"), {}},
        {QStringLiteral("a wide first line\nx"), {}},
        {QStringLiteral("a wide first line\nxx and a much longer second line"), {}},
        {QStringLiteral("a wide first line\nxx and a much longer second line\n\nshort"),
         {StyledRun{0, 6, TextStyle::strong, {}}}},
        {QStringLiteral("a wide first line\nxx and a much longer second line\n\nshort"),
         {StyledRun{18, 34, TextStyle::strong, {}}}},
    };
    VexlorTextView streamed;
    int previous = 0;
    for (const StyledText &step : steps) {
        streamed.setStyledText(step);
        VexlorTextView fresh;
        fresh.setStyledText(step);
        EXPECT_EQ(streamed.sizeHint().width(), fresh.sizeHint().width()) << step.text.toStdString();
        EXPECT_GE(streamed.sizeHint().width(), previous);
        previous = streamed.sizeHint().width();
    }
    // The bold second line is wider than the same line plain.
    VexlorTextView plain;
    plain.setPlainText(steps[4].text);
    EXPECT_GT(streamed.sizeHint().width(), plain.sizeHint().width());
}

TEST_F(TextViewTest, HeightFollowsWidthAndContent)
{
    VexlorTextView view;
    const QString paragraph = QStringLiteral("word ").repeated(60);
    view.setPlainText(paragraph);
    const int wide = view.heightForWidth(800);
    const int narrow = view.heightForWidth(200);
    EXPECT_GT(narrow, wide);
    EXPECT_EQ(view.heightForWidth(800), wide); // the cached value still belongs to that width
    view.setPlainText(paragraph + QStringLiteral("\nmore"));
    EXPECT_GT(view.heightForWidth(800), wide); // new content drops the cache
    view.setPlainText(QString());
    EXPECT_EQ(view.heightForWidth(800), 0);
    // Bigger text is taller.
    view.setPlainText(paragraph);
    VexlorTheme::instance().setTextScale(1.5);
    EXPECT_GT(view.heightForWidth(800), wide);
}

TEST_F(TextViewTest, Screenshots)
{
    VexlorCanvas canvas;
    auto *layout = new QVBoxLayout(&canvas);
    auto *viewPtr = new VexlorTextView;
    layout->addWidget(viewPtr);
    layout->addStretch();
    VexlorTextView &view = *viewPtr;
    view.setStyledText(MarkdownAttr::renderMarkdown(
        QStringLiteral("# Plan\n\nRun `make` with **care**, see [docs](https://example.com).\n\n- one\n- *two*\n\n"
                       "| a | b |\n|---|---|\n| 1 | 2 |\n\n<b>not bold</b>")));
    canvas.resize(380, 240);
    canvas.show();
    UiHarness::flush();
    EXPECT_EQ(view.height(), view.heightForWidth(view.width()));
    UiHarness::shoot(&canvas, QStringLiteral("text-view"));
}

} // namespace
