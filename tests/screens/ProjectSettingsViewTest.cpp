/*
 * Checks the text formatting of ProjectSettingsLogic with tables of cases, then drives a
 * ProjectSettingsView with mouse and keys over a fake service and a planted folder chooser. The
 * fixture builds the view and waits until its first load has ended. A test plants an answer or an
 * error first, then clicks or reopens the view, and waits with UiHarness::settle before it checks,
 * because the results arrive through coroutines.
 */
#include "VexlorOS/screens/ProjectSettingsView.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/design/widgets/VexlorAlert.h"
#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/fixtures/FakeWorkspacesService.h"
#include "VexlorOS/local_runtime/LocalFolderStore.h"
#include "VexlorOS/local_runtime/LocalWorkspaceBindings.h"
#include "VexlorOS/platform/FolderChoosing.h"
#include "VexlorOS/platform/UserDefaults.h"
#include "VexlorOS/projects/EngineStat.h"
#include "VexlorOS/projects/ProjectSettingsStore.h"
#include "VexlorOS/screens/ProjectSettingsLogic.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;
using vexlor::test::UiHarness;

namespace vexlor {
namespace {

using ProjectSettingsLogic::StatRow;

TEST(ProjectSettingsLogic, PercentRoundsHalvesAwayAndDropsWhatCannotBeShown)
{
    struct Case {
        double percent;
        std::optional<QString> text;
    };
    // Halves move away from zero on both sides: 42.5 gives 43% and -0.5 gives -1%. Values above
    // 100 are not clamped. NaN and the infinities give no text, and neither does 1e19, which is
    // beyond the 64-bit integer range of about 9.2e18.
    const Case cases[] = {
        {42.5, u"43%"_s},
        {42.4, u"42%"_s},
        {-0.5, u"-1%"_s},
        {99.5, u"100%"_s},
        {150, u"150%"_s},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {-std::numeric_limits<double>::infinity(), std::nullopt},
        {1e19, std::nullopt},
        {-1e19, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProjectSettingsLogic::percentText(c.percent), c.text) << c.percent;
}

TEST(ProjectSettingsLogic, EngineRows)
{
    // A fixed locale keeps the expected texts the same on every machine. The counts are still
    // expected without a group separator: 1200, not 1,200.
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    EngineStat full{.state = u"ready"_s, .percent = 42.5, .processed = 1200, .total = 9000, .updatedAt = u"x"_s};
    struct Case {
        const char *name;
        EngineStat stat;
        // Without a label the total gets no row, even when the stat has one: the second case
        // passes the same 9000 as the first and expects no row for it.
        std::optional<QString> totalLabel;
        // The bool of a row is its divider. It is true for each row that has another below it and
        // false for the last, so Progress changes from true to false when no Updated row follows.
        std::vector<StatRow> rows;
    };
    const Case cases[] = {
        {"code index, everything",
         full,
         u"Chunks"_s,
         {{u"Files"_s, u"1200"_s, true},
          {u"Chunks"_s, u"9000"_s, true},
          {u"Progress"_s, u"43%"_s, true},
          {u"Updated"_s, u"x"_s, false}}},
        {"memory never shows a total",
         full,
         std::nullopt,
         {{u"Files"_s, u"1200"_s, true}, {u"Progress"_s, u"43%"_s, true}, {u"Updated"_s, u"x"_s, false}}},
        {"progress without an update has no divider",
         EngineStat{.percent = 10.0, .processed = 3},
         u"Chunks"_s,
         {{u"Files"_s, u"3"_s, true}, {u"Progress"_s, u"10%"_s, false}}},
        {"a percent that is no number shows no progress",
         EngineStat{.percent = std::numeric_limits<double>::quiet_NaN(), .updatedAt = u"soon"_s},
         u"Chunks"_s,
         {{u"Updated"_s, u"soon"_s, false}}},
        {"nothing but the header", EngineStat{}, u"Chunks"_s, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProjectSettingsLogic::statRows(c.stat, u"Files"_s, c.totalLabel, locale), c.rows) << c.name;
}

TEST(ProjectSettingsLogic, TimestampsWithAndWithoutFractionsAreLocalized)
{
    // The expected 8:05 AM is the UTC hour, so the local zone must be UTC here. tzset() makes the
    // C library read the changed variable.
    qputenv("TZ", "UTC");
    tzset();
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(ProjectSettingsLogic::formatTimestampForDisplay(u"2026-07-12T08:05:00Z"_s, locale),
              u"Jul 12, 2026, 8:05 AM"_s);
    // The fraction is parsed but not shown, so the text equals the one above.
    EXPECT_EQ(ProjectSettingsLogic::formatTimestampForDisplay(u"2026-07-12T08:05:00.250Z"_s, locale),
              u"Jul 12, 2026, 8:05 AM"_s);
    // Text that is no timestamp comes back unchanged, not empty.
    EXPECT_EQ(ProjectSettingsLogic::formatTimestampForDisplay(u"yesterday-ish"_s, locale), u"yesterday-ish"_s);
}

// A folder chooser that answers what the test planted.
class PlantedFolderChooser : public FolderChoosing {
public:
    // The answer is read when the coroutine runs, so a test must plant it before the click that
    // asks for a folder.
    QCoro::Task<std::optional<QString>> chooseFolder(FolderChoiceRequest) override { co_return answer; }
    std::optional<QString> answer;
};

// The fake projects service with a memory status that fails while `memoryError` is set.
class MemoryFailingService : public FakeWorkspacesService {
public:
    QCoro::Task<MemoryStatus> workspaceMemoryStatus(QString workspaceId) override
    {
        // Thrown inside a coroutine, the error is kept in the task and reaches the caller at its
        // co_await, as a failed request would.
        if (memoryError)
            std::rethrow_exception(memoryError);
        co_return co_await FakeWorkspacesService::workspaceMemoryStatus(workspaceId);
    }
    // Null means no failure. Once set, it fails each load until a test clears it.
    std::exception_ptr memoryError;
};

// Each test gets a fresh fixture, and so its own directory, settings file and service. Members are
// destroyed in reverse order, so the view goes first, before the bindings and the service it works
// with. Keep it declared last.
struct ProjectSettingsFixture : ::testing::Test {
    void SetUp() override
    {
        UiHarness::pin();
        open();
    }
    // Can be called again within a test: a new view is built over the same service and bindings,
    // and the assignment then destroys the old one.
    void open()
    {
        auto *store = new ProjectSettingsStore(u"ws_1"_s, u"Demo"_s, service);
        view = std::make_unique<ProjectSettingsView>(store, new LocalFolderStore(u"ws_1"_s, *bindings));
        view->resize(520, 1000);
        view->show();
        // Idle counts as unfinished too, so the wait cannot end before the load has begun. An
        // error also ends it, which is why tests assert the phase they need.
        UiHarness::settle([&] {
            return view->store()->phase().kind != ProjectSettingsPhase::Kind::loading &&
                   view->store()->phase().kind != ProjectSettingsPhase::Kind::idle;
        });
        UiHarness::flush();
    }
    template <class T = QWidget> T *find(const QString &id) { return UiHarness::find<T>(view.get(), id); }

    // Holds the settings file and also serves as the folder that the tests choose.
    QTemporaryDir dir;
    std::shared_ptr<MemoryFailingService> service = std::make_shared<MemoryFailingService>();
    // The bindings below share this object, so an answer set here is the one they get.
    std::shared_ptr<PlantedFolderChooser> chooser = std::make_shared<PlantedFolderChooser>();
    std::shared_ptr<LocalWorkspaceBindings> bindings =
        std::make_shared<LocalWorkspaceBindings>(std::make_shared<UserDefaults>(dir.filePath(u"d.ini"_s)), chooser);
    std::unique_ptr<ProjectSettingsView> view;
};

TEST_F(ProjectSettingsFixture, FolderChooseShowAndRemove)
{
    ASSERT_EQ(view->store()->phase().kind, ProjectSettingsPhase::Kind::ready);
    EXPECT_EQ(find<QPushButton>(u"projectSettings.localFolder.change"_s)->text(), u"Choose Folder…"_s);
    // The remove button exists only while a folder is bound. Its presence or absence is what later
    // waits look for.
    EXPECT_EQ(view->findChild<QWidget *>(u"projectSettings.localFolder.remove"_s), nullptr);
    EXPECT_EQ(view->localFolderPath(), std::nullopt);

    chooser->answer = dir.path();
    QTest::mouseClick(find(u"projectSettings.localFolder.change"_s), Qt::LeftButton);
    UiHarness::settle([&] { return view->findChild<QWidget *>(u"projectSettings.localFolder.remove"_s) != nullptr; });
    EXPECT_EQ(view->localFolderPath(), QDir(dir.path()).absolutePath());
    EXPECT_EQ(find<QPushButton>(u"projectSettings.localFolder.change"_s)->text(), u"Change…"_s);
    // A long path loses its middle, not the folder's own name at its end.
    QList<VexlorLabel *> labels = find(u"projectSettings.localFolder.path"_s)->findChildren<VexlorLabel *>();
    // The last of the two labels holds the path, and the checks on elision below apply to that
    // one.
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels.back()->text(), QDir(dir.path()).absolutePath());
    EXPECT_EQ(labels.back()->lineLimit(), std::optional<int>(1));
    EXPECT_EQ(labels.back()->elideMode(), Qt::ElideMiddle);
    UiHarness::shoot(view.get(), u"projectSettings-folder"_s);

    QTest::mouseClick(find(u"projectSettings.localFolder.remove"_s), Qt::LeftButton);
    UiHarness::settle([&] { return view->findChild<QWidget *>(u"projectSettings.localFolder.remove"_s) == nullptr; });
    EXPECT_EQ(view->localFolderPath(), std::nullopt);
    // The bindings are asked directly, so a view that merely cleared its own text would fail.
    EXPECT_EQ(bindings->storedFolderPath(u"ws_1"_s), std::nullopt);
}

// The rows as drawn: a stat row centres its label and value in a row at least 44 points high; the
// folder row stands its two texts on one baseline. At the screen's narrow and wide widths, light
// and dark, at both text sizes.
TEST_F(ProjectSettingsFixture, StatRowsAreCentredAndTheFolderRowSharesABaseline)
{
    const UiHarness::Look cases[] = {
        {"narrow-light-1x", {400, 1400}, VexlorTheme::ThemeMode::light, 1.0},
        {"narrow-dark-1.5x", {400, 2000}, VexlorTheme::ThemeMode::dark, 1.5},
        {"wide-dark-1x", {1600, 1400}, VexlorTheme::ThemeMode::dark, 1.0},
        {"wide-light-1.5x", {1600, 2000}, VexlorTheme::ThemeMode::light, 1.5},
    };
    ASSERT_EQ(view->store()->phase().kind, ProjectSettingsPhase::Kind::ready);
    // The folder row is measured with a path in it, so a folder is chosen before the first look is
    // drawn.
    chooser->answer = dir.path();
    QTest::mouseClick(find(u"projectSettings.localFolder.change"_s), Qt::LeftButton);
    UiHarness::settle([&] { return view->localFolderPath().has_value(); });
    // The middle of the lines a label draws (from its top, whatever its own height).
    const auto middle = [](const VexlorLabel *label) {
        // A label 12 from the top with one line of 20 has its middle at 12 + 20 / 2 = 22, half of
        // a 44 high row. y() counts from the label's parent, so the comparison needs labels that
        // are direct children of the row.
        return label->y() + label->contentsRect().top() +
               label->visibleLineCount() * QFontMetricsF(label->currentFont()).lineSpacing() / 2.0;
    };
    const auto baseline = [](const VexlorLabel *label) {
        // The first line's baseline. Fonts of different size can share it: a top of 14 with an
        // ascent of 12 and a top of 11 with an ascent of 15 both give 26.
        return label->y() + label->contentsRect().top() + QFontMetricsF(label->currentFont()).ascent();
    };
    for (const UiHarness::Look &c : cases) {
        SCOPED_TRACE(c.name);
        UiHarness::drawAt(view.get(), c);
        int statRows = 0;
        for (const char *engine : {"projectSettings.mnemra.rows", "projectSettings.trabex.rows"}) {
            // Direct children only, so that widgets nested inside a row are not measured as rows
            // themselves.
            for (QWidget *row :
                 find(QString::fromLatin1(engine))->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                const QList<VexlorLabel *> texts = row->findChildren<VexlorLabel *>();
                // Hidden rows and children without exactly two labels are no label and value pair,
                // so they are passed over.
                if (!row->isVisible() || texts.size() != 2)
                    continue;
                SCOPED_TRACE(row->accessibleName().toStdString());
                ++statRows;
                EXPECT_GE(row->height(), 44);
                // Widget positions are whole pixels while line spacing can be fractional, hence
                // the tolerance of one.
                EXPECT_NEAR(middle(texts[0]), row->height() / 2.0, 1.0);
                EXPECT_NEAR(middle(texts[1]), row->height() / 2.0, 1.0);
            }
        }
        // Without this count the test would pass with nothing measured, if the loops above found
        // no rows.
        EXPECT_GE(statRows, 4);
        QWidget *folder = find(u"projectSettings.localFolder.path"_s);
        const QList<VexlorLabel *> texts = folder->findChildren<VexlorLabel *>();
        ASSERT_EQ(texts.size(), 2);
        EXPECT_GE(folder->height(), 44);
        EXPECT_NEAR(baseline(texts[0]), baseline(texts[1]), 1.0) << "within a pixel's rounding";
        UiHarness::shoot(view.get(), u"projectSettings-rows-"_s + QString::fromLatin1(c.name));
    }
}

TEST_F(ProjectSettingsFixture, ChoosingAFolderKeepsTheFocusOnItsButton)
{
    // The pointer is kept to compare it after the update. The same button must live on with a new
    // text, since a rebuilt one would have lost the focus.
    auto *change = find<QPushButton>(u"projectSettings.localFolder.change"_s);
    change->setFocus();
    chooser->answer = dir.path();
    QTest::mouseClick(change, Qt::LeftButton);
    // Asserted, because the checks below mean nothing until the update has happened.
    ASSERT_TRUE(UiHarness::settle(
        [&] { return view->findChild<QWidget *>(u"projectSettings.localFolder.remove"_s) != nullptr; }));
    EXPECT_EQ(find<QPushButton>(u"projectSettings.localFolder.change"_s), change);
    EXPECT_EQ(change->text(), u"Change…"_s);
    // focusWidget() reports the child that last took the focus within the window, even when the
    // window is not active.
    EXPECT_EQ(view->focusWidget(), change) << "the update never takes the focus away";
}

TEST_F(ProjectSettingsFixture, ALoadErrorShowsTheMessageAndRetryLoadsAgain)
{
    // The load begun in SetUp has already succeeded, so the error needs a second open(), whose
    // load runs into it.
    service->memoryError = std::make_exception_ptr(VexlorAPIError(u"internal"_s, u"Memory service down"_s, 500));
    open();
    ASSERT_EQ(view->store()->phase().kind, ProjectSettingsPhase::Kind::error);
    QStringList texts;
    // findChildren also returns hidden labels, so only those shown in the view are collected.
    for (auto *label : view->findChildren<VexlorLabel *>())
        if (label->isVisibleTo(view.get()))
            texts << label->text();
    EXPECT_TRUE(texts.contains(u"Couldn’t load project"_s)) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(u"Memory service down"_s));
    EXPECT_EQ(view->findChild<QWidget *>(u"projectSettings.archive"_s), nullptr);
    auto *retry = find<VexlorButtonBase>(u"projectSettings.retry"_s);
    ASSERT_NE(retry, nullptr);
    UiHarness::shoot(view.get(), u"projectSettings-loadError"_s);

    // Cleared before the click, so the retry falls through to the fake's normal answer.
    service->memoryError = nullptr;
    QList<ProjectSettingsPhase::Kind> phases;
    // Connected after the failed load, so the list holds only what the retry causes.
    QObject::connect(view->store(), &ProjectSettingsStore::phaseChanged, view.get(),
                     [&] { phases << view->store()->phase().kind; });
    QTest::mouseClick(retry, Qt::LeftButton);
    UiHarness::settle([&] { return view->store()->phase().kind == ProjectSettingsPhase::Kind::ready; });
    UiHarness::flush();
    // The whole sequence is compared: a skipped loading phase or a second load would fail, though
    // the final phase were right.
    EXPECT_EQ(phases, (QList{ProjectSettingsPhase::Kind::loading, ProjectSettingsPhase::Kind::ready}));
    EXPECT_NE(view->findChild<QWidget *>(u"projectSettings.archive"_s), nullptr);
}

TEST_F(ProjectSettingsFixture, ArchiveOutcomes)
{
    // Cancelling changes nothing, and so do the keys that answer a dialog, pressed where the
    // focus is when it opens: Return and Enter never archive.
    QMessageBox *alert = nullptr;
    // These rounds come before the real archiving because deleteCalled must still be false after
    // each, and nothing in this test resets it.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        QTest::mouseClick(find(u"projectSettings.archive"_s), Qt::LeftButton);
        // Read straight after the click, so the dialog must exist by the time the click returns.
        // The cast gives null both for no dialog and for one of another type.
        alert = qobject_cast<QMessageBox *>(view->archiveConfirmation());
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), u"Archive this project?"_s);
        EXPECT_EQ(alert->informativeText(), u"Sessions and project data will be removed from your list."_s);
        // Drawn as the sheets are: over the window dimmed behind it.
        auto *confirmation = qobject_cast<VexlorAlert *>(alert);
        ASSERT_NE(confirmation, nullptr);
        ASSERT_TRUE(UiHarness::settle([&] { return confirmation->isVisible(); }));
        ASSERT_NE(confirmation->scrim(), nullptr);
        // The scrim must cover the whole window, not just the view.
        EXPECT_EQ(confirmation->scrim()->geometry(), view->window()->rect());
        QApplication::setActiveWindow(alert);
        ASSERT_TRUE(UiHarness::settle([&] { return alert->focusWidget() != nullptr; }));
        // The key goes to whatever widget the dialog gave the focus, not to a button picked by the
        // test. This catches a default button that would archive on Return.
        QTest::keyClick(alert->focusWidget(), key);
        ASSERT_TRUE(UiHarness::settle([&] { return !view->isConfirmingArchive(); }));
        UiHarness::flush();
        EXPECT_FALSE(service->deleteCalled);
    }

    // A failure shows "Archive failed" above the button, which is usable again.
    service->deleteError = std::make_exception_ptr(VexlorAPIError(u"internal"_s, u"Archive broke"_s, 500));
    QTest::mouseClick(find(u"projectSettings.archive"_s), Qt::LeftButton);
    alert = qobject_cast<QMessageBox *>(view->archiveConfirmation());
    ASSERT_NE(alert, nullptr);
    // The button is found by its role, so the test does not depend on its caption.
    for (QAbstractButton *button : alert->buttons())
        if (alert->buttonRole(button) == QMessageBox::DestructiveRole)
            button->click();
    UiHarness::settle([&] { return view->findChild<QWidget *>(u"projectSettings.archiveError"_s) != nullptr; });
    // A button left disabled after the failure would block the second attempt below.
    EXPECT_TRUE(find(u"projectSettings.archive"_s)->isEnabled());
    EXPECT_TRUE(service->deleteCalled);

    // Success replaces the ready block with "Project archived." and tells the host.
    service->deleteError = nullptr;
    // Counts the signal that tells the host. The wait below ends once it has arrived.
    int archived = 0;
    QObject::connect(view->store(), &ProjectSettingsStore::archived, [&] { ++archived; });
    QTest::mouseClick(find(u"projectSettings.archive"_s), Qt::LeftButton);
    alert = qobject_cast<QMessageBox *>(view->archiveConfirmation());
    ASSERT_NE(alert, nullptr);
    for (QAbstractButton *button : alert->buttons())
        if (alert->buttonRole(button) == QMessageBox::DestructiveRole)
            button->click();
    UiHarness::settle([&] { return archived == 1; });
    UiHarness::flush();
    QStringList texts;
    // Hidden labels are included here. That the ready block is gone is shown by the missing
    // archive button below.
    for (auto *label : view->findChildren<VexlorLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(u"Project archived."_s));
    EXPECT_EQ(view->findChild<QWidget *>(u"projectSettings.archive"_s), nullptr);
}

} // namespace
} // namespace vexlor
