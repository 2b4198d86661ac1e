#pragma once

#include <QFont>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QPainter;

namespace vexlor {

// Plain-text layout shared by labels, buttons and rows: words wrap at the width, a line limit
// keeps that many lines and elides the last one, and nothing is ever read as markup.
//
// A long text is never laid out whole in one turn of the event loop (a megabyte took seconds, and
// a label asks for its height, its size and its paint each once). Held to a line limit, only as
// much of it as those lines can hold is laid out. Without one (from `steppedLength` characters on),
// it is laid out in steps: a text asked for in a font at a width is laid out there once, whoever
// asks (the list measuring a row, the label in that row, its paint), its first step at once and
// the rest a step per turn of the loop, what is drawn first. Until then its height is an estimate
// (VexlorTextLayout's), and each step says so through VexlorTextSteps. A long text held to a line
// limit is laid out once at each width it is asked for at, and its lines kept.
struct VexlorText {
    // How long a text without a line limit is for its layout to go in steps.
    static constexpr qsizetype steppedLength = 4096;
    // Whether `text` with `maxLines` is laid out in steps.
    static bool isStepped(const QString &text, std::optional<int> maxLines);

    // The height of `text` laid out at `width` with at most `maxLines` lines (none: no limit). A
    // text laid out in steps at a width no column has (past the unwrapped width of a text too long
    // to measure, or narrower than a few characters) gets an estimate from its length instead.
    static qreal height(const QString &text, const QFont &font, qreal width, std::optional<int> maxLines);
    // The height of a text without a line limit at `width` as known now, laying nothing out: that
    // of its layout there when it has one, else, for a text laid out in steps, an estimate from its
    // length. A box's size hint asks before the box has its width.
    static qreal knownHeight(const QString &text, const QFont &font, qreal width);
    // The number of lines `text` takes at `width` with the limit applied (a text laid out in steps
    // and not whole yet: as many as its estimated height holds).
    static int lineCount(const QString &text, const QFont &font, qreal width, std::optional<int> maxLines);
    // The lines `draw` paints, after wrapping, the limit and eliding.
    static QStringList shownLines(const QString &text, const QFont &font, qreal width, std::optional<int> maxLines,
                                  Qt::TextElideMode elide = Qt::ElideRight);
    // The width of the widest line of `text` without wrapping. A text too long to measure in one
    // go (past a few steps' worth of characters) takes any column's width.
    static qreal naturalWidth(const QString &text, const QFont &font);
    // Draws `text` from the top of `rect`, wrapped at its width, aligned per `horizontal`
    // (Qt::AlignLeft, AlignHCenter or AlignRight), eliding the last line over the limit at its end
    // or in its middle; a path elided in its middle keeps its last part (the folder's own name).
    // Of a text laid out in steps, only the lines laid out so far that meet the painter's clip
    // (else `rect`) are drawn, each paragraph aligned to where it starts reading; what the clip
    // shows is laid out first. A paint clips its painter to the event's rect: unclipped, a text of
    // megabytes in a row far taller than its view is drawn, and shaped, whole.
    static void draw(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
                     std::optional<int> maxLines, Qt::Alignment horizontal = Qt::AlignLeft,
                     Qt::TextElideMode elide = Qt::ElideRight);

    // Whether `text` in `font` at `width` (laid out in steps) has every line laid out now.
    static bool isLaidOut(const QString &text, const QFont &font, qreal width);
    // Whether a text asked for lately still has steps to lay out.
    static bool hasStepsLeft();
    // How many heights have been given from a text not laid out whole yet: a caller that compares
    // it before and after measuring knows whether its figure is an estimate the steps will correct.
    static quint64 estimatesGiven();
    // How many long texts (a thousand characters and more) have been laid out to their first lines
    // on the window's thread: each at a font, width, limit and elision is laid out once, and kept,
    // whoever asks for its height, its lines or its paint.
    static quint64 limitedLayoutsMade();
};

// Says when a step of a long text's layout (VexlorText) was laid out; one serves the application.
class VexlorTextSteps : public QObject {
    Q_OBJECT

public:
    static VexlorTextSteps &instance();
    ~VexlorTextSteps() override;

    struct Pool;
    Pool &pool() { return *m_pool; }

Q_SIGNALS:
    // A step of `text` was laid out: those who draw it draw again, and its height changed by
    // `grown` pixels (mostly 0: the estimate of what is left takes up the difference).
    void laidOut(const QString &text, int grown);

private:
    explicit VexlorTextSteps(QObject *parent);
    void step();

    std::unique_ptr<Pool> m_pool;
};

} // namespace vexlor
