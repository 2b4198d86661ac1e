#include "VexlorOS/design/widgets/VexlorText.h"

#include "VexlorOS/design/widgets/VexlorTextLayout.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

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

// The characters of a long text that are enough to lay out its first `lines` lines at any width,
// to begin with (more are taken when they are not).
constexpr qsizetype limitedLayoutStart = 512;
// How many characters of what does not fit on the last allowed line are elided there: more than
// any column holds.
constexpr qsizetype elidedReach = 4096;
// Wider than any column a text is shown in: the unwrapped width of a text too long to measure.
constexpr qreal labelWidestColumn = 32768;
// Narrower than any column a text is shown in: a box not given its width yet.
constexpr qreal labelNarrowestColumn = 8;
// The tallest a widget can be.
constexpr qreal tallestWidget = 16'777'215;

// Whether a long text is ever drawn at `width`: a box that measures itself at the text's unwrapped
// width, or before it has a width of its own, asks for heights at widths no column has. Each
// layout of a long text at a width of its own costs a step of the text's layout and a search of
// its paragraphs; those asked at such widths in one turn took longer than a frame.
bool isAColumnsWidth(qreal width)
{
    return width >= labelNarrowestColumn && width < labelWidestColumn;
}

// The height of a long text at `width`, from its length alone: its characters at the font's
// average width, wrapped at `width`.
qreal heightFromLength(const QString &text, const QFont &font, qreal width)
{
    const QFontMetricsF metrics(font);
    const qreal lines = std::ceil(qreal(text.size()) * metrics.averageCharWidth() / std::max<qreal>(1, width));
    return std::min(tallestWidget, std::max<qreal>(1, lines) * std::ceil(metrics.lineSpacing()));
}

// Lays out the first `length` characters of `text` (the whole text, or a prefix) in lines of at
// most `width`, applying the limit (the last kept line is elided): the lines, and whether the
// prefix reached past the line the limit elides (so that its lines are the whole text's).
QList<Line> layoutPrefix(const QString &text, qsizetype length, const QFont &font, qreal width, int maxLines,
                         Qt::TextElideMode elide, bool &enough)
{
    QList<Line> lines;
    const QFontMetricsF metrics(font);
    QString flat = text.left(length);
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const qreal lineWidth = qMax<qreal>(1, width);
    enough = length >= text.size();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(lineWidth);
        if (maxLines > 0 && lines.size() == maxLines - 1) {
            // The last allowed line: whatever remains goes on it, elided. Of a prefix, the line only
            // counts when another one follows it (the next word, cut by the prefix, might have fit).
            if (!enough && !lines.isEmpty()) {
                QTextLine next = layout.createLine();
                if (!next.isValid())
                    break;
            }
            enough = true;
            // Only as much of the rest as a line can show (and, eliding in its middle or at its
            // start, as much of its end) is measured: the whole rest of a long text was shaped here.
            const qsizetype start = line.textStart();
            const qsizetype restLength = text.size() - start;
            const bool keepsEnd = elide == Qt::ElideMiddle || elide == Qt::ElideLeft;
            QString rest = restLength <= 2 * elidedReach ? text.mid(start)
                           : keepsEnd ? QString(text.mid(start, elidedReach) + text.right(elidedReach))
                                      : text.mid(start, elidedReach);
            rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            const bool more = rest.size() < restLength || metrics.horizontalAdvance(rest) > lineWidth;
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

// Lays out `text` in lines of at most `width`, applying the limit (the last kept line is elided).
// Held to a limit, a long text is laid out from its start only as far as its lines reach.
QList<Line> layOutLines(const QString &text, const QFont &font, qreal width, int maxLines, Qt::TextElideMode elide)
{
    bool enough = false;
    qsizetype length = maxLines > 0 ? limitedLayoutStart * (maxLines + 1) : text.size();
    while (true) {
        length = std::min(length, text.size());
        // Never between the two halves of a character.
        if (length < text.size() && length > 1 && text.at(length).isLowSurrogate())
            --length;
        QList<Line> lines = layoutPrefix(text, length, font, width, maxLines, elide, enough);
        if (enough || length >= text.size())
            return lines;
        length *= 2;
    }
}

// A text this long costs a millisecond and more to lay out even held to a line (its start, and as
// much of the rest as the last line elides): what it is laid out to is kept.
constexpr qsizetype keptLinesLength = 1024;
// How many such layouts are kept, each at one font, width, limit and elision: the long names and
// titles a window shows at once (a row's, its heading's, the toolbar's), each at a width or two.
constexpr std::size_t keptLinesCount = 24;

// How many characters of a long text one step lays out: about a screenful, a few milliseconds.
constexpr qsizetype textStepLength = 8192;
// How many long texts keep their layouts (each at one font and width): more than a page of a
// list's entries shows, each of which may hold one.
constexpr std::size_t keptTextLayouts = 128;
// A text nobody asked for or drew this long is left where its steps are: a label scrolled away, or
// a width the window was dragged through. It goes on when asked for again.
constexpr qint64 textStepsIdleMs = 3000;

} // namespace

// The long texts laid out in steps, each at one font and width, the latest asked for last.
struct VexlorTextSteps::Pool {
    struct Entry {
        QString text;
        QFont font;
        int width = 0;
        std::unique_ptr<VexlorTextLayout> layout;
        qint64 usedMs = 0;
        // The part drawn last (from the text's top), laid out before the rest.
        qreal shownTop = 0;
        qreal shownBottom = -1;
    };
    std::vector<std::unique_ptr<Entry>> entries;
    // The layouts of long texts held to a line limit, the latest asked for last. A row's label is
    // asked for its height by each box around it, by the list measuring it and by its paint, all
    // at the same width: one layout serves them.
    struct Lines {
        QString text; // shared with the asker's: a text changed since comes with characters of its own
        QFont font;
        qreal width = 0;
        int maxLines = 0;
        Qt::TextElideMode elide = Qt::ElideRight;
        QList<Line> lines;
    };
    std::vector<Lines> lines;
    quint64 linesMade = 0;
    QElapsedTimer clock;
    QTimer timer;
    quint64 estimates = 0;

    static int widthOf(qreal width) { return std::max(1, int(width)); }

    Entry &entry(const QString &text, const QFont &font, qreal at)
    {
        const int width = widthOf(at);
        const qint64 now = clock.elapsed();
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            Entry &kept = **it;
            if (kept.width != width || kept.text.size() != text.size() || kept.font != font)
                continue;
            if (kept.text.constData() != text.constData() && kept.text != text)
                continue;
            kept.usedMs = now;
            // The latest asked for last.
            std::rotate(std::prev(it.base()), it.base(), entries.end());
            return *entries.back();
        }
        if (entries.size() >= keptTextLayouts)
            entries.erase(entries.begin());
        auto made = std::make_unique<Entry>();
        made->text = text;
        made->font = font;
        made->width = width;
        made->usedMs = now;
        made->layout = std::make_unique<VexlorTextLayout>();
        made->layout->setStepLength(textStepLength);
        made->layout->show(StyledText{text, {}}, font);
        made->layout->layoutAt(width);
        entries.push_back(std::move(made));
        return *entries.back();
    }

    bool isActive(const Entry &entry, qint64 now) const
    {
        return !entry.layout->isComplete() && now - entry.usedMs <= textStepsIdleMs;
    }

    bool hasStepsLeft() const
    {
        const qint64 now = clock.elapsed();
        return std::any_of(entries.begin(), entries.end(),
                           [&](const std::unique_ptr<Entry> &entry) { return isActive(*entry, now); });
    }

    // Asks for the next step of an incomplete layout.
    void stepsLeft(const Entry &entry)
    {
        if (!entry.layout->isComplete() && !timer.isActive())
            timer.start();
    }

    Entry *find(const QString &text, const QFont &font, qreal at)
    {
        const int width = widthOf(at);
        for (const std::unique_ptr<Entry> &kept : entries) {
            if (kept->width == width && kept->text.size() == text.size() && kept->font == font &&
                (kept->text.constData() == text.constData() || kept->text == text))
                return kept.get();
        }
        return nullptr;
    }
};

VexlorTextSteps::VexlorTextSteps(QObject *parent) : QObject(parent), m_pool(std::make_unique<Pool>())
{
    m_pool->clock.start();
    m_pool->timer.setSingleShot(true);
    m_pool->timer.setInterval(0);
    connect(&m_pool->timer, &QTimer::timeout, this, &VexlorTextSteps::step);
}

VexlorTextSteps::~VexlorTextSteps() = default;

VexlorTextSteps &VexlorTextSteps::instance()
{
    // One per application, gone with it: its layouts hold fonts and its timer the loop's.
    static QPointer<VexlorTextSteps> steps;
    if (!steps)
        steps = new VexlorTextSteps(QCoreApplication::instance());
    return *steps;
}

void VexlorTextSteps::step()
{
    Pool &pool = *m_pool;
    const qint64 now = pool.clock.elapsed();
    // What was drawn and is not laid out yet first, the latest drawn first; then the texts asked for
    // lately, the latest first.
    Pool::Entry *chosen = nullptr;
    bool shownPart = false;
    for (auto it = pool.entries.rbegin(); it != pool.entries.rend() && !chosen; ++it) {
        Pool::Entry &entry = **it;
        if (pool.isActive(entry, now) && entry.shownBottom >= entry.shownTop &&
            !entry.layout->isLaidOut(entry.shownTop, entry.shownBottom)) {
            chosen = &entry;
            shownPart = true;
        }
    }
    for (auto it = pool.entries.rbegin(); it != pool.entries.rend() && !chosen; ++it) {
        if (pool.isActive(**it, now))
            chosen = it->get();
    }
    if (!chosen)
        return;
    std::optional<VexlorTextLayout::Step> laid;
    if (shownPart)
        laid = chosen->layout->layOutMore(chosen->shownTop, chosen->shownBottom);
    if (!laid)
        laid = chosen->layout->layOutMore();
    // Those told may ask for texts and drop this one from the pool.
    const QString text = chosen->text;
    if (pool.hasStepsLeft())
        pool.timer.start();
    Q_EMIT laidOut(text, laid ? laid->grown : 0);
}

namespace {

bool onTheWindowThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The pool's layout of a long text, when this thread may use it.
VexlorTextSteps::Pool *stepsPool()
{
    return onTheWindowThread() ? &VexlorTextSteps::instance().pool() : nullptr;
}

// `text` laid out in lines as layOutLines lays it out; a long one on the window's thread is laid
// out once at each font, width, limit and elision, and its lines kept.
QList<Line> layoutLines(const QString &text, const QFont &font, qreal width, int maxLines,
                        Qt::TextElideMode elide = Qt::ElideRight)
{
    if (text.isEmpty())
        return {};
    VexlorTextSteps::Pool *pool = text.size() >= keptLinesLength ? stepsPool() : nullptr;
    if (!pool)
        return layOutLines(text, font, width, maxLines, elide);
    std::vector<VexlorTextSteps::Pool::Lines> &kept = pool->lines;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        if (it->width != width || it->maxLines != maxLines || it->elide != elide || it->text.size() != text.size() ||
            it->font != font)
            continue;
        if (it->text.constData() != text.constData() && it->text != text)
            continue;
        // The latest asked for last.
        std::rotate(std::prev(it.base()), it.base(), kept.end());
        return kept.back().lines;
    }
    ++pool->linesMade;
    QList<Line> lines = layOutLines(text, font, width, maxLines, elide);
    if (kept.size() >= keptLinesCount)
        kept.erase(kept.begin());
    kept.push_back({text, font, width, maxLines, elide, lines});
    return lines;
}

} // namespace

bool VexlorText::isStepped(const QString &text, std::optional<int> maxLines)
{
    return text.size() >= steppedLength && limitOf(maxLines) == 0;
}

qreal VexlorText::height(const QString &text, const QFont &font, qreal width, std::optional<int> maxLines)
{
    if (isStepped(text, maxLines) && !isAColumnsWidth(width))
        return heightFromLength(text, font, width);
    if (VexlorTextSteps::Pool *pool = isStepped(text, maxLines) ? stepsPool() : nullptr) {
        VexlorTextSteps::Pool::Entry &entry = pool->entry(text, font, width);
        const int height = entry.layout->height(entry.width);
        if (!entry.layout->isComplete())
            ++pool->estimates;
        pool->stepsLeft(entry);
        return std::max<qreal>(height, std::ceil(QFontMetricsF(font).lineSpacing()));
    }
    const int count = qMax(1, lineCount(text, font, width, maxLines));
    return std::ceil(count * QFontMetricsF(font).lineSpacing());
}

int VexlorText::lineCount(const QString &text, const QFont &font, qreal width, std::optional<int> maxLines)
{
    if (isStepped(text, maxLines) && !isAColumnsWidth(width))
        return int(std::lround(heightFromLength(text, font, width) / std::ceil(QFontMetricsF(font).lineSpacing())));
    if (VexlorTextSteps::Pool *pool = isStepped(text, maxLines) ? stepsPool() : nullptr) {
        VexlorTextSteps::Pool::Entry &entry = pool->entry(text, font, width);
        const int height = entry.layout->height(entry.width);
        const bool complete = entry.layout->isComplete();
        pool->stepsLeft(entry);
        if (complete)
            return entry.layout->lineCount();
        return std::max(1, int(std::lround(height / QFontMetricsF(font).lineSpacing())));
    }
    return int(layoutLines(text, font, width, limitOf(maxLines)).size());
}

qreal VexlorText::knownHeight(const QString &text, const QFont &font, qreal width)
{
    if (!isStepped(text, std::nullopt))
        return height(text, font, width, std::nullopt);
    VexlorTextSteps::Pool *pool = isAColumnsWidth(width) ? stepsPool() : nullptr;
    if (VexlorTextSteps::Pool::Entry *entry = pool ? pool->find(text, font, width) : nullptr)
        return std::max<qreal>(entry->layout->height(entry->width), std::ceil(QFontMetricsF(font).lineSpacing()));
    return heightFromLength(text, font, width);
}

bool VexlorText::isLaidOut(const QString &text, const QFont &font, qreal width)
{
    VexlorTextSteps::Pool *pool = isStepped(text, std::nullopt) ? stepsPool() : nullptr;
    if (!pool)
        return true;
    const VexlorTextSteps::Pool::Entry *entry = pool->find(text, font, width);
    return entry && entry->layout->isComplete();
}

bool VexlorText::hasStepsLeft()
{
    VexlorTextSteps::Pool *pool = stepsPool();
    return pool && pool->hasStepsLeft();
}

quint64 VexlorText::limitedLayoutsMade()
{
    VexlorTextSteps::Pool *pool = stepsPool();
    return pool ? pool->linesMade : 0;
}

quint64 VexlorText::estimatesGiven()
{
    VexlorTextSteps::Pool *pool = stepsPool();
    return pool ? pool->estimates : 0;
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
    // A text of a step's length and more takes its column's width, as its longest line mostly
    // would: measuring each of its lines unwrapped was one more layout of the whole text.
    if (text.size() >= steppedLength)
        return labelWidestColumn;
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
    if (VexlorTextSteps::Pool *pool = isStepped(text, maxLines) ? stepsPool() : nullptr) {
        VexlorTextSteps::Pool::Entry &entry = pool->entry(text, font, rect.width());
        entry.layout->layoutAt(entry.width);
        // The part of the text the paint shows, from its top: laid out before the rest.
        const QRectF clip =
            (painter.hasClipping() ? painter.clipBoundingRect().intersected(rect) : rect).translated(-rect.topLeft());
        entry.shownTop = clip.top();
        entry.shownBottom = clip.bottom();
        painter.save();
        painter.setFont(font);
        painter.translate(rect.topLeft());
        entry.layout->draw(painter, clip);
        painter.restore();
        pool->stepsLeft(entry);
        return;
    }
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

#include "moc_VexlorText.cpp"
