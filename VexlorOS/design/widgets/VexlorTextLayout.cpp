#include "VexlorOS/design/widgets/VexlorTextLayout.h"

#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <vector>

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

// Qt's line breaking measures a word whole before it breaks it anywhere, and measures the rest again
// for every line it fills: a run of tens of thousands of characters without a break opportunity (a
// hash, an encoded file, a minified line) took seconds to minutes to lay out, on the GUI thread.
// Past `longRun` characters without one, such a run gets a zero-width space, a break opportunity
// that draws nothing, at most every `breakEvery` characters, so it breaks close to anywhere and
// costs what words of the same length cost. Shorter runs (a long URL, a path) keep Qt's own
// breaking, and the message's own text (what copies, what is read out) is left as it is.
constexpr qsizetype longRun = 256;
// Every third: a line of such a run ends at most two characters short of the column, and the marks
// grow the drawn text by a third (every second character grew it by half and cost about twice what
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

// The positions in [from, to) of `text` before which the drawn text gets a break mark. A mark goes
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

// Characters [from, to) of `text` as they are drawn: a break mark before each of `marks` (ordered,
// each in (from, to]).
QString withMarks(const QString &text, qsizetype from, qsizetype to, const std::vector<qsizetype> &marks)
{
    QString drawn;
    drawn.reserve(to - from + qsizetype(marks.size()));
    qsizetype at = from;
    for (const qsizetype mark : marks) {
        drawn += QStringView(text).mid(at, mark - at);
        drawn += breakMark;
        at = mark;
    }
    drawn += QStringView(text).mid(at, to - at);
    return drawn;
}

// How many characters of a paragraph are laid out at a time. A piece ends where the last line laid
// out starts (that line is laid out again as the next piece's first), so each costs one line twice;
// a piece is also what a paint shapes again to draw any line of it.
constexpr qsizetype pieceLength = 4096;
// How many characters of shaped pieces stay shaped for the next paint: a screenful of a usual
// window and more (a paint keeps all it drew, however much that was). Their glyphs take some 35
// bytes a character: kept for four times as much, they were most of what a streamed answer of a
// few thousand deltas kept for good.
constexpr qsizetype keptShaped = 8192;

// Characters that end a paragraph, as a text document reads them.
bool isParagraphEnd(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

qsizetype paragraphEnd(const QString &text, qsizetype from)
{
    // Each step of a long paragraph looks for its end again: Qt's search for one character goes
    // many characters at a time, where a loop over a paragraph of megabytes took a step's whole
    // turn. Each later search looks only before what the one before found.
    const QStringView rest = QStringView(text).sliced(std::min(from, text.size()));
    qsizetype end = rest.size();
    for (const QChar mark : {QChar(u'\n'), QChar(u'\r'), QChar(QChar::ParagraphSeparator)}) {
        const qsizetype found = rest.first(end).indexOf(mark);
        if (found >= 0)
            end = found;
    }
    return text.size() - rest.size() + end;
}

// Where the paragraph after the one ending at `end` starts: a carriage return and a line feed end
// one paragraph together.
qsizetype nextParagraph(const QString &text, qsizetype end)
{
    return end + (text.at(end) == u'\r' && end + 1 < text.size() && text.at(end + 1) == u'\n' ? 2 : 1);
}

// Which way a paragraph reads: as its first strongly directed character does; left to right when it
// has none (yet).
struct Direction {
    bool rightToLeft = false;
    bool found = false;
};

// Read from `from` up to the paragraph's first strongly directed character, or its end: a paragraph
// of megabytes is not looked through to its end for a direction its first word gives.
Direction directionFrom(const QString &text, qsizetype from)
{
    for (qsizetype i = from; i < text.size() && !isParagraphEnd(text.at(i)); ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        switch (QChar::direction(c)) {
        case QChar::DirL:
            return {false, true};
        case QChar::DirR:
        case QChar::DirAL:
            return {true, true};
        default:
            break;
        }
    }
    return {};
}

// A text document's defaults: wrapped at word boundaries, anywhere inside a word wider than the
// line; a paragraph aligned to where it starts reading.
QTextOption optionFor(bool rightToLeft)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(80);
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment((rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
    return option;
}

// The format a run is drawn in. A target the view would refuse to open is not drawn as a link either.
QTextCharFormat formatOf(const StyledRun &run, QRgb linkColor)
{
    QTextCharFormat format;
    if (has(run.styles, TextStyle::strong))
        format.setFontWeight(QFont::Bold);
    if (has(run.styles, TextStyle::emphasis))
        format.setFontItalic(true);
    if (has(run.styles, TextStyle::strikethrough))
        format.setFontStrikeOut(true);
    if (!run.link.isEmpty() && VexlorTextView::isOpenableLink(QUrl(run.link))) {
        format.setAnchor(true);
        format.setAnchorHref(run.link);
        format.setForeground(QColor::fromRgba(linkColor));
        format.setFontUnderline(true);
    }
    return format;
}

// Wider than any column a message is shown in, at any text size on any screen: a line is measured
// only until it is known to be at least this wide. Past it, the text takes its column's width.
constexpr qreal widestColumn = 32768;
// How much of a long line is measured first; each further try measures twice as much, so a line
// that never reaches `widestColumn` costs at most twice its one measure.
constexpr qsizetype firstMeasure = 4096;

// The unwrapped width of characters [from, to) of `text` (no line break inside), each run in its own
// weight and slant, as the laid-out lines measure it: with the overhang of the last glyph,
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
        QTextLayout::FormatRange range;
        range.start = int(std::max(run.start, from) - from);
        range.length = int(std::min(run.start + run.length, to) - from) - range.start;
        range.format = formatOf(run, 0);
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

} // namespace

// ---- laid-out text ----

// A stretch of a paragraph laid out at the laid-out width: the message's characters [from, to) and
// where its lines stand. It ends where the paragraph does or where one of its lines starts.
struct VexlorTextLayout::Piece {
    qsizetype paragraphStart = 0;
    qsizetype from = 0;
    qsizetype to = 0;
    qreal top = 0;
    qreal height = 0;
    int lines = 0;
    // The width of its last line as the whole paragraph has it.
    qreal lastLineWidth = 0;
    Direction direction;
    // Not laid out yet: no lines, its height an estimate. It starts where lines go on (its
    // paragraph's start, or where one of its lines starts) and ends at a paragraph's start or at the
    // text's end.
    bool estimated = false;
};

// A piece shaped: the text it draws (the message's characters with a break mark before each of
// `marks`) laid out in lines from its top.
struct VexlorTextLayout::Shaped {
    std::size_t piece = 0;
    qsizetype from = 0;
    qsizetype to = 0;
    bool endsParagraph = true;
    // The width of its last line as the whole paragraph has it (when that goes on in the next piece).
    qreal lastLineWidth = 0;
    // The message's positions, in (from, to], with a break mark before them.
    std::vector<qsizetype> marks;
    std::unique_ptr<QTextLayout> layout;

    // Where the message's character `position` is drawn: after the mark before it, if any.
    int indexOf(qsizetype position) const
    {
        return int(position - from + (std::upper_bound(marks.begin(), marks.end(), position) - marks.begin()));
    }
    // Where a format starting (or ending) before the message's `position` starts: before its mark.
    int boundaryOf(qsizetype position) const
    {
        return int(position - from + (std::lower_bound(marks.begin(), marks.end(), position) - marks.begin()));
    }
    // The message's position drawn at `index`; a mark's is the character after it.
    qsizetype positionOf(int index) const
    {
        // The k-th mark is drawn at marks[k] - from + k: count those drawn before `index`.
        qsizetype low = 0;
        qsizetype high = qsizetype(marks.size());
        while (low < high) {
            const qsizetype k = (low + high) / 2;
            if (marks[std::size_t(k)] - from + k < index)
                low = k + 1;
            else
                high = k;
        }
        return from + index - low;
    }
    // The line drawn at `index` of the layout, where it stands in the text.
    Line lineAt(int index, qreal top) const
    {
        const QTextLine line = layout->lineAt(index);
        const int start = line.textStart();
        const int end = start + line.textLength();
        // The last line of a text takes its trailing spaces into its width: not so the line that
        // ends a piece whose paragraph goes on.
        const bool goesOn = index == layout->lineCount() - 1 && !endsParagraph;
        const qreal width = goesOn ? lastLineWidth : line.naturalTextWidth();
        // A paragraph that reads right to left is aligned to the right.
        const bool rightToLeft = layout->textOption().textDirection() == Qt::RightToLeft;
        const qreal x = rightToLeft ? line.width() - width : 0;
        Line shown;
        shown.start = positionOf(start);
        shown.length = positionOf(end) - shown.start;
        shown.rect = QRectF(x, top + line.y(), width, line.height());
        shown.ascent = line.ascent();
        return shown;
    }
    // The line holding `y` (from the piece's top), the nearest one outside them.
    int lineNear(qreal y) const
    {
        int index = 0;
        while (index + 1 < layout->lineCount() && layout->lineAt(index + 1).y() <= y)
            ++index;
        return index;
    }
};

VexlorTextLayout::VexlorTextLayout() = default;

VexlorTextLayout::~VexlorTextLayout() = default;

VexlorTextLayout::Change VexlorTextLayout::show(const StyledText &text, VexlorFontToken font)
{
    return show(text, VexlorTheme::instance().font(font));
}

VexlorTextLayout::Change VexlorTextLayout::show(const StyledText &text, const QFont &resolved)
{
    // Link formats carry the resolved colour: a new colour lays them out again.
    const QRgb linkColor = VexlorTheme::instance().color(VexlorColorTokens::accent).rgba();
    const bool sameLook = m_built && m_font == resolved && m_linkColor == linkColor;
    if (sameLook && text == m_text)
        return Change::none;
    ++m_revision;
    m_heights.clear();
    const qsizetype shown = m_text.text.size();
    // Two strings over one buffer hold the same characters as far as the shorter goes: a streaming
    // answer writes its buffer on only past what the strings holding it have, so the text laid out
    // last is found at the start of the next without reading it again.
    const bool extends = sameLook && shown > 0 && text.text.size() > shown &&
                         (text.text.constData() == m_text.text.constData() || text.text.startsWith(m_text.text)) &&
                         runsBefore(text, shown) == m_text.runs;
    m_text = text;
    if (extends) {
        // Only the last piece can change: the lines before it keep their breaks. In a layout not
        // complete yet the last piece laid out is laid out again, and the steps go on from it.
        if (m_width >= 0 && !m_pieces.empty())
            layOutFrom(m_pieces.size() - 1, true);
        return Change::appended;
    }
    m_built = true;
    m_font = resolved;
    m_linkColor = linkColor;
    m_lineWidths.clear();
    m_lastLineStart = 0;
    clearLines();
    return Change::rebuilt;
}

qsizetype VexlorTextLayout::paragraphEndFrom(qsizetype from) const
{
    // The paragraph ends found last, in which text and from where each was looked for: each step of
    // a long paragraph asks again from a place before it, and so do the layouts of the same text at
    // other widths (a label's and its row's). They are answered without reading the paragraph to its
    // end once more. Several are kept, the latest found last: the rows of a conversation lay out a
    // prompt, an answer, a notice and a card of megabytes each, by turns, and one kept end was
    // looked for anew at each turn, over megabytes. A text is held, so while it is, no other text
    // takes its characters' place.
    struct Found {
        QString text;
        qsizetype from = -1;
        qsizetype end = -1;
    };
    constexpr std::size_t keptEnds = 8;
    thread_local std::vector<Found> kept;
    const QString &text = m_text.text;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        if (it->text.constData() == text.constData() && it->text.size() == text.size() && from >= it->from &&
            from <= it->end) {
            std::rotate(std::prev(it.base()), it.base(), kept.end());
            return kept.back().end;
        }
    }
    if (kept.size() >= keptEnds)
        kept.erase(kept.begin());
    kept.push_back({text, from, paragraphEnd(text, from)});
    return kept.back().end;
}

void VexlorTextLayout::clearLines()
{
    m_width = -1;
    m_pieces.clear();
    m_shaped.clear();
    m_complete = true;
}

void VexlorTextLayout::layoutAt(int width)
{
    if (!m_built || width == m_width)
        return;
    // Only a height every line counts is kept: an estimate stays only while its steps go on.
    if (m_width >= 0 && m_complete)
        m_heights.insert(m_width, height(m_width));
    clearLines();
    m_width = width;
    layOutFrom(0, false);
}

int VexlorTextLayout::height(int width)
{
    if (!m_built || m_text.text.isEmpty())
        return 0;
    if (width != m_width) {
        const auto known = m_heights.constFind(width);
        if (known != m_heights.cend())
            return *known;
        layoutAt(width);
    }
    return int(std::ceil(laidOutHeight()));
}

qreal VexlorTextLayout::laidOutHeight() const
{
    if (m_pieces.empty())
        return 0;
    const Piece &last = m_pieces.back();
    return last.top + last.height;
}

qsizetype VexlorTextLayout::laidOutLength() const
{
    qsizetype laid = 0;
    for (const Piece &piece : m_pieces) {
        if (!piece.estimated)
            laid += piece.to - piece.from;
    }
    return laid;
}

VexlorTextLayout::Piece VexlorTextLayout::estimate(const Piece &from, qsizetype to) const
{
    // At the height per character of the text laid out so far: a step of a few thousand
    // characters says how this text fills its lines at this width.
    qreal height = 0;
    qsizetype laid = 0;
    for (const Piece &piece : m_pieces) {
        if (!piece.estimated) {
            height += piece.height;
            laid += piece.to - piece.from;
        }
    }
    Piece rest = from;
    rest.to = to;
    rest.lines = 0;
    rest.lastLineWidth = 0;
    rest.estimated = true;
    rest.height = laid > 0 ? std::ceil(height * qreal(to - from.from) / qreal(laid)) : 0;
    return rest;
}

std::optional<VexlorTextLayout::Step> VexlorTextLayout::layOutMore()
{
    if (m_complete || m_width < 0)
        return std::nullopt;
    const auto first =
        std::find_if(m_pieces.begin(), m_pieces.end(), [](const Piece &piece) { return piece.estimated; });
    if (first == m_pieces.end())
        return std::nullopt;
    const std::size_t index = std::size_t(first - m_pieces.begin());
    return layOutEstimate(index, m_pieces[index], m_stepLength > 0 ? m_stepLength : -1);
}

namespace {

// The start of the last paragraph that starts in (`floor`, `target`] and before `limit`, looking
// back no further than `reach` characters; `floor` when there is none.
qsizetype paragraphStartBefore(const QString &text, qsizetype target, qsizetype floor, qsizetype limit, qsizetype reach)
{
    for (qsizetype at = target; at > floor && target - at <= reach; --at) {
        if (!isParagraphEnd(text.at(at - 1)))
            continue;
        // A line feed after a carriage return ends the paragraph with it.
        const qsizetype start = nextParagraph(text, at - 1);
        if (start > floor && start < limit)
            return start;
    }
    return floor;
}

} // namespace

std::optional<VexlorTextLayout::Step> VexlorTextLayout::layOutMore(qreal top, qreal bottom)
{
    if (m_complete || m_width < 0 || m_pieces.empty())
        return std::nullopt;
    std::size_t index = pieceAt(top);
    while (index > 0 && m_pieces[index - 1].top + m_pieces[index - 1].height >= top)
        --index;
    for (; index < m_pieces.size() && m_pieces[index].top <= bottom; ++index) {
        const Piece &gap = m_pieces[index];
        if (!gap.estimated || gap.top + gap.height < top)
            continue;
        const QString &text = m_text.text;
        const qsizetype step = m_stepLength > 0 ? m_stepLength : text.size();
        // Shown down to its end (a long answer opened at its end): a step's worth of paragraphs
        // that end where it does, so that what follows it stays put. Else from the paragraph
        // shown at the top on.
        const bool toItsEnd = bottom >= gap.top + gap.height;
        qsizetype target = gap.to - step;
        if (!toItsEnd) {
            const qreal share = gap.height > 0 ? std::clamp((top - gap.top) / gap.height, 0.0, 1.0) : 0.0;
            target = gap.from + qsizetype(qreal(gap.to - gap.from) * share);
        }
        target = std::clamp(target, gap.from, gap.to);
        Piece start = gap;
        const qsizetype at = paragraphStartBefore(text, target, gap.from, gap.to, 4 * step);
        if (at > gap.from) {
            start.paragraphStart = start.from = at;
            start.direction = directionFrom(text, at);
        }
        const bool wholeRest = toItsEnd && gap.to - start.from <= 2 * step;
        return layOutEstimate(index, start, wholeRest || m_stepLength <= 0 ? -1 : m_stepLength);
    }
    return std::nullopt;
}

bool VexlorTextLayout::isLaidOut(qreal top, qreal bottom) const
{
    if (m_complete)
        return true;
    return std::none_of(m_pieces.begin(), m_pieces.end(), [&](const Piece &piece) {
        return piece.estimated && piece.top <= bottom && piece.top + piece.height >= top;
    });
}

VexlorTextLayout::Step VexlorTextLayout::layOutEstimate(std::size_t index, const Piece &start, qsizetype budget)
{
    const Piece gap = m_pieces[index];
    const int before = int(std::ceil(laidOutHeight()));
    const qsizetype size = m_text.text.size();
    std::vector<Piece> laid;
    const std::optional<Piece> rest = layOutRun(start, gap.to, budget, false, laid, 0);
    const bool hasBefore = start.from > gap.from;
    const bool hasAfter = rest && (gap.to == size || rest->from < gap.to);
    const qreal laidHeight = laid.back().top + laid.back().height;
    const qreal chars = qreal(std::max<qsizetype>(1, gap.to - gap.from));
    qreal beforeHeight = hasBefore ? std::round(gap.height * qreal(start.from - gap.from) / chars) : 0;
    qreal afterHeight = hasAfter ? std::round(gap.height * qreal(gap.to - rest->from) / chars) : 0;
    // The estimate left on the far side of the lines laid out takes up how far off it was, so
    // that the lines beside it, shown or not, stay where they stand.
    if (hasAfter) {
        if (gap.height - beforeHeight - laidHeight >= 0)
            afterHeight = gap.height - beforeHeight - laidHeight;
    } else if (hasBefore) {
        if (gap.height - laidHeight >= 0)
            beforeHeight = gap.height - laidHeight;
    }
    const qreal grown = beforeHeight + laidHeight + afterHeight - gap.height;

    std::vector<Piece> replacing;
    if (hasBefore) {
        Piece head = gap;
        head.to = start.from;
        head.height = beforeHeight;
        replacing.push_back(head);
    }
    for (Piece piece : laid) {
        piece.top += gap.top + beforeHeight;
        replacing.push_back(piece);
    }
    if (hasAfter) {
        Piece tail = estimate(*rest, gap.to);
        tail.top = gap.top + beforeHeight + laidHeight;
        tail.height = afterHeight;
        replacing.push_back(tail);
    }
    const std::size_t added = replacing.size();
    m_pieces.erase(m_pieces.begin() + qsizetype(index));
    m_pieces.insert(m_pieces.begin() + qsizetype(index), replacing.begin(), replacing.end());
    for (std::size_t i = index + added; i < m_pieces.size(); ++i)
        m_pieces[i].top += grown;
    for (Shaped &shaped : m_shaped) {
        if (shaped.piece > index)
            shaped.piece += added - 1;
    }
    m_complete = std::none_of(m_pieces.begin(), m_pieces.end(), [](const Piece &piece) { return piece.estimated; });
    Step step;
    // Above the lines laid out nothing moved; from their top down, by `grown`.
    step.from = gap.top + beforeHeight;
    step.grown = int(std::ceil(laidOutHeight())) - before;
    return step;
}

void VexlorTextLayout::layOutFrom(std::size_t index, bool keepLast)
{
    const QString &text = m_text.text;
    qsizetype paragraphStart = 0;
    qsizetype from = 0;
    Direction direction;
    // A paragraph begun after a carriage return is no paragraph when a line feed follows it: the
    // two end the paragraph before together. The text is laid out again from that one's end.
    if (index > 0 && index < m_pieces.size() && m_pieces[index].from == m_pieces[index].paragraphStart &&
        text.at(m_pieces[index].from - 1) == u'\r')
        --index;
    if (index < m_pieces.size()) {
        const Piece &piece = m_pieces[index];
        paragraphStart = piece.paragraphStart;
        from = piece.from;
        direction = piece.direction;
        if (!direction.found) {
            // Nothing before this piece decided which way the paragraph reads; what it has now may.
            direction = directionFrom(text, from);
            if (direction.rightToLeft) {
                while (index > 0 && m_pieces[index - 1].paragraphStart == paragraphStart)
                    --index;
                from = paragraphStart;
            }
        }
    } else {
        index = m_pieces.size();
        if (!m_pieces.empty())
            paragraphStart = from = nextParagraph(text, m_pieces.back().to);
        direction = directionFrom(text, from);
    }
    m_pieces.erase(m_pieces.begin() + qsizetype(index), m_pieces.end());
    m_shaped.remove_if([index](const Shaped &shaped) { return shaped.piece >= index; });
    Piece first;
    first.paragraphStart = paragraphStart;
    first.from = from;
    first.direction = direction;
    const std::optional<Piece> rest =
        layOutRun(first, text.size(), m_stepLength > 0 ? m_stepLength : -1, keepLast, m_pieces, laidOutHeight());
    if (rest) {
        // A step's worth: the rest is laid out by the steps that follow.
        Piece tail = estimate(*rest, text.size());
        tail.top = laidOutHeight();
        m_pieces.push_back(tail);
    }
    m_complete = std::none_of(m_pieces.begin(), m_pieces.end(), [](const Piece &piece) { return piece.estimated; });
}

std::optional<VexlorTextLayout::Piece> VexlorTextLayout::layOutRun(Piece next, qsizetype limit, qsizetype budget,
                                                                   bool keepLast, std::vector<Piece> &out, qreal top)
{
    const QString &text = m_text.text;
    qsizetype laid = 0;
    while (true) {
        const qsizetype end = paragraphEndFrom(next.from);
        laid += layOutParagraph(next, end, keepLast, budget < 0 ? -1 : std::max<qsizetype>(0, budget - laid), out, top);
        top = out.back().top + out.back().height;
        if (out.back().to < end) {
            // The paragraph goes on where the last piece ends: a line starts there.
            next.from = out.back().to;
            return next;
        }
        if (end >= text.size())
            return std::nullopt;
        next.paragraphStart = next.from = nextParagraph(text, end);
        next.direction = directionFrom(text, next.from);
        if ((limit < text.size() && next.from >= limit) || (budget >= 0 && laid >= budget))
            return next;
    }
}

qsizetype VexlorTextLayout::layOutParagraph(const Piece &first, qsizetype end, bool keepLast, qsizetype budget,
                                            std::vector<Piece> &out, qreal top)
{
    const QString &text = m_text.text;
    const qsizetype paragraphStart = first.paragraphStart;
    const Direction direction = first.direction;
    qsizetype from = first.from;
    // An empty paragraph still takes its line.
    do {
        for (qsizetype length = pieceLength;; length *= 2) {
            qsizetype to = end;
            if (end - from > length) {
                to = from + length;
                if (text.at(to).isLowSurrogate())
                    --to;
            }
            // After an append, the pieces at the text's end are what the view draws next: they keep
            // their glyphs (as many as a paint keeps), instead of being shaped once more to be drawn.
            const bool keep = keepLast && text.size() - from <= keptShaped;
            Shaped chunk = shape(from, to, direction.rightToLeft, keep);
            int lines = chunk.layout->lineCount();
            qsizetype next = to;
            if (to < end) {
                // The last line may go on past the chunk: it starts the next piece.
                next = lines > 1 ? chunk.positionOf(chunk.layout->lineAt(lines - 1).textStart()) : from;
                if (next <= from)
                    continue; // one line longer than the chunk: a longer one
                --lines;
            }
            const QTextLine last = chunk.layout->lineAt(lines - 1);
            Piece piece{paragraphStart,          from,     next, top, last.y() + last.height(), lines,
                        last.naturalTextWidth(), direction};
            top += piece.height;
            from = next;
            out.push_back(piece);
            if (keep && next == to) {
                // Only an append keeps glyphs, and it lays out at the end of the pieces. (A chunk
                // whose last line goes on in the next piece holds that line too: not the piece.)
                chunk.piece = out.size() - 1;
                chunk.lastLineWidth = piece.lastLineWidth;
                m_shaped.push_front(std::move(chunk));
                trimShaped();
            }
            break;
        }
    } while (from < end && (budget < 0 || from - first.from < budget));
    return std::max<qsizetype>(1, from - first.from);
}

VexlorTextLayout::Shaped VexlorTextLayout::shape(qsizetype from, qsizetype to, bool rightToLeft, bool keepGlyphs) const
{
    const QString &text = m_text.text;
    Shaped shaped;
    shaped.from = from;
    shaped.to = to;
    shaped.endsParagraph = to >= text.size() || isParagraphEnd(text.at(to));
    if (to > from)
        shaped.marks = breakMarks(text, from + 1, std::min(to + 1, text.size()));
    const QString drawn = withMarks(text, from, to, shaped.marks);

    QList<QTextLayout::FormatRange> formats;
    // Runs are ordered and apart: those ending after `from` are the ones from the first such on.
    const auto firstRun = std::partition_point(m_text.runs.begin(), m_text.runs.end(),
                                               [from](const StyledRun &run) { return run.start + run.length <= from; });
    for (auto it = firstRun; it != m_text.runs.end() && it->start < to; ++it) {
        const StyledRun &run = *it;
        QTextLayout::FormatRange range;
        range.format = formatOf(run, m_linkColor);
        if (range.format.properties().isEmpty())
            continue;
        range.start = shaped.boundaryOf(std::max(run.start, from));
        range.length = shaped.boundaryOf(std::min(run.start + run.length, to)) - range.start;
        formats << range;
    }

    shaped.layout = std::make_unique<QTextLayout>(drawn, m_font);
    shaped.layout->setTextOption(optionFor(rightToLeft));
    shaped.layout->setFormats(formats);
    shaped.layout->setCacheEnabled(keepGlyphs);
    shaped.layout->beginLayout();
    qreal y = 0;
    for (QTextLine line = shaped.layout->createLine(); line.isValid(); line = shaped.layout->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(m_width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    shaped.layout->endLayout();
    return shaped;
}

VexlorTextLayout::Shaped VexlorTextLayout::shapePiece(std::size_t index, bool keepGlyphs) const
{
    const Piece &piece = m_pieces[index];
    Shaped shaped = shape(piece.from, piece.to, piece.direction.rightToLeft, keepGlyphs);
    shaped.piece = index;
    shaped.lastLineWidth = piece.lastLineWidth;
    return shaped;
}

const VexlorTextLayout::Shaped &VexlorTextLayout::shaped(std::size_t index) const
{
    const auto found =
        std::find_if(m_shaped.begin(), m_shaped.end(), [index](const Shaped &shaped) { return shaped.piece == index; });
    if (found != m_shaped.end()) {
        m_shaped.splice(m_shaped.begin(), m_shaped, found);
        return m_shaped.front();
    }
    m_shaped.push_front(shapePiece(index, true));
    trimShaped();
    return m_shaped.front();
}

void VexlorTextLayout::trimShaped() const
{
    // The latest first: those past the characters kept go, the latest always stays. What the
    // last paint drew stays whole, however long (a tall window).
    const qsizetype budget = std::max(keptShaped, m_paintedLength);
    qsizetype kept = 0;
    for (auto it = m_shaped.begin(); it != m_shaped.end();) {
        kept += it->to - it->from;
        if (kept > budget && it != m_shaped.begin())
            it = m_shaped.erase(it);
        else
            ++it;
    }
}

std::size_t VexlorTextLayout::pieceHolding(qsizetype position) const
{
    const auto after = std::upper_bound(m_pieces.begin(), m_pieces.end(), position,
                                        [](qsizetype at, const Piece &piece) { return at < piece.from; });
    return std::size_t(std::max<qsizetype>(0, (after - m_pieces.begin()) - 1));
}

std::size_t VexlorTextLayout::pieceAt(qreal y) const
{
    const auto after = std::upper_bound(m_pieces.begin(), m_pieces.end(), y,
                                        [](qreal at, const Piece &piece) { return at < piece.top; });
    return std::size_t(std::max<qsizetype>(0, (after - m_pieces.begin()) - 1));
}

int VexlorTextLayout::lineCount() const
{
    int lines = 0;
    for (const Piece &piece : m_pieces)
        lines += piece.lines;
    return lines;
}

std::vector<VexlorTextLayout::Line> VexlorTextLayout::lines() const
{
    std::vector<Line> lines;
    for (std::size_t index = 0; index < m_pieces.size(); ++index) {
        if (m_pieces[index].estimated)
            continue;
        const Shaped shaped = shapePiece(index, false);
        for (int i = 0; i < shaped.layout->lineCount(); ++i)
            lines.push_back(shaped.lineAt(i, m_pieces[index].top));
    }
    return lines;
}

// Where a character not laid out yet is guessed to stand: one line at its share of the estimate.
VexlorTextLayout::Line VexlorTextLayout::estimatedLine(const Piece &piece, qsizetype position) const
{
    const qreal share = qreal(position - piece.from) / qreal(std::max<qsizetype>(1, piece.to - piece.from));
    const QFontMetricsF metrics(m_font);
    Line line;
    line.start = position;
    line.rect = QRectF(0, piece.top + std::clamp(share, 0.0, 1.0) * piece.height, 0, metrics.lineSpacing());
    line.ascent = metrics.ascent();
    return line;
}

VexlorTextLayout::Line VexlorTextLayout::lineHolding(qsizetype position) const
{
    if (m_pieces.empty())
        return {};
    const std::size_t index = pieceHolding(position);
    if (m_pieces[index].estimated)
        return estimatedLine(m_pieces[index], position);
    const Shaped &piece = shaped(index);
    const int at = std::clamp(piece.indexOf(position), 0, int(piece.layout->text().size()));
    QTextLine line = piece.layout->lineForTextPosition(at);
    const int lineIndex = line.isValid() ? line.lineNumber() : piece.layout->lineCount() - 1;
    return piece.lineAt(lineIndex, m_pieces[index].top);
}

qsizetype VexlorTextLayout::hitTest(const QPointF &point) const
{
    if (m_pieces.empty())
        return 0;
    const std::size_t index = pieceAt(point.y());
    if (const Piece &estimated = m_pieces[index]; estimated.estimated) {
        const qreal share = estimated.height > 0 ? (point.y() - estimated.top) / estimated.height : 0;
        return estimated.from + qsizetype(qreal(estimated.to - estimated.from) * std::clamp(share, 0.0, 1.0));
    }
    const Shaped &piece = shaped(index);
    const QTextLine line = piece.layout->lineAt(piece.lineNear(point.y() - m_pieces[index].top));
    return piece.positionOf(line.xToCursor(point.x()));
}

QString VexlorTextLayout::anchorAt(const QPointF &point) const
{
    if (m_pieces.empty() || point.y() < 0 || point.y() >= m_pieces.back().top + m_pieces.back().height)
        return {};
    const std::size_t index = pieceAt(point.y());
    if (m_pieces[index].estimated)
        return {};
    const Shaped &piece = shaped(index);
    const int near = piece.lineNear(point.y() - m_pieces[index].top);
    const Line line = piece.lineAt(near, m_pieces[index].top);
    if (point.x() < line.rect.left() || point.x() > line.rect.right() || point.y() >= line.rect.bottom())
        return {};
    const int under = piece.layout->lineAt(near).xToCursor(point.x(), QTextLine::CursorOnCharacter);
    return formatAt(piece.positionOf(under)).anchorHref();
}

std::vector<QRectF> VexlorTextLayout::rangeRects(qsizetype from, qsizetype to) const
{
    std::vector<QRectF> rects;
    if (m_pieces.empty() || to <= from)
        return rects;
    for (std::size_t index = pieceHolding(from); index < m_pieces.size() && m_pieces[index].from < to; ++index) {
        const Piece &piece = m_pieces[index];
        if (piece.estimated) {
            rects.push_back(estimatedLine(piece, std::max(from, piece.from)).rect);
            continue;
        }
        const Shaped &drawn = shaped(index);
        const int first = drawn.indexOf(std::max(from, piece.from));
        const int last = drawn.boundaryOf(std::min(to, piece.to));
        for (int i = 0; i < drawn.layout->lineCount(); ++i) {
            const QTextLine line = drawn.layout->lineAt(i);
            const int start = std::max(first, line.textStart());
            const int end = std::min(last, line.textStart() + line.textLength());
            if (start >= end)
                continue;
            const qreal a = line.cursorToX(start);
            const qreal b = line.cursorToX(end);
            rects.emplace_back(std::min(a, b), piece.top + line.y(), std::abs(b - a), line.height());
        }
    }
    return rects;
}

void VexlorTextLayout::draw(QPainter &painter, const QRectF &clip) const
{
    qsizetype drawn = 0;
    for (std::size_t index = pieceAt(clip.top()); index < m_pieces.size(); ++index) {
        const Piece &piece = m_pieces[index];
        if (piece.top >= clip.bottom())
            break;
        if (!piece.estimated && piece.top + piece.height > clip.top()) {
            drawn += piece.to - piece.from;
            m_paintedLength = std::max(m_paintedLength, drawn);
            shaped(index).layout->draw(&painter, QPointF(0, piece.top), {}, clip);
        }
    }
    m_paintedLength = drawn;
}

QTextCharFormat VexlorTextLayout::formatAt(qsizetype position) const
{
    const auto after = std::upper_bound(m_text.runs.begin(), m_text.runs.end(), position,
                                        [](qsizetype at, const StyledRun &run) { return at < run.start; });
    if (after == m_text.runs.begin())
        return {};
    const StyledRun &run = *(after - 1);
    return position < run.start + run.length ? formatOf(run, m_linkColor) : QTextCharFormat();
}

QString VexlorTextLayout::drawnText() const
{
    const QString &text = m_text.text;
    return withMarks(text, 0, text.size(), breakMarks(text, 0, text.size()));
}

qreal VexlorTextLayout::naturalWidth()
{
    // Laid out in steps, a text of a few steps and more takes its column's width: measuring each of
    // its lines was a layout of the whole text in one turn of the loop (a long answer of short
    // paragraphs), for a width a bubble of that much text reaches anyway.
    if (m_stepLength > 0 && m_text.text.size() > 4 * m_stepLength)
        return widestColumn;
    // Appends only make lines longer or add lines: a text already wider than any column stays so.
    if (!m_lineWidths.empty()) {
        const qreal widest = *std::max_element(m_lineWidths.begin(), m_lineWidths.end());
        if (widest >= widestColumn)
            return widest;
        // Only the last line can have grown since the last measure.
        m_lineWidths.pop_back();
    }
    const QString &text = m_text.text;
    qsizetype start = m_lastLineStart;
    while (true) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        m_lastLineStart = start;
        m_lineWidths.push_back(segmentWidthOf(m_text, m_font, start, end < 0 ? text.size() : end));
        if (end < 0 || m_lineWidths.back() >= widestColumn)
            break;
        start = end + 1;
    }
    return *std::max_element(m_lineWidths.begin(), m_lineWidths.end());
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
        // so a list that measures many rows never frees a whole cache's layouts in one step.
        while (!m_order.empty() && m_entries.size() >= std::max<qsizetype>(m_capacity, 1))
            remove(QString(m_order.front()));
        found = m_entries.emplace(key, std::make_shared<Entry>());
        (*found)->order = m_order.insert(m_order.end(), key);
        (*found)->layout->setStepLength(m_stepLength);
    }
    return (*found)->layout;
}

std::optional<std::pair<QString, VexlorTextLayout::Step>> VexlorTextLayoutCache::layOutMore(const QStringList &first)
{
    const auto step = [](const QString &key,
                         VexlorTextLayout &layout) -> std::optional<std::pair<QString, VexlorTextLayout::Step>> {
        if (const std::optional<VexlorTextLayout::Step> laid = layout.layOutMore())
            return std::pair{key, *laid};
        return std::nullopt;
    };
    for (const QString &key : first) {
        const auto found = m_entries.constFind(key);
        if (found != m_entries.cend())
            if (auto laid = step(key, *(*found)->layout))
                return laid;
    }
    // Then the rows measured last: those nearest to what is shown.
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it) {
        if (auto laid = step(*it, *m_entries.value(*it)->layout))
            return laid;
    }
    return std::nullopt;
}

std::optional<std::pair<QString, VexlorTextLayout::Step>>
VexlorTextLayoutCache::layOutMore(const std::vector<Shown> &shown)
{
    QStringList keys;
    for (const Shown &part : shown) {
        keys.append(part.key);
        const auto found = m_entries.constFind(part.key);
        if (found == m_entries.cend())
            continue;
        if (const std::optional<VexlorTextLayout::Step> laid = (*found)->layout->layOutMore(part.top, part.bottom))
            return std::pair{part.key, *laid};
    }
    return layOutMore(keys);
}

bool VexlorTextLayoutCache::hasIncomplete() const
{
    return std::any_of(m_entries.cbegin(), m_entries.cend(),
                       [](const std::shared_ptr<Entry> &entry) { return !entry->layout->isComplete(); });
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
