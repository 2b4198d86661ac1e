// How scroll bars draw and take the pointer: the handle stands plainly from its track where the
// view is, darker than it in the light scheme and lighter in the dark one, and it is the handle
// that drags.

#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"

#include "tests/support/FocusIndication.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace scroll_bar_style {

// A window of a list of 60 rows, 44 points each, in a view of some 400: a handle of about a sixth
// of the track.
struct ScrolledList {
    QWidget window;
    VexlorVirtualList *list = nullptr;

    ScrolledList()
    {
        VexlorVirtualList::RowFactory factory;
        factory.create = [](int, QWidget *parent) { return new QWidget(parent); };
        factory.bind = [](QWidget *, const RowSpec &) {};
        factory.measure = [](const RowSpec &, int) { return std::optional<int>(44); };
        list = new VexlorVirtualList(factory);
        std::vector<RowSpec> rows;
        for (int i = 0; i < 60; ++i)
            rows.push_back({u"row %1"_s.arg(i), 0, {}});
        list->setRows(rows);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(list);
        window.resize(320, 400);
        window.show();
        UiHarness::flush();
    }

    QScrollBar *bar() const { return list->verticalScrollBar(); }
};

// The scroll bar drawn at `scale` device pixels a point.
QImage shot(QScrollBar *bar, double scale)
{
    QImage image(QSize(bar->width(), bar->height()) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::magenta);
    bar->render(&image);
    return image;
}

} // namespace scroll_bar_style

using namespace scroll_bar_style;

// At the view's top the handle is at the top of the track, at its end at the bottom, in either
// scheme, with and without increased contrast, drawn at scale 1 and 1.5: darker than the track in
// the light scheme, lighter in the dark one, and 3:1 from it, as a focus ring stands from what it
// lies on.
TEST(ScrollBarStyle, TheHandleStandsFromItsTrackWhereTheViewIsInBothSchemes)
{
    for (const UiHarness::Scheme &look : UiHarness::schemes) {
        UiHarness::pinScheme(look);
        ScrolledList w;
        QScrollBar *bar = w.bar();
        ASSERT_TRUE(bar->isVisible());
        ASSERT_GT(bar->maximum(), 0);
        for (const bool atEnd : {false, true}) {
            bar->setValue(atEnd ? bar->maximum() : 0);
            UiHarness::flush();
            for (const double scale : {1.0, 1.5}) {
                SCOPED_TRACE(testing::Message()
                             << look.name << (atEnd ? ", at the end" : ", at the top") << ", scale " << scale);
                const QImage image = shot(bar, scale);
                const int middle = int(bar->width() / 2.0 * scale);
                // 12 points in from either end: inside a handle at that end, on the track at the other.
                const QColor top = image.pixelColor(middle, int(12 * scale));
                const QColor bottom = image.pixelColor(middle, int((bar->height() - 12) * scale));
                const QColor handle = atEnd ? bottom : top;
                const QColor track = atEnd ? top : bottom;
                if (look.mode == VexlorTheme::ThemeMode::light) {
                    EXPECT_LT(handle.lightness(), track.lightness())
                        << "handle " << qPrintable(handle.name()) << ", track " << qPrintable(track.name());
                } else {
                    EXPECT_GT(handle.lightness(), track.lightness())
                        << "handle " << qPrintable(handle.name()) << ", track " << qPrintable(track.name());
                }
                EXPECT_GE(contrastRatio(handle.rgb(), track.rgb()), 3.0)
                    << "handle " << qPrintable(handle.name()) << ", track " << qPrintable(track.name());
            }
        }
        UiHarness::shoot(&w.window, u"scroll-bar-end"_s);
    }
    UiHarness::pin();
}

// A drag of the handle scrolls the view with it; a press on the track beside it pages, also at
// the track's very ends, where no arrow buttons step instead.
TEST(ScrollBarStyle, TheHandleDragsAndTheTrackPages)
{
    UiHarness::pin();
    ScrolledList w;
    QScrollBar *bar = w.bar();
    const int x = bar->width() / 2;
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(x, 12));
    QTest::mouseMove(bar, QPoint(x, 112));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(x, 112));
    UiHarness::flush();
    EXPECT_GT(bar->value(), 0) << "the handle was dragged";
    const int dragged = bar->value();

    bar->setValue(0);
    UiHarness::flush();
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x, bar->height() - 2));
    UiHarness::flush();
    EXPECT_EQ(bar->value(), bar->pageStep()) << "a page, not a step";
    EXPECT_NE(bar->value(), dragged);
    bar->setValue(bar->maximum());
    UiHarness::flush();
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x, 1));
    UiHarness::flush();
    EXPECT_EQ(bar->value(), bar->maximum() - bar->pageStep());
}
