#include "VexlorOS/design/widgets/VexlorVirtualListAccessible.h"

#include "VexlorOS/design/widgets/VexlorAccessibleActions.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/design/widgets/VexlorVirtualListOrder.h"
#include "VexlorOS/model/AccessibleText.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <utility>

namespace vexlor {

namespace {

// What a row without an accessible name of its own shows: its visible texts, top to bottom.
QString shownTexts(const QWidget *row)
{
    QStringList texts;
    for (const QWidget *widget : row->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(row))
            continue;
        QString text;
        if (const auto *label = qobject_cast<const VexlorLabel *>(widget))
            text = label->text();
        else if (const auto *view = qobject_cast<const VexlorTextView *>(widget))
            text = view->styledText().text;
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts.join(QStringLiteral(", "));
}

// Whether `row` shows a choice, and whether it is on: one marked chosen or not
// (setVexlorAccessibleChosen), or a button that stays on or off.
std::optional<bool> choiceOf(const QWidget *row)
{
    if (const std::optional<bool> chosen = vexlorAccessibleChosen(row))
        return chosen;
    const auto *button = qobject_cast<const QAbstractButton *>(row);
    return button && button->isCheckable() ? std::optional(button->isChecked()) : std::nullopt;
}

// Whether the row itself takes the keyboard focus (a row of controls, a header, a label does not).
bool takesFocus(const QWidget *row)
{
    return row->focusPolicy() != Qt::NoFocus && row->isEnabled();
}

// Whether an assistive technology listens. The platform's bridge says so through the activation
// observers when it starts or stops; the platform is asked too, for a bridge that was active
// before the first list was made.
class Listening : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override { m_active = active; }
    bool now() const { return m_active || QAccessible::isActive(); }

private:
    bool m_active = false;
};

Listening &listening()
{
    static Listening *observer = [] {
        auto *created = new Listening;
        QAccessible::installActivationObserver(created);
        return created;
    }();
    return *observer;
}

QAccessibleInterface *factory(const QString &, QObject *object)
{
    if (auto *list = qobject_cast<VexlorVirtualList *>(object))
        return new VexlorVirtualListAccessible(list);
    return nullptr;
}

} // namespace

VexlorVirtualListAccessible::VexlorVirtualListAccessible(VexlorVirtualList *list)
    : QAccessibleWidget(list, QAccessible::List)
{
}

VexlorVirtualListAccessible::~VexlorVirtualListAccessible()
{
    for (const QAccessible::Id id : std::as_const(m_items))
        QAccessible::deleteAccessibleInterface(id);
}

VexlorVirtualList *VexlorVirtualListAccessible::list() const
{
    return static_cast<VexlorVirtualList *>(widget());
}

QAccessibleInterface *VexlorVirtualListAccessible::item(const QString &key) const
{
    if (const auto found = m_items.constFind(key); found != m_items.constEnd())
        return QAccessible::accessibleInterface(*found);
    // Items of rows that left the list go first: they stand for nothing any more.
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (list()->rowWidget(it.key())) {
            ++it;
            continue;
        }
        QAccessible::deleteAccessibleInterface(*it);
        it = m_items.erase(it);
    }
    auto *created = new VexlorVirtualListItemAccessible(list(), key);
    m_items.insert(key, QAccessible::registerAccessibleInterface(created));
    return created;
}

int VexlorVirtualListAccessible::childCount() const
{
    return int(list()->accessibleKeys().size());
}

QAccessibleInterface *VexlorVirtualListAccessible::child(int index) const
{
    const QStringList keys = list()->accessibleKeys();
    return index >= 0 && index < keys.size() ? item(keys.at(index)) : nullptr;
}

int VexlorVirtualListAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const auto *row = dynamic_cast<const VexlorVirtualListItemAccessible *>(child);
    return row ? int(list()->accessibleKeys().indexOf(row->key())) : -1;
}

QAccessibleInterface *VexlorVirtualListAccessible::childAt(int x, int y) const
{
    const QStringList keys = list()->accessibleKeys();
    for (const QString &key : keys) {
        QAccessibleInterface *row = item(key);
        if (row->rect().contains(x, y))
            return row;
    }
    return nullptr;
}

VexlorVirtualListItemAccessible::VexlorVirtualListItemAccessible(VexlorVirtualList *list, QString key)
    : m_list(list), m_key(std::move(key))
{
}

QWidget *VexlorVirtualListItemAccessible::rowWidget() const
{
    return m_list ? m_list->rowWidget(m_key) : nullptr;
}

QAccessibleInterface *VexlorVirtualListItemAccessible::rowInterface() const
{
    QWidget *row = rowWidget();
    return row ? QAccessible::queryAccessibleInterface(row) : nullptr;
}

bool VexlorVirtualListItemAccessible::isValid() const
{
    return rowWidget() != nullptr;
}

QWindow *VexlorVirtualListItemAccessible::window() const
{
    return m_list ? m_list->window()->windowHandle() : nullptr;
}

QAccessibleInterface *VexlorVirtualListItemAccessible::parent() const
{
    return m_list ? QAccessible::queryAccessibleInterface(m_list.data()) : nullptr;
}

int VexlorVirtualListItemAccessible::childCount() const
{
    QAccessibleInterface *row = rowInterface();
    return row ? row->childCount() : 0;
}

QAccessibleInterface *VexlorVirtualListItemAccessible::child(int index) const
{
    QAccessibleInterface *row = rowInterface();
    return row ? row->child(index) : nullptr;
}

int VexlorVirtualListItemAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    QAccessibleInterface *row = rowInterface();
    return row ? row->indexOfChild(child) : -1;
}

QAccessibleInterface *VexlorVirtualListItemAccessible::childAt(int x, int y) const
{
    QAccessibleInterface *row = rowInterface();
    return row ? row->childAt(x, y) : nullptr;
}

QString VexlorVirtualListItemAccessible::text(QAccessible::Text t) const
{
    const QWidget *row = rowWidget();
    if (!row)
        return {};
    switch (t) {
    case QAccessible::Name: {
        const QString own = vexlorAccessibleNameFromSource(row).value_or(row->accessibleName());
        return accessibleText(own.isEmpty() ? shownTexts(row) : own);
    }
    case QAccessible::Description:
    case QAccessible::Value: {
        // The row's own element says its value (setVexlorAccessibleValue) in its description too.
        QAccessibleInterface *own = rowInterface();
        return own ? own->text(t) : t == QAccessible::Description ? row->accessibleDescription() : QString();
    }
    default:
        return {};
    }
}

QRect VexlorVirtualListItemAccessible::rect() const
{
    const QWidget *row = rowWidget();
    return row ? QRect(row->mapToGlobal(QPoint(0, 0)), row->size()) : QRect();
}

QAccessible::Role VexlorVirtualListItemAccessible::role() const
{
    const QWidget *row = rowWidget();
    if (!row || !choiceOf(row))
        return QAccessible::ListItem;
    return isVexlorOneOfChoices(row) ? QAccessible::RadioButton : QAccessible::CheckBox;
}

QAccessible::State VexlorVirtualListItemAccessible::state() const
{
    QAccessible::State s;
    const QWidget *row = rowWidget();
    if (!row) {
        s.invalid = true;
        return s;
    }
    const QWidget *focus = QApplication::focusWidget();
    // Only while the row itself holds it: a control inside (a project's "+") is a child of its
    // own, and one element holds the focus.
    s.focused = focus && focus == row;
    s.focusable = takesFocus(row);
    s.invisible = !row->isVisible();
    // What the row shows as chosen, selected or open, as its own element tells it.
    if (const std::optional<bool> chosen = choiceOf(row)) {
        s.checkable = s.selectable = true;
        s.checked = s.selected = *chosen;
    }
    if (const std::optional<bool> selected = vexlorAccessibleSelected(row)) {
        s.selectable = true;
        s.selected = *selected;
    }
    if (const std::optional<bool> expanded = vexlorAccessibleExpanded(row)) {
        s.expandable = true;
        s.expanded = *expanded;
        s.collapsed = !*expanded;
    }
    return s;
}

void *VexlorVirtualListItemAccessible::interface_cast(QAccessible::InterfaceType type)
{
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
}

QStringList VexlorVirtualListItemAccessible::actionNames() const
{
    const QWidget *row = rowWidget();
    if (!row)
        return {};
    QStringList names;
    if (qobject_cast<const QAbstractButton *>(row) && row->isEnabled())
        names << pressAction();
    names += vexlorAccessibleActionNames(row);
    // A reader's "focus" on the row.
    if (takesFocus(row))
        names << setFocusAction();
    return names;
}

QString VexlorVirtualListItemAccessible::localizedActionName(const QString &name) const
{
    // The named actions are already the words of the row's menu.
    return name == pressAction() || name == setFocusAction() ? QAccessibleActionInterface::localizedActionName(name)
                                                             : name;
}

QString VexlorVirtualListItemAccessible::localizedActionDescription(const QString &name) const
{
    if (name == pressAction() || name == setFocusAction())
        return QAccessibleActionInterface::localizedActionDescription(name);
    const QWidget *row = rowWidget();
    return row ? vexlorAccessibleActionDescription(row, name) : QString();
}

void VexlorVirtualListItemAccessible::doAction(const QString &name)
{
    QWidget *row = rowWidget();
    if (!row)
        return;
    if (name == setFocusAction()) {
        if (takesFocus(row))
            row->setFocus(Qt::OtherFocusReason);
        return;
    }
    doVexlorAccessibleAction(row, name);
}

namespace {

VexlorVirtualListAccessibleEvents::Sink sink = &QAccessible::updateAccessibility;

// The rows shown before and now that changed their order among themselves: those left out of the
// longest run of rows that kept it. Nothing, without looking further, when none did.
QSet<QString> movedAmong(const QStringList &before, const QStringList &shown, const QSet<QString> &isShown)
{
    QHash<QString, int> place; // a row's index before, for the rows still shown
    for (int i = 0; i < before.size(); ++i) {
        if (isShown.contains(before.at(i)))
            place.insert(before.at(i), i);
    }
    std::vector<int> places; // the places before of the rows still shown, in their order now
    QStringList keys;
    for (const QString &key : shown) {
        if (const auto found = place.constFind(key); found != place.constEnd()) {
            places.push_back(*found);
            keys.append(key);
        }
    }
    if (std::is_sorted(places.begin(), places.end()))
        return {};
    const std::vector<bool> kept = longestAscendingRun(places);
    QSet<QString> moved;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (!kept[i])
            moved.insert(keys.at(qsizetype(i)));
    }
    return moved;
}

} // namespace

void VexlorVirtualListAccessibleEvents::setSink(Sink to)
{
    sink = to ? to : &QAccessible::updateAccessibility;
}

void VexlorVirtualListAccessibleEvents::rowChanged(const QString &key)
{
    if (m_known && listening().now())
        m_changed.insert(key);
}

void VexlorVirtualListAccessibleEvents::sendRange(int type, int first, int last) const
{
    QAccessibleTableModelChangeEvent event(m_list, QAccessibleTableModelChangeEvent::ModelChangeType(type));
    event.setFirstRow(first);
    event.setLastRow(last);
    event.setFirstColumn(0);
    event.setLastColumn(0);
    sink(&event);
}

void VexlorVirtualListAccessibleEvents::rowsLaidOut()
{
    if (!listening().now()) {
        // Whoever starts listening later reads the list afresh.
        m_known = false;
        m_shown.clear();
        m_changed.clear();
        return;
    }
    const QStringList shown = m_list->accessibleKeys();
    const QSet<QString> changed = std::exchange(m_changed, {});
    if (!m_known || (shown == m_shown && changed.isEmpty())) {
        m_known = true;
        m_shown = shown;
        return;
    }
    const QStringList before = std::exchange(m_shown, shown);
    const QSet<QString> wasShown(before.cbegin(), before.cend());
    const QSet<QString> isShown(shown.cbegin(), shown.cend());
    using Change = QAccessibleTableModelChangeEvent;
    if (!before.isEmpty() && !shown.isEmpty() && !wasShown.intersects(isShown)) {
        sendRange(Change::ModelReset, 0, int(shown.size()) - 1);
        return;
    }
    // A row that moved among the rows in view leaves its old place and comes to its new one, so
    // that whoever keeps the children as told has them in their new order.
    const QSet<QString> moved = movedAmong(before, shown, isShown);
    const auto stays = [&](const QString &key) {
        return isShown.contains(key) && wasShown.contains(key) && !moved.contains(key);
    };
    // Rows that left, bottom up, so each range's indices still hold when it is sent; then rows
    // that came, top down, at their new indices.
    for (int i = int(before.size()) - 1; i >= 0;) {
        if (stays(before.at(i))) {
            --i;
            continue;
        }
        const int last = i;
        while (i >= 0 && !stays(before.at(i)))
            --i;
        sendRange(Change::RowsRemoved, i + 1, last);
    }
    for (int i = 0; i < shown.size();) {
        if (stays(shown.at(i))) {
            ++i;
            continue;
        }
        const int first = i;
        while (i < shown.size() && !stays(shown.at(i)))
            ++i;
        sendRange(Change::RowsInserted, first, i - 1);
    }
    // Rows that stayed and show something new.
    if (changed.isEmpty())
        return;
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(m_list);
    for (int i = 0; i < shown.size(); ++i) {
        if (!changed.contains(shown.at(i)) || !stays(shown.at(i)))
            continue;
        sendRange(Change::DataChanged, i, i);
        if (QAccessibleInterface *item = list ? list->child(i) : nullptr) {
            QAccessibleEvent named(item, QAccessible::NameChanged);
            sink(&named);
        }
    }
}

QAccessibleInterface *virtualListItemOf(const QWidget *row)
{
    // Rows live on the list's viewport.
    const QWidget *viewport = row ? row->parentWidget() : nullptr;
    auto *list = viewport ? qobject_cast<VexlorVirtualList *>(viewport->parentWidget()) : nullptr;
    if (!list || list->viewport() != viewport)
        return nullptr;
    QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(list);
    for (int i = 0, count = shown ? shown->childCount() : 0; i < count; ++i) {
        auto *item = dynamic_cast<VexlorVirtualListItemAccessible *>(shown->child(i));
        if (item && item->rowWidget() == row)
            return item;
    }
    return nullptr;
}

void installVirtualListAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        listening();
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace vexlor
