#include "VexlorOS/design/widgets/VexlorKeyboardFocusInView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWidget>

namespace vexlor {

namespace {

// Sent to a control whose keyboard part moved (keyboardPartMoved).
QEvent::Type partMovedEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

bool isModifierOnly(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_CapsLock || key == Qt::Key_unknown;
}

} // namespace

VexlorKeyboardFocusInView::VexlorKeyboardFocusInView(QAbstractScrollArea *area, std::function<void(QWidget *)> reveal)
    : QObject(area), m_area(area), m_viewport(area->viewport()), m_reveal(std::move(reveal))
{
    m_focusChanges = connect(qApp, &QApplication::focusChanged, this,
                             [this](QWidget *old, QWidget *now) { focusChanged(old, now); });
    // The user's own scrolling: the wheel over the view, the bar dragged or clicked, the page keys.
    area->viewport()->installEventFilter(this);
    for (QScrollBar *bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
        connect(bar, &QAbstractSlider::actionTriggered, this, [this] { letGo(); });
    if (QWidget *focus = QApplication::focusWidget())
        watch(focus);
}

// Widgets of the area pass the focus on while it is being destroyed: nothing is watched then.
VexlorKeyboardFocusInView::~VexlorKeyboardFocusInView()
{
    disconnect(m_focusChanges);
    unwatch();
}

bool VexlorKeyboardFocusInView::wholeInView(const QAbstractScrollArea *area, const QWidget *widget)
{
    const QWidget *viewport = area->viewport();
    return viewport && viewport->rect().contains(QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size()));
}

QRect VexlorKeyboardFocusInView::keyboardRect(const QWidget *focus)
{
    const auto *parts = dynamic_cast<const VexlorKeyboardPart *>(focus);
    const QRect part = parts ? parts->keyboardPart() : QRect();
    return part.isEmpty() ? focus->rect() : part;
}

void VexlorKeyboardFocusInView::keyboardPartMoved(QWidget *control)
{
    QEvent moved(partMovedEvent());
    QCoreApplication::sendEvent(control, &moved);
}

QWidget *VexlorKeyboardFocusInView::ringSurface(QWidget *focus, const QWidget *within)
{
    QWidget *shown = focus;
    for (QWidget *up = focus->parentWidget(); up && up != within; up = up->parentWidget())
        if (up->focusProxy() == focus || up->property("vexlorAccessibleKind") == QLatin1String("focusFrame"))
            shown = up;
    return shown;
}

void VexlorKeyboardFocusInView::letGo()
{
    m_kept.clear();
}

void VexlorKeyboardFocusInView::focusChanged(QWidget *old, QWidget *now)
{
    watch(now);
    if (!now || !m_watched) {
        letGo();
        return;
    }
    // A click put it there (it stays under the pointer), or the window came back to the front (the
    // user left the view where they scrolled it): nothing to keep. Else the keyboard, or a screen
    // handing the focus on, put it there.
    if (!old || QApplication::mouseButtons() != Qt::NoButton)
        letGo();
    else
        keep(now);
}

void VexlorKeyboardFocusInView::watch(QWidget *focus)
{
    if (focus == m_watched)
        return;
    unwatch();
    // The viewport as it was made: while the area goes, what is left of it is no scroll area to ask.
    QWidget *viewport = m_viewport;
    if (!focus || !viewport || !viewport->isAncestorOf(focus))
        return;
    m_watched = focus;
    for (QWidget *link = focus; link && link != viewport; link = link->parentWidget()) {
        link->installEventFilter(this);
        m_chain.append(link);
    }
}

void VexlorKeyboardFocusInView::unwatch()
{
    for (const QPointer<QWidget> &link : std::as_const(m_chain))
        if (link)
            link->removeEventFilter(this);
    m_chain.clear();
    m_watched.clear();
}

void VexlorKeyboardFocusInView::keep(QWidget *focus)
{
    m_kept = focus;
}

bool VexlorKeyboardFocusInView::eventFilter(QObject *watched, QEvent *event)
{
    // The keyboard went on to another part of the control: that part comes into view.
    if (event->type() == partMovedEvent()) {
        if (watched == m_watched) {
            keep(m_watched);
            schedule();
        }
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::KeyPress:
        // Seen before the control acts on it: what it does next is the keyboard's doing.
        if (watched == m_watched && !isModifierOnly(static_cast<QKeyEvent *>(event)->key()))
            keep(m_watched);
        break;
    case QEvent::Wheel:
        if (watched == m_viewport)
            letGo();
        break;
    case QEvent::MouseButtonPress:
        if (watched == m_watched)
            letGo();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::LayoutRequest:
        // Where it stands may have changed: the content around it laid out anew, the view resized.
        if (m_kept)
            schedule();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Once what is under way has settled: layouts that run one after the other in posted events move
// the control more than once, and the view is brought to where it ends.
void VexlorKeyboardFocusInView::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this, [this] { bringBack(); }, Qt::QueuedConnection);
}

void VexlorKeyboardFocusInView::bringBack()
{
    m_scheduled = false;
    QWidget *focus = m_kept;
    if (!focus || !m_viewport || focus != QApplication::focusWidget() || !focus->isVisible())
        return;
    // A control the keyboard moves about inside is in view when the part it is on is; neither is
    // under what lies over the view's top.
    const QRect shown = m_viewport->rect().adjusted(0, std::min(m_coveredTop, m_viewport->height() / 2), 0, 0);
    const QWidget *surface = dynamic_cast<const VexlorKeyboardPart *>(focus) ? focus : ringSurface(focus, m_viewport);
    const QRect part = surface == focus ? keyboardRect(focus) : surface->rect();
    const bool inView = shown.contains(QRect(surface->mapTo(m_viewport, part.topLeft()), part.size()));
    if (!inView)
        m_reveal(focus);
}

} // namespace vexlor
