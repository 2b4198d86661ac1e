#pragma once

#include "VexlorOS/client/VexlorGeneratedClient.h"
#include "VexlorOS/local_runtime/LocalInferenceClient.h"
#include "VexlorOS/local_runtime/LocalRuntimeIntervals.h"
#include "VexlorOS/local_runtime/LocalWorkspaceBindings.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vexlor {

class CredentialStoreing;
class LocalSessionRunner;

// The "This computer" runtime: keeps one runner for every local session this computer runs, and the
// services those runners share, which it hands to each runner it makes. Made once, on first use,
// and kept for the life of the process; screens only ask it to make sure a runner exists. Main
// thread only.
class LocalAgentEngine : public QObject {
    Q_OBJECT
public:
    LocalAgentEngine(std::shared_ptr<LocalWorkspaceBindings> bindings, VexlorGeneratedClient api,
                     std::shared_ptr<const CredentialStoreing> credentials, LocalInferenceClient inference,
                     LocalRuntimeIntervals intervals = {}, QObject *parent = nullptr);
    ~LocalAgentEngine() override;

    // Makes sure a runner exists for the session when its project has a usable folder on this
    // computer; otherwise nothing happens. Returns before the runner's claim is sent; a second
    // call for the same session in a row finds the first runner.
    void runner(const QString &sessionId, const QString &workspaceId);
    // Starts a runner for every remembered session, in remembered order. A session whose project
    // has no usable folder is skipped and stays remembered.
    void resumeKnownSessions();
    // The app became active (the network may be back): a runner whose first claim failed on the
    // network tries again at once instead of at the end of its pause.
    void applicationBecameActive();

    LocalWorkspaceBindings &bindings() const { return *m_bindings; }
    const VexlorGeneratedClient &api() const { return m_api; }

    // The live runner of a session, or null.
    LocalSessionRunner *existingRunner(const QString &sessionId) const;
    qsizetype runnerCount() const { return qsizetype(m_runners.size()); }

private:
    // A runner stopped: it leaves the map and is deleted from the event loop, since its own code
    // is still on the stack.
    void removeRunner(const QString &sessionId, LocalSessionRunner *runner);
    std::vector<QPointer<LocalSessionRunner>> runnersOf(const QString &workspaceId) const;

    std::shared_ptr<LocalWorkspaceBindings> m_bindings;
    VexlorGeneratedClient m_api;
    std::shared_ptr<const CredentialStoreing> m_credentials;
    LocalInferenceClient m_inference;
    LocalRuntimeIntervals m_intervals;
    std::map<QString, QPointer<LocalSessionRunner>> m_runners;
};

} // namespace vexlor
