#include "VexlorOS/design/widgets/VexlorFocusHandoff.h"

#include <QApplication>
#include <QEvent>

namespace vexlor {

namespace {

constexpr const char *firstControlProperty = "vexlorFirstControl";

bool canTakeFocus(const QWidget *control)
{
    return control && control->isVisible() && control->isEnabled() && (control->focusPolicy() & Qt::TabFocus) &&
           !control->focusProxy();
}

bool inside(const QWidget *screen, const QObject *object)
{
    const auto *widget = qobject_cast<const QWidget *>(object);
    return widget && (widget == screen || screen->isAncestorOf(widget));
}

// A handoff that waits for the arriving screen to have a control that can take the focus. It gives
// up as soon as anything else holds the focus, and goes with its screen.
class PendingFocus : public QObject {
public:
    explicit PendingFocus(QWidget *screen) : QObject(screen), m_screen(screen)
    {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
            if (now)
                deleteLater();
        });
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::EnabledChange:
        case QEvent::Show:
        case QEvent::ParentChange:
            if (m_screen && inside(m_screen, watched)) {
                if (QWidget *control = vexlorFirstControl(m_screen)) {
                    qApp->removeEventFilter(this);
                    deleteLater();
                    control->setFocus(Qt::OtherFocusReason);
                }
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QPointer<QWidget> m_screen;
};

} // namespace

void setVexlorFirstControl(QWidget *screen, QWidget *control)
{
    screen->setProperty(firstControlProperty, QVariant::fromValue(QPointer<QWidget>(control)));
}

QWidget *vexlorFirstControl(QWidget *screen)
{
    if (!screen)
        return nullptr;
    // Named by the screen, or by the screen inside it (a conversation in the page that holds it);
    // a named control that cannot take the focus yet is waited for, not passed over.
    QList<QWidget *> holders = screen->findChildren<QWidget *>();
    holders.prepend(screen);
    for (QWidget *holder : std::as_const(holders)) {
        const auto named = holder->property(firstControlProperty).value<QPointer<QWidget>>();
        if (named && inside(screen, named))
            return canTakeFocus(named) ? named.data() : nullptr;
    }
    for (QWidget *widget = screen->nextInFocusChain(); widget && widget != screen;
         widget = widget->nextInFocusChain()) {
        if (!inside(screen, widget))
            continue;
        if (canTakeFocus(widget))
            return widget;
    }
    return nullptr;
}

VexlorFocusHandoff::VexlorFocusHandoff(QWidget *leaving)
{
    QWidget *focus = QApplication::focusWidget();
    if (!leaving || !focus || !inside(leaving, focus))
        return;
    m_heldFocus = true;
    focus->clearFocus();
}

void VexlorFocusHandoff::to(QWidget *arriving) const
{
    if (!m_heldFocus || !arriving || QApplication::focusWidget())
        return;
    if (QWidget *control = vexlorFirstControl(arriving)) {
        control->setFocus(Qt::OtherFocusReason);
        return;
    }
    new PendingFocus(arriving);
}

} // namespace vexlor
