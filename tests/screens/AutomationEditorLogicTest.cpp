/*
 * Checks the string and value helpers behind the automation editor, the automation list and the
 * run history by calling them directly, without building a view. Most tests feed a table of inputs
 * through one helper and compare exact results, so a change in wording, order or separators shows
 * up here. Tests that depend on the current time zone first pin it with a scoped guard, because
 * the list of common zones is built from it. Model selection is checked in both directions, from
 * policy to picker value and back.
 */
#include "VexlorOS/screens/AutomationEditorLogic.h"
#include "VexlorOS/fixtures/AutomationFixtures.h"
#include "VexlorOS/inbox/AutomationScheduleSummary.h"
#include "VexlorOS/inbox/AutomationTimeZones.h"
#include "VexlorOS/screens/AutomationRunHistoryView.h"
#include "VexlorOS/screens/AutomationsListView.h"
#include "tests/inbox/AutomationTestZone.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vexlor::test {
namespace {

// Presets are compared as plain text, not by meaning: "1,2,3,4,5" names the same days as "1-5" but
// still lands on custom. The force flag is stronger than the text, and an empty cron is custom
// too.
TEST(AutomationEditorLogic, SelectedPresetMatchesExactlyUnlessHeldOnCustom)
{
    struct Case {
        bool force;
        QString cron;
        AutomationSchedulePreset expected;
    };
    const std::vector<Case> cases{
        {false, u"0 9 * * *"_s, AutomationSchedulePreset::dailyMorning},
        {false, u"0 9 * * 1-5"_s, AutomationSchedulePreset::weekdays9am},
        {false, u"0 * * * *"_s, AutomationSchedulePreset::hourly},
        {false, u"30 8 * * 1-5"_s, AutomationSchedulePreset::custom},
        {false, u" 0 9 * * *"_s, AutomationSchedulePreset::custom}, // a blank in front
        {false, u"0  9 * * *"_s, AutomationSchedulePreset::custom}, // two blanks between fields
        {false, u"0 9 * * 1,2,3,4,5"_s, AutomationSchedulePreset::custom},
        {true, u"0 12 * * *"_s, AutomationSchedulePreset::custom}, // held: a preset's cron stays custom
        {false, QString(), AutomationSchedulePreset::custom},
    };
    for (const Case &c : cases)
        EXPECT_EQ(selectedPreset(c.force, c.cron), c.expected) << c.cron.toStdString();
}

TEST(AutomationEditorLogic, ZoneSearchMatchesIdentifierLabelOrSpacedName)
{
    // The guard has to exist before the common list is fetched, since the current zone leads that
    // list and carries the " (Local)" label the third case searches for.
    ScopedSystemZone zone("Asia/Tokyo");
    const QStringList common = AutomationTimeZones::commonIdentifiers();
    ASSERT_EQ(common.first(), u"Asia/Tokyo"_s);
    struct Case {
        QString query;
        QString mustFind;
    };
    const std::vector<Case> cases{
        {u"new york"_s, u"America/New_York"_s}, // through the name with blanks for "_"
        {u"eastern"_s, u"America/New_York"_s},  // through its label
        {u"local"_s, u"Asia/Tokyo"_s},          // through " (Local)"
        {u"  TOKYO\n"_s, u"Asia/Tokyo"_s},      // trimmed, any case
    };
    // Only membership is checked, because a query may match further zones through their labels.
    for (const Case &c : cases)
        EXPECT_TRUE(filterTimeZones(common, c.query).contains(c.mustFind)) << c.query.toStdString();
    // "local" finds only the current zone.
    EXPECT_EQ(filterTimeZones(common, u"local"_s), QStringList{u"Asia/Tokyo"_s});
    // Blanks only keep everything, in order.
    EXPECT_EQ(filterTimeZones(common, u"   "_s), common);
    // A query without a match gives an empty list; there is no fallback to the full one.
    EXPECT_TRUE(filterTimeZones(common, u"zzzz"_s).isEmpty());
}

TEST(AutomationEditorLogic, OtherZonesAreSortedWithoutCommonOnesOrBareOffsets)
{
    // Seven zones go in and two come out: Vienna, New York and UTC drop out as common, and the two
    // "UTC+05:30" style entries as bare offsets.
    const QStringList known{u"Europe/Vienna"_s, u"UTC+05:30"_s, u"America/New_York"_s,       u"Africa/Abidjan"_s,
                            u"UTC"_s,           u"UTC-08:00"_s, u"America/Argentina/Salta"_s};
    const QStringList common{u"Europe/Vienna"_s, u"America/New_York"_s, u"UTC"_s};
    EXPECT_EQ(otherTimeZones(known, common, QString()),
              (QStringList{u"Africa/Abidjan"_s, u"America/Argentina/Salta"_s}));
    // A query that hides a common zone from "Common" still keeps it out of the rest.
    EXPECT_EQ(otherTimeZones(known, common, u"america"_s), QStringList{u"America/Argentina/Salta"_s});

    // Over the real database: no common zone, no offset, sorted.
    ScopedSystemZone zone("Europe/Vienna");
    // This overload takes only the query and finds the known and common zones itself, so the
    // pinned zone must still be in force here and for the list fetched next.
    const QStringList all = otherTimeZones(QString());
    const QStringList commonNow = AutomationTimeZones::commonIdentifiers();
    // Without a lower bound, an empty result would pass both the sort check and the loop below.
    EXPECT_GT(all.size(), 300);
    QStringList sorted = all;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(all, sorted);
    for (const QString &identifier : all) {
        EXPECT_FALSE(commonNow.contains(identifier)) << identifier.toStdString();
        EXPECT_FALSE(identifier.startsWith(u"UTC+"_s) || identifier.startsWith(u"UTC-"_s)) << identifier.toStdString();
    }
    // Qt's list leaves out "Etc/UTC", which is still a valid zone for a draft.
    EXPECT_TRUE(AutomationScheduleSummary::isValidTimeZone(u"Etc/UTC"_s));
}

TEST(AutomationEditorLogic, ModelSelectionReadsAndWritesWithoutVariant)
{
    const std::vector<CatalogEntry> &catalog = AutomationFixtures::catalog();
    // Must stop the test on failure, because the next line indexes the second entry.
    ASSERT_EQ(catalog.size(), 2u);
    const CatalogEntry &fast = catalog[1];
    EXPECT_EQ(modelSelection(AutomationModelPolicy::inheritDefault()), std::nullopt);
    const auto withVariant = AutomationModelPolicy::explicitModel(ModelRef{fast.modelID, fast.providerID, u"high"_s});
    EXPECT_EQ(modelSelection(withVariant), catalogValue(fast)); // the variant plays no part
    // Picking the same entry again drops the variant.
    EXPECT_EQ(modelPolicyFor(catalogValue(fast), catalog),
              AutomationModelPolicy::explicitModel(ModelRef{fast.modelID, fast.providerID, std::nullopt}));
    // Three routes lead back to the default: nothing picked, a value the catalog doesn't hold, and
    // an empty catalog. A stale pick therefore never becomes an explicit model.
    EXPECT_EQ(modelPolicyFor(std::nullopt, catalog), AutomationModelPolicy::inheritDefault());
    EXPECT_EQ(modelPolicyFor(u"vexlor/gone"_s, catalog), AutomationModelPolicy::inheritDefault());
    EXPECT_EQ(modelPolicyFor(catalogValue(fast), {}), AutomationModelPolicy::inheritDefault());
}

TEST(AutomationEditorLogic, RunNowItemNeedsAnId)
{
    // Cron and zone are filled in before the first call, so the missing id is the only reason left
    // for getting no item.
    AutomationEditorDraft draft;
    draft.cron = u"0 9 * * 1"_s;
    draft.timeZone = u"Asia/Tokyo"_s;
    EXPECT_FALSE(runNowItem(draft));
    draft.id = u"auto_morning"_s;
    const std::optional<AutomationListItem> item = runNowItem(draft);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->id, u"auto_morning"_s);
    // "0 9 * * 1" reads as minute 0, hour 9, weekday 1, hence Monday at 9:00 AM; the zone is shown
    // by its city alone.
    EXPECT_EQ(item->scheduleSummary, u"Every Monday at 9:00 AM (Tokyo)"_s);
    // Fails if even one of the three is set: an item made from a draft carries no run data.
    EXPECT_FALSE(item->nextRunAt || item->lastRunStatus || item->lastRunSkipReason);
}

// Parts come in the order name, schedule, next run, last status, joined by " · ". A part that is
// absent takes its separator with it. One item is changed step by step, so each check builds on
// the state left by the one before.
TEST(AutomationListRows, SubtitleParts)
{
    AutomationListItem item = AutomationFixtures::morningDocs();
    const QString schedule = item.scheduleSummary;
    EXPECT_EQ(AutomationsListView::rowSubtitle(item, u"Demo"_s),
              u"Demo · "_s + schedule + u" · Next 2026-07-13T13:00:00.000Z · Succeeded"_s);
    EXPECT_EQ(AutomationsListView::rowSubtitle(item, std::nullopt),
              schedule + u" · Next 2026-07-13T13:00:00.000Z · Succeeded"_s);
    item.enabled = false; // a disabled automation never shows its next run
    item.lastRunStatus = AutomationRunStatus::pending;
    EXPECT_EQ(AutomationsListView::rowSubtitle(item, std::nullopt), schedule + u" · Starting"_s);
    item.enabled = true;
    // Enabled again but without a next time, so the part is now dropped for lack of a value rather
    // than because of the switch.
    item.nextRunAt.reset();
    item.lastRunStatus = AutomationRunStatus::launching;
    EXPECT_EQ(AutomationsListView::rowSubtitle(item, std::nullopt), schedule + u" · Starting"_s);
    item.lastRunStatus.reset();
    EXPECT_EQ(AutomationsListView::rowSubtitle(item, std::nullopt), schedule);
}

TEST(AutomationRunHistory, TitlesKindsAndKeys)
{
    struct Case {
        AutomationRunStatus status;
        std::optional<AutomationSkipReason> reason;
        std::optional<QString> error;
        QString title;
        VexlorStatusKind kind;
        QString key;
    };
    using S = AutomationRunStatus;
    using K = VexlorStatusKind;
    // A failed run shows its error message as the title and falls back to "Failed" without one.
    // Pending and launching share title and kind but not key, so their row ids differ.
    const std::vector<Case> cases{
        {S::pending, {}, {}, u"Starting"_s, K::running, u"pending"_s},
        {S::launching, {}, {}, u"Starting"_s, K::running, u"launching"_s},
        {S::running, {}, {}, u"Running"_s, K::running, u"running"_s},
        {S::succeeded, {}, {}, u"Succeeded"_s, K::success, u"succeeded"_s},
        {S::failed, {}, u"API key required"_s, u"API key required"_s, K::danger, u"fail"_s},
        {S::failed, {}, {}, u"Failed"_s, K::danger, u"fail"_s},
        {S::skipped, AutomationSkipReason::overlap, {}, u"Skipped — already running"_s, K::waiting, u"skip"_s},
        {S::skipped, AutomationSkipReason::missed, {}, u"Skipped — missed schedule"_s, K::waiting, u"skip"_s},
        {S::skipped, AutomationSkipReason::disabled, {}, u"Skipped — disabled"_s, K::waiting, u"skip"_s},
        {S::skipped, {}, {}, u"Skipped"_s, K::waiting, u"skip"_s},
        {S::cancelled, {}, {}, u"Cancelled"_s, K::idle, u"cancelled"_s},
    };
    for (const Case &c : cases) {
        // A fresh run for each case keeps a skip reason or error from leaking into the next.
        AutomationRunItem run;
        run.id = u"r1"_s;
        run.status = c.status;
        run.skipReason = c.reason;
        run.errorMessage = c.error;
        EXPECT_EQ(AutomationRunHistoryView::runTitle(run), c.title);
        EXPECT_EQ(run.statusKind(), c.kind);
        // The key sits between prefix and run id: a skipped run gives "automation-run-skip-r1"
        // whatever its reason.
        EXPECT_EQ(AutomationRunHistoryView::rowId(run), u"automation-run-"_s + c.key + u"-r1"_s);
    }
}

} // namespace
} // namespace vexlor::test
