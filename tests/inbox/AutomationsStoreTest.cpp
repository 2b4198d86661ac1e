/*
 * Checks how a store starts, loads its list, opens the editor and looks up project names, and how
 * the feature makes stores and sorts items. The tests script a service, run one store method and
 * compare the store's state with the answers. Many change the answers between two calls, so that
 * kept state and replaced state can be told apart. Tests that hold a call must open the gate
 * before they wait for its task, or the task can't end.
 */
#include "VexlorOS/inbox/AutomationSchedulePreset.h"
#include "VexlorOS/inbox/AutomationTimeZones.h"
#include "VexlorOS/inbox/AutomationsFeature.h"
#include "tests/inbox/AutomationStoreTestSupport.h"
#include "tests/inbox/AutomationTestZone.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

std::exception_ptr apiFailure()
{
    return std::make_exception_ptr(VexlorAPIError(u"internal"_s, u"secret server detail"_s, 500));
}

struct AutomationsStoreTest : ::testing::Test, AutomationStoreRig {};

TEST_F(AutomationsStoreTest, StartsWithTheDefaultDraftOfItsScope)
{
    const auto all = makeStore();
    EXPECT_TRUE(all->isAllProjects());
    EXPECT_EQ(all->workspaceFilterName(), std::nullopt);
    // Built field by field and not through defaultDraft, so a changed default is noticed here.
    AutomationEditorDraft expected;
    expected.workspaceId = u""_s;
    expected.cron = u"0 9 * * 1-5"_s;
    // Asked for at run time, because the zone depends on the machine that runs the test.
    expected.timeZone = AutomationTimeZones::currentIdentifier();
    expected.model = AutomationModelPolicy::inheritDefault();
    expected.enabled = true;
    EXPECT_EQ(all->draft(), expected);
    EXPECT_TRUE(all->items().empty());
    EXPECT_FALSE(all->isLoading());
    EXPECT_EQ(all->errorMessage(), std::nullopt);

    const auto scoped = makeStore(u"ws_demo"_s);
    EXPECT_FALSE(scoped->isAllProjects());
    EXPECT_EQ(scoped->draft().workspaceId, u"ws_demo"_s);
    // The project's id stands for its name until the names are loaded.
    EXPECT_EQ(scoped->workspaceFilterName(), u"ws_demo"_s);

    // A draft passed in takes the place of the default one for the scope.
    const auto given = makeStore(u"ws_demo"_s, validDraft());
    EXPECT_EQ(given->draft(), validDraft());
    EXPECT_TRUE(service->calls.isEmpty()); // constructing calls nothing
}

TEST_F(AutomationsStoreTest, LoadFillsItemsCatalogAndNamesForItsProject)
{
    const auto store = makeStore(u"ws_demo"_s);
    // Counting the signals also catches a flag that is switched more often than once each way,
    // which its final value would not show.
    int loadingChanges = 0;
    QObject::connect(store.get(), &AutomationsStore::isLoadingChanged, [&loadingChanges] { ++loadingChanges; });
    runTask(store->load());
    EXPECT_TRUE(service->calls.contains(u"list(ws_demo)"_s));
    EXPECT_EQ(store->items(), service->listResult);
    EXPECT_EQ(store->catalog(), service->catalogResult);
    EXPECT_EQ(store->workspaceNames(), service->namesResult);
    EXPECT_EQ(store->workspaceFilterName(), u"Demo"_s);
    EXPECT_FALSE(store->isLoading());
    EXPECT_EQ(loadingChanges, 2); // on, then off

    const auto all = makeStore();
    runTask(all->load());
    EXPECT_TRUE(service->calls.contains(u"list(-)"_s));
}

TEST_F(AutomationsStoreTest, AFailedListKeepsEverythingAndSaysSo)
{
    const auto store = makeStore();
    runTask(store->load());
    // These are copies, so they keep the state of the first load whatever the store does next.
    const auto items = store->items();
    const auto catalog = store->catalog();
    const auto names = store->workspaceNames();

    // All three answers change before the failing load. If any were applied, the comparisons with
    // the copies would fail.
    service->listResult = {automationItem(u"auto_2"_s, u"Other"_s)};
    service->catalogResult = {};
    service->namesResult = {{u"ws_new"_s, u"New"_s}};
    service->failures[u"list"_s] = apiFailure();
    runTask(store->load());
    EXPECT_EQ(store->items(), items);
    EXPECT_EQ(store->catalog(), catalog);
    EXPECT_EQ(store->workspaceNames(), names);
    EXPECT_EQ(store->errorMessage(), u"Could not load automations"_s);
    EXPECT_FALSE(store->isLoading());
    // The two other fetches still ran to their end.
    EXPECT_EQ(service->count(u"modelCatalog"_s), 2);
    EXPECT_EQ(service->count(u"workspaceNames"_s), 2);

    // A failed catalog: the list is already replaced, the names are not.
    service->failures.clear();
    // Results are applied in the order list, catalog, names, and a failure stops there without
    // undoing earlier steps. Here the items become auto_2 while catalog and names keep their
    // values from the first load.
    service->failures[u"modelCatalog"_s] = apiFailure();
    runTask(store->load());
    EXPECT_EQ(store->items(), service->listResult);
    EXPECT_EQ(store->catalog(), catalog);
    EXPECT_EQ(store->workspaceNames(), names);
    EXPECT_EQ(store->errorMessage(), u"Could not load automations"_s);

    // Failed names are silent, and a good load clears the earlier failure.
    service->failures.clear();
    // The names are optional: without them the store keeps the old ones and the load still counts
    // as good.
    service->failures[u"workspaceNames"_s] = apiFailure();
    runTask(store->load());
    EXPECT_EQ(store->catalog(), service->catalogResult);
    EXPECT_EQ(store->workspaceNames(), names);
    EXPECT_EQ(store->errorMessage(), std::nullopt);
}

// The three fetches run side by side; whatever order they end in, their results land in order.
TEST_F(AutomationsStoreTest, LoadStartsAllThreeFetchesAtOnce)
{
    const auto store = makeStore();
    // Only the list is held. The catalog can answer at once, so its absence below shows that the
    // store waits for the list before applying it.
    service->held = {u"list"_s};
    auto loading = store->load();
    // All three calls are on record while the list is still held, so none of them waited for
    // another.
    EXPECT_EQ(service->calls, (QStringList{u"list(-)"_s, u"modelCatalog()"_s, u"workspaceNames()"_s}));
    EXPECT_TRUE(store->isLoading());
    EXPECT_TRUE(store->catalog().empty()); // not applied before the list
    service->gate->open();
    runTask(std::move(loading));
    EXPECT_EQ(store->items(), service->listResult);
    EXPECT_EQ(store->catalog(), service->catalogResult);
}

TEST_F(AutomationsStoreTest, OpenEditorFillsTheDraftAndRunsOfAnAutomation)
{
    // Disabled and in another project, unlike a default draft, so a field that was not taken over
    // from the item would show.
    AutomationListItem stored = automationItem(u"auto_1"_s, u"Morning docs"_s, false, u"ws_other"_s);
    stored.model = AutomationModelPolicy::explicitModel(ModelRef{u"m"_s, u"p"_s, std::nullopt});
    service->itemsById[u"auto_1"_s] = stored;
    service->runsResult = {automationRun(u"run_1"_s, AutomationRunStatus::succeeded)};
    const auto store = makeStore();
    runTask(store->openEditor(u"auto_1"_s));

    // The values follow the order in which the draft declares its fields, so reordering or adding
    // fields there means changing this list. The last one is the enabled flag.
    const AutomationEditorDraft expected{u"auto_1"_s, u"ws_other"_s,   stored.name,  stored.prompt,
                                         stored.cron, stored.timeZone, stored.model, false};
    EXPECT_EQ(store->draft(), expected);
    EXPECT_EQ(store->runs(), service->runsResult);
    EXPECT_EQ(store->catalog(), service->catalogResult);
    EXPECT_EQ(store->workspaceNames(), service->namesResult);
    // The whole record is compared: the automation is read before its runs, and opening the editor
    // doesn't ask for the list.
    EXPECT_EQ(service->calls,
              (QStringList{u"get(auto_1)"_s, u"listRuns(auto_1)"_s, u"modelCatalog()"_s, u"workspaceNames()"_s}));

    // Opening a new automation afterwards starts over.
    runTask(store->openEditor(std::nullopt));
    EXPECT_EQ(store->draft(), AutomationsStore::defaultDraft(std::nullopt));
    EXPECT_TRUE(store->runs().empty());
}

TEST_F(AutomationsStoreTest, OpenEditorFailures)
{
    service->itemsById[u"auto_1"_s] = automationItem(u"auto_1"_s, u"Morning docs"_s);
    const auto store = makeStore(u"ws_demo"_s, validDraft());
    const std::vector<AutomationRunItem> earlierRuns{automationRun(u"run_0"_s, AutomationRunStatus::failed)};
    // There must be runs to begin with, or it could not be seen later that a failure keeps them.
    service->runsResult = earlierRuns;
    runTask(store->openEditor(u"auto_1"_s));
    ASSERT_EQ(store->runs(), earlierRuns);
    const AutomationEditorDraft opened = store->draft();

    // Unknown automation: the draft stays, the pickers are still filled.
    service->catalogResult = {catalogEntry(u"other-model"_s)};
    runTask(store->openEditor(u"auto_missing"_s));
    EXPECT_EQ(store->errorMessage(), u"Could not open automation"_s);
    EXPECT_EQ(store->draft(), opened);
    EXPECT_EQ(store->catalog(), service->catalogResult);

    // Runs that cannot be read: the draft is already the automation, the runs stay.
    service->itemsById[u"auto_2"_s] = automationItem(u"auto_2"_s, u"Second"_s);
    service->runsResult = {};
    // The lookup of auto_2 succeeds and only its history fails, which separates the two steps: the
    // draft is replaced before the runs are read.
    service->failures[u"listRuns"_s] = apiFailure();
    runTask(store->openEditor(u"auto_2"_s));
    EXPECT_EQ(store->draft().id, u"auto_2"_s);
    EXPECT_EQ(store->runs(), earlierRuns);
    EXPECT_EQ(store->errorMessage(), u"Could not open automation"_s);

    // A new automation clears the error; failing pickers keep what they had, silently.
    service->failures = {{u"modelCatalog"_s, apiFailure()}, {u"workspaceNames"_s, apiFailure()}};
    const auto catalog = store->catalog();
    runTask(store->openEditor(std::nullopt));
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    // The project comes from the store's filter, not from the automation opened before.
    EXPECT_EQ(store->draft().workspaceId, u"ws_demo"_s);
    EXPECT_EQ(store->catalog(), catalog);
}

// A new draft takes the zone the system has at that moment, not the one it had at construction.
TEST_F(AutomationsStoreTest, TheDefaultDraftReadsTheCurrentZoneEachTime)
{
    // The two zone objects nest. The later one is destroyed first and puts Tokyo back, then this
    // one restores the zone from before the test, so they must end in reverse order.
    const ScopedSystemZone tokyo("Asia/Tokyo");
    const auto store = makeStore(u"ws_demo"_s);
    EXPECT_EQ(store->draft().timeZone, u"Asia/Tokyo"_s);
    const ScopedSystemZone newYork("America/New_York");
    runTask(store->openEditor(std::nullopt));
    EXPECT_EQ(store->draft().timeZone, u"America/New_York"_s);
}

TEST_F(AutomationsStoreTest, WorkspaceNamesAreLookedUpTrimmed)
{
    const auto store = makeStore();
    runTask(store->load());
    // A known id gives its name, an unknown one is shown trimmed, and a blank one becomes
    // "Project".
    const std::vector<std::pair<QString, QString>> rows{
        {u"ws_demo"_s, u"Demo"_s},  {u"  ws_demo\n"_s, u"Demo"_s}, {u" ws_unknown "_s, u"ws_unknown"_s},
        {u" \t\n"_s, u"Project"_s}, {u""_s, u"Project"_s},
    };
    for (const auto &[id, name] : rows)
        EXPECT_EQ(store->workspaceName(id), name) << id.toStdString();
}

// A store that goes while its fetches are out ends quietly; the fetches still run to their end.
TEST_F(AutomationsStoreTest, DestroyedWhileLoading)
{
    auto store = makeStore();
    service->held = {u"list"_s, u"modelCatalog"_s};
    // The test owns this task, so it can still be finished after the store is gone.
    auto loading = store->load();
    store.reset();
    // The rig holds the service too, so the gate outlives the store.
    service->gate->open();
    runTask(std::move(loading));
    EXPECT_EQ(service->count(u"workspaceNames"_s), 1);
}

TEST(AutomationsFeatureTest, EveryStoreIsNewAndSharesTheService)
{
    auto service = std::make_shared<ScriptedAutomationsService>();
    const AutomationsFeature feature{service};
    const auto first = feature.makeStore(u"ws_demo"_s);
    const auto second = feature.makeStore(std::nullopt);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->service(), service);
    EXPECT_EQ(second->service(), service);
    EXPECT_EQ(first->workspaceFilter(), u"ws_demo"_s);
    EXPECT_EQ(first->draft(), AutomationsStore::defaultDraft(u"ws_demo"_s));
    EXPECT_TRUE(second->isAllProjects());
}

TEST(AutomationsFeatureTest, SortByNameIgnoresLetterCase)
{
    // The mixed capitals matter: a plain comparison puts capital letters first and would give
    // Morning, Other, alpha, nightly.
    std::vector<AutomationListItem> items{
        automationItem(u"a"_s, u"nightly scan"_s), automationItem(u"b"_s, u"Other project ping"_s),
        automationItem(u"c"_s, u"Morning docs"_s), automationItem(u"d"_s, u"alpha"_s)};
    AutomationsFeature::sortByName(items);
    QStringList names;
    for (const AutomationListItem &item : items)
        names.append(item.name);
    EXPECT_EQ(names, (QStringList{u"alpha"_s, u"Morning docs"_s, u"nightly scan"_s, u"Other project ping"_s}));
}

} // namespace
