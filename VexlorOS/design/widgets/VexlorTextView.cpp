#include "VexlorOS/design/widgets/VexlorTextView.h"

#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/platform/ui/VexlorURLOpener.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace vexlor {

namespace {

// The default opener: web pages and mail links, each as the platform helper hands it over.
void openWithDesktop(const QUrl &url)
{
    openMessageLink(url);
}

// How long a text not laid out yet may be for its size hint to lay it out on its unwrapped lines.
constexpr qsizetype shortText = 4096;

} // namespace

VexlorTextView::VexlorTextView(QWidget *parent)
    : QWidget(parent), m_layout(std::make_shared<VexlorTextLayout>()), m_onOpenURL(openWithDesktop)
{
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this](VexlorTheme::Aspects aspects) {
        // Formats carry the resolved link colour and the scaled font: the layout builds them again.
        if (aspects & (VexlorTheme::Aspect::colors | VexlorTheme::Aspect::textScale))
            sync(false);
        update();
    });
    sync(true);
}

VexlorTextView::~VexlorTextView() = default;

bool VexlorTextView::isOpenableLink(const QUrl &url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme();
    if (scheme == QStringLiteral("mailto"))
        return !url.path().isEmpty();
    return (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) && !url.host().isEmpty();
}

void VexlorTextView::setStyledText(const StyledText &text)
{
    setStyledText(text, nullptr);
}

void VexlorTextView::setStyledText(const StyledText &text, std::shared_ptr<VexlorTextLayout> layout)
{
    bool newLayout = false;
    if (layout && layout != m_layout) {
        m_layout = std::move(layout);
        m_sharedLayout = true;
        newLayout = true;
    } else if (!layout && m_sharedLayout) {
        // Back to a layout of its own: the shared one belongs to another row now.
        m_layout = std::make_shared<VexlorTextLayout>();
        m_sharedLayout = false;
        newLayout = true;
    }
    if (!newLayout && text == m_text)
        return;
    m_text = text;
    sync(newLayout);
}

void VexlorTextView::setPlainText(const QString &text)
{
    setStyledText(StyledText{text, {}});
}

void VexlorTextView::setFontToken(VexlorFontToken font)
{
    if (font == m_font)
        return;
    m_font = font;
    sync(false);
}

void VexlorTextView::setColor(VexlorColor color)
{
    m_color = color;
    update();
}

void VexlorTextView::sync(bool wholeChanged)
{
    // Whether the layout still holds what this view drew last: a sharer (the list measuring the
    // row) may have brought it to the new text already.
    const bool drawnHere = !wholeChanged && m_layout->revision() == m_seenRevision;
    // Text added at the end can only change the line the old text ended on and what follows it:
    // the lines above keep their breaks. A streamed message repaints those lines, not all of it.
    const int changedFrom = drawnHere ? lineTop(m_layout->text().text.size() - 1) : 0;
    const VexlorTextLayout::Change change = m_layout->show(m_text, m_font);
    m_seenRevision = m_layout->revision();
    if (change == VexlorTextLayout::Change::rebuilt)
        ++m_rebuilds;
    if (change == VexlorTextLayout::Change::none && drawnHere)
        return;
    updateGeometry();
    if (change == VexlorTextLayout::Change::appended && drawnHere)
        update(QRect(0, changedFrom, width(), std::max(0, height() - changedFrom)));
    else
        update();
}

int VexlorTextView::lineTop(qsizetype position) const
{
    // Only a text laid out at the shown width tells where its lines are on screen.
    if (position < 0 || m_layout->laidOutWidth() != width())
        return 0;
    return std::max(0, int(std::floor(m_layout->lineHolding(position).rect.top())));
}

int VexlorTextView::heightForWidth(int width) const
{
    return m_layout->height(width);
}

QSize VexlorTextView::sizeHint() const
{
    // The unwrapped width: one-word bubbles size to their text.
    const int natural = int(std::ceil(m_layout->naturalWidth()));
    // Layouts read the height through heightForWidth; here the width the text is laid out at
    // serves, so asking for a hint never lays a long text out at another width. A text not laid
    // out yet is measured on its unwrapped lines only while it is short.
    const int laidOut = m_layout->laidOutWidth();
    if (laidOut > 0)
        return {natural, heightForWidth(laidOut)};
    return {natural, m_text.text.size() <= shortText ? heightForWidth(natural) : 0};
}

QSize VexlorTextView::minimumSizeHint() const
{
    return {0, 0};
}

void VexlorTextView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    update();
}

void VexlorTextView::paintEvent(QPaintEvent *event)
{
    m_layout->layoutAt(width());
    QPainter painter(this);
    painter.setClipRect(event->rect());
    painter.setPen(VexlorTheme::instance().color(m_color));
    m_layout->draw(painter, event->rect());
}

QString VexlorTextView::anchorAt(const QPoint &point) const
{
    m_layout->layoutAt(width());
    return m_layout->anchorAt(point);
}

void VexlorTextView::mousePressEvent(QMouseEvent *event)
{
    m_pressedAnchor = event->button() == Qt::LeftButton ? anchorAt(event->position().toPoint()) : QString();
    if (m_pressedAnchor.isEmpty())
        event->ignore();
}

void VexlorTextView::mouseMoveEvent(QMouseEvent *event)
{
    const bool overLink = isOpenableLink(QUrl(anchorAt(event->position().toPoint())));
    if (overLink)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    event->ignore();
}

void VexlorTextView::mouseReleaseEvent(QMouseEvent *event)
{
    const QString pressed = std::exchange(m_pressedAnchor, QString());
    if (event->button() != Qt::LeftButton || pressed.isEmpty()) {
        event->ignore();
        return;
    }
    // A click opens the link it started and ended on; the text decides nothing else.
    if (anchorAt(event->position().toPoint()) != pressed)
        return;
    const QUrl url(pressed);
    if (isOpenableLink(url) && m_onOpenURL)
        m_onOpenURL(url);
}

} // namespace vexlor

#include "moc_VexlorTextView.cpp"
