/*
 * Builds the inbox widget from an inbox store, a composer store and the list view, and ties
 * loading and live events to the time the widget is on screen. The composer's session creator
 * calls the inbox store, and the session it starts comes back to that store through
 * `sessionStarted`. Each appearance runs `appear`, which awaits its loads in turn and then asks
 * the stream host to subscribe. The host stops the stream from an event filter on the screen's
 * Hide event. Objects can go away while a coroutine waits, so `appear` holds `QPointer`s and tests
 * them again after each await.
 */
#include "VexlorOS/screens/AgentsInboxScreen.h"

#include "VexlorOS/design/widgets/VexlorComposerKit.h"
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/inbox/AgentsInboxStore.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/screens/AgentsInboxView.h"
#include "VexlorOS/screens/ScreenAction.h"
#include "VexlorOS/sessions/ComposerStore.h"

#include <QEvent>
#include <QVBoxLayout>

#include <stdexcept>

namespace vexlor {

namespace {

// The composer's first send: a session of this inbox's project (a blank one reused), created with
// the composer's key. Failures go back to the composer's send.
QCoro::Task<Session> startSession(QPointer<AgentsInboxStore> store, QString key)
{
    // This throw happens inside a coroutine, so it is kept in the returned task and comes out
    // where that task is awaited.
    if (!store)
        throw std::runtime_error("the inbox is gone");
    QCoro::Task<Session> start = store->startFromComposer(std::nullopt, std::nullopt, std::move(key));
    co_return co_await std::move(start);
}

SessionStreamCoordinator::Scope streamScopeOf(const AgentsInboxScope &scope)
{
    return SessionStreamCoordinator::Scope::inbox(scope.workspaceId());
}

} // namespace

AgentsInboxScreen::AgentsInboxScreen(AgentsInboxScope scope, std::shared_ptr<AgentsInboxTransporting> transport,
                                     std::shared_ptr<ComposerTransporting> composerTransport,
                                     SessionStreamCoordinator *streamCoordinator,
                                     std::function<QDateTime()> nowProvider, QWidget *parent)
    : QWidget(parent), m_coordinator(streamCoordinator), m_streamScope(streamScopeOf(scope))
{
    m_store = new AgentsInboxStore(scope, std::move(transport), std::move(nowProvider),
                                   AgentsInboxStore::defaultCreationPollInterval, this);

    m_composerStore = new ComposerStore(std::move(composerTransport), this);
    m_composerStore->setSessionCreator(
        [store = QPointer<AgentsInboxStore>(m_store)](QString key) { return startSession(store, std::move(key)); });
    // The new session goes into the store before the refresh load starts, so its row need not wait
    // for the load's answer. With the store as context object, the connection ends when the store
    // is destroyed.
    connect(m_composerStore, &ComposerStore::sessionStarted, m_store, [this](const Session &session) {
        m_store->upsertSession(session);
        m_composerStore->resetAfterStart();
        ComposerCollapseNotice::post();
        runAction(m_store->load(AgentsInboxLoadTrigger::refresh));
    });

    // Made without a parent: adding it to the layout below hands it to the screen.
    m_view = new AgentsInboxView(m_store, m_composerStore);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setObjectName(m_view->objectName() + QStringLiteral(".screen"));
    setWindowTitle(m_view->windowTitle());

    // Without a coordinator `m_host` stays null, and `appear` ends after its loads.
    if (m_coordinator)
        m_host = new AgentsInboxStreamHost(this, m_store, m_coordinator, m_streamScope);
    m_tasks = new VexlorTaskScope(this);
    QPointer<AgentsInboxScreen> self(this);
    m_tasks->whileVisible([self](CancelToken token) { return appear(self, std::move(token)); });
}

AgentsInboxScreen::~AgentsInboxScreen() = default;

// Static, with its arguments by value, so the coroutine frame owns what it needs: a screen
// destroyed during a wait leaves a null pointer to test, not a dangling `this`.
QCoro::Task<> AgentsInboxScreen::appear(QPointer<AgentsInboxScreen> screen, CancelToken token)
{
    if (!screen)
        co_return;
    QPointer<AgentsInboxStore> store = screen->m_store;
    QPointer<ComposerStore> composer = screen->m_composerStore;
    const AgentsInboxLoadTrigger trigger =
        store->hasLoadedOnce() ? AgentsInboxLoadTrigger::revisit : AgentsInboxLoadTrigger::initial;
    QCoro::Task<> load = store->load(trigger);
    co_await std::move(load);
    if (!screen || !store)
        co_return;
    if (store->isProjectScope() && composer) {
        QCoro::Task<> options = composer->loadModelOptions();
        co_await std::move(options);
        if (!screen)
            co_return;
    }
    // The token is handed on unchecked; `subscribe` tests it, after the waits during which it can
    // have been cancelled.
    if (screen->m_host)
        screen->m_host->subscribe(token);
}

AgentsInboxStreamHost::AgentsInboxStreamHost(QWidget *screen, AgentsInboxStore *store,
                                             SessionStreamCoordinator *coordinator,
                                             SessionStreamCoordinator::Scope scope)
    : QObject(screen), m_screen(screen), m_store(store), m_coordinator(coordinator),
      m_stream(coordinator, std::move(scope), store, store, &AgentsInboxStore::applyEvent)
{
    screen->installEventFilter(this);
    QPointer<AgentsInboxStreamHost> self(this);
    connect(coordinator, &SessionStreamCoordinator::reconnectGenerationChanged, this, [self] {
        // The stream missed events while it was down: one catch-up load per reconnect, only while
        // the screen is shown.
        if (self && self->m_screen && self->m_screen->isVisible() && self->m_store)
            runAction(self->m_store->load(AgentsInboxLoadTrigger::refreshAll));
    });
}

void AgentsInboxStreamHost::subscribe(const CancelToken &token)
{
    // The screen may have left while its load ran; its disappearance already stopped the stream,
    // and subscribing now would leave a stream without a screen.
    if (token.isCancelled() || !m_coordinator || !m_store)
        return;
    m_stream.start();
}

bool AgentsInboxStreamHost::eventFilter(QObject *watched, QEvent *event)
{
    // A spontaneous Hide comes from the window system, as when the window is minimised, and keeps
    // the stream running. The base call returns false, so the event still reaches the screen.
    if (watched == m_screen && event->type() == QEvent::Hide && !event->spontaneous() && m_coordinator)
        m_stream.stopScope();
    return QObject::eventFilter(watched, event);
}

} // namespace vexlor

#include "moc_AgentsInboxScreen.cpp"
