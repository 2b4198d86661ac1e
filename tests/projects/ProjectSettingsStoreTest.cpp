// A project's settings: its name, the memory engines' status read leniently, and archiving.

#include "VexlorOS/projects/ProjectSettingsStore.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/fixtures/AddRepoFixtures.h"
#include "VexlorOS/fixtures/WorkspacesFixtures.h"
#include "tests/projects/DelayedWorkspacesService.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;
using namespace vexlor;
using vexlor::test::DelayedWorkspacesService;
using vexlor::test::runTask;

namespace vexlor {
// Checks how loose JSON becomes engine statistics and how a project's settings store loads and
// archives against a delayed fake service. The pure rules run as tables of input and expected
// value. The store tests share one fixture: a test sets names, errors or a delay on the service,
// drives a store task to its end with runTask, then compares phase, name and snapshot. A failed
// status read turns the phase to error, while a failed list read merely leaves the old name
// standing.
void PrintTo(const EngineStat &stat, std::ostream *out)
{
    auto text = [](const auto &value) { return value ? QString::number(*value).toStdString() : std::string("-"); };
    *out << stat.state.toStdString() << " percent " << text(stat.percent) << " processed " << text(stat.processed)
         << " total " << text(stat.total) << " updated " << stat.updatedAt.value_or(u"-"_s).toStdString();
}
} // namespace vexlor

namespace {

using namespace std::chrono_literals;
using Kind = ProjectSettingsPhase::Kind;

TEST(EngineStat, ReadsTheFirstKeyOfTheRightKind)
{
    // Fields left out of an expected value must keep their defaults, so each row also proves that
    // nothing else was filled in. Counts must fit 64 signed bits: 2^63 is about 9.223e18, so
    // 9.3e18 is too large in either direction, while 9223372036854774784 is 2^63 - 1024, the next
    // double below the limit. The state given as the number 3 is not text and is ignored.
    const struct {
        const char *name;
        JSONObject fields;
        EngineStat expected;
    } cases[] = {
        {"empty map", {}, EngineStat{}},
        {"processed as text falls through",
         {{u"processed"_s, u"7"_s}, {u"entryCount"_s, 40}},
         EngineStat{.processed = 40}},
        {"processed wins", {{u"processed"_s, 7}, {u"entryCount"_s, 40}}, EngineStat{.processed = 7}},
        {"index time before update time",
         {{u"lastIndexAt"_s, u"i"_s}, {u"updatedAt"_s, u"u"_s}},
         EngineStat{.updatedAt = u"i"_s}},
        {"sweep time wins",
         {{u"lastIndexAt"_s, u"i"_s}, {u"updatedAt"_s, u"u"_s}, {u"lastSweepAt"_s, u"s"_s}},
         EngineStat{.updatedAt = u"s"_s}},
        {"truncation toward zero",
         {{u"state"_s, u"running"_s}, {u"percent"_s, 12.5}, {u"fileCount"_s, 12.9}, {u"chunkCount"_s, -3.5}},
         EngineStat{.state = u"running"_s, .percent = 12.5, .processed = 12, .total = -3}},
        {"counts beyond 64 bits are left out",
         {{u"processed"_s, 9.3e18}, {u"total"_s, -9.3e18}, {u"state"_s, 3}},
         EngineStat{}},
        {"the largest double below 2^63 still fits",
         {{u"total"_s, 9223372036854774784.0}},
         EngineStat{.total = 9223372036854774784}},
        // A number is the right kind, so the search stops there; one that cannot be converted
        // leaves its field out.
        {"not-finite numbers leave their field out",
         {{u"percent"_s, std::numeric_limits<double>::infinity()},
          {u"processed"_s, std::numeric_limits<double>::quiet_NaN()},
          {u"entryCount"_s, 5}},
         EngineStat{}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EngineStat::fromFields(c.fields), c.expected) << c.name;
}

TEST(EngineStat, StateLabels)
{
    // Known words are matched with their case: "running" becomes "Indexing", but "Running" misses
    // the match and falls to the general rule, which capitalizes each word and lowers the rest, as
    // "SLOW start" shows.
    const std::pair<QString, QString> cases[] = {
        {u"running"_s, u"Indexing"_s},        {u"available"_s, u"Ready"_s},
        {u"unavailable"_s, u"Unavailable"_s}, {u"idle"_s, u"Idle"_s},
        {u"paused"_s, u"Paused"_s},           {u"Running"_s, u"Running"_s},
        {u"SLOW start"_s, u"Slow Start"_s},
    };
    for (const auto &[state, label] : cases)
        EXPECT_EQ(EngineStat{.state = state}.stateLabel(), label) << state.toStdString();
}

TEST(ProjectSettingsStore, DisplayNameRule)
{
    // Trimming comes before the comparison, so the padded " workspace_abc \n" is still caught as a
    // raw identifier. The prefix counts only at the start, which is why "My workspace_x" keeps its
    // text.
    const std::pair<QString, QString> cases[] = {
        {u"   "_s, u"Project"_s},
        {u"ws_9"_s, u"Project"_s},
        {u" workspace_abc \n"_s, u"Project"_s},
        {u"\n  Demo  "_s, u"Demo"_s},
        {u"My workspace_x"_s, u"My workspace_x"_s},
    };
    for (const auto &[given, shown] : cases)
        EXPECT_EQ(ProjectSettingsStore::resolvedDisplayName(given, u"ws_9"_s), shown) << given.toStdString();
}

struct SettingsFixture : ::testing::Test {
    // The store shares this object, so a test can change a name or an error even after the store
    // is built, and the next call sees it.
    std::shared_ptr<DelayedWorkspacesService> service =
        std::make_shared<DelayedWorkspacesService>(WorkspacesFixtures::list().data, AddRepoFixtures::connected(),
                                                   AddRepoFixtures::installations(), AddRepoFixtures::repos());
};

TEST_F(SettingsFixture, LoadShowsTheFetchedNameTrimmedAndBothEngines)
{
    service->workspaces[0].displayName = u"  workspace_raw "_s;
    ProjectSettingsStore store(u"ws_fixture_1"_s, u"Shown"_s, service);
    runTask(store.load());
    EXPECT_EQ(store.phase().kind, Kind::ready);
    // The fetched name is only trimmed, never replaced by "Project".
    EXPECT_EQ(store.displayName(), u"workspace_raw"_s);
    ASSERT_TRUE(store.snapshot());
    EXPECT_EQ(store.snapshot()->workspaceId, u"ws_fixture_1"_s);
    EXPECT_EQ(
        store.snapshot()->trabex,
        (EngineStat{.state = u"available"_s, .processed = 12, .total = 48, .updatedAt = u"2026-07-13T12:00:00Z"_s}));
    EXPECT_EQ(store.snapshot()->mnemra,
              (EngineStat{.state = u"available"_s, .processed = 3, .updatedAt = u"2026-07-13T12:00:00Z"_s}));
}

TEST_F(SettingsFixture, ABlankFetchedNameOrAFailedFetchKeepsTheName)
{
    service->workspaces[0].displayName = u"   "_s;
    ProjectSettingsStore store(u"ws_fixture_1"_s, u"Shown"_s, service);
    runTask(store.load());
    EXPECT_EQ(store.displayName(), u"Shown"_s);
    // The same store loads again with the list failing. Its phase must still be ready, because the
    // name is optional to a load and the status is not.
    service->listError = std::make_exception_ptr(VexlorAPIError(u"forbidden"_s, u"no"_s, 403));
    runTask(store.load());
    EXPECT_EQ(store.displayName(), u"Shown"_s);
    EXPECT_EQ(store.phase().kind, Kind::ready);
}

TEST_F(SettingsFixture, FailedStatusShowsTheMessageOrTheCodeAndKeepsTheSnapshot)
{
    struct FailingStatus : DelayedWorkspacesService {
        using DelayedWorkspacesService::DelayedWorkspacesService;
        // Null at first, so the first load succeeds and leaves a snapshot for the later failures
        // to preserve.
        std::exception_ptr failure;
        QCoro::Task<MemoryStatus> workspaceMemoryStatus(QString id) override
        {
            // Thrown inside the coroutine body, the exception is kept in the task and reaches the
            // store at its co_await, not at the call.
            if (failure)
                std::rethrow_exception(failure);
            co_return co_await DelayedWorkspacesService::workspaceMemoryStatus(std::move(id));
        }
    };
    auto failing = std::make_shared<FailingStatus>(WorkspacesFixtures::list().data, AddRepoFixtures::connected(),
                                                   AddRepoFixtures::installations(), AddRepoFixtures::repos());
    ProjectSettingsStore store(u"ws_fixture_1"_s, u"Shown"_s, failing);
    runTask(store.load());
    const auto snapshot = store.snapshot();

    // A message is shown as it is, an empty one gives way to the code, and an exception of another
    // type gets a fixed sentence, so "boom" never reaches the user.
    const std::pair<std::exception_ptr, QString> cases[] = {
        {std::make_exception_ptr(VexlorAPIError(u"not_found"_s, u""_s, 404)), u"not_found"_s},
        {std::make_exception_ptr(VexlorAPIError(u"forbidden"_s, u"Token expired"_s, 403)), u"Token expired"_s},
        {std::make_exception_ptr(std::runtime_error("boom")), u"Something went wrong."_s},
    };
    for (const auto &[failure, text] : cases) {
        failing->failure = failure;
        runTask(store.load());
        EXPECT_EQ(store.phase(), ProjectSettingsPhase::error(text));
        EXPECT_EQ(store.snapshot(), snapshot);
    }
}

TEST_F(SettingsFixture, ArchiveRunsOnceAtATimeAndTellsItsOwner)
{
    ProjectSettingsStore store(u"ws_fixture_1"_s, u"Shown"_s, service);
    int archived = 0;
    QObject::connect(&store, &ProjectSettingsStore::archived, [&] { ++archived; });
    service->delay = 20ms;
    // A QCoro task starts running when it is called. The delay holds this one at the delete, so
    // the archiving flag is already set and the second call below meets an archive under way.
    auto first = store.archive();
    EXPECT_TRUE(store.isArchiving());
    runTask(store.archive());
    runTask(std::move(first));
    EXPECT_EQ(service->deleteCalls, 1);
    EXPECT_EQ(archived, 1);
    EXPECT_EQ(store.phase().kind, Kind::archived);
    EXPECT_FALSE(store.isArchiving());
}

TEST_F(SettingsFixture, FailedArchiveKeepsThePhaseAndShowsTheError)
{
    ProjectSettingsStore store(u"ws_fixture_1"_s, u"Shown"_s, service);
    service->deleteError = std::make_exception_ptr(VexlorAPIError(u"conflict"_s, u"Busy"_s, 409));
    runTask(store.archive());
    EXPECT_EQ(store.archiveError(), u"Busy"_s);
    // The store was never loaded, so idle is the phase from before the attempt. The failure is
    // reported through archiveError alone.
    EXPECT_EQ(store.phase().kind, Kind::idle);
    EXPECT_FALSE(store.isArchiving());
}

} // namespace
