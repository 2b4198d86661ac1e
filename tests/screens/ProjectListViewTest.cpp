#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/fixtures/FakeComposerTransport.h"
#include "VexlorOS/fixtures/RecordingSystemBrowserHandoff.h"
#include "VexlorOS/projects/AddRepoStore.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/screens/WorkspaceDetailView.h"
#include "VexlorOS/screens/WorkspacesRootScreen.h"
#include "VexlorOS/screens/WorkspacesRootView.h"
#include "VexlorOS/sessions/ComposerStore.h"
#include "VexlorOS/sessions/StartComposerError.h"
#include "tests/screens/ProjectScreensTestSupport.h"
#include "tests/screens/RecordingWorkspacesService.h"
#include "tests/support/RunTask.h"
#include "tests/support/UiHarness.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using vexlor::test::RecordingWorkspacesService;
using vexlor::test::UiHarness;

namespace vexlor {
namespace {

WorkspaceRowModel row(const QString &id, const QString &name, qint64 active, qint64 total)
{
    WorkspaceRowModel model;
    model.id = id;
    model.displayName = name;
    model.activeSessions = active;
    model.totalSessions = total;
    return model;
}

QStringList labelTexts(QWidget *root)
{
    return test::visibleLabelTexts(root);
}

TEST(ProjectListRows, SearchAndCounts)
{
    const std::vector<WorkspaceRowModel> rows{row(u"a"_s, u"Alpha APP"_s, 2, 4), row(u"b"_s, u"Beta"_s, 1, 0)};
    struct Case {
        QString search;
        QStringList ids;
    };
    for (const Case &c : {Case{u""_s, {u"a"_s, u"b"_s}}, Case{u"   "_s, {u"a"_s, u"b"_s}}, Case{u" app "_s, {u"a"_s}},
                          Case{u"gamma"_s, {}}}) {
        QStringList ids;
        for (const auto &kept : WorkspacesRootView::filteredRows(rows, c.search))
            ids << kept.id;
        EXPECT_EQ(ids, c.ids) << c.search.toStdString();
    }
    struct Count {
        std::vector<WorkspaceRowModel> rows;
        std::optional<qint64> count;
    };
    const Count counts[] = {
        {rows, 3},
        {{row(u"a"_s, u"A"_s, 0, 4), row(u"b"_s, u"B"_s, 0, 0)}, 4},
        {{row(u"a"_s, u"A"_s, 0, 0)}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Count &c : counts)
        EXPECT_EQ(WorkspacesRootView::allProjectsCount(c.rows), c.count);
}

struct ListFixture : ::testing::Test {
    void SetUp() override { UiHarness::pin(); }
    void open()
    {
        store = std::make_unique<WorkspacesStore>(service);
        addRepo = std::make_unique<AddRepoStore>(service, browser);
        WorkspacesRootView::Callbacks callbacks;
        callbacks.onOpenAddRepo = [this] { ++addRepoOpened; };
        callbacks.onOpenWorkspace = [this](const WorkspaceRowModel &model) { openedWorkspaces << model.id; };
        view = std::make_unique<WorkspacesRootView>(store.get(), addRepo.get(), nullptr, callbacks);
        view->resize(520, 800);
        view->show();
        UiHarness::settle([&] {
            return store->phase() != WorkspacesLoadPhase::loading && store->phase() != WorkspacesLoadPhase::idle;
        });
        UiHarness::flush();
    }
    QStringList rowKeys()
    {
        QStringList keys;
        for (const RowSpec &spec : view->list()->rows())
            keys << spec.key;
        return keys;
    }

    std::shared_ptr<FakeWorkspacesService> fake = std::make_shared<FakeWorkspacesService>();
    std::shared_ptr<RecordingWorkspacesService> service = std::make_shared<RecordingWorkspacesService>(fake);
    std::shared_ptr<RecordingSystemBrowserHandoff> browser = std::make_shared<RecordingSystemBrowserHandoff>();
    std::unique_ptr<WorkspacesStore> store;
    std::unique_ptr<AddRepoStore> addRepo;
    std::unique_ptr<WorkspacesRootView> view;
    int addRepoOpened = 0;
    QStringList openedWorkspaces;
};

TEST_F(ListFixture, PagesByPhaseAndRetryForcesALoad)
{
    struct Case {
        const char *name;
        std::function<void(FakeWorkspacesService &)> arrange;
        int page;
        bool composer;
    };
    const Case cases[] = {
        {"ready", [](FakeWorkspacesService &) {}, WorkspacesRootView::listPage, true},
        {"empty", [](FakeWorkspacesService &f) { f.workspaces.clear(); }, WorkspacesRootView::emptyPage, false},
        {"error without rows",
         [](FakeWorkspacesService &f) {
             f.listError = std::make_exception_ptr(NetworkError(QNetworkReply::ConnectionRefusedError, u"x"_s));
         },
         WorkspacesRootView::errorPage, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake = std::make_shared<FakeWorkspacesService>();
        service = std::make_shared<RecordingWorkspacesService>(fake);
        c.arrange(*fake);
        open();
        EXPECT_EQ(view->currentPage(), c.page);
        EXPECT_EQ(view->composerSlot()->isVisible(), c.composer);
        UiHarness::shoot(view.get(), u"projects-"_s + QString::fromLatin1(c.name).replace(u' ', u'-'));
    }
    // The error page's banner: Retry forces a new load.
    const qsizetype before = service->callsTo(u"listWorkspaces"_s).size();
    QTest::mouseClick(UiHarness::find(view.get(), u"workspaces.error.retry"_s), Qt::LeftButton);
    UiHarness::settle([&] { return service->callsTo(u"listWorkspaces"_s).size() > before; });
}

TEST_F(ListFixture, RowsAndSearch)
{
    open();
    ASSERT_EQ(view->currentPage(), WorkspacesRootView::listPage);
    QStringList expected{u"allRepos"_s};
    for (const auto &model : store->rows())
        expected << u"p:"_s + model.id;
    if (store->nextCursor())
        expected << u"loadMore"_s;
    expected << u"addRepo"_s;
    EXPECT_EQ(rowKeys(), expected);
    auto *first = UiHarness::find<VexlorCompactRow>(view.get(), u"workspaces.row."_s + store->rows().front().id);
    EXPECT_EQ(first->title(), store->rows().front().displayName);
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_EQ(openedWorkspaces, QStringList{store->rows().front().id});
    UiHarness::shoot(view.get(), u"projects-list"_s);

    view->toggleSearch();
    QTest::keyClicks(view->findChild<QLineEdit *>(), store->rows().front().displayName.left(3));
    UiHarness::flush();
    EXPECT_FALSE(rowKeys().contains(u"allRepos"_s));
    EXPECT_FALSE(rowKeys().contains(u"addRepo"_s));
    EXPECT_TRUE(rowKeys().contains(u"p:"_s + store->rows().front().id));
    UiHarness::shoot(view.get(), u"projects-search"_s);
    view->toggleSearch();
    UiHarness::flush();
    EXPECT_EQ(view->searchText(), QString());
    EXPECT_TRUE(rowKeys().contains(u"allRepos"_s));
}

TEST_F(ListFixture, ArchiveAlertDeletesOnceOrShowsTheBanner)
{
    open();
    const WorkspaceRowModel target = store->rows().front();
    for (bool fails : {true, false}) {
        SCOPED_TRACE(fails);
        fake->deleteError =
            fails ? std::make_exception_ptr(NetworkError(QNetworkReply::ConnectionRefusedError, u"x"_s)) : nullptr;
        view->requestArchive(target);
        auto *alert = qobject_cast<QMessageBox *>(view->archiveConfirmation());
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), u"Archive "_s + target.displayName + u"?"_s);
        EXPECT_EQ(alert->informativeText(), u"Sessions and project data will be removed from your list."_s);
        QAbstractButton *destructive = nullptr;
        for (QAbstractButton *button : alert->buttons()) {
            if (alert->buttonRole(button) == QMessageBox::DestructiveRole)
                destructive = button;
        }
        ASSERT_NE(destructive, nullptr);
        EXPECT_EQ(destructive->text(), u"Archive project"_s);
        const qsizetype before = service->callsTo(u"deleteWorkspace"_s).size();
        destructive->click();
        UiHarness::settle([&] { return service->callsTo(u"deleteWorkspace"_s).size() == before + 1; });
        UiHarness::flush();
        EXPECT_FALSE(view->pendingArchive().has_value());
        QWidget *banner = view->findChild<QWidget *>(u"workspaces.archiveError"_s);
        EXPECT_EQ(banner != nullptr, fails);
        if (banner) {
            EXPECT_TRUE(labelTexts(banner).contains(u"Couldn’t archive project"_s));
            UiHarness::shoot(view.get(), u"projects-archiveFailed"_s);
        }
    }
    EXPECT_EQ(service->callsTo(u"deleteWorkspace"_s),
              (QStringList{u"deleteWorkspace:"_s + target.id, u"deleteWorkspace:"_s + target.id}));
}

TEST_F(ListFixture, CollapseIsAskedOnlyWhileTheComposerHasFocus)
{
    open();
    QSignalSpy collapse(view.get(), &WorkspacesRootView::composerCollapseRequested);
    QWidget *content = view->list()->viewport();
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(collapse.size(), 0);
    view->setComposerFocused(true);
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(collapse.size(), 1);
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(6, 6), 20);
    EXPECT_EQ(collapse.size(), 2);
}

struct RootFixture : ListFixture {
    void openRoot()
    {
        store = std::make_unique<WorkspacesStore>(service);
        addRepo = std::make_unique<AddRepoStore>(service, browser);
        screen = std::make_unique<WorkspacesRootScreen>(
            store.get(), addRepo.get(),
            std::make_shared<FakeComposerTransport>(Session{}, FakeComposerFixtures::catalog(),
                                                    FakeComposerFixtures::defaultModel()),
            WorkspacesRootView::Callbacks{}, [this](const QString &id) { sessions << id; });
        screen->resize(520, 800);
        screen->show();
        UiHarness::settle([&] { return store->phase() == WorkspacesLoadPhase::ready; });
    }
    std::unique_ptr<WorkspacesRootScreen> screen;
    QStringList sessions;
};

TEST_F(RootFixture, OneProjectStartsThereTwoAskAndAPickSendsThere)
{
    fake->workspaces.resize(1);
    openRoot();
    const QString only = store->rows().front().id;
    const Session session = test::runTask(screen->createComposerSession(u"key"_s));
    EXPECT_FALSE(screen->isWorkspacePickerPresented());
    EXPECT_EQ(service->callsTo(u"createFirstSession"_s),
              QStringList{u"createFirstSession:"_s + only + u"/title=<none>"_s});
    screen->handleSessionStarted(session);
    EXPECT_EQ(sessions, QStringList{session.id});

    fake = std::make_shared<FakeWorkspacesService>();
    service = std::make_shared<RecordingWorkspacesService>(fake);
    sessions.clear();
    openRoot();
    ASSERT_GE(store->rows().size(), 2u);
    EXPECT_THROW(test::runTask(screen->createComposerSession(u"key"_s)), StartComposerError);
    EXPECT_TRUE(screen->isWorkspacePickerPresented());
    ASSERT_NE(screen->workspacePicker(), nullptr);
    EXPECT_EQ(screen->workspacePicker()->windowTitle(), u"Choose project"_s);
    UiHarness::shoot(screen->workspacePicker(), u"projects-picker"_s);
    EXPECT_TRUE(service->callsTo(u"createFirstSession"_s).isEmpty());

    // A pick with a blank draft starts a session there without a prompt.
    const WorkspaceRowModel second = store->rows()[1];
    screen->chooseWorkspace(second);
    EXPECT_FALSE(screen->isWorkspacePickerPresented());
    UiHarness::settle([&] { return sessions.size() == 1; });
    EXPECT_EQ(service->callsTo(u"createFirstSession"_s),
              QStringList{u"createFirstSession:"_s + second.id + u"/title=<none>"_s});
    EXPECT_FALSE(screen->selectedWorkspaceId().has_value());
}

struct DetailFixture : ListFixture {
    std::unique_ptr<WorkspaceDetailView> makeDetail(const QString &id)
    {
        auto detail = std::make_unique<WorkspaceDetailView>(
            store.get(), addRepo.get(), id, [this](const WorkspaceRowModel &m) { openedWorkspaces << m.id; },
            [this] { ++addRepoOpened; }, nullptr, [this] { ++backs; }, [](const QUrl &) {}, nullptr);
        detail->resize(520, 700);
        return detail;
    }
    int backs = 0;
};

TEST_F(DetailFixture, ErrorsAndTheHeldDetailOfAnotherProject)
{
    store = std::make_unique<WorkspacesStore>(service);
    addRepo = std::make_unique<AddRepoStore>(service, browser);
    test::runTask(store->load(true));
    const QString a = store->rows()[0].id;
    const QString b = store->rows()[1].id;
    test::runTask(store->loadDetail(a));
    ASSERT_TRUE(store->detail().has_value());

    // Not yet loaded for b: the detail of a must not show (its buttons would act on a).
    auto detail = makeDetail(b);
    UiHarness::flush();
    EXPECT_NE(detail->findChild<QWidget *>(u"workspaceDetail.loading"_s), nullptr);
    EXPECT_EQ(detail->findChild<QWidget *>(u"workspaceDetail.openSessions"_s), nullptr);
    EXPECT_TRUE(labelTexts(detail.get()).contains(u"Project"_s));

    // Shown, it loads b and offers b's sessions.
    detail->show();
    UiHarness::settle([&] { return detail->findChild<QWidget *>(u"workspaceDetail.openSessions"_s) != nullptr; });
    QTest::mouseClick(detail->findChild<QWidget *>(u"workspaceDetail.openSessions"_s), Qt::LeftButton);
    EXPECT_EQ(openedWorkspaces, QStringList{b});
    UiHarness::shoot(detail.get(), u"projectDetail-ready"_s);

    // A project that is gone: only the error state, with "Back to Projects".
    auto gone = makeDetail(u"ws_missing"_s);
    gone->show();
    UiHarness::settle([&] { return gone->findChild<QWidget *>(u"workspaceDetail.back"_s) != nullptr; });
    EXPECT_TRUE(labelTexts(gone.get()).contains(u"Project not found"_s));
    EXPECT_TRUE(labelTexts(gone.get()).contains(u"This project was removed. Return to Projects."_s));
    QTest::mouseClick(gone->findChild<QWidget *>(u"workspaceDetail.back"_s), Qt::LeftButton);
    EXPECT_EQ(backs, 1);
    UiHarness::shoot(gone.get(), u"projectDetail-notFound"_s);
}

TEST_F(DetailFixture, AttachOpensTheSheetAndEndsInTwoReloads)
{
    store = std::make_unique<WorkspacesStore>(service);
    addRepo = std::make_unique<AddRepoStore>(service, browser);
    test::runTask(store->load(true));
    const WorkspaceRowModel target = store->rows()[0];
    auto detail = makeDetail(target.id);
    detail->show();
    UiHarness::settle([&] { return store->detail().has_value(); });
    detail->attachRepository(target);
    EXPECT_EQ(addRepo->attachWorkspaceId, target.id);
    EXPECT_TRUE(detail->showsAttachRepo());
    ASSERT_NE(detail->attachSheet(), nullptr);
    EXPECT_TRUE(detail->attachSheet()->isVisible());

    service->calls.clear();
    detail->handleAttachFinished();
    EXPECT_FALSE(detail->showsAttachRepo());
    UiHarness::settle([&] { return service->callsTo(u"getWorkspace"_s).size() == 1; });
    EXPECT_EQ(service->callsTo(u"listWorkspaces"_s).size(), 1);
    // The list first, then the detail.
    EXPECT_LT(service->calls.indexOf(QRegularExpression(u"listWorkspaces.*"_s)),
              service->calls.lastIndexOf(QRegularExpression(u"getWorkspace.*"_s)))
        << service->calls.join(u' ').toStdString();
}

} // namespace
} // namespace vexlor
