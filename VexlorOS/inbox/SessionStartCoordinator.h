#pragma once

// moc needs nothing from the model headers and cannot read their macros.
#ifndef Q_MOC_RUN
#include "VexlorOS/inbox/AgentsInboxTypes.h"
#include "VexlorOS/model/SessionTypes.h"
#endif

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vexlor {

class AgentsInboxStore;
class AgentsInboxTransporting;
class ComposerStore;
class ComposerTransporting;
class LocalAgentEngine;
class LocalFolderStore;

// Starts sessions for the window, so that no widget talks to a transport or the local runtime:
// the first prompt of a start composer becomes a session in the cloud or on this computer (whose
// runner it then starts), and the local sessions this computer knows resume at launch. It also
// makes the stores of the shell's session list and start pane, on the window's transports.
class SessionStartCoordinator : public QObject {
    Q_OBJECT

public:
    // The local runtime, built on first use; nothing when the build has none.
    using LocalRuntimeProvider = std::function<LocalAgentEngine *()>;

    SessionStartCoordinator(std::shared_ptr<AgentsInboxTransporting> inboxTransport,
                            std::shared_ptr<ComposerTransporting> composerTransport, LocalRuntimeProvider localRuntime,
                            QObject *parent = nullptr);
    ~SessionStartCoordinator() override;

    std::unique_ptr<AgentsInboxStore> makeInboxStore(const AgentsInboxScope &scope) const;
    // A start-mode composer: no session until its first send asks for one.
    std::unique_ptr<ComposerStore> makeStartComposer() const;
    // The folder of a project on this computer; nothing when there is no local runtime.
    std::unique_ptr<LocalFolderStore> makeFolderStore(const QString &workspaceId) const;

    // Starts the runner of every local session this computer remembers.
    void resumeLocalSessions() const;

    // Creates the session of a start composer's first send through `inbox`: in the cloud, or on
    // this computer when the composer asks for it, which needs a project and a usable folder
    // (StartComposerError needsWorkspace / needsLocalSetup otherwise); a local session's runner
    // starts at once.
    QCoro::Task<Session> startSession(QPointer<AgentsInboxStore> inbox, QPointer<ComposerStore> composer,
                                      std::optional<QString> workspaceId, QString idempotencyKey) const;

private:
    std::shared_ptr<AgentsInboxTransporting> m_inboxTransport;
    std::shared_ptr<ComposerTransporting> m_composerTransport;
    LocalRuntimeProvider m_localRuntime;
};

} // namespace vexlor
