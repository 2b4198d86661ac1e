/*
 * Builds and paints one line of the sidebar from small parts: symbols that can turn, text with
 * equal digit cells, and the row that lays them out. A row makes its parts once, from its Look,
 * and the setters later change only parts that exist, so a recycled row keeps its structure. The
 * symbols and the tabular text look up their colour while painting, so a theme change needs only a
 * repaint. Presses on the row's built-in parts fall through to the row itself.
 */
#include "VexlorOS/shell/SidebarRow.h"

#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorStatusDot.h"
#include "VexlorOS/design/widgets/VexlorSymbol.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/model/AccessibleText.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace Qt::StringLiterals;

namespace vexlor {

// Without a given box a 12 pixel symbol sits in a 16 pixel square. The box stays fixed, so a new
// name or rotation never moves the row's layout.
SidebarSymbolView::SidebarSymbolView(const QString &name, int pixelSize, VexlorColor color, QWidget *parent,
                                     std::optional<int> box)
    : QWidget(parent), m_name(name), m_pixelSize(pixelSize), m_box(box.value_or(pixelSize + 4)), m_color(color)
{
    setFixedSize(m_box, m_box);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] { update(); });
}

void SidebarSymbolView::setName(const QString &name)
{
    m_name = name;
    update();
}

void SidebarSymbolView::setRotation(int degrees)
{
    if (degrees == m_rotation)
        return;
    m_rotation = degrees;
    update();
}

void SidebarSymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap pixmap =
        VexlorSymbol::pixmap(m_name, m_pixelSize, VexlorTheme::instance().color(m_color), devicePixelRatioF());
    // Turning about the centre needs the origin there first. A 9 pixel chevron in its box of 12
    // has its origin at 6 and is drawn from -4.5, which leaves 1.5 on each side; at 90 degrees
    // clockwise it points down.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(m_rotation);
    painter.drawPixmap(QPointF(-m_pixelSize / 2.0, -m_pixelSize / 2.0), pixmap);
}

SidebarTabularText::SidebarTabularText(int pixelSize, VexlorColor color, QWidget *parent)
    : QWidget(parent), m_pixelSize(pixelSize), m_color(color)
{
    // The width follows sizeHint() exactly, so the layout gives this text no spare room.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] { update(); });
}

void SidebarTabularText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    // The width may change with the text, so the layout is asked again; the repaint covers a text
    // of equal width, such as "12m" after "11m".
    updateGeometry();
    update();
}

// Hides QWidget::font(). Measuring and painting both take the font from here, so that their widths
// agree.
QFont SidebarTabularText::font() const
{
    return VexlorTheme::fixedFont(m_pixelSize, VexlorFontWeight::regular);
}

qreal SidebarTabularText::digitCell() const
{
    const QFontMetricsF metrics(font());
    qreal widest = 0;
    for (char16_t digit = u'0'; digit <= u'9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QChar(digit)));
    return widest;
}

// With a digit cell of 7 and an "m" of 10, "11m" and "48m" both take 24.
qreal SidebarTabularText::textWidth() const
{
    const QFontMetricsF metrics(font());
    const qreal cell = digitCell();
    qreal width = 0;
    for (const QChar ch : m_text)
        width += ch.isDigit() ? cell : metrics.horizontalAdvance(ch);
    return width;
}

QSize SidebarTabularText::sizeHint() const
{
    // Rounded up, so that a fraction of a pixel does not cut the text.
    return {int(std::ceil(textWidth())), int(std::ceil(QFontMetricsF(font()).height()))};
}

void SidebarTabularText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFont f = font();
    painter.setFont(f);
    painter.setPen(VexlorTheme::instance().color(m_color));
    const QFontMetricsF metrics(f);
    const qreal cell = digitCell();
    qreal x = width() - textWidth(); // trailing-aligned
    // drawText() at a point takes the baseline, not the top. In a height of 20, a line of 14 with
    // an ascent of 11 starts at 3 and has its baseline at 14.
    const qreal baseline = (height() - metrics.height()) / 2.0 + metrics.ascent();
    for (const QChar ch : m_text) {
        const qreal advance = metrics.horizontalAdvance(ch);
        if (ch.isDigit()) {
            // A digit 5 wide in a cell of 7 starts 1 further in, yet x moves on by the whole cell.
            // These steps must match textWidth(), or the text would miss the trailing edge.
            painter.drawText(QPointF(x + (cell - advance) / 2.0, baseline), QString(ch));
            x += cell;
        } else {
            painter.drawText(QPointF(x, baseline), QString(ch));
            x += advance;
        }
    }
}

// Parts are added in reading order, and those the Look leaves out stay null.
SidebarRow::SidebarRow(const QString &title, Look look, std::function<void()> action, QWidget *parent)
    : VexlorButtonBase(VexlorPressStyle::rowPress, parent)
{
    setAction(std::move(action));
    setAccessibleName(boundedText(title));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8 + look.leadingIndent, 4, 8, 4);
    // Closer with a chevron, so that it sits 4 from the folder; the 2 added after the symbol bring
    // the folder's distance from the name back to 6.
    layout->setSpacing(look.disclosure ? 4 : 6);
    if (look.disclosure) {
        m_disclosure = new SidebarSymbolView(u"chevron.right"_s, disclosurePixels, VexlorColorTokens::textTertiary,
                                             this, disclosureBox);
        layout->addWidget(m_disclosure);
    }
    if (look.symbol) {
        m_symbol = new SidebarSymbolView(*look.symbol, 12, VexlorColorTokens::textSecondary, this);
        layout->addWidget(m_symbol);
        if (look.disclosure)
            layout->addSpacing(2); // the folder keeps its usual distance from the name
    }
    if (look.dot) {
        m_dot = new VexlorStatusDot(*look.dot, this);
        m_dot->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(m_dot);
    }
    m_title = new VexlorLabel(title, VexlorTypography::body, look.titleColor, this);
    m_title->setFixedFont(look.titlePixels, VexlorFontWeight::regular);
    m_title->setLineLimit(1);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The title alone stretches, which pushes what follows to the trailing edge.
    layout->addWidget(m_title, 1, Qt::AlignVCenter);
    // An empty text still makes the widget, while nullopt does not: a row built before its text is
    // known passes an empty one and fills it through setTrailingText().
    if (look.trailing) {
        m_trailing = new SidebarTabularText(11, VexlorColorTokens::textTertiary, this);
        m_trailing->setText(*look.trailing);
        m_trailing->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(m_trailing);
    }
}

QString SidebarRow::title() const
{
    return m_title->text();
}

// Also replaces the accessible name, so a caller with a fuller one must set it after this call.
void SidebarRow::setTitle(const QString &title)
{
    m_title->setText(title);
    setAccessibleName(boundedText(title));
}

void SidebarRow::setTrailingText(const QString &text)
{
    if (m_trailing)
        m_trailing->setText(text);
}

void SidebarRow::setOpen(bool open)
{
    if (!m_disclosure)
        return;
    m_disclosure->setRotation(open ? 90 : 0);
    // The turned arrow shows whether the row's contents show; a reader hears it as expanded.
    setVexlorAccessibleExpanded(this, open);
}

void SidebarRow::setStatus(VexlorStatusKind status)
{
    if (m_dot)
        m_dot->setStatus(status);
}

void SidebarRow::setSelected(bool selected)
{
    // The highlight shows which conversation the window holds; a reader hears it as selected.
    setVexlorAccessibleSelected(this, selected);
    // The accessible state is set before this return, so a new row told it is unselected reports
    // that too. The Look's title colour lasts until the first real change; from then on the two
    // colours below take turns.
    if (selected == m_selected)
        return;
    m_selected = selected;
    m_title->setColor(selected ? VexlorColorTokens::textPrimary : VexlorColorTokens::textSecondary);
    update();
}

void SidebarRow::addTrailingWidget(QWidget *widget)
{
    // The constructor always installs a QHBoxLayout, which the cast relies on. The widget lands
    // after the trailing text, if there is one.
    static_cast<QHBoxLayout *>(layout())->addWidget(widget);
}

// Shared by the highlight and the focus ring. A row of 200 by 26 gives 196 by 24 at (2, 1), so the
// highlights of touching rows stay 2 apart.
QRectF SidebarRow::highlightRect() const
{
    return QRectF(rect()).adjusted(2, 1, -2, -1);
}

void SidebarRow::paintEvent(QPaintEvent *event)
{
    // The highlight goes down first, beneath what the base class paints and the child widgets. Its
    // painter ends with this block, since Qt allows only one active painter on a widget at a time.
    if (m_selected) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(highlightRect(), highlightRadius, highlightRadius);
        painter.fillPath(shape, VexlorTheme::instance().color(VexlorColorTokens::fillHighlight));
    }
    VexlorButtonBase::paintEvent(event);
}

void SidebarRow::paintFocusRing(QPainter &painter) const
{
    // Along the selection highlight, so a focused selected row shows both in one shape.
    VexlorPainting::focusRing(painter, highlightRect(), highlightRadius, true);
}

} // namespace vexlor

#include "moc_SidebarRow.cpp"
