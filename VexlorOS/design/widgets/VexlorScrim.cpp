/*
 * Paints a translucent black veil over a window while a dialog that belongs to it is shown. The
 * dialog's Show event creates the veil as a child of the parent's window, and Hide deletes it.
 * Both event filters return false, so the watched window and dialog still handle each event
 * themselves.
 */
#include "VexlorOS/design/widgets/VexlorScrim.h"

#include "VexlorOS/design/widgets/VexlorTheme.h"

#include <QDialog>
#include <QEvent>
#include <QPainter>

#include <utility>

namespace vexlor {

VexlorScrim::VexlorScrim(QWidget *window, const QString &objectName) : QWidget(window)
{
    setObjectName(objectName);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    window->installEventFilter(this);
    setGeometry(window->rect());
    raise();
    show();
}

QColor VexlorScrim::color()
{
    const bool dark = VexlorTheme::instance().colorScheme() == VexlorAppearance::dark;
    return QColor::fromRgbF(0, 0, 0, dark ? 0.5f : 0.25f);
}

bool VexlorScrim::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
        setGeometry(parentWidget()->rect());
        raise();
    }
    return false;
}

void VexlorScrim::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), color());
}

VexlorDialogScrim::VexlorDialogScrim(QDialog *dialog, QString objectName)
    : QObject(dialog), m_dialog(dialog), m_objectName(std::move(objectName))
{
    dialog->installEventFilter(this);
}

VexlorDialogScrim::~VexlorDialogScrim()
{
    // The veil is a child of the window, not of this object, so it is deleted here. If the window
    // went first, the QPointer is already null and the delete does nothing.
    delete m_scrim.data();
}

bool VexlorDialogScrim::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_dialog)
        return false;
    if (event->type() == QEvent::Show && !m_scrim && m_dialog->parentWidget() && m_dialog->isWindow())
        m_scrim = new VexlorScrim(m_dialog->parentWidget()->window(), m_objectName);
    else if (event->type() == QEvent::Hide)
        delete m_scrim.data();
    return false;
}

} // namespace vexlor
