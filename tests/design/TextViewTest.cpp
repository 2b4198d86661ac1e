#include "VexlorOS/design/MarkdownAttr.h"
#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"

#include "tests/support/UiHarness.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <random>

using namespace vexlor;
using namespace Qt::StringLiterals;
using test::UiHarness;

namespace {

class TextViewTest : public ::testing::Test {
protected:
    void SetUp() override { UiHarness::pin(); }
    void TearDown() override { UiHarness::pin(); }
};

QTextCharFormat formatAt(const VexlorTextView &view, int position)
{
    return view.textLayout().formatAt(position);
}

// A point on the first character of `needle` in the view, to click on.
QPoint pointOf(const VexlorTextView &view, const QString &needle)
{
    const VexlorTextLayout &layout = view.textLayout();
    const qsizetype at = layout.text().text.indexOf(needle);
    const VexlorTextLayout::Line line = layout.lineHolding(at);
    const QString before = layout.text().text.mid(line.start, at - line.start);
    const qreal x = line.rect.left() + QFontMetricsF(layout.font()).horizontalAdvance(before) + 2;
    return QPointF(x, line.rect.center().y()).toPoint();
}

TEST_F(TextViewTest, MarkupIsShownAsWritten)
{
    VexlorTextView view;
    view.setStyledText(MarkdownAttr::renderMarkdown(QStringLiteral("<b>x</b> and <img src=x>")));
    EXPECT_EQ(view.textLayout().drawnText(), QStringLiteral("<b>x</b> and <img src=x>"));
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(formatAt(view, i).fontWeight(), QFont::Bold) << i;
    EXPECT_FALSE(formatAt(view, 4).isAnchor());
}

TEST_F(TextViewTest, RunsBecomeCharacterFormats)
{
    VexlorTextView view;
    view.setStyledText(MarkdownAttr::renderMarkdown(QStringLiteral("a *em* **st** ~~x~~ [l](https://e.org)\n\n- b")));
    const QString text = view.textLayout().drawnText();
    ASSERT_EQ(text, QStringLiteral("a em st x l\n• b"));
    EXPECT_FALSE(formatAt(view, 0).fontItalic());
    EXPECT_TRUE(formatAt(view, 2).fontItalic());
    EXPECT_EQ(formatAt(view, 5).fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatAt(view, 8).fontStrikeOut());
    EXPECT_EQ(formatAt(view, 10).anchorHref(), QStringLiteral("https://e.org"));
    EXPECT_FALSE(formatAt(view, 13).isAnchor());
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

// A window of a field, the view and another field, active, the focus on the first field: where Tab
// comes into the view and leaves it.
struct KeyboardRig {
    QWidget window;
    QLineEdit *before = new QLineEdit;
    VexlorTextView *view = new VexlorTextView;
    QLineEdit *after = new QLineEdit;
    QList<QUrl> opened;

    explicit KeyboardRig(const StyledText &text)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(view);
        layout->addWidget(after);
        view->setStyledText(text);
        view->setOnOpenURL([this](const QUrl &url) { opened.push_back(url); });
        window.resize(360, 200);
        window.show();
        QApplication::setActiveWindow(&window);
        before->setFocus(Qt::OtherFocusReason);
        UiHarness::flush();
    }
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    // The view's link `index` as assistive technologies reach it.
    QAccessibleInterface *link(int index) const
    {
        QAccessibleInterface *element = QAccessible::queryAccessibleInterface(view);
        return element ? element->child(index) : nullptr;
    }
};

// The keyboard reaches and opens what a click does, no more: a text whose link opens is a Tab stop,
// Return and Space open it, and assistive technologies find it as a link named by its text that
// holds the focus; a refused target is no stop, no link, and opens nothing.
TEST_F(TextViewTest, OnlyWebAndMailLinksAreReachedAndOpenedFromTheKeyboard)
{
    struct Case {
        const char *href;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.com/a", true}, {"mailto:dev@example.com", true},   {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},   {"vexloros://open/session", false}, {"relative/page.html", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.href);
        const QString href = QString::fromUtf8(c.href);
        KeyboardRig rig(StyledText{u"see link here"_s, {StyledRun{4, 4, TextStyle::none, href}}});
        KeyboardRig::press(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), c.opens ? static_cast<QWidget *>(rig.view) : rig.after);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(rig.view)->childCount(), c.opens ? 1 : 0);
        if (!c.opens) {
            EXPECT_TRUE(rig.opened.isEmpty());
            continue;
        }
        QAccessibleInterface *link = rig.link(0);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->role(), QAccessible::Link);
        EXPECT_EQ(link->text(QAccessible::Name), u"link"_s);
        EXPECT_TRUE(link->state().focused && link->state().focusable);
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(rig.view)->state().focused) << "one element is focused";
        KeyboardRig::press(Qt::Key_Return);
        KeyboardRig::press(Qt::Key_Space);
        EXPECT_EQ(rig.opened, (QList<QUrl>{QUrl(href), QUrl(href)}));
        // A reader's own press opens it too.
        link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(rig.opened.size(), 3);
    }
}

// Tab goes from link to link and on out of the text, Shift+Tab the same way back, coming in on the
// last link; the link the keyboard is on wears the ring (and only while the text has the focus),
// and a reader reads it as the focused one, where it is drawn.
TEST_F(TextViewTest, TabGoesFromLinkToLinkAndRingsTheOneItIsOn)
{
    KeyboardRig rig(MarkdownAttr::renderMarkdown(
        u"See [one](https://one.example), [two](https://two.example) and [three](mailto:three@example.com)."_s));
    ASSERT_EQ(rig.view->links().size(), 3u);
    const auto on = [&](int index) {
        return QApplication::focusWidget() == rig.view && rig.view->currentLink() == index;
    };
    KeyboardRig::press(Qt::Key_Tab);
    EXPECT_TRUE(on(0));
    KeyboardRig::press(Qt::Key_Tab);
    EXPECT_TRUE(on(1));
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        QAccessibleInterface *link = rig.link(index);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->state().focused, index == 1);
        const QRect drawn = rig.view->linkRects(index).front();
        EXPECT_EQ(link->rect(), QRect(rig.view->mapToGlobal(drawn.topLeft()), drawn.size()));
    }
    EXPECT_EQ(rig.link(1)->text(QAccessible::Name), u"two"_s);
    // Ringed where the keyboard is: the link's place looks otherwise once the focus is elsewhere.
    const QRect ring = rig.view->linkRects(1).front();
    const QImage focused = rig.view->grab().toImage().copy(ring);
    KeyboardRig::press(Qt::Key_Tab);
    KeyboardRig::press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), rig.after);
    EXPECT_NE(rig.view->grab().toImage().copy(ring), focused) << "the keyboard's link shows no ring";
    EXPECT_TRUE(rig.view->keyboardPart().isEmpty());

    KeyboardRig::press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(on(2)) << "Shift+Tab comes in on the last link";
    KeyboardRig::press(Qt::Key_Tab, Qt::ShiftModifier);
    KeyboardRig::press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(on(0));
    KeyboardRig::press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), rig.before);
    EXPECT_TRUE(rig.opened.isEmpty()) << "moving over links opens none";
}

// Shift+Tab into a text the keyboard has never been in (the way back from the composer, or from the
// prompt after an answer) comes in on its last link too, not its first: the links before it would
// otherwise be passed over on the way back.
TEST_F(TextViewTest, ShiftTabIntoATextNotVisitedYetComesInOnItsLastLink)
{
    KeyboardRig rig(MarkdownAttr::renderMarkdown(
        u"See [one](https://one.example), [two](https://two.example) and [three](https://three.example)."_s));
    ASSERT_EQ(rig.view->links().size(), 3u);
    rig.after->setFocus(Qt::OtherFocusReason);
    std::vector<int> visited;
    for (KeyboardRig::press(Qt::Key_Tab, Qt::ShiftModifier);
         QApplication::focusWidget() == rig.view && visited.size() < 4;
         KeyboardRig::press(Qt::Key_Tab, Qt::ShiftModifier))
        visited.push_back(rig.view->currentLink());
    EXPECT_EQ(visited, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(QApplication::focusWidget(), rig.before);
}

// In a list, the link the keyboard goes to comes into view, not the top of its answer: an answer
// taller than the list, whose last link is screens below its first.
TEST_F(TextViewTest, TheLinkTheKeyboardGoesToComesIntoViewInAList)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *before = new QLineEdit;
    VexlorVirtualList::RowFactory factory;
    factory.create = [](int, QWidget *parent) -> QWidget * { return new VexlorTextView(parent); };
    factory.bind = [](QWidget *row, const RowSpec &spec) {
        static_cast<VexlorTextView *>(row)->setStyledText(MarkdownAttr::renderMarkdown(spec.payload.toString()));
    };
    auto *list = new VexlorVirtualList(factory);
    layout->addWidget(before);
    layout->addWidget(list);
    const QString answer = u"Start at [the top](https://top.example).\n\n"_s +
                           u"A line of the answer that fills the list.\n\n"_s.repeated(80) +
                           u"End at [the bottom](https://bottom.example)."_s;
    list->setRows({{u"answer"_s, 0, answer}});
    window.resize(360, 240);
    window.show();
    QApplication::setActiveWindow(&window);
    before->setFocus(Qt::OtherFocusReason);
    UiHarness::flush();

    auto *view = qobject_cast<VexlorTextView *>(list->rowWidget(u"answer"_s));
    ASSERT_NE(view, nullptr);
    ASSERT_GT(view->height(), 4 * list->viewport()->height());
    const auto linkInView = [&](int index) {
        const std::vector<QRect> lines = view->linkRects(index);
        return !lines.empty() && list->viewport()->rect().contains(QRect(
                                     view->mapTo(list->viewport(), lines.front().topLeft()), lines.front().size()));
    };
    // Past the list's own stop (its scrolling), onto the answer.
    for (int presses = 0; presses < 3 && QApplication::focusWidget() != view; ++presses)
        KeyboardRig::press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), view);
    EXPECT_TRUE(UiHarness::settle([&] { return linkInView(0); })) << "the first link is out of view";
    KeyboardRig::press(Qt::Key_Tab);
    ASSERT_EQ(view->currentLink(), 1);
    EXPECT_TRUE(UiHarness::settle([&] { return linkInView(1); })) << "the last link is out of view";
    EXPECT_FALSE(linkInView(0));
}

// In a list with a strip over its top (the conversation's subagent pill over its corner), the link
// Shift+Tab goes back to comes into view below the strip, not left under it where the pill hides it
// and its ring: a link already in the view but under the strip counts as out of view.
TEST_F(TextViewTest, TheLinkTheKeyboardGoesToComesOutFromUnderTheStripOverAList)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *before = new QLineEdit;
    VexlorVirtualList::RowFactory factory;
    factory.create = [](int, QWidget *parent) -> QWidget * { return new VexlorTextView(parent); };
    factory.bind = [](QWidget *row, const RowSpec &spec) {
        static_cast<VexlorTextView *>(row)->setStyledText(MarkdownAttr::renderMarkdown(spec.payload.toString()));
    };
    auto *list = new VexlorVirtualList(factory);
    const int strip = 52;
    list->setScrollBarTopInset(strip);
    layout->addWidget(before);
    layout->addWidget(list);
    const QString answer = u"A line before.\n\n"_s.repeated(8) + u"Start at [one](https://one.example).\n\n"_s +
                           u"A line between.\n\n"_s.repeated(4) + u"Then [two](https://two.example).\n\n"_s +
                           u"A line of the answer that fills the list.\n\n"_s.repeated(40);
    list->setRows({{u"answer"_s, 0, answer}});
    window.resize(360, 280);
    window.show();
    QApplication::setActiveWindow(&window);
    before->setFocus(Qt::OtherFocusReason);
    UiHarness::flush();

    auto *view = qobject_cast<VexlorTextView *>(list->rowWidget(u"answer"_s));
    ASSERT_NE(view, nullptr);
    const auto linkTop = [&](int index) {
        return view->mapTo(list->viewport(), view->linkRects(index).front().topLeft()).y();
    };
    for (int presses = 0; presses < 3 && QApplication::focusWidget() != view; ++presses)
        KeyboardRig::press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), view);
    KeyboardRig::press(Qt::Key_Tab);
    ASSERT_EQ(view->currentLink(), 1);
    // The first link 10 px into the view, under the strip; the second below the strip.
    QScrollBar *bar = list->verticalScrollBar();
    bar->setValue(bar->value() + linkTop(0) - 10);
    UiHarness::flush();
    ASSERT_EQ(linkTop(0), 10);
    ASSERT_GE(linkTop(1), strip);

    KeyboardRig::press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(view->currentLink(), 0);
    EXPECT_TRUE(UiHarness::settle([&] { return linkTop(0) >= strip; }))
        << "the link stays under the strip, at " << linkTop(0);
    EXPECT_EQ(linkTop(0), strip) << "scrolled just far enough";
}

TEST_F(TextViewTest, StreamingAppendsOnlyTheSuffix)
{
    VexlorTextView view;
    view.setPlainText(QStringLiteral("Hello"));
    const int rebuilds = view.rebuildCount();
    view.setPlainText(QStringLiteral("Hello, wor"));
    view.setPlainText(QStringLiteral("Hello, world\nnext line"));
    EXPECT_EQ(view.rebuildCount(), rebuilds);
    EXPECT_EQ(view.textLayout().drawnText(), QStringLiteral("Hello, world\nnext line"));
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
    EXPECT_EQ(view.textLayout().drawnText(), QStringLiteral("Other"));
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
                const VexlorTextLayout &layout = view->textLayout();
                const QString drawn = layout.drawnText();
                if (c.writtenAsIs) {
                    EXPECT_EQ(drawn, c.text.text);
                }
                EXPECT_EQ(QString(drawn).remove(zeroWidthSpace), c.text.text);
                const qreal slack = 2 * QFontMetricsF(layout.font()).height();
                QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, c.text.text);
                const std::vector<VexlorTextLayout::Line> lines = layout.lines();
                ASSERT_EQ(int(lines.size()), layout.lineCount());
                qsizetype next = 0;
                for (std::size_t i = 0; i < lines.size(); ++i) {
                    const VexlorTextLayout::Line &line = lines[i];
                    ASSERT_EQ(line.start, next) << "line " << i << " does not follow the one before";
                    next = line.start + line.length;
                    ASSERT_LE(line.rect.width(), width) << "line " << i;
                    graphemes.setPosition(line.start);
                    ASSERT_TRUE(graphemes.isAtBoundary()) << "line " << i << " starts inside a character";
                    // A line inside the run is full: it broke where the next character did not fit.
                    if (i > 0 && i + 1 < lines.size() && !c.writtenAsIs) {
                        ASSERT_GT(line.rect.width(), width - slack) << "line " << i;
                    }
                }
                EXPECT_EQ(next, c.text.text.size());
            }
        }
    }
}

// A paragraph is laid out a few thousand characters at a time, each piece ending where a line
// starts. Its lines must be the ones a text document lays out for the whole paragraph at once: the
// same characters on each line, the same widths, the same height, whichever way the text reads.
TEST_F(TextViewTest, LaidOutInPiecesItHasTheLinesOfTheWholeParagraph)
{
    const QString words = QStringLiteral("the stream keeps draft state while its row grows, ").repeated(300);
    const QString hebrew = QString::fromUtf8("שלום עולם זה מבחן של שורות ארוכות ").repeated(200);
    const QString unbroken = QStringLiteral("thestreamkeepsdraftstate").repeated(500);
    struct Case {
        const char *name;
        StyledText text;
    };
    const std::vector<Case> cases = {
        {"words",
         {words, {StyledRun{1000, 9000, TextStyle::strong, {}}, StyledRun{12000, 40, TextStyle::emphasis, {}}}}},
        {"paragraphs",
         {QStringLiteral("short\n\n") + words + QStringLiteral("\r\n\ttabbed\u2028broken\u2029") + unbroken, {}}},
        {"right to left", {hebrew + QStringLiteral("\n") + QStringLiteral("123 ") + hebrew, {}}},
        {"without spaces", {unbroken, {StyledRun{5000, 3000, TextStyle::strong, {}}}}},
        // Which way a paragraph reads is known only at its first letter, pieces after its start.
        {"figures, then right to left", {QStringLiteral("123 456, ").repeated(900) + hebrew, {}}},
    };
    const QChar zeroWidthSpace(0x200B);
    for (const Case &c : cases) {
        for (const int width : {97, 333, 640}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            VexlorTextView view;
            view.setStyledText(c.text);
            const VexlorTextLayout &layout = view.textLayout();
            const int height = view.heightForWidth(width);

            // The same drawn text, formats and font in a document, laid out whole. The document
            // has no break mark in the message's positions, and one separator for "\r\n".
            const QString drawn = layout.drawnText();
            std::vector<qsizetype> inMessage(drawn.size() + 1);
            std::vector<int> drawnAt(c.text.text.size() + 1);
            for (qsizetype i = 0, at = 0, inDocument = 0; i <= drawn.size(); ++i) {
                if (i > 0 && i < drawn.size() && drawn.at(i) == u'\n' && drawn.at(i - 1) == u'\r') {
                    drawnAt[at++] = int(inDocument);
                    continue;
                }
                inMessage[inDocument] = at;
                if (i == drawn.size() || drawn.at(i) != zeroWidthSpace)
                    drawnAt[at++] = int(inDocument);
                ++inDocument;
            }
            QTextDocument document;
            document.setDocumentMargin(0);
            document.setDefaultFont(layout.font());
            QTextCursor cursor(&document);
            cursor.insertText(drawn);
            for (const StyledRun &run : c.text.runs) {
                cursor.setPosition(drawnAt[run.start]);
                cursor.setPosition(drawnAt[run.start + run.length], QTextCursor::KeepAnchor);
                cursor.mergeCharFormat(layout.formatAt(run.start));
            }
            document.setTextWidth(width);
            EXPECT_EQ(height, int(std::ceil(document.size().height())));

            const std::vector<VexlorTextLayout::Line> lines = layout.lines();
            std::size_t i = 0;
            for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
                const QRectF box = document.documentLayout()->blockBoundingRect(block);
                for (int n = 0; n < block.layout()->lineCount(); ++n, ++i) {
                    ASSERT_LT(i, lines.size());
                    const QTextLine line = block.layout()->lineAt(n);
                    ASSERT_EQ(lines[i].start, inMessage[block.position() + line.textStart()]) << "line " << i;
                    // Qt shapes a paragraph in items of at most 4096 characters: a line across
                    // one of the document's item boundaries measures a fraction of a pixel apart.
                    ASSERT_NEAR(lines[i].rect.width(), line.naturalTextWidth(), 0.5) << "line " << i;
                    ASSERT_NEAR(lines[i].rect.top(), box.top() + line.y(), 0.01) << "line " << i;
                    const bool rightToLeft = block.layout()->textOption().textDirection() == Qt::RightToLeft;
                    ASSERT_NEAR(lines[i].rect.left(), rightToLeft ? width - line.naturalTextWidth() : 0, 0.5)
                        << "line " << i;
                }
            }
            EXPECT_EQ(i, lines.size());
            // And it draws what the document draws.
            QImage ours(width, height, QImage::Format_ARGB32_Premultiplied);
            QImage theirs = ours;
            ours.fill(Qt::white);
            theirs.fill(Qt::white);
            {
                QPainter painter(&ours);
                painter.setPen(Qt::black);
                layout.draw(painter, ours.rect());
            }
            {
                QPainter painter(&theirs);
                QAbstractTextDocumentLayout::PaintContext context;
                context.palette.setColor(QPalette::Text, Qt::black);
                document.documentLayout()->draw(&painter, context);
            }
            qsizetype differing = 0;
            for (int y = 0; y < height; ++y) {
                const auto *a = reinterpret_cast<const QRgb *>(ours.constScanLine(y));
                const auto *b = reinterpret_cast<const QRgb *>(theirs.constScanLine(y));
                for (int x = 0; x < width; ++x)
                    differing += a[x] != b[x];
            }
            // Every line draws the same pixels but one across an item boundary of the document's
            // (as above): a few glyphs a fraction of a pixel apart.
            EXPECT_LT(differing, qsizetype(width) * height / 1000) << differing << " pixels differ";

            // Streamed in, laid out after every piece of it, it ends with the same lines.
            VexlorTextView streamed;
            int rebuilds = -1;
            for (qsizetype shown = 997; shown < c.text.text.size() + 997; shown += 997) {
                StyledText part{c.text.text.left(shown), {}};
                for (StyledRun run : c.text.runs) {
                    run.length = std::min(run.start + run.length, part.text.size()) - run.start;
                    if (run.length > 0)
                        part.runs.push_back(run);
                }
                streamed.setStyledText(part);
                streamed.heightForWidth(width);
                if (rebuilds < 0)
                    rebuilds = streamed.rebuildCount();
            }
            EXPECT_EQ(streamed.rebuildCount(), rebuilds) << "appends only";
            EXPECT_EQ(streamed.heightForWidth(width), height);
            const std::vector<VexlorTextLayout::Line> streamedLines = streamed.textLayout().lines();
            ASSERT_EQ(streamedLines.size(), lines.size());
            for (std::size_t n = 0; n < lines.size(); ++n) {
                ASSERT_EQ(streamedLines[n].start, lines[n].start) << "line " << n;
                ASSERT_EQ(streamedLines[n].rect, lines[n].rect) << "line " << n;
            }
        }
    }
}

// A long text laid out in steps (a step at a time between events, as the transcript does) has,
// once the last step is done, the lines and the height of the text laid out whole. No step lays
// out much more than a step's length, and a step moves nothing laid out before it: the height it
// reports changed is the change below where it began.
TEST_F(TextViewTest, LaidOutInStepsItEndsWithTheLinesOfTheWholeText)
{
    const QString words = QStringLiteral("the stream keeps draft state while its row grows, ").repeated(400);
    const QString hebrew = QString::fromUtf8("שלום עולם זה מבחן של שורות ארוכות ").repeated(200);
    const QString unbroken = QStringLiteral("thestreamkeepsdraftstate").repeated(600);
    QString manyParagraphs;
    for (int i = 0; i < 600; ++i)
        manyParagraphs += QStringLiteral("Paragraph %1 of the answer, with a few words.\n").arg(i);
    struct Case {
        const char *name;
        StyledText text;
    };
    const std::vector<Case> cases = {
        {"words",
         {words, {StyledRun{1000, 9000, TextStyle::strong, {}}, StyledRun{12000, 40, TextStyle::emphasis, {}}}}},
        {"paragraphs",
         {QStringLiteral("short\n\n") + words + QStringLiteral("\r\n\ttabbed\u2028broken\u2029") + unbroken, {}}},
        {"many short paragraphs", {manyParagraphs + QStringLiteral("\n"), {}}},
        {"right to left", {hebrew + QStringLiteral("\n") + QStringLiteral("123 ") + hebrew, {}}},
        {"without spaces", {unbroken, {StyledRun{5000, 3000, TextStyle::strong, {}}}}},
    };
    constexpr qsizetype step = 3000;
    // A step ends at the end of a piece, which holds up to a few thousand characters more.
    constexpr qsizetype mostPerStep = step + 2 * 4096;
    for (const Case &c : cases) {
        for (const int width : {97, 333, 640}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            VexlorTextLayout whole;
            whole.show(c.text, VexlorTypography::message);
            const int wholeHeight = whole.height(width);
            const std::vector<VexlorTextLayout::Line> wholeLines = whole.lines();

            VexlorTextLayout stepped;
            stepped.setStepLength(step);
            stepped.show(c.text, VexlorTypography::message);
            int height = stepped.height(width);
            EXPECT_LE(stepped.laidOutLength(), mostPerStep);
            EXPECT_FALSE(stepped.isComplete());
            int steps = 0;
            while (!stepped.isComplete()) {
                ASSERT_LT(++steps, 1000);
                const qsizetype laidBefore = stepped.laidOutLength();
                const std::vector<VexlorTextLayout::Line> before = stepped.lines();
                const std::optional<VexlorTextLayout::Step> laid = stepped.layOutMore();
                ASSERT_TRUE(laid.has_value());
                EXPECT_GT(stepped.laidOutLength(), laidBefore);
                EXPECT_LE(stepped.laidOutLength() - laidBefore, mostPerStep);
                EXPECT_EQ(stepped.height(width), height + laid->grown);
                height = stepped.height(width);
                // The lines laid out before stand where they stood, all above where the step began.
                const std::vector<VexlorTextLayout::Line> after = stepped.lines();
                ASSERT_GE(after.size(), before.size());
                for (std::size_t n = 0; n < before.size(); ++n) {
                    ASSERT_EQ(after[n].rect, before[n].rect) << "line " << n;
                    ASSERT_LE(before[n].rect.bottom(), laid->from + 0.01) << "line " << n;
                }
            }
            EXPECT_FALSE(stepped.layOutMore().has_value());
            EXPECT_EQ(stepped.height(width), wholeHeight);
            const std::vector<VexlorTextLayout::Line> lines = stepped.lines();
            ASSERT_EQ(lines.size(), wholeLines.size());
            for (std::size_t n = 0; n < lines.size(); ++n) {
                ASSERT_EQ(lines[n].start, wholeLines[n].start) << "line " << n;
                ASSERT_EQ(lines[n].length, wholeLines[n].length) << "line " << n;
                ASSERT_EQ(lines[n].rect, wholeLines[n].rect) << "line " << n;
            }

            // Text appended while steps are left to do: the steps go on to the end of the new text.
            VexlorTextLayout appended;
            appended.setStepLength(step);
            const qsizetype cut = c.text.text.size() / 3;
            StyledText part{c.text.text.left(cut), {}};
            for (StyledRun run : c.text.runs) {
                run.length = std::min(run.start + run.length, cut) - run.start;
                if (run.length > 0)
                    part.runs.push_back(run);
            }
            appended.show(part, VexlorTypography::message);
            appended.height(width);
            EXPECT_EQ(appended.show(c.text, VexlorTypography::message), VexlorTextLayout::Change::appended);
            for (int more = 0; appended.layOutMore(); ++more)
                ASSERT_LT(more, 1000);
            EXPECT_EQ(appended.height(width), wholeHeight);
            ASSERT_EQ(appended.lines().size(), wholeLines.size());
        }
    }
}

// A long text shown away from its start (a long answer opened at its end, or scrolled to its
// middle) has the lines shown laid out first, in a few steps that each lay out about a step's
// length, while the text before them is still an estimate. No step moves a line laid out before
// it, but by the height it reports grown below where it reports it began (what the list makes up
// for), no two lines overlap, and the last step leaves the lines of the text laid out whole.
TEST_F(TextViewTest, TheLinesShownAreLaidOutFirstWhereverTheTextIsShown)
{
    QString paragraphs;
    for (int i = 0; i < 120; ++i)
        paragraphs += QStringLiteral("Paragraph %1: ").arg(i) +
                      QStringLiteral("the stream keeps draft state while its row grows ").repeated(1 + i % 7) +
                      (i % 5 == 4 ? QStringLiteral("\r\n") : QStringLiteral("\n\n"));
    const QString hebrew = QString::fromUtf8("שלום עולם זה מבחן של שורות ארוכות ").repeated(6);
    QString mixed;
    for (int i = 0; i < 400; ++i)
        mixed += (i % 3 == 0 ? hebrew : QStringLiteral("Line %1 of the answer, a few words long.").arg(i)) +
                 QStringLiteral("\n");
    struct Case {
        const char *name;
        StyledText text;
        double shownAt; // the top of what is shown, as a share of the first height (1: its end)
    };
    const std::vector<Case> cases = {
        {"paragraphs at the end", {paragraphs, {StyledRun{30000, 900, TextStyle::strong, {}}}}, 1.0},
        {"paragraphs in the middle", {paragraphs, {}}, 0.5},
        {"mixed directions at the end", {mixed, {}}, 1.0},
        {"mixed directions near the start", {mixed, {}}, 0.2},
    };
    constexpr qsizetype step = 3000;
    constexpr qsizetype mostPerStep = 2 * step + 2 * 4096;
    constexpr qreal shownHeight = 300;
    for (const Case &c : cases) {
        for (const int width : {333, 640}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            VexlorTextLayout whole;
            whole.show(c.text, VexlorTypography::message);
            const int wholeHeight = whole.height(width);
            const std::vector<VexlorTextLayout::Line> wholeLines = whole.lines();

            VexlorTextLayout stepped;
            stepped.setStepLength(step);
            stepped.show(c.text, VexlorTypography::message);
            int height = stepped.height(width);
            const qreal top = std::max<qreal>(0, std::min<qreal>(height * c.shownAt, height - shownHeight));
            const qreal bottom = top + shownHeight;
            ASSERT_FALSE(stepped.isLaidOut(top, bottom));
            std::vector<VexlorTextLayout::Line> before = stepped.lines();
            int steps = 0;
            int shownAfter = -1;
            while (true) {
                ASSERT_LT(++steps, 1000);
                const qsizetype laidBefore = stepped.laidOutLength();
                const bool shownFirst = !stepped.isLaidOut(top, bottom);
                const std::optional<VexlorTextLayout::Step> laid =
                    shownFirst ? stepped.layOutMore(top, bottom) : stepped.layOutMore();
                if (!laid)
                    break;
                // (An empty paragraph has no characters, but its line.)
                EXPECT_GE(stepped.laidOutLength(), laidBefore);
                EXPECT_LE(stepped.laidOutLength() - laidBefore, mostPerStep);
                EXPECT_EQ(stepped.height(width), height + laid->grown);
                height = stepped.height(width);
                const std::vector<VexlorTextLayout::Line> after = stepped.lines();
                EXPECT_GT(after.size(), before.size());
                // Every line laid out before stands where it stood, or `grown` lower below `from`.
                std::size_t found = 0;
                for (const VexlorTextLayout::Line &line : before) {
                    while (found < after.size() && after[found].start < line.start)
                        ++found;
                    ASSERT_LT(found, after.size()) << "a line laid out before is gone";
                    ASSERT_EQ(after[found].start, line.start);
                    const qreal moved = line.rect.top() >= laid->from - 0.01 ? laid->grown : 0;
                    ASSERT_NEAR(after[found].rect.top(), line.rect.top() + moved, 1.01) << "step " << steps;
                }
                for (std::size_t n = 1; n < after.size(); ++n)
                    ASSERT_GE(after[n].rect.top(), after[n - 1].rect.bottom() - 0.01) << "overlapping lines " << n;
                before = after;
                if (shownAfter < 0 && stepped.isLaidOut(top, bottom)) {
                    shownAfter = steps;
                    // Only what is shown and about a step around it: the rest is still to do.
                    EXPECT_LT(stepped.laidOutLength(), c.text.text.size() / 2);
                }
            }
            EXPECT_GE(shownAfter, 1);
            EXPECT_LE(shownAfter, 4) << "what is shown is laid out in its own few steps";
            EXPECT_TRUE(stepped.isComplete());
            EXPECT_EQ(stepped.height(width), wholeHeight);
            const std::vector<VexlorTextLayout::Line> lines = stepped.lines();
            ASSERT_EQ(lines.size(), wholeLines.size());
            for (std::size_t n = 0; n < lines.size(); ++n) {
                ASSERT_EQ(lines[n].start, wholeLines[n].start) << "line " << n;
                ASSERT_EQ(lines[n].length, wholeLines[n].length) << "line " << n;
                ASSERT_EQ(lines[n].rect, wholeLines[n].rect) << "line " << n;
            }
        }
    }
}

// Any text, streamed in pieces cut anywhere and laid out after each, ends with the lines of the
// whole text, and those lines hold every character of every paragraph, in order.
TEST_F(TextViewTest, AnyTextStreamedAnywhereEndsWithTheLinesOfTheWholeText)
{
    // What ends a paragraph or a line, reads right to left, takes two code units or joins the
    // character before; runs without a space; words.
    const QStringList parts = {QStringLiteral("word "),
                               QStringLiteral("\r"),
                               QStringLiteral("\n"),
                               QStringLiteral("\u2028"),
                               QStringLiteral("\u2029"),
                               QStringLiteral("\t"),
                               QString::fromUtf8("שלום "),
                               QStringLiteral("123 "),
                               QStringLiteral("e\u0301"),
                               QString::fromUtf8("\xF0\x9F\x91\x8D"),
                               QStringLiteral("x").repeated(300),
                               QStringLiteral("  ")};
    const auto endsParagraph = [](QChar c) { return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator; };
    std::mt19937 random(20261215);
    for (int round = 0; round < 12; ++round) {
        QString text;
        while (text.size() < 9000)
            text += parts[qsizetype(random() % parts.size())];
        const int width = 60 + int(random() % 600);
        SCOPED_TRACE("round " + std::to_string(round) + " at " + std::to_string(width));
        VexlorTextView whole;
        whole.setPlainText(text);
        const int height = whole.heightForWidth(width);
        VexlorTextView streamed;
        for (qsizetype shown = 0; shown < text.size();) {
            // Cut anywhere, and always after a carriage return: a line feed may follow in the next.
            const qsizetype returned = text.indexOf(u'\r', shown);
            shown = std::min(text.size(), shown + 1 + qsizetype(random() % 1500));
            if (returned >= 0 && returned < shown)
                shown = returned + 1;
            // A delta is decoded text: never half of a character of two code units.
            if (shown < text.size() && text.at(shown - 1).isHighSurrogate())
                ++shown;
            streamed.setPlainText(text.left(shown));
            streamed.heightForWidth(width);
        }
        EXPECT_EQ(streamed.heightForWidth(width), height);

        const std::vector<VexlorTextLayout::Line> lines = whole.textLayout().lines();
        const std::vector<VexlorTextLayout::Line> streamedLines = streamed.textLayout().lines();
        ASSERT_EQ(streamedLines.size(), lines.size());
        qsizetype next = 0;
        qreal top = 0;
        for (std::size_t n = 0; n < lines.size(); ++n) {
            ASSERT_EQ(streamedLines[n].start, lines[n].start) << "line " << n;
            ASSERT_EQ(streamedLines[n].rect, lines[n].rect) << "line " << n;
            ASSERT_EQ(lines[n].start, next) << "line " << n;
            ASSERT_EQ(lines[n].rect.top(), top) << "line " << n;
            next = lines[n].start + lines[n].length;
            top = lines[n].rect.bottom();
            // Past a paragraph's last line (an empty one after a line separator ending it too), its
            // end: one character, or a carriage return and a line feed.
            if (n + 1 < lines.size() && lines[n + 1].start != next && endsParagraph(text.at(next)))
                next += text.mid(next, 2) == QStringLiteral("\r\n") ? 2 : 1;
        }
        EXPECT_EQ(next, text.size());
        EXPECT_EQ(int(std::ceil(top)), height);
    }
}

// What a layout draws of its whole text at `width`, on white.
QImage drawnImage(VexlorTextView &view, int width)
{
    QImage image(width, view.heightForWidth(width), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    view.textLayout().draw(painter, QRectF(image.rect()));
    return image;
}

// A streamed text draws what the whole text laid out at once draws, also where an append laid out
// several paragraphs and one longer than a piece (whose pieces' lines go on from one to the next):
// the glyphs an append keeps for the next paint are those of the pieces it laid out, line for line.
TEST_F(TextViewTest, AStreamedTextDrawsWhatTheWholeTextDraws)
{
    const QString paragraph = QStringLiteral("word ").repeated(60) + QStringLiteral("end\n\n");
    const QString longParagraph = QStringLiteral("stream ").repeated(1500) + QStringLiteral("end\n\n");
    const QString text = paragraph.repeated(3) + longParagraph + paragraph.repeated(2) + longParagraph;
    constexpr int width = 420;
    VexlorTextView whole;
    whole.setPlainText(text);
    const QImage expected = drawnImage(whole, width);

    struct Case {
        const char *name;
        std::vector<qsizetype> cuts; // where the deltas end, the last at the text's end
    };
    const qsizetype firstLong = 3 * paragraph.size();
    const Case cases[] = {
        {"the whole text in one append", {1, text.size()}},
        {"paragraphs and a long one in one append", {paragraph.size() + 7, firstLong + 100, text.size()}},
        {"deltas of a few hundred characters", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qsizetype> cuts = c.cuts;
        for (qsizetype at = 311; cuts.empty() && at < text.size(); at += 311)
            cuts.push_back(at);
        if (cuts.back() != text.size())
            cuts.push_back(text.size());
        VexlorTextView streamed;
        for (const qsizetype cut : cuts) {
            streamed.setPlainText(text.left(cut));
            // Measured and drawn after each, as a list shows a streaming answer.
            drawnImage(streamed, width);
        }
        streamed.setPlainText(text);
        EXPECT_EQ(streamed.heightForWidth(width), whole.heightForWidth(width));
        EXPECT_TRUE(drawnImage(streamed, width) == expected) << "the streamed text draws other pixels";
        for (const qsizetype position : {firstLong + 5000, text.size() - 3000, text.size() - 1})
            EXPECT_EQ(streamed.textLayout().lineHolding(position).rect, whole.textLayout().lineHolding(position).rect)
                << "at " << position;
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
    ASSERT_GT(view.textLayout().lineCount(), 3);
    const int lastLineTop = int(view.textLayout().lineHolding(paragraph.size() - 1).rect.top());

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
