// The shared controls as a reader meets them and drives them: a switch reads as a toggle with its
// state, a field takes text a reader sets as it takes typing, a list row says it can take the focus
// and takes it when asked, a menu item pressed through assistive technology closes its menu as a
// click does, one element reads as focused, and no description only says the name again.

#include "VexlorOS/design/widgets/VexlorAccessibleActions.h"
#include "VexlorOS/design/widgets/VexlorAlert.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/design/widgets/VexlorSearchField.h"
#include "VexlorOS/design/widgets/VexlorSecretField.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"

#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace accessible_controls {

QAccessibleInterface *elementOf(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// The names of the elements under `element` that read as focused.
void collectFocused(QAccessibleInterface *element, QStringList &focused, int depth = 0)
{
    if (!element || !element->isValid() || depth > 40)
        return;
    if (element->state().focused) {
        QObject *object = element->object();
        focused << element->text(QAccessible::Name) + u" ("_s + QString::number(element->role(), 16) + u" "_s +
                       QString::fromLatin1(object ? object->metaObject()->className() : "-") + u")"_s;
    }
    for (int i = 0; i < element->childCount(); ++i)
        collectFocused(element->child(i), focused, depth + 1);
}

} // namespace accessible_controls

using namespace accessible_controls;

// A switch reads as a check box, a row that is one of a set of choices as a radio button, each
// with whether it is on, and is flipped by its Toggle action; a plain button stays a push button
// pressed by Press. Each offers to take the focus.
TEST(AccessibleControls, SwitchesAndChoicesReadAsTogglesWithTheirState)
{
    UiHarness::pin();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *toggle = new VexlorToggle(u"Enabled"_s);
    auto *choice = new VexlorCompactRow(u"Dark"_s, std::nullopt, false, false, [] {});
    choice->setCheckable(true);
    setVexlorOneOfChoices(choice);
    auto *button = new VexlorSecondaryButton(u"Refresh status"_s, [] {});
    for (QWidget *w : std::initializer_list<QWidget *>{toggle, choice, button})
        layout->addWidget(w);
    window.show();
    UiHarness::flush();

    struct Case {
        const char *name;
        QAbstractButton *control;
        QAccessible::Role role;
        QString firstAction;
    };
    const Case cases[] = {
        {"switch", toggle, QAccessible::CheckBox, QAccessibleActionInterface::toggleAction()},
        {"one of a set of choices", choice, QAccessible::RadioButton, QAccessibleActionInterface::toggleAction()},
        {"push button", button, QAccessible::Button, QAccessibleActionInterface::pressAction()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface *element = elementOf(c.control);
        ASSERT_TRUE(element);
        EXPECT_EQ(element->role(), c.role);
        QAccessibleActionInterface *actions = element->actionInterface();
        ASSERT_TRUE(actions);
        EXPECT_EQ(actions->actionNames().value(0), c.firstAction);
        EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::setFocusAction()));
        if (c.role == QAccessible::Button)
            continue;
        EXPECT_TRUE(element->state().checkable);
        EXPECT_FALSE(element->state().checked);
        actions->doAction(c.firstAction);
        EXPECT_TRUE(c.control->isChecked());
        EXPECT_TRUE(element->state().checked);
        actions->doAction(QAccessibleActionInterface::setFocusAction());
        EXPECT_TRUE(c.control->hasFocus());
    }
}

// A button that is not itself checkable but shows whether it is chosen (an answer's option, a
// zone of the list) reads as what it is: one of a set of choices as a radio button, one of several
// as a check box, each with whether it is chosen; without a choice it stays a push button.
TEST(AccessibleControls, AButtonShowingWhetherItIsChosenReadsAsAChoice)
{
    UiHarness::pin();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *single = new VexlorQuietButton(u"Compact"_s, [] {});
    setVexlorOneOfChoices(single);
    setVexlorAccessibleChosen(single, true);
    auto *several = new VexlorQuietButton(u"Tests"_s, [] {});
    setVexlorAccessibleChosen(several, false);
    auto *plain = new VexlorQuietButton(u"Submit answers"_s, [] {});
    for (QWidget *w : std::initializer_list<QWidget *>{single, several, plain})
        layout->addWidget(w);
    window.show();
    UiHarness::flush();

    struct Case {
        const char *name;
        QWidget *control;
        QAccessible::Role role;
        bool checked;
    };
    const Case cases[] = {
        {"an option of a single choice, chosen", single, QAccessible::RadioButton, true},
        {"an option of several, not chosen", several, QAccessible::CheckBox, false},
        {"a button without a choice", plain, QAccessible::Button, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface *element = elementOf(c.control);
        ASSERT_TRUE(element);
        EXPECT_EQ(element->role(), c.role);
        EXPECT_EQ(element->state().checked, c.checked);
        EXPECT_EQ(element->state().checkable, c.role != QAccessible::Button);
    }
}

// What a reader hears after a control's name is never the name again: a tooltip that is the
// button's title, a placeholder that is the field's name, a label whose value is its text. A
// description that says more stays.
TEST(AccessibleControls, NoDescriptionOnlyRepeatsTheName)
{
    UiHarness::pin();
    QWidget window;
    struct Case {
        const char *name;
        std::function<QWidget *()> make;
        QString description;
    };
    const Case cases[] = {
        {"a button whose tooltip is its title",
         [] {
             auto *add = new VexlorChromeButton(u"plus"_s, u"Add a Project"_s, [] {});
             add->setToolTip(vexlorToolTip(u"Add a Project"_s));
             return add;
         },
         QString()},
        {"a field whose placeholder is its name",
         [] {
             auto *field = new QLineEdit;
             field->setPlaceholderText(u"Project name"_s);
             field->setAccessibleName(u"Project name"_s);
             return field;
         },
         QString()},
        {"a search field", [] { return new VexlorSearchField(QString(), u"Search time zones"_s, true, {}, {}); },
         QString()},
        {"a field whose placeholder says more",
         [] {
             auto *field = new QLineEdit;
             field->setPlaceholderText(u"sk-vexlor-…"_s);
             field->setAccessibleName(u"Vexlor AI API key"_s);
             return field;
         },
         u"sk-vexlor-…"_s},
        {"a label whose value is its text",
         [] {
             auto *label = new VexlorLabel(u"Not signed in"_s);
             setVexlorAccessibleValue(label, u"Not signed in"_s);
             return label;
         },
         QString()},
        {"a button with a value",
         [] {
             auto *picker = new VexlorSecondaryButton(u"Schedule"_s, [] {});
             setVexlorAccessibleValue(picker, u"Weekdays 9 AM"_s);
             return picker;
         },
         u"Weekdays 9 AM"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *widget = c.make();
        widget->setParent(&window);
        QWidget *reader = widget;
        if (auto *search = qobject_cast<VexlorSearchField *>(widget))
            reader = search->lineEdit();
        QAccessibleInterface *element = elementOf(reader);
        ASSERT_TRUE(element);
        EXPECT_FALSE(element->text(QAccessible::Name).isEmpty());
        EXPECT_EQ(element->text(QAccessible::Description), c.description)
            << "named " << element->text(QAccessible::Name).toStdString();
    }
}

// Text a reader sets through a field's editable text (deleting all, inserting, replacing) is the
// field's text and reaches what the screen keeps, as typing does; the screen setting the field from
// what it keeps writes nothing back. A masked field takes text the same way and tells none.
TEST(AccessibleControls, TextSetThroughAReaderReachesTheScreenAsTypingDoes)
{
    UiHarness::pin();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    for (const bool masked : {false, true}) {
        SCOPED_TRACE(masked ? "masked" : "plain");
        auto *field = new QLineEdit;
        layout->addWidget(field);
        field->setAccessibleName(u"Name"_s);
        if (masked)
            makeVexlorSecretField(field);
        QString kept = u"Morning docs"_s;
        int writes = 0;
        field->setText(kept);
        connectVexlorFieldText(
            field, &window, [&kept] { return kept; },
            [&](const QString &text) {
                kept = text;
                ++writes;
            });
        window.show();
        UiHarness::flush();

        QAccessibleInterface *element = elementOf(field);
        ASSERT_TRUE(element);
        QAccessibleEditableTextInterface *editable = element->editableTextInterface();
        ASSERT_TRUE(editable);
        editable->deleteText(0, int(field->text().size()));
        EXPECT_EQ(field->text(), QString());
        EXPECT_EQ(kept, QString());
        editable->insertText(0, u"Nightly"_s);
        editable->replaceText(0, 5, u"Week"_s);
        EXPECT_EQ(field->text(), u"Weekly"_s);
        EXPECT_EQ(kept, u"Weekly"_s);
        EXPECT_EQ(writes, 3);
        if (masked) {
            EXPECT_TRUE(element->state().passwordEdit);
            EXPECT_EQ(element->textInterface()->characterCount(), 0) << "the length of a secret";
        }

        // The screen shows what it keeps: nothing goes back.
        kept = u"From the store"_s;
        field->setText(kept);
        EXPECT_EQ(writes, 3);
        field->setReadOnly(true);
        editable->deleteText(0, 4);
        EXPECT_EQ(field->text(), u"From the store"_s) << "a read-only field";
        delete field;
    }
}

// A reader sets a field's whole text by replacing all its text interface shows (AT-SPI's
// SetTextContents, as Qt's bridge does it): set twice, the field holds the second text, masked as
// revealed; masked, the interface still shows nothing of it.
TEST(AccessibleControls, AFieldSetTwiceThroughAReaderHoldsTheSecondText)
{
    UiHarness::pin();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    for (const bool masked : {false, true}) {
        SCOPED_TRACE(masked ? "masked" : "plain");
        auto *field = new QLineEdit;
        layout->addWidget(field);
        field->setAccessibleName(u"API key"_s);
        if (masked)
            makeVexlorSecretField(field);
        window.show();
        UiHarness::flush();
        QAccessibleInterface *element = elementOf(field);
        ASSERT_TRUE(element && element->textInterface() && element->editableTextInterface());
        const auto setContents = [&](const QString &text) {
            element->editableTextInterface()->replaceText(0, element->textInterface()->characterCount(), text);
        };
        setContents(u"first"_s);
        setContents(u"second"_s);
        EXPECT_EQ(field->text(), u"second"_s);
        EXPECT_EQ(element->textInterface()->characterCount(), masked ? 0 : 6);
        // Inserted where typing goes, as typing would: at the end after the text was set.
        element->editableTextInterface()->insertText(masked ? 0 : 6, u"!"_s);
        EXPECT_EQ(field->text(), u"second!"_s);
        delete field;
    }
}

// A virtual list's row that takes the focus says so (focusable) and takes it when a reader asks
// (the Set focus action); only the row that holds the focus reads as focused.
TEST(AccessibleControls, ListRowsAreFocusableAndTakeTheFocusWhenAsked)
{
    UiHarness::pin();
    QWidget window;
    window.resize(320, 240);
    VexlorVirtualList::RowFactory factory;
    factory.create = [](int, QWidget *parent) -> QWidget * {
        return new VexlorCompactRow(QString(), std::nullopt, false, false, {}, parent);
    };
    factory.bind = [](QWidget *widget, const RowSpec &spec) {
        static_cast<VexlorCompactRow *>(widget)->setTitle(spec.key);
    };
    factory.estimatedHeight = 44;
    auto *list = new VexlorVirtualList(factory, &window);
    list->setGeometry(0, 0, 300, 200);
    list->setRows({{u"Morning docs"_s, 0, {}}, {u"Nightly scan"_s, 0, {}}});
    window.show();
    UiHarness::flush();

    QAccessibleInterface *shown = elementOf(list);
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->childCount(), 2);
    QAccessibleInterface *first = shown->child(0);
    QAccessibleInterface *second = shown->child(1);
    EXPECT_TRUE(first->state().focusable);
    EXPECT_FALSE(first->state().focused);
    ASSERT_TRUE(first->actionInterface());
    ASSERT_TRUE(first->actionInterface()->actionNames().contains(QAccessibleActionInterface::setFocusAction()));
    first->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_EQ(QApplication::focusWidget(), list->rowWidget(u"Morning docs"_s));
    EXPECT_TRUE(first->state().focused);
    EXPECT_FALSE(second->state().focused);
}

// A list's row that shows a choice reads as what it is, so that readers say whether it is chosen:
// one of a set (a time zone) as a radio button, one of several that may be on as a check box, a
// button that stays on or off as a check box; a row that shows no choice stays a list item.
TEST(AccessibleControls, AListRowThatShowsAChoiceReadsAsOne)
{
    UiHarness::pin();
    QWidget window;
    window.resize(320, 400);
    enum Sort { oneOfSet, oneOfSeveral, staysOn, plain };
    VexlorVirtualList::RowFactory factory;
    factory.create = [](int, QWidget *parent) -> QWidget * {
        return new VexlorCompactRow(QString(), std::nullopt, false, false, {}, parent);
    };
    factory.bind = [](QWidget *widget, const RowSpec &spec) {
        auto *row = static_cast<VexlorCompactRow *>(widget);
        row->setTitle(spec.key);
        const bool on = spec.payload.toBool();
        if (spec.kind == oneOfSet)
            setVexlorOneOfChoices(row);
        if (spec.kind == oneOfSet || spec.kind == oneOfSeveral)
            setVexlorAccessibleChosen(row, on);
        if (spec.kind == staysOn) {
            row->setCheckable(true);
            row->setChecked(on);
        }
    };
    factory.estimatedHeight = 44;
    auto *list = new VexlorVirtualList(factory, &window);
    list->setGeometry(0, 0, 300, 380);
    list->setRows({{u"UTC"_s, oneOfSet, true},
                   {u"Europe/Paris"_s, oneOfSet, false},
                   {u"Weekdays"_s, oneOfSeveral, true},
                   {u"Notify"_s, staysOn, false},
                   {u"Morning docs"_s, plain, false}});
    window.show();
    UiHarness::flush();

    struct Case {
        QAccessible::Role role;
        bool checked;
    };
    const Case cases[] = {{QAccessible::RadioButton, true},
                          {QAccessible::RadioButton, false},
                          {QAccessible::CheckBox, true},
                          {QAccessible::CheckBox, false},
                          {QAccessible::ListItem, false}};
    QAccessibleInterface *shown = elementOf(list);
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->childCount(), 5);
    for (int i = 0; i < 5; ++i) {
        QAccessibleInterface *row = shown->child(i);
        SCOPED_TRACE(row->text(QAccessible::Name).toStdString());
        EXPECT_EQ(row->role(), cases[i].role);
        EXPECT_EQ(row->state().checked, cases[i].checked);
        EXPECT_EQ(row->state().checkable, cases[i].role != QAccessible::ListItem);
    }
}

// A menu item pressed through assistive technology (a reader's "activate") runs its action and
// closes its menu, as a click does; items named for readers and items read by their text alike, in
// a context menu and in a menu a control opens.
TEST(AccessibleControls, AMenuItemPressedThroughAReaderRunsAndClosesItsMenu)
{
    UiHarness::pin();
    QWidget window;
    window.resize(300, 200);
    auto *button = new VexlorChromeButton(
        u"ellipsis"_s, u"More"_s, [] {}, &window);
    window.show();
    UiHarness::flush();
    int ran = 0;
    struct Case {
        const char *name;
        std::function<QMenu *()> open;
    };
    const Case cases[] = {
        {"an item read by its text, in a control's menu",
         [&] {
             auto *menu = new QMenu(&window);
             menu->addAction(u"Daily 9 &AM"_s, &window, [&] { ++ran; });
             menu->popup(window.mapToGlobal(QPoint(10, 10)));
             return menu;
         }},
        {"an item named for readers, in a context menu",
         [&] {
             setVexlorContextMenu(button, [&](QMenu *menu) {
                 setVexlorAccessibleName(menu->addAction(u"Archive"_s, &window, [&] { ++ran; }), u"Archive project"_s);
             });
             return popupVexlorContextMenu(button, window.mapToGlobal(QPoint(10, 10)));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ran = 0;
        QPointer<QMenu> menu = c.open();
        ASSERT_TRUE(menu);
        ASSERT_TRUE(UiHarness::settle([&] { return menu->isVisible(); }));
        QAction *action = menu->actions().value(0);
        QAccessibleInterface *item = elementOf(action);
        ASSERT_TRUE(item);
        EXPECT_FALSE(item->text(QAccessible::Name).contains(u'&'));
        ASSERT_TRUE(item->actionInterface());
        item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(ran, 1);
        EXPECT_TRUE(UiHarness::settle([&] { return !menu || !menu->isVisible(); })) << "the menu stays open";
    }
}

// One element reads as focused: an editor on a field surface, not also its viewport or the surface;
// the button of an alert that has the focus, not also a panel of the alert.
TEST(AccessibleControls, OnlyTheElementWithTheFocusReadsAsFocused)
{
    UiHarness::pin();
    VexlorCanvas window;
    auto *layout = new QVBoxLayout(&window);
    auto *prompt = new QPlainTextEdit;
    prompt->setAccessibleName(u"Prompt"_s);
    auto *name = new QLineEdit;
    name->setAccessibleName(u"Name"_s);
    layout->addWidget(new VexlorFieldContainer(name));
    layout->addWidget(new VexlorFieldContainer(prompt));
    window.resize(400, 300);
    window.show();
    UiHarness::flush();
    for (QWidget *editor : std::initializer_list<QWidget *>{name, prompt}) {
        SCOPED_TRACE(editor->accessibleName().toStdString());
        editor->setFocus(Qt::TabFocusReason);
        UiHarness::flush();
        QStringList focused;
        collectFocused(elementOf(&window), focused);
        EXPECT_EQ(focused.size(), 1) << focused.join(u" | "_s).toStdString();
        EXPECT_TRUE(focused.value(0).startsWith(editor->accessibleName())) << focused.join(u" | "_s).toStdString();
    }

    auto *alert =
        new VexlorAlert(u"Archive Demo?"_s, u"Sessions and project data will be removed from your list."_s, &window);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QAbstractButton *archive = alert->addAction(u"Archive project"_s, QMessageBox::DestructiveRole);
    alert->addCancel();
    alert->open();
    ASSERT_TRUE(UiHarness::settle([&] { return alert->isVisible(); }));
    QApplication::setActiveWindow(alert);
    archive->setFocus(Qt::TabFocusReason);
    UiHarness::flush();
    ASSERT_TRUE(archive->hasFocus());
    QStringList focused;
    collectFocused(elementOf(alert), focused);
    EXPECT_EQ(focused.size(), 1) << focused.join(u" | "_s).toStdString();
    EXPECT_TRUE(focused.value(0).startsWith(u"Archive project"_s)) << focused.join(u" | "_s).toStdString();
    alert->reject();
}

// A reader goes through a window's parts in the order of its tree: an alert's message comes before
// its answers, and an overlay drawn over the top of its neighbours (so made or raised last) before
// what it lies over.
TEST(AccessibleControls, PartsReadInTheOrderTheyShow)
{
    UiHarness::pin();
    QWidget window; // a plain widget, as a screen is
    auto *layout = new QVBoxLayout(&window);
    auto *list = new QLabel(u"Transcript"_s);
    auto *composer = new QLabel(u"Composer"_s);
    layout->addWidget(list);
    layout->addWidget(composer);
    auto *pill = new QPushButton(u"1 Working"_s, &window);
    pill->move(300, 4);
    pill->raise();
    setVexlorReadsFirst(pill);
    window.resize(400, 300);
    window.show();
    UiHarness::flush();

    QAccessibleInterface *host = elementOf(&window);
    ASSERT_NE(host, nullptr);
    QStringList order;
    for (int i = 0; i < host->childCount(); ++i) {
        QAccessibleInterface *part = host->child(i);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(host->indexOfChild(part), i) << part->text(QAccessible::Name).toStdString();
        EXPECT_EQ(part->parent(), host);
        order << part->text(QAccessible::Name);
    }
    EXPECT_EQ(order.join(u", "_s).toStdString(), "1 Working, Transcript, Composer");

    auto *alert =
        new VexlorAlert(u"Archive Demo?"_s, u"Sessions and project data will be removed from your list."_s, &window);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->addAction(u"Archive project"_s, QMessageBox::DestructiveRole);
    alert->addCancel();
    alert->open();
    ASSERT_TRUE(UiHarness::settle([&] { return alert->isVisible(); }));
    QAccessibleInterface *box = elementOf(alert);
    int message = -1, answers = -1;
    for (int i = 0; i < box->childCount(); ++i) {
        QAccessibleInterface *part = box->child(i);
        if (part && part->text(QAccessible::Name).startsWith(u"Sessions and project data"_s))
            message = i;
        if (part && qobject_cast<QDialogButtonBox *>(part->object()))
            answers = i;
    }
    ASSERT_GE(message, 0);
    ASSERT_GE(answers, 0);
    EXPECT_LT(message, answers);
    alert->reject();
}
