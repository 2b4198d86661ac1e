#include "VexlorOS/design/widgets/VexlorToolkit.h"

#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorVirtualListAccessible.h"
#include "VexlorOS/model/AccessibleText.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QEasingCurve>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextDocument>
#include <QTextEdit>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QWidget>

namespace vexlor {

namespace {
const char accessibleValueProperty[] = "vexlorAccessibleValue";
const char accessibleChosenProperty[] = "vexlorAccessibleChosen";
const char accessibleExpandedProperty[] = "vexlorAccessibleExpanded";
const char accessibleSelectedProperty[] = "vexlorAccessibleSelected";

// An editor whose text is its value, carried by its text interface: nothing to add. A masked field's
// text tells nothing, so its value does.
bool showsItsValueAsText(const QWidget *widget)
{
    const auto *line = qobject_cast<const QLineEdit *>(widget);
    return (line && line->echoMode() == QLineEdit::Normal) || qobject_cast<const QPlainTextEdit *>(widget) ||
           qobject_cast<const QTextEdit *>(widget);
}

std::optional<bool> optionalFlag(const QWidget *widget, const char *name)
{
    const QVariant flag = widget->property(name);
    return flag.isValid() ? std::optional(flag.toBool()) : std::nullopt;
}

// Tells assistive technologies that states of `widget` changed, so a reader that holds the old
// ones (and speaks the change while the element has the focus) reads them again.
void announceStates(QWidget *widget, QAccessible::State changed)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
    // A row of a virtual list is read through the list's item for it.
    if (QAccessibleInterface *item = virtualListItemOf(widget)) {
        QAccessibleStateChangeEvent itemEvent(item, changed);
        QAccessible::updateAccessibility(&itemEvent);
    }
}

// Sets a flag read as `states`, and tells assistive technologies when it changed.
void setOptionalFlag(QWidget *widget, const char *name, std::optional<bool> flag, QAccessible::State states)
{
    if (optionalFlag(widget, name) == flag)
        return;
    widget->setProperty(name, flag ? QVariant(*flag) : QVariant());
    announceStates(widget, states);
}

} // namespace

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
    return Qt::convertFromPlainText(boundedText(plainText), Qt::WhiteSpaceNormal);
}

QString vexlorMenuText(const QString &plainText)
{
    QString escaped = boundedWholeText(plainText);
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

void setVexlorAccessibleValue(QWidget *widget, const QString &given)
{
    const QString value = boundedText(given);
    const QVariant before = widget->property(accessibleValueProperty);
    widget->setProperty(accessibleValueProperty, value);
    if (before.isValid() && before.toString() == value)
        return;
    if (!widget->property("vexlorAccessibleKind").isValid()) {
        // Qt's own interface reads the widget's description, not this value.
        if (!showsItsValueAsText(widget))
            widget->setAccessibleDescription(value);
        return;
    }
    if (QAccessible::isActive()) {
        // The description the design system reads holds the value: readers fetch it again.
        QAccessibleEvent changed(widget, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

QString vexlorAccessibleValue(const QWidget *widget)
{
    return widget->property(accessibleValueProperty).toString();
}

namespace {

constexpr const char *accessibleNameSourceProperty = "vexlorAccessibleNameSource";

class AccessibleNameSource : public QObject {
public:
    AccessibleNameSource(std::function<QString()> make, QObject *parent) : QObject(parent), make(std::move(make)) {}
    std::function<QString()> make;
};

} // namespace

void setVexlorAccessibleNameSource(QWidget *widget, std::function<QString()> source)
{
    const QVariant before = widget->property(accessibleNameSourceProperty);
    delete before.value<QObject *>();
    auto *holder = source ? new AccessibleNameSource(std::move(source), widget) : nullptr;
    widget->setProperty(accessibleNameSourceProperty, holder ? QVariant::fromValue<QObject *>(holder) : QVariant());
    vexlorAccessibleNameChanged(widget);
}

std::optional<QString> vexlorAccessibleNameFromSource(const QWidget *widget)
{
    const auto *holder =
        dynamic_cast<const AccessibleNameSource *>(widget->property(accessibleNameSourceProperty).value<QObject *>());
    if (!holder)
        return std::nullopt;
    return holder->make();
}

void vexlorAccessibleNameChanged(QWidget *widget)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent changed(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

void setVexlorAccessibleChosen(QWidget *widget, std::optional<bool> chosen)
{
    QAccessible::State changed;
    changed.checked = true;
    changed.selected = true;
    setOptionalFlag(widget, accessibleChosenProperty, chosen, changed);
}

std::optional<bool> vexlorAccessibleChosen(const QWidget *widget)
{
    return optionalFlag(widget, accessibleChosenProperty);
}

void setVexlorAccessibleSelected(QWidget *widget, std::optional<bool> selected)
{
    QAccessible::State changed;
    changed.selected = true;
    setOptionalFlag(widget, accessibleSelectedProperty, selected, changed);
}

std::optional<bool> vexlorAccessibleSelected(const QWidget *widget)
{
    return optionalFlag(widget, accessibleSelectedProperty);
}

void setVexlorAccessibleExpanded(QWidget *widget, std::optional<bool> expanded)
{
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    setOptionalFlag(widget, accessibleExpandedProperty, expanded, changed);
}

std::optional<bool> vexlorAccessibleExpanded(const QWidget *widget)
{
    return optionalFlag(widget, accessibleExpandedProperty);
}

void setVexlorOneOfChoices(QWidget *button)
{
    button->setProperty("vexlorOneOfChoices", true);
}

bool isVexlorOneOfChoices(const QWidget *widget)
{
    return widget->property("vexlorOneOfChoices").toBool();
}

void setVexlorReadsFirst(QWidget *overlay)
{
    overlay->setProperty("vexlorReadsFirst", true);
    if (QWidget *host = overlay->parentWidget())
        host->setProperty("vexlorHostsReadFirst", true);
}

bool isVexlorReadFirst(const QWidget *widget)
{
    return widget->property("vexlorReadsFirst").toBool();
}

bool hostsVexlorReadFirst(const QWidget *widget)
{
    return widget->property("vexlorHostsReadFirst").toBool();
}

void connectVexlorFieldText(QLineEdit *field, QObject *context, std::function<QString()> current,
                            std::function<void(const QString &)> write)
{
    // textChanged, not textEdited: assistive technologies and the field's own undo set the text
    // without a key press, and the store must hear of those as well.
    QObject::connect(field, &QLineEdit::textChanged, context,
                     [current = std::move(current), write = std::move(write)](const QString &text) {
                         if (text != current())
                             write(text);
                     });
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

// A picker's list, once closed, keeps no current row: assistive technologies read a list's
// current row as focused, and the list is no longer where the focus is.
class ClosedListForgetsCurrent : public QObject {
public:
    ClosedListForgetsCurrent(QAbstractItemView *view, QObject *parent) : QObject(parent), m_view(view) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only once the closing is done: a list closed by Return hides first and then hands its
        // current row to the picker as the choice.
        if (event->type() == QEvent::Hide)
            QMetaObject::invokeMethod(
                this,
                [this, popup = QPointer<QObject>(watched)] {
                    auto *shown = qobject_cast<QWidget *>(popup.data());
                    if (m_view && m_view->selectionModel() && !(shown && shown->isVisible()))
                        m_view->selectionModel()->clearCurrentIndex();
                },
                Qt::QueuedConnection);
        return false;
    }

private:
    QPointer<QAbstractItemView> m_view;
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
    // The list's popup: showing it makes the picker's entry the list's current row again.
    QAbstractItemView *list = picker->view();
    if (QWidget *popup = list->parentWidget())
        popup->installEventFilter(new ClosedListForgetsCurrent(list, picker));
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
