#include "VexlorOS/design/widgets/VexlorLabel.h"

#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/design/widgets/VexlorText.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/model/AccessibleText.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <utility>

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
    setAccessibleName(boundedWholeText(text));
    followSteps();
    updateGeometry();
    update();
}

void VexlorLabel::followSteps()
{
    const bool stepped = VexlorText::isStepped(m_text, m_lineLimit);
    if (!stepped) {
        QObject::disconnect(std::exchange(m_steps, {}));
        return;
    }
    if (m_steps)
        return;
    m_steps =
        connect(&VexlorTextSteps::instance(), &VexlorTextSteps::laidOut, this, [this](const QString &text, int grown) {
            if (text.size() != m_text.size() || text != m_text)
                return;
            // What the step laid out is drawn; a corrected height is asked for again, by every box
            // around the label that keeps the height it had (a box keeps its items' heights until
            // they say they changed).
            if (grown != 0) {
                for (QWidget *box = this; box && !box->isWindow(); box = box->parentWidget())
                    box->updateGeometry();
            }
            update();
        });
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
    followSteps();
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
    const int hinted = width + m.left() + m.right();
    // A text laid out in steps is laid out at the widths it is shown at only: its size hint takes
    // the height known at its width now, without a layout of its own (before a box gives the label
    // its width, that width is none it is shown at).
    if (VexlorText::isStepped(m_text, m_lineLimit)) {
        if (this->width() <= 0)
            return QSize(hinted, minimumSizeHint().height());
        const qreal known = VexlorText::knownHeight(m_text, font, this->width() - m.left() - m.right());
        return QSize(hinted, int(std::ceil(known)) + m.top() + m.bottom());
    }
    return QSize(hinted, heightForWidth(hinted));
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

void VexlorLabel::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // A text laid out in steps draws, and lays out first, what the paint shows.
    if (VexlorText::isStepped(m_text, m_lineLimit))
        painter.setClipRect(event->rect());
    painter.setPen(VexlorTheme::instance().color(m_color, m_opacity));
    VexlorText::draw(painter, contentsRect(), m_text, currentFont(), m_lineLimit, m_alignment, m_elide);
}

} // namespace vexlor

#include "moc_VexlorLabel.cpp"
