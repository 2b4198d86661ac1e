#include "VexlorOS/design/widgets/VexlorTranscriptBlocks.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorPainting.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/model/AccessibleText.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>

namespace vexlor {

namespace {

QVBoxLayout *wrap(QWidget *owner, QWidget *content, int horizontal, int vertical)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(horizontal, vertical, horizontal, vertical);
    layout->setSpacing(0);
    layout->addWidget(content);
    return layout;
}

// Texts inside that set no font of their own take the message font, following the text size.
void giveMessageFont(QWidget *block)
{
    block->setFont(VexlorTheme::instance().font(VexlorTypography::message));
    QObject::connect(&VexlorTheme::instance(), &VexlorTheme::changed, block, [block](VexlorTheme::Aspects aspects) {
        if (aspects & VexlorTheme::Aspect::textScale)
            block->setFont(VexlorTheme::instance().font(VexlorTypography::message));
    });
}

} // namespace

VexlorTranscriptColumn::VexlorTranscriptColumn(QWidget *content, QWidget *parent) : QWidget(parent), m_content(content)
{
    wrap(this, content, VexlorTranscriptMetrics::columnInset, 0);
}

VexlorAssistantBlock::VexlorAssistantBlock(QWidget *content, QWidget *parent) : QWidget(parent), m_content(content)
{
    giveMessageFont(this);
    content->setParent(this);
    QSizePolicy policy = content->sizePolicy();
    policy.setHeightForWidth(content->hasHeightForWidth());
    setSizePolicy(policy);
}

QSize VexlorAssistantBlock::sizeHint() const
{
    return m_content->sizeHint();
}

QSize VexlorAssistantBlock::minimumSizeHint() const
{
    return m_content->minimumSizeHint();
}

bool VexlorAssistantBlock::hasHeightForWidth() const
{
    return m_content->hasHeightForWidth();
}

int VexlorAssistantBlock::heightForWidth(int width) const
{
    return m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : m_content->sizeHint().height();
}

bool VexlorAssistantBlock::event(QEvent *event)
{
    // The content asks for a new size (its text changed): so does the block, from what holds it.
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::event(event);
}

void VexlorAssistantBlock::resizeEvent(QResizeEvent *)
{
    m_content->setGeometry(rect());
}

void VexlorAssistantBlock::showEvent(QShowEvent *)
{
    // A reused row comes back at the same size, without a resize.
    m_content->setGeometry(rect());
}

VexlorUserBubble::VexlorUserBubble(QWidget *content, QWidget *parent) : QWidget(parent), m_content(content)
{
    giveMessageFont(this);
    content->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] { update(); });
}

int VexlorUserBubble::bubbleWidth(int width) const
{
    const int padding = 2 * VexlorTranscriptMetrics::bubblePaddingX;
    return std::clamp(m_content->sizeHint().width() + padding, padding, std::max(padding, width));
}

int VexlorUserBubble::heightForWidth(int width) const
{
    const int inner = bubbleWidth(width) - 2 * VexlorTranscriptMetrics::bubblePaddingX;
    const int content =
        m_content->hasHeightForWidth() ? m_content->heightForWidth(inner) : m_content->sizeHint().height();
    return content + 2 * VexlorTranscriptMetrics::bubblePaddingY;
}

QSize VexlorUserBubble::sizeHint() const
{
    const QSize content = m_content->sizeHint();
    return {content.width() + 2 * VexlorTranscriptMetrics::bubblePaddingX,
            content.height() + 2 * VexlorTranscriptMetrics::bubblePaddingY};
}

QSize VexlorUserBubble::minimumSizeHint() const
{
    return {2 * VexlorTranscriptMetrics::bubblePaddingX, 2 * VexlorTranscriptMetrics::bubblePaddingY};
}

QRect VexlorUserBubble::bubbleRect() const
{
    const int w = bubbleWidth(width());
    // Trailing edge: the right one, or the left one in a right-to-left layout.
    return QStyle::visualRect(layoutDirection(), rect(), QRect(width() - w, 0, w, height()));
}

void VexlorUserBubble::place()
{
    m_content->setGeometry(
        bubbleRect().adjusted(VexlorTranscriptMetrics::bubblePaddingX, VexlorTranscriptMetrics::bubblePaddingY,
                              -VexlorTranscriptMetrics::bubblePaddingX, -VexlorTranscriptMetrics::bubblePaddingY));
}

bool VexlorUserBubble::event(QEvent *event)
{
    // The content asks for a new size (its text changed): measure and place it again.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
        update();
    }
    return QWidget::event(event);
}

void VexlorUserBubble::resizeEvent(QResizeEvent *)
{
    place();
}

void VexlorUserBubble::showEvent(QShowEvent *)
{
    // A content that changed while the bubble was off screen asked nobody for a new size (Qt only
    // tells a visible parent), and a reused row comes back at the same size, without a resize: the
    // content would keep the width of the text it showed before, one letter of "ok" per line.
    place();
}

void VexlorUserBubble::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(bubbleRect()), VexlorTranscriptMetrics::bubbleCornerRadius,
                          VexlorTranscriptMetrics::bubbleCornerRadius);
    painter.fillPath(bubble, VexlorTheme::instance().color(VexlorColorTokens::fillQuiet));
    // Along the bubble's own edge, inside its padding: the text never moves for it.
    VexlorPainting::focusRing(painter, QRectF(bubbleRect()), VexlorTranscriptMetrics::bubbleCornerRadius,
                              m_showsFocusRing, VexlorColorTokens::fillQuiet);
}

void VexlorUserBubble::setShowsFocusRing(bool shows)
{
    if (shows == m_showsFocusRing)
        return;
    m_showsFocusRing = shows;
    update();
}

VexlorTranscriptNotice::VexlorTranscriptNotice(const QString &text, QWidget *parent)
    : QWidget(parent), m_label(new VexlorLabel(text, VexlorTypography::caption))
{
    m_label->setColor(VexlorColorTokens::textTertiary);
    m_label->setAlignment(Qt::AlignLeft);
    wrap(this, m_label, 0, 0);
    setAccessibleName(boundedWholeText(text));
}

void VexlorTranscriptNotice::setText(const QString &text)
{
    m_label->setText(text);
    setAccessibleName(boundedWholeText(text));
}

VexlorAgentCard::VexlorAgentCard(QWidget *content, QWidget *parent) : QWidget(parent), m_content(content)
{
    wrap(this, content, VexlorSpacing::md, VexlorSpacing::md);
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] { update(); });
}

void VexlorAgentCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VexlorTheme &theme = VexlorTheme::instance();
    // The hairline is centred on the card's edge: half of it lies outside the fill, so the shape
    // sits a quarter point inside the widget to keep the whole line visible.
    const qreal half = VexlorHairline::width / 2;
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), VexlorRadius::md, VexlorRadius::md);
    painter.fillPath(card, theme.color(VexlorColorTokens::fillCard));
    painter.strokePath(card, QPen(theme.color(VexlorColorTokens::separator), VexlorHairline::width));
    VexlorPainting::focusRing(painter, rect(), VexlorRadius::md, m_focused);
}

void VexlorAgentCard::setFocused(bool focused)
{
    if (focused == m_focused)
        return;
    m_focused = focused;
    update();
}

} // namespace vexlor

#include "moc_VexlorTranscriptBlocks.cpp"
