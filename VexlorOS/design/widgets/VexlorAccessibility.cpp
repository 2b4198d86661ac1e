#include "VexlorOS/design/widgets/VexlorAccessibleActions.h"
#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/design/widgets/VexlorVirtualListAccessible.h"

#include <QAbstractItemView>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTextDocumentFragment>
#include <QWindow>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// A widget of the design system as assistive technologies read it. Qt gives a widget without a
// description of its own its tooltip instead, and the design system's tooltips are rich text (so
// that untrusted text shows literally): a screen reader would speak their markup. It reads the
// tooltip's plain text.
//
// Its value (setVexlorAccessibleValue) is its Value text, and also the start of its description:
// Qt's AT-SPI bridge carries no text value for a button, a row, a label or a group, so on Linux a
// reader would hear the label and never the value. Read together, the name stays the label and the
// description says the value ("Schedule", "Weekdays 9 AM").
class VexlorWidgetAccessible : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return vexlorAccessibleValue(widget());
        if (t != QAccessible::Description)
            return QAccessibleWidget::text(t);
        QString own = widget()->accessibleDescription();
        if (own.isEmpty()) {
            const QString tip = widget()->toolTip();
            own = Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
            // A tooltip that only repeats the name ("Back") tells nothing more: read once.
            if (own == text(QAccessible::Name))
                own.clear();
        }
        const QString value = vexlorAccessibleValue(widget());
        if (value.isEmpty() || own == value)
            return own;
        return own.isEmpty() ? value : value + u". "_s + own;
    }
    // A choice the element shows and content it shows or hides, as the states readers speak.
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (const std::optional<bool> chosen = vexlorAccessibleChosen(widget())) {
            s.checkable = true;
            s.checked = *chosen;
            s.selectable = true;
            s.selected = *chosen;
        }
        if (const std::optional<bool> expanded = vexlorAccessibleExpanded(widget())) {
            s.expandable = true;
            s.expanded = *expanded;
            s.collapsed = !*expanded;
        }
        return s;
    }
};

// A button or row: one element with the design system's value. What it shows (texts, symbols,
// dots) is read in its name, not as elements of their own; a control inside it that takes the
// focus itself (a project row's "+") is its child, named and pressed on its own.
class ButtonAccessible : public VexlorWidgetAccessible {
public:
    explicit ButtonAccessible(QWidget *widget) : VexlorWidgetAccessible(widget, QAccessible::Button) {}
    int childCount() const override { return int(controls().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> inside = controls();
        return index >= 0 && index < inside.size() ? QAccessible::queryAccessibleInterface(inside.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const QList<QWidget *> inside = controls();
        return child ? int(inside.indexOf(qobject_cast<QWidget *>(child->object()))) : -1;
    }
    // A control inside a row a virtual list shows belongs to the list's item for that row, where
    // assistive technologies find the row.
    QAccessibleInterface *parent() const override
    {
        if (QAccessibleInterface *item = virtualListItemOf(widget()->parentWidget()))
            return item;
        return VexlorWidgetAccessible::parent();
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = VexlorWidgetAccessible::state();
        const auto *button = qobject_cast<const QAbstractButton *>(widget());
        if (button && button->isCheckable()) {
            s.checkable = true;
            s.checked = button->isChecked();
        }
        s.pressed = button && button->isDown();
        return s;
    }
    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + vexlorAccessibleActionNames(widget());
    }
    QString localizedActionName(const QString &name) const override
    {
        return name == pressAction() ? QAccessibleWidget::localizedActionName(name) : name;
    }
    void doAction(const QString &name) override { doVexlorAccessibleAction(widget(), name); }

private:
    // The controls among its children that are shown and reached with Tab, in their order.
    QList<QWidget *> controls() const
    {
        QList<QWidget *> found;
        for (QWidget *child : widget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if ((child->focusPolicy() & Qt::TabFocus) && child->isVisibleTo(widget()))
                found.append(child);
        return found;
    }
};

// A picker (a combo box): named by its accessible name, its chosen entry as its value. Otherwise as
// Qt's own: its list is its only child, and it opens and closes that list.
//
// Qt's AT-SPI bridge carries no text value for a combo box (Qt's own names it by its entry, which
// the name here cannot be), so the entry is also its text: a read-only text interface, which the
// bridge carries and readers speak as the combo box's content ("Model selection, combo box, Use
// default").
class PickerAccessible : public VexlorWidgetAccessible, public QAccessibleTextInterface {
public:
    explicit PickerAccessible(QWidget *widget) : VexlorWidgetAccessible(widget, QAccessible::ComboBox) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return picker()->currentText();
        return VexlorWidgetAccessible::text(t);
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return VexlorWidgetAccessible::interface_cast(type);
    }

    // The text interface: the chosen entry, read only, without caret or selection.
    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        const QString entry = picker()->currentText();
        startOffset = std::clamp(startOffset, 0, int(entry.size()));
        endOffset = endOffset < 0 ? int(entry.size()) : std::clamp(endOffset, startOffset, int(entry.size()));
        return entry.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(picker()->currentText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }
    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(picker()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == picker()->view() ? 0 : -1;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = picker()->view()->isVisible();
        s.readOnly = true;
        return s;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name != showMenuAction() && name != pressAction())
            return;
        if (picker()->view()->isVisible())
            picker()->hidePopup();
        else
            picker()->showPopup();
    }

private:
    QComboBox *picker() const { return static_cast<QComboBox *>(widget()); }
};

// The application: Qt's top-level windows, then the popups that are children of the application
// itself, open menus without a parent widget (a row's context menu). Qt leaves every popup out of
// the application's children, so such a menu, whose accessible parent is the application, would
// be reachable from nowhere: only its own events would tell that it exists. The menus of a menu
// bar or of another menu stay under their item, and menus with a parent widget under it.
class ApplicationAccessible : public QAccessibleApplication {
public:
    int childCount() const override { return QAccessibleApplication::childCount() + int(popups().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows)
            return QAccessibleApplication::child(index);
        const QList<QAccessibleInterface *> open = popups();
        return index - windows < open.size() ? open.at(index - windows) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (const int window = QAccessibleApplication::indexOfChild(child); window >= 0)
            return window;
        const qsizetype popup = popups().indexOf(const_cast<QAccessibleInterface *>(child));
        return popup < 0 ? -1 : QAccessibleApplication::childCount() + int(popup);
    }

private:
    // In the order the windows were made, so indices hold between calls while nothing opens.
    QList<QAccessibleInterface *> popups() const
    {
        QList<QAccessibleInterface *> open;
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (window->type() != Qt::Popup || !window->isVisible())
                continue;
            QAccessibleInterface *root = window->accessibleRoot();
            QAccessibleInterface *parent = root ? root->parent() : nullptr;
            if (parent && parent->object() == QCoreApplication::instance())
                open.append(root);
        }
        return open;
    }
};

// A menu item read by the name given to its action, not by its shown text. Otherwise as Qt's own:
// a child of its menu, pressed by triggering it (the menu closes first, as on a click).
class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit MenuItemAccessible(QAction *action) : m_action(action) {}

    bool isValid() const override { return m_action && menu(); }
    QObject *object() const override { return m_action; }
    QWindow *window() const override
    {
        QMenu *owner = menu();
        return owner ? owner->windowHandle() : nullptr;
    }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(menu()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (!m_action || t != QAccessible::Name)
            return {};
        return vexlorAccessibleName(m_action);
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        QMenu *owner = menu();
        if (!owner)
            return {};
        const QRect local = owner->actionGeometry(m_action);
        return {owner->mapToGlobal(local.topLeft()), local.size()};
    }
    QAccessible::Role role() const override { return QAccessible::MenuItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        QMenu *owner = menu();
        if (!m_action || !owner)
            return s;
        s.focusable = true;
        s.disabled = !m_action->isEnabled();
        s.invisible = !m_action->isVisible() || !owner->isVisible();
        s.focused = owner->activeAction() == m_action;
        // The chosen entry of a menu that marks its choice without a check box.
        const std::optional<bool> chosen = vexlorMenuChoice(m_action);
        s.checkable = m_action->isCheckable() || chosen.has_value();
        s.checked = m_action->isChecked() || chosen.value_or(false);
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name != pressAction() || !m_action || !m_action->isEnabled())
            return;
        if (QMenu *owner = menu())
            owner->hide();
        if (m_action)
            m_action->trigger();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QMenu *menu() const { return m_action ? qobject_cast<QMenu *>(m_action->parent()) : nullptr; }

    QPointer<QAction> m_action;
};

// Plain-text labels read as static text named by their full text.
class LabelAccessible : public VexlorWidgetAccessible {
public:
    explicit LabelAccessible(QWidget *widget) : VexlorWidgetAccessible(widget, QAccessible::StaticText) {}
};

// A label that heads what follows it (a screen's title): static text to read, and a heading to
// jump to.
class HeadingAccessible : public VexlorWidgetAccessible {
public:
    explicit HeadingAccessible(QWidget *widget) : VexlorWidgetAccessible(widget, QAccessible::Heading) {}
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
class GroupAccessible : public VexlorWidgetAccessible {
public:
    explicit GroupAccessible(QWidget *widget) : VexlorWidgetAccessible(widget, QAccessible::Grouping) {}
};

// A secret entry field (the model key). Masked, it is a password field known by its name alone: Qt's
// own line edit interface exposes the text, or its mask and so the secret's length, as the value and
// through its text interface; this one has neither text nor length nor caret. Revealed, the user has
// asked to see the key, so it reads as the plain text field it then is, with its text, as the screen
// shows it. It offers its text interface in both modes, empty while masked: assistive technologies
// ask once which interfaces an element has and keep the answer for its life, so one that met the
// field masked could otherwise never read the revealed key. Everything follows the field's echo
// mode whenever it is asked, so the interface never needs replacing.
class SecretFieldAccessible : public VexlorWidgetAccessible, public QAccessibleTextInterface {
public:
    explicit SecretFieldAccessible(QWidget *widget) : VexlorWidgetAccessible(widget, QAccessible::EditableText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name || t == QAccessible::Description)
            return VexlorWidgetAccessible::text(t);
        if (t == QAccessible::Value && revealed())
            return field()->text();
        return {};
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.passwordEdit = !revealed();
        s.selectableText = revealed();
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The text interface: every call checks the mode again, so a masked field tells nothing.
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || selectionCount() == 0)
            return;
        *startOffset = field()->selectionStart();
        *endOffset = *startOffset + field()->selectionLength();
    }
    int selectionCount() const override { return revealed() && field()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            field()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0 && revealed())
            field()->setSelection(startOffset, endOffset - startOffset);
    }
    // No caret while masked: where it stands would tell how long the key is.
    int cursorPosition() const override { return revealed() ? field()->cursorPosition() : -1; }
    void setCursorPosition(int position) override
    {
        if (revealed())
            field()->setCursorPosition(position);
    }
    QString text(int startOffset, int endOffset) const override
    {
        if (!revealed() || startOffset > endOffset)
            return {};
        return field()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return revealed() ? int(field()->text().size()) : 0; }
    QRect characterRect(int offset) const override
    {
        const QString shown = field()->text();
        if (!revealed() || offset < 0 || offset >= shown.size())
            return {};
        // Measured from where the cursor is drawn, which already allows for the field's margins
        // and its horizontal scrolling.
        const QFontMetrics metrics(field()->font());
        const QRect cursor = field()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const int x = cursor.x() + metrics.horizontalAdvance(shown.left(offset)) -
                      metrics.horizontalAdvance(shown.left(field()->cursorPosition()));
        const QRect local(x, cursor.y(), metrics.horizontalAdvance(shown.at(offset)), cursor.height());
        return {field()->mapToGlobal(local.topLeft()), local.size()};
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        if (!revealed())
            return -1;
        const QPoint local = field()->mapFromGlobal(point);
        return field()->rect().contains(local) ? field()->cursorPositionAt(local) : -1;
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        if (!revealed())
            return;
        field()->setCursorPosition(endIndex);
        field()->setCursorPosition(startIndex);
    }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    QLineEdit *field() const { return static_cast<QLineEdit *>(widget()); }
    bool revealed() const { return field()->echoMode() == QLineEdit::Normal; }
};

// One announcement of a screen: a notification named by its text, present for assistive
// technologies (never invisible) although it is never shown on screen.
class AnnouncementAccessible : public VexlorWidgetAccessible {
public:
    explicit AnnouncementAccessible(QWidget *widget) : VexlorWidgetAccessible(widget, QAccessible::Notification) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = false;
        s.offscreen = false;
        s.readOnly = true;
        return s;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
};

// The frame around a field that hands its focus to the field (a search field, a field's
// container). Qt calls such a frame focused while its field is, so a reader would be told of two
// focused elements: only the field holds the focus.
class FocusFrameAccessible : public QAccessibleWidget {
public:
    explicit FocusFrameAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Pane) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.focused = widget()->focusProxy() == nullptr && widget()->hasFocus();
        return s;
    }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (object == QCoreApplication::instance())
        return new ApplicationAccessible;
    if (auto *action = qobject_cast<QAction *>(object))
        return vexlorAccessibleName(action).isEmpty() ? nullptr : new MenuItemAccessible(action);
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
    if (k == QLatin1String("heading"))
        return new HeadingAccessible(widget);
    if (k == QLatin1String("hidden"))
        return new HiddenAccessible(widget);
    if (k == QLatin1String("picker") && qobject_cast<QComboBox *>(widget))
        return new PickerAccessible(widget);
    if (k == QLatin1String("secret") && qobject_cast<QLineEdit *>(widget))
        return new SecretFieldAccessible(widget);
    if (k == QLatin1String("group"))
        return new GroupAccessible(widget);
    if (k == QLatin1String("announcement"))
        return new AnnouncementAccessible(widget);
    if (k == QLatin1String("focusFrame"))
        return new FocusFrameAccessible(widget);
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
