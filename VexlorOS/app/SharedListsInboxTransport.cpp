#include "VexlorOS/app/SharedListsInboxTransport.h"

#include "VexlorOS/platform/async/CancelToken.h"

#include <QCoroSignal>
#include <QScopeGuard>

#include <map>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// One request on its way and what it ended with; `landed` is cancelled (opened) when it ends.
// `generation` is the count of actions when it was sent.
template <class Value> struct Flight {
    quint64 generation = 0;
    CancelToken landed;
    std::optional<Value> value;
    std::exception_ptr failure;
};

template <class Value> using FlightMap = std::map<QString, std::shared_ptr<Flight<Value>>>;

QString part(const std::optional<QString> &text)
{
    // Absent and empty stay apart.
    return text ? u"="_s + *text : u"-"_s;
}

} // namespace

struct SharedListsInboxTransport::Flights {
    FlightMap<SessionList> sessions;
    FlightMap<WorkspaceList> workspaces;
    // Moves on as every action that changes what the lists read starts and as it ends: a list
    // request joins only one sent at the current count, never one that may predate the change.
    quint64 generation = 0;
};

namespace {

// Joins the request in flight under `key`, or starts it with `start` for everyone who asks the
// same before it ends. `owner` keeps `flights` alive while this runs.
template <class Value, class Start>
QCoro::Task<Value> joinOrStart(std::shared_ptr<void> owner, FlightMap<Value> *flights, const quint64 *generation,
                               QString key, Start start)
{
    if (const auto found = flights->find(key); found != flights->end() && found->second->generation == *generation) {
        const std::shared_ptr<Flight<Value>> flight = found->second;
        if (!flight->landed.isCancelled()) {
            auto landed = qCoro(flight->landed.state(), &CancelState::cancelled);
            co_await std::move(landed);
        }
        if (flight->failure)
            std::rethrow_exception(flight->failure);
        co_return Value(*flight->value);
    }
    const auto flight = std::make_shared<Flight<Value>>();
    flight->generation = *generation;
    (*flights)[key] = flight;
    try {
        QCoro::Task<Value> request = start();
        flight->value = co_await std::move(request);
    } catch (...) {
        flight->failure = std::current_exception();
    }
    if (const auto current = flights->find(key); current != flights->end() && current->second == flight)
        flights->erase(current);
    flight->landed.cancel();
    Q_UNUSED(owner);
    if (flight->failure)
        std::rethrow_exception(flight->failure);
    co_return Value(*flight->value);
}

// Runs an action that changes what the lists read, moving the count on before it is sent and
// again when it has ended (however it ended): a list sent while it ran may not show it either.
// `owner` keeps `generation` alive while this runs.
template <class Value>
QCoro::Task<Value> changing(std::shared_ptr<void> owner, quint64 *generation, QCoro::Task<Value> action)
{
    ++*generation;
    const auto ended = qScopeGuard([owner, generation] { ++*generation; });
    co_return co_await std::move(action);
}

QCoro::Task<> changing(std::shared_ptr<void> owner, quint64 *generation, QCoro::Task<> action)
{
    ++*generation;
    const auto ended = qScopeGuard([owner, generation] { ++*generation; });
    co_await std::move(action);
}

} // namespace

SharedListsInboxTransport::SharedListsInboxTransport(std::shared_ptr<AgentsInboxTransporting> inner)
    : m_inner(std::move(inner)), m_flights(std::make_shared<Flights>())
{
}

SharedListsInboxTransport::~SharedListsInboxTransport() = default;

QCoro::Task<SessionList> SharedListsInboxTransport::listSessions(std::optional<QString> workspaceId,
                                                                 std::optional<QString> cursor,
                                                                 std::optional<qint64> limit,
                                                                 std::optional<QString> query)
{
    const QString key = part(workspaceId) + u'\x1f' + part(cursor) + u'\x1f' +
                        part(limit ? std::optional<QString>(QString::number(*limit)) : std::nullopt) + u'\x1f' +
                        part(query);
    return joinOrStart<SessionList>(m_flights, &m_flights->sessions, &m_flights->generation, key,
                                    [inner = m_inner, workspaceId, cursor, limit, query] {
                                        return inner->listSessions(workspaceId, cursor, limit, query);
                                    });
}

QCoro::Task<WorkspaceList> SharedListsInboxTransport::listWorkspaces()
{
    return joinOrStart<WorkspaceList>(m_flights, &m_flights->workspaces, &m_flights->generation, QString(),
                                      [inner = m_inner] { return inner->listWorkspaces(); });
}

QCoro::Task<Session> SharedListsInboxTransport::createSession(QString workspaceId, std::optional<QString> title,
                                                              std::optional<SessionRuntime> runtime,
                                                              QString idempotencyKey)
{
    return changing(
        m_flights, &m_flights->generation,
        m_inner->createSession(std::move(workspaceId), std::move(title), runtime, std::move(idempotencyKey)));
}

QCoro::Task<Session> SharedListsInboxTransport::interruptSession(QString sessionId, QString idempotencyKey)
{
    return changing(m_flights, &m_flights->generation,
                    m_inner->interruptSession(std::move(sessionId), std::move(idempotencyKey)));
}

QCoro::Task<> SharedListsInboxTransport::deleteSession(QString sessionId, QString idempotencyKey)
{
    return changing(m_flights, &m_flights->generation,
                    m_inner->deleteSession(std::move(sessionId), std::move(idempotencyKey)));
}

QCoro::Task<TranscriptPage> SharedListsInboxTransport::transcriptPage(QString sessionId, qint64 limit)
{
    return m_inner->transcriptPage(std::move(sessionId), limit);
}

} // namespace vexlor
