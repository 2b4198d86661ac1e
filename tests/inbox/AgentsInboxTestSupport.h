/*
 * Builds the setup the inbox tests run on: a real store talks to a recording forwarder, which
 * passes calls on to the fake transport. The rig pins the time zone and the clock first and then
 * wires fake, forwarder and store, so a test drives the store and afterwards reads what the
 * forwarder recorded. Rig and forwarder share one fake, so a test can also reach it directly.
 * Small builders supply sessions, transcript items and events.
 */
#pragma once

// An inbox store over the fake transport, behind a forwarder that counts project fetches,
// records list and create arguments, fails the next list on request and can hold list calls until
// the test releases each one.

#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/fixtures/FakeAgentsInboxTransport.h"
#include "VexlorOS/fixtures/ManualBusyTicker.h"
#include "VexlorOS/inbox/AgentsInboxStore.h"

#include "tests/support/RunTask.h"

#include <QScopeGuard>
#include <QTimeZone>

#include <ctime>
#include <memory>
#include <ostream>

namespace vexlor::test {

struct ListArgs {
    std::optional<QString> workspaceId;
    std::optional<QString> cursor;
    std::optional<qint64> limit;
    std::optional<QString> query;
    // An absent value and an empty string compare as different, so a test can tell a call without
    // a query from one with a blank query.
    bool operator==(const ListArgs &) const = default;
};

struct CreateArgs {
    QString workspaceId;
    std::optional<SessionRuntime> runtime;
    QString key;
};

class InboxForwarder final : public AgentsInboxTransporting {
public:
    explicit InboxForwarder(std::shared_ptr<FakeAgentsInboxTransport> fake) : fake(std::move(fake)) {}

    std::shared_ptr<FakeAgentsInboxTransport> fake;
    int workspaceCalls = 0;
    std::vector<ListArgs> listArgs;
    std::vector<CreateArgs> createArgs;
    std::vector<std::pair<QString, QString>> deleteArgs;
    std::vector<std::pair<QString, QString>> interruptArgs;
    // Taken and cleared by the first list call that gets past its gate, so one assignment fails
    // one call.
    std::exception_ptr failNextList;
    bool holdLists = false;
    // One gate per held list call, in call order.
    std::vector<std::shared_ptr<ManualBusyTicker>> listGates;

    using AgentsInboxTransporting::createSession;
    QCoro::Task<SessionList> listSessions(std::optional<QString> workspaceId, std::optional<QString> cursor,
                                          std::optional<qint64> limit, std::optional<QString> query) override
    {
        // Recorded before any wait or failure, so held and failing calls show up here too.
        listArgs.push_back({workspaceId, cursor, limit, query});
        if (holdLists) {
            // The local pointer keeps the gate alive while this call waits on it, even if a test
            // clears listGates. Turning holdLists off affects later calls only; a waiting call
            // still needs its own gate released.
            auto gate = std::make_shared<ManualBusyTicker>();
            listGates.push_back(gate);
            co_await gate->tick(CancelToken());
        }
        // Checked after the wait, so a test can set the failure while a call is held and then
        // release it. With several calls held, the failure goes to the one released first, not the
        // one made first.
        if (auto failure = std::exchange(failNextList, nullptr))
            std::rethrow_exception(failure);
        co_return co_await fake->listSessions(workspaceId, cursor, limit, query);
    }
    QCoro::Task<WorkspaceList> listWorkspaces() override
    {
        ++workspaceCalls;
        return fake->listWorkspaces();
    }
    QCoro::Task<Session> createSession(QString workspaceId, std::optional<QString> title,
                                       std::optional<SessionRuntime> runtime, QString key) override
    {
        createArgs.push_back({workspaceId, runtime, key});
        return fake->createSession(workspaceId, title, runtime, key);
    }
    QCoro::Task<Session> interruptSession(QString sessionId, QString key) override
    {
        interruptArgs.emplace_back(sessionId, key);
        return fake->interruptSession(sessionId, key);
    }
    QCoro::Task<> deleteSession(QString sessionId, QString key) override
    {
        deleteArgs.emplace_back(sessionId, key);
        return fake->deleteSession(sessionId, key);
    }
    QCoro::Task<TranscriptPage> transcriptPage(QString sessionId, qint64 limit) override
    {
        return fake->transcriptPage(sessionId, limit);
    }
};

inline QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

// Relative times and day buckets follow the local calendar: the tests read it in UTC.
class UtcZone {
public:
    UtcZone() : m_saved(qgetenv("TZ"))
    {
        qputenv("TZ", "UTC");
        tzset();
    }
    ~UtcZone()
    {
        // A null array means that TZ was not set at all, which is restored by removing it, not by
        // setting it to nothing.
        if (m_saved.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_saved);
        tzset();
    }

private:
    QByteArray m_saved;
};

// A store on the fake, with the clock at noon of the fixtures' last day.
struct InboxRig {
    explicit InboxRig(AgentsInboxScope scope = AgentsInboxScope::allRepos(),
                      std::vector<Session> sessions = FakeAgentsInboxFixtures::sessions())
        : fake(std::make_shared<FakeAgentsInboxTransport>(
              std::move(sessions),
              std::vector<Workspace>{FakeAgentsInboxFixtures::workspaceA(), FakeAgentsInboxFixtures::workspaceB()},
              std::map<std::optional<QString>, std::optional<QString>>{{std::nullopt, std::nullopt}})),
          transport(std::make_shared<InboxForwarder>(fake)),
          store(std::make_unique<AgentsInboxStore>(
              std::move(scope), transport, [this] { return now; }, std::chrono::milliseconds(1)))
    {
        // The store is also the context object, so the connection ends with it. The lambda, like
        // the clock passed to the store, captures this, so a rig must stay at the address where it
        // was built.
        QObject::connect(store.get(), &AgentsInboxStore::openSession, store.get(),
                         [this](const QString &id) { opened.push_back(id); });
    }

    std::vector<QString> rowIds() const
    {
        std::vector<QString> ids;
        for (const AgentsInboxRowModel &row : store->rows())
            ids.push_back(row.id);
        return ids;
    }
    const AgentsInboxRowModel *row(const QString &id) const
    {
        for (const AgentsInboxRowModel &r : store->rows())
            if (r.id == id)
                return &r;
        return nullptr;
    }

    // Declared first because members are built in this order and destroyed in reverse: UTC is in
    // force before the store exists and until after it is gone.
    UtcZone zone;
    // Read anew whenever the store asks for the time, so assigning to it moves the store's clock.
    QDateTime now = utc("2026-07-12T12:00:00Z");
    std::shared_ptr<FakeAgentsInboxTransport> fake;
    std::shared_ptr<InboxForwarder> transport;
    std::unique_ptr<AgentsInboxStore> store;
    std::vector<QString> opened;
};

inline Session blankSession(const QString &id, const QString &workspaceId, const QString &updatedAt,
                            std::optional<QString> title = std::nullopt,
                            LifecycleStatusParent status = LifecycleStatusParent::idle,
                            std::optional<SessionRuntime> runtime = std::nullopt)
{
    Session session =
        FakeAgentsInboxFixtures::session(id, workspaceId, std::move(title), status, SyncStatus::ready, updatedAt);
    session.runtime = runtime;
    return session;
}

inline TranscriptItem promptItem(const QString &id)
{
    TranscriptItem item;
    item.id = id;
    item.type = TranscriptItemType::userPrompt;
    item.text = QStringLiteral("Fix the login test");
    item.createdAt = QStringLiteral("2026-07-12T10:00:00Z");
    return item;
}

// The default time is 11:30, so an event is 30 minutes old by the rig's clock unless a test gives
// another time.
inline EventEnvelope inboxEvent(EventType type, const QString &id, std::optional<QString> sessionId, JSONObject data,
                                const QString &createdAt = QStringLiteral("2026-07-12T11:30:00Z"),
                                std::optional<QString> workspaceId = std::nullopt)
{
    EventEnvelope event;
    event.type = type;
    event.id = id;
    event.sessionId = std::move(sessionId);
    event.workspaceId = std::move(workspaceId);
    event.data = std::move(data);
    event.createdAt = createdAt;
    return event;
}

} // namespace vexlor::test

// GoogleTest finds PrintTo through the namespace of the argument's type, so this overload has to
// sit in the same one as QString, which some Qt builds wrap in a named namespace.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE
