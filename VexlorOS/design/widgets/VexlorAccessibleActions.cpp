#include "VexlorOS/design/widgets/VexlorAccessibleActions.h"

#include "VexlorOS/model/AccessibleText.h"

#include <QAbstractButton>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QPoint>
#include <QTextDocumentFragment>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <vector>

namespace vexlor {

namespace {

const QString contextMenuName = QStringLiteral("vexlorContextMenu");
const char *const accessibleNameProperty = "vexlorAccessibleName";
const char *const menuChoiceProperty = "vexlorMenuChoice";

// A widget's context menu fill, kept by a child object so it goes with the widget.
// Shift+F10 asks for the menu of the focused widget as the Menu key does (keyboards without a
// Menu key have it).
class ContextMenuHolder : public QObject {
public:
    explicit ContextMenuHolder(QWidget *widget) : QObject(widget)
    {
        setObjectName(contextMenuName);
        widget->installEventFilter(this);
    }
    VexlorMenuFill fill;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && watched == parent()) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
                auto *widget = static_cast<QWidget *>(watched);
                Q_EMIT widget->customContextMenuRequested(widget->rect().center());
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

ContextMenuHolder *holderOf(const QWidget *widget)
{
    return dynamic_cast<ContextMenuHolder *>(widget->findChild<QObject *>(contextMenuName, Qt::FindDirectChildrenOnly));
}

QString withoutMnemonics(const QString &text)
{
    return vexlorPlainMenuText(text);
}

} // namespace

QString vexlorPlainMenuText(const QString &text)
{
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != u'&') {
            plain.append(text.at(i));
        } else if (i + 1 < text.size() && text.at(i + 1) == u'&') {
            plain.append(u'&');
            ++i;
        }
    }
    return plain;
}

namespace {

// What a menu item says of itself beyond its text, as the menu shows it when the pointer rests on
// it: its status tip, else a tooltip of its own; plain and bounded.
QString actionHint(const QAction *action)
{
    QString hint = action->statusTip();
    if (hint.isEmpty()) {
        // Without a tooltip of its own an action's tooltip is its text, less its mnemonic marks
        // and any "...".
        const QString tip = action->toolTip();
        hint = Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
        const QString text = withoutMnemonics(action->text());
        if (hint == text || hint == QString(text).remove(QStringLiteral("...")).trimmed() ||
            hint == vexlorAccessibleName(action))
            hint.clear();
    }
    return accessibleText(boundedText(hint));
}

// What a menu offers as named actions: its shown items, each by its name, the first of two that
// read the same. A disabled item is offered where its hint says why it is (its action then does
// nothing): a reader that asks what a row offers learns that it cannot now, and why, as the menu
// shows it; one that says nothing stays out, as the menu's own inert lines do.
std::vector<std::pair<QString, QAction *>> offered(const QMenu &menu)
{
    std::vector<std::pair<QString, QAction *>> items;
    for (QAction *action : menu.actions()) {
        if (action->isSeparator() || !action->isVisible() || action->menu() ||
            (!action->isEnabled() && actionHint(action).isEmpty()))
            continue;
        QString name = vexlorAccessibleName(action);
        if (name.isEmpty())
            name = withoutMnemonics(action->text());
        const bool taken =
            std::any_of(items.begin(), items.end(), [&name](const auto &item) { return item.first == name; });
        if (!name.isEmpty() && !taken)
            items.emplace_back(name, action);
    }
    return items;
}

} // namespace

void setVexlorContextMenu(QWidget *widget, VexlorMenuFill fill)
{
    ContextMenuHolder *holder = holderOf(widget);
    if (!holder) {
        holder = new ContextMenuHolder(widget);
        // The Menu key asks for a context menu as a right click does.
        widget->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(widget, &QWidget::customContextMenuRequested, holder,
                         [widget](const QPoint &at) { popupVexlorContextMenu(widget, widget->mapToGlobal(at)); });
    }
    holder->fill = std::move(fill);
}

QMenu *makeVexlorContextMenu(const QWidget *widget)
{
    const ContextMenuHolder *holder = widget ? holderOf(widget) : nullptr;
    if (!holder || !holder->fill)
        return nullptr;
    // A copy: filling may give the widget a new fill.
    const VexlorMenuFill fill = holder->fill;
    auto menu = std::make_unique<QMenu>();
    fill(menu.get());
    return menu->actions().isEmpty() ? nullptr : menu.release();
}

QMenu *popupVexlorContextMenu(QWidget *widget, const QPoint &globalPos)
{
    QMenu *menu = makeVexlorContextMenu(widget);
    if (!menu)
        return nullptr;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(widget, &QObject::destroyed, menu, &QObject::deleteLater);
    menu->popup(globalPos);
    return menu;
}

QStringList vexlorAccessibleActionNames(const QWidget *widget)
{
    QStringList names;
    const std::unique_ptr<QMenu> menu(makeVexlorContextMenu(widget));
    if (menu)
        for (const auto &item : offered(*menu))
            names << item.first;
    return names;
}

QString vexlorAccessibleActionDescription(const QWidget *widget, const QString &name)
{
    const std::unique_ptr<QMenu> menu(makeVexlorContextMenu(widget));
    if (menu)
        for (const auto &[offeredName, action] : offered(*menu))
            if (offeredName == name)
                return actionHint(action);
    return {};
}

bool runVexlorAccessibleAction(QWidget *widget, const QString &name)
{
    const std::unique_ptr<QMenu> menu(makeVexlorContextMenu(widget));
    if (!menu)
        return false;
    for (const auto &[offeredName, action] : offered(*menu))
        if (offeredName == name) {
            if (action->isEnabled())
                action->trigger();
            return true;
        }
    return false;
}

void doVexlorAccessibleAction(QWidget *widget, const QString &name)
{
    if (name != QAccessibleActionInterface::pressAction()) {
        runVexlorAccessibleAction(widget, name);
        return;
    }
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        button->click();
}

void setVexlorAccessibleName(QAction *action, const QString &name)
{
    action->setProperty(accessibleNameProperty, name);
}

QString vexlorAccessibleName(const QAction *action)
{
    return action->property(accessibleNameProperty).toString();
}

void setVexlorMenuChoice(QAction *action, bool chosen)
{
    action->setProperty(menuChoiceProperty, chosen);
    // Assistive tools reach the mark through the design system's own menu item, which goes by this
    // name.
    if (vexlorAccessibleName(action).isEmpty())
        setVexlorAccessibleName(action, withoutMnemonics(action->text()));
}

std::optional<bool> vexlorMenuChoice(const QAction *action)
{
    const QVariant chosen = action->property(menuChoiceProperty);
    return chosen.isValid() ? std::optional(chosen.toBool()) : std::nullopt;
}

} // namespace vexlor
