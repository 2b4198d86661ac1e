#include "VexlorOS/design/widgets/VexlorScaffold.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorFocusHandoff.h"
#include "VexlorOS/design/widgets/VexlorKeyboardFocusInView.h"
#include "VexlorOS/design/widgets/VexlorPainting.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/model/AccessibleText.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vexlor {

VexlorCanvas::VexlorCanvas(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] { update(); });
}

void VexlorCanvas::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), VexlorTheme::instance().color(VexlorColorTokens::canvas));
}

VexlorScreenScaffold::VexlorScreenScaffold(const QString &title, const QString &screenId, QWidget *content,
                                           QWidget *parent)
    : VexlorCanvas(parent), m_content(content)
{
    setWindowTitle(boundedText(title, TextLines::one));
    setObjectName(screenId);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // Content that grows fills the screen; content that does not stays at the top-leading corner.
    grid->addWidget(content, 0, 0, Qt::Alignment());
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 0);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 1);
    // Growing content takes all the space; the spare row and column only take what small content
    // leaves (sharing the stretch would give growing content half the screen).
    const bool growsDown = content->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag;
    const bool growsAcross = content->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
    grid->setRowStretch(growsDown ? 0 : 1, 1);
    grid->setColumnStretch(growsAcross ? 0 : 1, 1);
}

void VexlorScreenScaffold::setTabOrderFollowsLayout(bool follows)
{
    m_ordersTabStops = follows;
    orderTabStops();
}

void VexlorScreenScaffold::orderTabStops()
{
    if (m_ordersTabStops)
        vexlorOrderTabStops(this);
}

bool VexlorScreenScaffold::focusNextPrevChild(bool next)
{
    // A control of the screen disabled or hidden under the focus hands it on inside the screen.
    if (vexlorCarryFocusOn(this))
        return true;
    orderTabStops();
    return VexlorCanvas::focusNextPrevChild(next);
}

void VexlorScreenScaffold::showEvent(QShowEvent *event)
{
    VexlorCanvas::showEvent(event);
    orderTabStops();
}

namespace {

void collectTabStops(QWidget *widget, QList<QWidget *> &stops);

void visit(QWidget *w, QList<QWidget *> &stops, QSet<QWidget *> &seen)
{
    if (!w || w->isWindow() || seen.contains(w))
        return;
    seen.insert(w);
    // A widget that hands its focus on is no stop of its own; its proxy, inside it, is.
    if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
        stops.append(w);
    collectTabStops(w, stops);
}

void visitLayout(QLayout *layout, QList<QWidget *> &stops, QSet<QWidget *> &seen)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *w = item->widget())
            visit(w, stops, seen);
        else if (QLayout *inner = item->layout())
            visitLayout(inner, stops, seen);
    }
}

// The widget's children in the order its layout lays them out (a row moved in its layout keeps its
// place among the children), then those outside any layout in the order of the children.
void collectTabStops(QWidget *widget, QList<QWidget *> &stops)
{
    QSet<QWidget *> seen;
    if (QLayout *layout = widget->layout())
        visitLayout(layout, stops, seen);
    for (QObject *child : widget->children())
        if (child->isWidgetType())
            visit(static_cast<QWidget *>(child), stops, seen);
}

} // namespace

void vexlorOrderTabStops(QWidget *root)
{
    QList<QWidget *> stops;
    collectTabStops(root, stops);
    for (qsizetype i = 1; i < stops.size(); ++i)
        if (stops.at(i - 1)->nextInFocusChain() != stops.at(i))
            QWidget::setTabOrder(stops.at(i - 1), stops.at(i));
}

void vexlorOrderTabStopsAround(QWidget *widget)
{
    for (QWidget *up = widget; up; up = up->parentWidget()) {
        if (auto *screen = qobject_cast<VexlorScreenScaffold *>(up)) {
            screen->orderTabStops();
            return;
        }
        if (up->isWindow())
            return;
    }
}

QWidget *vexlorGrowingContent()
{
    auto *content = new QWidget;
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return content;
}

VexlorFocusFollowingScrollArea::VexlorFocusFollowingScrollArea(QWidget *parent) : QScrollArea(parent)
{
    // A page of controls, not a control: no Tab stop of its own (it would be an unnamed stop that
    // shows no focus); Tab goes through its controls, each scrolled into view.
    setFocusPolicy(Qt::NoFocus);
    // What the keyboard did on the page (a run row that came above "Run now", a section that came
    // above "Compact context") keeps the control it did it on in view, with the surface its ring
    // is on.
    new VexlorKeyboardFocusInView(this, [this](QWidget *focus) {
        ensureWidgetVisible(VexlorKeyboardFocusInView::ringSurface(focus, widget()), 0, VexlorSpacing::md);
    });
    // When the focus moves, not when it only comes back where it was (the window active again
    // after a trip to the browser, a menu closed): the user may have scrolled the page meanwhile.
    m_following = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *focus) {
        if (!vexlorFocusCameBack())
            bringIntoView(focus);
    });
}

// Widgets that go with the page pass the focus on while it is being destroyed: nothing is brought
// into view then.
VexlorFocusFollowingScrollArea::~VexlorFocusFollowingScrollArea()
{
    disconnect(m_following);
}

void VexlorFocusFollowingScrollArea::bringIntoView(QWidget *focus)
{
    QWidget *page = widget();
    if (!focus || !page || !page->isAncestorOf(focus) || QApplication::mouseButtons() != Qt::NoButton)
        return;
    // The field surface around an editor, where its ring is drawn, comes into view with it.
    QWidget *shown = focus;
    for (QWidget *up = focus->parentWidget(); up && up != page; up = up->parentWidget())
        if (up->focusProxy() == focus || up->property("vexlorAccessibleKind") == QLatin1String("focusFrame"))
            shown = up;
    ensureWidgetVisible(shown, 0, VexlorSpacing::md);
    // A page that has just come up (a screen pushed, a sheet opened, with the focus on a control far
    // down) is laid out only once the events now waiting have run: in view once it is.
    QTimer::singleShot(0, this, [this, focus = QPointer<QWidget>(focus), shown = QPointer<QWidget>(shown)] {
        if (focus && shown && focus->hasFocus() && widget() && widget()->isAncestorOf(shown))
            ensureWidgetVisible(shown, 0, VexlorSpacing::md);
    });
}

void VexlorFocusFollowingScrollArea::keyPressEvent(QKeyEvent *event)
{
    const bool down = event->matches(QKeySequence::MoveToNextPage);
    QWidget *focus = QApplication::focusWidget();
    QWidget *page = widget();
    if (!(down || event->matches(QKeySequence::MoveToPreviousPage)) || !focus || !page || !page->isAncestorOf(focus)) {
        QScrollArea::keyPressEvent(event);
        return;
    }
    QScrollBar *bar = verticalScrollBar();
    const int height = viewport()->height();
    const int before = bar->value();
    const int place = std::clamp(focus->mapTo(page, QPoint(0, 0)).y() - before, 0, std::max(0, height - 1));
    QScrollArea::keyPressEvent(event);
    // A page on from where the focus stood, kept in the view.
    const int after = bar->value();
    const int paged = std::clamp(before + place + (down ? bar->pageStep() : -bar->pageStep()), after,
                                 after + std::max(0, height - 1));
    // The page's stops in view, top to bottom.
    QList<QWidget *> stops;
    for (QWidget *candidate : page->findChildren<QWidget *>()) {
        if (!candidate->isVisible() || !candidate->isEnabled() || !(candidate->focusPolicy() & Qt::TabFocus) ||
            candidate->focusProxy())
            continue;
        const int top = candidate->mapTo(page, QPoint(0, 0)).y();
        if (top < after + height && top + candidate->height() > after)
            stops.append(candidate);
    }
    if (stops.isEmpty())
        return;
    const auto topOf = [page](const QWidget *stop) { return stop->mapTo(page, QPoint(0, 0)).y(); };
    std::stable_sort(stops.begin(), stops.end(),
                     [&](const QWidget *a, const QWidget *b) { return topOf(a) < topOf(b); });
    // The first stop from there on in the paging's direction, else the nearest the other way.
    QWidget *target = nullptr;
    if (down) {
        const auto found =
            std::find_if(stops.cbegin(), stops.cend(), [&](const QWidget *s) { return topOf(s) >= paged; });
        target = found != stops.cend() ? *found : stops.last();
    } else {
        const auto found =
            std::find_if(stops.crbegin(), stops.crend(), [&](const QWidget *s) { return topOf(s) <= paged; });
        target = found != stops.crend() ? *found : stops.first();
    }
    if (target != focus)
        target->setFocus(vexlorFocusReason(target, true));
}

QScrollArea *vexlorScrollArea(QWidget *content)
{
    auto *scroll = new VexlorFocusFollowingScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The canvas behind shows through: the viewport and the content paint nothing themselves.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return scroll;
}

void vexlorScreenPadding(QWidget *widget)
{
    const QMargins m = widget->contentsMargins();
    widget->setContentsMargins(VexlorSpacing::lg, m.top(), VexlorSpacing::lg, m.bottom());
}

VexlorFieldContainer::VexlorFieldContainer(QWidget *content, QWidget *parent) : QWidget(parent), m_content(content)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(VexlorSpacing::md, VexlorSpacing::md, VexlorSpacing::md, VexlorSpacing::md);
    layout->addWidget(content);
    content->installEventFilter(this);
    // No focus proxy: Tab moving forward would give the field the focus wherever the container sits
    // in the focus chain, and a field the chain is reordered around (a transcript's row) leaves its
    // container behind, at a place of its own. The container only draws the field's ring.
    setProperty("vexlorAccessibleKind", QStringLiteral("focusFrame"));
    // The container paints the field's surface; Qt's editors inside would cover it with their own
    // base colour.
    QList<QWidget *> editors = content->findChildren<QWidget *>();
    editors.prepend(content);
    for (QWidget *editor : editors) {
        if (qobject_cast<QLineEdit *>(editor) || qobject_cast<QAbstractScrollArea *>(editor))
            vexlorShowSurfaceThrough(editor);
    }
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] { update(); });
}

void VexlorFieldContainer::setFocused(bool focused)
{
    if (focused == m_focused)
        return;
    m_focused = focused;
    update();
}

bool VexlorFieldContainer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        setFocused(event->type() == QEvent::FocusIn);
    return QWidget::eventFilter(watched, event);
}

void VexlorFieldContainer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool increased = VexlorTheme::instance().increasedContrast();
    VexlorPainting::roundedBox(painter, rect(), VexlorRadius::control, VexlorContrast::fillSubtle(increased),
                               VexlorContrast::border(increased), 1.0);
    VexlorPainting::focusRing(painter, rect(), VexlorRadius::control, m_focused, VexlorContrast::fillSubtle(increased));
}

} // namespace vexlor

#include "moc_VexlorScaffold.cpp"
