#include "VexlorOS/app/SharedListsInboxTransport.h"

#include "VexlorOS/platform/async/CancelToken.h"

#include <QCoroSignal>

#include <map>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// One request on its way and what it ended with; `landed` is cancelled (opened) when it ends.
template <class Value> struct Flight {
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
};

namespace {

// Joins the request in flight under `key`, or starts it with `start` for everyone who asks the
// same before it ends. `owner` keeps `flights` alive while this runs.
template <class Value, class Start>
QCoro::Task<Value> joinOrStart(std::shared_ptr<void> owner, FlightMap<Value> *flights, QString key, Start start)
{
    if (const auto found = flights->find(key); found != flights->end()) {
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
    return joinOrStart<SessionList>(m_flights, &m_flights->sessions, key,
                                    [inner = m_inner, workspaceId, cursor, limit, query] {
                                        return inner->listSessions(workspaceId, cursor, limit, query);
                                    });
}

QCoro::Task<WorkspaceList> SharedListsInboxTransport::listWorkspaces()
{
    return joinOrStart<WorkspaceList>(m_flights, &m_flights->workspaces, QString(),
                                      [inner = m_inner] { return inner->listWorkspaces(); });
}

QCoro::Task<Session> SharedListsInboxTransport::createSession(QString workspaceId, std::optional<QString> title,
                                                              std::optional<SessionRuntime> runtime,
                                                              QString idempotencyKey)
{
    return m_inner->createSession(std::move(workspaceId), std::move(title), runtime, std::move(idempotencyKey));
}

QCoro::Task<Session> SharedListsInboxTransport::interruptSession(QString sessionId, QString idempotencyKey)
{
    return m_inner->interruptSession(std::move(sessionId), std::move(idempotencyKey));
}

QCoro::Task<> SharedListsInboxTransport::deleteSession(QString sessionId, QString idempotencyKey)
{
    return m_inner->deleteSession(std::move(sessionId), std::move(idempotencyKey));
}

QCoro::Task<TranscriptPage> SharedListsInboxTransport::transcriptPage(QString sessionId, qint64 limit)
{
    return m_inner->transcriptPage(std::move(sessionId), limit);
}

} // namespace vexlor
