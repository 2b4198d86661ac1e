#include "VexlorOS/design/widgets/VexlorAccessibleActions.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"

#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

enum RowKind {
    buttonWithMenu, // a design-system row whose menu has every sort of item
    textWithMenu,   // a row that is no button, with a menu
    buttonAlone,    // a button row with no menu
    hintedMenu,     // a row whose menu's items say more of themselves, as a prompt's Edit does
};

// A list of rows of the three kinds, recording what its rows' menus and presses do. The row key
// says which row did it: "<key> pressed", "<key> Open"…
struct ActionsRig {
    QWidget window;
    VexlorVirtualList *list = nullptr;
    QStringList done;
    int fills = 0; // menus made, for any row

    ActionsRig()
    {
        UiHarness::pin();
        VexlorVirtualList::RowFactory factory;
        factory.create = [this](int kind, QWidget *parent) -> QWidget * {
            if (kind == textWithMenu) {
                auto *row = new QWidget(parent);
                auto *layout = new QVBoxLayout(row);
                layout->addWidget(new VexlorLabel({}, VexlorTypography::body, VexlorColorTokens::textPrimary, row));
                setVexlorContextMenu(row, [this, row](QMenu *menu) {
                    ++fills;
                    const QString key = row->property("key").toString();
                    menu->addAction(u"Copy"_s, row, [this, key] { done << key + u" Copy"_s; });
                });
                return row;
            }
            if (kind == hintedMenu) {
                auto *row = new QWidget(parent);
                auto *layout = new QVBoxLayout(row);
                layout->addWidget(new VexlorLabel({}, VexlorTypography::body, VexlorColorTokens::textPrimary, row));
                setVexlorContextMenu(row, [this, row](QMenu *menu) { fillHinted(menu, row); });
                return row;
            }
            auto *row = new VexlorCompactRow(QString(), std::nullopt, false, false, {}, parent);
            if (kind == buttonWithMenu)
                setVexlorContextMenu(row, [this, row](QMenu *menu) { fillEverySort(menu, row); });
            return row;
        };
        factory.bind = [this](QWidget *widget, const RowSpec &spec) {
            widget->setProperty("key", spec.key);
            if (auto *row = qobject_cast<VexlorCompactRow *>(widget)) {
                row->setTitle(u"Title of "_s + spec.key);
                row->setAction([this, key = spec.key] { done << key + u" pressed"_s; });
            } else {
                widget->findChild<VexlorLabel *>()->setText(u"Text of "_s + spec.key);
            }
        };
        factory.estimatedHeight = 44;
        list = new VexlorVirtualList(factory, &window);
        window.resize(400, 500);
        list->setGeometry(0, 0, 400, 500);
        window.show();
    }

    // Plain items, mnemonics, a named item, and what is not offered: a separator, a disabled and a
    // hidden item, and a submenu.
    void fillEverySort(QMenu *menu, QWidget *row)
    {
        ++fills;
        const QString key = row->property("key").toString();
        const auto record = [this, key](const QString &what) {
            return [this, key, what] { done << key + u' ' + what; };
        };
        menu->addAction(u"&Open"_s, row, record(u"Open"_s));
        menu->addAction(u"Rock && Roll"_s, row, record(u"Rock"_s));
        menu->addSeparator();
        menu->addAction(u"Locked"_s, row, record(u"Locked"_s))->setEnabled(false);
        menu->addAction(u"Hidden"_s, row, record(u"Hidden"_s))->setVisible(false);
        menu->addMenu(u"More"_s)->addAction(u"Deeper"_s, row, record(u"Deeper"_s));
        setVexlorAccessibleName(menu->addAction(u"Short"_s, row, record(u"Short"_s)), u"Named thing"_s);
    }

    // An item that says what it does, one unavailable that says why (by its tooltip), one
    // unavailable that says nothing, and an inert line saying why.
    void fillHinted(QMenu *menu, QWidget *row)
    {
        const QString key = row->property("key").toString();
        QAction *copy = menu->addAction(u"Copy"_s, row, [this, key] { done << key + u" Copy"_s; });
        copy->setStatusTip(u"Copy this message"_s);
        QAction *edit = menu->addAction(u"Edit"_s, row, [this, key] { done << key + u" Edit"_s; });
        edit->setToolTip(u"Wait until the current send finishes."_s);
        edit->setEnabled(false);
        menu->addAction(u"Locked"_s, row, [this, key] { done << key + u" Locked"_s; })->setEnabled(false);
        menu->addAction(u"Wait until the current send finishes."_s)->setEnabled(false);
    }

    // The list's child for the row of `key`, as assistive technologies reach it.
    QAccessibleInterface *item(const QString &key) const
    {
        QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(list);
        const qsizetype index = list->visibleKeys().indexOf(key);
        return tree && index >= 0 ? tree->child(int(index)) : nullptr;
    }
    QStringList actions(const QString &key) const
    {
        QAccessibleInterface *row = item(key);
        return row && row->actionInterface() ? row->actionInterface()->actionNames() : QStringList();
    }
    void invoke(const QString &key, const QString &name) const
    {
        QAccessibleInterface *row = item(key);
        ASSERT_TRUE(row && row->actionInterface()) << key.toStdString();
        row->actionInterface()->doAction(name);
    }

    // Opens the context menu of the row of `key` as a right click would.
    QMenu *rightClick(const QString &key) const
    {
        QWidget *row = list->rowWidget(key);
        if (!row)
            return nullptr;
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), row->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(row, &event);
        return qobject_cast<QMenu *>(QApplication::activePopupWidget());
    }
};

const QString press = QAccessibleActionInterface::pressAction();
// A row that takes the focus offers it to a reader, after what it does.
const QString focus = QAccessibleActionInterface::setFocusAction();

} // namespace

// What each sort of row offers through the list's own child, and what invoking it does: a button
// is pressed, a menu item is triggered as choosing it would; items the menu does not offer
// (disabled, hidden, separators, submenus) cannot be invoked by name either.
TEST(VirtualListActions, ListItemsOfferTheirRowsPressAndMenuItems)
{
    ActionsRig rig;
    rig.list->setRows({{u"a"_s, buttonWithMenu, 0}, {u"b"_s, textWithMenu, 0}, {u"c"_s, buttonAlone, 0}});
    UiHarness::flush();

    struct Case {
        QString key;
        QStringList offered;
    };
    const Case cases[] = {
        {u"a"_s, {press, u"Open"_s, u"Rock & Roll"_s, u"Named thing"_s, focus}},
        {u"b"_s, {u"Copy"_s}},
        {u"c"_s, {press, focus}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(rig.actions(c.key), c.offered);
        for (const QString &name : c.offered) {
            if (name == press || name == focus)
                continue;
            EXPECT_EQ(rig.item(c.key)->actionInterface()->localizedActionName(name), name) << "read as shown";
        }
    }

    for (const QString &name : {u"Open"_s, u"Rock & Roll"_s, u"Named thing"_s, press, u"Locked"_s, u"Hidden"_s,
                                u"Deeper"_s, u"More"_s, u"&Open"_s})
        rig.invoke(u"a"_s, name);
    rig.invoke(u"b"_s, u"Copy"_s);
    rig.invoke(u"b"_s, press);
    rig.invoke(u"c"_s, press);
    EXPECT_EQ(rig.done,
              (QStringList{u"a Open"_s, u"a Rock"_s, u"a Short"_s, u"a pressed"_s, u"b Copy"_s, u"c pressed"_s}));

    // A disabled button is not pressed nor focused; its menu still offers what it offers.
    rig.list->rowWidget(u"a"_s)->setEnabled(false);
    EXPECT_EQ(rig.actions(u"a"_s), (QStringList{u"Open"_s, u"Rock & Roll"_s, u"Named thing"_s}));
    rig.done.clear();
    rig.invoke(u"a"_s, press);
    EXPECT_TRUE(rig.done.isEmpty());
}

// A row's named actions say what their menu items say of themselves beyond their names; one the
// menu shows unavailable is offered where the menu says why, that reason its description, and does
// nothing; one unavailable that says nothing, and an inert line, are not offered.
TEST(VirtualListActions, ActionsCarryTheDescriptionsTheirMenusShow)
{
    ActionsRig rig;
    rig.list->setRows({{u"h"_s, hintedMenu, 0}});
    UiHarness::flush();
    QAccessibleInterface *row = rig.item(u"h"_s);
    ASSERT_TRUE(row && row->actionInterface());
    QAccessibleActionInterface *actions = row->actionInterface();
    EXPECT_EQ(actions->actionNames(), (QStringList{u"Copy"_s, u"Edit"_s}));
    EXPECT_EQ(actions->localizedActionDescription(u"Copy"_s), u"Copy this message"_s);
    EXPECT_EQ(actions->localizedActionDescription(u"Edit"_s), u"Wait until the current send finishes."_s);
    EXPECT_EQ(actions->localizedActionDescription(u"Locked"_s), QString());
    rig.invoke(u"h"_s, u"Edit"_s);
    rig.invoke(u"h"_s, u"Locked"_s);
    rig.invoke(u"h"_s, u"Copy"_s);
    EXPECT_EQ(rig.done, QStringList{u"h Copy"_s}) << "an unavailable item does nothing";
}

// A long list builds no menu for its rows: a menu is made only when one is opened or an assistive
// tool asks a row what it offers, and then for that row alone.
TEST(VirtualListActions, NoMenuIsMadeUntilOneIsAskedFor)
{
    ActionsRig rig;
    std::vector<RowSpec> rows;
    for (int i = 0; i < 20000; ++i)
        rows.push_back({u"row-"_s + QString::number(i), i % 2 == 0 ? buttonWithMenu : textWithMenu, 0});
    rig.list->setRows(std::move(rows));
    rig.list->scrollToKey(u"row-10000"_s, VexlorVirtualList::Align::Top, false);
    UiHarness::flush();
    ASSERT_FALSE(rig.list->visibleKeys().isEmpty());
    EXPECT_EQ(rig.fills, 0);

    EXPECT_EQ(rig.actions(u"row-10000"_s).size(), 5) << "Press, three items, Set focus";
    EXPECT_EQ(rig.fills, 1);
    rig.invoke(u"row-10001"_s, u"Copy"_s);
    EXPECT_EQ(rig.fills, 2);
    EXPECT_EQ(rig.done, QStringList{u"row-10001 Copy"_s});
}

// A row's open menu has no parent widget and is a child of the application, which assistive
// technologies walk: they find the menu and its items there, with the application as its parent,
// until it closes. The menu goes with its row.
TEST(VirtualListActions, AnOpenRowMenuIsAChildOfTheApplication)
{
    ActionsRig rig;
    rig.list->setRows({{u"a"_s, buttonWithMenu, 0}, {u"b"_s, textWithMenu, 0}});
    UiHarness::flush();
    QAccessibleInterface *app = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_TRUE(app);
    const int windows = app->childCount();

    QPointer<QMenu> menu = rig.rightClick(u"a"_s);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->parentWidget(), nullptr);
    ASSERT_EQ(app->childCount(), windows + 1);
    QAccessibleInterface *open = app->child(windows);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->object(), menu.data());
    EXPECT_EQ(open->role(), QAccessible::PopupMenu);
    EXPECT_EQ(open->parent(), app);
    EXPECT_EQ(app->indexOfChild(open), windows);
    QStringList items;
    for (int i = 0; i < open->childCount(); ++i)
        if (QAccessibleInterface *item = open->child(i); item->role() == QAccessible::MenuItem)
            items << item->text(QAccessible::Name);
    EXPECT_EQ(items, (QStringList{u"Open"_s, u"Rock & Roll"_s, u"Locked"_s, u"Hidden"_s, u"More"_s, u"Named thing"_s}));

    menu->close();
    ASSERT_TRUE(UiHarness::settle([&] { return menu.isNull(); }));
    EXPECT_EQ(app->childCount(), windows);

    // A menu left open when its row goes goes too.
    menu = rig.rightClick(u"b"_s);
    ASSERT_TRUE(menu);
    delete rig.list;
    ASSERT_TRUE(UiHarness::settle([&] { return menu.isNull(); }));
}
