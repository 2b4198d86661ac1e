#pragma once

#include "VexlorOS/client/SessionStreamBinding.h"
#include "VexlorOS/screens/session/ConversationView.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace vexlor {

// The conversation as a screen of its own: owns its store, loads it when first shown and lets it
// go when removed. With a stream coordinator it also keeps the store live while on screen: it
// takes the session's stream when shown (resuming after the events it already has), follows the
// stream's drops and reconnects, and gives the stream back when it leaves, so that the scope the
// sidebar or the inbox asked for before opens again.
class ConversationScreen : public QWidget {
    Q_OBJECT
public:
    ConversationScreen(QString sessionId, std::shared_ptr<ConversationTransporting> transport,
                       std::shared_ptr<ComposerTransporting> composerTransport,
                       std::shared_ptr<ContextUsageServing> contextService, ScreenContext context = {},
                       ConversationViewOptions options = {}, std::shared_ptr<ConversationBusyTicker> ticker = nullptr,
                       SessionStreamCoordinator *streamCoordinator = nullptr, QWidget *parent = nullptr);
    ~ConversationScreen() override;

    ConversationStore *store() const { return m_store; }
    ConversationView *view() const { return m_view; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void appear();
    void leave();
    bool holdsTheStream() const;
    // Shows a stream that is down as reconnecting, whatever a load just concluded.
    void followStreamStatus();
    void reloadAfterReconnect();
    // Tells the stream how far the loaded conversation goes, so that a reopen resumes there.
    void tellStreamWhatIsHeld();
    static QCoro::Task<> loadAndFollowStream(QPointer<ConversationScreen> self, QPointer<ConversationStore> store,
                                             bool afterReconnect);

    ConversationStore *m_store;
    ConversationView *m_view;
    QPointer<SessionStreamCoordinator> m_coordinator;
    // The session's stream for this screen, into the store.
    std::optional<SessionStreamBinding> m_stream;
    bool m_onScreen = false;
};

// The feature entry point that builds conversation screens over one set of services. Where the
// user goes from a conversation is told by its store's signals, which the composition connects.
struct ConversationFeature {
    std::shared_ptr<ConversationTransporting> transport{};
    std::shared_ptr<ComposerTransporting> composerTransport{};
    std::shared_ptr<ContextUsageServing> contextService{};
    // What a window's conversation adds: the subagent pill and cards. Optional.
    std::shared_ptr<SubagentServing> subagentService{};
    std::optional<ComposerViewEnvironment> composerEnvironment{};
    // Keeps an open conversation live; without one it moves only by its loads and catch-up.
    SessionStreamCoordinator *streamCoordinator{};

    ConversationScreen *makeConversationScreen(const QString &sessionId, ScreenContext context = {},
                                               QWidget *parent = nullptr) const;
};

} // namespace vexlor
