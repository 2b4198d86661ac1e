// The design system's own accessible elements as assistive technologies meet them: the parts an
// element offers (text, actions, value…) are read once and kept for the element's life, so every
// element offers the same parts in every state it goes through, and each state change keeps the
// element itself.

#include "VexlorOS/design/widgets/VexlorAccessibleActions.h"
#include "VexlorOS/design/widgets/VexlorAnnouncer.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorSecretField.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"

#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <set>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace accessible_interfaces_test {

namespace {

// Asks the element for each listed part and keeps the enum values of those it hands back, so two
// readings compare as plain sets whatever the order. The element is dereferenced unchecked, so
// callers assert that it is not null first.
std::set<int> partsOf(QAccessibleInterface *element)
{
    std::set<int> parts;
    // Only the types listed here are compared. A further interface type has to be added to this
    // list before the tests notice it coming or going.
    for (const QAccessible::InterfaceType type :
         {QAccessible::TextInterface, QAccessible::EditableTextInterface, QAccessible::ValueInterface,
          QAccessible::ActionInterface, QAccessible::ImageInterface, QAccessible::TableInterface,
          QAccessible::TableCellInterface, QAccessible::HyperlinkInterface}) {
        // A null answer means the element does not offer that part. The pointer is only tested and
        // not kept, so nothing here outlives the call.
        if (element->interface_cast(type))
            parts.insert(int(type));
    }
    return parts;
}

// One state change. Its name is printed when a check after it fails, and its action holds raw
// widget pointers, so it has to run while the window that owns them is alive.
struct Step {
    const char *what;
    std::function<void()> act;
};

// One element: what makes it (in the window), how to reach it, and the states it goes through.
struct ElementCase {
    // Shown through SCOPED_TRACE, so a failure inside the shared loop tells which element it
    // belongs to.
    const char *name;
    // Builds the widget as a child of the window, which then owns it, and returns its interface. A
    // null return is reported by the loop, not here.
    std::function<QAccessibleInterface *(QWidget *window)> make;
    // Called after the window is shown and the first parts are read. It gets only the window, so
    // it finds the widget again by the object name that make gave it.
    std::function<std::vector<Step>(QWidget *window)> steps;
};

// Builds a list of 40 rows in a 200 pixel high view. At an estimated 44 pixels each they need
// about 1760, so only a few rows fit at a time. Shared by the list case and the row case, which
// both find it by its object name.
VexlorVirtualList *makeList(QWidget *window)
{
    VexlorVirtualList::RowFactory factory;
    // Makes a blank row; title, action and enabled state arrive later through bind. The number
    // passed in is ignored, because every row here is of the same widget type.
    factory.create = [](int, QWidget *parent) -> QWidget * {
        return new VexlorCompactRow(QString(), std::nullopt, false, false, {}, parent);
    };
    factory.bind = [](QWidget *widget, const RowSpec &spec) {
        // The cast holds because create above makes nothing but VexlorCompactRow. Another row type
        // in create would need a check here.
        auto *row = static_cast<VexlorCompactRow *>(widget);
        row->setTitle(spec.key);
        row->setAction([] {});
        // The payload carries the enabled flag: true for the rows made below, and false when the
        // row case replaces row0 to disable it.
        row->setEnabled(spec.payload.toBool());
    };
    factory.estimatedHeight = 44;
    auto *list = new VexlorVirtualList(factory, window);
    list->setObjectName(u"list"_s);
    list->setGeometry(0, 0, 300, 200);
    std::vector<RowSpec> rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back({u"row"_s + QString::number(i), 0, QVariant(true)});
    list->setRows(rows);
    return list;
}

// Runs one table of elements through one loop: make the element, show the window, take its parts
// as the reference, then apply each step and compare. Steps build on one another, so a later state
// includes what the earlier steps left behind.
TEST(AccessibleInterfaces, EveryElementOffersTheSamePartsInEveryState)
{
    const ElementCase cases[] = {
        {"button",
         [](QWidget *window) {
             auto *button = new VexlorChromeButton(
                 u"plus"_s, u"Add"_s, [] {}, window);
             button->setObjectName(u"button"_s);
             return QAccessible::queryAccessibleInterface(button);
         },
         [](QWidget *window) {
             auto *button = window->findChild<VexlorChromeButton *>(u"button"_s);
             return std::vector<Step>{{"disabled", [button] { button->setEnabled(false); }},
                                      {"checkable and checked",
                                       [button] {
                                           // Undoes the disabled step before, so that the checked
                                           // state is read on an enabled button.
                                           button->setEnabled(true);
                                           button->setCheckable(true);
                                           button->setChecked(true);
                                       }},
                                      {"pressed", [button] { button->setDown(true); }},
                                      {"hidden", [button] { button->hide(); }}};
         }},
        {"label and heading",
         [](QWidget *window) {
             auto *label = new VexlorLabel(u"Title"_s, VexlorTypography::title, VexlorColorTokens::textPrimary, window,
                                           VexlorLabel::Role::heading);
             label->setObjectName(u"label"_s);
             return QAccessible::queryAccessibleInterface(label);
         },
         [](QWidget *window) {
             auto *label = window->findChild<VexlorLabel *>(u"label"_s);
             // The heading keeps its parts even with no text to read: the second step sets an
             // empty string, and the text part must neither vanish nor appear because of it.
             return std::vector<Step>{{"new text", [label] { label->setText(u"Other"_s); }},
                                      {"empty", [label] { label->setText(QString()); }},
                                      {"hidden", [label] { label->hide(); }}};
         }},
        {"decoration",
         [](QWidget *window) {
             auto *divider = new VexlorHairlineDivider(window);
             divider->setObjectName(u"divider"_s);
             return QAccessible::queryAccessibleInterface(divider);
         },
         [](QWidget *window) {
             auto *divider = window->findChild<VexlorHairlineDivider *>(u"divider"_s);
             return std::vector<Step>{{"hidden", [divider] { divider->hide(); }}};
         }},
        {"inline error (group)",
         [](QWidget *window) {
             // Starts without a retry, so the reference parts are those of the plain message. The
             // first step then adds one.
             auto *error = new VexlorInlineError(u"Couldn't save"_s, u"Try again"_s, std::nullopt, {}, std::nullopt,
                                                 std::nullopt, window);
             error->setObjectName(u"error"_s);
             return QAccessible::queryAccessibleInterface(error);
         },
         [](QWidget *window) {
             auto *error = window->findChild<VexlorInlineError *>(u"error"_s);
             // Adding a retry changes the content of the group, yet the group's own interface must
             // stay valid and offer the same parts as before.
             return std::vector<Step>{{"with retry", [error] { error->setRetry(u"Retry"_s, [] {}); }},
                                      {"new message", [error] { error->setMessage(u"Offline"_s); }}};
         }},
        {"secret field",
         [](QWidget *window) {
             auto *field = new QLineEdit(window);
             field->setObjectName(u"secret"_s);
             // Done before the interface is first asked for. Qt caches one interface per object,
             // so an interface requested earlier would be the one handed out from then on.
             makeVexlorSecretField(field);
             field->setAccessibleName(u"Key"_s);
             return QAccessible::queryAccessibleInterface(field);
         },
         [](QWidget *window) {
             auto *field = window->findChild<QLineEdit *>(u"secret"_s);
             // Goes from empty to masked, revealed, masked again and empty. Whether the text can
             // be read aloud may change on the way, but the set of parts may not.
             return std::vector<Step>{{"typed, masked", [field] { field->setText(u"sk-1234"_s); }},
                                      {"revealed", [field] { setVexlorSecretRevealed(field, true); }},
                                      {"masked again", [field] { setVexlorSecretRevealed(field, false); }},
                                      {"emptied", [field] { field->clear(); }}};
         }},
        {"announcement",
         [](QWidget *window) {
             auto *announcer = new VexlorAnnouncer(window);
             announcer->setObjectName(u"announcer"_s);
             // Announces once before looking for the element, since the case is about a child
             // widget of the announcer and not about the announcer itself.
             announcer->announce(u"Saved"_s);
             // value(0) gives null when the announcer has no child widget, which the next line
             // passes on, so the loop reports a missing element instead of crashing.
             QWidget *element = announcer->findChildren<QWidget *>().value(0);
             return element ? QAccessible::queryAccessibleInterface(element) : nullptr;
         },
         [](QWidget *window) {
             auto *announcer = window->findChild<VexlorAnnouncer *>(u"announcer"_s);
             return std::vector<Step>{{"another announced", [announcer] { announcer->announce(u"Sent"_s); }}};
         }},
        {"virtual list", [](QWidget *window) { return QAccessible::queryAccessibleInterface(makeList(window)); },
         [](QWidget *window) {
             auto *list = window->findChild<VexlorVirtualList *>(u"list"_s);
             // Scrolling moves the view from the first rows to row30, and emptying then removes
             // all rows. The list's interface has to survive both, although the children under it
             // change.
             return std::vector<Step>{
                 {"scrolled", [list] { list->scrollToKey(u"row30"_s, VexlorVirtualList::Align::Bottom, false); }},
                 {"emptied", [list] { list->setRows({}); }}};
         }},
        {"virtual list row",
         [](QWidget *window) {
             QAccessibleInterface *list = QAccessible::queryAccessibleInterface(makeList(window));
             // The interface under test is that of the first child, not of the list. It is fetched
             // before the window is shown and must still be the valid one after the layout that
             // follows.
             return list ? list->child(0) : nullptr;
         },
         [](QWidget *window) {
             auto *list = window->findChild<VexlorVirtualList *>(u"list"_s);
             return std::vector<Step>{{"disabled",
                                       [list] {
                                           // Replaces the 40 rows with a single one under the same
                                           // key, row0, whose false payload makes bind disable it.
                                           // The element was taken before this, so the check that
                                           // follows also shows that the row's interface survives
                                           // the change of rows.
                                           list->setRows({{u"row0"_s, 0, QVariant(false)}});
                                       }},
                                      {"focused", [list] {
                                           // The list may have no widget for a key at a given
                                           // moment, so the pointer is tested. The step then
                                           // leaves the focus alone.
                                           if (QWidget *row = list->rowWidget(u"row0"_s))
                                               row->setFocus();
                                       }}};
         }},
    };
    for (const ElementCase &c : cases) {
        SCOPED_TRACE(c.name);
        UiHarness::pin();
        // A new window for each case owns that case's widgets and destroys them at the end of the
        // round, so object names cannot clash between cases.
        QWidget window;
        window.resize(320, 240);
        QAccessibleInterface *element = c.make(&window);
        window.show();
        UiHarness::flush();
        ASSERT_NE(element, nullptr);
        // Taken once the window is shown and its events are handled. This set stays the reference
        // for all steps of the case.
        const std::set<int> parts = partsOf(element);
        for (const Step &step : c.steps(&window)) {
            step.act();
            UiHarness::flush();
            // Checked before the parts are read, because an interface whose object is gone has
            // nothing to offer. A failure ends the whole test, not just this case.
            ASSERT_TRUE(element->isValid()) << step.what;
            // Compared with the first reading and not with the previous step, so a part that is
            // lost and later returns still fails at the step that lost it.
            EXPECT_EQ(partsOf(element), parts) << step.what;
        }
    }
}

// A menu item named for assistive technologies, and the application that lists open context menus.
TEST(AccessibleInterfaces, MenuItemsAndTheApplicationOfferTheSamePartsOpenOrClosed)
{
    UiHarness::pin();
    QWidget window;
    window.resize(200, 200);
    window.show();
    auto *button = new VexlorChromeButton(
        u"ellipsis"_s, u"More"_s, [] {}, &window);
    button->show();
    // The item's visible text and its accessible name differ on purpose, so that the check on the
    // name below can tell which of the two is read.
    setVexlorContextMenu(button, [](QMenu *menu) {
        QAction *archive = menu->addAction(u"Archive"_s);
        setVexlorAccessibleName(archive, u"Archive project"_s);
    });
    QAccessibleInterface *application = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_NE(application, nullptr);
    // Read before any menu is open, as the reference for the readings with the menu open and
    // closed.
    const std::set<int> applicationParts = partsOf(application);

    // Held in a QPointer because the menu may be deleted once it closes; the pointer then turns
    // null instead of dangling.
    QPointer<QMenu> menu = popupVexlorContextMenu(button, window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(menu);
    ASSERT_TRUE(UiHarness::settle([&] { return menu->isVisible(); }));
    EXPECT_EQ(partsOf(application), applicationParts) << "a menu open";
    QAction *archive = menu->actions().value(0);
    ASSERT_NE(archive, nullptr);
    // The interface is asked from the action, since a menu item is no widget of its own.
    QAccessibleInterface *item = QAccessible::queryAccessibleInterface(archive);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(QAccessible::Name), u"Archive project"_s);
    const std::set<int> itemParts = partsOf(item);
    archive->setEnabled(false);
    EXPECT_EQ(partsOf(item), itemParts) << "disabled";
    menu->hide();
    // A menu that was deleted counts as closed, just like one that is merely hidden.
    ASSERT_TRUE(UiHarness::settle([&] { return !menu || !menu->isVisible(); }));
    // The item's action belongs to the menu, so its interface may only be read while the menu
    // still exists.
    if (menu) {
        EXPECT_EQ(partsOf(item), itemParts) << "its menu closed";
    }
    EXPECT_EQ(partsOf(application), applicationParts) << "the menu closed";
}

// What a reader speaks for a control's help is plain text, whatever markup the tooltip carries
// for showing untrusted text literally.
TEST(AccessibleInterfaces, DescriptionsFromTooltipsArePlainText)
{
    UiHarness::pin();
    QWidget window;
    // One tooltip with an optional description beside it, and the text a reader should get from
    // the two.
    struct Case {
        const char *name;
        QString toolTip;
        QString description; // set of its own, or none
        QString read;
    };
    // The second row is the telling one: the tags and the ampersand are part of the text, so they
    // must come back character for character, neither interpreted nor escaped. The last row shows
    // that the tooltip is used only when no description is set.
    const Case cases[] = {
        {"a design-system tooltip", vexlorToolTip(u"Hide Sidebar"_s), QString(), u"Hide Sidebar"_s},
        {"untrusted text that looks like markup", vexlorToolTip(u"<b>bold</b> & co"_s), QString(),
         u"<b>bold</b> & co"_s},
        {"a plain tooltip", u"Agent runs in the cloud sandbox"_s, QString(), u"Agent runs in the cloud sandbox"_s},
        {"a description of its own wins", vexlorToolTip(u"Back"_s), u"Goes back one screen"_s,
         u"Goes back one screen"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both widgets are made anew for each case, so no tooltip or description is left over from
        // the case before.
        auto *button = new VexlorChromeButton(
            u"plus"_s, u"Add"_s, [] {}, &window);
        button->setToolTip(c.toolTip);
        button->setAccessibleDescription(c.description);
        // The same expectations are applied to a label, because a button and a label are different
        // accessible elements and each has to turn the tooltip into plain text.
        auto *label = new VexlorLabel(u"Text"_s, VexlorTypography::body, VexlorColorTokens::textPrimary, &window);
        label->setToolTip(c.toolTip);
        label->setAccessibleDescription(c.description);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Description), c.read);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Description), c.read);
    }
}

} // namespace

namespace {

// The names of the elements under `node` that read as focused.
void collectFocused(QAccessibleInterface *node, QStringList &focused, int depth = 0)
{
    // Ends the branch at a null child and below depth 40, so the walk finishes even if the tree
    // leads back into itself.
    if (!node || depth > 40)
        return;
    // The node is added before its children are visited, so the names come out in tree order,
    // parents first.
    if (node->state().focused)
        focused.append(node->text(QAccessible::Name));
    for (int i = 0; i < node->childCount(); ++i)
        collectFocused(node->child(i), focused, depth + 1);
}

} // namespace

// A tooltip that only says the element's name again ("Back", "Hide Sidebar") describes nothing: a
// reader would speak the name twice.
TEST(AccessibleInterfaces, ATooltipThatRepeatsTheNameIsNoDescription)
{
    UiHarness::pin();
    QWidget window;
    auto *back = new VexlorChromeButton(
        u"chevron.left"_s, u"Back"_s, [] {}, &window);
    back->setToolTip(vexlorToolTip(u"Back"_s));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(back)->text(QAccessible::Description).isEmpty());
    // The same button gets a second tooltip, so the comparison with the name has to be made
    // against the current tooltip and not kept from the first reading.
    back->setToolTip(vexlorToolTip(u"Goes back one screen"_s));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(back)->text(QAccessible::Description), u"Goes back one screen"_s);
}

// Once a picker's list has closed, nothing of it reads as focused: its current row did, beside the
// control that holds the focus.
TEST(AccessibleInterfaces, AClosedPickersRowsDoNotReadAsFocused)
{
    UiHarness::pin();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *picker = new QComboBox(&window);
    picker->addItems({u"Use default"_s, u"Vexlor Agent 1"_s});
    setVexlorPicker(picker);
    picker->setAccessibleName(u"Model selection"_s);
    auto *save = new VexlorChromeButton(
        u"plus"_s, u"Save"_s, [] {}, &window);
    layout->addWidget(picker);
    layout->addWidget(save);
    window.resize(320, 200);
    window.show();
    // Keyboard focus takes effect only in an active window, so the test waits for activation
    // before it gives the focus to the picker.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(UiHarness::settle([&] { return window.isActiveWindow(); }));
    picker->setFocus(Qt::TabFocusReason);
    picker->showPopup();
    ASSERT_TRUE(UiHarness::settle([&] { return picker->view()->isVisible(); }));
    // Makes the second row current while the list is open. This is the row that could still read
    // as focused after the list has closed.
    picker->view()->setCurrentIndex(picker->model()->index(1, 0));
    picker->hidePopup();
    ASSERT_TRUE(UiHarness::settle([&] { return !picker->view()->isVisible(); }));
    // Moves the focus away from the picker, so exactly one element, the button, should report it.
    save->setFocus(Qt::TabFocusReason);
    UiHarness::flush();
    QStringList focused;
    collectFocused(QAccessible::queryAccessibleInterface(&window), focused);
    // Compares the joined names, so a failure prints every element that wrongly reads as focused,
    // for example a picker row beside Save.
    EXPECT_EQ(focused.join(u" | "_s).toStdString(), "Save");
}

} // namespace accessible_interfaces_test
