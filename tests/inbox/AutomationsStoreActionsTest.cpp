/*
 * Checks what a store does when it validates, saves, switches, duplicates, deletes or runs an
 * automation. The fixture tests set answers, failures or holds on the scripted service, run an
 * action, then read the store's announcement, error and draft along with the calls the service
 * recorded. Shown texts are compared word for word, so rewording one in the store means changing
 * it here as well. The two validation tests call static functions and need neither store nor
 * service.
 */
#include "tests/inbox/AutomationStoreTestSupport.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

std::exception_ptr apiError(const QString &code, const QString &message)
{
    // Errors made here share one status, so the rows that use them differ only in code and
    // message.
    return std::make_exception_ptr(VexlorAPIError(code, message, 409));
}

std::exception_ptr otherFailure()
{
    // Carries no error code, so the store has nothing to choose a specific text by and must fall
    // back to its general one.
    return std::make_exception_ptr(std::runtime_error("socket closed"));
}

struct AutomationsStoreActionsTest : ::testing::Test, AutomationStoreRig {
    // The store has said something already, so tests can see what an outcome leaves alone.
    std::unique_ptr<AutomationsStore> storeWithAnnouncement(std::optional<AutomationEditorDraft> draft = validDraft())
    {
        auto store = makeStore(u"ws_demo"_s, std::move(draft));
        // The item is passed as disabled, so the store switches it on. This needs the service to
        // succeed: a failure for "setEnabled" set before this call would leave no announcement to
        // compare with.
        runTask(store->setEnabled(automationItem(u"auto_1"_s, u"Morning docs"_s, false)));
        // An ASSERT macro returns without a value and would not compile in a function that returns
        // a store.
        EXPECT_EQ(store->lastAnnouncement(), u"Automation enabled"_s);
        // Drops the calls made by the switch above, so a caller's counts start at zero.
        service->calls.clear();
        return store;
    }
};

// Turns the outcome of a check into a value that a table can compare: the message when the draft
// is refused, nothing when it passes. Only the store's own error type is caught, so another
// exception fails the test.
std::optional<QString> validationMessage(const AutomationEditorDraft &draft)
{
    try {
        AutomationsStore::validateDraft(draft);
    } catch (const AutomationsStoreError &error) {
        EXPECT_EQ(error.kind(), AutomationsStoreError::Kind::invalid);
        return error.message();
    }
    return std::nullopt;
}

TEST(AutomationsStoreValidation, TheFirstFailingCheckWins)
{
    // One edit to a valid draft and the message it must lead to. An unset message means the edited
    // draft must still pass.
    struct Row {
        const char *name;
        std::function<void(AutomationEditorDraft &)> change;
        std::optional<QString> message;
    };
    const std::vector<Row> rows{
        {"valid", [](AutomationEditorDraft &) {}, std::nullopt},
        {"no project",
         [](AutomationEditorDraft &d) {
             // Blank text counts as no project. The name is wrong too, so the expected message
             // also shows that the project is checked before the name.
             d.workspaceId = u" \n"_s;
             d.name = u""_s;
         },
         u"Open Automations from a project to create one."_s},
        {"existing automation without project",
         [](AutomationEditorDraft &d) {
             // With an id set, the missing project is accepted; only a new automation needs one.
             d.id = u"auto_1"_s;
             d.workspaceId = u""_s;
         },
         std::nullopt},
        {"blank name and empty prompt",
         [](AutomationEditorDraft &d) {
             // Both fields are wrong and the name's message is expected, so the name is checked
             // before the prompt.
             d.name = u"   "_s;
             d.prompt = u""_s;
         },
         u"Name is required"_s},
        {"blank prompt", [](AutomationEditorDraft &d) { d.prompt = u"\t\n"_s; }, u"Prompt is required"_s},
        {"bad cron and bad zone",
         [](AutomationEditorDraft &d) {
             // A weekday written as a name is refused, while the valid draft's "1-5" passes. The
             // zone is wrong as well, which shows that cron is checked first.
             d.cron = u"0 9 * * MON"_s;
             d.timeZone = u"Not/AZone"_s;
         },
         u"Invalid cron expression"_s},
        {"cron with a line break", [](AutomationEditorDraft &d) { d.cron = u"0 9 * * 1-5\n"_s; },
         u"Invalid cron expression"_s},
        {"zone with a blank", [](AutomationEditorDraft &d) { d.timeZone = u"UTC "_s; }, u"Invalid time zone"_s},
        {"empty zone", [](AutomationEditorDraft &d) { d.timeZone = u""_s; }, u"Invalid time zone"_s},
        {"padded name", [](AutomationEditorDraft &d) { d.name = u"  Docs  "_s; }, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row edits a new valid draft, so one row's change can't reach the next.
        AutomationEditorDraft draft = validDraft();
        row.change(draft);
        const AutomationEditorDraft before = draft;
        EXPECT_EQ(validationMessage(draft), row.message);
        EXPECT_EQ(draft, before); // trimmed only for the test
    }
}

TEST(AutomationsStoreValidation, SaveErrorTexts)
{
    const QString conflictDone = u"Save already went through. Go back and open the automation from the list."_s;
    const QString couldNotSave = u"Couldn't save. Try again."_s;
    // Each row gives a code, the server's message and the text to show. For workspace_unavailable
    // the server's message is ignored. Otherwise the message is trimmed and shown, and a blank one
    // gives way to a text for its code: "  Model key expired \n" becomes "Model key expired",
    // while an empty message under model_auth becomes the sign-in text. The conflict codes first
    // look for "idempotency" in either letter case; with an empty message they fall back to the
    // general text.
    const std::vector<std::tuple<QString, QString, QString>> rows{
        {u"workspace_unavailable"_s, u"Workspace ws_1 is archived"_s,
         u"This project isn't available. Open Automations from a project, then try again."_s},
        {u"model_auth"_s, u"  Model key expired \n"_s, u"Model key expired"_s},
        {u"model_auth"_s, u""_s, u"Sign in with Vexlor in Settings to use this model."_s},
        {u"unauthorized_model"_s, u" "_s, u"Sign in with Vexlor in Settings to use this model."_s},
        {u"model_unavailable"_s, u"Gone"_s, u"Gone"_s},
        {u"model_unavailable"_s, u""_s, u"That model isn't available. Pick another or use default."_s},
        {u"invalid_request"_s, u"Bad cron"_s, u"Bad cron"_s},
        {u"invalid_request"_s, u"  \n "_s, u"Check the schedule, time zone, and fields, then try again."_s},
        {u"idempotency_conflict"_s, u"IDEMPOTENCY key reused"_s, conflictDone},
        {u"conflict"_s, u"Idempotency-Key replay"_s, conflictDone},
        {u"conflict"_s, u"  Name already taken "_s, u"Name already taken"_s},
        {u"conflict"_s, u""_s, couldNotSave},
        {u"idempotency_conflict"_s, u""_s, couldNotSave},
        // Only the two conflict codes look for the word; codes compare exactly.
        {u"internal"_s, u"idempotency store down"_s, u"idempotency store down"_s},
        {u"Workspace_Unavailable"_s, u"Oops"_s, u"Oops"_s},
        {u"internal"_s, u""_s, couldNotSave},
    };
    // The status is 400 in each row, even for the conflict codes, so the different texts can only
    // come from code and message.
    for (const auto &[code, message, text] : rows)
        EXPECT_EQ(AutomationsStore::saveErrorMessage(VexlorAPIError(code, message, 400)), text)
            << code.toStdString() << " / " << message.toStdString();
}

TEST_F(AutomationsStoreActionsTest, SaveCreatesOnceThenUpdates)
{
    // The server's name differs from the draft's, so a save that copied the whole answer into the
    // draft would show up below.
    service->savedResult = automationItem(u"auto_new"_s, u"Server name"_s);
    const auto store = makeStore(u"ws_demo"_s, validDraft());
    EXPECT_TRUE(runTask(store->save()));
    EXPECT_EQ(store->draft().id, u"auto_new"_s);
    EXPECT_EQ(store->draft().name, u"Morning docs"_s); // only the id is taken from the answer
    EXPECT_EQ(store->lastAnnouncement(), u"Automation created"_s);
    EXPECT_EQ(store->items(), service->listResult); // reloaded
    EXPECT_FALSE(store->isSaving());

    // The draft now has the id from the first answer, so the same call goes to update. Without
    // that id a second save would create a second automation.
    EXPECT_TRUE(runTask(store->save()));
    EXPECT_EQ(store->lastAnnouncement(), u"Automation saved"_s);
    EXPECT_EQ(service->count(u"create"_s), 1);
    EXPECT_TRUE(service->calls.contains(u"update(auto_new)"_s));
    // One reload for each successful save.
    EXPECT_EQ(service->count(u"list"_s), 2);
    ASSERT_EQ(service->drafts.size(), 2u);
    EXPECT_EQ(service->drafts[0].id, std::nullopt);
    EXPECT_EQ(service->drafts[1].id, u"auto_new"_s);
}

TEST_F(AutomationsStoreActionsTest, SaveIsRefusedWhileOneIsRunning)
{
    const auto store = makeStore(u"ws_demo"_s, validDraft());
    // Holding create stops the first save halfway, with its flag still set.
    service->held = {u"create"_s};
    // A QCoro task starts running when it is called, so the save is already waiting at the service
    // here. The task is kept so it can be finished after the gate opens.
    auto first = store->save();
    EXPECT_TRUE(store->isSaving());
    // Removes the first save's create call, so an empty record below proves that the second save
    // never reached the service.
    service->calls.clear();
    EXPECT_FALSE(runTask(store->save()));
    EXPECT_TRUE(service->calls.isEmpty());
    // The refused save must not clear the flag that belongs to the running one.
    EXPECT_TRUE(store->isSaving());
    service->gate->open();
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_FALSE(store->isSaving());
}

TEST_F(AutomationsStoreActionsTest, SaveFailures)
{
    // An unset failure means the draft itself is refused before the service is asked. The last
    // field tells whether the error text is announced as well as shown.
    struct Row {
        const char *name;
        AutomationEditorDraft draft;
        std::optional<std::exception_ptr> failure;
        QString message;
        bool announced;
    };
    AutomationEditorDraft noProject = validDraft();
    noProject.workspaceId = u""_s;
    AutomationEditorDraft existing = validDraft();
    existing.id = u"auto_1"_s;
    const std::vector<Row> rows{
        {"new draft without project", noProject, std::nullopt, u"Open Automations from a project to create one."_s,
         true},
        {"workspace unavailable", validDraft(), apiError(u"workspace_unavailable"_s, u"details"_s),
         u"This project isn't available. Open Automations from a project, then try again."_s, true},
        {"not a control-plane error", validDraft(), otherFailure(), u"Couldn't save. Try again."_s, false},
        {"update of an unknown automation", existing, std::make_exception_ptr(AutomationsStoreError::notFound()),
         u"Couldn't save. Try again."_s, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The service is shared by all rows, so the previous row's failures have to go first.
        service->failures.clear();
        if (row.failure) {
            // Set for both operations, because the row's draft decides which is called: without an
            // id it is create, with one it is update.
            service->failures[u"create"_s] = *row.failure;
            service->failures[u"update"_s] = *row.failure;
        }
        // The helper works despite the failures set above, since it goes through setEnabled and
        // not through create or update.
        const auto store = storeWithAnnouncement(row.draft);
        EXPECT_FALSE(runTask(store->save()));
        EXPECT_EQ(store->errorMessage(), row.message);
        // When the failure isn't announced, the text from the helper must still be there.
        EXPECT_EQ(store->lastAnnouncement(), row.announced ? row.message : u"Automation enabled"_s);
        EXPECT_FALSE(store->isSaving());
        // A failed save keeps the draft as it was, so the user can try again without typing it
        // anew.
        EXPECT_EQ(store->draft(), row.draft);
        EXPECT_EQ(service->count(u"list"_s), 0); // nothing reloaded
        if (!row.failure) {
            EXPECT_TRUE(service->calls.isEmpty()); // validation stops before the service
        }
    }
}

TEST_F(AutomationsStoreActionsTest, SetEnabledSwitchesToTheOpposite)
{
    const auto store = makeStore();
    // The store has loaded nothing yet, so the target state comes from the item passed in: enabled
    // here, hence "false" in the call below.
    runTask(store->setEnabled(automationItem(u"auto_1"_s, u"Morning docs"_s, true)));
    // Only the first call is compared, as the reload adds its own calls after it.
    EXPECT_EQ(service->calls.first(), u"setEnabled(auto_1,false)"_s);
    EXPECT_EQ(store->lastAnnouncement(), u"Automation disabled"_s);
    EXPECT_EQ(service->count(u"list"_s), 1);

    runTask(store->setEnabled(automationItem(u"auto_1"_s, u"Morning docs"_s, false)));
    EXPECT_TRUE(service->calls.contains(u"setEnabled(auto_1,true)"_s));
    EXPECT_EQ(store->lastAnnouncement(), u"Automation enabled"_s);
}

TEST_F(AutomationsStoreActionsTest, DuplicateAnnouncesTheCopysName)
{
    // The copy's name differs from the original's, so the announcement below can only have taken
    // it from the service's answer.
    service->duplicateResult = automationItem(u"auto_copy"_s, u"Copy of Morning docs"_s, false);
    const auto store = makeStore();
    runTask(store->duplicate(automationItem(u"auto_1"_s, u"Morning docs"_s)));
    EXPECT_EQ(service->calls.first(), u"duplicate(auto_1)"_s);
    EXPECT_EQ(store->lastAnnouncement(), u"Duplicated as disabled copy Copy of Morning docs"_s);
    EXPECT_EQ(service->count(u"list"_s), 1);
}

TEST_F(AutomationsStoreActionsTest, DeleteAnnouncesAndReloadsClearingAnEarlierError)
{
    const auto store = makeStore();
    // A failed load leaves a real error message in the store for the delete to clear.
    service->failures[u"list"_s] = otherFailure();
    runTask(store->load());
    ASSERT_EQ(store->errorMessage(), u"Could not load automations"_s);
    // The delete reloads the list afterwards, so the list has to work again or its failure could
    // set a new error.
    service->failures.clear();
    runTask(store->deleteAutomation(automationItem(u"auto_1"_s, u"Morning docs"_s)));
    EXPECT_TRUE(service->calls.contains(u"delete(auto_1)"_s));
    EXPECT_EQ(store->lastAnnouncement(), u"Automation deleted"_s);
    EXPECT_EQ(store->errorMessage(), std::nullopt);
}

// Each action shows its own fixed text, keeps the last announcement and does not reload.
TEST_F(AutomationsStoreActionsTest, ActionFailures)
{
    const AutomationListItem item = automationItem(u"auto_1"_s, u"Morning docs"_s);
    // The first field must be the name under which the service looks up failures, such as "delete"
    // for deleteAutomation. The functions hold the item by reference, which works because it
    // outlives the table.
    const std::vector<std::tuple<QString, std::function<QCoro::Task<>(AutomationsStore &)>, QString>> rows{
        {u"setEnabled"_s, [&](AutomationsStore &s) { return s.setEnabled(item); }, u"Could not update enabled state"_s},
        {u"duplicate"_s, [&](AutomationsStore &s) { return s.duplicate(item); }, u"Duplicate failed"_s},
        {u"delete"_s, [&](AutomationsStore &s) { return s.deleteAutomation(item); }, u"Delete failed"_s},
        {u"runNow"_s, [&](AutomationsStore &s) { return s.runNow(item); }, u"Run failed"_s},
    };
    for (const auto &[operation, action, message] : rows) {
        SCOPED_TRACE(operation.toStdString());
        // Cleared before the store is made, because the helper needs a working setEnabled and the
        // first row makes exactly that operation fail.
        service->failures.clear();
        const auto store = storeWithAnnouncement();
        // The server's message appears in none of the expected texts, so a store that passed it on
        // to the user would fail here.
        service->failures = {{operation, apiError(u"internal"_s, u"secret server detail"_s)}};
        runTask(action(*store));
        EXPECT_EQ(store->errorMessage(), message);
        EXPECT_EQ(store->lastAnnouncement(), u"Automation enabled"_s);
        EXPECT_EQ(service->count(u"list"_s), 0);
    }
}

TEST_F(AutomationsStoreActionsTest, RunNowAnnouncesTheRunsOutcome)
{
    using S = AutomationRunStatus;
    using R = AutomationSkipReason;
    // A pending run is announced as started, just like a running one. A skipped run without a
    // reason gets the same text as an overlap.
    const std::vector<std::pair<AutomationRunItem, QString>> rows{
        {automationRun(u"r"_s, S::running), u"Automation run started"_s},
        {automationRun(u"r"_s, S::pending), u"Automation run started"_s},
        {automationRun(u"r"_s, S::skipped, R::missed), u"Skipped — missed schedule"_s},
        {automationRun(u"r"_s, S::skipped, R::overlap), u"Skipped — already running"_s},
        {automationRun(u"r"_s, S::skipped, R::disabled), u"Skipped — disabled"_s},
        {automationRun(u"r"_s, S::skipped), u"Skipped — already running"_s},
    };
    for (const auto &[run, announcement] : rows) {
        SCOPED_TRACE(announcement.toStdString());
        service->runResult = run;
        // A new store for each row, so an announcement can't be left over from the row before.
        const auto store = makeStore();
        runTask(store->runNow(automationItem(u"auto_1"_s, u"Morning docs"_s)));
        EXPECT_EQ(store->lastAnnouncement(), announcement);
        EXPECT_EQ(store->errorMessage(), std::nullopt);
    }
}

TEST_F(AutomationsStoreActionsTest, RunNowRefreshesTheRunsOnlyOfTheAutomationInTheEditor)
{
    const AutomationListItem item = automationItem(u"auto_1"_s, u"Morning docs"_s);
    service->runResult = automationRun(u"run_new"_s, AutomationRunStatus::running);
    // The history has an entry to return, so the empty runs checked below mean it was not asked
    // for, not that it was empty.
    service->runsResult = {automationRun(u"run_new"_s, AutomationRunStatus::running)};

    // A new draft, and a draft of another automation: the run history is not touched.
    AutomationEditorDraft other = validDraft();
    other.id = u"auto_2"_s;
    for (const AutomationEditorDraft &draft : {validDraft(), other}) {
        const auto store = makeStore(std::nullopt, draft);
        // The service keeps calls from the earlier stores too, so the record is emptied before
        // each run.
        service->calls.clear();
        runTask(store->runNow(item));
        EXPECT_TRUE(store->runs().empty());
        EXPECT_EQ(service->count(u"listRuns"_s), 0);
        // The list is still reloaded, whichever draft is open.
        EXPECT_EQ(service->count(u"list"_s), 1);
    }

    AutomationEditorDraft shown = validDraft();
    // Now the draft's id matches the item that is run, which is the condition for reading the
    // history again.
    shown.id = u"auto_1"_s;
    const auto store = makeStore(std::nullopt, shown);
    service->calls.clear();
    runTask(store->runNow(item));
    EXPECT_EQ(store->runs(), service->runsResult);
    // The history is read before the list is reloaded. Only three calls are compared, so what the
    // reload asks for after the list doesn't matter here.
    EXPECT_EQ(service->calls.mid(0, 3), (QStringList{u"runNow(auto_1)"_s, u"listRuns(auto_1)"_s, u"list(-)"_s}));

    // The run started but its history could not be read: both are said, nothing is reloaded.
    service->failures[u"listRuns"_s] = otherFailure();
    service->calls.clear();
    // The announcement is made before the history is read, so it stands although the action then
    // ends with an error. That error also stops the method before its reload.
    runTask(store->runNow(item));
    EXPECT_EQ(store->lastAnnouncement(), u"Automation run started"_s);
    EXPECT_EQ(store->errorMessage(), u"Run failed"_s);
    EXPECT_EQ(service->count(u"list"_s), 0);
}

} // namespace
