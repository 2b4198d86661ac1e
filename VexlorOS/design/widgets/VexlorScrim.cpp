#include "VexlorOS/design/widgets/VexlorScrim.h"

#include "VexlorOS/design/widgets/VexlorSheet.h"

#include <QEvent>
#include <QPainter>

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
    painter.fillRect(rect(), VexlorSheet::scrimColor());
}

} // namespace vexlor
