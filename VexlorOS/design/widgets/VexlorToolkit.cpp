#include "VexlorOS/design/widgets/VexlorToolkit.h"

#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"

#include <QComboBox>
#include <QEasingCurve>
#include <QPalette>
#include <QTextDocument>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QWidget>

namespace vexlor {

namespace {
const char accessibleValueProperty[] = "vexlorAccessibleValue";
}

void setVexlorId(QWidget *widget, const std::optional<QString> &id)
{
    if (widget && id)
        widget->setObjectName(*id);
}

void setVexlorShown(QWidget *widget, bool shown, const QString &id)
{
    widget->setObjectName(shown ? id : QString());
    widget->setVisible(shown);
}

QString vexlorToolTip(const QString &plainText)
{
    if (plainText.isEmpty())
        return {};
    return Qt::convertFromPlainText(plainText, Qt::WhiteSpaceNormal);
}

QString vexlorMenuText(const QString &plainText)
{
    QString escaped = plainText;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

void setVexlorAccessibleValue(QWidget *widget, const QString &value)
{
    widget->setProperty(accessibleValueProperty, value);
}

QString vexlorAccessibleValue(const QWidget *widget)
{
    return widget->property(accessibleValueProperty).toString();
}

namespace {

void clearBase(QWidget *editor)
{
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    editor->setPalette(palette);
}

} // namespace

void vexlorShowSurfaceThrough(QWidget *editor)
{
    editor->setAutoFillBackground(false);
    clearBase(editor);
    QObject::connect(&VexlorTheme::instance(), &VexlorTheme::changed, editor, [editor](VexlorTheme::Aspects aspects) {
        if (aspects & VexlorTheme::Aspect::colors)
            clearBase(editor);
    });
}

namespace {

// Sends a wheel over an unfocused control on to its parents, as if the control took no wheel.
class WheelPassOn : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel || static_cast<QWidget *>(watched)->hasFocus())
            return false;
        event->ignore();
        return true;
    }
};

} // namespace

void vexlorWheelOnlyWhenFocused(QWidget *control)
{
    if ((control->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
        control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(new WheelPassOn(control));
}

void setVexlorPicker(QComboBox *picker)
{
    installVexlorAccessibility();
    picker->setProperty("vexlorAccessibleKind", QStringLiteral("picker"));
    vexlorWheelOnlyWhenFocused(picker);
}

QEasingCurve vexlorEasingCurve(VexlorCurve curve)
{
    QEasingCurve easing(QEasingCurve::BezierSpline);
    easing.addCubicBezierSegment(QPointF(curve.x1, curve.y1), QPointF(curve.x2, curve.y2), QPointF(1, 1));
    return easing;
}

QVariantAnimation *vexlorAnimate(QObject *owner, double from, double to, VexlorAnimation token,
                                 const std::function<void(double)> &setter)
{
    if (VexlorTheme::instance().reduceMotion()) {
        setter(to);
        return nullptr;
    }
    auto *animation = new QVariantAnimation(owner);
    animation->setEasingCurve(vexlorEasingCurve(token.curve));
    animation->setDuration(token.durationMs);
    animation->setStartValue(from);
    animation->setEndValue(to);
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                     [setter](const QVariant &value) { setter(value.toDouble()); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

} // namespace vexlor
