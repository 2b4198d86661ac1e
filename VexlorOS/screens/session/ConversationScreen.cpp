#include "VexlorOS/screens/session/ConversationScreen.h"

#include "VexlorOS/screen_context/DetachedAction.h"
#include "VexlorOS/screens/session/SessionScreensLogging.h"

#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>

namespace vexlor {

ConversationScreen::ConversationScreen(QString sessionId, std::shared_ptr<ConversationTransporting> transport,
                                       std::shared_ptr<ComposerTransporting> composerTransport,
                                       std::shared_ptr<ContextUsageServing> contextService, ScreenContext context,
                                       ConversationViewOptions options, std::shared_ptr<ConversationBusyTicker> ticker,
                                       SessionStreamCoordinator *streamCoordinator, QWidget *parent)
    : QWidget(parent), m_coordinator(streamCoordinator)
{
    if (!ticker)
        ticker = std::make_shared<IntervalBusyTicker>(10'000'000'000ULL);
    m_store = new ConversationStore(std::move(sessionId), std::move(transport), std::move(ticker), &sleepFor, this);
    m_stream.emplace(streamCoordinator, SessionStreamCoordinator::Scope::session(m_store->sessionId()), this, m_store,
                     &ConversationStore::ingest);
    m_view = new ConversationView(m_store, std::move(composerTransport), std::move(contextService), std::move(context),
                                  std::move(options), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    if (m_coordinator) {
        connect(m_coordinator, &SessionStreamCoordinator::reconnectGenerationChanged, this,
                &ConversationScreen::reloadAfterReconnect);
        connect(m_coordinator, &SessionStreamCoordinator::streamStatusChanged, this,
                &ConversationScreen::followStreamStatus);
        connect(m_store, &ConversationStore::lastSeqChanged, this, &ConversationScreen::tellStreamWhatIsHeld);
    }
}

ConversationScreen::~ConversationScreen()
{
    // A screen deleted while shown gets no hide event.
    if (m_onScreen)
        leave();
}

void ConversationScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_onScreen || event->spontaneous())
        return;
    appear();
}

void ConversationScreen::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!m_onScreen || event->spontaneous())
        return;
    leave();
}

void ConversationScreen::appear()
{
    m_onScreen = true;
    m_store->appear();
    if (m_coordinator) {
        // The stream first and the load after it, so nothing falls between the two: what the
        // stream brings before the load returns is merged, and repeats are dropped. A screen that
        // comes back resumes after the events it already has.
        const std::optional<qint64> resumeAfter = m_store->hasLoadedOnce() ? m_store->lastSeq() : std::nullopt;
        m_stream->start(resumeAfter);
    }
    // A load still on its way from an earlier appearance is not started twice.
    if (m_store->loadState().kind == ConversationLoadState::Kind::loading)
        return;
    runAction(loadAndFollowStream(this, m_store, false), lcSessionScreens(), "conversation action");
}

void ConversationScreen::leave()
{
    m_onScreen = false;
    // Stops the catch-up and pings the session, which marks it read.
    m_store->leave();
    m_stream->stop();
}

bool ConversationScreen::holdsTheStream() const
{
    return m_onScreen && m_coordinator &&
           m_coordinator->activeScope() == SessionStreamCoordinator::Scope::session(m_store->sessionId());
}

void ConversationScreen::followStreamStatus()
{
    if (!holdsTheStream())
        return;
    switch (m_coordinator->streamStatus()) {
    case SessionStreamCoordinator::StreamStatus::reconnecting:
        m_store->markStreamReconnecting();
        break;
    case SessionStreamCoordinator::StreamStatus::live:
        m_store->updateStreamState();
        break;
    case SessionStreamCoordinator::StreamStatus::idle:
    case SessionStreamCoordinator::StreamStatus::connecting:
        break;
    }
}

void ConversationScreen::tellStreamWhatIsHeld()
{
    // A stream that ends before its first event has no position of its own, and one opened at the
    // live edge never had one: without this, its reopen would skip what was said in between.
    // Only a loaded conversation holds every event up to its last one.
    if (holdsTheStream() && m_store->hasLoadedOnce() && m_store->lastSeq())
        m_stream->holdsUpTo(*m_store->lastSeq());
}

void ConversationScreen::reloadAfterReconnect()
{
    // The stream was reopened at the user's return, or given back to this screen: whatever it
    // missed comes with one reload. A screen on show reloads even when the stream is elsewhere
    // (it gets no events then, so a reload is all that catches it up).
    if (m_onScreen && m_coordinator)
        runAction(loadAndFollowStream(this, m_store, true), lcSessionScreens(), "conversation action");
}

QCoro::Task<> ConversationScreen::loadAndFollowStream(QPointer<ConversationScreen> self,
                                                      QPointer<ConversationStore> store, bool afterReconnect)
{
    if (!store)
        co_return;
    // Loads unless loaded once (or reloads after a reconnect), then reports the stream's state.
    QCoro::Task<> load = afterReconnect ? store->reconnect() : store->start();
    co_await std::move(load);
    if (!self)
        co_return;
    self->tellStreamWhatIsHeld();
    self->followStreamStatus();
}

ConversationScreen *ConversationFeature::makeConversationScreen(const QString &sessionId, ScreenContext context,
                                                                QWidget *parent) const
{
    ConversationViewOptions options;
    options.subagentService = subagentService;
    options.composerEnvironment = composerEnvironment;
    return new ConversationScreen(sessionId, transport, composerTransport, contextService, std::move(context),
                                  std::move(options), nullptr, streamCoordinator, parent);
}

} // namespace vexlor

#include "moc_ConversationScreen.cpp"
