// How the window frame draws: the toolbar's title and runtime chip, the sidebar's project headers
// and rows, and the sidebar's slide. Measured as geometry where the design gives numbers.

#include "VexlorOS/app/AppEnvironment.h"
#include "VexlorOS/app/CompositionFixtures.h"
#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/design/widgets/VexlorAlert.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorScrim.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorText.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/fixtures/ContextFixtures.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/screen_context/SessionChrome.h"
#include "VexlorOS/screens/session/ComposerControls.h"
#include "VexlorOS/sessions/ContextStore.h"
#include "VexlorOS/shell/RootShellView.h"
#include "VexlorOS/shell/SidebarHost.h"
#include "VexlorOS/shell/SidebarRow.h"
#include "VexlorOS/shell/SidebarView.h"
#include "VexlorOS/shell/StartPane.h"
#include "VexlorOS/shell/WindowToolbar.h"

#include "tests/support/FocusIndication.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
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

// The looks the frame is drawn in: the pinned light scheme at text scale 1, and dark at 1.5.
struct Look {
    const char *name;
    VexlorTheme::ThemeMode mode;
    double textScale;
};
constexpr Look looks[] = {{"light", VexlorTheme::ThemeMode::light, 1.0},
                          {"dark-scale1.5", VexlorTheme::ThemeMode::dark, 1.5}};

// The window sizes: the smallest the window allows, and wide.
struct WindowSize {
    const char *name;
    std::optional<QSize> size; // none: the window's minimum
};
const WindowSize windowSizes[] = {{"minimum", std::nullopt}, {"1600x1000", QSize(1600, 1000)}};

void applyLook(const Look &look)
{
    VexlorTheme::instance().setThemeMode(look.mode);
    VexlorTheme::instance().setTextScale(look.textScale);
    UiHarness::flush();
}

// Sizes the window, again after the content changed: what the panes need may have changed with it.
// At its smallest the window is as narrow as it allows; its height may follow the width (a wrapped
// headline needs more of it).
void sizeWindow(QWidget *window, const WindowSize &size)
{
    // A new screen or text size reaches the window's minimum one layout level per turn of the event
    // loop: wait until it has stood still for a few turns, then ask for the smallest size.
    QSize last;
    int still = 0;
    UiHarness::settle([&] {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        UiHarness::flush();
        window->resize(size.size.value_or(QSize(1, 1)));
        const bool placed = size.size ? window->size() == *size.size : window->width() == last.width();
        still = window->minimumSize() == last && placed ? still + 1 : 0;
        last = window->minimumSize();
        return still >= 5;
    });
}

QString caseName(const Look &look, const WindowSize &size)
{
    return QString::fromLatin1(size.name) + u'-' + QString::fromLatin1(look.name);
}

// `top` painted over the opaque `bottom`.
QColor blendedOver(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// Colours equal but for rounding.
testing::AssertionResult closeColors(const QColor &actual, const QColor &expected)
{
    if (std::abs(actual.red() - expected.red()) <= 2 && std::abs(actual.green() - expected.green()) <= 2 &&
        std::abs(actual.blue() - expected.blue()) <= 2)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << actual.name().toStdString() << " is not " << expected.name().toStdString();
}

// The composer on the screen shown in the detail pane.
QWidget *shownComposer(RootShellView *shell)
{
    for (auto *composer : shell->findChildren<QWidget *>(u"composer"_s))
        if (composer->isVisible())
            return composer;
    return nullptr;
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
    // The row starts with 70 points of clear space, then its 12 points of spacing, at any width and
    // text size.
    for (const int width : {run.toolbar->minimumSizeHint().width(), 1000, 1600}) {
        for (const double textScale : {1.0, 1.5}) {
            VexlorTheme::instance().setTextScale(textScale);
            run.toolbar->resize(width, WindowToolbar::rowHeight);
            UiHarness::flush();
            EXPECT_EQ(toggle->geometry().left(), 70 + 12) << width << " wide at text scale " << textScale;
        }
    }
    UiHarness::pin();
    run.toolbar->resize(1000, WindowToolbar::rowHeight);
    UiHarness::flush();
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
    EXPECT_EQ(host->minimumWidth(), width) << "it holds its width again";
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

// At every window size, from the smallest the window allows to wide, on the start pane and in a
// conversation: the sidebar keeps its 280 points where the window holds them beside the least detail
// pane and is at its least (220) in the smallest window (only a drag of the divider changes them), the
// prompt field keeps at least its one line, and the model's name shows whole, also on a start pane
// built after a conversation was shown.
TEST(ShellDrawing, EveryPaneKeepsTheSidebarsWidthThePromptsLineAndTheModelsNameAtEverySize)
{
    for (const Look &look : looks) {
        for (const WindowSize &size : windowSizes) {
            SCOPED_TRACE(caseName(look, size).toStdString());
            FrameRun run;
            applyLook(look);
            const auto check = [&](const QString &pane, const QString &modelName) {
                SCOPED_TRACE(pane.toStdString());
                sizeWindow(run.shell.get(), size);
                // At the window's least the sidebar is at its own least beside the least detail pane.
                EXPECT_EQ(run.shell->sidebarHost()->width(),
                          size.size ? RootShellView::defaultSidebarWidth : RootShellView::minimumSidebarWidth);
                QWidget *composer = shownComposer(run.shell.get());
                ASSERT_NE(composer, nullptr);
                auto *field = UiHarness::find<QPlainTextEdit>(composer, u"composer.prompt"_s);
                ASSERT_NE(field, nullptr);
                EXPECT_GE(field->height(), field->minimumSizeHint().height()) << "at least one line";
                if (StartPane *pane = run.shell->startPane()) {
                    const QRect slot = pane->composerSlot()->geometry();
                    EXPECT_LE(std::abs(slot.center().x() - pane->rect().center().x()), 1) << "the composer centred";
                    EXPECT_EQ(slot.width(), std::min(620, pane->layout()->contentsRect().width()))
                        << "as wide as it may be";
                }
                auto *model = UiHarness::find<ComposerMenuButton>(composer, u"composer.model"_s);
                ASSERT_NE(model, nullptr);
                EXPECT_TRUE(UiHarness::settle([&] { return model->text() == modelName; }))
                    << model->text().toStdString();
                EXPECT_EQ(model->shownText(), modelName);
                EXPECT_EQ(model->accessibleName(), u"Model, "_s + modelName);
                UiHarness::shoot(run.shell.get(), u"frame-"_s + pane + u'-' + caseName(look, size));
            };
            check(u"start"_s, u"M1"_s);

            run.shell->openSession(CompositionFixtures::sessionId, CompositionFixtures::workspaceId);
            ASSERT_TRUE(UiHarness::settle([&] { return run.shell->topScreenID() == u"S-CONVERSATION"_s; }));
            check(u"conversation"_s, u"M2"_s);

            run.shell->newAgent();
            ASSERT_TRUE(UiHarness::settle([&] { return run.shell->startPane() != nullptr; }));
            check(u"start-after-conversation"_s, u"M1"_s);
            UiHarness::pin();
        }
    }
}

namespace {

// `widget` drawn at `scale` device pixels a point.
QImage drawnAt(QWidget *widget, double scale)
{
    QImage image(widget->size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::magenta);
    widget->render(&image);
    return image;
}

// The composer's raised surface as drawn on a row through it, in points: from the left edge of its
// first column in the surface's colour to the right edge of its last (scanned from its middle
// outwards), the outline's columns outside them.
std::pair<double, double> surfaceSpan(const QImage &image, double scale, const QRect &composer, int y)
{
    const QColor surface = VexlorTheme::instance().color(VexlorColorTokens::surfaceRaised);
    const int row = int(y * scale);
    const auto onSurface = [&](int x) { return closeColors(image.pixelColor(x, row), surface); };
    int left = int(composer.center().x() * scale);
    while (left > 0 && onSurface(left - 1))
        --left;
    int right = int(composer.center().x() * scale);
    while (right + 1 < image.width() && onSurface(right + 1))
        ++right;
    return {left / scale, (right + 1) / scale};
}

} // namespace

// The window drawn to its measures, at text scale 1 (light) and 1.5 (dark), in device pixels at
// scale 1 and 1.5: the composer's surface as wide as its frame, which adds no padding (the start
// pane's 620 less the composer's own 16-point insets, the conversation's width less them); no
// line under the toolbar, as the title bar shows no separator; the transcript's rows 20 points in
// from the list's either edge, the scroll bar (when it shows) inside that inset.
TEST(ShellDrawing, TheComposerTheToolbarsEdgeAndTheTranscriptKeepTheirMeasures)
{
    for (const Look &look : looks) {
        SCOPED_TRACE(look.name);
        FrameRun run;
        applyLook(look);
        sizeWindow(run.shell.get(), WindowSize{"1600x1000", QSize(1600, 1000)});
        const QColor canvas = VexlorTheme::instance().color(VexlorColorTokens::canvas);

        const auto checkComposer = [&](const char *pane, int frame) {
            SCOPED_TRACE(pane);
            QWidget *composer = shownComposer(run.shell.get());
            ASSERT_NE(composer, nullptr);
            EXPECT_EQ(composer->width(), frame) << "the composer takes its frame";
            auto *field = UiHarness::find<QPlainTextEdit>(composer, u"composer.prompt"_s);
            ASSERT_NE(field, nullptr);
            const QRect place(composer->mapTo(run.shell.get(), QPoint(0, 0)), composer->size());
            // A row of the prompt field's top padding, clear of the corners' curve.
            const int y = field->mapTo(run.shell.get(), QPoint(0, 0)).y() - 1;
            for (const double scale : {1.0, 1.5}) {
                SCOPED_TRACE(testing::Message() << "drawn at " << scale);
                const auto [left, right] = surfaceSpan(drawnAt(run.shell.get(), scale), scale, place, y);
                // Up to the outline's column (faint in the dark scheme) on either side, which the
                // surface's own colour may or may not reach.
                EXPECT_NEAR(left - place.left(), 16.5, 1.0) << "the composer's inset";
                EXPECT_NEAR(right - left, frame - 2 * 16 - 1, 2.0) << "the surface's width";
            }
        };
        StartPane *start = run.shell->startPane();
        ASSERT_NE(start, nullptr);
        ASSERT_GE(start->width(), 620);
        checkComposer("start pane", 620);

        // The toolbar's last rows and the pane's first, where nothing stands: all canvas.
        WindowToolbar *toolbar = run.shell->toolbar();
        const int x = toolbar->mapTo(run.shell.get(), QPoint(toolbar->width() / 2, 0)).x();
        const int edge = toolbar->mapTo(run.shell.get(), QPoint(0, toolbar->height())).y();
        for (const double scale : {1.0, 1.5}) {
            const QImage image = drawnAt(run.shell.get(), scale);
            for (int y = int((edge - 3) * scale); y < int((edge + 3) * scale); ++y)
                EXPECT_TRUE(closeColors(image.pixelColor(int(x * scale), y), canvas))
                    << "drawn at " << scale << ", device row " << y << " (the toolbar ends at " << edge * scale << ")";
        }

        run.shell->openSession(CompositionFixtures::sessionId, CompositionFixtures::workspaceId);
        ASSERT_TRUE(UiHarness::settle([&] { return run.shell->topScreenID() == u"S-CONVERSATION"_s; }));
        QWidget *detail = UiHarness::find(run.shell.get(), u"shell.detail"_s);
        VexlorVirtualList *transcript = nullptr;
        ASSERT_TRUE(UiHarness::settle([&] {
            for (auto *list : detail->findChildren<VexlorVirtualList *>())
                if (list->isVisible() && !list->realisedRows().isEmpty())
                    transcript = list;
            return transcript != nullptr;
        }));
        UiHarness::flush();
        checkComposer("conversation", detail->width());

        for (QWidget *row : transcript->realisedRows()) {
            if (!row->isVisible())
                continue;
            const QRect inList(row->mapTo(transcript, QPoint(0, 0)), row->size());
            EXPECT_EQ(inList.left(), 20);
            EXPECT_EQ(transcript->width() - 1 - inList.right(), 20) << "the trailing inset";
        }
        if (QScrollBar *bar = transcript->verticalScrollBar(); bar->isVisible()) {
            EXPECT_GE(bar->mapTo(transcript, QPoint(0, 0)).x(), transcript->width() - 20) << "the bar in the inset";
        }
        UiHarness::pin();
    }
}

// A confirmation is drawn as the sheets are, whatever the window manager: on the canvas inside an
// edge in the border colour, over the window dimmed behind it.
TEST(ShellDrawing, TheArchiveConfirmationIsALayerWithAnEdgeOverADimmedWindow)
{
    for (const Look &look : looks) {
        for (const WindowSize &size : windowSizes) {
            SCOPED_TRACE(caseName(look, size).toStdString());
            FrameRun run;
            applyLook(look);
            sizeWindow(run.shell.get(), size);
            const QColor canvas = VexlorTheme::instance().color(VexlorColorTokens::canvas);
            const QImage before = run.shell->grab().toImage();

            SidebarView *sidebar = frameSidebarOf(run.shell.get());
            sidebar->requestArchive(run.environment->composition()->workspacesStore()->rows().front());
            VexlorAlert *alert = nullptr;
            ASSERT_TRUE(UiHarness::settle([&] {
                alert = run.shell->findChild<VexlorAlert *>(u"sidebar.archiveProjectAlert"_s);
                return alert && alert->isVisible();
            }));
            QPointer<QWidget> scrim = alert->scrim();
            ASSERT_NE(scrim, nullptr);
            EXPECT_TRUE(scrim->isVisible());
            EXPECT_EQ(scrim->geometry(), run.shell->window()->rect());

            // The window under it is darker by the sheets' dimming.
            const QImage dimmed = run.shell->grab().toImage();
            const QPoint spot(run.shell->width() - 4, run.shell->height() - 4);
            EXPECT_TRUE(
                closeColors(dimmed.pixelColor(spot), blendedOver(VexlorScrim::color(), before.pixelColor(spot))));

            // The alert itself: its edge in the border colour, the canvas inside it.
            const QImage face = alert->grab().toImage();
            const QColor edge = blendedOver(VexlorTheme::instance().color(VexlorColorTokens::border), canvas);
            EXPECT_TRUE(closeColors(face.pixelColor(face.width() / 2, 0), edge));
            EXPECT_TRUE(closeColors(face.pixelColor(0, face.height() / 2), edge));
            EXPECT_TRUE(closeColors(face.pixelColor(face.width() - 1, face.height() - 1), edge));
            EXPECT_TRUE(closeColors(face.pixelColor(3, 3), canvas));
            shootWithSheet(run.shell->window(), alert, u"archive-confirmation-"_s + caseName(look, size));

            alert->reject();
            EXPECT_TRUE(UiHarness::settle([&] { return !scrim; }));
            UiHarness::pin();
        }
    }
}
