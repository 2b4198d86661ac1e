#include "VexlorOS/design/widgets/VexlorScaffold.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorPainting.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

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
    setWindowTitle(title);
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

QWidget *vexlorGrowingContent()
{
    auto *content = new QWidget;
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return content;
}

QScrollArea *vexlorScrollArea(QWidget *content)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // No Tab stop of its own (it would show no focus): Tab goes through the page's controls, each
    // scrolled into view.
    scroll->setFocusPolicy(Qt::NoFocus);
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
    setFocusProxy(content);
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
