#include "VexlorOS/design/widgets/VexlorLabel.h"

#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/design/widgets/VexlorText.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"

#include <QPainter>

#include <cmath>

namespace vexlor {

VexlorLabel::VexlorLabel(const QString &text, VexlorFontToken font, VexlorColor color, QWidget *parent, Role role)
    : QWidget(parent), m_font(font), m_color(color)
{
    installVexlorAccessibility();
    // Before the text: naming the label while assistive tools listen makes its interface, and the
    // interface keeps the role it was made with.
    setProperty("vexlorAccessibleKind", role == Role::heading ? QStringLiteral("heading") : QStringLiteral("label"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setText(text);
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this](VexlorTheme::Aspects aspects) {
        if (aspects & VexlorTheme::Aspect::textScale)
            updateGeometry();
        update();
    });
}

void VexlorLabel::setText(const QString &text)
{
    if (text == m_text && !text.isNull())
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void VexlorLabel::setFontToken(VexlorFontToken font)
{
    m_font = font;
    m_fixedFont.reset();
    updateGeometry();
    update();
}

void VexlorLabel::setFixedFont(double pixelSize, VexlorFontWeight weight)
{
    m_fixedFont = std::pair{pixelSize, weight};
    updateGeometry();
    update();
}

void VexlorLabel::setColor(VexlorColor color)
{
    m_color = color;
    update();
}

void VexlorLabel::setOpacity(double opacity)
{
    m_opacity = opacity;
    update();
}

void VexlorLabel::setLineLimit(std::optional<int> lines)
{
    if (lines == m_lineLimit)
        return;
    m_lineLimit = lines;
    updateGeometry();
    update();
}

void VexlorLabel::setAlignment(Qt::Alignment horizontal)
{
    m_alignment = horizontal;
    update();
}

void VexlorLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elide = mode;
    update();
}

QFont VexlorLabel::currentFont() const
{
    if (m_fixedFont)
        return VexlorTheme::fixedFont(m_fixedFont->first, m_fixedFont->second);
    return VexlorTheme::instance().font(m_font);
}

int VexlorLabel::visibleLineCount() const
{
    return VexlorText::lineCount(m_text, currentFont(), contentsRect().width(), m_lineLimit);
}

QSize VexlorLabel::sizeHint() const
{
    const QFont font = currentFont();
    const int width = int(std::ceil(VexlorText::naturalWidth(m_text, font)));
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), heightForWidth(width + m.left() + m.right()));
}

QSize VexlorLabel::minimumSizeHint() const
{
    // Wrapping text can shrink to any width; it asks for its height through heightForWidth.
    const QMargins m = contentsMargins();
    return QSize(m.left() + m.right(),
                 int(std::ceil(QFontMetricsF(currentFont()).lineSpacing())) + m.top() + m.bottom());
}

int VexlorLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    return int(VexlorText::height(m_text, currentFont(), width - m.left() - m.right(), m_lineLimit)) + m.top() +
           m.bottom();
}

void VexlorLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(VexlorTheme::instance().color(m_color, m_opacity));
    VexlorText::draw(painter, contentsRect(), m_text, currentFont(), m_lineLimit, m_alignment, m_elide);
}

} // namespace vexlor

#include "moc_VexlorLabel.cpp"
