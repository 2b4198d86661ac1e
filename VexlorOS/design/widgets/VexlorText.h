#pragma once

#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

class QPainter;

namespace vexlor {

// Plain-text layout shared by labels, buttons and rows: words wrap at the width, a line limit
// keeps that many lines and elides the last one, and nothing is ever read as markup.
struct VexlorText {
    // The height of `text` laid out at `width` with at most `maxLines` lines (none: no limit).
    static qreal height(const QString &text, const QFont &font, qreal width, std::optional<int> maxLines);
    // The number of lines `text` takes at `width` with the limit applied.
    static int lineCount(const QString &text, const QFont &font, qreal width, std::optional<int> maxLines);
    // The lines `draw` paints, after wrapping, the limit and eliding.
    static QStringList shownLines(const QString &text, const QFont &font, qreal width, std::optional<int> maxLines,
                                  Qt::TextElideMode elide = Qt::ElideRight);
    // The width of the widest line of `text` without wrapping.
    static qreal naturalWidth(const QString &text, const QFont &font);
    // Draws `text` from the top of `rect`, wrapped at its width, aligned per `horizontal`
    // (Qt::AlignLeft, AlignHCenter or AlignRight), eliding the last line over the limit at its end
    // or in its middle; a path elided in its middle keeps its last part (the folder's own name).
    static void draw(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
                     std::optional<int> maxLines, Qt::Alignment horizontal = Qt::AlignLeft,
                     Qt::TextElideMode elide = Qt::ElideRight);
};

} // namespace vexlor
