#include "VexlorOS/shell/SidebarRow.h"

#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorStatusDot.h"
#include "VexlorOS/design/widgets/VexlorSymbol.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace vexlor {

SidebarSymbolView::SidebarSymbolView(const QString &name, int pixelSize, VexlorColor color, QWidget *parent)
    : QWidget(parent), m_name(name), m_pixelSize(pixelSize), m_box(pixelSize + 4), m_color(color)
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
    m_rotation = degrees;
    update();
}

void SidebarSymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap pixmap =
        VexlorSymbol::pixmap(m_name, m_pixelSize, VexlorTheme::instance().color(m_color), devicePixelRatioF());
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(m_rotation);
    painter.drawPixmap(QPointF(-m_pixelSize / 2.0, -m_pixelSize / 2.0), pixmap);
}

SidebarRow::SidebarRow(const QString &title, Look look, std::function<void()> action, QWidget *parent)
    : VexlorButtonBase(VexlorPressStyle::rowPress, parent)
{
    setAction(std::move(action));
    setAccessibleName(title);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8 + look.leadingIndent, 4, 8, 4);
    layout->setSpacing(6);
    if (look.symbol) {
        m_symbol = new SidebarSymbolView(*look.symbol, 12, VexlorColorTokens::textSecondary, this);
        layout->addWidget(m_symbol);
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
    layout->addWidget(m_title, 1, Qt::AlignVCenter);
    if (look.trailing) {
        m_trailing = new VexlorLabel(*look.trailing, VexlorTypography::caption, VexlorColorTokens::textTertiary, this);
        m_trailing->setFixedFont(11, VexlorFontWeight::regular);
        m_trailing->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(m_trailing);
    }
}

QString SidebarRow::title() const
{
    return m_title->text();
}

void SidebarRow::setTitle(const QString &title)
{
    m_title->setText(title);
    setAccessibleName(title);
}

void SidebarRow::setTrailingText(const QString &text)
{
    if (m_trailing)
        m_trailing->setText(text);
}

void SidebarRow::setStatus(VexlorStatusKind status)
{
    if (m_dot)
        m_dot->setStatus(status);
}

void SidebarRow::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    m_title->setColor(selected ? VexlorColorTokens::textPrimary : VexlorColorTokens::textSecondary);
    update();
}

void SidebarRow::addTrailingWidget(QWidget *widget)
{
    static_cast<QHBoxLayout *>(layout())->addWidget(widget);
}

void SidebarRow::paintEvent(QPaintEvent *event)
{
    if (m_selected) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 6, 6);
        painter.fillPath(shape, VexlorTheme::instance().color(VexlorColorTokens::fillHighlight));
    }
    VexlorButtonBase::paintEvent(event);
}

} // namespace vexlor
