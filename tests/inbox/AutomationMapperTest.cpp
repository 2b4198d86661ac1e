/*
 * Checks how automations and their runs are turned into list items, run items, spoken row labels
 * and status words. Two builders give a complete automation and a bare run; the tests set further
 * fields, pass them through the mapper and compare the outcome with literal text. Labels are built
 * from mapped items, not from the wire types, so the label tests map first and then change the
 * item. The last tests cover model policies and the schedule sentence of an editor draft.
 */
#include "VexlorOS/inbox/AutomationMapper.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;

namespace {

// The two timestamps lie a day apart, so a mapping that swapped them would fail the comparison.
Automation morningDocs(bool enabled)
{
    Automation automation;
    automation.id = u"auto_1"_s;
    automation.workspaceId = u"ws_docs"_s;
    automation.name = u"Morning docs"_s;
    automation.cron = u"0 9 * * 1-5"_s;
    automation.timezone = u"America/New_York"_s;
    automation.prompt = u"Summarize."_s;
    automation.enabled = enabled;
    automation.model = AutomationModelBinding::inherit(true);
    automation.createdAt = u"2026-07-01T00:00:00.000Z"_s;
    automation.updatedAt = u"2026-07-02T00:00:00.000Z"_s;
    return automation;
}

// Leaves skip reason, error and session unset; tests that need them set them afterwards.
AutomationRun run(AutomationRunStatus status)
{
    AutomationRun value;
    value.id = u"run_1"_s;
    value.automationId = u"auto_1"_s;
    value.status = status;
    value.createdAt = u"2026-07-03T00:00:00.000Z"_s;
    value.updatedAt = u"2026-07-03T00:01:00.000Z"_s;
    return value;
}

TEST(AutomationMapperTest, ListItemCopiesTheAutomationAndSummarisesItsSchedule)
{
    AutomationRun latest = run(AutomationRunStatus::skipped);
    latest.skipReason = AutomationSkipReason::overlap;
    const AutomationListItem item =
        AutomationMapper::listItem(morningDocs(true), AutomationModelPolicy::inheritDefault(), u"NEXT"_s, latest);

    // Filled by position, so the order must follow the fields of AutomationListItem. The sentence
    // after the zone is derived: minute 0, hour 9 and days 1-5 give "Every weekday at 9:00 AM",
    // and America/New_York gives "Eastern". NEXT comes out as it went in, so the next run need not
    // be a real timestamp here.
    const AutomationListItem expected{u"auto_1"_s,
                                      u"ws_docs"_s,
                                      u"Morning docs"_s,
                                      u"0 9 * * 1-5"_s,
                                      u"America/New_York"_s,
                                      u"Every weekday at 9:00 AM (Eastern)"_s,
                                      u"Summarize."_s,
                                      AutomationModelPolicy::inheritDefault(),
                                      true,
                                      u"NEXT"_s,
                                      AutomationRunStatus::skipped,
                                      AutomationSkipReason::overlap,
                                      u"2026-07-01T00:00:00.000Z"_s,
                                      u"2026-07-02T00:00:00.000Z"_s};
    EXPECT_EQ(item, expected);

    // A disabled automation never carries a next run; without a run there is no last status.
    const AutomationListItem disabled =
        AutomationMapper::listItem(morningDocs(false), AutomationModelPolicy::inheritDefault(), u"NEXT"_s);
    EXPECT_EQ(disabled.nextRunAt, std::nullopt);
    EXPECT_EQ(disabled.lastRunStatus, std::nullopt);
    EXPECT_EQ(disabled.lastRunSkipReason, std::nullopt);
}

TEST(AutomationMapperTest, ListRowLabel)
{
    AutomationListItem item =
        AutomationMapper::listItem(morningDocs(true), AutomationModelPolicy::inheritDefault(),
                                   u"2026-07-13T13:00:00.000Z"_s, run(AutomationRunStatus::failed));
    // Parts are joined with a comma and a space: name, schedule, enabled state, model, project,
    // next run, last run. The next run is read out as the raw timestamp.
    EXPECT_EQ(AutomationMapper::listAccessibilityLabel(item, u"Docs"_s),
              u"Morning docs, Every weekday at 9:00 AM (Eastern), Enabled, Model Use default model, Docs, "
              u"Next run 2026-07-13T13:00:00.000Z, Last run Failed"_s);

    // The same item switched off loses its next run even though the field is still set.
    item.enabled = false;
    EXPECT_EQ(AutomationMapper::listAccessibilityLabel(item, u"Docs"_s),
              u"Morning docs, Every weekday at 9:00 AM (Eastern), Disabled, Model Use default model, Docs, "
              u"Last run Failed"_s);

    // No project part for an empty or missing project name; no last-run part without a run.
    item.lastRunStatus.reset();
    // The last-run part is gone now, and the next run stays out because the item is still
    // disabled, so four parts remain.
    const QString withoutProject =
        u"Morning docs, Every weekday at 9:00 AM (Eastern), Disabled, Model Use default model"_s;
    EXPECT_EQ(AutomationMapper::listAccessibilityLabel(item, u""_s), withoutProject);
    EXPECT_EQ(AutomationMapper::listAccessibilityLabel(item, std::nullopt), withoutProject);
}

TEST(AutomationMapperTest, RunRowLabels)
{
    AutomationRunItem failed = AutomationMapper::runItem(run(AutomationRunStatus::failed));
    failed.errorMessage = u"E"_s;
    failed.sessionId = u"S"_s;
    AutomationRunItem failedEmptyError = AutomationMapper::runItem(run(AutomationRunStatus::failed));
    // An error that is present but empty still adds its separator, which gives the trailing comma
    // and space in the table below; a missing error adds nothing.
    failedEmptyError.errorMessage = u""_s;
    AutomationRunItem skippedMissed = AutomationMapper::runItem(run(AutomationRunStatus::skipped));
    skippedMissed.skipReason = AutomationSkipReason::missed;
    // An error text on a run that did not fail is not read out.
    AutomationRunItem succeeded = AutomationMapper::runItem(run(AutomationRunStatus::succeeded));
    succeeded.errorMessage = u"stale"_s;

    // The status word comes first, then the error of a failed run or the reason of a skipped one,
    // then the conversation. The missed row says "Skipped" twice because the reason's own text
    // starts with that word.
    const std::vector<std::pair<AutomationRunItem, QString>> rows{
        {failed, u"Failed, E, Opens conversation S"_s},
        {AutomationMapper::runItem(run(AutomationRunStatus::failed)), u"Failed"_s},
        {failedEmptyError, u"Failed, "_s},
        {skippedMissed, u"Skipped, Skipped — missed schedule"_s},
        {AutomationMapper::runItem(run(AutomationRunStatus::skipped)), u"Skipped"_s},
        {succeeded, u"Succeeded"_s},
    };
    for (const auto &[item, label] : rows)
        EXPECT_EQ(AutomationMapper::runAccessibilityLabel(item), label);
}

TEST(AutomationMapperTest, RunItemDropsTheWireOnlyFields)
{
    AutomationRun wire = run(AutomationRunStatus::failed);
    wire.errorCode = ErrorCode::conflict;
    wire.errorMessage = u"boom"_s;
    wire.occurrenceKey = u"occ"_s;
    wire.sessionId = u"sess"_s;
    // errorCode and occurrenceKey have no place in the expected item, while message and session
    // survive. The outer parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(AutomationMapper::runItem(wire),
              (AutomationRunItem{u"run_1"_s, u"auto_1"_s, AutomationRunStatus::failed, std::nullopt, u"sess"_s,
                                 u"boom"_s, u"2026-07-03T00:00:00.000Z"_s, u"2026-07-03T00:01:00.000Z"_s}));
}

TEST(AutomationMapperTest, RunStatusWordsKeysAndDots)
{
    using S = AutomationRunStatus;
    // Pending and launching share the word "Starting" and the running dot but keep separate keys.
    // The keys of failed and skipped are shortened to fail and skip, while the other five match
    // the enumerator names, so a key cannot simply be taken from the status name.
    const std::vector<std::tuple<S, QString, QString, VexlorStatusKind>> rows{
        {S::pending, u"Starting"_s, u"pending"_s, VexlorStatusKind::running},
        {S::launching, u"Starting"_s, u"launching"_s, VexlorStatusKind::running},
        {S::running, u"Running"_s, u"running"_s, VexlorStatusKind::running},
        {S::succeeded, u"Succeeded"_s, u"succeeded"_s, VexlorStatusKind::success},
        {S::failed, u"Failed"_s, u"fail"_s, VexlorStatusKind::danger},
        {S::skipped, u"Skipped"_s, u"skip"_s, VexlorStatusKind::waiting},
        {S::cancelled, u"Cancelled"_s, u"cancelled"_s, VexlorStatusKind::idle},
    };
    for (const auto &[status, label, key, kind] : rows) {
        SCOPED_TRACE(toRaw(status).toStdString());
        const AutomationRunItem item = AutomationMapper::runItem(run(status));
        EXPECT_EQ(AutomationStatusCopy::runStatusLabel(status), label);
        EXPECT_EQ(AutomationStatusCopy::statusKey(item), key);
        EXPECT_EQ(item.statusKind(), kind);
        EXPECT_EQ(item.isFailed(), status == S::failed);
        EXPECT_EQ(item.isSkipped(), status == S::skipped);
    }
    EXPECT_EQ(AutomationStatusCopy::skipReasonLabel(AutomationSkipReason::overlap), u"Skipped — already running"_s);
    EXPECT_EQ(AutomationStatusCopy::skipReasonLabel(AutomationSkipReason::missed), u"Skipped — missed schedule"_s);
    EXPECT_EQ(AutomationStatusCopy::skipReasonLabel(AutomationSkipReason::disabled), u"Skipped — disabled"_s);
}

TEST(AutomationMapperTest, ModelPolicies)
{
    // The label turns the first two values around: m, p and v become "p/m (v)".
    const ModelRef plain{u"m"_s, u"p"_s, std::nullopt};
    const ModelRef emptyVariant{u"m"_s, u"p"_s, u""_s};
    const ModelRef variant{u"m"_s, u"p"_s, u"v"_s};
    EXPECT_EQ(AutomationModelPolicy::inheritDefault().label(), u"Use default model"_s);
    EXPECT_EQ(AutomationModelPolicy::explicitModel(plain).label(), u"p/m"_s);
    EXPECT_EQ(AutomationModelPolicy::explicitModel(emptyVariant).label(), u"p/m"_s);
    EXPECT_EQ(AutomationModelPolicy::explicitModel(variant).label(), u"p/m (v)"_s);

    // An empty variant labels like none, but is still a different model.
    EXPECT_NE(AutomationModelPolicy::explicitModel(plain), AutomationModelPolicy::explicitModel(emptyVariant));
    EXPECT_NE(AutomationModelPolicy::explicitModel(plain), AutomationModelPolicy::inheritDefault());

    // An inheriting binding becomes the default policy even when its flag is false; an explicit
    // one keeps its model, variant included.
    EXPECT_EQ(AutomationModelPolicy::fromBinding(AutomationModelBinding::inherit(false)),
              AutomationModelPolicy::inheritDefault());
    EXPECT_EQ(AutomationModelPolicy::fromBinding(AutomationModelBinding::explicitModel(variant)),
              AutomationModelPolicy::explicitModel(variant));
}

TEST(AutomationMapperTest, DraftSummaryFollowsItsFields)
{
    // The sentence follows the current cron and zone on each call, so changing cron alone changes
    // it. Text that does not parse is quoted after the word "Schedule", and the zone label still
    // follows.
    AutomationEditorDraft draft;
    draft.cron = u"*/15 * * * 1-5"_s;
    draft.timeZone = u"America/New_York"_s;
    EXPECT_EQ(draft.scheduleSummary(), u"Every 15 minutes, weekdays (Eastern)"_s);
    draft.cron = u"nonsense"_s;
    EXPECT_EQ(draft.scheduleSummary(), u"Schedule nonsense (Eastern)"_s);
}

} // namespace
