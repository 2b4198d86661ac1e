#include "VexlorOS/design/widgets/VexlorVirtualList.h"

#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorTextLayout.h"
#include "VexlorOS/design/widgets/VexlorVirtualListAccessible.h"

#include "tests/support/RunTask.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <map>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

// A row whose height is its payload: the test decides how tall each row is.
class SizedRow : public QWidget {
public:
    explicit SizedRow(QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        field = new QLineEdit(this);
        label = new VexlorLabel({}, VexlorTypography::caption, VexlorColorTokens::textPrimary, this);
        layout->addWidget(field);
        layout->addWidget(label);
        layout->addStretch();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override { return height_; }

    QLineEdit *field;
    VexlorLabel *label;
    int height_ = 0;
    QString key;
};

struct ListRig {
    std::vector<QString> binds; // keys, in bind order
    int created = 0;
    QWidget window;
    VexlorVirtualList *list;

    // Kind 1 rows have a measure (their payload); their widgets would say 999 if asked. Kind 0
    // rows have none: their widget is asked.
    std::map<QString, std::vector<int>> measuredWidths; // key → widths measured at

    explicit ListRig(bool withMeasure = false)
    {
        VexlorVirtualList::RowFactory factory;
        factory.create = [this](int, QWidget *parent) {
            ++created;
            return new SizedRow(parent);
        };
        factory.bind = [this](QWidget *widget, const RowSpec &spec) {
            auto *row = static_cast<SizedRow *>(widget);
            row->height_ = spec.kind == 1 ? 999 : spec.payload.toInt();
            row->key = spec.key;
            row->label->setText(u"Shows "_s + spec.key);
            // Rows with an even number are named; the others are known by what they show.
            row->setAccessibleName(spec.key.back().digitValue() % 2 == 0 ? u"Named "_s + spec.key : QString());
            binds.push_back(spec.key);
        };
        if (withMeasure) {
            factory.measure = [this](const RowSpec &spec, int width) -> std::optional<int> {
                if (spec.kind != 1)
                    return std::nullopt;
                measuredWidths[spec.key].push_back(width);
                return spec.payload.toInt();
            };
        }
        factory.estimatedHeight = 40;
        list = new VexlorVirtualList(factory, &window);
        list->setContentMargins(12, 32, 0);
        list->setSpacing(12);
        window.resize(900, 700);
        list->setGeometry(0, 0, 900, 700);
        window.show();
    }

    static std::vector<RowSpec> rows(int count, int height = 50, int from = 0, int kind = 0)
    {
        std::vector<RowSpec> rows;
        for (int i = from; i < from + count; ++i)
            rows.push_back({u"row-"_s + QString::number(i), kind, height});
        return rows;
    }
};

// What a test row keeps in the list's row state.
struct RowFlags {
    bool expanded = false;
    bool selected = false;
};

} // namespace

TEST(VirtualList, RealisesOnlyTheViewAndHalfAViewportAround)
{
    ListRig rig;
    rig.list->setRows(ListRig::rows(2000));
    const int viewport = rig.list->viewport()->height();
    const int perViewport = viewport / 62 + 1;
    EXPECT_LE(rig.list->realisedRows().size(), perViewport + perViewport / 2 + 2)
        << "at the top: the view and half a viewport below";
    rig.list->scrollToKey(u"row-1000"_s, VexlorVirtualList::Align::Top, false);
    EXPECT_LE(rig.list->realisedRows().size(), 2 * perViewport + 3);
    EXPECT_GE(rig.list->realisedRows().size(), 2 * perViewport - 3);
    EXPECT_LE(rig.created, 5 * perViewport) << "widgets are recycled, not created per row";
    ASSERT_NE(rig.list->rowWidget(u"row-1000"_s), nullptr);
    EXPECT_EQ(rig.list->rowWidget(u"row-1000"_s)->y(), 0);
}

TEST(VirtualList, OnlyChangedRealisedRowsRebind)
{
    ListRig rig;
    std::vector<RowSpec> rows = ListRig::rows(100);
    rig.list->setRows(rows);
    rig.binds.clear();

    rows[3].payload = 80;    // realised: rebinds
    rows[90].payload = 80;   // not realised: nothing to bind now
    rig.list->setRows(rows); // everything else equal
    EXPECT_EQ(rig.binds, std::vector<QString>{u"row-3"_s});
    EXPECT_EQ(rig.list->rowWidget(u"row-3"_s)->height(), 80);

    rig.binds.clear();
    rig.list->updateRow(u"row-4"_s, 70);
    rig.list->updateRow(u"row-4"_s, 70); // same payload: nothing
    EXPECT_EQ(rig.binds, std::vector<QString>{u"row-4"_s});
}

TEST(VirtualList, RepeatedKeysGetTheirOwnRows)
{
    ListRig rig;
    rig.list->setRows({{u"shot"_s, 0, 50}, {u"shot"_s, 0, 50}, {u"shot"_s, 0, 50}, {u"other"_s, 0, 50}});
    std::vector<QString> keys;
    for (const RowSpec &row : rig.list->rows())
        keys.push_back(row.key);
    EXPECT_EQ(keys, (std::vector<QString>{u"shot"_s, u"shot#2"_s, u"shot#3"_s, u"other"_s}));
}

TEST(VirtualList, ChangesAboveTheViewKeepTheTopRowInPlace)
{
    ListRig rig;
    std::vector<RowSpec> rows = ListRig::rows(500);
    rig.list->setRows(rows);
    rig.list->scrollToKey(u"row-250"_s, VexlorVirtualList::Align::Top, false);
    const auto before = rig.list->topRow();
    ASSERT_TRUE(before);
    EXPECT_EQ(before->first, u"row-250"_s);

    // Rows above grow (row-245 is realised in the overscan, row-10 is far above).
    rows[245].payload = 300;
    rows[10].payload = 300;
    rig.list->setRows(rows);
    EXPECT_EQ(rig.list->topRow(), before);

    // Rows inserted above.
    std::vector<RowSpec> inserted = ListRig::rows(30, 90, 10000);
    rows.insert(rows.begin() + 100, inserted.begin(), inserted.end());
    rig.list->setRows(rows);
    EXPECT_EQ(rig.list->topRow(), before);
    EXPECT_EQ(rig.list->rowWidget(u"row-250"_s)->y(), before->second);
}

TEST(VirtualList, StreamingIntoTheLastRowStaysAtTheEnd)
{
    ListRig rig;
    rig.list->setFollowsEnd(true);
    rig.list->setRows(ListRig::rows(2000));
    rig.list->scrollToEnd();
    ASSERT_EQ(rig.list->distanceToEnd(), 0);
    for (int height = 60; height < 900; height += 20)
        rig.list->updateRow(u"row-1999"_s, height);
    EXPECT_EQ(rig.list->distanceToEnd(), 0);
    EXPECT_EQ(rig.list->rowWidget(u"row-1999"_s)->height(), 880);

    std::vector<RowSpec> more = ListRig::rows(2001);
    rig.list->setRows(more);
    EXPECT_EQ(rig.list->distanceToEnd(), 0);
}

// Rows that arrive faster than a scroll takes: each animated scroll to the end starts where the one
// before was going, so the newest row is in view at once instead of waiting below the fold.
TEST(VirtualList, AScrollAskedForWhileOneRunsStartsWhereThatOneWasGoing)
{
    ListRig rig;
    rig.list->setRows(ListRig::rows(300));
    rig.list->scrollToEnd(false);
    ASSERT_EQ(rig.list->distanceToEnd(), 0);
    const int viewport = rig.list->viewport()->height();

    for (int count = 301; count <= 305; ++count) {
        rig.list->setRows(ListRig::rows(count));
        rig.list->scrollToEnd(true);
        // Only this row's own height and spacing are left to scroll; the rows before it are in place.
        EXPECT_EQ(rig.list->distanceToEnd(), 50 + 12) << count;
        QWidget *newest = rig.list->rowWidget(u"row-"_s + QString::number(count - 1));
        ASSERT_NE(newest, nullptr);
        EXPECT_LT(newest->y(), viewport) << count;
    }
    EXPECT_TRUE(waitUntil([&] { return rig.list->distanceToEnd() == 0; }));
}

TEST(VirtualList, OnlyUserScrollingIsReported)
{
    ListRig rig;
    rig.list->setRows(ListRig::rows(300));
    std::vector<int> reported;
    QObject::connect(rig.list, &VexlorVirtualList::userScrolled, [&](int dy) { reported.push_back(dy); });

    rig.list->scrollToKey(u"row-100"_s, VexlorVirtualList::Align::Top, false);
    rig.list->scrollToEnd();
    rig.list->setRows(ListRig::rows(310));
    EXPECT_TRUE(reported.empty());

    const int value = rig.list->verticalScrollBar()->value();
    rig.list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported.front(), rig.list->verticalScrollBar()->value() - value);
    EXPECT_LT(reported.front(), 0);
}

TEST(VirtualList, AFocusedRowKeepsItsTypedTextFarAway)
{
    ListRig rig;
    rig.list->setRows(ListRig::rows(2000));
    auto *row = static_cast<SizedRow *>(rig.list->rowWidget(u"row-2"_s));
    ASSERT_NE(row, nullptr);
    row->field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return row->field->hasFocus(); }));
    row->field->setText(u"typed by hand"_s);

    rig.list->scrollToKey(u"row-1000"_s, VexlorVirtualList::Align::Top, false);
    EXPECT_EQ(rig.list->rowWidget(u"row-2"_s), row) << "not recycled while it holds focus";
    EXPECT_EQ(row->key, u"row-2"_s);
    EXPECT_EQ(row->field->text(), u"typed by hand"_s);

    rig.list->scrollToKey(u"row-0"_s, VexlorVirtualList::Align::Top, false);
    EXPECT_EQ(rig.list->rowWidget(u"row-2"_s), row);
    EXPECT_EQ(row->field->text(), u"typed by hand"_s);
}

// Tab goes from what stands before the list through the list and its rows in view, top to bottom,
// to what follows it, however late each row's widget was made and whichever row it showed before;
// a list that takes no focus itself hands Tab straight to its rows.
TEST(VirtualList, RowsTakeTheirPlaceInTheTabOrder)
{
    for (const Qt::FocusPolicy policy : {Qt::StrongFocus, Qt::NoFocus}) {
        SCOPED_TRACE(policy == Qt::NoFocus ? "a list that takes no focus" : "a list that takes focus");
        QWidget window;
        auto *before = new QLineEdit(&window);
        VexlorVirtualList::RowFactory factory;
        factory.create = [](int, QWidget *parent) { return new SizedRow(parent); };
        factory.bind = [](QWidget *widget, const RowSpec &spec) {
            auto *row = static_cast<SizedRow *>(widget);
            row->height_ = spec.payload.toInt();
            row->key = spec.key;
            row->field->setFocusPolicy(spec.kind == 2 ? Qt::NoFocus : Qt::StrongFocus); // 2: nothing to stop at
            // A payload of 51: content with a control of its own, made when the content comes.
            auto *more = row->findChild<QPushButton *>();
            if (spec.payload.toInt() == 51 && !more)
                (new QPushButton(u"More"_s, row))->show();
            else if (spec.payload.toInt() != 51)
                delete more;
        };
        auto *list = new VexlorVirtualList(factory, &window);
        list->setFocusPolicy(policy);
        auto *after = new QLineEdit(&window);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(list, 1);
        layout->addWidget(after);
        window.resize(400, 600);
        window.show();

        // The stops between `before` and `after` as Tab visits them: "list", or the key of a row.
        const auto tabOrder = [&] {
            QStringList stops;
            for (QWidget *widget = before->nextInFocusChain(); widget != after && stops.size() < 500;
                 widget = widget->nextInFocusChain()) {
                if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible())
                    continue;
                auto *row = dynamic_cast<SizedRow *>(widget->parentWidget());
                stops << (widget == list ? u"list"_s : row ? row->key : widget->objectName());
            }
            return stops.join(u' ').toStdString();
        };
        const std::string listStop = policy == Qt::NoFocus ? "" : "list ";
        const auto rowsInView = [&] {
            QStringList stops;
            for (const RowSpec &row : list->rows())
                if (list->rowWidget(row.key) && row.kind != 2)
                    stops << row.key;
            return listStop + stops.join(u' ').toStdString();
        };

        list->setRows(ListRig::rows(5)); // each widget made after `after`
        EXPECT_EQ(tabOrder(), listStop + "row-0 row-1 row-2 row-3 row-4");
        list->updateRow(u"row-1"_s, 51); // a control made after every row's
        EXPECT_EQ(tabOrder(), listStop + "row-0 row-1 row-1 row-2 row-3 row-4");
        std::vector<RowSpec> again = ListRig::rows(5);
        again[3].payload = 51;
        list->setRows(again); // the same, for a row bound again among others
        EXPECT_EQ(tabOrder(), listStop + "row-0 row-1 row-2 row-3 row-3 row-4");
        list->moveRow(3, 0); // a row that moves up takes its controls along
        EXPECT_EQ(tabOrder(), listStop + "row-3 row-3 row-0 row-1 row-2 row-4");
        std::reverse(again.begin(), again.end());
        list->setRows(again); // rows that change their order, widgets and all
        EXPECT_EQ(tabOrder(), listStop + "row-4 row-3 row-3 row-2 row-1 row-0");
        std::rotate(again.begin(), again.begin() + 1, again.end());
        list->replaceRows(1, 4, {again[3], again[2], again[1], again[0]});
        EXPECT_EQ(tabOrder(), listStop + "row-4 row-0 row-1 row-2 row-3 row-3");

        std::vector<RowSpec> rows = ListRig::rows(5);
        rows.insert(rows.begin() + 2, {{u"quiet"_s, 2, 50}, {u"inserted"_s, 0, 50}});
        list->setRows(rows); // new widgets between rows made before, one without a stop above the other
        EXPECT_EQ(tabOrder(), listStop + "row-0 row-1 inserted row-2 row-3 row-4");

        list->setRows(ListRig::rows(2000));
        for (const QString &key : {u"row-1000"_s, u"row-40"_s, u"row-1500"_s}) { // widgets from the pool
            list->scrollToKey(key, VexlorVirtualList::Align::Top, false);
            EXPECT_EQ(tabOrder(), rowsInView()) << "scrolled to " << key.toStdString();
        }
    }
}

TEST(VirtualList, RowStateLivesAsLongAsTheKey)
{
    ListRig rig;
    rig.list->setRows(ListRig::rows(10));
    rig.list->rowStates().edit<RowFlags>(u"row-3"_s).expanded = true;
    rig.list->setRows(ListRig::rows(10)); // same keys
    EXPECT_TRUE(rig.list->rowStates().value<RowFlags>(u"row-3"_s).expanded);
    rig.list->setRows(ListRig::rows(3)); // row-3 left
    EXPECT_FALSE(rig.list->rowStates().contains(u"row-3"_s));
}

// A row keeps one state, of a type its owner defines: a type the row does not keep reads as it
// starts and is not kept for reading it; starting another type drops the one before. A state
// being changed stays put while other rows start theirs.
TEST(VirtualList, ARowKeepsOneStateOfItsOwnersType)
{
    struct Folded {
        bool folded = true;
    };
    RowStateMap states;
    EXPECT_TRUE(states.value<Folded>(u"a"_s).folded);
    EXPECT_FALSE(states.contains(u"a"_s)) << "reading keeps nothing";

    RowFlags &a = states.edit<RowFlags>(u"a"_s);
    for (int i = 0; i < 2000; ++i)
        states.edit<RowFlags>(u"row-"_s + QString::number(i)).expanded = true;
    a.selected = true;
    EXPECT_TRUE(states.value<RowFlags>(u"a"_s).selected);
    EXPECT_TRUE(states.value<Folded>(u"a"_s).folded) << "a type the row does not keep reads as it starts";

    states.edit<Folded>(u"a"_s).folded = false;
    EXPECT_FALSE(states.value<Folded>(u"a"_s).folded);
    EXPECT_FALSE(states.value<RowFlags>(u"a"_s).selected) << "the state of the type before is gone";
    EXPECT_TRUE(states.value<RowFlags>(u"row-7"_s).expanded) << "other rows keep theirs";
    states.remove(u"a"_s);
    EXPECT_FALSE(states.contains(u"a"_s));
    EXPECT_TRUE(states.value<Folded>(u"a"_s).folded);
}

TEST(VirtualList, HeightsComeFromTheMeasureOfThePayloadOncePerPayloadAndWidth)
{
    ListRig rig(true);
    std::vector<RowSpec> rows = ListRig::rows(40, 60, 0, 1);
    rows[1].kind = 0; // no measure: its widget says 60
    rows[2].payload = 90;
    rig.list->setRows(rows);
    ASSERT_NE(rig.list->rowWidget(u"row-2"_s), nullptr);
    EXPECT_EQ(rig.list->rowWidget(u"row-0"_s)->height(), 60) << "not the widget's 999";
    EXPECT_EQ(rig.list->rowWidget(u"row-1"_s)->height(), 60);
    EXPECT_EQ(rig.list->rowWidget(u"row-2"_s)->height(), 90);
    EXPECT_EQ(rig.list->rowWidget(u"row-3"_s)->y(), 12 + 60 + 12 + 60 + 12 + 90 + 12);
    const int width = rig.list->viewport()->width(); // the list less its scroll bar
    EXPECT_EQ(rig.measuredWidths[u"row-0"_s], std::vector<int>{width});
    EXPECT_EQ(rig.measuredWidths.count(u"row-1"_s), 0u);

    rig.list->setRows(rows); // nothing changed: nothing measured again
    rig.list->scrollToKey(u"row-39"_s, VexlorVirtualList::Align::Bottom, false);
    rig.list->scrollToKey(u"row-0"_s, VexlorVirtualList::Align::Top, false);
    EXPECT_EQ(rig.measuredWidths[u"row-0"_s], std::vector<int>{width});

    rig.list->updateRow(u"row-0"_s, 75); // a new payload: measured again
    EXPECT_EQ(rig.measuredWidths[u"row-0"_s], (std::vector<int>{width, width}));
    EXPECT_EQ(rig.list->rowWidget(u"row-0"_s)->height(), 75);

    rig.list->setGeometry(0, 0, 500, 700); // a new width: measured at it
    const int narrow = rig.list->viewport()->width();
    EXPECT_EQ(rig.measuredWidths[u"row-0"_s], (std::vector<int>{width, width, narrow}));
    EXPECT_EQ(rig.measuredWidths[u"row-2"_s].back(), narrow);

    rig.list->invalidateRow(u"row-2"_s); // its row state changed what it shows
    EXPECT_EQ(rig.measuredWidths[u"row-2"_s].size(), 3u);
}

// A list whose scroll bar stands in the rows' trailing inset (the transcript: 20 points each side)
// keeps its rows that inset from either edge of the list while no bar shows, and the same width
// once the view gets shorter than the rows and the bar comes: in the trailing inset, over no row,
// with no row measured at another width.
TEST(VirtualList, AScrollBarInTheInsetLeavesTheRowsTheirInsetsAndTheirWidth)
{
    ListRig rig(true);
    rig.list->setContentMargins(12, 32, 20);
    rig.list->setScrollBarInInset(true);
    rig.window.resize(900, 3000);
    rig.list->setGeometry(0, 0, 900, 3000);
    rig.list->setRows(ListRig::rows(30, 60, 0, 1));
    UiHarness::flush();
    const auto insets = [&](const QString &key) {
        QWidget *row = rig.list->rowWidget(key);
        const QRect place(row->mapTo(rig.list, QPoint(0, 0)), row->size());
        return std::pair{place.left(), rig.list->width() - 1 - place.right()};
    };
    QScrollBar *bar = rig.list->verticalScrollBar();
    ASSERT_FALSE(bar->isVisible());
    EXPECT_EQ(insets(u"row-0"_s), (std::pair{20, 20}));
    ASSERT_FALSE(rig.measuredWidths[u"row-0"_s].empty());

    rig.list->setGeometry(0, 0, 900, 700);
    UiHarness::flush();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(insets(u"row-0"_s), (std::pair{20, 20}));
    // Never at another width (a row of long text is laid out again at each).
    for (const auto &[key, widths] : rig.measuredWidths)
        for (const int width : widths)
            EXPECT_EQ(width, 900 - 2 * 20) << key.toStdString() << " measured at another width";
    EXPECT_GE(bar->mapTo(rig.list, QPoint(0, 0)).x(), 900 - 20) << "the bar over a row";
}

TEST(VirtualList, AssistiveTechnologiesSeeAListOfTheRowsInView)
{
    ListRig rig;
    rig.list->setRows(ListRig::rows(200));
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(rig.list);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);

    const auto names = [&] {
        QStringList shown;
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface *item = list->child(i);
            EXPECT_EQ(item->role(), QAccessible::ListItem);
            EXPECT_EQ(item->parent(), list);
            EXPECT_EQ(list->indexOfChild(item), i);
            shown.append(item->text(QAccessible::Name));
        }
        return shown;
    };
    // 700 points of 62-point rows from the top: rows 0 to 11, not the realised ones below.
    QStringList expected;
    for (int i = 0; i < 12; ++i)
        expected.append(i % 2 == 0 ? u"Named row-%1"_s.arg(i) : u"Shows row-%1"_s.arg(i));
    EXPECT_EQ(names(), expected);
    EXPECT_LT(list->childCount(), rig.list->realisedRows().size());

    rig.list->scrollToKey(u"row-150"_s, VexlorVirtualList::Align::Top, false);
    const QStringList after = names();
    ASSERT_FALSE(after.isEmpty());
    EXPECT_EQ(after.front(), u"Named row-150"_s);
    EXPECT_EQ(after.at(1), u"Shows row-151"_s);
    QAccessibleInterface *first = list->child(0);
    EXPECT_EQ(first->rect(), QRect(rig.list->rowWidget(u"row-150"_s)->mapToGlobal(QPoint(0, 0)),
                                   rig.list->rowWidget(u"row-150"_s)->size()));
    EXPECT_EQ(list->childAt(first->rect().center().x(), first->rect().center().y()), first);
}

namespace {

// What assistive technologies are told while a test runs: one line per event, e.g. "inserted 3-3",
// "removed 0-1", "reset", "changed 2-2", "name row-4".
struct HeardEvents {
    static inline QStringList heard;
    static inline QObject *list = nullptr;

    static void handler(QAccessibleEvent *event)
    {
        if (event->object() != list && !(event->accessibleInterface() && event->accessibleInterface()->parent() &&
                                         event->accessibleInterface()->parent()->object() == list))
            return;
        if (event->type() == QAccessible::TableModelChanged) {
            const auto *change = static_cast<QAccessibleTableModelChangeEvent *>(event);
            const char *type = change->modelChangeType() == QAccessibleTableModelChangeEvent::RowsInserted  ? "inserted"
                               : change->modelChangeType() == QAccessibleTableModelChangeEvent::RowsRemoved ? "removed"
                               : change->modelChangeType() == QAccessibleTableModelChangeEvent::ModelReset  ? "reset"
                               : change->modelChangeType() == QAccessibleTableModelChangeEvent::DataChanged ? "changed"
                                                                                                            : "other";
            heard.append(change->modelChangeType() == QAccessibleTableModelChangeEvent::ModelReset
                             ? QString::fromLatin1(type)
                             : u"%1 %2-%3"_s.arg(QLatin1String(type)).arg(change->firstRow()).arg(change->lastRow()));
        } else if (event->type() == QAccessible::NameChanged) {
            heard.append(u"name "_s + event->accessibleInterface()->text(QAccessible::Name));
        }
    }

    // Listens to `target` for as long as it lives; an assistive technology is active meanwhile (Qt
    // is told so as the platform's bridge tells it when a screen reader starts).
    explicit HeardEvents(QObject *target)
    {
        heard.clear();
        list = target;
        VexlorVirtualListAccessibleEvents::setSink(&HeardEvents::handler);
        QAccessible::setActive(true);
    }
    ~HeardEvents()
    {
        QAccessible::setActive(false);
        VexlorVirtualListAccessibleEvents::setSink(nullptr);
        list = nullptr;
    }
    static std::string take() { return std::exchange(heard, {}).join(u"; "_s).toStdString(); }
};

} // namespace

// A screen reader hears rows that come into view, leave it or show something new, at the indices of
// the list's children (the rows in view), and a new set of rows as a reset.
TEST(VirtualList, AssistiveTechnologiesHearRowsComeLeaveAndChange)
{
    ListRig rig;
    rig.window.resize(900, 300);
    rig.list->setGeometry(0, 0, 900, 300); // 62-point rows from 12: rows 0 to 4 in view
    rig.list->setRows(ListRig::rows(3));
    HeardEvents events(rig.list);
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(rig.list);
    rig.list->invalidateRow(u"row-0"_s); // a layout that changes nothing: the list starts listening
    EXPECT_EQ(HeardEvents::take(), "");

    rig.list->setRows(ListRig::rows(4)); // row-3 appended
    EXPECT_EQ(HeardEvents::take(), "inserted 3-3");
    EXPECT_EQ(list->childCount(), 4);

    std::vector<RowSpec> rows = ListRig::rows(4);
    rows.erase(rows.begin(), rows.begin() + 2); // row-0 and row-1 go
    rows[1].payload = 51;                       // row-3 shows something new
    rig.list->setRows(rows);
    EXPECT_EQ(HeardEvents::take(), "removed 0-1; changed 1-1; name Shows row-3");

    rig.list->updateRow(u"row-2"_s, 52);
    EXPECT_EQ(HeardEvents::take(), "changed 0-0; name Named row-2");

    rig.list->setRows(ListRig::rows(2, 50, 10)); // a transcript of other rows altogether
    EXPECT_EQ(HeardEvents::take(), "reset");
    EXPECT_EQ(list->childCount(), 2);

    rig.list->setRows({});
    EXPECT_EQ(HeardEvents::take(), "removed 0-1");
    EXPECT_EQ(list->childCount(), 0);
}

// Streaming at the end of a long list, followed by the view, tells of the rows scrolled out at the
// top and in at the bottom; rows changing out of view tell nothing. Without a listener nothing is
// sent at all.
TEST(VirtualList, AssistiveTechnologiesHearOnlyTheRowsInView)
{
    ListRig rig;
    rig.list->setFollowsEnd(true);
    rig.list->setRows(ListRig::rows(100));
    rig.list->scrollToEnd();
    {
        HeardEvents events(rig.list);
        rig.list->invalidateRow(u"row-0"_s);
        rig.list->updateRow(u"row-0"_s, 51);
        EXPECT_EQ(HeardEvents::take(), "") << "row-0 is far out of view";

        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(rig.list);
        const int inView = list->childCount();
        rig.list->setRows(ListRig::rows(101));
        ASSERT_EQ(list->childCount(), inView);
        EXPECT_EQ(HeardEvents::take(),
                  "removed 0-0; inserted " + std::to_string(inView - 1) + "-" + std::to_string(inView - 1));
        EXPECT_EQ(list->child(inView - 1)->text(QAccessible::Name), u"Named row-100"_s);
    }
    VexlorVirtualListAccessibleEvents::setSink(&HeardEvents::handler);
    HeardEvents::list = rig.list;
    rig.list->setRows(ListRig::rows(102));
    rig.list->updateRow(u"row-101"_s, 60);
    VexlorVirtualListAccessibleEvents::setSink(nullptr);
    HeardEvents::list = nullptr;
    EXPECT_EQ(HeardEvents::take(), "") << "nobody listens";
}

namespace {

std::vector<QString> keysOf(const std::vector<RowSpec> &rows)
{
    std::vector<QString> keys;
    for (const RowSpec &row : rows)
        keys.push_back(row.key);
    return keys;
}

} // namespace

// A change of a range leaves the list as setRows of the whole would: the same rows, the same
// offsets, the top row in place when the change is above it, and the rows it reconciled are the
// range's alone.
TEST(VirtualList, AReplacedRangeEndsAsTheWholeListWouldAndCostsTheRange)
{
    const struct {
        const char *name;
        int first;
        int count;
        std::vector<RowSpec> rows;
    } cases[] = {
        {"rows appended", 1000, 0, ListRig::rows(5, 40, 1000)},
        {"the last rows folded again", 997, 3, {{u"row-997"_s, 0, 40}, {u"row-new"_s, 0, 40}}},
        {"the last rows removed", 996, 4, {}},
        {"rows inserted above the view", 100, 0, ListRig::rows(30, 40, 5000)},
        {"rows removed above the view", 100, 20, {}},
        {"older history paged in at the top", 0, 0, ListRig::rows(200, 40, 9000)},
        {"a row replaced in the middle of the view", 501, 1, {{u"row-other"_s, 0, 40}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Rows as tall as the estimate: rows never realised weigh what realised ones do.
        ListRig rig;
        std::vector<RowSpec> expected = ListRig::rows(1000, 40);
        rig.list->setRows(expected);
        rig.list->scrollToKey(u"row-500"_s, VexlorVirtualList::Align::Top, false);
        const auto top = rig.list->topRow();
        ASSERT_TRUE(top);

        rig.list->replaceRows(c.first, c.count, c.rows);
        expected.erase(expected.begin() + c.first, expected.begin() + c.first + c.count);
        expected.insert(expected.begin() + c.first, c.rows.begin(), c.rows.end());
        EXPECT_EQ(rig.list->reconciledRowCount(), int(c.rows.size()));
        EXPECT_EQ(keysOf(rig.list->rows()), keysOf(expected));
        EXPECT_EQ(rig.list->topRow(), top) << "what is seen stays where it was";

        ListRig reference;
        reference.list->setRows(expected);
        EXPECT_EQ(rig.list->verticalScrollBar()->maximum(), reference.list->verticalScrollBar()->maximum());
        for (const size_t index : {size_t(0), expected.size() / 3, expected.size() * 2 / 3}) {
            const QString &key = expected[index].key;
            rig.list->scrollToKey(key, VexlorVirtualList::Align::Top, false);
            reference.list->scrollToKey(key, VexlorVirtualList::Align::Top, false);
            EXPECT_EQ(rig.list->topRow(), reference.list->topRow()) << key.toStdString();
            EXPECT_EQ(rig.list->topRow()->first, key);
        }
    }
}

TEST(VirtualList, AnAppendToALongListTouchesOnlyTheNewRows)
{
    ListRig rig;
    rig.list->setFollowsEnd(true);
    rig.list->setRows(ListRig::rows(20000));
    rig.list->scrollToEnd();
    rig.list->rowStates().edit<RowFlags>(u"row-19999"_s).expanded = true;
    rig.binds.clear();

    // As tall as the estimate, so the list's end does not move when it is measured.
    rig.list->replaceRows(20000, 0, ListRig::rows(1, 40, 20000));
    EXPECT_EQ(rig.list->reconciledRowCount(), 1);
    EXPECT_EQ(rig.binds, std::vector<QString>{u"row-20000"_s}) << "no other row bound again";
    EXPECT_EQ(rig.list->distanceToEnd(), 0) << "a list at its end stays there";
    EXPECT_EQ(rig.list->rows().size(), 20001u);
    EXPECT_TRUE(rig.list->rowStates().value<RowFlags>(u"row-19999"_s).expanded);

    // The last two rows folded into one: the one that left takes its state along. Of the rows
    // shown before, only the changed one binds again (rows coming into view bind as they come).
    QSet<QString> shownBefore;
    for (QWidget *row : rig.list->realisedRows())
        shownBefore.insert(static_cast<SizedRow *>(row)->key);
    rig.binds.clear();
    rig.list->replaceRows(19999, 2, {{u"row-19999"_s, 0, 70}});
    EXPECT_EQ(rig.list->reconciledRowCount(), 1);
    std::vector<QString> rebound;
    std::copy_if(rig.binds.begin(), rig.binds.end(), std::back_inserter(rebound),
                 [&](const QString &key) { return shownBefore.contains(key); });
    EXPECT_EQ(rebound, std::vector<QString>{u"row-19999"_s});
    EXPECT_EQ(rig.list->rowWidget(u"row-20000"_s), nullptr);
    EXPECT_TRUE(rig.list->rowStates().value<RowFlags>(u"row-19999"_s).expanded);

    // A key the rows before the range hold is renamed as setRows would name it at the end.
    rig.list->replaceRows(20000, 0, {{u"row-5"_s, 0, 50}, {u"row-5"_s, 0, 50}});
    EXPECT_EQ(rig.list->rows()[20000].key, u"row-5#2"_s);
    EXPECT_EQ(rig.list->rows()[20001].key, u"row-5#3"_s);
}

// A row that moves keeps its widget, height and state; the rows that stand as they were at both
// ends are not reconciled at all.
TEST(VirtualList, SyncedRowsReconcileOnlyBetweenTheUnchangedEnds)
{
    ListRig rig;
    std::vector<RowSpec> rows = ListRig::rows(2000);
    rig.list->setRows(rows);
    rig.list->rowStates().edit<RowFlags>(u"row-1500"_s).selected = true;
    rig.binds.clear();

    // One row's payload changes in place.
    rows[7].payload = 90;
    rig.list->syncRows(VexlorVirtualList::sourceOf(rows));
    EXPECT_EQ(rig.list->reconciledRowCount(), 1);
    EXPECT_EQ(rig.binds, std::vector<QString>{u"row-7"_s});

    // A row far below moves up to the second place with a new payload.
    RowSpec moved = rows[1500];
    moved.payload = 60;
    rows.erase(rows.begin() + 1500);
    rows.insert(rows.begin() + 1, moved);
    rig.binds.clear();
    rig.list->syncRows(VexlorVirtualList::sourceOf(rows));
    EXPECT_EQ(rig.list->reconciledRowCount(), 1500) << "the rows between its old place and its new one";
    EXPECT_EQ(keysOf(rig.list->rows()), keysOf(rows));
    EXPECT_EQ(rig.list->rows()[1].payload.toInt(), 60);
    EXPECT_TRUE(rig.list->rowStates().value<RowFlags>(u"row-1500"_s).selected);
    EXPECT_EQ(rig.binds, std::vector<QString>{u"row-1500"_s}) << "the rows it passed keep their binding";
    ASSERT_NE(rig.list->rowWidget(u"row-1500"_s), nullptr);
    EXPECT_EQ(rig.list->rowWidget(u"row-1500"_s)->y(), 12 + 50 + 12);

    rig.list->syncRows(VexlorVirtualList::sourceOf(rows)); // nothing changed
    EXPECT_EQ(rig.list->reconciledRowCount(), 0);
}

// A row moved alone ends as a whole setRows of the rows in their new order would leave the list:
// the same rows, heights and anchoring, the moved row keeping its widget and its state, and only
// the rows from its old place to its new one looked at.
TEST(VirtualList, AMovedRowEndsAsTheWholeListWouldAndCostsTheRowsItPasses)
{
    const struct {
        const char *name;
        int from;
        int to;
        int payload;            // the moved row's new payload; 0: unchanged
        const char *scrolledTo; // the top row before the move; null: the list at its end
        bool widgetStays;       // the moved row is in view before and after
    } cases[] = {
        {"from below the view to the top", 800, 0, 0, "row-500", false},
        {"to the top with a new payload", 800, 0, 70, "row-500", false},
        {"from the top to the bottom", 0, 999, 0, "row-500", false},
        {"down by one, the top row itself", 500, 501, 0, "row-500", true},
        {"up by one with a new payload, in view", 503, 502, 70, "row-500", true},
        {"within the view", 505, 501, 0, "row-500", true},
        {"to the end of a list that stays at its end", 990, 999, 0, nullptr, true},
    };
    for (const auto &c : cases) {
        for (const bool synced : {true, false}) {
            if (!synced && c.payload != 0)
                continue; // moveRow keeps the payload
            SCOPED_TRACE(std::string(c.name) + (synced ? " (synced)" : " (moved)"));
            const auto setUp = [&](ListRig &rig) {
                rig.list->setFollowsEnd(true);
                rig.list->setRows(ListRig::rows(1000, 40));
                if (c.scrolledTo)
                    rig.list->scrollToKey(QString::fromLatin1(c.scrolledTo), VexlorVirtualList::Align::Top, false);
                else
                    rig.list->scrollToEnd();
            };
            ListRig rig;
            setUp(rig);
            std::vector<RowSpec> expected = rig.list->rows();
            const QString key = expected[size_t(c.from)].key;
            rig.list->rowStates().edit<RowFlags>(key).selected = true;
            QWidget *const widget = rig.list->rowWidget(key);
            RowSpec moved = expected[size_t(c.from)];
            if (c.payload)
                moved.payload = c.payload;
            expected.erase(expected.begin() + c.from);
            expected.insert(expected.begin() + c.to, moved);
            rig.binds.clear();

            if (synced)
                rig.list->syncRows(VexlorVirtualList::sourceOf(expected));
            else
                rig.list->moveRow(c.from, c.to);
            EXPECT_EQ(rig.list->reconciledRowCount(), std::abs(c.from - c.to) + 1);
            EXPECT_EQ(rig.list->rows(), expected);
            EXPECT_TRUE(rig.list->rowStates().value<RowFlags>(key).selected);
            if (c.widgetStays) {
                EXPECT_NE(widget, nullptr);
                EXPECT_EQ(rig.list->rowWidget(key), widget);
                EXPECT_EQ(std::count(rig.binds.begin(), rig.binds.end(), key), c.payload ? 1 : 0);
            }
            EXPECT_EQ(std::count(rig.binds.begin(), rig.binds.end(), u"row-501"_s), 0)
                << "rows passed keep their binding";

            ListRig reference;
            setUp(reference);
            reference.list->setRows(expected);
            EXPECT_EQ(rig.list->topRow(), reference.list->topRow());
            EXPECT_EQ(rig.list->distanceToEnd(), reference.list->distanceToEnd());
            EXPECT_EQ(rig.list->verticalScrollBar()->maximum(), reference.list->verticalScrollBar()->maximum());
            if (c.widgetStays) {
                EXPECT_EQ(rig.list->rowWidget(key)->geometry(), reference.list->rowWidget(key)->geometry());
            }
            for (const int index : {0, c.to, 333, 666, 999}) {
                const QString &at = expected[size_t(index)].key;
                rig.list->scrollToKey(at, VexlorVirtualList::Align::Top, false);
                reference.list->scrollToKey(at, VexlorVirtualList::Align::Top, false);
                EXPECT_EQ(rig.list->topRow(), reference.list->topRow()) << at.toStdString();
            }
        }
    }
}

// Changes that look like a move but are not one (a header comes or goes with it, another row
// changed too) are reconciled as a replaced range and end as the whole list would.
TEST(VirtualList, SyncedChangesBesidesAMoveAreNotTakenForAMove)
{
    const auto moveUp = [](std::vector<RowSpec> &rows, int from, int to) {
        const RowSpec moved = rows[size_t(from)];
        rows.erase(rows.begin() + from);
        rows.insert(rows.begin() + to, moved);
    };
    const struct {
        const char *name;
        std::function<void(std::vector<RowSpec> &)> change;
        int reconciled;
    } cases[] = {
        {"a header appears above the moved row",
         [&](std::vector<RowSpec> &rows) {
             moveUp(rows, 800, 0);
             rows.insert(rows.begin(), RowSpec{u"header"_s, 0, 30});
         },
         802},
        {"a header above the moved row's old place goes",
         [&](std::vector<RowSpec> &rows) {
             moveUp(rows, 800, 0);
             rows.erase(rows.begin() + 700);
         },
         800},
        {"another row between changes its payload",
         [&](std::vector<RowSpec> &rows) {
             moveUp(rows, 800, 0);
             rows[300].payload = 70;
         },
         801},
        {"two rows swap places", [&](std::vector<RowSpec> &rows) { std::swap(rows[10], rows[800]); }, 791},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ListRig rig;
        rig.list->setRows(ListRig::rows(1000, 40));
        rig.list->scrollToKey(u"row-500"_s, VexlorVirtualList::Align::Top, false);
        std::vector<RowSpec> expected = rig.list->rows();
        c.change(expected);

        rig.list->syncRows(VexlorVirtualList::sourceOf(expected));
        EXPECT_EQ(rig.list->reconciledRowCount(), c.reconciled);
        EXPECT_EQ(rig.list->rows(), expected);
        ListRig reference;
        reference.list->setRows(ListRig::rows(1000, 40));
        reference.list->scrollToKey(u"row-500"_s, VexlorVirtualList::Align::Top, false);
        reference.list->setRows(expected);
        EXPECT_EQ(rig.list->topRow(), reference.list->topRow());
        EXPECT_EQ(rig.list->verticalScrollBar()->maximum(), reference.list->verticalScrollBar()->maximum());
    }
}

// A long text laid out in steps is measured from its first step, the rest estimated; each step
// corrects the estimate. Where the view stands in that row below the step, it keeps showing what
// it showed: the row after the text stays where it is on screen, whether the view is at the end
// or in the middle of the text; a view above the step does not move at all.
TEST(VirtualList, ATextLaidOutInStepsMovesNothingInView)
{
    QString text;
    for (int i = 0; i < 1500; ++i)
        text += u"Paragraph %1 of a long answer, its words wrapping at the list's width once or twice.\n"_s.arg(i);
    struct Case {
        const char *name;
        // Where the view stands: its offset from the top of the list, once measured from the first step.
        std::function<void(VexlorVirtualList &)> place;
    };
    const std::vector<Case> cases = {
        {"at the end", [](VexlorVirtualList &list) { list.scrollToEnd(false); }},
        {"in the middle of the estimate",
         [](VexlorVirtualList &list) {
             list.scrollToKey(u"after"_s, VexlorVirtualList::Align::Bottom, false);
             list.verticalScrollBar()->setValue(list.verticalScrollBar()->value() - 3000);
         }},
        {"in the lines laid out", [](VexlorVirtualList &list) { list.verticalScrollBar()->setValue(60); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VexlorTextLayoutCache texts;
        texts.setStepLength(4000);
        VexlorVirtualList::RowFactory factory;
        factory.create = [](int, QWidget *parent) { return new QWidget(parent); };
        factory.bind = [](QWidget *, const RowSpec &) {};
        factory.measure = [&](const RowSpec &spec, int width) -> std::optional<int> {
            if (spec.key == u"text"_s)
                return texts.height(spec.key, StyledText{text, {}}, VexlorTypography::message, width);
            return 40;
        };
        QWidget window;
        auto *list = new VexlorVirtualList(std::move(factory), &window);
        list->setGeometry(0, 0, 500, 400);
        list->setRows({{u"before"_s, 0, 0}, {u"text"_s, 0, 0}, {u"after"_s, 0, 0}});
        window.resize(500, 400);
        window.show();
        QApplication::processEvents();
        c.place(*list);
        const auto topOf = [&](const QString &key) -> std::optional<int> {
            QWidget *row = list->rowWidget(key);
            return row ? std::optional(row->geometry().top()) : std::nullopt;
        };
        const std::optional<std::pair<QString, int>> top = list->topRow();
        ASSERT_TRUE(top.has_value());
        const int offsetInText = top->first == u"text"_s ? -top->second : -1;
        const std::optional<int> after = topOf(u"after"_s);
        int steps = 0;
        int grownAbove = 0;
        while (const auto laid = texts.layOutMore()) {
            ASSERT_LT(++steps, 1000);
            list->invalidateRow(laid->first, int(std::floor(laid->second.from)), laid->second.grown);
            if (offsetInText >= 0 && laid->second.from < offsetInText + grownAbove)
                grownAbove += laid->second.grown;
            if (after) {
                ASSERT_EQ(topOf(u"after"_s), after) << "step " << steps;
            }
            const std::optional<std::pair<QString, int>> now = list->topRow();
            ASSERT_TRUE(now.has_value());
            ASSERT_EQ(now->first, top->first) << "step " << steps;
            // The text's line that stood at the view's top stands there still.
            ASSERT_EQ(-now->second, offsetInText < 0 ? -top->second : offsetInText + grownAbove) << "step " << steps;
        }
        EXPECT_GT(steps, 3);
    }
}

// The row that holds the keyboard focus stays with assistive technologies wherever the view goes:
// scrolled away by the user, pushed off by new rows while the list follows its end, or moved by the
// owner. It is the list's child in its place among the rows in view and its control reports the
// focus; Tab goes on from it to the control of the row after it, brought into view. Once the focus
// leaves it, it leaves the list's children, and a reader hears so.
TEST(VirtualList, TheRowThatHoldsTheFocusStaysWithReadersWhereverTheViewGoes)
{
    struct Case {
        const char *name;
        int rows;
        std::function<void(ListRig &)> awayFrom;
    };
    const Case cases[] = {
        {"scrolled away by the user", 60,
         [](ListRig &rig) {
             for (int i = 0; i < 80; ++i)
                 rig.list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
         }},
        {"pushed off by new rows while following the end", 8,
         [](ListRig &rig) {
             rig.list->setFollowsEnd(true);
             rig.list->scrollToEnd();
             rig.list->setRows(ListRig::rows(60));
         }},
        {"moved by the owner", 60,
         [](ListRig &rig) { rig.list->scrollToKey(u"row-50"_s, VexlorVirtualList::Align::Top, false); }},
    };
    for (const Case &c : cases) {
        for (const bool leaving : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (leaving ? ", then the focus leaves" : ", then Tab"));
            ListRig rig;
            auto *outside = new QLineEdit(&rig.window);
            outside->setGeometry(0, 0, 10, 10);
            outside->show();
            rig.list->setRows(ListRig::rows(c.rows));
            QApplication::setActiveWindow(&rig.window);
            auto *row = static_cast<SizedRow *>(rig.list->rowWidget(u"row-3"_s));
            ASSERT_NE(row, nullptr);
            row->field->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(waitUntil([&] { return row->field->hasFocus(); }));
            HeardEvents events(rig.list);
            QAccessibleInterface *list = QAccessible::queryAccessibleInterface(rig.list);
            rig.list->invalidateRow(u"row-3"_s); // the list starts listening

            c.awayFrom(rig);
            ASSERT_FALSE(rig.list->visibleKeys().contains(u"row-3"_s)) << "the case moves nothing away";
            ASSERT_TRUE(row->field->hasFocus());
            EXPECT_EQ(list->childCount(), rig.list->visibleKeys().size() + 1);
            QAccessibleInterface *item = list->child(0);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->text(QAccessible::Name), u"Shows row-3"_s) << "first: it stands above the view";
            EXPECT_EQ(list->indexOfChild(item), 0);
            EXPECT_EQ(virtualListItemOf(row), item);
            QAccessibleInterface *field = QAccessible::queryAccessibleInterface(row->field);
            ASSERT_NE(field, nullptr);
            EXPECT_TRUE(field->state().focused);
            EXPECT_NE(item->indexOfChild(field), -1) << "the focused control is reached through its row";
            HeardEvents::take();

            if (leaving) {
                outside->setFocus(Qt::TabFocusReason);
                ASSERT_TRUE(outside->hasFocus());
                EXPECT_EQ(HeardEvents::take(), "removed 0-0");
                EXPECT_EQ(list->childCount(), rig.list->visibleKeys().size());
                continue;
            }
            QTest::keyClick(row->field, Qt::Key_Tab);
            auto *next = static_cast<SizedRow *>(rig.list->rowWidget(u"row-4"_s));
            ASSERT_NE(next, nullptr);
            EXPECT_TRUE(next->field->hasFocus()) << "Tab goes on to the row after the focused one";
            EXPECT_TRUE(rig.list->visibleKeys().contains(u"row-4"_s));
            EXPECT_EQ(list->childCount(), rig.list->visibleKeys().size()) << "no row out of view is left a child";
        }
    }
}

// A control the keyboard comes to is brought into view below the strip the owner lays over the
// list's top (the conversation's subagent pill over its corner), not under it where the pill hides
// it and its focus ring; a list without such a strip brings it to its very top.
TEST(VirtualList, TheKeyboardBringsARowIntoViewBelowTheStripOverTheTop)
{
    struct Case {
        const char *name;
        // Gives row-10's field the focus once row-10 stands a little above the view's top.
        std::function<void(SizedRow *row10, SizedRow *row11)> focus;
    };
    const Case cases[] = {
        {"Shift+Tab from the row below",
         [](SizedRow *, SizedRow *row11) { QTest::keyClick(row11->field, Qt::Key_Tab, Qt::ShiftModifier); }},
        {"the focus given from elsewhere",
         [](SizedRow *row10, SizedRow *) { row10->field->setFocus(Qt::TabFocusReason); }},
    };
    for (const int strip : {0, 52}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", strip " + std::to_string(strip));
            ListRig rig;
            if (strip > 0)
                rig.list->setScrollBarTopInset(strip);
            rig.list->setRows(ListRig::rows(60));
            QApplication::setActiveWindow(&rig.window);
            auto *row11 = static_cast<SizedRow *>(rig.list->rowWidget(u"row-11"_s));
            ASSERT_NE(row11, nullptr);
            row11->field->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(waitUntil([&] { return row11->field->hasFocus(); }));
            auto *row10 = static_cast<SizedRow *>(rig.list->rowWidget(u"row-10"_s));
            ASSERT_NE(row10, nullptr);
            const auto top = [&] { return row10->field->mapTo(rig.list->viewport(), QPoint(0, 0)).y(); };
            QScrollBar *bar = rig.list->verticalScrollBar();
            bar->setValue(bar->value() + top() + 10); // row-10's top 10 px above the view
            UiHarness::flush();
            ASSERT_EQ(top(), -10);

            c.focus(row10, row11);
            ASSERT_TRUE(waitUntil([&] { return row10->field->hasFocus(); }));
            UiHarness::flush();
            EXPECT_EQ(top(), strip) << "scrolled just far enough to show it whole, clear of the strip";
        }
    }
}

// A list holding its end (a conversation that follows its newest row) stays at the end however its
// last row, taller than the view, grows as it is measured anew: a step of its text laid out below
// the view, or its measure taken again; also while a scroll to the end is on its way. A list not
// holding its end, a view the user scrolled away from the end, and rows added are left where they
// are.
TEST(VirtualList, AListHoldingItsEndStaysThereWhateverARowsHeightDoes)
{
    struct Case {
        const char *name;
        bool holds;
        std::function<void(ListRig &)> before; // where the view stands
        bool step;                             // told as a step laid out near the row's end
        bool atEnd;                            // after
    };
    const auto toEnd = [](ListRig &rig) { rig.list->scrollToEnd(); };
    const Case cases[] = {
        {"a step laid out below the view", true, toEnd, true, true},
        {"measured again", true, toEnd, false, true},
        {"while a scroll to the end runs", true,
         [](ListRig &rig) {
             rig.list->scrollToKey(u"long"_s, VexlorVirtualList::Align::Top, false);
             rig.list->scrollToEnd(true);
         },
         true, true},
        {"not holding: what is seen stays", false, toEnd, true, false},
        {"scrolled away by the user", true,
         [](ListRig &rig) {
             rig.list->scrollToEnd();
             rig.list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
         },
         true, false},
    };
    const int grown = 300;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ListRig rig;
        rig.list->setHoldsEnd(c.holds);
        std::vector<RowSpec> rows = ListRig::rows(40);
        rows.push_back({u"long"_s, 0, 3000}); // an answer many views tall
        rig.list->setRows(rows);
        c.before(rig);
        auto *last = static_cast<SizedRow *>(rig.list->rowWidget(u"long"_s));
        ASSERT_TRUE(last);
        last->height_ += grown;
        if (c.step)
            rig.list->invalidateRow(u"long"_s, 2990, grown);
        else
            rig.list->invalidateRow(u"long"_s);
        EXPECT_EQ(rig.list->distanceToEnd() == 0, c.atEnd) << rig.list->distanceToEnd();
        UiHarness::flush();
        EXPECT_EQ(rig.list->distanceToEnd() == 0, c.atEnd) << "after the next turn: " << rig.list->distanceToEnd();
    }

    // A row added at the end waits for the owner's scroll.
    ListRig rig;
    rig.list->setHoldsEnd(true);
    rig.list->setRows(ListRig::rows(40));
    rig.list->scrollToEnd();
    rig.list->setRows(ListRig::rows(41));
    EXPECT_GT(rig.list->distanceToEnd(), 0);
}
