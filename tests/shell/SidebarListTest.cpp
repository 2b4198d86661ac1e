#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorStatusDot.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/design/widgets/VexlorVirtualListAccessible.h"
#include "VexlorOS/fixtures/AddRepoFixtures.h"
#include "VexlorOS/fixtures/FakeAgentsInboxTransport.h"
#include "VexlorOS/fixtures/FakeWorkspacesService.h"
#include "VexlorOS/inbox/AgentsInboxStore.h"
#include "VexlorOS/platform/async/CancelToken.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/shell/SidebarRow.h"
#include "VexlorOS/shell/SidebarView.h"

#include "tests/support/RunTask.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QAccessible>
#include <QApplication>
#include <QCoroSignal>
#include <QTest>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

const QDateTime fixedNow = QDateTime::fromString(u"2026-07-12T12:00:00Z"_s, Qt::ISODate);

// The n-th session of project "ws_a", one minute older than the one before.
Session numberedSession(int n, LifecycleStatusParent status = LifecycleStatusParent::idle)
{
    return FakeAgentsInboxFixtures::session(u"s_%1"_s.arg(n, 3, 10, QChar(u'0')), u"ws_a"_s, u"Session %1"_s.arg(n),
                                            status, SyncStatus::ready, fixedNow.addSecs(-60 * n).toString(Qt::ISODate));
}

// The fake projects service whose pages after the first wait until the test lets them through.
class HeldPagesService final : public FakeWorkspacesService {
public:
    explicit HeldPagesService(FakeWorkspacesService base) : FakeWorkspacesService(std::move(base)) {}
    bool holdsPages = false;
    CancelToken gate;

    QCoro::Task<WorkspaceProductList> listWorkspaces(std::optional<QString> cursor,
                                                     std::optional<qint64> limit) override
    {
        const bool held = holdsPages && cursor.has_value();
        WorkspaceProductList answer = co_await FakeWorkspacesService::listWorkspaces(std::move(cursor), limit);
        if (held) {
            const CancelToken waitingFor = gate;
            auto released = qCoro(waitingFor.state(), &CancelState::cancelled);
            co_await std::move(released);
        }
        co_return answer;
    }
};

// The sidebar alone over project "ws_a" and `count` of its sessions, all listed.
struct SidebarRun {
    std::shared_ptr<FakeAgentsInboxTransport> transport;
    std::shared_ptr<HeldPagesService> service;
    std::unique_ptr<WorkspacesStore> workspaces;
    std::unique_ptr<AgentsInboxStore> inbox;
    std::unique_ptr<SidebarView> view;

    explicit SidebarRun(int count, bool showAll = true, int projectCount = 1)
    {
        UiHarness::pin();
        std::vector<Session> sessions;
        for (int n = 0; n < count; ++n)
            sessions.push_back(numberedSession(n));
        std::vector<Workspace> projects{FakeAgentsInboxFixtures::workspaceA()};
        for (int n = 1; n < projectCount; ++n) {
            Workspace more = FakeAgentsInboxFixtures::workspaceB();
            more.id = u"ws_%1"_s.arg(n, 2, 10, QChar(u'0'));
            more.displayName = u"Project %1"_s.arg(n);
            projects.push_back(more);
        }
        transport = std::make_shared<FakeAgentsInboxTransport>(
            sessions, projects, std::map<std::optional<QString>, std::optional<QString>>{});
        service = std::make_shared<HeldPagesService>(
            FakeWorkspacesService::fromWire(projects, AddRepoFixtures::disconnected(), {}, {}));
        workspaces = std::make_unique<WorkspacesStore>(service);
        inbox = std::make_unique<AgentsInboxStore>(AgentsInboxScope::allRepos(), transport, [] { return fixedNow; });
        view = std::make_unique<SidebarView>(workspaces.get(), inbox.get(), SidebarActions{});
        view->resize(260, 600);
        view->show();
        UiHarness::settle([&] { return inbox->hasLoadedOnce() && !view->list()->rows().empty(); });
        while (inbox->nextCursor())
            runTask(inbox->loadMore());
        if (!showAll)
            return;
        view->showAllSessions(u"ws_a"_s);
        UiHarness::settle([&] { return view->list()->rows().size() == size_t(count) + 1; });
    }
    ~SidebarRun()
    {
        view.reset();
        inbox.reset();
    }

    SidebarRow *row(const QString &key) const { return qobject_cast<SidebarRow *>(view->list()->rowWidget(key)); }
};

} // namespace

TEST(SidebarList, AStatusChangeRebindsItsRowAndKeepsTheOthersSelectionAndFocus)
{
    SidebarRun run(8);
    run.view->setSelectedSessionId(u"s_001"_s);
    UiHarness::settle([&] { return run.row(u"session:s_001"_s) && run.row(u"session:s_001"_s)->isSelected(); });
    QHash<QString, QWidget *> before;
    for (const RowSpec &spec : run.view->list()->rows())
        before.insert(spec.key, run.view->list()->rowWidget(spec.key));
    ASSERT_EQ(before.size(), 9);
    SidebarRow *changing = run.row(u"session:s_003"_s);
    ASSERT_NE(changing, nullptr);
    const VexlorStatusKind oldStatus = changing->dot()->status();
    QApplication::setActiveWindow(run.view.get());
    run.row(u"session:s_005"_s)->setFocus();
    ASSERT_TRUE(run.row(u"session:s_005"_s)->hasFocus());

    run.inbox->upsertSession(numberedSession(3, LifecycleStatusParent::busy));
    ASSERT_TRUE(UiHarness::settle([&] { return changing->dot()->status() != oldStatus; }));
    UiHarness::flush();

    // Every row keeps its widget: the changed one was bound again in place, none was rebuilt.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(run.view->list()->rowWidget(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(run.row(u"session:s_003"_s), changing);
    EXPECT_TRUE(run.row(u"session:s_001"_s)->isSelected());
    EXPECT_FALSE(changing->isSelected());
    EXPECT_TRUE(run.row(u"session:s_005"_s)->hasFocus());
    UiHarness::shoot(run.view.get(), u"sidebar"_s);
}

// The row of the open conversation is read as selected, as its highlight shows it, and stays a list
// item (a check box would have a reader say "not checked" on every session): the selection moves
// with the conversation, and goes when none is open.
TEST(SidebarList, TheOpenConversationsRowIsReadAsSelected)
{
    SidebarRun run(3);
    // Each session row as a reader hears it: "+" selected, "-" not.
    const auto heard = [&] {
        std::string out;
        for (const RowSpec &spec : run.view->list()->rows()) {
            if (!spec.key.startsWith(u"session:"_s))
                continue;
            QAccessibleInterface *item = virtualListItemOf(run.row(spec.key));
            if (!item)
                return "no list item for " + spec.key.toStdString();
            const QAccessible::State state = item->state();
            if (item->role() != QAccessible::ListItem || state.checkable || !state.selectable)
                return "not a selectable list item: " + spec.key.toStdString();
            out += spec.key.mid(8).toStdString() + (state.selected ? "+ " : "- ");
        }
        return out;
    };
    const auto select = [&](std::optional<QString> id) {
        run.view->setSelectedSessionId(id);
        UiHarness::flush();
    };
    EXPECT_EQ(heard(), "s_000- s_001- s_002- ");
    select(u"s_001"_s);
    EXPECT_EQ(heard(), "s_000- s_001+ s_002- ");
    select(u"s_002"_s);
    EXPECT_EQ(heard(), "s_000- s_001- s_002+ ");
    select(std::nullopt);
    EXPECT_EQ(heard(), "s_000- s_001- s_002- ");
}

TEST(SidebarList, FiveHundredSessionsRealiseOnlyTheRowsNearTheView)
{
    SidebarRun run(500);
    VexlorVirtualList *list = run.view->list();
    ASSERT_EQ(list->rows().size(), 501u);
    EXPECT_NE(run.row(u"session:s_000"_s), nullptr);
    EXPECT_EQ(run.row(u"session:s_499"_s), nullptr);
    // The rows in view plus a viewport's worth above and below, nowhere near 500 widgets.
    const int rowsPerViewport = list->viewport()->height() / run.row(u"session:s_000"_s)->height() + 1;
    EXPECT_LE(list->realisedRows().size(), 3 * rowsPerViewport + 2);
    EXPECT_LE(run.view->findChildren<SidebarRow *>().size(), 3 * rowsPerViewport + 2 + 4) << "plus four actions";

    // Scrolled to the end, the last rows have widgets and the first ones went back to the pool.
    list->scrollToKey(u"session:s_499"_s, VexlorVirtualList::Align::Bottom, false);
    UiHarness::flush();
    EXPECT_NE(run.row(u"session:s_499"_s), nullptr);
    EXPECT_EQ(run.row(u"session:s_000"_s), nullptr);
    EXPECT_EQ(run.view->findChild<QWidget *>(u"sidebar.session.s_000"_s), nullptr) << "a pooled row keeps no name";
    EXPECT_LE(run.view->findChildren<SidebarRow *>().size(), 3 * rowsPerViewport + 2 + 4);
}

// A session that comes to the top takes the rows between its old place and the top along, not the
// whole list; its row keeps its widget and the rows it passed are not bound again.
TEST(SidebarList, ASessionMovingUpReconcilesOnlyTheRowsItPassed)
{
    SidebarRun run(300);
    VexlorVirtualList *list = run.view->list();
    ASSERT_EQ(list->rows().size(), 301u);
    list->scrollToKey(u"session:s_250"_s, VexlorVirtualList::Align::Top, false);
    UiHarness::flush();
    QWidget *moving = list->rowWidget(u"session:s_250"_s);
    ASSERT_NE(moving, nullptr);

    run.inbox->upsertSession(FakeAgentsInboxFixtures::session(u"s_250"_s, u"ws_a"_s, u"Session 250"_s,
                                                              LifecycleStatusParent::busy, SyncStatus::ready,
                                                              fixedNow.addSecs(60).toString(Qt::ISODate)));
    ASSERT_TRUE(UiHarness::settle([&] { return list->rows()[1].key == u"session:s_250"_s; }));
    EXPECT_EQ(list->reconciledRowCount(), 251) << "the rows from the top to its old place";
    EXPECT_EQ(list->rows().size(), 301u);
    EXPECT_EQ(list->rows()[2].key, u"session:s_000"_s);
    EXPECT_EQ(list->rows()[251].key, u"session:s_249"_s);
    EXPECT_EQ(list->rows()[252].key, u"session:s_251"_s);
    EXPECT_EQ(list->rowWidget(u"session:s_250"_s), moving) << "it kept its widget on the way";
}

TEST(SidebarList, TheProjectsLabelSitsOnTheAddButtonsCentreLine)
{
    SidebarRun run(1);
    auto *add = UiHarness::find<QWidget>(run.view.get(), u"sidebar.addProject"_s);
    ASSERT_NE(add, nullptr);
    VexlorLabel *label = nullptr;
    for (VexlorLabel *candidate : add->parentWidget()->findChildren<VexlorLabel *>())
        if (candidate->text() == u"Projects"_s)
            label = candidate;
    ASSERT_NE(label, nullptr);
    // The label draws its text from its top, over the height it asks for.
    const int textCentre = label->mapTo(run.view.get(), QPoint(0, 0)).y() + label->sizeHint().height() / 2;
    const int buttonCentre = add->mapTo(run.view.get(), add->rect().center()).y();
    EXPECT_LE(std::abs(textCentre - buttonCentre), 1);
}

// A row that reveals rows where it stood hands the focus it holds to the first of them, with the
// ring the keyboard gave it: "More" to the first session it shows, "More projects…" to the first
// project loaded. Pressed with Space or Return; the focus never leaves the list.
TEST(SidebarList, ARowThatRevealsRowsHandsTheFocusToTheFirstOfThem)
{
    struct Case {
        const char *name;
        int sessions;
        int projects;
        QString acted;
        QString revealedPrefix; // what the first row revealed is
        Qt::Key key;
    };
    const Case cases[] = {
        {"More, by Space", 6, 1, u"more:ws_a"_s, u"session:"_s, Qt::Key_Space},
        {"More, by Return", 6, 1, u"more:ws_a"_s, u"session:"_s, Qt::Key_Return},
        {"More projects, by Space", 0, 12, u"moreProjects"_s, u"project:"_s, Qt::Key_Space},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SidebarRun run(c.sessions, false, c.projects);
        QApplication::setActiveWindow(run.view.get());
        ASSERT_TRUE(UiHarness::settle([&] { return run.row(c.acted) != nullptr; }));
        const std::vector<RowSpec> before = run.view->list()->rows();
        const auto at = std::find_if(before.begin(), before.end(), [&](const RowSpec &r) { return r.key == c.acted; });
        ASSERT_NE(at, before.end());
        const size_t index = size_t(at - before.begin());
        SidebarRow *acted = run.row(c.acted);
        acted->setFocus(Qt::TabFocusReason);
        UiHarness::flush();
        QTest::keyClick(acted, c.key);
        // The rows revealed come where the row stood.
        ASSERT_TRUE(UiHarness::settle([&] {
            const std::vector<RowSpec> &rows = run.view->list()->rows();
            return rows.size() > before.size() && rows[index].key != c.acted;
        }));
        const QString revealed = run.view->list()->rows()[index].key;
        EXPECT_TRUE(revealed.startsWith(c.revealedPrefix)) << revealed.toStdString();
        EXPECT_TRUE(UiHarness::settle([&] {
            QWidget *focus = QApplication::focusWidget();
            return focus && focus == run.view->list()->rowWidget(revealed);
        })) << "the focus is on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
        ASSERT_TRUE(run.row(revealed));
        EXPECT_TRUE(run.row(revealed)->showsFocusRing());
    }
}

// "More projects…" does nothing while its page loads, and reads so: disabled, on screen and to
// assistive technologies. The focus it held stays in the list, on the row before it, and goes to
// the first project loaded once the page comes.
TEST(SidebarList, MoreProjectsIsDisabledWhileItsPageLoadsAndTheFocusStaysInTheList)
{
    SidebarRun run(0, false, 12);
    run.service->holdsPages = true;
    QApplication::setActiveWindow(run.view.get());
    ASSERT_TRUE(UiHarness::settle([&] { return run.row(u"moreProjects"_s) != nullptr; }));
    const std::vector<RowSpec> before = run.view->list()->rows();
    ASSERT_GE(before.size(), 2u);
    const size_t index = before.size() - 1;
    ASSERT_EQ(before[index].key, u"moreProjects"_s);
    SidebarRow *more = run.row(u"moreProjects"_s);
    ASSERT_TRUE(more->isEnabled());
    more->setFocus(Qt::TabFocusReason);
    UiHarness::flush();

    QTest::keyClick(more, Qt::Key_Space);
    ASSERT_TRUE(UiHarness::settle([&] { return run.workspaces->isLoadingMore() && !more->isEnabled(); }))
        << "still enabled while the page loads";
    UiHarness::flush();
    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(more);
    ASSERT_TRUE(spoken);
    EXPECT_TRUE(spoken->state().disabled);
    QWidget *focus = QApplication::focusWidget();
    EXPECT_EQ(focus, run.view->list()->rowWidget(before[index - 1].key))
        << "the focus is on " << (focus ? focus->objectName().toStdString() : "nothing");
    ASSERT_TRUE(qobject_cast<SidebarRow *>(focus));
    EXPECT_TRUE(static_cast<SidebarRow *>(focus)->showsFocusRing());

    run.service->gate.cancel();
    ASSERT_TRUE(UiHarness::settle([&] {
        const std::vector<RowSpec> &rows = run.view->list()->rows();
        return rows.size() > before.size() && rows[index].key != u"moreProjects"_s;
    }));
    const QString revealed = run.view->list()->rows()[index].key;
    EXPECT_TRUE(revealed.startsWith(u"project:"_s)) << revealed.toStdString();
    EXPECT_TRUE(UiHarness::settle([&] {
        QWidget *now = QApplication::focusWidget();
        return now && now == run.view->list()->rowWidget(revealed);
    })) << "the focus is on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
}
