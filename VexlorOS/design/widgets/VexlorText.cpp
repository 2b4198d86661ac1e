#include "VexlorOS/design/widgets/VexlorText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace vexlor {

namespace {

struct Line {
    QString text;
    qreal width = 0;
};

// A line limit as a plain count, 0 for none (a limit of 0 or less means none too). Plain ints
// also keep g++ 12's optimiser from a false maybe-uninitialized warning on the optional.
int limitOf(std::optional<int> maxLines)
{
    return qMax(0, maxLines.value_or(0));
}

// Elides `text` to `width` in its middle so that its end stays whole: for a path, the folder's own
// name after the last "/" is kept and the folders before it give way ("/home/someone/w…/project").
QString elideInMiddle(const QString &text, const QFontMetricsF &metrics, qreal width)
{
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    if (slash > 0) {
        const QString tail = text.mid(slash);
        const qreal room = width - metrics.horizontalAdvance(tail);
        if (room >= metrics.horizontalAdvance(QString(QChar(0x2026))) * 2)
            return metrics.elidedText(text.left(slash), Qt::ElideRight, room) + tail;
        return metrics.elidedText(text, Qt::ElideLeft, width);
    }
    return metrics.elidedText(text, Qt::ElideMiddle, width);
}

// Lays out `text` in lines of at most `width`, applying the limit (the last kept line is elided).
QList<Line> layoutLines(const QString &text, const QFont &font, qreal width, int maxLines,
                        Qt::TextElideMode elide = Qt::ElideRight)
{
    QList<Line> lines;
    const QFontMetricsF metrics(font);
    if (text.isEmpty())
        return lines;
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const qreal lineWidth = qMax<qreal>(1, width);
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(lineWidth);
        if (maxLines > 0 && lines.size() == maxLines - 1) {
            // The last allowed line: whatever remains goes on it, elided.
            QString rest = flat.mid(line.textStart());
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            const bool more = QFontMetricsF(font).horizontalAdvance(rest) > lineWidth;
            QString shown = rest;
            if (more)
                shown = elide == Qt::ElideMiddle ? elideInMiddle(rest, metrics, lineWidth)
                                                 : metrics.elidedText(rest, elide, lineWidth);
            lines.append({shown, metrics.horizontalAdvance(shown)});
            break;
        }
        QString part = flat.mid(line.textStart(), line.textLength());
        part.remove(QChar::LineSeparator);
        lines.append({part, line.naturalTextWidth()});
    }
    layout.endLayout();
    return lines;
}

} // namespace

qreal VexlorText::height(const QString &text, const QFont &font, qreal width, std::optional<int> maxLines)
{
    const int count = qMax(1, lineCount(text, font, width, maxLines));
    return std::ceil(count * QFontMetricsF(font).lineSpacing());
}

int VexlorText::lineCount(const QString &text, const QFont &font, qreal width, std::optional<int> maxLines)
{
    return int(layoutLines(text, font, width, limitOf(maxLines)).size());
}

QStringList VexlorText::shownLines(const QString &text, const QFont &font, qreal width, std::optional<int> maxLines,
                                   Qt::TextElideMode elide)
{
    QStringList shown;
    for (const Line &line : layoutLines(text, font, width, limitOf(maxLines), elide))
        shown << line.text;
    return shown;
}

qreal VexlorText::naturalWidth(const QString &text, const QFont &font)
{
    // Measured by the same layout that wraps the text, so the text fits on its lines at this width
    // (the font metrics' advance can come out a fraction narrower than the layout's).
    qreal widest = 0;
    for (const QString &part : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(part, font);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) {
            line.setLineWidth(1e7);
            widest = qMax(widest, line.naturalTextWidth());
        }
        layout.endLayout();
    }
    return std::ceil(widest);
}

void VexlorText::draw(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
                      std::optional<int> maxLines, Qt::Alignment horizontal, Qt::TextElideMode elide)
{
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    qreal y = rect.top();
    for (const Line &line : layoutLines(text, font, rect.width(), limitOf(maxLines), elide)) {
        qreal x = rect.left();
        if (horizontal & Qt::AlignHCenter)
            x += (rect.width() - line.width) / 2;
        else if (horizontal & Qt::AlignRight)
            x += rect.width() - line.width;
        painter.drawText(QPointF(x, y + metrics.ascent()), line.text);
        y += metrics.lineSpacing();
    }
}

} // namespace vexlor
