#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QString>

namespace vexlor {

class VexlorVirtualList;

// The virtual list as assistive technologies see it: a list whose children are the rows in view.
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
// widget shows when it has none. Its children are those of the row's widget.
class VexlorVirtualListItemAccessible : public QAccessibleInterface {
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
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override;

private:
    QAccessibleInterface *rowInterface() const;

    QPointer<VexlorVirtualList> m_list;
    QString m_key;
};

// Installs the factory that gives every virtual list the interface above (once).
void installVirtualListAccessibility();

} // namespace vexlor
