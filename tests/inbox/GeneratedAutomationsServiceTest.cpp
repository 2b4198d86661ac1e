/*
 * Checks how the automations service turns its calls into requests and the replies into list
 * items, runs and names. A test queues an encoded reply or an error on the recording transport,
 * runs one service call, then compares the result and the last recorded request. The reply has to
 * be queued before the call that uses it. The helpers at the top build a matching pair, the
 * automation as sent by the server and the item expected from it, plus a draft that differs from
 * both on purpose-relevant fields such as time zone and enabled state.
 */
#include "VexlorOS/inbox/GeneratedAutomationsService.h"

#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/model/AutomationTypes.h"
#include "VexlorOS/model/ContextTypes.h"
#include "VexlorOS/model/WorkspaceTypes.h"
#include "tests/support/RecordingTransport.h"
#include "tests/support/RunTask.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace vexlor;
using vexlor::test::RecordingTransport;
using vexlor::test::runTask;

namespace {

// Accepts upper-case hex digits only, so a key with a lower-case UUID fails the match.
const QString uuidPattern = u"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"_s;

// Anchors the pattern at both ends, so a fixed key such as auto-del-auto_1 does not match if a
// suffix follows it. A missing key counts as no match rather than an error.
bool matches(const QString &pattern, const std::optional<QString> &text)
{
    return text && QRegularExpression(u"^"_s + pattern + u"$"_s).match(*text).hasMatch();
}

// The server's side of the pair; its values must stay in step with expectedItem, which repeats
// them as literals.
Automation automation(const QString &id, AutomationModelBinding model = AutomationModelBinding::inherit(true))
{
    Automation value;
    value.id = id;
    value.workspaceId = u"ws_demo"_s;
    value.name = u"Morning docs"_s;
    value.cron = u"0 9 * * 1-5"_s;
    value.timezone = u"America/New_York"_s;
    value.prompt = u"Summarize."_s;
    value.enabled = true;
    value.model = std::move(model);
    value.createdAt = u"2026-07-01T00:00:00.000Z"_s;
    value.updatedAt = u"2026-07-02T00:00:00.000Z"_s;
    return value;
}

// The item the adapter makes of `automation(id)`: no next run and no last run, ever.
AutomationListItem expectedItem(const QString &id,
                                AutomationModelPolicy model = AutomationModelPolicy::inheritDefault())
{
    // The schedule text is derived from cron and time zone: minute 0, hour 9 and days 1-5 become
    // "Every weekday at 9:00 AM", and America/New_York becomes "(Eastern)".
    return AutomationListItem{id,
                              u"ws_demo"_s,
                              u"Morning docs"_s,
                              u"0 9 * * 1-5"_s,
                              u"America/New_York"_s,
                              u"Every weekday at 9:00 AM (Eastern)"_s,
                              u"Summarize."_s,
                              std::move(model),
                              true,
                              std::nullopt,
                              std::nullopt,
                              std::nullopt,
                              u"2026-07-01T00:00:00.000Z"_s,
                              u"2026-07-02T00:00:00.000Z"_s};
}

// Uses UTC and enabled = false where automation() has New York and true. An item built from the
// draft instead of the reply would therefore not equal expectedItem.
AutomationEditorDraft draft(std::optional<QString> id, AutomationModelPolicy model)
{
    AutomationEditorDraft value;
    value.id = std::move(id);
    value.workspaceId = u"ws_demo"_s;
    value.name = u"Morning docs"_s;
    value.prompt = u"Summarize."_s;
    value.cron = u"0 9 * * 1-5"_s;
    value.timeZone = u"UTC"_s;
    value.model = std::move(model);
    value.enabled = false;
    return value;
}

// The service's client and the test share one recording transport. The member order matters: fake
// is initialised first because the initialiser of service uses it. GoogleTest builds a new fixture
// for each test, so call counts start afresh.
struct GeneratedAutomationsServiceTest : ::testing::Test {
    std::shared_ptr<RecordingTransport> fake = std::make_shared<RecordingTransport>();
    GeneratedAutomationsService service{VexlorGeneratedClient(fake)};

    // Returns a copy of the request recorded last, so it has to be read before the next service
    // call if that call sends something.
    VexlorRequest lastRequest() const { return fake->lastCall().request; }
};

TEST_F(GeneratedAutomationsServiceTest, ListReadsTheFirstPageInOrder)
{
    AutomationList page;
    // The ids are in the order b, a, so a result sorted by id would fail. The bindings
    // inherit(true) and inherit(false) both map to the same inheritDefault policy; the second is
    // covered here, the first by the other tests.
    page.data = {automation(u"b"_s, AutomationModelBinding::explicitModel(ModelRef{u"m"_s, u"p"_s, u"v"_s})),
                 automation(u"a"_s, AutomationModelBinding::inherit(false))};
    // Offers a further page, so the call count at the end can show that one list call makes one
    // request.
    page.cursor.next = u"more"_s;
    fake->enqueue(encodeJSON(page));
    const std::vector<AutomationListItem> expected{
        expectedItem(u"b"_s, AutomationModelPolicy::explicitModel(ModelRef{u"m"_s, u"p"_s, u"v"_s})),
        expectedItem(u"a"_s)};
    EXPECT_EQ(runTask(service.list(u"ws_demo"_s)), expected);
    EXPECT_EQ(lastRequest().method, u"GET"_s);
    EXPECT_EQ(lastRequest().path, u"/automations"_s);
    EXPECT_EQ(lastRequest().query, (VexlorQuery{{u"limit"_s, u"100"_s}, {u"workspaceId"_s, u"ws_demo"_s}}));
    EXPECT_EQ(lastRequest().auth, VexlorAuthRequirement::deployment);

    fake->enqueue(encodeJSON(page));
    runTask(service.list(std::nullopt));
    // Without a project the workspaceId parameter is left out altogether, not sent empty.
    EXPECT_EQ(lastRequest().query, (VexlorQuery{{u"limit"_s, u"100"_s}}));
    EXPECT_EQ(fake->callCount(), 2u); // the "next" cursor was not followed
}

TEST_F(GeneratedAutomationsServiceTest, GetMapsTheAutomation)
{
    fake->enqueue(encodeJSON(automation(u"auto_1"_s)));
    EXPECT_EQ(runTask(service.get(u"auto_1"_s)), expectedItem(u"auto_1"_s));
    EXPECT_EQ(lastRequest().method, u"GET"_s);
    EXPECT_EQ(lastRequest().path, u"/automations/auto_1"_s);
    // A read carries no idempotency key, in contrast to the changing calls tested below.
    EXPECT_EQ(lastRequest().idempotencyKey, std::nullopt);
}

// The default model travels as the inherit binding; the draft's id is not sent; every create is new.
TEST_F(GeneratedAutomationsServiceTest, CreateSendsTheDraftWithAFreshKey)
{
    std::vector<std::optional<QString>> keys;
    // Two identical drafts are sent so that their keys can be compared; only the UUID part may
    // differ.
    for (int i = 0; i < 2; ++i) {
        fake->enqueue(encodeJSON(automation(u"auto_new"_s)));
        // The expected item has the reply's time zone and enabled state, not the draft's, which
        // shows that the result is read from the server's answer.
        EXPECT_EQ(runTask(service.create(draft(u"ignored"_s, AutomationModelPolicy::inheritDefault()))),
                  expectedItem(u"auto_new"_s));
        EXPECT_EQ(lastRequest().method, u"POST"_s);
        EXPECT_EQ(lastRequest().path, u"/automations"_s);
        // Compared byte for byte, so the order of the JSON keys is part of the expectation as well
        // as their values.
        EXPECT_EQ(
            lastRequest().jsonBody,
            QByteArray(R"({"cron":"0 9 * * 1-5","enabled":false,"model":{"kind":"inherit","inheritDefault":true},)"
                       R"("name":"Morning docs","prompt":"Summarize.","timezone":"UTC","workspaceId":"ws_demo"})"));
        EXPECT_TRUE(matches(u"auto-create-"_s + uuidPattern, lastRequest().idempotencyKey));
        keys.push_back(lastRequest().idempotencyKey);
    }
    EXPECT_NE(keys[0], keys[1]);
}

// Every field but the project is sent; an explicit model travels with its variant.
TEST_F(GeneratedAutomationsServiceTest, UpdatePatchesEverythingButTheProject)
{
    const AutomationModelPolicy chosen = AutomationModelPolicy::explicitModel(ModelRef{u"m"_s, u"p"_s, u"v"_s});
    fake->enqueue(encodeJSON(automation(u"auto_1"_s)));
    // The draft's id picks the path and goes into the key, but does not appear in the body. As
    // with create, the returned item reflects the reply.
    EXPECT_EQ(runTask(service.update(draft(u"auto_1"_s, chosen))), expectedItem(u"auto_1"_s));
    EXPECT_EQ(lastRequest().method, u"PATCH"_s);
    EXPECT_EQ(lastRequest().path, u"/automations/auto_1"_s);
    EXPECT_EQ(lastRequest().jsonBody,
              QByteArray(R"({"cron":"0 9 * * 1-5","enabled":false,)"
                         R"("model":{"kind":"explicit","model":{"modelID":"m","providerID":"p","variant":"v"}},)"
                         R"("name":"Morning docs","prompt":"Summarize.","timezone":"UTC"})"));
    EXPECT_TRUE(matches(u"auto-patch-auto_1-"_s + uuidPattern, lastRequest().idempotencyKey));

    // Without an id nothing is sent.
    try {
        runTask(service.update(draft(std::nullopt, chosen)));
        ADD_FAILURE() << "update without an id succeeded";
    } catch (const AutomationsStoreError &error) {
        EXPECT_EQ(error, AutomationsStoreError::notFound());
    }
    // The count stays at the one successful update, so the missing id is caught before the
    // transport is reached.
    EXPECT_EQ(fake->callCount(), 1u);
}

// Enabling, disabling and deleting repeat the same key for one automation; duplicating and
// running make a new one each time.
TEST_F(GeneratedAutomationsServiceTest, ActionRoutesAndKeys)
{
    // One action to run twice. The call member is a function rather than a task, because each
    // round needs a new task. A row with fresh set expects two different keys.
    struct Row {
        const char *name;
        std::function<QCoro::Task<>()> call;
        QByteArray answer;
        QString method;
        QString path;
        QString keyPattern;
        bool fresh;
    };
    AutomationRun run;
    run.id = u"run_1"_s;
    run.automationId = u"auto_1"_s;
    run.status = AutomationRunStatus::running;
    const QByteArray automationBody = encodeJSON(automation(u"auto_1"_s));
    // These lambdas are coroutines, and their captures live in the closure, not in the coroutine
    // frame. The vector keeps the closures alive until runTask has finished with each task.
    const std::vector<Row> rows{
        {"enable", [&]() -> QCoro::Task<> { co_await service.setEnabled(u"auto_1"_s, true); }, automationBody,
         u"POST"_s, u"/automations/auto_1/enable"_s, u"auto-enable-auto_1"_s, false},
        {"disable", [&]() -> QCoro::Task<> { co_await service.setEnabled(u"auto_1"_s, false); }, automationBody,
         u"POST"_s, u"/automations/auto_1/disable"_s, u"auto-disable-auto_1"_s, false},
        {"delete", [&]() -> QCoro::Task<> { co_await service.deleteAutomation(u"auto_1"_s); }, QByteArray(),
         u"DELETE"_s, u"/automations/auto_1"_s, u"auto-del-auto_1"_s, false},
        {"duplicate", [&]() -> QCoro::Task<> { co_await service.duplicate(u"auto_1"_s); }, automationBody, u"POST"_s,
         u"/automations/auto_1/duplicate"_s, u"auto-dup-auto_1-"_s + uuidPattern, true},
        {"run", [&]() -> QCoro::Task<> { co_await service.runNow(u"auto_1"_s); }, encodeJSON(run), u"POST"_s,
         u"/automations/auto_1/run"_s, u"auto-run-auto_1-"_s + uuidPattern, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::optional<QString>> keys;
        for (int i = 0; i < 2; ++i) {
            fake->enqueue(row.answer);
            runTask(row.call());
            EXPECT_EQ(lastRequest().method, row.method);
            EXPECT_EQ(lastRequest().path, row.path);
            // None of these actions sends a body, the POST ones included; path and key say
            // everything.
            EXPECT_EQ(lastRequest().jsonBody, std::nullopt);
            EXPECT_TRUE(matches(row.keyPattern, lastRequest().idempotencyKey))
                << lastRequest().idempotencyKey.value_or(u"(none)"_s).toStdString();
            keys.push_back(lastRequest().idempotencyKey);
        }
        // For enable both rounds send auto-enable-auto_1, so the comparison gives false; for run
        // the two UUIDs differ, so it gives true.
        EXPECT_EQ(keys[0] != keys[1], row.fresh);
    }
}

TEST_F(GeneratedAutomationsServiceTest, RunsAreMappedFromTheFirstPage)
{
    AutomationRun run;
    run.id = u"run_1"_s;
    run.automationId = u"auto_1"_s;
    run.status = AutomationRunStatus::failed;
    run.errorCode = ErrorCode::conflict;
    run.errorMessage = u"API key required"_s;
    run.occurrenceKey = u"occ"_s;
    run.createdAt = u"c"_s;
    run.updatedAt = u"u"_s;
    // The error message is carried over word for word, while the error code and occurrence key
    // have no entry here. The times "c" and "u" are not real dates, so they must pass through as
    // plain text without being parsed.
    const AutomationRunItem expected{u"run_1"_s,   u"auto_1"_s,  AutomationRunStatus::failed,
                                     std::nullopt, std::nullopt, u"API key required"_s,
                                     u"c"_s,       u"u"_s};

    fake->enqueue(encodeJSON(run));
    EXPECT_EQ(runTask(service.runNow(u"auto_1"_s)), expected);

    AutomationRunList page;
    page.data = {run, run};
    // A different id on the second run lets the test see that the order of the page is kept.
    page.data[1].id = u"run_0"_s;
    page.cursor.next = u"more"_s;
    fake->enqueue(encodeJSON(page));
    const std::vector<AutomationRunItem> runs = runTask(service.listRuns(u"auto_1"_s));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], expected);
    EXPECT_EQ(runs[1].id, u"run_0"_s);
    EXPECT_EQ(lastRequest().method, u"GET"_s);
    EXPECT_EQ(lastRequest().path, u"/automations/auto_1/runs"_s);
    EXPECT_EQ(lastRequest().query, (VexlorQuery{{u"limit"_s, u"50"_s}}));
    // One request for runNow and one for listRuns: the next cursor of the run page was not
    // followed. Note that runs are asked for 50 at a time, automations and workspaces 100.
    EXPECT_EQ(fake->callCount(), 2u);
}

TEST_F(GeneratedAutomationsServiceTest, CatalogAndProjectNames)
{
    CatalogList catalog;
    catalog.data.resize(2);
    catalog.data[0].modelID = u"one"_s;
    catalog.data[1].modelID = u"two"_s;
    catalog.order = u"recommended"_s;
    fake->enqueue(encodeJSON(catalog));
    // Only the entries are returned, in the order received; the catalog's own order field is not
    // part of the result.
    EXPECT_EQ(runTask(service.modelCatalog()), catalog.data);
    EXPECT_EQ(lastRequest().path, u"/models"_s);
    // The catalog is asked for with the model key, whereas listing automations uses the deployment
    // requirement.
    EXPECT_EQ(lastRequest().auth, VexlorAuthRequirement::modelKey);

    WorkspaceList workspaces;
    workspaces.data.resize(3);
    workspaces.data[0].id = u"ws_1"_s;
    workspaces.data[0].displayName = u"First"_s;
    workspaces.data[1].id = u"ws_2"_s;
    workspaces.data[1].displayName = u"Second"_s;
    // Repeats the id ws_1 under another name. The later entry wins, so three workspaces give two
    // names and ws_1 ends as "First, renamed".
    workspaces.data[2].id = u"ws_1"_s;
    workspaces.data[2].displayName = u"First, renamed"_s;
    workspaces.cursor.next = u"more"_s;
    fake->enqueue(encodeJSON(workspaces));
    EXPECT_EQ(runTask(service.workspaceNames()),
              (AutomationWorkspaceNames{{u"ws_1"_s, u"First, renamed"_s}, {u"ws_2"_s, u"Second"_s}}));
    EXPECT_EQ(lastRequest().path, u"/workspaces"_s);
    EXPECT_EQ(lastRequest().query, (VexlorQuery{{u"limit"_s, u"100"_s}}));
    EXPECT_EQ(fake->callCount(), 2u);
}

// Every operation lets the transport's failure through as it was thrown.
TEST_F(GeneratedAutomationsServiceTest, FailuresReachTheCallerUnchanged)
{
    const VexlorAPIError notFound(u"not_found"_s, u"Automation not found"_s, 404, u"req-9"_s);
    // Has an id because update throws its own error without one and would not reach the queued
    // failure.
    const AutomationEditorDraft existing = draft(u"auto_1"_s, AutomationModelPolicy::inheritDefault());
    const std::vector<std::pair<const char *, std::function<QCoro::Task<>()>>> operations{
        {"list", [&]() -> QCoro::Task<> { co_await service.list(std::nullopt); }},
        {"get", [&]() -> QCoro::Task<> { co_await service.get(u"auto_1"_s); }},
        {"create", [&]() -> QCoro::Task<> { co_await service.create(existing); }},
        {"update", [&]() -> QCoro::Task<> { co_await service.update(existing); }},
        {"enable", [&]() -> QCoro::Task<> { co_await service.setEnabled(u"auto_1"_s, true); }},
        {"duplicate", [&]() -> QCoro::Task<> { co_await service.duplicate(u"auto_1"_s); }},
        {"delete", [&]() -> QCoro::Task<> { co_await service.deleteAutomation(u"auto_1"_s); }},
        {"run", [&]() -> QCoro::Task<> { co_await service.runNow(u"auto_1"_s); }},
        {"runs", [&]() -> QCoro::Task<> { co_await service.listRuns(u"auto_1"_s); }},
        {"catalog", [&]() -> QCoro::Task<> { co_await service.modelCatalog(); }},
        {"names", [&]() -> QCoro::Task<> { co_await service.workspaceNames(); }},
    };
    for (const auto &[name, operation] : operations) {
        SCOPED_TRACE(name);
        // Queues one failure for each operation, just before the call that is to receive it.
        fake->enqueueError(notFound);
        try {
            runTask(operation());
            // ADD_FAILURE does not leave the test, so the remaining operations are still tried
            // after one of them fails.
            ADD_FAILURE() << "succeeded";
        } catch (const VexlorAPIError &error) {
            // Compares the whole error, not just its code, so a service that wrapped or rebuilt it
            // with other contents would be noticed.
            EXPECT_EQ(error, notFound);
        }
    }
}

} // namespace
