#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/design/widgets/VexlorVirtualListAccessible.h"

#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <random>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

// The rows of these tests, by kind: a row that is a button, a row with a field and a button, and a
// row with nothing to stop at. The payload is the row's height.
enum OrderKind { buttonRow, fieldRow, quietRow };

const char *const keyProperty = "orderTestKey";

QWidget *makeOrderRow(int kind, QWidget *parent)
{
    if (kind == buttonRow)
        return new QPushButton(parent);
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    if (kind == fieldRow) {
        layout->addWidget(new QLineEdit(row));
        layout->addWidget(new QPushButton(u"Go"_s, row));
    } else {
        layout->addWidget(new VexlorLabel({}, VexlorTypography::caption, VexlorColorTokens::textPrimary, row));
    }
    return row;
}

int stopsOf(int kind)
{
    return kind == buttonRow ? 1 : kind == fieldRow ? 2 : 0;
}

// A window with a field before the list and one after it.
struct OrderRig {
    QWidget window;
    QLineEdit *before;
    VexlorVirtualList *list;
    QLineEdit *after;

    int binds = 0; // rows laid out as widgets so far

    // `toldStops`: the list is told which rows hold a control without laying them out.
    explicit OrderRig(bool toldStops = false)
    {
        VexlorVirtualList::RowFactory factory;
        factory.create = makeOrderRow;
        factory.bind = [this](QWidget *row, const RowSpec &spec) {
            ++binds;
            row->setProperty(keyProperty, spec.key);
            row->setAccessibleName(spec.key);
        };
        factory.measure = [](const RowSpec &spec, int) -> std::optional<int> { return spec.payload.toInt(); };
        if (toldStops)
            factory.takesFocus = [](const RowSpec &spec) { return stopsOf(spec.kind) > 0; };
        factory.estimatedHeight = 40;
        before = new QLineEdit(&window);
        list = new VexlorVirtualList(factory, &window);
        list->setSpacing(4);
        after = new QLineEdit(&window);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(list, 1);
        layout->addWidget(after);
        window.resize(400, 500);
        window.show();
        window.activateWindow();
        UiHarness::settle([&] { return QApplication::activeWindow() == &window; });
    }

    QString keyOf(const QObject *object) const
    {
        for (; object && object != list->viewport(); object = object->parent()) {
            if (object->parent() == list->viewport())
                return object->property(keyProperty).toString();
        }
        return {};
    }

    // The row widgets on screen and in the overscan (shown, not pooled), top to bottom by where
    // they stand.
    std::vector<QWidget *> rowsByPlace() const
    {
        std::vector<QWidget *> rows;
        for (QObject *child : list->viewport()->children()) {
            auto *widget = qobject_cast<QWidget *>(child);
            if (widget && widget->isVisible() && !widget->property(keyProperty).toString().isEmpty())
                rows.push_back(widget);
        }
        std::sort(rows.begin(), rows.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        return rows;
    }

    int kindOf(const QString &key) const
    {
        for (const RowSpec &row : list->rows()) {
            if (row.key == key)
                return row.kind;
        }
        return -1;
    }

    // What Tab should visit between the two fields: the list, then each stop of each row shown,
    // top to bottom.
    QStringList expectedTabStops() const
    {
        QStringList stops;
        if (list->focusPolicy() & Qt::TabFocus)
            stops.append(u"list"_s);
        for (QWidget *row : rowsByPlace()) {
            const QString key = keyOf(row);
            for (int i = 0; i < stopsOf(kindOf(key)); ++i)
                stops.append(key);
        }
        return stops;
    }

    // What Tab visits between the two fields, through the focus chain.
    QStringList tabStops() const
    {
        QStringList stops;
        for (QWidget *widget = before->nextInFocusChain(); widget != after && stops.size() < 1000;
             widget = widget->nextInFocusChain()) {
            if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled())
                stops.append(widget == list ? u"list"_s : keyOf(widget));
        }
        return stops;
    }

    // The rows the viewport shows, and the row that holds the focus wherever it stands, top to
    // bottom by where they stand.
    QStringList expectedInView() const
    {
        QStringList keys;
        const QRect view = list->viewport()->rect();
        const QWidget *focus = QApplication::focusWidget();
        for (QWidget *row : rowsByPlace()) {
            if (row->geometry().intersects(view) || (focus && (focus == row || row->isAncestorOf(focus))))
                keys.append(keyOf(row));
        }
        return keys;
    }

    // The list's accessible children, as a screen reader asks for them.
    QStringList accessibleItems() const
    {
        QStringList keys;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(list);
        for (int i = 0; i < iface->childCount(); ++i)
            keys.append(iface->child(i)->text(QAccessible::Name));
        return keys;
    }

    // The viewport's accessible children that are not hidden: where a reader that came up from a
    // row's control looks for the rows around it.
    QStringList viewportChildren() const
    {
        QStringList keys;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(list->viewport());
        for (int i = 0; i < iface->childCount(); ++i) {
            QAccessibleInterface *child = iface->child(i);
            if (child && !child->state().invisible)
                keys.append(keyOf(child->object()));
        }
        return keys;
    }

    QStringList expectedViewportChildren() const
    {
        QStringList keys;
        for (QWidget *row : rowsByPlace())
            keys.append(keyOf(row));
        return keys;
    }
};

// What a screen reader's bridge keeps of the list's children: its copy, changed only by what the
// list tells (rows inserted and removed at indices, a reset, rows changed).
struct ReaderCopy {
    static inline QStringList items;
    static inline VexlorVirtualList *list = nullptr;

    static QString nameAt(int index)
    {
        QAccessibleInterface *child = QAccessible::queryAccessibleInterface(list)->child(index);
        return child ? child->text(QAccessible::Name) : u"<none>"_s;
    }

    static void handler(QAccessibleEvent *event)
    {
        if (event->object() != list || event->type() != QAccessible::TableModelChanged)
            return;
        const auto *change = static_cast<QAccessibleTableModelChangeEvent *>(event);
        const int first = change->firstRow();
        const int last = change->lastRow();
        switch (change->modelChangeType()) {
        case QAccessibleTableModelChangeEvent::ModelReset: {
            items.clear();
            const int count = QAccessible::queryAccessibleInterface(list)->childCount();
            for (int i = 0; i < count; ++i)
                items.append(nameAt(i));
            break;
        }
        case QAccessibleTableModelChangeEvent::RowsRemoved:
            items.remove(first, last - first + 1);
            break;
        case QAccessibleTableModelChangeEvent::RowsInserted:
            for (int i = first; i <= last; ++i)
                items.insert(i, nameAt(i));
            break;
        case QAccessibleTableModelChangeEvent::DataChanged:
            for (int i = first; i <= last; ++i)
                items[i] = nameAt(i);
            break;
        default:
            break;
        }
    }

    explicit ReaderCopy(VexlorVirtualList *target)
    {
        list = target;
        VexlorVirtualListAccessibleEvents::setSink(&ReaderCopy::handler);
        QAccessible::setActive(true);
    }
    ~ReaderCopy()
    {
        QAccessible::setActive(false);
        VexlorVirtualListAccessibleEvents::setSink(nullptr);
        list = nullptr;
    }
};

std::vector<RowSpec> orderRows(int count, std::mt19937 &random, int &made)
{
    std::vector<RowSpec> rows;
    for (int i = 0; i < count; ++i) {
        const int kind = int(random() % 3);
        rows.push_back({u"r%1"_s.arg(made++), kind, 30 + int(random() % 50)});
    }
    return rows;
}

} // namespace

// Whatever happens to the rows (inserted, removed, moved alone or reordered among others, bound to
// new content of another kind, scrolled to, one holding the focus far away), Tab visits the
// controls of the rows shown in the order they stand on screen, assistive technologies read the
// rows in view (and the one that holds the focus, wherever it stands) in that order, and a reader
// that keeps a copy of the list's children from what it is told has them in that order too.
TEST(VirtualListOrder, TabAndAssistiveTechnologiesFollowTheRowsOnScreen)
{
    enum Step { insert, remove, moveAlone, syncMove, shuffle, rebind, scroll, focus, stepCount };
    const char *const stepNames[] = {"insert",      "remove", "moveRow",    "syncRows move", "setRows reordered",
                                     "new content", "scroll", "focus a row"};
    const struct {
        unsigned seed;
        Qt::FocusPolicy listPolicy; // a list that takes no focus hands Tab straight to its rows
    } runs[] = {{1, Qt::StrongFocus}, {7, Qt::NoFocus}, {2024, Qt::StrongFocus}};
    for (const auto &[seed, listPolicy] : runs) {
        OrderRig rig;
        rig.list->setFocusPolicy(listPolicy);
        ReaderCopy reader(rig.list);
        std::mt19937 random(seed);
        int made = 0;
        rig.list->setRows(orderRows(60, random, made));
        ReaderCopy::items = rig.accessibleItems(); // what the reader read when it came

        for (int i = 0; i < 250; ++i) {
            std::vector<RowSpec> rows = rig.list->rows();
            const int size = int(rows.size());
            const auto anyIndex = [&] { return int(random() % unsigned(std::max(size, 1))); };
            const Step step = size < 20 ? insert : Step(random() % stepCount);
            switch (step) {
            case insert: {
                const int at = int(random() % unsigned(size + 1));
                rig.list->replaceRows(at, 0, orderRows(1 + int(random() % 3), random, made));
                break;
            }
            case remove: {
                const int at = anyIndex();
                rig.list->replaceRows(at, std::min(1 + int(random() % 3), size - at), {});
                break;
            }
            case moveAlone:
                rig.list->moveRow(anyIndex(), anyIndex());
                break;
            case syncMove: {
                const int from = anyIndex();
                const RowSpec moved = rows[size_t(from)];
                rows.erase(rows.begin() + from);
                rows.insert(rows.begin() + anyIndex(), moved);
                rig.list->syncRows(VexlorVirtualList::sourceOf(rows));
                break;
            }
            case shuffle: {
                const int first = anyIndex();
                const int last = std::min(size, first + 2 + int(random() % 12));
                std::shuffle(rows.begin() + first, rows.begin() + last, random);
                rig.list->setRows(rows);
                break;
            }
            case rebind: {
                const int at = anyIndex();
                rows[size_t(at)].kind = int(random() % 3);
                rows[size_t(at)].payload = 30 + int(random() % 50);
                rig.list->setRows(rows);
                break;
            }
            case scroll:
                rig.list->scrollToKey(rows[size_t(anyIndex())].key, VexlorVirtualList::Align::Top, false);
                break;
            case focus: {
                const std::vector<QWidget *> shown = rig.rowsByPlace();
                QWidget *row = shown.empty() ? nullptr : shown[random() % shown.size()];
                QWidget *control = row && (row->focusPolicy() & Qt::TabFocus) ? row
                                   : row                                      ? row->findChild<QPushButton *>()
                                                                              : nullptr;
                if (control) {
                    control->setFocus();
                    UiHarness::settle([&] { return control->hasFocus(); });
                }
                break;
            }
            case stepCount:
                break;
            }
            SCOPED_TRACE(u"seed %1, step %2: %3"_s.arg(seed).arg(i).arg(QLatin1String(stepNames[step])).toStdString());
            const auto text = [](const QStringList &keys) { return keys.join(u' ').toStdString(); };
            ASSERT_EQ(text(rig.tabStops()), text(rig.expectedTabStops())) << "Tab order";
            ASSERT_EQ(text(rig.accessibleItems()), text(rig.expectedInView())) << "the list's accessible children";
            ASSERT_EQ(text(ReaderCopy::items), text(rig.expectedInView())) << "a reader's copy of them";
            ASSERT_EQ(text(rig.viewportChildren()), text(rig.expectedViewportChildren())) << "the viewport's";
        }
    }
}

// Sixty rows that are each a button, the first moved below the fourteenth, alone or by a sync: the
// view keeps the moved row at its top (it was the top row), and the rows coming into view below it
// take their Tab places after it, not after where it stood.
TEST(VirtualListOrder, RowsComingIntoViewAfterAMoveFollowTheMovedRow)
{
    for (const bool synced : {false, true}) {
        SCOPED_TRACE(synced ? "synced" : "moved");
        OrderRig rig;
        std::vector<RowSpec> rows;
        for (int i = 0; i < 60; ++i)
            rows.push_back({u"r%1"_s.arg(i), buttonRow, 40});
        rig.list->setRows(rows);
        if (synced) {
            std::rotate(rows.begin(), rows.begin() + 1, rows.begin() + 15);
            rig.list->syncRows(VexlorVirtualList::sourceOf(rows));
        } else {
            rig.list->moveRow(0, 14);
        }
        ASSERT_EQ(rig.list->rows()[14].key, u"r0"_s);
        EXPECT_EQ(rig.tabStops().join(u' ').toStdString(), rig.expectedTabStops().join(u' ').toStdString());
    }
}

// A view kept at the end of its list as rows arrive in bursts: each row starts an animated scroll to
// the end, and the burst ends with a jump to the end while the last scroll is still on its way.
// The view only ever goes down.
TEST(VirtualListOrder, AListFollowingItsEndNeverScrollsBack)
{
    OrderRig rig;
    std::mt19937 random(3);
    int made = 0;
    rig.list->setRows(orderRows(30, random, made));
    rig.list->scrollToEnd();
    ASSERT_EQ(rig.list->distanceToEnd(), 0);

    std::vector<int> values{rig.list->verticalScrollBar()->value()};
    QObject::connect(rig.list->verticalScrollBar(), &QScrollBar::valueChanged,
                     [&](int value) { values.push_back(value); });
    const auto scrolling = [&] {
        const auto *animation = rig.list->findChild<QVariantAnimation *>();
        return animation && animation->state() == QAbstractAnimation::Running;
    };
    for (int burst = 0; burst < 5; ++burst) {
        for (int row = 0; row < 8; ++row) {
            rig.list->replaceRows(int(rig.list->rows().size()), 0, orderRows(1, random, made));
            rig.list->scrollToEnd(true);
            ASSERT_TRUE(scrolling());
            const int started = rig.list->verticalScrollBar()->value();
            if (row < 7) // the scroll gets under way before the next row comes
                UiHarness::settle([&] { return rig.list->verticalScrollBar()->value() != started || !scrolling(); });
        }
        rig.list->scrollToEnd(false); // the coalesced jump, landing while the last scroll runs
        UiHarness::settle([&] { return !scrolling(); });
        EXPECT_EQ(rig.list->distanceToEnd(), 0) << "burst " << burst;
    }
    for (size_t i = 1; i < values.size(); ++i)
        ASSERT_GE(values[i], values[i - 1])
            << "value " << i << " of " << values.size() << ": went back from " << values[i - 1] << " to " << values[i];
}

// Tab and Shift+Tab from a row's control where the next row with a control stands past rows not
// laid out (a row taller than the view, or thousands of rows): the keyboard goes on to that row's
// first control (its last, backwards), laying out only the rows around it; with no row that way
// holding one, it leaves the list and the view stays where it stood, nothing laid out.
TEST(VirtualListOrder, TabReachesTheNextRowWithAControlPastRowsNotLaidOut)
{
    std::vector<RowSpec> manyQuiet{{u"a"_s, fieldRow, 30}};
    for (int i = 0; i < 2000; ++i)
        manyQuiet.push_back({u"q"_s + QString::number(i), quietRow, 30});
    std::vector<RowSpec> manyThenButton = manyQuiet;
    manyThenButton.push_back({u"c"_s, buttonRow, 30});
    const struct {
        const char *name;
        std::vector<RowSpec> rows;
        bool back;      // Shift+Tab from the last row's first control; else Tab from the first's last
        const char *to; // where the focus lands
    } cases[] = {
        {"Tab to a button row past a tall row",
         {{u"a"_s, fieldRow, 30}, {u"tall"_s, quietRow, 3000}, {u"c"_s, buttonRow, 30}},
         false,
         "c button"},
        {"Shift+Tab to a field row's button past two tall rows",
         {{u"a"_s, fieldRow, 30}, {u"tall"_s, quietRow, 3000}, {u"tall2"_s, quietRow, 3000}, {u"c"_s, fieldRow, 30}},
         true,
         "a button"},
        {"Tab to a button row past 2,000 rows", manyThenButton, false, "c button"},
        {"Tab with no control in 2,000 rows below", manyQuiet, false, "the field after the list"},
        {"Tab with no control below a tall row",
         {{u"a"_s, fieldRow, 30}, {u"tall"_s, quietRow, 3000}, {u"quiet"_s, quietRow, 30}},
         false,
         "the field after the list"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OrderRig rig(true);
        rig.list->setRows(c.rows);
        const QString from = c.back ? c.rows.back().key : c.rows.front().key;
        rig.list->scrollToKey(from, c.back ? VexlorVirtualList::Align::Bottom : VexlorVirtualList::Align::Top, false);
        QWidget *row = rig.list->rowWidget(from);
        ASSERT_NE(row, nullptr);
        QWidget *start = (row->focusPolicy() & Qt::TabFocus) ? row
                         : c.back                            ? static_cast<QWidget *>(row->findChild<QLineEdit *>())
                                                             : static_cast<QWidget *>(row->findChild<QPushButton *>());
        ASSERT_NE(start, nullptr);
        start->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(UiHarness::settle([&] { return start->hasFocus(); }));
        const int offset = rig.list->verticalScrollBar()->value();
        const int binds = rig.binds;

        QTest::keyClick(start, Qt::Key_Tab, c.back ? Qt::ShiftModifier : Qt::NoModifier);
        QWidget *focus = QApplication::focusWidget();
        std::string landed = "nothing";
        if (focus == rig.after)
            landed = "the field after the list";
        else if (focus == rig.before)
            landed = "the field before the list";
        else if (focus == rig.list)
            landed = "the list";
        else if (focus && rig.list->viewport()->isAncestorOf(focus))
            landed = rig.keyOf(focus).toStdString() + (qobject_cast<QLineEdit *>(focus) ? " field" : " button");
        EXPECT_EQ(landed, c.to);
        if (focus == rig.after) {
            EXPECT_EQ(rig.list->verticalScrollBar()->value(), offset) << "the view moved for nothing";
            EXPECT_EQ(rig.binds, binds) << "rows laid out for nothing";
        } else {
            // Only the rows around the control reached: each row laid out for the Tab is still there.
            EXPECT_LE(rig.binds - binds, rig.list->realisedRows().size()) << "rows laid out on the way";
        }
    }
}
