#include "VexlorOS/design/widgets/VexlorTextView.h"

#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/platform/ui/VexlorURLOpener.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace vexlor {

namespace {

// The runs of `text` clipped to its first `length` characters.
std::vector<StyledRun> runsBefore(const StyledText &text, qsizetype length)
{
    std::vector<StyledRun> clipped;
    for (const StyledRun &run : text.runs) {
        if (run.start >= length)
            break;
        StyledRun part = run;
        part.length = std::min(run.length, length - run.start);
        clipped.push_back(part);
    }
    return clipped;
}

// The default opener: web pages through the platform helper, mail links straight to the desktop.
void openWithDesktop(const QUrl &url)
{
    if (url.scheme() == QStringLiteral("mailto"))
        QDesktopServices::openUrl(url);
    else
        openExternalURL(url);
}

// Qt's line breaking measures a word whole before it breaks it anywhere, and measures the rest again
// for every line it fills: a run of tens of thousands of characters without a break opportunity (a
// hash, an encoded file, a minified line) took seconds to minutes to lay out, on the GUI thread.
// Past `longRun` characters without one, such a run gets a zero-width space, a break opportunity
// that draws nothing, at most every `breakEvery` characters, so it breaks close to anywhere and
// costs what words of the same length cost. Shorter runs (a long URL, a path) keep Qt's own
// breaking, and the message's own text (what copies, what is read out) is left as it is.
constexpr qsizetype longRun = 256;
// Every third: a line of such a run ends at most two characters short of the column, and the marks
// grow the document by a third (every second character grew it by half and cost about twice what
// words of the same length cost).
constexpr qsizetype breakEvery = 3;
constexpr QChar breakMark = QChar(0x200B);

// A character after which a line may always break: where a run surely ends.
bool endsRun(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

// Adds to `marks` the positions in [from, end) of the run [start, end) of `text` (no space inside)
// that get a break mark: past `longRun` units after the run's last break opportunity, the first
// grapheme to start in each stretch of `breakEvery` units.
void markRun(const QString &text, qsizetype start, qsizetype end, qsizetype from, std::vector<qsizetype> &marks)
{
    const QStringView run = QStringView(text).mid(start, end - start);
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, run);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, run);
    qsizetype lastBreak = start;
    qsizetype nextBreak = start;
    qsizetype previous = start;
    for (qsizetype at = graphemes.toNextBoundary(); at > 0 && start + at < end; at = graphemes.toNextBoundary()) {
        const qsizetype position = start + at;
        const bool stretchStarts = position / breakEvery != std::exchange(previous, position) / breakEvery;
        while (nextBreak >= 0 && nextBreak < position) {
            lastBreak = nextBreak;
            const qsizetype next = lines.toNextBoundary();
            nextBreak = next < 0 ? -1 : start + next;
        }
        if (nextBreak == position)
            lastBreak = position;
        else if (position >= from && position - lastBreak >= longRun && stretchStarts)
            marks.push_back(position);
    }
}

// The positions in [from, to) of `text` before which the document gets a break mark. A mark goes
// between two graphemes only, never at `to` (the next characters decide what ends there), and
// depends only on the `longRun` characters before it, so a text laid out in pieces as it streams in
// gets the marks the whole text gets. Runs between spaces are found with a plain scan; only the
// rare one long enough goes through Qt's line and grapheme analysis.
std::vector<qsizetype> breakMarks(const QString &text, qsizetype from, qsizetype to)
{
    std::vector<qsizetype> marks;
    // A few characters more than the rule looks at: the finders take a run's first character for
    // the start of a text, which can put a break or a grapheme boundary there that the text has not.
    qsizetype runStart = std::max<qsizetype>(0, from - longRun - 16);
    for (qsizetype at = runStart; at <= to; ++at) {
        if (at < to && !endsRun(text.at(at)))
            continue;
        if (at > from && at - runStart > longRun)
            markRun(text, runStart, at, from, marks);
        runStart = at + 1;
    }
    return marks;
}

// Appends characters [from, to) of `text` to the end of `document`, one character format per run.
// The view and the layout cache build their documents through here, so both lay out alike.
void appendStyledRange(QTextDocument *document, const StyledText &text, qsizetype from, qsizetype to)
{
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    const QColor linkColor = VexlorTheme::instance().color(VexlorColorTokens::accent);
    const std::vector<qsizetype> marks = breakMarks(text.text, from, to);
    auto nextMark = marks.cbegin();
    qsizetype at = from;
    const auto insert = [&](qsizetype end, const QTextCharFormat &format) {
        if (end <= at)
            return;
        QString piece;
        piece.reserve(end - at + (marks.cend() - nextMark));
        for (; nextMark != marks.cend() && *nextMark < end; ++nextMark) {
            piece += QStringView(text.text).mid(at, *nextMark - at);
            piece += breakMark;
            at = *nextMark;
        }
        piece += QStringView(text.text).mid(at, end - at);
        cursor.insertText(piece, format);
        at = end;
    };
    for (const StyledRun &run : text.runs) {
        const qsizetype end = std::min(run.start + run.length, to);
        if (end <= from)
            continue;
        if (run.start >= to)
            break;
        insert(run.start, QTextCharFormat());
        QTextCharFormat format;
        if (has(run.styles, TextStyle::strong))
            format.setFontWeight(QFont::Bold);
        if (has(run.styles, TextStyle::emphasis))
            format.setFontItalic(true);
        if (has(run.styles, TextStyle::strikethrough))
            format.setFontStrikeOut(true);
        // A target the view would refuse to open is not drawn as a link either.
        if (!run.link.isEmpty() && VexlorTextView::isOpenableLink(QUrl(run.link))) {
            format.setAnchor(true);
            format.setAnchorHref(run.link);
            format.setForeground(linkColor);
            format.setFontUnderline(true);
        }
        insert(end, format);
    }
    insert(to, QTextCharFormat());
}

// Wider than any column a message is shown in, at any text size on any screen: a line is measured
// only until it is known to be at least this wide. Past it, the text takes its column's width.
constexpr qreal widestColumn = 32768;
// How much of a long line is measured first; each further try measures twice as much, so a line
// that never reaches `widestColumn` costs at most twice its one measure.
constexpr qsizetype firstMeasure = 4096;

// The unwrapped width of characters [from, to) of `text` (no line break inside), each run in its own
// weight and slant, as the document's own layout measures it: with the overhang of the last glyph,
// which its line breaking counts and the font metrics' advance leaves out. A bubble sized by the
// advance wrapped its last letter ("o" above "k") in the desktop's fonts.
qreal unwrappedWidth(const StyledText &text, const QFont &base, qsizetype from, qsizetype to)
{
    QList<QTextLayout::FormatRange> formats;
    for (const StyledRun &run : text.runs) {
        if (run.start + run.length <= from)
            continue;
        if (run.start >= to)
            break;
        if (!has(run.styles, TextStyle::strong) && !has(run.styles, TextStyle::emphasis))
            continue;
        QTextLayout::FormatRange range;
        range.start = int(std::max(run.start, from) - from);
        range.length = int(std::min(run.start + run.length, to) - from) - range.start;
        if (has(run.styles, TextStyle::strong))
            range.format.setFontWeight(QFont::Bold);
        if (has(run.styles, TextStyle::emphasis))
            range.format.setFontItalic(true);
        formats << range;
    }
    QTextLayout layout(text.text.mid(from, to - from), base);
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    qreal width = 0;
    if (line.isValid()) {
        line.setLineWidth(1e7);
        width = line.naturalTextWidth();
    }
    layout.endLayout();
    return width;
}

// The unwrapped width of characters [from, to) of `text`, exact while it stays under
// `widestColumn`; a longer line is measured from its start only until it reaches that width. Laying
// a long answer out whole on one line cost as much as its wrapped layout, for a width no column has.
qreal segmentWidthOf(const StyledText &text, const QFont &base, qsizetype from, qsizetype to)
{
    for (qsizetype length = firstMeasure;; length *= 2) {
        qsizetype end = std::min(to, from + length);
        // Never between the two halves of a character.
        if (end < to && end > from + 1 && text.text.at(end).isLowSurrogate())
            --end;
        const qreal width = unwrappedWidth(text, base, from, end);
        if (end >= to || width >= widestColumn)
            return width;
    }
}

// The height of a document laid out at `width`, as the view reports it.
int documentHeight(QTextDocument &document, const StyledText &text, int width)
{
    if (!qFuzzyCompare(document.textWidth(), qreal(width)))
        document.setTextWidth(width);
    return text.text.isEmpty() ? 0 : int(std::ceil(document.size().height()));
}

std::unique_ptr<QTextDocument> newDocument(const QFont &font)
{
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(0);
    document->setUndoRedoEnabled(false);
    document->setDefaultFont(font);
    return document;
}

} // namespace

// ---- laid-out text ----

VexlorTextLayout::VexlorTextLayout() = default;

VexlorTextLayout::~VexlorTextLayout() = default;

VexlorTextLayout::Change VexlorTextLayout::show(const StyledText &text, VexlorFontToken font)
{
    const QFont resolved = VexlorTheme::instance().font(font);
    // Link formats carry the resolved colour: a new colour builds them again.
    const QRgb linkColor = VexlorTheme::instance().color(VexlorColorTokens::accent).rgba();
    const bool sameLook = m_built && m_font == resolved && m_linkColor == linkColor;
    if (sameLook && text == m_text)
        return Change::none;
    ++m_revision;
    m_heights.clear();
    const qsizetype shown = m_text.text.size();
    const bool extends = sameLook && shown > 0 && text.text.size() > shown && text.text.startsWith(m_text.text) &&
                         runsBefore(text, shown) == m_text.runs;
    m_text = text;
    if (extends) {
        appendStyledRange(m_document.get(), m_text, shown, m_text.text.size());
        return Change::appended;
    }
    m_built = true;
    m_font = resolved;
    m_linkColor = linkColor;
    m_lineWidths.clear();
    m_lastLineStart = 0;
    // A new document rather than the old one cleared: one that was laid out before lays new text
    // out as it is inserted, at the width it had, and the width it is shown at lays it out again.
    m_document = newDocument(resolved);
    appendStyledRange(m_document.get(), m_text, 0, m_text.text.size());
    return Change::rebuilt;
}

void VexlorTextLayout::layoutAt(int width)
{
    if (m_document && !qFuzzyCompare(m_document->textWidth(), qreal(width)))
        m_document->setTextWidth(width);
}

int VexlorTextLayout::height(int width)
{
    if (!m_document)
        return 0;
    const auto cached = m_heights.constFind(width);
    if (cached != m_heights.cend())
        return *cached;
    const int height = documentHeight(*m_document, m_text, width);
    m_heights.insert(width, height);
    return height;
}

qreal VexlorTextLayout::naturalWidth()
{
    // Appends only make lines longer or add lines: a text already wider than any column stays so.
    if (!m_lineWidths.empty()) {
        const qreal widest = *std::max_element(m_lineWidths.begin(), m_lineWidths.end());
        if (widest >= widestColumn)
            return widest;
        // Only the last line can have grown since the last measure.
        m_lineWidths.pop_back();
    }
    const QString &text = m_text.text;
    const QFont base = m_document ? m_document->defaultFont() : QFont();
    qsizetype start = m_lastLineStart;
    while (true) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        m_lastLineStart = start;
        m_lineWidths.push_back(segmentWidthOf(m_text, base, start, end < 0 ? text.size() : end));
        if (end < 0 || m_lineWidths.back() >= widestColumn)
            break;
        start = end + 1;
    }
    return *std::max_element(m_lineWidths.begin(), m_lineWidths.end());
}

// ---- view ----

VexlorTextView::VexlorTextView(QWidget *parent)
    : QWidget(parent), m_layout(std::make_shared<VexlorTextLayout>()), m_onOpenURL(openWithDesktop)
{
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this](VexlorTheme::Aspects aspects) {
        // Formats carry the resolved link colour and the scaled font: the layout builds them again.
        if (aspects & (VexlorTheme::Aspect::colors | VexlorTheme::Aspect::textScale))
            sync(false);
        update();
    });
    sync(true);
}

VexlorTextView::~VexlorTextView() = default;

bool VexlorTextView::isOpenableLink(const QUrl &url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme();
    if (scheme == QStringLiteral("mailto"))
        return !url.path().isEmpty();
    return (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) && !url.host().isEmpty();
}

void VexlorTextView::setStyledText(const StyledText &text)
{
    setStyledText(text, nullptr);
}

void VexlorTextView::setStyledText(const StyledText &text, std::shared_ptr<VexlorTextLayout> layout)
{
    bool newLayout = false;
    if (layout && layout != m_layout) {
        m_layout = std::move(layout);
        m_sharedLayout = true;
        newLayout = true;
    } else if (!layout && m_sharedLayout) {
        // Back to a layout of its own: the shared one belongs to another row now.
        m_layout = std::make_shared<VexlorTextLayout>();
        m_sharedLayout = false;
        newLayout = true;
    }
    if (!newLayout && text == m_text)
        return;
    m_text = text;
    sync(newLayout);
}

void VexlorTextView::setPlainText(const QString &text)
{
    setStyledText(StyledText{text, {}});
}

void VexlorTextView::setFontToken(VexlorFontToken font)
{
    if (font == m_font)
        return;
    m_font = font;
    sync(false);
}

void VexlorTextView::setColor(VexlorColor color)
{
    m_color = color;
    update();
}

void VexlorTextView::sync(bool wholeChanged)
{
    // Whether the document still shows what this view drew last: a sharer (the list measuring the
    // row) may have brought it to the new text already.
    const bool drawnHere = !wholeChanged && m_layout->revision() == m_seenRevision;
    // Text added at the end can only change the line the old text ended on and what follows it:
    // the lines above keep their breaks. A streamed message repaints those lines, not all of it.
    // The document's last character is the message's: break marks make its position differ.
    const int changedFrom = drawnHere ? lineTop(document()->characterCount() - 2) : 0;
    const VexlorTextLayout::Change change = m_layout->show(m_text, m_font);
    m_seenRevision = m_layout->revision();
    if (change == VexlorTextLayout::Change::rebuilt)
        ++m_rebuilds;
    if (change == VexlorTextLayout::Change::none && drawnHere)
        return;
    updateGeometry();
    if (change == VexlorTextLayout::Change::appended && drawnHere)
        update(QRect(0, changedFrom, width(), std::max(0, height() - changedFrom)));
    else
        update();
}

int VexlorTextView::lineTop(qsizetype position) const
{
    const QTextDocument *shown = document();
    // Only a document laid out at the shown width tells where its lines are on screen.
    if (!shown || position < 0 || !qFuzzyCompare(shown->textWidth(), qreal(width())))
        return 0;
    const QTextBlock block = shown->findBlock(int(position));
    const QTextLayout *layout = block.isValid() ? block.layout() : nullptr;
    if (!layout || layout->lineCount() == 0)
        return 0;
    const QTextLine line = layout->lineForTextPosition(int(position - block.position()));
    if (!line.isValid())
        return 0;
    const QRectF blockRect = shown->documentLayout()->blockBoundingRect(block);
    return std::max(0, int(std::floor(blockRect.top() + line.y())));
}

int VexlorTextView::heightForWidth(int width) const
{
    return m_layout->height(width);
}

QSize VexlorTextView::sizeHint() const
{
    // The unwrapped width: one-word bubbles size to their text.
    const int natural = int(std::ceil(m_layout->naturalWidth()));
    // Layouts read the height through heightForWidth; here the width the document is laid out at
    // serves, so asking for a hint never lays a long document out at another width. A text not
    // laid out yet is measured on its unwrapped lines only while it is short.
    const qreal laidOut = document()->textWidth();
    if (laidOut > 0)
        return {natural, heightForWidth(int(laidOut))};
    return {natural, m_text.text.size() <= firstMeasure ? heightForWidth(natural) : 0};
}

QSize VexlorTextView::minimumSizeHint() const
{
    return {0, 0};
}

void VexlorTextView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    update();
}

void VexlorTextView::paintEvent(QPaintEvent *event)
{
    m_layout->layoutAt(width());
    QTextDocument *shown = m_layout->document();
    // Keep each paragraph's shaped glyphs between paints: a list scrolling or streaming repaints
    // the same text many times, and shaping it again dominated those frames.
    for (QTextBlock block = shown->begin(); block.isValid(); block = block.next())
        block.layout()->setCacheEnabled(true);
    QPainter painter(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = event->rect();
    context.palette.setColor(QPalette::Text, VexlorTheme::instance().color(m_color));
    painter.setClipRect(event->rect());
    shown->documentLayout()->draw(&painter, context);
}

QString VexlorTextView::anchorAt(const QPoint &point) const
{
    m_layout->layoutAt(width());
    return document()->documentLayout()->anchorAt(point);
}

void VexlorTextView::mousePressEvent(QMouseEvent *event)
{
    m_pressedAnchor = event->button() == Qt::LeftButton ? anchorAt(event->position().toPoint()) : QString();
    if (m_pressedAnchor.isEmpty())
        event->ignore();
}

void VexlorTextView::mouseMoveEvent(QMouseEvent *event)
{
    const bool overLink = isOpenableLink(QUrl(anchorAt(event->position().toPoint())));
    if (overLink)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    event->ignore();
}

void VexlorTextView::mouseReleaseEvent(QMouseEvent *event)
{
    const QString pressed = std::exchange(m_pressedAnchor, QString());
    if (event->button() != Qt::LeftButton || pressed.isEmpty()) {
        event->ignore();
        return;
    }
    // A click opens the link it started and ended on; the text decides nothing else.
    if (anchorAt(event->position().toPoint()) != pressed)
        return;
    const QUrl url(pressed);
    if (isOpenableLink(url) && m_onOpenURL)
        m_onOpenURL(url);
}

// ---- layout cache ----

struct VexlorTextLayoutCache::Entry {
    std::shared_ptr<VexlorTextLayout> layout = std::make_shared<VexlorTextLayout>();
    std::list<QString>::iterator order;
};

VexlorTextLayoutCache::VexlorTextLayoutCache(int capacity) : m_capacity(capacity) {}

VexlorTextLayoutCache::~VexlorTextLayoutCache() = default;

std::shared_ptr<VexlorTextLayout> VexlorTextLayoutCache::layout(const QString &key)
{
    auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        // A bounded cache: only the rows measured lately keep their layouts. One goes at a time,
        // so a list that measures many rows never frees a whole cache's documents in one step.
        while (!m_order.empty() && m_entries.size() >= std::max<qsizetype>(m_capacity, 1))
            remove(QString(m_order.front()));
        found = m_entries.emplace(key, std::make_shared<Entry>());
        (*found)->order = m_order.insert(m_order.end(), key);
    }
    return (*found)->layout;
}

int VexlorTextLayoutCache::height(const QString &key, const StyledText &text, VexlorFontToken font, int width)
{
    const std::shared_ptr<VexlorTextLayout> kept = layout(key);
    kept->show(text, font);
    return kept->height(width);
}

qreal VexlorTextLayoutCache::naturalWidth(const QString &key, const StyledText &text, VexlorFontToken font)
{
    const std::shared_ptr<VexlorTextLayout> kept = layout(key);
    kept->show(text, font);
    return kept->naturalWidth();
}

void VexlorTextLayoutCache::remove(const QString &key)
{
    if (const std::shared_ptr<Entry> entry = m_entries.take(key))
        m_order.erase(entry->order);
}

void VexlorTextLayoutCache::clear()
{
    m_entries.clear();
    m_order.clear();
}

} // namespace vexlor
