#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"

#include <QAccessibleWidget>

namespace vexlor {

namespace {

// A button or row: one element, no children, with the design system's value.
class ButtonAccessible : public QAccessibleWidget {
public:
    explicit ButtonAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Button) {}
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return vexlorAccessibleValue(widget());
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const auto *button = qobject_cast<const QAbstractButton *>(widget());
        if (button && button->isCheckable()) {
            s.checkable = true;
            s.checked = button->isChecked();
        }
        s.pressed = button && button->isDown();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction())
            if (auto *button = qobject_cast<QAbstractButton *>(widget()))
                button->click();
    }
};

// Plain-text labels read as static text named by their full text.
class LabelAccessible : public QAccessibleWidget {
public:
    explicit LabelAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}
};

// Decorations: present in the tree (Qt needs an interface) but invisible to assistive tools.
class HiddenAccessible : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
    QString text(QAccessible::Text) const override { return {}; }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
};

// Composite views that present themselves as one element with a value (inline errors).
class GroupAccessible : public QAccessibleWidget {
public:
    explicit GroupAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Grouping) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return vexlorAccessibleValue(widget());
        return QAccessibleWidget::text(t);
    }
};

// A secret entry field (the model key): an editable element known by its name alone. Qt's own line
// edit interface exposes the text, or its mask and so the secret's length, as the value and through
// its text interface; this one has neither.
class SecretFieldAccessible : public QAccessibleWidget {
public:
    explicit SecretFieldAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::EditableText) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name || t == QAccessible::Description)
            return QAccessibleWidget::text(t);
        return {};
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.passwordEdit = true;
        return s;
    }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget || !widget->metaObject())
        return nullptr;
    const QVariant kind = widget->property("vexlorAccessibleKind");
    if (!kind.isValid())
        return nullptr;
    Q_UNUSED(className);
    const QString k = kind.toString();
    if (k == QLatin1String("button"))
        return new ButtonAccessible(widget);
    if (k == QLatin1String("label"))
        return new LabelAccessible(widget);
    if (k == QLatin1String("hidden"))
        return new HiddenAccessible(widget);
    if (k == QLatin1String("secret"))
        return new SecretFieldAccessible(widget);
    if (k == QLatin1String("group"))
        return new GroupAccessible(widget);
    return nullptr;
}

} // namespace

void installVexlorAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace vexlor
