/*
 * Routes a first send either to the cloud or to the local engine, and builds stores on two shared
 * transports. The store factories are independent of each other and hand ownership to the caller.
 * The local engine is asked for through a provider at each use and never kept as a member, so
 * every path handles its absence. Starting a session checks everything first, then awaits the
 * inbox, and only then touches the engine again.
 */
#include "VexlorOS/inbox/SessionStartCoordinator.h"

#include "VexlorOS/inbox/AgentsInboxStore.h"
#include "VexlorOS/local_runtime/LocalAgentEngine.h"
#include "VexlorOS/local_runtime/LocalFolderStore.h"
#include "VexlorOS/sessions/ComposerStore.h"
#include "VexlorOS/sessions/StartComposerError.h"

namespace vexlor {

SessionStartCoordinator::SessionStartCoordinator(std::shared_ptr<AgentsInboxTransporting> inboxTransport,
                                                 std::shared_ptr<ComposerTransporting> composerTransport,
                                                 LocalRuntimeProvider localRuntime, QObject *parent)
    : QObject(parent), m_inboxTransport(std::move(inboxTransport)), m_composerTransport(std::move(composerTransport)),
      m_localRuntime(std::move(localRuntime))
{
}

SessionStartCoordinator::~SessionStartCoordinator() = default;

std::unique_ptr<AgentsInboxStore> SessionStartCoordinator::makeInboxStore(const AgentsInboxScope &scope) const
{
    return std::make_unique<AgentsInboxStore>(scope, m_inboxTransport);
}

std::unique_ptr<ComposerStore> SessionStartCoordinator::makeStartComposer() const
{
    return std::make_unique<ComposerStore>(m_composerTransport);
}

std::unique_ptr<LocalFolderStore> SessionStartCoordinator::makeFolderStore(const QString &workspaceId) const
{
    // An empty provider and one that returns null end the same way; calling an empty std::function
    // would throw.
    LocalAgentEngine *engine = m_localRuntime ? m_localRuntime() : nullptr;
    if (!engine)
        return nullptr;
    return std::make_unique<LocalFolderStore>(workspaceId, engine->bindings());
}

void SessionStartCoordinator::resumeLocalSessions() const
{
    LocalAgentEngine *engine = m_localRuntime ? m_localRuntime() : nullptr;
    if (!engine)
        return;
    for (const LocalWorkspaceBindings::KnownSession &known : engine->bindings().knownSessions())
        engine->runner(known.sessionId, known.workspaceId);
}

QCoro::Task<Session> SessionStartCoordinator::startSession(QPointer<AgentsInboxStore> inbox,
                                                           QPointer<ComposerStore> composer,
                                                           std::optional<QString> workspaceId,
                                                           QString idempotencyKey) const
{
    // Everything is decided before the request: after it the task touches no member of this
    // coordinator, which may be gone by then.
    if (!inbox)
        throw StartComposerError::needsWorkspace();
    // Cloud is the default, so a composer that is already gone also leads to a cloud session.
    SessionRuntime runtime = SessionRuntime::cloud;
    // The engine can be destroyed while the request is pending. The QPointer then reads null, and
    // the session is returned without a runner being started.
    QPointer<LocalAgentEngine> engine;
    if (composer && composer->pendingStartRuntime() == SessionRuntime::local) {
        engine = m_localRuntime ? m_localRuntime() : nullptr;
        if (!engine || !workspaceId)
            throw StartComposerError::needsWorkspace();
        // The folder is looked up before the request, so a project without one fails here and no
        // session is created.
        if (!engine->bindings().folder(*workspaceId))
            throw StartComposerError::needsLocalSetup();
        runtime = SessionRuntime::local;
    }
    Session session = co_await inbox->startFromComposer(workspaceId, runtime, idempotencyKey);
    // The runner takes both ids from the created session, since the session id exists only after
    // the answer.
    if (runtime == SessionRuntime::local && engine)
        engine->runner(session.id, session.workspaceId);
    co_return session;
}

} // namespace vexlor

#include "moc_SessionStartCoordinator.cpp"
