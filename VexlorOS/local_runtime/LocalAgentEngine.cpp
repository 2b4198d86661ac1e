#include "VexlorOS/local_runtime/LocalAgentEngine.h"

#include "VexlorOS/client/CredentialStoreing.h"
#include "VexlorOS/local_runtime/LocalSessionRunner.h"

namespace vexlor {

LocalAgentEngine::LocalAgentEngine(std::shared_ptr<LocalWorkspaceBindings> bindings, VexlorGeneratedClient api,
                                   std::shared_ptr<VexlorHTTPTransporting> transport,
                                   std::shared_ptr<const CredentialStoreing> credentials,
                                   LocalInferenceClient inference, LocalRuntimeIntervals intervals, QObject *parent)
    : QObject(parent), m_bindings(std::move(bindings)), m_api(std::move(api)), m_transport(std::move(transport)),
      m_credentials(std::move(credentials)), m_inference(std::move(inference)), m_intervals(intervals)
{
}

LocalAgentEngine::~LocalAgentEngine() = default; // runners are children: they go with the engine

void LocalAgentEngine::runner(const QString &sessionId, const QString &workspaceId)
{
    if (m_runners.contains(sessionId))
        return;
    if (!m_bindings->folder(workspaceId))
        return;
    m_bindings->rememberSession(sessionId, workspaceId);
    auto *runner = new LocalSessionRunner(this, sessionId, workspaceId, m_intervals);
    m_runners.emplace(sessionId, runner);
    runner->launch();
}

void LocalAgentEngine::resumeKnownSessions()
{
    for (const auto &known : m_bindings->knownSessions())
        runner(known.sessionId, known.workspaceId);
}

std::optional<QString> LocalAgentEngine::modelKey() const
{
    if (!m_credentials)
        return std::nullopt;
    try {
        auto key = m_credentials->readModelKey();
        if (!key || key->isEmpty())
            return std::nullopt;
        return key;
    } catch (...) {
        return std::nullopt; // an unreadable keychain counts as no key
    }
}

LocalSessionRunner *LocalAgentEngine::existingRunner(const QString &sessionId) const
{
    const auto it = m_runners.find(sessionId);
    return it == m_runners.end() ? nullptr : it->second.data();
}

void LocalAgentEngine::removeRunner(const QString &sessionId, LocalSessionRunner *runner)
{
    const auto it = m_runners.find(sessionId);
    if (it != m_runners.end() && it->second == runner)
        m_runners.erase(it);
    runner->deleteLater();
}

} // namespace vexlor
