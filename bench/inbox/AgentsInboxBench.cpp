// Cost of one live status event in a large inbox: 1,000 "session.status" events applied one at a
// time to a store holding 5,000 rows, each timed on its own; prints the median and the 99th
// percentile per event. Every event moves its session to the top of the list and of its day
// section, and refreshes the projects' running flags. Two references from the same run: a bare
// copy and sort of the 5,000 rows by the inbox order (the least a full re-sort per event costs),
// and placing every row in its day section again (what each event cost before an event moved
// only its own row).

#include "VexlorOS/inbox/AgentsInboxStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <random>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

constexpr int rowCount = 5000;
constexpr int eventCount = 1000;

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
        for (int i = 0; i < 20; ++i) {
            Workspace workspace;
            workspace.id = u"ws_%1"_s.arg(i);
            workspace.displayName = u"project-%1"_s.arg(i);
            list.data.push_back(workspace);
        }
        co_return list;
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QDateTime now = QDateTime::currentDateTimeUtc();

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

    AgentsInboxStore store(AgentsInboxScope::allRepos(), transport);
    QCoro::Task<> load = store.onAppear(); // completes at once: the transport never waits
    Q_UNUSED(load);
    if (store.rows().size() != size_t(rowCount)) {
        std::fprintf(stderr, "the store holds %zu rows, not %d\n", store.rows().size(), rowCount);
        return 1;
    }

    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, rowCount - 1);
    std::vector<double> ours;
    std::vector<double> reference;
    std::vector<double> rebuild;
    ours.reserve(eventCount);
    reference.reserve(eventCount);
    rebuild.reserve(eventCount);
    for (int i = 0; i < eventCount; ++i) {
        EventEnvelope event;
        event.id = u"ev_%1"_s.arg(i);
        event.type = EventType::sessionStatus;
        event.sessionId = u"sess_%1"_s.arg(pick(random), 5, 10, QChar(u'0'));
        event.createdAt = stamp(now, -(i + 1)); // each event is the newest yet
        event.data.insert_or_assign(u"lifecycleStatus"_s, JSONValue(i % 2 ? u"busy"_s : u"idle"_s));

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
