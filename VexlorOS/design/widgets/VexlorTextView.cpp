#include "VexlorOS/design/widgets/VexlorTextView.h"

#include "VexlorOS/design/widgets/VexlorPainting.h"
#include "VexlorOS/design/widgets/VexlorTextViewAccessible.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/platform/ui/VexlorURLOpener.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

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

// How far a link's focus ring stands out from its text on either side, and its corners: a line of
// text is lower than any control, and a control's rounding would make it a pill.
constexpr int linkRingOutset = 2;
constexpr qreal linkRingRadius = 4;

} // namespace

VexlorTextView::VexlorTextView(QWidget *parent)
    : QWidget(parent), m_layout(std::make_shared<VexlorTextLayout>()), m_onOpenURL(openWithDesktop)
{
    installTextViewAccessibility();
    // A Tab stop only while the text has a link (findLinks).
    setFocusPolicy(Qt::NoFocus);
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
    const bool sameRuns = text.runs == m_text.runs;
    m_text = text;
    if (!sameRuns)
        findLinks();
    sync(newLayout);
}

void VexlorTextView::findLinks()
{
    // A link's runs are apart where its styles change ("[a **b**](…)"): one link for all of them.
    std::vector<Link> links;
    for (const StyledRun &run : m_text.runs) {
        if (run.link.isEmpty() || !isOpenableLink(QUrl(run.link)))
            continue;
        if (!links.empty() && links.back().url == run.link && links.back().start + links.back().length == run.start)
            links.back().length += run.length;
        else
            links.push_back({run.start, run.length, run.link});
    }
    if (links == m_links)
        return;
    m_links = std::move(links);
    // The keyboard stays on the link of the same place, or the last one left.
    if (m_currentLink >= int(m_links.size()))
        m_currentLink = int(m_links.size()) - 1;
    if (m_links.empty())
        m_currentLink = -1;
    setFocusPolicy(m_links.empty() ? Qt::NoFocus : Qt::TabFocus);
    update();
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
    if (hasFocus())
        for (const QRect &line : linkRects(m_currentLink))
            VexlorPainting::focusRing(painter, line, linkRingRadius, true);
}

std::vector<QRect> VexlorTextView::linkRects(int index) const
{
    std::vector<QRect> rects;
    if (index < 0 || index >= int(m_links.size()))
        return rects;
    m_layout->layoutAt(width());
    const Link &link = m_links[size_t(index)];
    for (const QRectF &line : m_layout->rangeRects(link.start, link.start + link.length)) {
        const QRect ringed = line.toAlignedRect().adjusted(-linkRingOutset, 0, linkRingOutset, 0).intersected(rect());
        if (!ringed.isEmpty())
            rects.push_back(ringed);
    }
    return rects;
}

QRect VexlorTextView::keyboardPart() const
{
    QRect part;
    if (hasFocus())
        for (const QRect &line : linkRects(m_currentLink))
            part = part.united(line);
    return part;
}

void VexlorTextView::focusLink(int index)
{
    if (index < 0 || index >= int(m_links.size()))
        return;
    if (!hasFocus()) {
        // Taking the focus keeps the link the keyboard is on (focusInEvent).
        m_currentLink = index;
        setFocus(Qt::OtherFocusReason);
        return;
    }
    showCurrentLink(index);
}

void VexlorTextView::openLink(int index)
{
    if (index >= 0 && index < int(m_links.size()))
        open(QUrl(m_links[size_t(index)].url));
}

void VexlorTextView::open(const QUrl &url)
{
    if (isOpenableLink(url) && m_onOpenURL)
        m_onOpenURL(url);
}

void VexlorTextView::showCurrentLink(int index, bool reveal)
{
    m_currentLink = index;
    update();
    if (reveal)
        VexlorKeyboardFocusInView::keyboardPartMoved(this);
    if (!QAccessible::isActive())
        return;
    // Qt tells assistive technologies that the view took the focus once this returns: the link is
    // told after it, so that the link is what they hold focused.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<VexlorTextView>(this), index] {
            if (self && self->hasFocus() && self->m_currentLink == index)
                announceFocusedLink(self, index);
        },
        Qt::QueuedConnection);
}

void VexlorTextView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    if (m_links.empty())
        return;
    // Tab comes in on the first link, Shift+Tab on the last; the focus coming back (the window
    // active again, a menu closed, a reader's own move) finds the link it left, and only coming
    // back leaves the view where the user scrolled it meanwhile.
    // Shift+Tab takes the last link also into a text the keyboard has not been in yet.
    const Qt::FocusReason reason = event->reason();
    int index = m_currentLink;
    if (reason == Qt::TabFocusReason)
        index = 0;
    else if (reason == Qt::BacktabFocusReason)
        index = int(m_links.size()) - 1;
    else if (index < 0)
        index = 0;
    showCurrentLink(index, reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason);
}

void VexlorTextView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

bool VexlorTextView::focusNextPrevChild(bool next)
{
    // From link to link before the focus goes on.
    const int to = m_currentLink + (next ? 1 : -1);
    if (hasFocus() && m_currentLink >= 0 && to >= 0 && to < int(m_links.size())) {
        showCurrentLink(to);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void VexlorTextView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool opens = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    if (opens && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && m_currentLink >= 0) {
        openLink(m_currentLink);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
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
    if (anchorAt(event->position().toPoint()) == pressed)
        open(QUrl(pressed));
}

} // namespace vexlor

#include "moc_VexlorTextView.cpp"
