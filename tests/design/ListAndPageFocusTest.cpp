// Where the keyboard goes in the shared containers: a list that is one Tab stop (its rows moved
// among with the arrows), a scrolling page that brings whatever control takes the focus into view,
// and a screen whose Tab order follows its layout also for the controls it makes later.

#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"

#include "tests/support/FocusIndication.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace list_and_page_focus {

QWidget *vexlorColumn(int spacing)
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return column;
}

QVBoxLayout *columnLayout(QWidget *column)
{
    return static_cast<QVBoxLayout *>(column->layout());
}

QString focusName()
{
    QWidget *focus = QApplication::focusWidget();
    return focus ? focus->accessibleName() : u"nothing"_s;
}

// Whether all of `widget` shows in `viewport`.
bool wholeIn(QWidget *widget, QWidget *viewport)
{
    const QRect place(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
    return viewport->rect().contains(place);
}

// Before, a list of two sections of zones under their headers, After.
// Rows of two kinds: kind 1 a section header that takes no focus, any other a row that does, each
// showing its key.
VexlorVirtualList::RowFactory headersAndRows()
{
    VexlorVirtualList::RowFactory factory;
    factory.create = [](int kind, QWidget *parent) -> QWidget * {
        if (kind == 1)
            return new VexlorLabel(QString(), VexlorTypography::subheadline, VexlorColorTokens::textSecondary, parent);
        return new VexlorCompactRow(
            QString(), std::nullopt, false, false, [] {}, parent);
    };
    factory.bind = [](QWidget *widget, const RowSpec &spec) {
        if (auto *label = qobject_cast<VexlorLabel *>(widget))
            label->setText(spec.key);
        else
            static_cast<VexlorCompactRow *>(widget)->setTitle(spec.key);
    };
    factory.estimatedHeight = 44;
    return factory;
}

struct ListWindow {
    QWidget window;
    VexlorQuietButton *before = new VexlorQuietButton(u"Before"_s, [] {});
    VexlorQuietButton *after = new VexlorQuietButton(u"After"_s, [] {});
    VexlorVirtualList *list = nullptr;

    // `oneStop`: the list is one Tab stop (its rows moved among with the arrows); else each row is.
    explicit ListWindow(bool oneStop = true)
    {
        UiHarness::pin();
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        list = new VexlorVirtualList(headersAndRows());
        std::vector<RowSpec> rows{{u"Common"_s, 1, {}}};
        for (int i = 0; i < 5; ++i)
            rows.push_back({u"Zone %1"_s.arg(i), 0, {}});
        rows.push_back({u"All time zones"_s, 1, {}});
        for (int i = 5; i < 60; ++i)
            rows.push_back({u"Zone %1"_s.arg(i), 0, {}});
        list->setRows(rows);
        if (oneStop)
            list->setOneTabStop([] { return u"Zone 30"_s; });
        layout->addWidget(list, 1);
        layout->addWidget(after);
        window.resize(320, 400);
        window.show();
        QApplication::setActiveWindow(&window);
        UiHarness::flush();
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        UiHarness::flush();
    }
};

} // namespace list_and_page_focus

using namespace list_and_page_focus;

// The list is one stop: Tab comes to its chosen row (brought into view) and goes on out of it, and
// Shift+Tab the same way back; Up and Down go from row to row over the headers, and stop at the
// ends; Tab then comes back to the row last left.
TEST(OneStopList, TabStopsOnceAndTheArrowsMoveAmongTheRows)
{
    ListWindow w;
    w.before->setFocus(Qt::TabFocusReason);
    w.key(Qt::Key_Tab);
    EXPECT_EQ(focusName(), u"Zone 30"_s);
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_TRUE(wholeIn(QApplication::focusWidget(), w.list->viewport()));
    EXPECT_TRUE(static_cast<VexlorButtonBase *>(QApplication::focusWidget())->showsFocusRing());
    w.key(Qt::Key_Tab);
    EXPECT_EQ(focusName(), u"After"_s);
    w.key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focusName(), u"Zone 30"_s);
    w.key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focusName(), u"Before"_s);

    const std::vector<QWidget *> cycle = tabOrder(&w.window);
    EXPECT_EQ(cycle.size(), 3u) << "Before, one zone, After";

    w.before->setFocus(Qt::TabFocusReason);
    w.key(Qt::Key_Tab);
    w.key(Qt::Key_Down);
    EXPECT_EQ(focusName(), u"Zone 31"_s);
    // Up to the first zone: over the header of all time zones, and no further.
    for (int i = 0; i < 40; ++i)
        w.key(Qt::Key_Up);
    EXPECT_EQ(focusName(), u"Zone 0"_s);
    EXPECT_TRUE(wholeIn(QApplication::focusWidget(), w.list->viewport()));
    for (int i = 0; i < 5; ++i)
        w.key(Qt::Key_Down);
    EXPECT_EQ(focusName(), u"Zone 5"_s) << "past the header";
    w.key(Qt::Key_Tab);
    w.key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focusName(), u"Zone 5"_s) << "the row last left";
}

// Up and Down on the list's own stop (a list whose rows are each a stop) go into its rows where the
// view has nothing to scroll that way: Down to the first row in view that takes the focus, over a
// header, Up to the last; where the view can still move, the arrows scroll it and the focus stays.
TEST(ListFocus, TheArrowsOnTheListsOwnStopGoIntoItsRowsWhereItCannotScroll)
{
    enum class Start { top, end };
    struct Case {
        const char *name;
        int zones; // rows after the first header
        Start start;
        Qt::Key key;
        const char *focus; // null: the list keeps the focus and scrolls
    };
    const Case cases[] = {
        {"a short list, Down", 3, Start::top, Qt::Key_Down, "Zone 0"},
        {"a short list, Up", 3, Start::top, Qt::Key_Up, "Zone 2"},
        {"a long list at its top, Down", 60, Start::top, Qt::Key_Down, nullptr},
        {"a long list at its end, Up", 60, Start::end, Qt::Key_Up, nullptr},
        {"a long list at its end, Down", 60, Start::end, Qt::Key_Down, ""},
        {"a long list at its top, Up", 60, Start::top, Qt::Key_Up, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ListWindow w(false);
        std::vector<RowSpec> rows{{u"Common"_s, 1, {}}};
        for (int i = 0; i < c.zones; ++i)
            rows.push_back({u"Zone %1"_s.arg(i), 0, {}});
        w.list->setRows(rows);
        UiHarness::flush();
        if (c.start == Start::end)
            w.list->scrollToEnd(false);
        UiHarness::flush();
        w.list->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), w.list);
        QScrollBar *bar = w.list->verticalScrollBar();
        const int scrolled = bar->value();
        w.key(c.key);
        QWidget *focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        if (!c.focus) {
            EXPECT_EQ(focus, w.list) << "the focus went to " << focusName().toStdString();
            EXPECT_NE(bar->value(), scrolled) << "the view did not scroll";
            continue;
        }
        ASSERT_TRUE(w.list->viewport()->isAncestorOf(focus)) << "the focus is on " << focusName().toStdString();
        EXPECT_TRUE(wholeIn(focus, w.list->viewport())) << focusName().toStdString() << " is not in view";
        EXPECT_TRUE(static_cast<VexlorButtonBase *>(focus)->showsFocusRing());
        if (*c.focus) {
            EXPECT_EQ(focusName().toStdString(), c.focus);
            continue;
        }
        // The first row in view going down, the last going up: no row wholly in view beyond it.
        const QRect place(focus->mapTo(w.list->viewport(), QPoint(0, 0)), focus->size());
        for (int i = 0; i < c.zones; ++i) {
            QWidget *row = w.list->rowWidget(u"Zone %1"_s.arg(i));
            if (!row || !row->isVisible() || row == focus)
                continue;
            if (!wholeIn(row, w.list->viewport()))
                continue;
            const QRect other(row->mapTo(w.list->viewport(), QPoint(0, 0)), row->size());
            if (c.key == Qt::Key_Down)
                EXPECT_GT(other.top(), place.top()) << row->accessibleName().toStdString() << " comes first";
            else
                EXPECT_LT(other.top(), place.top()) << row->accessibleName().toStdString() << " comes last";
        }
    }
}

// Up and Down on a row of a list whose rows are each a stop go on from row to row as Tab and
// Shift+Tab do, but at either end the focus stays in the list: not taken to what follows it in the
// window (nor back to the list's own stop).
TEST(ListFocus, TheArrowsOnARowStayInTheListAtItsEnds)
{
    struct Case {
        const char *from;
        Qt::Key key;
        const char *focus;
    };
    const Case cases[] = {
        {"Zone 59", Qt::Key_Down, "Zone 59"}, {"Zone 0", Qt::Key_Up, "Zone 0"},     {"Zone 3", Qt::Key_Down, "Zone 4"},
        {"Zone 5", Qt::Key_Up, "Zone 4"},     {"Zone 58", Qt::Key_Down, "Zone 59"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + (c.key == Qt::Key_Down ? ", Down" : ", Up"));
        ListWindow w(false);
        w.list->scrollToKey(QString::fromLatin1(c.from), VexlorVirtualList::Align::Top, false);
        UiHarness::flush();
        QWidget *row = w.list->rowWidget(QString::fromLatin1(c.from));
        ASSERT_TRUE(row);
        row->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), row);
        w.key(c.key);
        EXPECT_EQ(focusName().toStdString(), c.focus);
    }
}

// Page Up, Page Down, Home and End on a focused row scroll the list as they ask and take the focus
// with the view: to the row in view that took the focused row's place, to the first and the last
// row at the ends; never left on a row scrolled away. In a list that is one Tab stop as in one
// whose rows are each a stop.
TEST(ListFocus, ThePagingKeysMoveTheFocusWithTheView)
{
    struct Step {
        Qt::Key key;
        const char *focus; // the row the focus is on after it, or null for "another row in view"
        bool atTop, atEnd;
    };
    const Step steps[] = {
        {Qt::Key_PageDown, nullptr, false, false}, {Qt::Key_End, "Zone 59", false, true},
        {Qt::Key_PageUp, nullptr, false, false},   {Qt::Key_Home, "Zone 0", true, false},
        {Qt::Key_PageDown, nullptr, false, false},
    };
    for (const bool oneStop : {true, false}) {
        SCOPED_TRACE(oneStop ? "one Tab stop" : "each row a stop");
        ListWindow w(oneStop);
        w.list->scrollToKey(u"Zone 30"_s, VexlorVirtualList::Align::Top, false);
        UiHarness::flush();
        w.list->rowWidget(u"Zone 30"_s)->setFocus(Qt::TabFocusReason);
        QScrollBar *bar = w.list->verticalScrollBar();
        for (const Step &step : steps) {
            SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
            const QString was = focusName();
            const int scrolled = bar->value();
            w.key(step.key);
            QWidget *focus = QApplication::focusWidget();
            ASSERT_TRUE(focus);
            EXPECT_TRUE(w.list->viewport()->isAncestorOf(focus))
                << "the focus left the list for " << focusName().toStdString();
            EXPECT_TRUE(wholeIn(focus, w.list->viewport())) << focusName().toStdString() << " is not in view";
            if (step.focus)
                EXPECT_EQ(focusName(), QString::fromLatin1(step.focus));
            else
                EXPECT_NE(focusName(), was) << "the focus stayed behind";
            if (step.atTop)
                EXPECT_EQ(bar->value(), 0);
            else if (step.atEnd)
                EXPECT_EQ(bar->value(), bar->maximum());
            else
                EXPECT_NE(bar->value(), scrolled) << "the view did not page";
            EXPECT_TRUE(static_cast<VexlorButtonBase *>(focus)->showsFocusRing());
        }
    }
}

// Page Down near a list's end, where the view moves less than a page, and Page Up near its top,
// from a row taller than what the view moves (an answer in a transcript, its top scrolled above
// the view): the focus still goes a page on with the view, to a row wholly in view beyond it, and
// at the very end (or top) to the last (or first) row; never left on the tall row, above the view
// with rows that take the focus below it. In a list that is one Tab stop as in one whose rows are
// each a stop.
TEST(ListFocus, APageKeyNearAnEndMovesTheFocusOffATallRowThatStaysInView)
{
    // 20 rows of 44 points, a 300-point row, 8 more rows of 44: the tall one ends 352 points
    // before the list's end, less than the view's height.
    const auto rowsAround = [](int before, int after) {
        std::vector<RowSpec> rows;
        for (int i = 0; i < before; ++i)
            rows.push_back({u"Row %1"_s.arg(i), 0, {}});
        rows.push_back({u"Tall"_s, 2, {}});
        for (int i = before; i < before + after; ++i)
            rows.push_back({u"Row %1"_s.arg(i), 0, {}});
        return rows;
    };
    struct Case {
        const char *name;
        std::vector<RowSpec> rows;
        Qt::Key key;
        const char *afterSecond; // where a second press takes the focus
    };
    const Case cases[] = {
        {"Page Down near the end", rowsAround(20, 8), Qt::Key_PageDown, "Row 27"},
        {"Page Up near the top", rowsAround(8, 20), Qt::Key_PageUp, "Row 0"},
    };
    for (const bool oneStop : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (oneStop ? ", one Tab stop" : ", each row a stop"));
            UiHarness::pin();
            QWidget window;
            auto *layout = new QVBoxLayout(&window);
            VexlorVirtualList::RowFactory factory = headersAndRows();
            factory.measure = [](const RowSpec &spec, int) { return std::optional<int>(spec.kind == 2 ? 300 : 44); };
            auto *list = new VexlorVirtualList(factory);
            list->setRows(c.rows);
            if (oneStop)
                list->setOneTabStop([] { return u"Tall"_s; });
            layout->addWidget(list, 1);
            window.resize(320, 440);
            window.show();
            QApplication::setActiveWindow(&window);
            UiHarness::flush();
            QScrollBar *bar = list->verticalScrollBar();
            const bool down = c.key == Qt::Key_PageDown;
            // The tall row at the view's top (Page Down), or its bottom at the view's bottom (Page Up).
            list->scrollToKey(u"Tall"_s, down ? VexlorVirtualList::Align::Top : VexlorVirtualList::Align::Bottom,
                              false);
            UiHarness::flush();
            QWidget *tall = list->rowWidget(u"Tall"_s);
            ASSERT_TRUE(tall);
            tall->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(down ? bar->maximum() - bar->value() < bar->pageStep() : bar->value() < bar->pageStep())
                << "the view moves less than a page: the case shows nothing";

            QTest::keyClick(tall, c.key);
            UiHarness::flush();
            QWidget *focus = QApplication::focusWidget();
            ASSERT_TRUE(focus);
            EXPECT_NE(focus, tall) << "the focus stayed on the tall row";
            EXPECT_TRUE(list->viewport()->isAncestorOf(focus));
            EXPECT_TRUE(wholeIn(focus, list->viewport())) << focusName().toStdString() << " is not in view";
            const int tallAt = tall->mapTo(list->viewport(), QPoint(0, 0)).y();
            const int focusAt = focus->mapTo(list->viewport(), QPoint(0, 0)).y();
            EXPECT_TRUE(down ? focusAt > tallAt : focusAt < tallAt) << "the focus went the other way";
            EXPECT_EQ(bar->value(), down ? bar->maximum() : 0);

            QTest::keyClick(focus, c.key);
            UiHarness::flush();
            EXPECT_EQ(focusName(), QString::fromLatin1(c.afterSecond));
        }
    }
}

// Page Down and Page Up on a control of a scrolling page scroll it a page and take the focus with
// the view: to the control a page on, wholly in view; near the end, where the page moves less, to
// the last one in view, and back the same way.
TEST(ScrollingPage, ThePagingKeysMoveTheFocusWithThePage)
{
    UiHarness::pin();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QWidget *page = vexlorColumn(0);
    std::vector<VexlorCompactRow *> rows;
    for (int i = 0; i < 30; ++i) {
        rows.push_back(new VexlorCompactRow(
            u"Repository %1"_s.arg(i), std::nullopt, false, false, [] {}, nullptr));
        columnLayout(page)->addWidget(rows.back());
    }
    QScrollArea *scroll = vexlorScrollArea(page);
    layout->addWidget(scroll, 1);
    window.resize(320, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    UiHarness::flush();
    QScrollBar *bar = scroll->verticalScrollBar();
    rows[2]->setFocus(Qt::TabFocusReason);
    UiHarness::flush();

    const auto index = [&] {
        const auto found = std::find(rows.begin(), rows.end(), QApplication::focusWidget());
        return found == rows.end() ? -1 : int(found - rows.begin());
    };
    // Each press takes the focus on, wholly in view, and the view a page (or what is left of it);
    // at the end the last row, at the top the first.
    const auto pageTo = [&](Qt::Key key, int end) {
        int presses = 0;
        for (int was = index(); was != end && presses < 20; ++presses, was = index()) {
            const int scrolled = bar->value();
            QTest::keyClick(QApplication::focusWidget(), key);
            UiHarness::flush();
            ASSERT_GE(index(), 0) << "the focus left the page for " << focusName().toStdString();
            EXPECT_TRUE(key == Qt::Key_PageDown ? index() > was : index() < was) << "the focus stayed behind";
            EXPECT_TRUE(wholeIn(rows[size_t(index())], scroll->viewport())) << focusName().toStdString();
            if (scrolled != (key == Qt::Key_PageDown ? bar->maximum() : 0)) {
                EXPECT_NE(bar->value(), scrolled) << "the page did not move";
            }
        }
        EXPECT_EQ(index(), end);
        EXPECT_GT(presses, 2);
        EXPECT_EQ(bar->value(), key == Qt::Key_PageDown ? bar->maximum() : 0);
    };
    pageTo(Qt::Key_PageDown, 29);
    pageTo(Qt::Key_PageUp, 0);
}

// A row removed while it holds the keyboard focus (an automation deleted, a zone gone with a new
// search) hands it to the row that takes its place: the first row from where it stood on that
// takes the focus, over a section header, else the nearest one before it, else the stop before the
// list; never to whatever Qt finds next in the window. Rows that change without the focused one leave the focus alone.
// The rows change through a whole new list and through a replaced range alike.
TEST(ListFocus, ARowRemovedWithTheFocusHandsItToTheRowThatTakesItsPlace)
{
    const QStringList all{u"A"_s, u"a1"_s, u"a2"_s, u"B"_s, u"b1"_s, u"b2"_s}; // A and B: headers
    struct Case {
        const char *name;
        QString focused;
        QStringList left; // the rows that stay
        QString expected;
    };
    const Case cases[] = {
        {"the first of its section", u"a1"_s, {u"A"_s, u"a2"_s, u"B"_s, u"b1"_s, u"b2"_s}, u"a2"_s},
        {"the last of its section: over the next header",
         u"a2"_s,
         {u"A"_s, u"a1"_s, u"B"_s, u"b1"_s, u"b2"_s},
         u"b1"_s},
        {"the list's last row: the one before", u"b2"_s, {u"A"_s, u"a1"_s, u"a2"_s, u"B"_s, u"b1"_s}, u"b1"_s},
        {"gone with the row after it", u"a1"_s, {u"A"_s, u"B"_s, u"b1"_s, u"b2"_s}, u"b1"_s},
        {"only a header after it: the one before", u"a2"_s, {u"A"_s, u"a1"_s, u"B"_s}, u"a1"_s},
        {"another row removed", u"a1"_s, {u"A"_s, u"a1"_s, u"B"_s, u"b1"_s, u"b2"_s}, u"a1"_s},
        // The last project archived: the stop before the list, not whatever follows it.
        {"no row left that takes it: the stop before the list", u"b1"_s, {u"A"_s}, u"Before"_s},
    };
    for (const bool replacing : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (replacing ? ", a range replaced" : ", new rows"));
            UiHarness::pin();
            QWidget window;
            auto *layout = new QVBoxLayout(&window);
            auto *before = new VexlorQuietButton(u"Before"_s, [] {});
            layout->addWidget(before);
            auto *list = new VexlorVirtualList(headersAndRows());
            const auto specs = [](const QStringList &keys) {
                std::vector<RowSpec> rows;
                for (const QString &key : keys)
                    rows.push_back({key, key.size() == 1 ? 1 : 0, {}});
                return rows;
            };
            list->setRows(specs(all));
            layout->addWidget(list, 1);
            layout->addWidget(new VexlorQuietButton(u"After"_s, [] {}));
            window.resize(320, 480);
            window.show();
            QApplication::setActiveWindow(&window);
            UiHarness::flush();
            QWidget *focused = list->rowWidget(c.focused);
            ASSERT_TRUE(focused);
            focused->setFocus(Qt::OtherFocusReason);
            ASSERT_EQ(focusName(), c.focused);

            if (replacing)
                list->replaceRows(1, int(all.size()) - 1, specs(c.left.mid(1)));
            else
                list->setRows(specs(c.left));
            UiHarness::flush();
            EXPECT_EQ(focusName(), c.expected);
            ASSERT_TRUE(QApplication::focusWidget());
            EXPECT_EQ(QApplication::focusWidget(), c.expected == u"Before"_s ? before : list->rowWidget(c.expected));
            EXPECT_TRUE(QApplication::focusWidget()->isVisible());
        }
    }
}

// A control of a scrolling page that takes the focus from outside the page (Tab from a toolbar
// above it, a screen handing it the focus) comes into view with the field surface its ring is on.
TEST(ScrollingPage, AControlGivenTheFocusFromOutsideComesIntoView)
{
    UiHarness::pin();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *save = new VexlorQuietButton(u"Save"_s, [] {});
    layout->addWidget(save);
    QWidget *page = vexlorColumn(12);
    std::vector<QLineEdit *> fields;
    for (int i = 0; i < 12; ++i) {
        auto *field = new QLineEdit;
        field->setAccessibleName(u"Field %1"_s.arg(i));
        columnLayout(page)->addWidget(new VexlorFieldContainer(field));
        fields.push_back(field);
    }
    QScrollArea *scroll = vexlorScrollArea(page);
    layout->addWidget(scroll, 1);
    window.resize(320, 240);
    window.show();
    QApplication::setActiveWindow(&window);
    UiHarness::flush();

    struct Case {
        const char *name;
        std::function<void()> scrollAway;
        std::function<void()> focus;
        QLineEdit *expected;
    };
    const Case cases[] = {
        {"Tab from the toolbar, the page scrolled to its end",
         [&] { scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum()); },
         [&] {
             save->setFocus(Qt::TabFocusReason);
             QTest::keyClick(save, Qt::Key_Tab);
         },
         fields.front()},
        {"Shift+Tab from the toolbar wraps to the page's last field", [&] { scroll->verticalScrollBar()->setValue(0); },
         [&] {
             save->setFocus(Qt::TabFocusReason);
             QTest::keyClick(save, Qt::Key_Tab, Qt::ShiftModifier);
         },
         fields.back()},
        {"given by the screen", [&] { scroll->verticalScrollBar()->setValue(0); },
         [&] { fields[9]->setFocus(Qt::OtherFocusReason); }, fields[9]},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.scrollAway();
        UiHarness::flush();
        c.focus();
        UiHarness::flush();
        ASSERT_EQ(QApplication::focusWidget(), c.expected) << focusName().toStdString();
        EXPECT_TRUE(wholeIn(c.expected->parentWidget(), scroll->viewport())) << "the field's surface is out of view";
    }
}

// A strip that scrolls sideways (the attachment chips, the suggestion pills) built on the
// focus-following scroll area: a pill out of view that takes the focus from outside the strip
// (Tab from the control before it, Shift+Tab from the one after, a screen giving it) comes into view.
TEST(ScrollingStrip, APillGivenTheFocusFromOutsideComesIntoView)
{
    UiHarness::pin();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *before = new VexlorQuietButton(u"Before"_s, [] {});
    layout->addWidget(before);
    auto *strip = new VexlorFocusFollowingScrollArea;
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setFocusPolicy(Qt::NoFocus);
    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    std::vector<VexlorQuietButton *> pills;
    for (int i = 0; i < 10; ++i) {
        pills.push_back(new VexlorQuietButton(u"Suggestion %1"_s.arg(i), [] {}));
        rowLayout->addWidget(pills.back());
    }
    strip->setWidget(row);
    layout->addWidget(strip);
    auto *after = new VexlorQuietButton(u"After"_s, [] {});
    layout->addWidget(after);
    window.resize(260, 200);
    window.show();
    QApplication::setActiveWindow(&window);
    UiHarness::flush();
    ASSERT_FALSE(wholeIn(pills.back(), strip->viewport())) << "the strip is wide enough: the case shows nothing";

    struct Case {
        const char *name;
        int scrollTo;
        std::function<void()> focus;
        QWidget *expected;
    };
    QScrollBar *bar = strip->horizontalScrollBar();
    const Case cases[] = {
        {"Tab from before, the strip scrolled to its end", 1,
         [&] {
             before->setFocus(Qt::TabFocusReason);
             QTest::keyClick(before, Qt::Key_Tab);
         },
         pills.front()},
        {"Shift+Tab from after, the strip at its start", 0,
         [&] {
             after->setFocus(Qt::TabFocusReason);
             QTest::keyClick(after, Qt::Key_Tab, Qt::ShiftModifier);
         },
         pills.back()},
        {"given by the screen", 0, [&] { pills[7]->setFocus(Qt::OtherFocusReason); }, pills[7]},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bar->setValue(c.scrollTo ? bar->maximum() : 0);
        UiHarness::flush();
        c.focus();
        UiHarness::flush();
        ASSERT_EQ(QApplication::focusWidget(), c.expected) << focusName().toStdString();
        EXPECT_TRUE(wholeIn(c.expected, strip->viewport())) << "the focused pill is out of view";
    }
}

// A screen that follows its layout keeps Tab in the order its controls are laid out, also for a
// control it makes after the screen was built (rows coming with data), which Qt puts after every
// other stop of the window.
TEST(ScreenTabOrder, AControlMadeLaterTakesItsPlaceInTheLayout)
{
    for (const bool follows : {true, false}) {
        SCOPED_TRACE(follows ? "following the layout" : "Qt's own order");
        UiHarness::pin();
        QWidget *content = vexlorColumn(8);
        VexlorScreenScaffold screen(u"Editor"_s, u"S-TEST"_s, content);
        QWidget *rows = vexlorColumn(0);
        columnLayout(content)->addWidget(new VexlorQuietButton(u"Name"_s, [] {}));
        columnLayout(content)->addWidget(rows);
        columnLayout(content)->addWidget(new VexlorQuietButton(u"Run now"_s, [] {}));
        screen.setTabOrderFollowsLayout(follows);
        screen.resize(300, 300);
        screen.show();
        UiHarness::flush();
        columnLayout(rows)->addWidget(new VexlorCompactRow(u"Run 1"_s, std::nullopt, false, false, [] {}));
        columnLayout(rows)->addWidget(new VexlorCompactRow(u"Run 2"_s, std::nullopt, false, false, [] {}));
        screen.orderTabStops();
        UiHarness::flush();
        QStringList order;
        for (QWidget *stop : tabOrder(&screen))
            order << stop->accessibleName();
        // Round the cycle from the first control.
        if (const qsizetype first = order.indexOf(u"Name"_s); first > 0)
            order = order.mid(first) + order.mid(0, first);
        const QStringList laidOut{u"Name"_s, u"Run 1"_s, u"Run 2"_s, u"Run now"_s};
        if (follows)
            EXPECT_EQ(order, laidOut);
        else
            EXPECT_NE(order, laidOut) << "Qt orders them so without help: the case shows nothing";
    }
}

namespace list_and_page_focus {

// A row of a list of groups: lines above a "Show more" button that adds ten lines above itself, as
// an activity group's "Show next 50" does, at once or (`later`) once what it started comes back.
class GroupRow : public QWidget {
public:
    GroupRow(QWidget *parent, const bool *later) : QWidget(parent), m_later(later)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        more = new VexlorQuietButton(u"Show more"_s, [this] {
            if (*m_later)
                QTimer::singleShot(0, this, [this] { grow(); });
            else
                grow();
        });
        layout->addWidget(more);
        grow(2);
    }
    void grow(int lines = 10)
    {
        auto *layout = static_cast<QVBoxLayout *>(this->layout());
        for (int i = 0; i < lines; ++i)
            layout->insertWidget(layout->count() - 1, new VexlorLabel(u"Line"_s));
        updateGeometry();
    }
    VexlorQuietButton *more = nullptr;

private:
    const bool *m_later;
};

} // namespace list_and_page_focus

// A control the keyboard acted on stays wholly in view, ring and all, while what it did lays its
// row or its page out anew, at once or when what it started comes back: "Show more" at the bottom
// of a list whose row grows above it, "Run now" at the bottom of a page that gains a run above it.
// Until the user scrolls (the wheel) or the list's owner does: the view then stays where they put it.
// Every scrolling page of controls does so, a screen's own (Context's, which gains its Compaction
// section above "Compact context") as the pages the design system makes; none is a Tab stop itself.
TEST(ListAndPageFocus, AControlTheKeyboardActedOnStaysInView)
{
    struct Case {
        const char *name;
        bool page;
        bool later;
        enum { nothing, userWheel, ownerScroll } then;
        bool ownPage = false; // a screen's own scroll area, not one vexlorScrollArea made
    };
    const Case cases[] = {
        {"a list's row that grows at once", false, false, Case::nothing},
        {"a list's row that grows later", false, true, Case::nothing},
        {"a page that grows later", true, true, Case::nothing},
        {"a page that grows at once", true, false, Case::nothing},
        {"a page the user scrolls meanwhile", true, true, Case::userWheel},
        {"a list the user scrolls meanwhile", false, true, Case::userWheel},
        {"a list its owner scrolls meanwhile", false, true, Case::ownerScroll},
        {"a screen's own page that grows at once", true, false, Case::nothing, true},
        {"a screen's own page that grows later", true, true, Case::nothing, true},
    };
    for (const Case &c : cases) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
            SCOPED_TRACE(std::string(c.name) + (key == Qt::Key_Return ? ", Return" : ", Space"));
            UiHarness::pin();
            bool later = c.later;
            QWidget window;
            auto *layout = new QVBoxLayout(&window);
            QAbstractScrollArea *area = nullptr;
            VexlorVirtualList *list = nullptr;
            QWidget *control = nullptr;
            QVBoxLayout *runs = nullptr;
            if (c.page) {
                QWidget *page = vexlorColumn(12);
                for (int i = 0; i < 8; ++i)
                    columnLayout(page)->addWidget(new VexlorLabel(u"Setting %1"_s.arg(i)));
                QWidget *history = vexlorColumn(0);
                runs = columnLayout(history);
                columnLayout(page)->addWidget(history);
                auto *runNow = new VexlorQuietButton(u"Run now"_s, [&] {
                    const auto addRuns = [&] {
                        for (int i = 0; i < 5; ++i)
                            runs->addWidget(new VexlorLabel(u"Run"_s));
                    };
                    if (later)
                        QTimer::singleShot(0, &window, addRuns);
                    else
                        addRuns();
                });
                columnLayout(page)->addWidget(runNow, 0, Qt::AlignLeft);
                if (c.ownPage) {
                    auto *own = new VexlorFocusFollowingScrollArea;
                    own->setWidgetResizable(true);
                    own->setWidget(page);
                    area = own;
                } else {
                    area = vexlorScrollArea(page);
                }
                EXPECT_EQ(area->focusPolicy(), Qt::NoFocus) << "a page is no Tab stop of its own";
                control = runNow;
            } else {
                VexlorVirtualList::RowFactory factory;
                factory.create = [&later](int, QWidget *parent) { return new GroupRow(parent, &later); };
                factory.bind = [](QWidget *, const RowSpec &) {};
                list = new VexlorVirtualList(factory);
                std::vector<RowSpec> rows;
                for (int i = 0; i < 20; ++i)
                    rows.push_back({u"group-%1"_s.arg(i), 0, {}});
                list->setRows(rows);
                area = list;
            }
            layout->addWidget(area, 1);
            window.resize(320, 300);
            window.show();
            QApplication::setActiveWindow(&window);
            UiHarness::flush();
            QScrollBar *bar = area->verticalScrollBar();
            if (list) {
                list->scrollToKey(u"group-6"_s, VexlorVirtualList::Align::Bottom, false);
                control = static_cast<GroupRow *>(list->rowWidget(u"group-6"_s))->more;
            } else {
                bar->setValue(bar->maximum());
            }
            UiHarness::flush();
            control->setFocus(Qt::TabFocusReason);
            UiHarness::flush();
            ASSERT_TRUE(wholeIn(control, area->viewport())) << "the control starts in view";
            const int bottomBefore = control->mapTo(area->viewport(), QPoint(0, control->height())).y();
            ASSERT_GE(bottomBefore, area->viewport()->height() - 4) << "the control starts at the bottom of the view";

            QTest::keyClick(control, key);
            int userAt = -1;
            if (c.then == Case::userWheel) {
                UiHarness::wheel(area->viewport(), 1);
                userAt = bar->value();
            } else if (c.then == Case::ownerScroll) {
                list->scrollToKey(u"group-5"_s, VexlorVirtualList::Align::Top, false);
                userAt = bar->value();
            }
            UiHarness::flush();
            UiHarness::flush();
            ASSERT_EQ(QApplication::focusWidget(), control) << focusName().toStdString();
            if (c.then == Case::nothing) {
                EXPECT_TRUE(wholeIn(control, area->viewport()))
                    << "the control ends at " << control->mapTo(area->viewport(), QPoint(0, 0)).y() << " in a view of "
                    << area->viewport()->height();
            } else {
                EXPECT_EQ(bar->value(), userAt) << "the view went back to the control after it was scrolled";
            }
        }
    }
}
