#pragma once

#include "VexlorOS/client/SessionStreamBinding.h"
#include "VexlorOS/platform/async/CancelToken.h"
// moc cannot read the enumeration macros of the model headers, and needs nothing from them.
#ifndef Q_MOC_RUN
#include "VexlorOS/inbox/AgentsInboxTypes.h"
#endif

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace vexlor {

class AgentsInboxStore;
class AgentsInboxStreamHost;
class AgentsInboxTransporting;
class AgentsInboxView;
class ComposerStore;
class ComposerTransporting;
class VexlorTaskScope;

// The inbox screen of all projects or of one: it owns the inbox store and a start-mode composer
// store for as long as it is installed, shows the list view, and each time it comes on screen
// loads the list (initial the first time, revisit afterwards), for one project loads the composer's
// model options, and then, with a coordinator, subscribes the inbox to the live stream. A
// subscription never outlives the screen: leaving it stops the stream, and a load still running
// when the screen left does not subscribe afterwards. Where its rows and menus lead is the
// store's to signal and its builder's to connect.
class AgentsInboxScreen : public QWidget {
    Q_OBJECT

public:
    AgentsInboxScreen(AgentsInboxScope scope, std::shared_ptr<AgentsInboxTransporting> transport,
                      std::shared_ptr<ComposerTransporting> composerTransport,
                      SessionStreamCoordinator *streamCoordinator,
                      std::function<QDateTime()> nowProvider = &QDateTime::currentDateTimeUtc,
                      QWidget *parent = nullptr);
    ~AgentsInboxScreen() override;

    AgentsInboxStore *store() const { return m_store; }
    ComposerStore *composerStore() const { return m_composerStore; }
    AgentsInboxView *view() const { return m_view; }
    SessionStreamCoordinator *streamCoordinator() const { return m_coordinator; }
    const SessionStreamCoordinator::Scope &streamScope() const { return m_streamScope; }

private:
    static QCoro::Task<> appear(QPointer<AgentsInboxScreen> screen, CancelToken token);

    AgentsInboxStore *m_store;
    ComposerStore *m_composerStore;
    QPointer<SessionStreamCoordinator> m_coordinator;
    SessionStreamCoordinator::Scope m_streamScope;
    AgentsInboxView *m_view;
    AgentsInboxStreamHost *m_host = nullptr;
    VexlorTaskScope *m_tasks;
};

// Keeps an inbox screen live through the application's stream coordinator while the screen is
// shown: it subscribes once the screen's appearance load is done, catches up with one `refreshAll`
// load per reconnect of the coordinator, and stops its scope when the screen leaves.
class AgentsInboxStreamHost : public QObject {
    Q_OBJECT

public:
    AgentsInboxStreamHost(QWidget *screen, AgentsInboxStore *store, SessionStreamCoordinator *coordinator,
                          SessionStreamCoordinator::Scope scope);

    // Subscribes with a handler that passes each event to the store; nothing when `token` was
    // cancelled meanwhile (the screen left while its load ran).
    void subscribe(const CancelToken &token);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_screen;
    QPointer<AgentsInboxStore> m_store;
    QPointer<SessionStreamCoordinator> m_coordinator;
    // The store claims the stream and takes its events.
    SessionStreamBinding m_stream;
};

} // namespace vexlor
