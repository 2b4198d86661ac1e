#pragma once

#include "VexlorOS/design/StyledText.h"
#include "VexlorOS/design/VexlorTypography.h"

#include <QFont>
#include <QHash>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>

#include <list>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QTextLayout;

namespace vexlor {

// A message's text laid out as VexlorTextView draws it: its lines at each width asked for, its
// height there and its unwrapped width. A list's measure of a row and the text view that row shows
// can share one, so a text is laid out once per width however many ask. A new text that extends the
// shown one lays out again from its last piece only.
//
// Each paragraph is laid out in pieces of a few thousand characters, each ending where one of the
// paragraph's lines starts, so a piece holds exactly the lines the whole paragraph has there. What
// stays of a piece is where it stands (its characters, top, height and line count): its shaped
// glyphs are freed once it is measured, and it is shaped again only to be drawn (the pieces drawn
// last keep theirs) or hit. A paragraph of a million characters laid out in one go held tens of
// megabytes of glyphs at once, for an answer of one.
//
// Nothing in the text is read as markup: each run becomes one character format, and only an http,
// https or mailto target becomes a link.
class VexlorTextLayout {
public:
    enum class Change { none, appended, rebuilt };

    // One laid-out line: the message's characters on it, and where it stands (its width the text's
    // natural width, from the line's first character to the end of its last).
    struct Line {
        qsizetype start = 0;
        qsizetype length = 0;
        QRectF rect;
        qreal ascent = 0;
    };

    VexlorTextLayout();
    ~VexlorTextLayout();
    VexlorTextLayout(const VexlorTextLayout &) = delete;
    VexlorTextLayout &operator=(const VexlorTextLayout &) = delete;

    // Brings the layout to `text` in `font` with the theme's link colour: what changed.
    Change show(const StyledText &text, VexlorFontToken font);
    // The same in a font given whole (a label's fixed pixel size).
    Change show(const StyledText &text, const QFont &font);
    const StyledText &text() const { return m_text; }
    const QFont &font() const { return m_font; }
    // Counts every change of the text, so a sharer knows whether what it saw last is still there.
    quint64 revision() const { return m_revision; }

    // Laid out in steps: a layout at a new width lays out about `characters` of the text at once
    // (at least a piece), and each layOutMore another such step, so that no turn of the event loop
    // shapes more than about a screenful of a long answer. What is not laid out yet has a height
    // estimated at the height per character of what was when it was left; a step that lays part
    // of it out takes the difference out of the estimate left beside it, so that neither what
    // stands above nor what stands below moves while any of the estimate is left there. 0 (the
    // default): a layout lays the whole text out at once. Its unwrapped width (naturalWidth) is
    // that of the widest column once the text is four steps long.
    void setStepLength(qsizetype characters) { m_stepLength = std::max<qsizetype>(0, characters); }
    // Whether every character is laid out at the laid-out width (or nothing is laid out yet).
    bool isComplete() const { return m_complete; }
    // How many of the text's characters have their lines now.
    qsizetype laidOutLength() const;
    // Where a step changed the height: the top of the text it laid out, and by how much the height
    // grew there (negative: shrank). What stands above `from` did not move.
    struct Step {
        qreal from = 0;
        int grown = 0;
    };
    // Lays out the next step of an incomplete layout, from the first text not laid out yet;
    // nothing when it is complete.
    std::optional<Step> layOutMore();
    // Lays out a step of the text shown between `top` and `bottom` (from the text's top) that is
    // not laid out yet: the paragraphs there, whatever lies before them (the end of a long answer
    // shown first, its start laid out later). Nothing when all of it is laid out. A paragraph is
    // laid out from its start: inside one longer than several steps, the steps go on from where
    // its lines were left.
    std::optional<Step> layOutMore(qreal top, qreal bottom);
    // Whether every line between `top` and `bottom` is laid out.
    bool isLaidOut(qreal top, qreal bottom) const;

    // The height at `width`: the text is laid out there unless it is already (in steps, only the
    // first step).
    int height(int width);
    void layoutAt(int width);
    // The width the lines below are laid out at; -1 before any.
    int laidOutWidth() const { return m_width; }
    // The widths a height is known for, the last laid out one included.
    bool knowsHeight(int width) const { return width == m_width || m_heights.contains(width); }
    // The unwrapped width of the widest line, as a short text's size hint has it. A line wider than
    // any column a text is shown in is measured only that far: it takes its column's width whatever
    // it measures beyond, and measuring it whole was a second layout of a long answer.
    qreal naturalWidth();

    // At the width laid out last:
    int lineCount() const;
    std::vector<Line> lines() const;
    // The line holding the message's `position` (its end: the last line).
    Line lineHolding(qsizetype position) const;
    // The message's position nearest to `point`.
    qsizetype hitTest(const QPointF &point) const;
    // The link drawn under `point`, empty when there is none.
    QString anchorAt(const QPointF &point) const;
    // Where the message's characters [from, to) are drawn: one rectangle on each line they are on,
    // from the first character's edge to the last one's, as tall as the line. A part not laid out
    // yet stands at its guessed place (estimatedLine), as wide as nothing.
    std::vector<QRectF> rangeRects(qsizetype from, qsizetype to) const;
    // Draws the lines that meet `clip`, in the painter's pen where a run has no colour of its own.
    void draw(QPainter &painter, const QRectF &clip) const;

    // The format the message's character at `position` is drawn in.
    QTextCharFormat formatAt(qsizetype position) const;
    // The text as it is drawn: break marks in long runs, one line feed between paragraphs.
    QString drawnText() const;

private:
    struct Piece;
    struct Shaped;

    void clearLines();
    // Lays out, at the laid-out width, from the piece `index` on (past the last: the paragraph after
    // it) to the end, or a step of it; the pieces before it stay. `keepLast`: the text's last piece
    // keeps its glyphs.
    void layOutFrom(std::size_t index, bool keepLast);
    // Lays out from `first` (a paragraph's start, or where one of its lines starts) into `out`, its
    // first line at `top`, up to `limit` (a paragraph's start; the text's end: its size) or
    // (`budget` not negative) until that many characters are laid out, at the end of a piece.
    // Where the lines go on; nothing once the text's end is laid out.
    std::optional<Piece> layOutRun(Piece first, qsizetype limit, qsizetype budget, bool keepLast,
                                   std::vector<Piece> &out, qreal top);
    // Lays out the paragraph `first` belongs to from where `first` starts to `end` into `out` from
    // `top`, or (`budget` not negative) until that many characters are laid out, at the end of a
    // piece: how many were.
    qsizetype layOutParagraph(const Piece &first, qsizetype end, bool keepLast, qsizetype budget,
                              std::vector<Piece> &out, qreal top);
    // Lays out the estimated piece `index` from `start` (in it) on, a step or (`budget` negative) to
    // its end, the estimate left on either side taking up the difference where it can.
    Step layOutEstimate(std::size_t index, const Piece &start, qsizetype budget);
    // The piece of text from `from` (where lines go on) to `to` not laid out yet, at its estimate.
    Piece estimate(const Piece &from, qsizetype to) const;
    // The height of the text, the estimated pieces counted.
    qreal laidOutHeight() const;
    Shaped shape(qsizetype from, qsizetype to, bool rightToLeft, bool keepGlyphs) const;
    // The piece `index` shaped, its lines where the layout has them.
    Shaped shapePiece(std::size_t index, bool keepGlyphs) const;
    // The piece shaped for drawing or hitting, kept a while for the next paint.
    const Shaped &shaped(std::size_t index) const;
    // Lets go of the glyphs of the pieces shaped longest ago, past what a paint keeps.
    void trimShaped() const;
    std::size_t pieceHolding(qsizetype position) const;
    // The end of the paragraph `from` is in: where a line feed, a carriage return or a paragraph
    // separator stands, else the text's end.
    qsizetype paragraphEndFrom(qsizetype from) const;
    Line estimatedLine(const Piece &piece, qsizetype position) const;
    std::size_t pieceAt(qreal y) const;

    StyledText m_text;
    QFont m_font;
    QRgb m_linkColor = 0;
    bool m_built = false;
    quint64 m_revision = 0;

    int m_width = -1;
    qsizetype m_stepLength = 0;
    bool m_complete = true;
    std::vector<Piece> m_pieces;
    QHash<int, int> m_heights;             // width → height, of widths laid out before
    mutable std::list<Shaped> m_shaped;    // the pieces shaped last, the latest first
    mutable qsizetype m_paintedLength = 0; // the characters of the pieces the last paint drew

    // The unwrapped width of each line of the text, measured lazily and only from the last line on
    // after an append, so a streaming message never measures its whole text again for it.
    std::vector<qreal> m_lineWidths;
    qsizetype m_lastLineStart = 0;
};

// Text laid out exactly as VexlorTextView lays it out, outside any widget: what the rows of a
// virtual list measure their heights with. One layout is kept per key (a row), and the text view
// that shows the row can draw from it (`layout`); a new text that extends the kept one lays out
// only its last piece again, so a streaming message is never laid out from its start again. Holds
// at most `capacity` layouts: a new one takes the place of the one measured first (a view still
// showing it keeps it).
class VexlorTextLayoutCache {
public:
    explicit VexlorTextLayoutCache(int capacity = 256);
    // Layouts made from now on lay out in steps of about `characters` (VexlorTextLayout::setStepLength).
    void setStepLength(qsizetype characters) { m_stepLength = characters; }
    // Lays out the next step of one incomplete layout, one of `first` when any is: its key and where
    // its height changed. Nothing when every layout is complete.
    std::optional<std::pair<QString, VexlorTextLayout::Step>> layOutMore(const QStringList &first = {});
    // The part of a row's text shown now, from the text's top.
    struct Shown {
        QString key;
        qreal top = 0;
        qreal bottom = 0;
    };
    // Lays out the next step, of what `shown` shows when any of it is not laid out yet, then as
    // layOutMore(first) with the keys shown first.
    std::optional<std::pair<QString, VexlorTextLayout::Step>> layOutMore(const std::vector<Shown> &shown);
    bool hasIncomplete() const;
    ~VexlorTextLayoutCache();
    VexlorTextLayoutCache(const VexlorTextLayoutCache &) = delete;
    VexlorTextLayoutCache &operator=(const VexlorTextLayoutCache &) = delete;

    // The layout kept for `key`, a new empty one when there is none.
    std::shared_ptr<VexlorTextLayout> layout(const QString &key);
    // The height VexlorTextView reports for `text` in `font` at `width`.
    int height(const QString &key, const StyledText &text, VexlorFontToken font, int width);
    // The unwrapped width VexlorTextView's size hint has for `text` in `font`.
    qreal naturalWidth(const QString &key, const StyledText &text, VexlorFontToken font);
    void remove(const QString &key);
    void clear();

private:
    struct Entry;
    QHash<QString, std::shared_ptr<Entry>> m_entries;
    // The keys, the one measured first at the front.
    std::list<QString> m_order;
    qsizetype m_capacity;
    qsizetype m_stepLength = 0;
};

} // namespace vexlor
