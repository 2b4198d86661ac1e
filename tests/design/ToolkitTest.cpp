#include "VexlorOS/design/widgets/VexlorAlert.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRenderScheduler.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorStatusDot.h"
#include "VexlorOS/design/widgets/VexlorSwitcher.h"
#include "VexlorOS/design/widgets/VexlorSymbol.h"
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/platform/async/Sleep.h"
#include "VexlorOS/platform/theme/ApplicationActivity.h"
#include "VexlorOS/platform/theme/SystemAppearanceSource.h"

#include "tests/support/RunTask.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <QVBoxLayout>
#include <QtTest/qtestspontaneevent.h>
#include <functional>
#include <memory>
#include <vector>

using namespace vexlor;
using test::shownIn;
using test::UiHarness;

namespace {

class ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override { UiHarness::pin(); }
    void TearDown() override { UiHarness::pin(); }
};

TEST_F(ToolkitTest, MarksOfOneTurnMakeOneRender)
{
    std::vector<VexlorRenderScheduler::Regions> renders;
    VexlorRenderScheduler scheduler([&](VexlorRenderScheduler::Regions r) { renders.push_back(r); });
    scheduler.markDirty(0x1);
    scheduler.markDirty(0x4);
    scheduler.markDirty(0x1);
    EXPECT_TRUE(renders.empty()); // nothing renders inside the turn that marked
    UiHarness::flush();
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_EQ(renders[0], 0x5u);
    // A later turn renders again, with only what it marked.
    scheduler.markDirty(0x2);
    UiHarness::flush();
    ASSERT_EQ(renders.size(), 2u);
    EXPECT_EQ(renders[1], 0x2u);
}

TEST_F(ToolkitTest, SwitcherMakesEachPageOnceAndKeepsIt)
{
    VexlorSwitcher switcher;
    int made = 0;
    switcher.setPageFactory(0, [&] {
        ++made;
        return new QWidget;
    });
    switcher.setPageFactory(1, [] { return new QWidget; });
    EXPECT_EQ(switcher.page(0), nullptr); // nothing is made before it is needed
    QWidget *first = switcher.showPage(0);
    switcher.showPage(1);
    EXPECT_EQ(switcher.showPage(0), first);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(switcher.currentWidget(), first);
    EXPECT_EQ(switcher.currentKey(), 0);
    EXPECT_EQ(switcher.showPage(7), nullptr);
}

// Pages of different heights for a switcher in a column: two of fixed content, one that wraps its
// text to the width it gets, one that grows, and one whose own size policy keeps it at its height.
enum SwitcherPage { shortPage, tallPage, wrappedPage, growingPage, fixedPolicyPage };

QWidget *makeSwitcherPage(SwitcherPage kind)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    switch (kind) {
    case shortPage:
    case tallPage:
    case fixedPolicyPage: {
        auto *block = new QWidget;
        block->setFixedHeight(kind == tallPage ? 300 : 40);
        if (kind == fixedPolicyPage)
            page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        layout->addWidget(block);
        break;
    }
    case wrappedPage: {
        auto *text = new QLabel(QStringLiteral("A line of words long enough to wrap onto a few lines at the width "
                                               "of the column, so that its height depends on that width."));
        text->setWordWrap(true);
        layout->addWidget(text);
        break;
    }
    case growingPage: {
        auto *growing = new QWidget;
        growing->setMinimumHeight(10);
        growing->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        layout->addWidget(growing);
        break;
    }
    }
    return page;
}

// The ways screens stack their parts: a column with a stretch below its parts, a column whose parts
// sit at its top, and a plain column that shares its spare room among the parts that can grow.
enum ColumnKind { stretchBelow, alignedTop, plainColumn };

std::unique_ptr<QWidget> column(ColumnKind kind, QWidget *content)
{
    auto host = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    if (kind == stretchBelow)
        layout->addStretch(1);
    else if (kind == alignedTop)
        layout->setAlignment(Qt::AlignTop);
    host->resize(320, 600);
    return host;
}

TEST_F(ToolkitTest, SwitcherSizedToItsPageTakesTheRoomOfThePageShownInAColumn)
{
    for (const ColumnKind columnKind : {stretchBelow, alignedTop, plainColumn}) {
        SCOPED_TRACE(int(columnKind));
        auto *switcher = new VexlorSwitcher;
        switcher->setSizedToCurrentPage(true);
        for (const SwitcherPage kind : {shortPage, tallPage, wrappedPage, growingPage, fixedPolicyPage})
            switcher->setPageFactory(kind, [kind] { return makeSwitcherPage(kind); });
        const auto host = column(columnKind, switcher);
        host->show();

        // Each page gets the height it would get standing in the column itself; a page shown
        // earlier, taller or growing, leaves nothing behind.
        for (const SwitcherPage kind : {fixedPolicyPage, tallPage, shortPage, wrappedPage, growingPage, fixedPolicyPage,
                                        shortPage, wrappedPage}) {
            SCOPED_TRACE(int(kind));
            auto *page = makeSwitcherPage(kind);
            const auto reference = column(columnKind, page);
            reference->show();
            UiHarness::settle([&] { return page->height() > 0; });

            QWidget *shown = switcher->showPage(kind);
            UiHarness::settle([&] { return switcher->height() == page->height(); });
            EXPECT_EQ(switcher->height(), page->height());
            EXPECT_EQ(shown->geometry(), switcher->rect());
        }
        // A page that keeps its height keeps it in every column: the spare room stays below it.
        switcher->showPage(fixedPolicyPage);
        UiHarness::settle([&] { return switcher->height() == 40; });
        if (columnKind != plainColumn) {
            switcher->showPage(shortPage);
            UiHarness::settle([&] { return switcher->height() == 40; });
        }
    }
}

// A task that counts starts and records how it ended.
struct Probe {
    int started = 0;
    int cancelled = 0;
    std::vector<CancelToken> tokens;
};

QCoro::Task<> watch(std::shared_ptr<Probe> probe, CancelToken token)
{
    ++probe->started;
    probe->tokens.push_back(token);
    while (!token.isCancelled()) {
        try {
            co_await sleepFor(std::chrono::milliseconds(5), token);
        } catch (...) {
        }
    }
    ++probe->cancelled;
}

TEST_F(ToolkitTest, TaskScopeRunsWhileShownAndStopsWhenHiddenOrGone)
{
    auto probe = std::make_shared<Probe>();
    auto widget = std::make_unique<QWidget>();
    auto *scope = new VexlorTaskScope(widget.get());
    scope->whileVisible([probe](CancelToken token) { return watch(probe, token); });
    EXPECT_EQ(probe->started, 0); // not before the first show

    widget->show();
    EXPECT_EQ(probe->started, 1);
    // A minimised window gets spontaneous hide and show events from the system: the task goes on.
    // (notify() delivers them as they are; sendEvent would clear the spontaneous flag.)
    QHideEvent spontaneousHide;
    QSpontaneKeyEvent::setSpontaneous(&spontaneousHide);
    qApp->notify(widget.get(), &spontaneousHide);
    QShowEvent spontaneousShow;
    QSpontaneKeyEvent::setSpontaneous(&spontaneousShow);
    qApp->notify(widget.get(), &spontaneousShow);
    // The scope cancels and starts within the event's delivery: what did not happen then never will.
    EXPECT_EQ(probe->started, 1);
    ASSERT_EQ(probe->tokens.size(), 1u);
    EXPECT_FALSE(probe->tokens.front().isCancelled());

    widget->hide();
    EXPECT_TRUE(UiHarness::settle([&] { return probe->cancelled == 1; }));
    widget->show();
    EXPECT_EQ(probe->started, 2);
    widget.reset(); // destroying the owner cancels too
    EXPECT_TRUE(UiHarness::settle([&] { return probe->cancelled == 2; }));
}

TEST_F(ToolkitTest, TaskScopeRestartsOnlyWhenTheKeyChanges)
{
    auto probe = std::make_shared<Probe>();
    QWidget widget;
    VexlorTaskScope scope(&widget);
    widget.show();
    const auto body = [probe](CancelToken token) { return watch(probe, token); };
    scope.restartFor(QStringLiteral("a"), body);
    scope.restartFor(QStringLiteral("a"), body);
    EXPECT_EQ(probe->started, 1);
    scope.restartFor(QStringLiteral("b"), body);
    EXPECT_EQ(probe->started, 2);
    EXPECT_TRUE(UiHarness::settle([&] { return probe->cancelled == 1; }));
}

TEST_F(ToolkitTest, OnChangeFiresOnlyAfterTheSeed)
{
    std::vector<std::pair<int, int>> changes;
    VexlorOnChange<int> onChange([&](const int &a, const int &b) { changes.emplace_back(a, b); });
    onChange.update(3); // the first render seeds
    onChange.update(3);
    onChange.update(5);
    onChange.update(5);
    onChange.update(4);
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{3, 5}, {5, 4}}));
}

// The host's state value and the binding that mirrors it.
struct BoundHost {
    QWidget host;
    bool shown = false;
    int cleared = 0;
    SheetBinding binding{
        &host, [](QWidget *parent) { return new VexlorSheet(QStringLiteral("Settings"), new QWidget, parent); },
        [this] {
            shown = false;
            ++cleared;
        }};
    // A window with room for the whole sheet.
    BoundHost() { host.resize(800, 700); }
    void set(bool value)
    {
        shown = value;
        binding.sync(value);
    }
};

TEST_F(ToolkitTest, SheetBindingOpensClosesAndClearsItsValue)
{
    enum class Dismiss { escape, closeButton, clearedElsewhere };
    for (const Dismiss how : {Dismiss::escape, Dismiss::closeButton, Dismiss::clearedElsewhere}) {
        BoundHost h;
        h.host.show();
        h.set(true);
        // Opened with open(): the call returned with the dialog shown and window-modal.
        QPointer<QDialog> dialog = h.binding.dialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        auto *sheet = qobject_cast<VexlorSheet *>(dialog.data());
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->size(), QSize(560, 620));

        switch (how) {
        case Dismiss::escape:
            QTest::keyClick(dialog, Qt::Key_Escape);
            break;
        case Dismiss::closeButton:
            QTest::mouseClick(reinterpret_cast<QWidget *>(sheet->closeButton()), Qt::LeftButton);
            break;
        case Dismiss::clearedElsewhere:
            h.set(false);
            break;
        }
        EXPECT_FALSE(h.binding.isOpen());
        EXPECT_FALSE(h.shown);
        // Cleared by the binding only when the dialog went away on its own.
        EXPECT_EQ(h.cleared, how == Dismiss::clearedElsewhere ? 0 : 1);
        EXPECT_TRUE(UiHarness::settle([&] { return dialog.isNull(); }));
        // It can open again.
        h.set(true);
        EXPECT_TRUE(h.binding.isOpen());
    }
}

// A sheet's header offers one way out of each kind: its own Cancel or Done where it has one, the
// Close mark only where it has neither. Escape dismisses every one of them.
TEST_F(ToolkitTest, ASheetShowsItsOwnWayOutAndEscapeAlwaysDismissesIt)
{
    struct Case {
        const char *name;
        std::optional<QString> cancel;
        std::optional<QString> done;
        QStringList shown;
    };
    const Case cases[] = {
        {"neither", std::nullopt, std::nullopt, {QStringLiteral("Close")}},
        {"cancel", QStringLiteral("Cancel"), std::nullopt, {QStringLiteral("Cancel")}},
        {"done in the cancellation place", QStringLiteral("Done"), std::nullopt, {QStringLiteral("Done")}},
        {"done", std::nullopt, QStringLiteral("Done"), {QStringLiteral("Done")}},
        {"both", QStringLiteral("Cancel"), QStringLiteral("Save"), {QStringLiteral("Cancel"), QStringLiteral("Save")}},
    };
    QWidget host;
    host.resize(800, 700);
    host.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto sheet = std::make_unique<VexlorSheet>(QStringLiteral("Subagents"), new QWidget, &host);
        sheet->setCancelTitle(c.cancel);
        if (c.done)
            sheet->setDone(c.done, [] {});
        sheet->open();
        ASSERT_TRUE(UiHarness::settle([&] { return sheet->isVisible(); }));
        QStringList shown;
        for (auto *button : sheet->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly))
            if (button->isVisible())
                shown << button->accessibleName();
        EXPECT_EQ(shown, c.shown);

        QSignalSpy finished(sheet.get(), &QDialog::finished);
        QTest::keyClick(sheet.get(), Qt::Key_Escape);
        EXPECT_EQ(finished.count(), 1);
        EXPECT_FALSE(sheet->isVisible());
    }
}

// A column of `count` named buttons, taller than a small window.
QWidget *buttonColumn(int count)
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    for (int i = 0; i < count; ++i) {
        auto *button = new QPushButton(QStringLiteral("Choice %1").arg(i));
        button->setObjectName(QStringLiteral("choice-%1").arg(i));
        button->setFocusPolicy(Qt::StrongFocus);
        button->setMinimumHeight(44);
        layout->addWidget(button);
    }
    return column;
}

// A sheet never reaches past its window: over a window smaller than its frame it takes the
// window's size (fixed or resizable alike) and lies on the window, and Tab scrolls every control of
// its content into view, the last one too. Where the window has room it keeps its frame. A window
// that shrinks under an open sheet takes the sheet with it.
TEST_F(ToolkitTest, ASheetFitsItsWindowAndTabReachesItsLastControl)
{
    struct Case {
        const char *name;
        QSize window;
        double scale;
        VexlorSheet::Sizing sizing;
        QSize expected;
    };
    const Case cases[] = {
        {"small window, fixed", {600, 300}, 1.0, VexlorSheet::Sizing::fixed, {560, 300}},
        {"small window, resizable, large text", {600, 300}, 1.5, VexlorSheet::Sizing::resizable, {560, 300}},
        {"narrow window", {420, 700}, 1.0, VexlorSheet::Sizing::fixed, {420, 620}},
        {"wide window", {1600, 1000}, 1.0, VexlorSheet::Sizing::fixed, {560, 620}},
        {"wide window, large text", {1600, 1000}, 1.5, VexlorSheet::Sizing::resizable, {560, 620}},
    };
    constexpr int choices = 14;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VexlorTheme::instance().setTextScale(c.scale);
        QWidget window;
        window.resize(c.window);
        window.show();
        auto sheet = std::make_unique<VexlorSheet>(QStringLiteral("Settings"), buttonColumn(choices), &window);
        sheet->setFrame({VexlorSheet::defaultWidth, VexlorSheet::defaultHeight}, c.sizing);
        sheet->open();
        ASSERT_TRUE(UiHarness::settle([&] { return sheet->isVisible(); }));
        EXPECT_EQ(sheet->size(), c.expected);
        EXPECT_TRUE(window.geometry().contains(sheet->geometry()))
            << "sheet at " << sheet->x() << "," << sheet->y() << " " << sheet->width() << "x" << sheet->height();

        sheet->activateWindow();
        ASSERT_TRUE(UiHarness::settle([&] { return QApplication::activeWindow() == sheet.get(); }));
        auto *first = UiHarness::find<QPushButton>(sheet.get(), QStringLiteral("choice-0"));
        first->setFocus(Qt::TabFocusReason);
        for (int i = 1; i < choices; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto *last = UiHarness::find<QPushButton>(sheet.get(), QStringLiteral("choice-%1").arg(choices - 1));
        ASSERT_EQ(QApplication::focusWidget(), last) << "no stop between the content's controls";
        UiHarness::flush();
        const QRect shown = shownIn(last, sheet.get());
        EXPECT_EQ(shown.size(), last->size())
            << "the last control shows " << shown.height() << " of its " << last->height() << " px, at y " << shown.y();
    }

    // The window shrinks under the open sheet: the sheet shrinks with it and stays on it.
    QWidget window;
    window.resize(1000, 800);
    window.show();
    VexlorSheet sheet(QStringLiteral("Settings"), buttonColumn(choices), &window);
    sheet.open();
    ASSERT_TRUE(UiHarness::settle([&] { return sheet.isVisible(); }));
    EXPECT_EQ(sheet.size(), QSize(560, 620));
    window.resize(600, 320);
    UiHarness::flush();
    EXPECT_EQ(sheet.size(), QSize(560, 320));
    EXPECT_TRUE(window.geometry().contains(sheet.geometry()));
}

TEST_F(ToolkitTest, UntrustedTextIsNeverMarkup)
{
    const QString hostile = QStringLiteral("<img src=x> & <b>bold</b>");
    VexlorAlert alert(hostile, hostile);
    QAbstractButton *remove = alert.addAction(QStringLiteral("Delete “R&D”"), QMessageBox::DestructiveRole);
    alert.addCancel();
    EXPECT_EQ(alert.textFormat(), Qt::PlainText);
    for (QLabel *label : alert.findChildren<QLabel *>())
        if (!label->text().isEmpty() && label->pixmap().isNull()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    EXPECT_EQ(alert.text(), hostile);
    EXPECT_EQ(alert.informativeText(), hostile);
    // "&" in a button text is shown, not a mnemonic.
    EXPECT_EQ(remove->text(), QStringLiteral("Delete “R&&D”"));
    EXPECT_EQ(alert.buttonRole(remove), QMessageBox::DestructiveRole);

    EXPECT_EQ(vexlorMenuText(QStringLiteral("R&D & more")), QStringLiteral("R&&D && more"));
    // A tooltip is a rich-text paragraph with the text escaped, so Qt shows it literally.
    const QString tip = vexlorToolTip(hostile);
    EXPECT_TRUE(Qt::mightBeRichText(tip));
    EXPECT_FALSE(tip.contains(QStringLiteral("<img")));
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;img src=x&gt;")));
    EXPECT_EQ(vexlorToolTip(QString()), QString());
}

// Every place that lays out or hands on a whole text (an alert's title and message, a menu's or a
// button's text, a label's name) bounds the text it is given: a server's megabytes are
// cut near the bound after a word, and a text of any length a person writes stays as it is.
TEST_F(ToolkitTest, EveryPlaceThatTakesAWholeTextBoundsIt)
{
    const QString normal = QStringLiteral("Sessions and project data will be removed from your list. ").repeated(20);
    ASSERT_GT(normal.size(), boundedTextLength);
    const QString huge = QStringLiteral("word ").repeated(500'000);
    VexlorQuietButton designButton(QString(), {});
    QPushButton qtButton;
    VexlorLabel label;
    struct Place {
        const char *name;
        std::function<QString(const QString &)> takes;
    };
    const std::vector<Place> places = {
        {"an alert's title", [](const QString &text) { return VexlorAlert(text, QString()).text(); }},
        {"an alert's message", [](const QString &text) { return VexlorAlert(QString(), text).informativeText(); }},
        {"a menu's item", [](const QString &text) { return vexlorMenuText(text); }},
        {"a design-system button",
         [&](const QString &text) {
             setVexlorButtonText(&designButton, text);
             return designButton.text();
         }},
        {"a Qt button",
         [&](const QString &text) {
             setVexlorButtonText(&qtButton, text);
             return qtButton.text();
         }},
        {"a label's name",
         [&](const QString &text) {
             label.setText(text);
             return label.accessibleName();
         }},
    };
    for (const Place &place : places) {
        SCOPED_TRACE(place.name);
        EXPECT_EQ(place.takes(normal).simplified(), normal.simplified());
        const QString bounded = place.takes(huge);
        EXPECT_LE(bounded.size(), boundedWholeLength + 1);
        EXPECT_TRUE(bounded.endsWith(QStringLiteral("…"))) << bounded.right(20).toStdString();
    }
    EXPECT_EQ(label.text(), huge) << "the label still shows the whole text";
}

TEST_F(ToolkitTest, SetVexlorIdWithoutAnIdKeepsTheOldOne)
{
    QWidget widget;
    setVexlorId(&widget, QStringLiteral("addRepo.connecting"));
    EXPECT_EQ(widget.objectName(), QStringLiteral("addRepo.connecting"));
    setVexlorId(&widget, std::nullopt);
    EXPECT_EQ(widget.objectName(), QStringLiteral("addRepo.connecting"));
    setVexlorId(&widget, QStringLiteral("other"));
    EXPECT_EQ(widget.objectName(), QStringLiteral("other"));
}

TEST_F(ToolkitTest, EveryMappedSymbolDrawsTintedAndATypoDrawsNothing)
{
    const QColor tint(200, 30, 40);
    for (const QString &name : VexlorSymbol::names()) {
        if (const auto icon = VexlorSymbol::themeIconName(name)) {
            EXPECT_TRUE(QIcon::hasThemeIcon(*icon)) << name.toStdString() << " → " << icon->toStdString();
        }
        const QPixmap pixmap = VexlorSymbol::pixmap(name, 16, tint);
        ASSERT_FALSE(pixmap.isNull()) << name.toStdString();
        // Every drawn pixel carries the tint, whatever grey the artwork had.
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() < 250)
                    continue;
                ++opaque;
                EXPECT_EQ(c.rgb(), tint.rgb()) << name.toStdString();
            }
        EXPECT_GT(opaque, 0) << name.toStdString();
    }
    EXPECT_TRUE(VexlorSymbol::pixmap(QStringLiteral("chevron.rigth"), 16, tint).isNull());
    EXPECT_FALSE(VexlorSymbol::isKnown(QStringLiteral("chevron.rigth")));
}

TEST_F(ToolkitTest, ThemeSchemeChangeRepaintsWithTheOtherValues)
{
    VexlorTheme &theme = VexlorTheme::instance();
    QSignalSpy spy(&theme, &VexlorTheme::changed);
    EXPECT_EQ(theme.color(VexlorColorTokens::textPrimary), QColor::fromRgbF(0, 0, 0, 0.92f));
    theme.setThemeMode(VexlorTheme::ThemeMode::dark);
    EXPECT_EQ(theme.color(VexlorColorTokens::textPrimary), QColor::fromRgbF(1, 1, 1, 0.92f));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<VexlorTheme::Aspects>(), VexlorTheme::Aspects(VexlorTheme::Aspect::colors));
    // The same mode again changes nothing.
    theme.setThemeMode(VexlorTheme::ThemeMode::dark);
    EXPECT_EQ(spy.size(), 1);
    // Under a forced mode the desktop's scheme waits; following the system applies it.
    theme.setSystemScheme(VexlorAppearance::light);
    EXPECT_EQ(theme.colorScheme(), VexlorAppearance::dark);
    theme.setThemeMode(VexlorTheme::ThemeMode::system);
    EXPECT_EQ(theme.colorScheme(), VexlorAppearance::light);
    // An unknown appearance draws light.
    theme.setSystemScheme(VexlorAppearance::unknown);
    EXPECT_EQ(theme.colorScheme(), VexlorAppearance::light);
    // The contrast forms come through the same call.
    theme.setIncreasedContrast(true);
    EXPECT_EQ(theme.color(VexlorContrast::border(theme.increasedContrast())), QColor::fromRgbF(0, 0, 0, 0.20f));
}

// Counts the paint events a widget gets.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST_F(ToolkitTest, SchemeChangeRepaintsWidgetsWithoutRebuildingThem)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *label = new VexlorLabel(QStringLiteral("Title"));
    auto *row = new VexlorListRow(QStringLiteral("Row"), std::nullopt, VexlorStatusKind::success, true, {});
    layout->addWidget(label);
    layout->addWidget(row);
    window.show();
    UiHarness::flush();
    const QObjectList before = window.children();
    PaintCounter labelPaints, rowPaints;
    label->installEventFilter(&labelPaints);
    row->installEventFilter(&rowPaints);
    VexlorTheme::instance().setThemeMode(VexlorTheme::ThemeMode::dark);
    EXPECT_TRUE(UiHarness::settle([&] { return labelPaints.paints > 0 && rowPaints.paints > 0; }));
    EXPECT_EQ(window.children(), before);
    EXPECT_EQ(row->dot()->parent(), row);
}

TEST_F(ToolkitTest, ThemeFollowsTheDesktopAppearance)
{
    VexlorTheme &theme = VexlorTheme::instance();
    theme.setThemeMode(VexlorTheme::ThemeMode::system);
    SystemAppearance appearance;
    appearance.scheme = SystemAppearance::Scheme::dark;
    appearance.reduceMotion = false;
    appearance.increasedContrast = true;
    theme.applySystemAppearance(appearance);
    EXPECT_EQ(theme.colorScheme(), VexlorAppearance::dark);
    EXPECT_FALSE(theme.reduceMotion());
    EXPECT_TRUE(theme.increasedContrast());
}

TEST_F(ToolkitTest, FontsScaleWithTheTextSizeButFixedFontsDoNot)
{
    VexlorTheme &theme = VexlorTheme::instance();
    const std::pair<VexlorFontToken, int> sizes[] = {
        {VexlorTypography::body, 13},    {VexlorTypography::subheadline, 11}, {VexlorTypography::title, 17},
        {VexlorTypography::caption, 10}, {VexlorTypography::largeTitle, 26},  {VexlorTypography::Icon::menu, 13},
    };
    for (const auto &[token, px] : sizes)
        EXPECT_EQ(theme.font(token).pixelSize(), px);
    EXPECT_EQ(theme.font(VexlorTypography::button).weight(), QFont::Medium);
    theme.setTextScale(2.0);
    for (const auto &[token, px] : sizes)
        EXPECT_EQ(theme.font(token).pixelSize(), 2 * px);
    EXPECT_EQ(VexlorTheme::fixedFont(14, VexlorFontWeight::medium).pixelSize(), 14);
    EXPECT_TRUE(theme.isAccessibilitySize());
}

TEST_F(ToolkitTest, MotionClockRunsOnlyForItsListeners)
{
    VexlorMotionClock clock;
    EXPECT_FALSE(clock.isRunning());
    auto pulse = std::make_unique<QObject>();
    QObject spinner;
    clock.subscribe(pulse.get());
    EXPECT_TRUE(clock.isRunning());
    // Reduce motion stops the decorative animations but not a spinner.
    clock.setReduceMotion(true);
    EXPECT_FALSE(clock.isRunning());
    clock.subscribe(&spinner, true);
    EXPECT_TRUE(clock.isRunning());
    clock.unsubscribe(&spinner);
    clock.setReduceMotion(false);
    EXPECT_TRUE(clock.isRunning());
    pulse.reset(); // a destroyed listener leaves by itself
    EXPECT_FALSE(clock.isRunning());
}

TEST_F(ToolkitTest, ApplicationActivityReportsEachReturnToActive)
{
    ApplicationActivity activity(false);
    QSignalSpy spy(&activity, &ApplicationActivity::becameActive);
    activity.setState(Qt::ApplicationActive);
    activity.setState(Qt::ApplicationActive);
    activity.setState(Qt::ApplicationInactive);
    activity.setState(Qt::ApplicationActive);
    EXPECT_EQ(spy.size(), 2);
}

} // namespace
