// Cost of one live status event in a large inbox: 1,000 "session.status" events applied one at a
// time to a store holding n rows, each timed on its own; prints the median and the 99th
// percentile per event. Every event moves its session to the top of the list and of its day
// section, and refreshes the projects' running flags. Two references from the same run: a bare
// copy and sort of the n rows by the inbox order (the least a full re-sort per event costs),
// and placing every row in its day section again (what each event cost before an event moved
// only its own row). Then the same events with the inbox screen's list and the sidebar's list
// fed from the store, each event timed from `applyEvent` until both lists have taken the change,
// and, as a reference, until they have also painted (offscreen).
//
// Arguments: the session counts to measure (default 500 5000), all in one run.

#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/fixtures/AddRepoFixtures.h"
#include "VexlorOS/fixtures/FakeComposerTransport.h"
#include "VexlorOS/fixtures/FakeWorkspacesService.h"
#include "VexlorOS/inbox/AgentsInboxStore.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/screens/AgentsInboxView.h"
#include "VexlorOS/sessions/ComposerStore.h"
#include "VexlorOS/shell/SidebarView.h"
#include "bench/BenchSmoke.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHBoxLayout>

#include <algorithm>
#include <cstdio>
#include <random>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

const int eventCount = bench::sized(1000, 100);
constexpr int projectCount = 20;

QString stamp(const QDateTime &base, int secondsBack)
{
    return base.addSecs(-secondsBack).toString(Qt::ISODate);
}

// Answers every list with all sessions at once and completes without waiting, so one load fills
// the store.
class WholeListTransport final : public AgentsInboxTransporting {
public:
    std::vector<Session> sessions;

    using AgentsInboxTransporting::createSession;
    QCoro::Task<SessionList> listSessions(std::optional<QString>, std::optional<QString>, std::optional<qint64>,
                                          std::optional<QString>) override
    {
        SessionList page;
        page.data = sessions;
        co_return page;
    }
    QCoro::Task<WorkspaceList> listWorkspaces() override
    {
        WorkspaceList list;
        list.data = projects();
        co_return list;
    }
    static std::vector<Workspace> projects()
    {
        std::vector<Workspace> out;
        for (int i = 0; i < projectCount; ++i) {
            Workspace workspace;
            workspace.id = u"ws_%1"_s.arg(i);
            workspace.displayName = u"project-%1"_s.arg(i);
            out.push_back(workspace);
        }
        return out;
    }
    QCoro::Task<Session> createSession(QString, std::optional<QString>, std::optional<SessionRuntime>, QString) override
    {
        co_return Session{};
    }
    QCoro::Task<Session> interruptSession(QString, QString) override { co_return Session{}; }
    QCoro::Task<> deleteSession(QString, QString) override { co_return; }
    QCoro::Task<TranscriptPage> transcriptPage(QString, qint64) override { co_return TranscriptPage{}; }
};

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size())));
    return values[index];
}

std::shared_ptr<WholeListTransport> transportOf(int rowCount, const QDateTime &now)
{
    auto transport = std::make_shared<WholeListTransport>();
    for (int i = 0; i < rowCount; ++i) {
        Session session;
        session.id = u"sess_%1"_s.arg(i, 5, 10, QChar(u'0'));
        session.workspaceId = u"ws_%1"_s.arg(i % 20);
        session.title = u"Session number %1 of the benchmark inbox"_s.arg(i);
        session.lifecycleStatus = i % 7 == 0 ? LifecycleStatusParent::busy : LifecycleStatusParent::idle;
        session.syncStatus = SyncStatus::ready;
        // Spread over two weeks, so every day section is present.
        session.updatedAt = stamp(now, 120 + i * 240);
        session.createdAt = session.updatedAt;
        session.listSignal =
            sessionListSignal(session.lifecycleStatus, session.syncStatus, session.updatedAt, std::nullopt);
        session.model = ModelRef{u"m2"_s, u"vexlor"_s, std::nullopt};
        transport->sessions.push_back(session);
    }
    return transport;
}

EventEnvelope statusEvent(int i, int rowCount, std::mt19937 &random, const QDateTime &now)
{
    std::uniform_int_distribution<int> pick(0, rowCount - 1);
    EventEnvelope event;
    event.id = u"ev_%1"_s.arg(i);
    event.type = EventType::sessionStatus;
    event.sessionId = u"sess_%1"_s.arg(pick(random), 5, 10, QChar(u'0'));
    event.createdAt = stamp(now, -(i + 1)); // each event is the newest yet
    event.data.insert_or_assign(u"lifecycleStatus"_s, JSONValue(i % 2 ? u"busy"_s : u"idle"_s));
    return event;
}

// The store alone, with its two references.
int storeAlone(int rowCount)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto transport = transportOf(rowCount, now);

    AgentsInboxStore store(AgentsInboxScope::allRepos(), transport);
    QCoro::Task<> load = store.onAppear(); // completes at once: the transport never waits
    Q_UNUSED(load);
    if (store.rows().size() != size_t(rowCount)) {
        std::fprintf(stderr, "the store holds %zu rows, not %d\n", store.rows().size(), rowCount);
        return 1;
    }

    std::mt19937 random(7);
    std::vector<double> ours;
    std::vector<double> reference;
    std::vector<double> rebuild;
    ours.reserve(eventCount);
    reference.reserve(eventCount);
    rebuild.reserve(eventCount);
    for (int i = 0; i < eventCount; ++i) {
        const EventEnvelope event = statusEvent(i, rowCount, random, now);
        QElapsedTimer timer;
        timer.start();
        store.applyEvent(event);
        ours.push_back(double(timer.nsecsElapsed()) / 1e6);

        timer.restart();
        AgentsInboxRows rows = store.rows();
        std::sort(rows.begin(), rows.end(), [](const AgentsInboxRowModel &a, const AgentsInboxRowModel &b) {
            return AgentsInboxRowList::inboxBefore(a.updatedAt, a.id, b.updatedAt, b.id);
        });
        reference.push_back(double(timer.nsecsElapsed()) / 1e6);

        // Every tenth event: the sections placed again from scratch (the result is the same).
        if (i % 10 == 0) {
            AgentsInboxRowList again(&QDateTime::currentDateTimeUtc);
            again.replace(store.rows());
            again.placeAll(); // the timestamps read once, as the store has them read
            timer.restart();
            again.placeAll();
            rebuild.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (store.sections() != again.sections()) {
                std::fprintf(stderr, "the sections of event %d differ from a rebuild\n", i);
                return 1;
            }
        }
    }
    if (store.rows().front().id != store.sessionCache().value(store.rows().front().id).id) {
        std::fprintf(stderr, "the rows are inconsistent\n");
        return 1;
    }

    std::printf("inbox of %d rows, %d session.status events applied one at a time\n", rowCount, eventCount);
    std::printf("OURS      applyEvent              median %.3f ms  p99 %.3f ms per event\n", percentile(ours, 0.5),
                percentile(ours, 0.99));
    std::printf("REFERENCE copy and sort of rows   median %.3f ms  p99 %.3f ms per event\n", percentile(reference, 0.5),
                percentile(reference, 0.99));
    std::printf("REFERENCE every section rebuilt   median %.3f ms  p99 %.3f ms per rebuild\n", percentile(rebuild, 0.5),
                percentile(rebuild, 0.99));
    return 0;
}

bool spinUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(std::chrono::seconds(30));
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The store with the inbox screen's list and the sidebar's list over it, side by side in a window.
int withViews(int rowCount)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto transport = transportOf(rowCount, now);
    AgentsInboxStore store(AgentsInboxScope::allRepos(), transport);
    WorkspacesStore workspaces(std::make_shared<FakeWorkspacesService>(
        FakeWorkspacesService::fromWire(WholeListTransport::projects(), AddRepoFixtures::disconnected(), {}, {})));
    ComposerStore composer(std::make_shared<FakeComposerTransport>(Session{}, FakeComposerFixtures::catalog(),
                                                                   FakeComposerFixtures::defaultModel()));
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *sidebar = new SidebarView(&workspaces, &store, SidebarActions{});
    auto *inbox = new AgentsInboxView(&store, &composer);
    layout->addWidget(sidebar);
    layout->addWidget(inbox, 1);
    window.resize(1100, 760);
    window.show();
    QCoro::Task<> load = store.onAppear();
    Q_UNUSED(load);
    if (!spinUntil([&] {
            return store.rows().size() == size_t(rowCount) && !workspaces.rows().empty() && inbox->list() &&
                   inbox->list()->rows().size() > size_t(rowCount) && !sidebar->list()->rows().empty();
        })) {
        std::fprintf(stderr, "the inbox and the sidebar did not show the %d sessions\n", rowCount);
        return 1;
    }

    std::mt19937 random(7);
    std::vector<double> taken;
    std::vector<double> painted;
    taken.reserve(eventCount);
    painted.reserve(eventCount);
    for (int i = 0; i < eventCount; ++i) {
        const EventEnvelope event = statusEvent(i, rowCount, random, now);
        const QString key = event.sessionId.value_or(QString());
        QElapsedTimer timer;
        timer.start();
        store.applyEvent(event);
        // Both lists render on the next turn of the event loop (queued calls); painting comes after.
        QApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        taken.push_back(double(timer.nsecsElapsed()) / 1e6);
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        painted.push_back(double(timer.nsecsElapsed()) / 1e6);
        const std::vector<RowSpec> &rows = inbox->list()->rows();
        if (rows.size() < 2 || rows[1].key != key) {
            std::fprintf(stderr, "event %d: the inbox list does not show %s first\n", i, qPrintable(key));
            return 1;
        }
    }
    std::printf("OURS      applyEvent + both lists  median %.3f ms  p99 %.3f ms per event (%d sessions, the inbox's "
                "and the sidebar's lists up to date)\n",
                percentile(taken, 0.5), percentile(taken, 0.99), rowCount);
    std::printf("REFERENCE the same, painted         median %.3f ms  p99 %.3f ms per event (offscreen, the rows in "
                "view drawn again)\n",
                percentile(painted, 0.5), percentile(painted, 0.99));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        if (const int count = std::atoi(argv[i]); count > 0)
            counts.push_back(count);
    }
    if (counts.empty())
        counts = bench::smokeRun() ? std::vector<int>{200} : std::vector<int>{500, 5000};
    for (const int count : counts) {
        if (storeAlone(count) != 0 || withViews(count) != 0)
            return 1;
    }
    std::printf("target: a median under 1 ms per event with both lists up to date, at every size\n");
    return 0;
}
