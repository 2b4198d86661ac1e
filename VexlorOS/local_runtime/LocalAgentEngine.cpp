/*
 * Keeps a map from session id to runner and steers the runners' lives. A runner is made on request
 * once its project has a folder, launched at once, and taken out of the map when it signals that
 * it stopped. Newly bound folders, repeated requests and app activation prod runners that already
 * exist. Runners are QObject children of the engine, and the map holds only guarded pointers to
 * them.
 */
#include "VexlorOS/local_runtime/LocalAgentEngine.h"

#include "VexlorOS/local_runtime/LocalSessionRunner.h"

namespace vexlor {

LocalAgentEngine::LocalAgentEngine(std::shared_ptr<LocalWorkspaceBindings> bindings, VexlorGeneratedClient api,
                                   std::shared_ptr<const CredentialStoreing> credentials,
                                   LocalInferenceClient inference, LocalRuntimeIntervals intervals, QObject *parent)
    : QObject(parent), m_bindings(std::move(bindings)), m_api(std::move(api)), m_credentials(std::move(credentials)),
      m_inference(std::move(inference)), m_intervals(intervals)
{
    // A prompt that waits because its project had no folder runs as soon as one is bound.
    m_bindings->observeFolders(this, [this](const QString &workspaceId) {
        // The loop runs over a separate list, so a runner that stops while resuming can leave
        // m_runners without upsetting the iteration. The guarded pointer is checked again for one
        // deleted on the way.
        for (const QPointer<LocalSessionRunner> &runner : runnersOf(workspaceId))
            if (runner)
                runner->resumeHeldWork();
    });
}

std::vector<QPointer<LocalSessionRunner>> LocalAgentEngine::runnersOf(const QString &workspaceId) const
{
    std::vector<QPointer<LocalSessionRunner>> found;
    for (const auto &[sessionId, runner] : m_runners)
        if (runner && runner->workspaceId() == workspaceId)
            found.push_back(runner);
    return found;
}

LocalAgentEngine::~LocalAgentEngine() = default; // runners are children: they go with the engine

void LocalAgentEngine::runner(const QString &sessionId, const QString &workspaceId)
{
    // An existing entry wins: the workspaceId passed with a repeated request is not looked at.
    if (const auto existing = m_runners.find(sessionId); existing != m_runners.end()) {
        // Asked again (the session was shown again): held work may be able to run now.
        if (existing->second)
            existing->second->resumeHeldWork();
        return;
    }
    // Checked before the session is remembered, so a request without a folder leaves no trace in
    // the bindings.
    if (!m_bindings->folder(workspaceId))
        return;
    m_bindings->rememberSession(sessionId, workspaceId);
    auto *runner = new LocalSessionRunner({m_bindings, m_credentials, m_api, m_inference}, sessionId, workspaceId,
                                          m_intervals, this);
    m_runners.emplace(sessionId, runner);
    // Connected, and entered in the map, before launch(), so that even a stop during the launch
    // finds its entry and is cleaned up.
    connect(runner, &LocalSessionRunner::stopped, this, [this, sessionId, runner] { removeRunner(sessionId, runner); });
    runner->launch();
}

void LocalAgentEngine::resumeKnownSessions()
{
    // Goes through runner(), so a session that already has one is only asked to resume its held
    // work.
    for (const auto &known : m_bindings->knownSessions())
        runner(known.sessionId, known.workspaceId);
}

void LocalAgentEngine::applicationBecameActive()
{
    // A copy: a runner may stop (and leave the map) on the way.
    std::vector<QPointer<LocalSessionRunner>> runners;
    for (const auto &[sessionId, runner] : m_runners)
        runners.push_back(runner);
    for (const QPointer<LocalSessionRunner> &runner : runners)
        if (runner)
            runner->retryClaimNow();
}

LocalSessionRunner *LocalAgentEngine::existingRunner(const QString &sessionId) const
{
    const auto it = m_runners.find(sessionId);
    return it == m_runners.end() ? nullptr : it->second.data();
}

void LocalAgentEngine::removeRunner(const QString &sessionId, LocalSessionRunner *runner)
{
    const auto it = m_runners.find(sessionId);
    // The pointer is compared as well as the id: a stopped runner lives on until the event loop
    // deletes it, and a late signal from it must not remove a successor under the same session.
    if (it != m_runners.end() && it->second == runner)
        m_runners.erase(it);
    runner->deleteLater();
}

} // namespace vexlor

#include "moc_LocalAgentEngine.cpp"
