// The inbox screen's list and the sidebar's list take a live event as the change it makes (one
// row moved or changed), and must end showing what a full rebuild from the store shows, whatever
// came between: events, deletions, sections coming and going, and a reload that changed rows no
// event named.

#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/fixtures/AddRepoFixtures.h"
#include "VexlorOS/fixtures/FakeAgentsInboxTransport.h"
#include "VexlorOS/fixtures/FakeComposerTransport.h"
#include "VexlorOS/fixtures/FakeWorkspacesService.h"
#include "VexlorOS/inbox/AgentsInboxStore.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/screens/AgentsInboxView.h"
#include "VexlorOS/screens/AgentsInboxViewLogic.h"
#include "VexlorOS/sessions/ComposerStore.h"
#include "VexlorOS/shell/SidebarView.h"

#include "tests/support/RunTask.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

const QDateTime listsNow = QDateTime::fromString(u"2026-07-12T12:00:00Z"_s, Qt::ISODate);

QString ago(qint64 secondsBack)
{
    return listsNow.addSecs(-secondsBack).toString(Qt::ISODate);
}

// Session n of project "ws_a" (even) or "ws_b" (odd), n times five hours old: five days of them.
Session listedSession(int n, const QString &title = {})
{
    return FakeAgentsInboxFixtures::session(u"s_%1"_s.arg(n, 2, 10, QChar(u'0')), n % 2 ? u"ws_b"_s : u"ws_a"_s,
                                            title.isEmpty() ? u"Session %1"_s.arg(n) : title,
                                            LifecycleStatusParent::idle, SyncStatus::ready, ago(qint64(n) * 5 * 3600));
}

struct ListsRig {
    std::shared_ptr<FakeAgentsInboxTransport> transport;
    std::unique_ptr<WorkspacesStore> workspaces;
    std::unique_ptr<AgentsInboxStore> inbox;
    std::unique_ptr<ComposerStore> composer;
    QWidget window;
    SidebarView *sidebar = nullptr;
    AgentsInboxView *inboxView = nullptr;
    int events = 0;

    ListsRig()
    {
        UiHarness::pin();
        std::vector<Session> sessions;
        for (int n = 0; n < 24; ++n)
            sessions.push_back(listedSession(n));
        const std::vector<Workspace> projects{FakeAgentsInboxFixtures::workspaceA(),
                                              FakeAgentsInboxFixtures::workspaceB()};
        transport = std::make_shared<FakeAgentsInboxTransport>(
            sessions, projects, std::map<std::optional<QString>, std::optional<QString>>{});
        workspaces = std::make_unique<WorkspacesStore>(std::make_shared<FakeWorkspacesService>(
            FakeWorkspacesService::fromWire(projects, AddRepoFixtures::disconnected(), {}, {})));
        inbox = std::make_unique<AgentsInboxStore>(AgentsInboxScope::allRepos(), transport, [] { return listsNow; });
        composer = std::make_unique<ComposerStore>(std::make_shared<FakeComposerTransport>(
            Session{}, FakeComposerFixtures::catalog(), FakeComposerFixtures::defaultModel()));
        auto *layout = new QHBoxLayout(&window);
        sidebar = new SidebarView(workspaces.get(), inbox.get(), SidebarActions{});
        inboxView = new AgentsInboxView(inbox.get(), composer.get());
        layout->addWidget(sidebar);
        layout->addWidget(inboxView, 1);
        window.resize(1000, 700);
        window.show();
        runTask(inbox->onAppear());
        UiHarness::settle([&] {
            return inbox->hasLoadedOnce() && !workspaces->rows().empty() && inboxView->list() &&
                   inboxView->list()->rows().size() > 24;
        });
        // Both projects open, one showing all its sessions.
        for (const QString &id : {u"ws_a"_s, u"ws_b"_s})
            if (!sidebar->expanded().contains(id))
                sidebar->toggleProject(id);
        sidebar->showAllSessions(u"ws_b"_s);
    }
    ~ListsRig()
    {
        delete sidebar;
        delete inboxView;
        inbox.reset();
    }

    void status(const QString &sessionId, const QString &lifecycle, std::optional<QString> updatedAt = {})
    {
        EventEnvelope event;
        event.id = u"ev_%1"_s.arg(++events);
        event.type = EventType::sessionStatus;
        event.sessionId = sessionId;
        event.createdAt = ago(600 - events); // each newer than every session listed
        event.data.insert_or_assign(u"lifecycleStatus"_s, JSONValue(lifecycle));
        if (updatedAt)
            event.data.insert_or_assign(u"updatedAt"_s, JSONValue(*updatedAt));
        inbox->applyEvent(event);
    }
    void deleted(const QString &sessionId)
    {
        EventEnvelope event;
        event.id = u"ev_%1"_s.arg(++events);
        event.type = EventType::sessionDeleted;
        event.sessionId = sessionId;
        event.createdAt = ago(600 - events);
        inbox->applyEvent(event);
    }

    std::vector<RowSpec> rebuiltInboxRows() const
    {
        return AgentsInboxViewLogic::listRows(inbox->loadState(), inbox->sections(), inbox->lastErrorMessage(),
                                              inbox->nextCursor().has_value(), inbox->isLoadingMore());
    }

    // The session keys an open project shows in the sidebar, read off the store: its sessions in
    // inbox order, the first three unless it shows all.
    QStringList sidebarSessionsOf(const QString &workspaceId) const
    {
        QStringList keys;
        for (const AgentsInboxRowModel &row : inbox->rows())
            if (row.workspaceId == workspaceId)
                keys << u"session:"_s + row.id;
        if (!sidebar->showAllFor().contains(workspaceId) && keys.size() > SidebarView::defaultVisibleSessions)
            keys = keys.mid(0, SidebarView::defaultVisibleSessions) << u"more:"_s + workspaceId;
        return keys;
    }
    QStringList sidebarShownUnder(const QString &workspaceId) const
    {
        QStringList keys;
        bool under = false;
        for (const RowSpec &row : sidebar->list()->rows()) {
            if (row.key.startsWith(u"project:"_s))
                under = row.key == u"project:"_s + workspaceId;
            else if (under)
                keys << row.key;
        }
        return keys;
    }

    // Both lists, once they took the change, show what a full rebuild from the stores shows.
    void expectListsAsRebuilt(const char *step)
    {
        SCOPED_TRACE(step);
        const bool settled = UiHarness::settle([&] {
            return inboxView->list()->rows() == rebuiltInboxRows() && sidebar->list()->rows() == sidebar->rowSpecs();
        });
        EXPECT_TRUE(settled);
        EXPECT_EQ(inboxView->list()->rows(), rebuiltInboxRows());
        EXPECT_EQ(sidebar->list()->rows(), sidebar->rowSpecs());
        for (const QString &id : {u"ws_a"_s, u"ws_b"_s})
            EXPECT_EQ(sidebarShownUnder(id), sidebarSessionsOf(id)) << id.toStdString();
    }
};

QStringList sectionTitles(const AgentsInboxStore &store)
{
    QStringList titles;
    for (const AgentsInboxSection &section : store.sections())
        titles << section.title;
    return titles;
}

} // namespace

TEST(InboxListsLive, EventsDeletionsAndReloadsEndAsAFullRebuild)
{
    ListsRig rig;
    rig.expectListsAsRebuilt("loaded");
    const QStringList sectionsBefore = sectionTitles(*rig.inbox);
    ASSERT_GE(sectionsBefore.size(), 3);

    // Status changes: each session moves to the top, from its own day or an older one.
    rig.status(u"s_01"_s, u"busy"_s);
    rig.expectListsAsRebuilt("a status change moves a session from today to the top");
    rig.status(u"s_17"_s, u"busy"_s);
    rig.expectListsAsRebuilt("a session of days ago moves to today");
    rig.status(u"s_17"_s, u"idle"_s);
    rig.status(u"s_08"_s, u"busy"_s);
    rig.expectListsAsRebuilt("two events before the lists render");

    // A session moved back to an older day, and one into a section nobody was in yet.
    rig.status(u"s_08"_s, u"idle"_s, ago(3 * 86400));
    rig.expectListsAsRebuilt("a session moves down to an older day");
    rig.status(u"s_02"_s, u"idle"_s, ago(30 * 86400));
    EXPECT_GT(sectionTitles(*rig.inbox).size(), sectionsBefore.size()) << "a section of its own";
    rig.expectListsAsRebuilt("a session moves to a section of its own");
    rig.status(u"s_02"_s, u"busy"_s);
    rig.expectListsAsRebuilt("the section empties again");

    // A deletion, then a reload that changed sessions no event named.
    rig.deleted(u"s_05"_s);
    rig.expectListsAsRebuilt("a deletion");
    rig.transport->sessions[3] = listedSession(3, u"Renamed while away"_s);
    rig.transport->sessions[4].lifecycleStatus = LifecycleStatusParent::busy;
    rig.transport->sessions.erase(rig.transport->sessions.begin() + 6);
    rig.transport->sessions.push_back(listedSession(40));
    runTask(rig.inbox->refresh());
    ASSERT_EQ(rig.inbox->rows().size(), 24u);
    rig.expectListsAsRebuilt("a reload");
    const auto shown = [&](const QString &id) {
        for (const RowSpec &row : rig.inboxView->list()->rows())
            if (row.key == id)
                return row.payload.value<AgentsInboxRowModel>();
        return AgentsInboxRowModel();
    };
    EXPECT_EQ(shown(u"s_03"_s).title, u"Renamed while away"_s);

    // Events after the reload.
    rig.status(u"s_40"_s, u"busy"_s);
    rig.status(u"s_03"_s, u"busy"_s);
    rig.expectListsAsRebuilt("events after the reload");
    rig.deleted(u"s_03"_s);
    rig.status(u"s_09"_s, u"busy"_s, ago(2 * 86400));
    rig.expectListsAsRebuilt("a deletion and a move down together");
}
