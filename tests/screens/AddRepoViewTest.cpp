/*
 * Drives the add-a-project screen as a user would, with a real store behind it and doubles for the
 * cloud service, the browser and the clock. The fixture's open() builds the store, then the view
 * on top of it, and turns the view's callbacks into lists the tests can read. A test prepares
 * answers on `fake`, clicks or types into widgets found by object name, waits with settle or
 * flush, and then compares labels, the store's state and the calls recorded by `service`. Anything
 * open() reads, such as `attachTo` or a store made early, has to be set before it is called.
 */
#include "VexlorOS/screens/AddRepoView.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorSearchField.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/fixtures/AddRepoFixtures.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/platform/theme/ApplicationActivity.h"
#include "VexlorOS/projects/AddRepoStore.h"
#include "VexlorOS/screens/ScreensLogging.h"
#include "tests/screens/ProjectScreensTestSupport.h"
#include "tests/screens/RecordingWorkspacesService.h"
#include "tests/support/ManualWaits.h"
#include "tests/support/RunTask.h"
#include "tests/support/UiHarness.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using vexlor::test::HeldBrowserHandoff;
using vexlor::test::RecordingWorkspacesService;
using vexlor::test::UiHarness;

namespace vexlor {
namespace {

QStringList labelTexts(QWidget *root)
{
    return test::visibleLabelTexts(root);
}

// The view holds the store by plain pointer. It is declared after the store, so it is destroyed
// before it; keep that order when adding members.
struct AddRepoFixture : ::testing::Test {
    void SetUp() override { UiHarness::pin(); }
    void open(AddRepoView::DeepLink link = {})
    {
        // A test may build the store itself first, to leave the result of an earlier flow on it.
        // Such a store is kept, and only the view is new.
        if (!store)
            store = std::make_unique<AddRepoStore>(service, browser, std::chrono::milliseconds(5), searchWait());
        // Assigned before the view is built, and also on a store the test made itself. With
        // `attachTo` left empty the view opens as the ordinary add-a-project flow.
        store->attachWorkspaceId = attachTo;
        // Each callback only records: finished rows, requests for the settings and links to open.
        // Nothing leaves the test, and the number of entries shows how often the view called.
        // `activity` is handed over by address so that a test can later play the application
        // losing and regaining the foreground.
        view = std::make_unique<AddRepoView>(
            store.get(), link, [this](const std::optional<WorkspaceRowModel> &row) { finished << row; }, nullptr,
            [this] { ++settingsOpened; }, [this](const QUrl &url) { opened << url; }, &activity);
        view->resize(520, 900);
        view->show();
        // Tests start only after the view has placed its first focus; otherwise that focus could
        // arrive in the middle of a test's typing.
        UiHarness::settle([&] { return view->primaryFocused(); });
        UiHarness::flush();
    }
    // The search debounce: its pauses end at once, or with `holdSearches` when the test says.
    IntervalWait searchWait()
    {
        // `holdSearches` is read when a pause starts, not when the store is built, so a test can
        // load the first list without delay and hold only the searches that follow.
        return [this](std::chrono::milliseconds interval, CancelToken token) {
            return holdSearches ? searchPauses.gated()(interval, std::move(token))
                                : searchPauses.passing()(interval, std::move(token));
        };
    }
    // Looks in the current view. For a widget that has to be absent the tests call findChild on
    // the view directly and compare with null.
    template <class T = QWidget> T *find(const QString &id) { return UiHarness::find<T>(view.get(), id); }
    // The flush lets the view show the direct effect of the click. Work that goes through the
    // service finishes later, so callers still settle on the state they expect.
    void click(const QString &id)
    {
        QTest::mouseClick(find(id), Qt::LeftButton);
        UiHarness::flush();
    }
    QUrl callback(const QString &state)
    {
        QUrl url(u"vexloros://github/callback"_s);
        url.setQuery(u"state="_s + state + u"&installation_id=101"_s);
        return url;
    }
    // Holds the answers and errors a test wants to give. It has to stay above `service`, whose
    // initializer wraps it: members are initialised in the order of their declaration.
    std::shared_ptr<FakeWorkspacesService> fake = std::make_shared<FakeWorkspacesService>();
    std::shared_ptr<RecordingWorkspacesService> service = std::make_shared<RecordingWorkspacesService>(fake);
    std::shared_ptr<HeldBrowserHandoff> browser = std::make_shared<HeldBrowserHandoff>();
    ApplicationActivity activity{false};
    std::optional<QString> attachTo;
    // Keeps count of the pauses asked for, those still pending and those ended, which lets the
    // debounce be checked without real time passing.
    test::ManualWaits searchPauses;
    bool holdSearches = false;
    std::unique_ptr<AddRepoStore> store;
    std::unique_ptr<AddRepoView> view;
    // One entry for each time the view says it is finished. An entry without a value is still a
    // call, which is why the tests check the size first and the value second.
    QList<std::optional<WorkspaceRowModel>> finished;
    QList<QUrl> opened;
    int settingsOpened = 0;
};

TEST_F(AddRepoFixture, HeaderTextsAndValues)
{
    open();
    auto *header = find(u"addRepo.state"_s);
    EXPECT_EQ(view->windowTitle(), u"Add a Project"_s);
    EXPECT_EQ(header->accessibleName(), u"Add a Project"_s);
    // The header's accessible name stays the screen's title; the step the user is on is in its
    // accessible value, which changes to "Local project" below.
    EXPECT_EQ(vexlorAccessibleValue(header), u"Choose path"_s);
    EXPECT_TRUE(labelTexts(header).contains(u"Choose a local project or connect one from GitHub."_s));
    EXPECT_FALSE(find(u"addRepo.back"_s)->isVisible());
    UiHarness::shoot(view.get(), u"addRepo-pathChoice"_s);

    click(u"addRepo.choose.local"_s);
    EXPECT_EQ(vexlorAccessibleValue(header), u"Local project"_s);
    EXPECT_TRUE(labelTexts(header).contains(u"Name the project, then create it in the cloud."_s));
    EXPECT_TRUE(find(u"addRepo.back"_s)->isVisible());
    // Blank and whitespace names cannot be created.
    auto *create = find(u"addRepo.createBlank"_s);
    // The names are put on the store rather than typed, so the button also has to follow a change
    // that did not start in the field.
    for (const QString &name : {u""_s, u"  \n "_s}) {
        store->setBlankName(name);
        UiHarness::flush();
        EXPECT_FALSE(create->isEnabled());
    }
    UiHarness::shoot(view.get(), u"addRepo-blank"_s);
}

TEST_F(AddRepoFixture, ABlankProjectBecomesReady)
{
    open();
    click(u"addRepo.choose.local"_s);
    // Typed with key events here, so the name has to travel from the field to the store before the
    // button can be clicked.
    QTest::keyClicks(find<QLineEdit>(u"addRepo.blankName"_s), u"Demo"_s);
    UiHarness::flush();
    click(u"addRepo.createBlank"_s);
    UiHarness::settle([&] { return store->flowState() == AddRepoFlowState::ready; });
    UiHarness::flush();
    EXPECT_TRUE(labelTexts(find(u"addRepo.state"_s)).contains(u"Demo is ready."_s));
    // The whole list is compared: one request, carrying the typed name.
    EXPECT_EQ(service->callsTo(u"createWorkspace"_s), QStringList{u"createWorkspace:Demo"_s});
    // Outside attach mode reaching ready raises nothing until "Start building".
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_FALSE(find(u"addRepo.back"_s)->isVisible());
    click(u"addRepo.startBuilding"_s);
    // Stops the test here if nothing was reported, because first() on an empty list is not
    // allowed.
    ASSERT_EQ(finished.size(), 1);
    ASSERT_TRUE(finished.first().has_value());
    EXPECT_EQ(finished.first()->displayName, u"Demo"_s);
    UiHarness::shoot(view.get(), u"addRepo-ready"_s);
}

TEST_F(AddRepoFixture, ConnectWaitsInTheBrowserThenListsInstallationsAndRepos)
{
    open();
    click(u"addRepo.choose.github"_s);
    click(u"addRepo.connect"_s);
    // The browser has to be open before the test goes on: only then is there an authorization link
    // to compare and a `lastState` to answer with.
    UiHarness::settle([&] { return browser->isOpen(); });
    UiHarness::flush();
    ASSERT_EQ(browser->opened.size(), 1);
    EXPECT_EQ(browser->opened.first(), QUrl(fake->authorizeBegin.authorizationUrl));
    EXPECT_EQ(vexlorAccessibleValue(find(u"addRepo.state"_s)), title(AddRepoFlowState::authorizing));
    EXPECT_EQ(find(u"addRepo.authorizing"_s)->accessibleName(), u"Authorizing"_s);
    // The authorization runs in the browser: a progress indicator says the app is waiting.
    EXPECT_TRUE(find(u"addRepo.authorizing.progress"_s)->isVisible());
    UiHarness::shoot(view.get(), u"addRepo-authorizing"_s);

    // Echoes the state this flow sent to the browser. With a different one the flow would go on
    // waiting, as the foreign-state test below shows.
    browser->answer(callback(*browser->lastState));
    // Either screen may come next, depending on whether an installation still has to be chosen.
    // The branch below brings both cases to the repository list.
    UiHarness::settle([&] {
        return store->flowState() == AddRepoFlowState::installationSelection ||
               store->flowState() == AddRepoFlowState::repoList;
    });
    UiHarness::flush();
    EXPECT_EQ(service->callsTo(u"completeGithubAuthorization"_s).size(), 1);
    if (store->flowState() == AddRepoFlowState::installationSelection) {
        const QString id = store->installations().front().id;
        click(u"addRepo.installation."_s + id);
        UiHarness::settle([&] { return store->flowState() == AddRepoFlowState::repoList; });
        UiHarness::flush();
    }
    ASSERT_FALSE(store->repos().empty());
    for (const auto &repo : store->repos())
        find(u"addRepo.repo."_s + repo.id);
    UiHarness::shoot(view.get(), u"addRepo-repos"_s);

    // Ten keystrokes make one request, for the whole text.
    const qsizetype before = service->callsTo(u"listGithubRepositories"_s).size();
    // The baseline for the pauses, since loading the first list may already have used some.
    const std::size_t asked = searchPauses.intervals().size();
    // Switched on only after the list has loaded, so the pauses held are those of the typing.
    holdSearches = true;
    QTest::keyClicks(find<QLineEdit>(u"addRepo.search"_s), u"zzzzzzzzzz"_s);
    // Each keystroke restarted the debounce: every pause but the last ended cancelled.
    const auto allButOneEnded = [&] {
        // Had no pause been asked for before, ten keystrokes would give ten intervals, nine of
        // them ended by cancellation and one pending.
        return searchPauses.pendingCount() == 1 &&
               searchPauses.endedCount() == int(searchPauses.intervals().size()) - 1;
    };
    ASSERT_TRUE(UiHarness::settle(allButOneEnded));
    EXPECT_EQ(searchPauses.intervals().size(), asked + 10);
    // The last pause is still held, so no request may have gone out yet.
    EXPECT_EQ(service->callsTo(u"listGithubRepositories"_s).size(), before);
    // Only one pause is pending, so the first one is that of the tenth keystroke.
    searchPauses.releaseFirst();
    // The end of the pause does not yet mean the answer is there. The wait therefore also asks for
    // the list state with no repositories in it, which is what this search text leads to.
    UiHarness::settle([&] {
        return searchPauses.endedCount() == int(searchPauses.intervals().size()) &&
               store->flowState() == AddRepoFlowState::repoList && store->repos().empty();
    });
    UiHarness::flush();
    // mid(before) drops the requests made while the list was loading. What remains has to be one
    // request with all ten letters.
    EXPECT_EQ(service->callsTo(u"listGithubRepositories"_s).mid(before),
              QStringList{u"listGithubRepositories:query=zzzzzzzzzz"_s});
    const QStringList texts = labelTexts(find(u"addRepo.searchEmpty"_s));
    EXPECT_TRUE(texts.contains(u"No matching repositories"_s)) << texts.join(u'|').toStdString();
    find(u"addRepo.clearSearch"_s);
    UiHarness::shoot(view.get(), u"addRepo-noMatches"_s);
}

// A callback link is outside input: one with another authorization's state sends nothing and
// ends nothing (it may be a stale tab while another authorization waits); the browser returning
// with this flow's own state and an error is a denial, and says so.
TEST_F(AddRepoFixture, AForeignStateSendsNothingAndADenialSaysSo)
{
    open({.state = u"someone-elses"_s, .installationId = u"101"_s, .setupAction = std::nullopt, .error = std::nullopt});
    UiHarness::flush();
    EXPECT_NE(store->flowState(), AddRepoFlowState::deniedCancelled);
    // Checks every recorded call, not only the completion of an authorization, so a foreign link
    // may not cause even a list request.
    EXPECT_TRUE(service->calls.isEmpty()) << service->calls.join(u' ').toStdString();
    EXPECT_FALSE(labelTexts(view.get()).contains(u"Authorization was cancelled or denied."_s))
        << labelTexts(view.get()).join(u'|').toStdString();
    UiHarness::shoot(view.get(), u"addRepo-foreignState"_s);

    // Started detached because the task goes on until the browser answers, and that answer comes
    // from the lines below; waiting for the task here would never end.
    startDetached(store->beginGithubAuthorization(), lcScreens(), "authorize");
    UiHarness::settle([&] { return browser->isOpen(); });
    QUrl denied(u"vexloros://github/callback"_s);
    denied.setQuery(u"state="_s + *browser->lastState + u"&error=access_denied"_s);
    browser->answer(denied);
    UiHarness::settle([&] { return store->flowState() == AddRepoFlowState::deniedCancelled; });
    UiHarness::flush();
    const QStringList texts = labelTexts(view.get());
    EXPECT_TRUE(texts.contains(u"Authorization was cancelled or denied."_s)) << texts.join(u'|').toStdString();
    // A denial ends the flow in the app; there is nothing to complete with the service.
    EXPECT_TRUE(service->callsTo(u"completeGithubAuthorization"_s).isEmpty());
    auto *retry = find<VexlorPrimaryButton>(u"addRepo.retryAuthorize"_s);
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->title(), u"Try again"_s);
    UiHarness::shoot(view.get(), u"addRepo-denied"_s);
}

TEST_F(AddRepoFixture, ManageAccessReloadsOncePerActivation)
{
    // Set before open(). With a connection in place, choosing GitHub leads to the installations or
    // repositories without a trip to the browser.
    fake->connection = AddRepoFixtures::connected();
    open();
    click(u"addRepo.choose.github"_s);
    UiHarness::settle([&] {
        return store->flowState() == AddRepoFlowState::repoList ||
               store->flowState() == AddRepoFlowState::installationSelection;
    });
    if (store->flowState() == AddRepoFlowState::installationSelection) {
        click(u"addRepo.installation."_s + store->installations().front().id);
        UiHarness::settle([&] { return store->flowState() == AddRepoFlowState::repoList; });
    }
    UiHarness::flush();
    ASSERT_TRUE(store->manageAccessURL().has_value()) << "the fixture installation has a manage page";
    // Counts both kinds of list request together, so a reload is seen whichever of the two it
    // uses.
    const auto reloads = [&] {
        return service->callsTo(u"listGithubRepositories"_s).size() +
               service->callsTo(u"listGithubInstallations"_s).size();
    };
    // Coming back without having opened the page reloads nothing.
    qsizetype before = reloads();
    // Inactive and then active is what the application sees when the user switches to another
    // window and comes back.
    activity.setState(Qt::ApplicationInactive);
    activity.setState(Qt::ApplicationActive);
    UiHarness::flush();
    // Proving that nothing happens needs a full turn of the posted events first; a reload that was
    // merely late would otherwise be missed.
    ASSERT_TRUE(test::waitForPostedEvents());
    EXPECT_EQ(reloads(), before);

    click(u"addRepo.manageAccess"_s);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), *store->manageAccessURL());
    activity.setState(Qt::ApplicationInactive);
    activity.setState(Qt::ApplicationActive);
    UiHarness::settle([&] { return reloads() == before + 1; });
    // A second return without a new click. If the first had not used up the pending reload, the
    // count would go from before + 1 to before + 2.
    activity.setState(Qt::ApplicationInactive);
    activity.setState(Qt::ApplicationActive);
    UiHarness::flush();
    ASSERT_TRUE(test::waitForPostedEvents());
    EXPECT_EQ(reloads(), before + 1);
}

// The screen updates in place: opening the manage-access page and coming back, and a search that
// brings other rows, leave the keyboard focus on what the user left it on.
TEST_F(AddRepoFixture, UpdatesKeepTheFocusWhereTheUserLeftIt)
{
    fake->connection = AddRepoFixtures::connected();
    open();
    click(u"addRepo.choose.github"_s);
    UiHarness::settle([&] {
        return store->flowState() == AddRepoFlowState::repoList ||
               store->flowState() == AddRepoFlowState::installationSelection;
    });
    if (store->flowState() == AddRepoFlowState::installationSelection) {
        click(u"addRepo.installation."_s + store->installations().front().id);
        UiHarness::settle([&] { return store->flowState() == AddRepoFlowState::repoList; });
    }
    UiHarness::flush();
    ASSERT_TRUE(store->manageAccessURL().has_value()) << "the fixture installation has a manage page";
    UiHarness::shoot(view.get(), u"addRepo-reposWithManageAccess"_s);

    const auto reloads = [&] {
        return service->callsTo(u"listGithubRepositories"_s).size() +
               service->callsTo(u"listGithubInstallations"_s).size();
    };
    const qsizetype before = reloads();
    // A QPointer turns null when its widget is deleted, so it shows a rebuilt button even if the
    // new one has the same object name.
    const QPointer<QWidget> manage = find(u"addRepo.manageAccess"_s);
    manage->setFocus();
    ASSERT_EQ(view->focusWidget(), manage);
    QTest::mouseClick(manage, Qt::LeftButton);
    // The store has to know that the page was opened before the application state changes, because
    // a return reloads only after that.
    ASSERT_TRUE(UiHarness::settle([&] { return store->lastManageAccessURL().has_value(); }));
    activity.setState(Qt::ApplicationInactive);
    activity.setState(Qt::ApplicationActive);
    ASSERT_TRUE(UiHarness::settle([&] { return reloads() == before + 1; }));
    UiHarness::flush();
    ASSERT_TRUE(manage) << "the update rebuilt the button";
    EXPECT_EQ(find(u"addRepo.manageAccess"_s), manage.data());
    EXPECT_EQ(view->focusWidget(), manage.data()) << "the update took the focus away";

    // A search that narrows the list keeps the rows that stay, and the field keeps the focus.
    const AddRepoRepoModel kept = store->repos().back();
    // `kept` is a copy, so it stays usable when the search replaces the store's list; its row is
    // watched in the same way as the button above.
    const QPointer<QWidget> keptRow = find(u"addRepo.repo."_s + kept.id);
    auto *search = find<QLineEdit>(u"addRepo.search"_s);
    search->setFocus();
    QTest::keyClicks(search, kept.title);
    ASSERT_TRUE(UiHarness::settle([&] {
        // Waits for the request with the whole title first. The repository is listed before the
        // search too, so the next wait alone would be met at once, before any answer.
        return service->callsTo(u"listGithubRepositories"_s).contains(u"listGithubRepositories:query="_s + kept.title);
    }));
    ASSERT_TRUE(UiHarness::settle([&] { return std::ranges::find(store->repos(), kept) != store->repos().end(); }));
    UiHarness::flush();
    EXPECT_EQ(view->focusWidget(), search);
    EXPECT_EQ(search->text(), kept.title);
    ASSERT_TRUE(keptRow) << "the row of a repository still listed was rebuilt";
    EXPECT_EQ(view->findChild<QWidget *>(u"addRepo.repo."_s + kept.id), keptRow.data());
}

// The store keeps the row of an earlier flow; a failed attach must not close the sheet as done.
TEST_F(AddRepoFixture, AttachFinishesOnlyForTheProjectItAttachedTo)
{
    fake->connection = AddRepoFixtures::connected();
    // An earlier add-a-project flow left its project on the shared store.
    store = std::make_unique<AddRepoStore>(service, browser, std::chrono::milliseconds(5), searchWait());
    store->setBlankName(u"Earlier"_s);
    // Runs the creation to its end without any view, which leaves a connected project on the
    // store.
    test::runTask(store->createBlankProject());
    ASSERT_TRUE(store->connectedWorkspace().has_value());

    // Picks a project other than the one just created; with several candidates the last one wins.
    // The ids have to differ, or the final check could not tell the attached project from the
    // earlier one.
    for (const auto &workspace : fake->workspaces)
        if (workspace.id != store->connectedWorkspace()->id)
            attachTo = workspace.id;
    ASSERT_TRUE(attachTo.has_value());
    open();
    EXPECT_EQ(view->windowTitle(), u"Attach repository"_s);
    EXPECT_FALSE(find(u"addRepo.back"_s)->isVisible());
    EXPECT_EQ(view->findChild<QWidget *>(u"addRepo.choose.local"_s), nullptr);
    // Used twice: after opening, and again after the refused attach has sent the user back to
    // choose.
    const auto toRepos = [&] {
        UiHarness::settle([&] {
            return store->flowState() == AddRepoFlowState::repoList ||
                   store->flowState() == AddRepoFlowState::installationSelection;
        });
        if (store->flowState() == AddRepoFlowState::installationSelection) {
            click(u"addRepo.installation."_s + store->installations().front().id);
            UiHarness::settle([&] { return store->flowState() == AddRepoFlowState::repoList; });
        }
        UiHarness::flush();
    };
    toRepos();
    ASSERT_FALSE(store->repos().empty());

    fake->attachError = std::make_exception_ptr(VexlorAPIError(u"github_write_denied"_s, u"denied"_s, 403));
    click(u"addRepo.repo."_s + store->repos().front().id);
    UiHarness::settle([&] { return store->flowState() == AddRepoFlowState::writeDenied; });
    UiHarness::flush();
    // The heart of the test: a connected project is present although the attach failed. A view
    // that took its mere presence for success would have reported it as finished.
    ASSERT_TRUE(store->connectedWorkspace().has_value()) << "the earlier row is still held";
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_FALSE(find(u"addRepo.state"_s)->isVisible());
    UiHarness::shoot(view.get(), u"addRepo-writeDenied"_s);

    // "Choose another repository", then a real attach: finished once, with the attached project.
    fake->attachError = nullptr;
    QTest::mouseClick(find<VexlorEmptyState>(u"addRepo.writeDenied"_s)->primaryButton(), Qt::LeftButton);
    toRepos();
    click(u"addRepo.repo."_s + store->repos().front().id);
    // Exactly one report: the refused attempt before it may not have added any.
    UiHarness::settle([&] { return finished.size() == 1; });
    ASSERT_TRUE(finished.last().has_value());
    EXPECT_EQ(finished.last()->id, *attachTo);
}

} // namespace

// A name a reader sets through the field's editable text is the store's, as a typed one is: the
// project can be created.
TEST_F(AddRepoFixture, ANameSetThroughAReaderIsTheStores)
{
    open();
    click(u"addRepo.choose.local"_s);
    auto *name = find<QLineEdit>(u"addRepo.blankName"_s);
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(name);
    ASSERT_TRUE(element && element->editableTextInterface());
    // Replaces the range from 0 to the current length, so the whole text, whatever it was. No key
    // events are involved, so the store has to follow the field's text itself.
    element->editableTextInterface()->replaceText(0, int(name->text().size()), u"Demo"_s);
    UiHarness::flush();
    EXPECT_EQ(store->blankName(), u"Demo"_s);
    EXPECT_TRUE(find(u"addRepo.createBlank"_s)->isEnabled());
}

} // namespace vexlor
