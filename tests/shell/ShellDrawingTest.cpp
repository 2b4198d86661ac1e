// How the window frame draws: the toolbar's title and runtime chip, the sidebar's project headers
// and rows, and the sidebar's slide. Measured as geometry where the design gives numbers.

#include "VexlorOS/app/AppEnvironment.h"
#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorText.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/fixtures/ContextFixtures.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/screen_context/SessionChrome.h"
#include "VexlorOS/sessions/ContextStore.h"
#include "VexlorOS/shell/RootShellView.h"
#include "VexlorOS/shell/SidebarHost.h"
#include "VexlorOS/shell/SidebarRow.h"
#include "VexlorOS/shell/SidebarView.h"
#include "VexlorOS/shell/WindowToolbar.h"

#include "tests/support/FocusIndication.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

#include <cmath>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

// A toolbar over a chrome that a conversation has filled.
struct ChromeToolbarRun {
    SessionChrome chrome;
    ContextStore store{u"sess_1"_s, std::nullopt, std::nullopt,
                       ContextFixtures::makeService(ContextFixtures::high(), ContextFixtures::subagent())};
    std::unique_ptr<WindowToolbar> toolbar;

    explicit ChromeToolbarRun(int width)
    {
        UiHarness::pin();
        toolbar = std::make_unique<WindowToolbar>(&chrome, [] {});
        chrome.setContextStore(&store);
        toolbar->resize(width, WindowToolbar::rowHeight);
        toolbar->show();
        UiHarness::flush();
    }
};

SidebarView *frameSidebarOf(RootShellView *shell)
{
    return shell->findChild<SidebarView *>();
}

struct FrameRun {
    std::unique_ptr<AppEnvironment> environment = AppEnvironment::makeUITest();
    std::unique_ptr<RootShellView> shell;

    FrameRun()
    {
        UiHarness::pin();
        shell = std::make_unique<RootShellView>(environment->composition());
        shell->resize(1100, 760);
        shell->show();
        UiHarness::settle([&] {
            SidebarView *sidebar = frameSidebarOf(shell.get());
            return sidebar && !environment->composition()->workspacesStore()->rows().empty() &&
                   sidebar->findChild<SidebarRow *>(u"sidebar.project."_s + firstProjectId());
        });
    }
    ~FrameRun() { shell.reset(); }

    QString firstProjectId() const { return environment->composition()->workspacesStore()->rows().front().id; }
    SidebarRow *projectRow(const QString &id) const
    {
        return frameSidebarOf(shell.get())->findChild<SidebarRow *>(u"sidebar.project."_s + id);
    }
};

// With VEXLOR_UI_SHOTS set, the window with its open sheet drawn where it stands over it (a grab
// of the window alone leaves the sheet out), in both schemes. For people to look at only.
void shootWithSheet(QWidget *window, QWidget *sheet, const QString &name)
{
    const QString dir = qEnvironmentVariable("VEXLOR_UI_SHOTS");
    if (dir.isEmpty())
        return;
    VexlorTheme &theme = VexlorTheme::instance();
    for (const auto &[mode, suffix] :
         {std::pair{VexlorTheme::ThemeMode::light, "light"}, std::pair{VexlorTheme::ThemeMode::dark, "dark"}}) {
        theme.setThemeMode(mode);
        UiHarness::flush();
        QPixmap picture = window->grab();
        {
            QPainter painter(&picture);
            painter.drawPixmap(window->mapFromGlobal(sheet->mapToGlobal(QPoint(0, 0))), sheet->grab());
        }
        picture.save(QDir(dir).filePath(name + u'-' + QLatin1String(suffix) + u".png"_s));
    }
    theme.setThemeMode(VexlorTheme::ThemeMode::light);
}

} // namespace

TEST(ShellDrawing, ALongTitleIsCutInTheMiddleAndTheControlsKeepTheTrailingEdge)
{
    ChromeToolbarRun run(1000);
    const QString title =
        u"Start of the title: refactor the whole settings screen so that every section loads lazily and end"_s;
    run.chrome.setTitle(title);
    run.chrome.setRuntime(SessionRuntime::cloud);
    UiHarness::flush();
    VexlorLabel *label = run.toolbar->titleLabel();
    ASSERT_TRUE(label->isVisible());
    EXPECT_LE(label->width(), WindowToolbar::maximumTitleWidth);

    const QStringList shown = VexlorText::shownLines(label->text(), label->currentFont(), label->contentsRect().width(),
                                                     1, label->elideMode());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(u"Start of the"_s)) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].endsWith(u"lazily and end"_s)) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QChar(0x2026))) << shown[0].toStdString();

    QWidget *controls = run.toolbar->sessionControls();
    EXPECT_EQ(controls->geometry().right() + 1, run.toolbar->width() - 12) << "12 points of trailing padding";
    EXPECT_LE(label->geometry().right(), controls->geometry().left());
    UiHarness::shoot(run.toolbar.get(), u"toolbar-long-title-cloud"_s);
    run.chrome.setRuntime(SessionRuntime::local);
    UiHarness::flush();
    UiHarness::shoot(run.toolbar.get(), u"toolbar-long-title-local"_s);
}

TEST(ShellDrawing, TheRuntimeChipIsASymbolAndANameInAPaddedCapsule)
{
    ChromeToolbarRun run(1000);
    struct Case {
        SessionRuntime runtime;
        QString symbol;
        QString name;
        QString help;
    };
    for (const Case &c : {Case{SessionRuntime::local, u"desktopcomputer"_s, u"This Computer"_s,
                               u"Agent runs locally on this computer"_s},
                          Case{SessionRuntime::cloud, u"cloud"_s, u"Cloud"_s, u"Agent runs in the cloud sandbox"_s}}) {
        run.chrome.setRuntime(c.runtime);
        UiHarness::flush();
        RuntimeChip *chip = run.toolbar->runtimeChip();
        ASSERT_TRUE(chip->isVisible());
        EXPECT_EQ(chip->symbol(), c.symbol);
        EXPECT_EQ(chip->name(), c.name);
        EXPECT_EQ(chip->accessibleName(), u"Runtime, "_s + c.name);
        EXPECT_TRUE(chip->toolTip().contains(c.help));
        // 10-point symbol, 4 apart from the 11-point medium name, 8 × 3 of padding.
        EXPECT_EQ(chip->symbolRect().size(), QSizeF(10, 10));
        EXPECT_EQ(chip->symbolRect().left(), 8);
        EXPECT_EQ(RuntimeChip::nameFont().pixelSize(), 11);
        EXPECT_EQ(RuntimeChip::nameFont().weight(), QFont::Medium);
        const QFontMetricsF metrics(RuntimeChip::nameFont());
        EXPECT_EQ(chip->width(), int(std::ceil(10 + 4 + metrics.horizontalAdvance(c.name))) + 16);
        EXPECT_EQ(chip->height(), int(std::ceil(std::max<qreal>(10, metrics.height()))) + 6);
    }
}

TEST(ShellDrawing, TheToolbarsButtonsAreTheLightSizesOfTheRow)
{
    ChromeToolbarRun run(1000);
    VexlorChromeButton *toggle = run.toolbar->sidebarToggle();
    EXPECT_EQ(toggle->size(), QSize(28, 22));
    EXPECT_EQ(toggle->look().symbolPixels, 13);
    EXPECT_EQ(toggle->look().color, VexlorColorTokens::textSecondary);
    auto *actions = run.toolbar->findChild<VexlorChromeButton *>(u"toolbar.sessionActions"_s);
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->size(), QSize(24, 24));
    EXPECT_EQ(actions->look().symbolPixels, 13);
}

TEST(ShellDrawing, AProjectHeaderTurnsItsChevronAndFillsItsFolderWhileOpen)
{
    FrameRun run;
    SidebarView *sidebar = frameSidebarOf(run.shell.get());
    const QString id = run.firstProjectId();
    const auto header = [&] { return run.projectRow(id); };
    const auto settleOpen = [&](bool open) {
        return UiHarness::settle([&] { return header() && (header()->disclosure()->rotation() == 90) == open; });
    };
    // Whatever the one-time auto-expansion did, close it first.
    if (sidebar->expanded().contains(id))
        sidebar->toggleProject(id);
    ASSERT_TRUE(settleOpen(false));
    SidebarSymbolView *chevron = header()->disclosure();
    EXPECT_EQ(chevron->name(), u"chevron.right"_s);
    EXPECT_EQ(chevron->size(), QSize(12, 12));
    EXPECT_EQ(chevron->pixelSize(), 9);
    EXPECT_EQ(header()->symbolView()->name(), u"folder"_s);
    EXPECT_LT(chevron->geometry().right(), header()->symbolView()->geometry().left()) << "the chevron comes first";

    QTest::mouseClick(header(), Qt::LeftButton, {}, QPoint(4, header()->height() / 2));
    ASSERT_TRUE(settleOpen(true)) << "a quarter turn clockwise: pointing down";
    EXPECT_EQ(header()->symbolView()->name(), u"folder.fill"_s);
    EXPECT_TRUE(sidebar->expanded().contains(id));

    // While a search filters every project is open, whatever `expanded` says.
    sidebar->toggleProject(id);
    ASSERT_TRUE(settleOpen(false));
    sidebar->toggleSearch();
    sidebar->searchField()->setText(u"a"_s);
    EXPECT_TRUE(settleOpen(true));
}

TEST(ShellDrawing, SidebarRowsUseTheirOwnSizesAndTheSearchFieldItsSurface)
{
    FrameRun run;
    SidebarView *sidebar = frameSidebarOf(run.shell.get());
    SidebarRow *session = nullptr;
    ASSERT_TRUE(UiHarness::settle([&] {
        for (SidebarRow *row : sidebar->findChildren<SidebarRow *>())
            if (row->dot() && row->isVisible())
                session = row;
        return session != nullptr;
    }));
    EXPECT_NEAR(session->titleLabel()->currentFont().pointSizeF() * run.shell->logicalDpiY() / 72.0, 12.5, 0.01);

    // The age column: every digit as wide as the widest, so "11m" and "00m" take the same room.
    SidebarTabularText *age = session->trailingText();
    ASSERT_NE(age, nullptr);
    const QString before = age->text();
    age->setText(u"11m"_s);
    const qreal ones = age->textWidth();
    age->setText(u"00m"_s);
    EXPECT_DOUBLE_EQ(age->textWidth(), ones);
    age->setText(before);

    // For the picture: the first project open, the second closed, the search open and empty.
    const std::vector<WorkspaceRowModel> projects = run.environment->composition()->workspacesStore()->rows();
    ASSERT_GE(projects.size(), 2u);
    if (!sidebar->expanded().contains(projects[0].id))
        sidebar->toggleProject(projects[0].id);
    if (sidebar->expanded().contains(projects[1].id))
        sidebar->toggleProject(projects[1].id);
    sidebar->toggleSearch();
    QLineEdit *field = sidebar->searchField();
    ASSERT_TRUE(UiHarness::settle([&] { return field->isVisible(); }));
    EXPECT_EQ(field->font().pixelSize(), 12);
    EXPECT_FALSE(field->hasFrame());
    QWidget *surface = field->parentWidget();
    EXPECT_EQ(field->geometry().left(), 8);
    EXPECT_EQ(field->geometry().top(), 5);
    EXPECT_EQ(surface->height() - field->geometry().bottom() - 1, 5);
    UiHarness::flush();
    UiHarness::shoot(sidebar, u"sidebar-open-closed-search"_s);

    // Reached by Tab, the search field, the rows and the "+" show the focus where it is.
    for (QWidget *stop :
         {static_cast<QWidget *>(field), UiHarness::find(sidebar, u"sidebar.search"_s),
          static_cast<QWidget *>(run.projectRow(projects[0].id)), UiHarness::find(sidebar, u"sidebar.addProject"_s)})
        EXPECT_TRUE(showsFocusIndication(stop)) << stop->objectName().toStdString();
    UiHarness::find(sidebar, u"sidebar.search"_s)->setFocus(Qt::TabFocusReason);
    UiHarness::shoot(sidebar, u"sidebar-search-row-focused"_s);
    run.projectRow(projects[0].id)->setFocus(Qt::TabFocusReason);
    UiHarness::shoot(sidebar, u"sidebar-project-row-focused"_s);
    field->setFocus(Qt::TabFocusReason);
    UiHarness::shoot(sidebar, u"sidebar-search-field-focused"_s);
}

TEST(ShellDrawing, TheStartPanesChooserNamesTheProjectBetweenItsSymbols)
{
    FrameRun run;
    auto *chooser = run.shell->findChild<QToolButton *>(u"startPane.projectChooser"_s);
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(UiHarness::settle([&] { return chooser->isVisible(); }));
    // "folder" (11), the name (12 medium), "chevron.down" (9), 4 apart, and 4 of padding around.
    const QString name = run.environment->composition()->workspacesStore()->rows().front().displayName;
    const QFontMetricsF metrics(VexlorTheme::fixedFont(12, VexlorFontWeight::medium));
    EXPECT_EQ(chooser->width(), int(std::ceil(11 + 4 + metrics.horizontalAdvance(name) + 4 + 9)) + 8);
    UiHarness::shoot(run.shell.get(), u"start-pane"_s);
}

TEST(ShellDrawing, TheSidebarSlidesOutAndInUnlessMotionIsReduced)
{
    FrameRun run;
    QWidget *host = run.shell->sidebarHost();
    const int width = host->width();
    ASSERT_GE(width, RootShellView::minimumSidebarWidth);

    // Reduced motion (the pinned state): at once.
    run.shell->setSidebarVisible(false);
    EXPECT_EQ(run.shell->sidebarSlide(), nullptr);
    EXPECT_TRUE(host->isHidden());
    run.shell->setSidebarVisible(true);
    EXPECT_FALSE(host->isHidden());
    EXPECT_EQ(host->width(), width) << "back at its last width";

    VexlorTheme::instance().setReduceMotion(false);
    run.shell->setSidebarVisible(false);
    QVariantAnimation *slide = run.shell->sidebarSlide();
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(slide->duration(), 150);
    EXPECT_FALSE(run.shell->sidebarVisible());
    EXPECT_FALSE(host->isHidden()) << "still on screen while it slides out";
    ASSERT_TRUE(UiHarness::settle([&] { return host->isHidden(); }));
    EXPECT_EQ(run.shell->sidebarSlide(), nullptr);

    run.shell->setSidebarVisible(true);
    ASSERT_NE(run.shell->sidebarSlide(), nullptr);
    EXPECT_FALSE(host->isHidden());
    ASSERT_TRUE(UiHarness::settle([&] { return run.shell->sidebarSlide() == nullptr; }));
    EXPECT_EQ(host->width(), width);
    EXPECT_EQ(host->minimumWidth(), RootShellView::minimumSidebarWidth);
    UiHarness::pin();
}

TEST(ShellDrawing, TheSettingsSheetIsAFixedLayerOverADimmedWindow)
{
    FrameRun run;
    run.shell->openSettings();
    VexlorSheet *sheet = nullptr;
    ASSERT_TRUE(UiHarness::settle([&] {
        sheet = run.shell->window()->findChild<VexlorSheet *>();
        return sheet && sheet->isVisible();
    }));
    EXPECT_EQ(sheet->size(), QSize(560, 620));
    EXPECT_EQ(sheet->minimumSize(), sheet->maximumSize()) << "a fixed frame";
    QPointer<QWidget> scrim = sheet->scrim();
    ASSERT_NE(scrim, nullptr);
    EXPECT_TRUE(scrim->isVisible());
    EXPECT_EQ(scrim->geometry(), run.shell->window()->rect());

    VexlorChromeButton *close = sheet->closeButton();
    EXPECT_EQ(close->size(), QSize(24, 24));
    EXPECT_EQ(close->look().symbolPixels, 12);
    EXPECT_EQ(close->look().color, VexlorColorTokens::textSecondary);
    EXPECT_EQ(sheet->width() - (close->geometry().right() + 1), 16) << "16 points of header padding";
    shootWithSheet(run.shell->window(), sheet, u"settings-sheet"_s);

    close->click();
    ASSERT_TRUE(UiHarness::settle([&] { return !scrim; }));
    EXPECT_FALSE(run.shell->routeState().showSettings);
}
