#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

namespace vexlor {

class VexlorVirtualList;

// The virtual list as assistive technologies see it: a list whose children are the rows in view,
// and the row that holds the keyboard focus wherever it stands (VexlorVirtualList::accessibleKeys).
// Rows come and go with scrolling and their widgets are recycled, so each row is an item of its
// own, known by its key, that stands for whatever widget shows the row now.
class VexlorVirtualListAccessible : public QAccessibleWidget {
public:
    explicit VexlorVirtualListAccessible(VexlorVirtualList *list);
    ~VexlorVirtualListAccessible() override;

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;

private:
    VexlorVirtualList *list() const;
    QAccessibleInterface *item(const QString &key) const;

    mutable QHash<QString, QAccessible::Id> m_items;
};

// One row of a virtual list: a list item named by the row's accessible name, or by the texts its
// widget shows when it has none; a row that shows a choice is a radio button or a check box. Its
// children are those of the row's widget. It does what the row does: "Press" for a row that is a
// button (while it is enabled), then the items of the row's context menu as named actions
// (setVexlorContextMenu). The row's own element is not in the tree assistive technologies walk,
// so this is where they find what the row offers.
class VexlorVirtualListItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    VexlorVirtualListItemAccessible(VexlorVirtualList *list, QString key);

    QString key() const { return m_key; }
    QWidget *rowWidget() const;

    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    // A list item; a row that shows a choice (setVexlorAccessibleChosen, a button that stays on
    // or off) reads as what it is, one of a set of choices or a check box: readers say "checked"
    // only of those.
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    QString localizedActionName(const QString &name) const override;
    // A named action's description is the hint of its menu item ("Wait until the current send
    // finishes." for a prompt's Edit while a send runs).
    QString localizedActionDescription(const QString &name) const override;
    void doAction(const QString &name) override;
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QAccessibleInterface *rowInterface() const;

    QPointer<VexlorVirtualList> m_list;
    QString m_key;
};

// Tells assistive technologies how the list's rows in view changed, with the events Qt's item views
// send: rows that came into view or left it (a whole new set of rows is a reset), and rows whose
// content changed. Indices are those of the list's children: the rows in view, and the focus's row
// wherever it stands. Nothing is noted or sent while no assistive technology listens.
class VexlorVirtualListAccessibleEvents {
public:
    explicit VexlorVirtualListAccessibleEvents(VexlorVirtualList *list) : m_list(list) {}

    // Where the events go: Qt's accessibility, by default. Qt passes nothing on, not even to an
    // update handler, until the platform's bridge is active, which an offscreen test cannot make
    // it; tests take the events here instead (and start listening with QAccessible::setActive).
    using Sink = void (*)(QAccessibleEvent *);
    static void setSink(Sink sink);

    // A row was bound to a new payload.
    void rowChanged(const QString &key);
    // The list laid out its rows, or the focus moved among them: sends what changed among the
    // list's children since the last time.
    void rowsLaidOut();

private:
    void sendRange(int type, int first, int last) const;

    VexlorVirtualList *m_list;
    QStringList m_shown;
    QSet<QString> m_changed;
    bool m_known = false; // m_shown is what assistive technologies were last told
};

// The item standing for `row` when it is a row a virtual list shows now; null otherwise.
QAccessibleInterface *virtualListItemOf(const QWidget *row);

// Installs the factory that gives every virtual list the interface above (once).
void installVirtualListAccessibility();

} // namespace vexlor
