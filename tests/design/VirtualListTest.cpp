#include "VexlorOS/design/widgets/VexlorVirtualList.h"

#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QVBoxLayout>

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
        layout->addWidget(field);
        layout->addStretch();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override { return height_; }

    QLineEdit *field;
    int height_ = 0;
    QString key;
};

struct ListRig {
    std::vector<QString> binds; // keys, in bind order
    int created = 0;
    QWidget window;
    VexlorVirtualList *list;

    ListRig()
    {
        VexlorVirtualList::RowFactory factory;
        factory.create = [this](int, QWidget *parent) {
            ++created;
            return new SizedRow(parent);
        };
        factory.bind = [this](QWidget *widget, const RowSpec &spec) {
            auto *row = static_cast<SizedRow *>(widget);
            row->height_ = spec.payload.toInt();
            row->key = spec.key;
            binds.push_back(spec.key);
        };
        factory.estimatedHeight = 40;
        list = new VexlorVirtualList(factory, &window);
        list->setContentMargins(12, 32, 0);
        list->setSpacing(12);
        window.resize(900, 700);
        list->setGeometry(0, 0, 900, 700);
        window.show();
    }

    static std::vector<RowSpec> rows(int count, int height = 50, int from = 0)
    {
        std::vector<RowSpec> rows;
        for (int i = from; i < from + count; ++i)
            rows.push_back({u"row-"_s + QString::number(i), 0, height});
        return rows;
    }
};

} // namespace

TEST(VirtualList, RealisesOnlyTheViewAndOneViewportAround)
{
    ListRig rig;
    rig.list->setRows(ListRig::rows(2000));
    const int viewport = rig.list->viewport()->height();
    const int perViewport = viewport / 62 + 1;
    EXPECT_LE(rig.list->realisedRows().size(), 2 * perViewport + 2) << "at the top: the view and one below";
    rig.list->scrollToKey(u"row-1000"_s, VexlorVirtualList::Align::Top, false);
    EXPECT_LE(rig.list->realisedRows().size(), 3 * perViewport + 3);
    EXPECT_GE(rig.list->realisedRows().size(), 3 * perViewport - 3);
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

TEST(VirtualList, RowStateLivesAsLongAsTheKey)
{
    ListRig rig;
    rig.list->setRows(ListRig::rows(10));
    rig.list->rowStates().setValue(u"row-3"_s, u"expanded"_s, true);
    rig.list->setRows(ListRig::rows(10)); // same keys
    EXPECT_TRUE(rig.list->rowStates().value(u"row-3"_s, u"expanded"_s).toBool());
    rig.list->setRows(ListRig::rows(3)); // row-3 left
    EXPECT_FALSE(rig.list->rowStates().contains(u"row-3"_s));
}
