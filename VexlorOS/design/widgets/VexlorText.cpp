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

// Lays out `text` in lines of at most `width`, applying the limit (the last kept line is elided).
QList<Line> layoutLines(const QString &text, const QFont &font, qreal width, std::optional<int> maxLines)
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
        if (maxLines && lines.size() == *maxLines - 1) {
            // The last allowed line: whatever remains goes on it, elided.
            QString rest = flat.mid(line.textStart());
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            const bool more = QFontMetricsF(font).horizontalAdvance(rest) > lineWidth;
            const QString shown = more ? metrics.elidedText(rest, Qt::ElideRight, lineWidth) : rest;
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
    if (maxLines && *maxLines <= 0)
        maxLines.reset();
    return int(layoutLines(text, font, width, maxLines).size());
}

qreal VexlorText::naturalWidth(const QString &text, const QFont &font)
{
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, metrics.horizontalAdvance(line));
    return std::ceil(widest);
}

void VexlorText::draw(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
                      std::optional<int> maxLines, Qt::Alignment horizontal)
{
    if (maxLines && *maxLines <= 0)
        maxLines.reset();
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    qreal y = rect.top();
    for (const Line &line : layoutLines(text, font, rect.width(), maxLines)) {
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
