/*
 * Session creation, archiving, interrupting and opening run here as coroutines over the transport,
 * and their results leave as signals. The session cache is held as a const reference: this code
 * reads it and announces changes, but does not write it. Creating first looks for a blank session
 * to reuse, and asks the transport for a new one only when none is confirmed empty; the other
 * blank ones are then archived. A set of marked projects keeps creates for one project apart. This
 * object may be destroyed during a `co_await`, so a QPointer to it is checked before members are
 * used again.
 */
#include "VexlorOS/inbox/AgentsInboxSessionActions.h"

#include "VexlorOS/model/SetIfChanged.h"
#include "VexlorOS/platform/async/CancelledError.h"
#include "VexlorOS/platform/async/Settled.h"
#include "VexlorOS/platform/async/Sleep.h"
#include "VexlorOS/sessions/ConversationStore.h"
#include "VexlorOS/sessions/StartComposerError.h"

#include <QPointer>
#include <QUuid>

#include <array>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

QString freshUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Used only inside the idempotency key, not as the runtime sent to the transport.
QString runtimeWord(SessionRuntime runtime)
{
    return runtime == SessionRuntime::local ? u"local"_s : u"cloud"_s;
}

} // namespace

AgentsInboxSessionActions::AgentsInboxSessionActions(const AgentsInboxSessionCache &sessions,
                                                     std::shared_ptr<AgentsInboxTransporting> transport,
                                                     std::function<QDateTime()> now,
                                                     std::chrono::milliseconds creationPollInterval)
    : m_sessions(sessions), m_transport(std::move(transport)), m_now(std::move(now)),
      m_creationPollInterval(creationPollInterval)
{
}

void AgentsInboxSessionActions::setCreatedSessionId(std::optional<QString> id)
{
    setIfChanged(m_createdSessionId, std::move(id), this, &AgentsInboxSessionActions::createdSessionIdChanged);
}

void AgentsInboxSessionActions::setOptimisticSessionId(std::optional<QString> id)
{
    setIfChanged(m_optimisticSessionId, std::move(id), this, &AgentsInboxSessionActions::optimisticSessionIdChanged);
}

// The signal goes out only when the set really changes, so marking a marked project is silent.
void AgentsInboxSessionActions::markCreating(const QString &workspaceId)
{
    if (m_creatingWorkspaceIds.contains(workspaceId))
        return;
    m_creatingWorkspaceIds.insert(workspaceId);
    Q_EMIT creatingWorkspaceIdsChanged();
}

void AgentsInboxSessionActions::unmarkCreating(const QString &workspaceId)
{
    if (m_creatingWorkspaceIds.remove(workspaceId))
        Q_EMIT creatingWorkspaceIdsChanged();
}

// ---- blank sessions ----

QCoro::Task<bool> AgentsInboxSessionActions::holdsNoTranscriptItem(QString sessionId)
{
    QPointer<AgentsInboxSessionActions> self(this);
    // The coroutine holds its own reference, so the transport outlives this object for as long as
    // the request runs.
    const std::shared_ptr<AgentsInboxTransporting> transport = m_transport;
    const Settled<TranscriptPage> page = co_await settle([&] { return transport->transcriptPage(sessionId, 1); });
    // A failed fetch answers false, the same as a transcript with items: a session not known to be
    // empty is neither reused nor archived.
    if (!self || !page.value)
        co_return false;
    // The cache took this session for blank; the signal tells listeners that it holds something
    // after all.
    if (!page.value->data.empty()) {
        Q_EMIT transcriptItemFound(sessionId);
        co_return false;
    }
    co_return true;
}

// Candidates are checked one at a time, in the order the cache gives them, and the first that
// passes ends the search. An empty result can also mean that this object went away, so callers
// check their own pointer before reading it as "no blank session".
QCoro::Task<std::optional<Session>> AgentsInboxSessionActions::firstConfirmedBlank(QString workspaceId,
                                                                                   SessionRuntime runtime)
{
    QPointer<AgentsInboxSessionActions> self(this);
    for (const Session &candidate : m_sessions.blankSessions(workspaceId, runtime)) {
        const bool empty = co_await holdsNoTranscriptItem(candidate.id);
        if (!self)
            co_return std::nullopt;
        if (!empty)
            continue;
        // The session may have changed (or gone) while its transcript was fetched.
        const Session *cached = m_sessions.find(candidate.id);
        if (cached && m_sessions.isBlank(*cached, workspaceId, runtime))
            co_return *cached;
    }
    co_return std::nullopt;
}

QCoro::Task<> AgentsInboxSessionActions::archiveOtherBlankSessions(QString workspaceId, std::optional<QString> keepId,
                                                                   SessionRuntime runtime)
{
    QPointer<AgentsInboxSessionActions> self(this);
    for (const Session &candidate : m_sessions.blankSessions(workspaceId, runtime)) {
        // An empty `keepId` equals no id, so then no candidate is skipped.
        if (candidate.id == keepId)
            continue;
        const bool empty = co_await holdsNoTranscriptItem(candidate.id);
        if (!self)
            co_return;
        const Session *cached = m_sessions.find(candidate.id);
        if (!empty || !cached || !m_sessions.isBlank(*cached, workspaceId, runtime))
            continue;
        // A failed archive is reported by `archiveSession` itself and does not stop the loop; the
        // remaining candidates still get their turn.
        co_await archiveSession(candidate.id);
        if (!self)
            co_return;
    }
}

QCoro::Task<> AgentsInboxSessionActions::archiveBlankSessions(QString workspaceId)
{
    QPointer<AgentsInboxSessionActions> self(this);
    // Named locals only: g++ 12 mishandles a braced list and a conditional temporary inside a
    // coroutine's co_await (the kept id read as freed memory).
    const std::array<SessionRuntime, 2> runtimes{SessionRuntime::cloud, SessionRuntime::local};
    for (const SessionRuntime runtime : runtimes) {
        // Each runtime keeps its own blank session, so a project can end up with one for the cloud
        // and one for this computer.
        const std::optional<Session> keep = co_await firstConfirmedBlank(workspaceId, runtime);
        if (!self)
            co_return;
        std::optional<QString> keepId;
        if (keep)
            keepId = keep->id;
        co_await archiveOtherBlankSessions(workspaceId, keepId, runtime);
        if (!self)
            co_return;
    }
}

// ---- create ----

Session AgentsInboxSessionActions::makeOptimisticSession(const QString &workspaceId) const
{
    // One stamp serves all three times, so the session starts out read up to its last update.
    const QString stamp = m_now().toUTC().toString(Qt::ISODate);
    Session session;
    // The prefix marks the session as a placeholder; `openRow` ignores rows whose id starts with
    // it.
    session.id = AgentsInboxSessionCache::optimisticIdPrefix + freshUuid();
    session.workspaceId = workspaceId;
    session.createdAt = stamp;
    session.updatedAt = stamp;
    session.lastReadAt = stamp;
    session.lifecycleStatus = LifecycleStatusParent::idle;
    session.listSignal = ListSignal::old;
    session.syncStatus = SyncStatus::ready;
    // With an empty model id the row shows no model name.
    session.model = ModelRef{QString(), u"vexlor"_s, std::nullopt};
    return session;
}

QCoro::Task<> AgentsInboxSessionActions::createSession(std::optional<QString> project)
{
    QPointer<AgentsInboxSessionActions> self(this);
    // The previous outcome is cleared before any early return, so an old failure or created id
    // does not linger beside the new attempt.
    Q_EMIT failureChanged(std::nullopt);
    setCreatedSessionId(std::nullopt);
    if (!project) {
        Q_EMIT projectNeeded();
        co_return;
    }
    if (m_creatingWorkspaceIds.contains(*project))
        co_return;

    // The project is marked while its blank sessions are checked, so a second create arriving
    // during that check gives up as it would during the request.
    markCreating(*project);
    const std::optional<Session> reused = co_await firstConfirmedBlank(*project, SessionRuntime::cloud);
    if (!self)
        co_return;
    // A reused session needs no request, so the mark is lifted before the other blank sessions are
    // archived; the session is opened once that is done.
    if (reused) {
        unmarkCreating(*project);
        co_await archiveOtherBlankSessions(*project, reused->id, SessionRuntime::cloud);
        if (!self)
            co_return;
        setCreatedSessionId(reused->id);
        Q_EMIT openSession(reused->id);
        co_return;
    }

    const Session optimistic = makeOptimisticSession(*project);
    // The id is set before the placeholder is announced, so whoever handles `sessionChanged` can
    // already recognise it.
    setOptimisticSessionId(optimistic.id);
    Q_EMIT sessionChanged(optimistic);

    // `performCreate` is told that the project is marked already; otherwise it would wait for the
    // mark set above, which is lifted only after it returns. `settle` turns its exception into
    // `created.failure`, so the cleanup below runs either way.
    const Settled<Session> created =
        co_await settle(performCreate(*project, SessionRuntime::cloud, std::nullopt, true, CancelToken()));
    if (!self)
        co_return;
    // The placeholder goes in both outcomes. A newly created session was announced by
    // `sessionCreated` before this point.
    Q_EMIT sessionGone(optimistic.id);
    if (created.value) {
        setCreatedSessionId(created.value->id);
        setOptimisticSessionId(std::nullopt);
        unmarkCreating(*project);
        Q_EMIT openSession(created.value->id);
    } else {
        // A create for another project may have put its own placeholder id here meanwhile; that
        // one stays.
        if (m_optimisticSessionId == optimistic.id)
            setOptimisticSessionId(std::nullopt);
        unmarkCreating(*project);
        Q_EMIT failureChanged(ConversationStore::failureMessage(created.failure));
    }
}

// Unlike `createSession`, this makes no placeholder and opens nothing: the caller receives the
// session, or the exception when the project is missing or the create fails.
QCoro::Task<Session> AgentsInboxSessionActions::startFromComposer(std::optional<QString> project,
                                                                  std::optional<SessionRuntime> runtime,
                                                                  std::optional<QString> idempotencyKey,
                                                                  CancelToken token)
{
    if (!project)
        throw StartComposerError::needsWorkspace();
    co_return co_await performCreate(*project, runtime, std::move(idempotencyKey), false, std::move(token));
}

// Returns a confirmed blank session or a newly created one, and throws when neither can be had.
// `alreadyMarked` says that the caller has marked the project and will unmark it.
QCoro::Task<Session> AgentsInboxSessionActions::performCreate(QString workspaceId,
                                                              std::optional<SessionRuntime> runtimeChoice,
                                                              std::optional<QString> idempotencyKey, bool alreadyMarked,
                                                              CancelToken token)
{
    QPointer<AgentsInboxSessionActions> self(this);
    const std::shared_ptr<AgentsInboxTransporting> transport = m_transport;
    const SessionRuntime runtime = runtimeChoice.value_or(SessionRuntime::cloud);
    // For use up to the request: with this object gone and no session made yet, the caller gets a
    // cancellation.
    const auto gone = [&] {
        if (!self)
            throw CancelledError();
    };

    std::optional<Session> reused = co_await firstConfirmedBlank(workspaceId, runtime);
    gone();
    if (reused) {
        co_await archiveOtherBlankSessions(workspaceId, reused->id, runtime);
        co_return *reused;
    }

    bool inserted = false;
    if (!alreadyMarked) {
        bool slept = false;
        // Another create for this project is under way; wait until its mark is lifted.
        while (m_creatingWorkspaceIds.contains(workspaceId)) {
            co_await sleepFor(m_creationPollInterval, token);
            gone();
            slept = true;
        }
        // The create waited for may have left a blank session behind, so the search is repeated
        // before a second one is requested.
        if (slept) {
            reused = co_await firstConfirmedBlank(workspaceId, runtime);
            gone();
            if (reused) {
                co_await archiveOtherBlankSessions(workspaceId, reused->id, runtime);
                co_return *reused;
            }
        }
        markCreating(workspaceId);
        // Remembers that this call set the mark, so that only this call lifts it, on failure as
        // well as on success.
        inserted = true;
    }

    // Without a key from the caller each call gets a new one: project "p1" on the cloud gives
    // "inbox-create-p1-cloud-" and a fresh UUID.
    const QString key =
        idempotencyKey.value_or(u"inbox-create-"_s + workspaceId + u'-' + runtimeWord(runtime) + u'-' + freshUuid());
    // Only the local runtime is named in the request; for the cloud the field stays empty.
    const std::optional<SessionRuntime> sent =
        runtime == SessionRuntime::local ? std::optional<SessionRuntime>(runtime) : std::nullopt;
    const Settled<Session> created =
        co_await settle([&] { return transport->createSession(workspaceId, std::nullopt, sent, key); });
    if (!created.value) {
        // The mark is lifted before the failure is passed on, or later creates for this project
        // would keep waiting.
        if (self && inserted)
            unmarkCreating(workspaceId);
        std::rethrow_exception(created.failure);
    }
    // The session exists now: the caller gets it even when the store went away meanwhile.
    if (!self)
        co_return *created.value;
    Q_EMIT sessionCreated(*created.value);
    // The new session may count as blank itself, so its id is the one kept.
    co_await archiveOtherBlankSessions(workspaceId, created.value->id, runtime);
    if (self && inserted)
        unmarkCreating(workspaceId);
    co_return *created.value;
}

// ---- archive, interrupt, open ----

QCoro::Task<> AgentsInboxSessionActions::archiveSession(QString sessionId)
{
    QPointer<AgentsInboxSessionActions> self(this);
    const std::shared_ptr<AgentsInboxTransporting> transport = m_transport;
    // The key depends on the session id alone, so archiving the same session again sends the same
    // key.
    const Settled<void> archived =
        co_await settle([&] { return transport->deleteSession(sessionId, u"inbox-archive-"_s + sessionId); });
    if (!self)
        co_return;
    // After a failure the session is not announced as gone, so listeners keep it.
    if (archived.failure) {
        Q_EMIT failureChanged(ConversationStore::failureMessage(archived.failure));
        co_return;
    }
    Q_EMIT sessionGone(sessionId);
    Q_EMIT failureChanged(std::nullopt);
}

QCoro::Task<bool> AgentsInboxSessionActions::interruptSession(QString sessionId)
{
    QPointer<AgentsInboxSessionActions> self(this);
    const std::shared_ptr<AgentsInboxTransporting> transport = m_transport;
    // The session the transport returns is not published from here; the caller learns only whether
    // the request succeeded.
    const Settled<Session> interrupted =
        co_await settle([&] { return transport->interruptSession(sessionId, u"inbox-interrupt-"_s + sessionId); });
    if (!self)
        co_return false;
    if (interrupted.failure) {
        Q_EMIT failureChanged(ConversationStore::failureMessage(interrupted.failure));
        co_return false;
    }
    co_return true;
}

void AgentsInboxSessionActions::openRow(const AgentsInboxRowModel &row)
{
    // A placeholder's id was made up here, so there is no session to open under it yet.
    if (row.id.startsWith(AgentsInboxSessionCache::optimisticIdPrefix))
        return;
    markRead(row.id);
    Q_EMIT openSession(row.id);
}

// Sends no request: the read state changes only through the session announced below.
void AgentsInboxSessionActions::markRead(const QString &sessionId)
{
    const Session *cached = m_sessions.find(sessionId);
    if (!cached || cached->listSignal != ListSignal::unread)
        return;
    Session read = *cached;
    // Read up to the last update the cache knows, not up to the local clock, so both times come
    // from the same source.
    read.lastReadAt = read.updatedAt;
    read.listSignal = sessionListSignal(read.lifecycleStatus, read.syncStatus, read.updatedAt, read.lastReadAt);
    Q_EMIT sessionChanged(read);
}

} // namespace vexlor

#include "moc_AgentsInboxSessionActions.cpp"
