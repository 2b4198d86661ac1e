#include "VexlorOS/design/widgets/VexlorAccessibleActions.h"
#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/design/widgets/VexlorVirtualListAccessible.h"
#include "VexlorOS/model/AccessibleText.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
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

// Whether a description only says again what the name says (a tooltip that is the button's
// title, a placeholder that is the field's name, a label's text as its value): a reader would
// speak it twice.
bool repeats(const QString &description, const QString &name)
{
    return !description.isEmpty() && description.trimmed().compare(name.trimmed(), Qt::CaseInsensitive) == 0;
}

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
    // Every text as readers receive it: a NUL in an agent's text must not end a name there.
    QString text(QAccessible::Text t) const override { return accessibleText(ownText(t)); }

private:
    QString ownText(QAccessible::Text t) const
    {
        if (t == QAccessible::Value)
            return vexlorAccessibleValue(widget());
        if (t == QAccessible::Name)
            if (std::optional<QString> made = vexlorAccessibleNameFromSource(widget()))
                return *made;
        if (t != QAccessible::Description)
            return QAccessibleWidget::text(t);
        QString own = widget()->accessibleDescription();
        if (own.isEmpty()) {
            const QString tip = widget()->toolTip();
            own = Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
        }
        const QString value = vexlorAccessibleValue(widget());
        const QString name = text(QAccessible::Name);
        if (repeats(own, name))
            own.clear();
        if (value.isEmpty() || own == value || repeats(value, name))
            return own;
        if (own.isEmpty())
            return value;
        // A value that is a sentence of its own ends it itself.
        const bool ended = value.endsWith(u'.') || value.endsWith(u'!') || value.endsWith(u'?') || value.endsWith(u'…');
        return value + (ended ? u" "_s : u". "_s) + own;
    }

public:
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
        if (const std::optional<bool> selected = vexlorAccessibleSelected(widget())) {
            s.selectable = true;
            s.selected = *selected;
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
    // A button that stays on or off (a switch), or that shows whether it is chosen (an answer's
    // option), is a check box, one of a set of choices a radio button: readers say what it is and
    // whether it is on, where a push button with a checked state reads as a button to press.
    QAccessible::Role role() const override
    {
        const auto *button = qobject_cast<const QAbstractButton *>(widget());
        if (!button || (!button->isCheckable() && !vexlorAccessibleChosen(button)))
            return QAccessible::Button;
        return isVexlorOneOfChoices(button) ? QAccessible::RadioButton : QAccessible::CheckBox;
    }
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
    // Press (Toggle for a switch), the named actions of its menu, and Set focus for a control the
    // keyboard reaches, as Qt's own controls offer it (a reader's "focus" goes through it).
    QStringList actionNames() const override
    {
        QStringList names{role() == QAccessible::Button ? pressAction() : toggleAction()};
        names += vexlorAccessibleActionNames(widget());
        if (widget()->focusPolicy() != Qt::NoFocus && widget()->isEnabled())
            names << setFocusAction();
        return names;
    }
    QString localizedActionName(const QString &name) const override
    {
        return isOwnAction(name) ? QAccessibleWidget::localizedActionName(name) : name;
    }
    // The named actions say what their menu items' hints say.
    QString localizedActionDescription(const QString &name) const override
    {
        return isOwnAction(name) ? QAccessibleWidget::localizedActionDescription(name)
                                 : vexlorAccessibleActionDescription(widget(), name);
    }
    void doAction(const QString &name) override
    {
        if (name == setFocusAction()) {
            if (widget()->isEnabled())
                widget()->setFocus(Qt::OtherFocusReason);
            return;
        }
        doVexlorAccessibleAction(widget(), name == toggleAction() ? pressAction() : name);
    }

private:
    static bool isOwnAction(const QString &name)
    {
        return name == pressAction() || name == toggleAction() || name == setFocusAction();
    }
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
            return accessibleText(picker()->currentText());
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
    // Its list while it is open only. Closed, the list's rows would stand under it on the bus with
    // the chosen one reading as focused beside the picker itself, for as long as the picker keeps
    // it as the list's current row (a choice handed over after the list hid, a model refreshed).
    int childCount() const override { return listOpen() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 && listOpen() ? QAccessible::queryAccessibleInterface(picker()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && listOpen() && child->object() == picker()->view() ? 0 : -1;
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
    bool listOpen() const { return picker()->view()->isVisible(); }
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

// An item of a menu, read by the name given to its action (else its text without mnemonic marks).
// Otherwise as Qt's own: a child of its menu, pressed by triggering it; the menu closes first, as
// on a click (Qt's own item runs its action and leaves the menu open).
class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MenuItemAccessible(QAction *action, QMenu *menu) : m_action(action), m_menu(menu) {}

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
        const QString name = vexlorAccessibleName(m_action);
        return accessibleText(name.isEmpty() ? vexlorPlainMenuText(m_action->text()) : name);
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
    QMenu *menu() const { return m_action ? m_menu.data() : nullptr; }

    QPointer<QAction> m_action;
    QPointer<QMenu> m_menu;
};

// The menu `action` is an item of: its parent, else the first menu it was added to.
QMenu *menuOf(QAction *action)
{
    if (auto *menu = qobject_cast<QMenu *>(action->parent()))
        return menu;
    for (QObject *owner : action->associatedObjects())
        if (auto *menu = qobject_cast<QMenu *>(owner))
            return menu;
    return nullptr;
}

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

// A single-line field, its own text and the secret ones (the model key) alike: editable text, named
// by its accessible name, its placeholder as its description only where it says more than the
// name, and its text set through assistive technologies as typing sets it (through the field's
// own editing, so that the field tells its screen of the change as it does for typing).
//
// A masked field is a password field known by its name alone: Qt's own line edit interface exposes
// the text, or its mask and so the secret's length, as the value and through its text interface;
// this one has neither text nor length nor caret. Revealed, the user has asked to see the key, so
// it reads as the plain text field it then is, with its text, as the screen shows it. It offers its
// text interfaces in both modes, empty while masked: assistive technologies ask once which
// interfaces an element has and keep the answer for its life, so one that met the field masked
// could otherwise never read the revealed key. Everything follows the field's echo mode whenever
// it is asked, so the interface never needs replacing.
class FieldAccessible : public VexlorWidgetAccessible,
                        public QAccessibleTextInterface,
                        public QAccessibleEditableTextInterface {
public:
    explicit FieldAccessible(QLineEdit *field) : VexlorWidgetAccessible(field, QAccessible::EditableText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return revealed() ? field()->text() : QString();
        if (t != QAccessible::Description)
            return VexlorWidgetAccessible::text(t);
        const QString own = VexlorWidgetAccessible::text(t);
        if (!own.isEmpty())
            return own;
        const QString placeholder = field()->placeholderText();
        return repeats(placeholder, text(QAccessible::Name)) ? QString() : placeholder;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = field()->isReadOnly();
        s.editable = !field()->isReadOnly();
        s.passwordEdit = !revealed();
        s.selectableText = revealed();
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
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
        if (!revealed())
            return {};
        const QString shown = field()->text();
        startOffset = std::clamp(startOffset, 0, int(shown.size()));
        endOffset = endOffset < 0 ? int(shown.size()) : std::clamp(endOffset, startOffset, int(shown.size()));
        return shown.mid(startOffset, endOffset - startOffset);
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

    // The editable text interface. Offsets count in the field's text, masked or not (what is
    // written tells nothing of the secret), and the edits go through the field's own editing: its
    // validator and length limit hold, the change can be undone, and the screen hears of it as
    // of typing.
    void deleteText(int startOffset, int endOffset) override { edit(startOffset, endOffset, QString()); }
    // Masked, the interface shows no caret and no text to place an insertion by: it goes where
    // typing goes.
    void insertText(int offset, const QString &text) override
    {
        const int at = revealed() ? offset : field()->cursorPosition();
        edit(at, at, text);
    }
    // A reader sets a field's text (voice control, a script) by replacing all that the interface
    // shows of it, from its start to characterCount(): masked, that is nothing, and still the whole
    // field, as it is revealed. Any other range counts in the field's text.
    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        if (startOffset == 0 && endOffset == characterCount())
            endOffset = -1;
        edit(startOffset, endOffset, text);
    }

private:
    QLineEdit *field() const { return static_cast<QLineEdit *>(widget()); }
    bool revealed() const { return field()->echoMode() == QLineEdit::Normal; }
    // Puts `text` in place of [startOffset, endOffset) of the field's text (an end below 0: to its
    // end), as typing over a selection does.
    void edit(int startOffset, int endOffset, const QString &text)
    {
        QLineEdit *line = field();
        if (line->isReadOnly() || !line->isEnabled())
            return;
        const int length = int(line->text().size());
        startOffset = std::clamp(startOffset, 0, length);
        endOffset = endOffset < 0 ? length : std::clamp(endOffset, startOffset, length);
        line->setSelection(startOffset, endOffset - startOffset);
        if (startOffset == endOffset)
            line->setCursorPosition(startOffset);
        line->insert(text);
    }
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
// container), and a dialog's row of buttons, which hands its focus to its first button. Qt calls
// such a widget focused while what it hands the focus to is, so a reader would be told of two
// focused elements (an unnamed panel beside "Archive project"): only the field or the button
// holds the focus.
class FocusFrameAccessible : public QAccessibleWidget {
public:
    explicit FocusFrameAccessible(QWidget *widget, QAccessible::Role role = QAccessible::Pane)
        : QAccessibleWidget(widget, role)
    {
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.focused = widget()->focusProxy() == nullptr && widget()->hasFocus();
        return s;
    }
};

// The viewport of a scrolling view (an editor's page, a scrolling screen's): Qt makes the view its
// focus proxy, so Qt would call it focused whenever the view is, and a reader would be told of an
// unnamed second element holding the focus. Only the view holds it.
class ViewportAccessible : public QAccessibleWidget {
public:
    explicit ViewportAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Client) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.focused = QApplication::focusWidget() == widget();
        return s;
    }
};

// A plain widget with an overlay that reads first (setVexlorReadsFirst): its parts in the order of
// its children, that overlay moved before the others.
class ReadsFirstHostAccessible : public QAccessibleWidget {
public:
    explicit ReadsFirstHostAccessible(QWidget *widget) : QAccessibleWidget(widget) {}
    QAccessibleInterface *child(int index) const override
    {
        const QList<QAccessibleInterface *> parts = ordered();
        return index >= 0 && index < parts.size() ? parts.at(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return int(ordered().indexOf(const_cast<QAccessibleInterface *>(child)));
    }

private:
    QList<QAccessibleInterface *> ordered() const
    {
        QList<QAccessibleInterface *> parts;
        for (int i = 0, n = QAccessibleWidget::childCount(); i < n; ++i)
            if (QAccessibleInterface *part = QAccessibleWidget::child(i))
                parts.append(part);
        std::stable_partition(parts.begin(), parts.end(), [](QAccessibleInterface *part) {
            const auto *widget = qobject_cast<const QWidget *>(part->object());
            return widget && isVexlorReadFirst(widget);
        });
        return parts;
    }
};

bool isScrollAreaViewport(const QWidget *widget)
{
    const auto *area = qobject_cast<const QAbstractScrollArea *>(widget->parentWidget());
    return area && area->viewport() == widget && !qobject_cast<const QAbstractItemView *>(area) &&
           !widget->property("vexlorAccessibleKind").isValid();
}

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (object == QCoreApplication::instance())
        return new ApplicationAccessible;
    if (auto *action = qobject_cast<QAction *>(object)) {
        // Separators and items that open a submenu stay Qt's.
        QMenu *menu = action->isSeparator() || action->menu() ? nullptr : menuOf(action);
        return menu ? new MenuItemAccessible(action, menu) : nullptr;
    }
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget || !widget->metaObject())
        return nullptr;
    if (auto *field = qobject_cast<QLineEdit *>(widget))
        return new FieldAccessible(field);
    if (isScrollAreaViewport(widget))
        return new ViewportAccessible(widget);
    if (qobject_cast<QDialogButtonBox *>(widget))
        return new FocusFrameAccessible(widget, QAccessible::Grouping);
    const QVariant kind = widget->property("vexlorAccessibleKind");
    if (!kind.isValid())
        return hostsVexlorReadFirst(widget) ? new ReadsFirstHostAccessible(widget) : nullptr;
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
