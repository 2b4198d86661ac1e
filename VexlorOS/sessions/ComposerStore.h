#pragma once

// moc cannot read the enumeration macros of these headers, and needs nothing from them.
#ifndef Q_MOC_RUN
#include "VexlorOS/model/Enumerations.h"
#include "VexlorOS/sessions/ComposerAttachments.h"
#include "VexlorOS/sessions/ComposerDraft.h"
#include "VexlorOS/sessions/ComposerModelMenu.h"
#include "VexlorOS/sessions/ComposerTransport.h"
#include "VexlorOS/sessions/ComposerTypes.h"
#endif

#include "VexlorOS/platform/async/TaskHandle.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexlor {

// The state and logic behind one prompt composer: the phase and footnote, the bound session's
// status and gate, and the send pipeline. The draft and its keys (ComposerDraft), the model menu
// (ComposerModelMenu) and the images for the next prompt (ComposerAttachments) are its own
// collaborators; this store is the one object the composer's screens observe. Lives on the GUI
// thread.
//
// A session-bound store serves one session for its whole life. A start-mode store has no session
// until its first send, when it creates one through its session creator; it then serves
// that session until the owner calls `resetAfterStart`.
//
// The asynchronous operations never throw: failures end as published state. Callers may await
// them or let them run; each checks after every suspension that the store still exists, so
// destroying the store while a request is on its way is safe.
class ComposerStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString draft READ draft NOTIFY draftChanged)
    Q_PROPERTY(vexlor::ComposerUIPhase phase READ phase NOTIFY phaseChanged)
    // A null text when there is none.
    Q_PROPERTY(QString footnote READ footnoteText NOTIFY footnoteChanged)
    Q_PROPERTY(std::vector<vexlor::ComposerModelOption> modelOptions READ modelOptions NOTIFY modelOptionsChanged)
    Q_PROPERTY(std::optional<vexlor::ModelRef> currentModel READ currentModel NOTIFY currentModelChanged)
    Q_PROPERTY(QString currentModelDisplayName READ currentModelDisplayName NOTIFY currentModelDisplayNameChanged)
    Q_PROPERTY(std::vector<vexlor::ComposerPendingAttachment> pendingAttachments READ pendingAttachments NOTIFY
                   pendingAttachmentsChanged)
    Q_PROPERTY(std::optional<vexlor::SessionStatusPresentation> sessionStatus READ sessionStatus WRITE setSessionStatus
                   NOTIFY sessionStatusChanged)
    Q_PROPERTY(vexlor::ConversationInteractionGate interactionGate READ interactionGate NOTIFY interactionGateChanged)
    Q_PROPERTY(QString lastSentAnnouncement READ lastSentAnnouncementText NOTIFY lastSentAnnouncementChanged)
    Q_PROPERTY(QString lastModelAnnouncement READ lastModelAnnouncementText NOTIFY lastModelAnnouncementChanged)
    Q_PROPERTY(bool suppressExpandAfterSend READ suppressExpandAfterSend NOTIFY suppressExpandAfterSendChanged)
    Q_PROPERTY(vexlor::SessionRuntime pendingStartRuntime READ pendingStartRuntime WRITE setPendingStartRuntime NOTIFY
                   pendingStartRuntimeChanged)
    Q_PROPERTY(vexlor::ComposerPrimaryAction primaryAction READ primaryAction NOTIFY primaryActionChanged)

public:
    static inline const QString placeholder = QStringLiteral("Plan, ask, build…");

    static inline const QString textCannotStart = QStringLiteral("Can't start a session here.");
    static inline const QString textTerminal = QStringLiteral("This session can't accept new prompts.");
    static inline const QString textAlreadySent =
        QStringLiteral("This message was already sent. Change it to send it again.");
    static inline const QString textMessageSent = QStringLiteral("Message sent");
    static inline const QString textMessageEdited = QStringLiteral("Message edited");

    // A store bound to the session `sessionId`, showing `status` until its first refresh.
    ComposerStore(QString sessionId, std::shared_ptr<ComposerTransporting> transport,
                  std::optional<SessionStatusPresentation> status = std::nullopt, QObject *parent = nullptr);
    // A start-mode store: no session until the first send creates one through the session creator.
    explicit ComposerStore(std::shared_ptr<ComposerTransporting> startModeTransport, QObject *parent = nullptr);
    ~ComposerStore() override;

    // Published state
    const QString &draft() const { return m_draft->text(); }
    const ComposerUIPhase &phase() const { return m_phase; }
    const std::optional<QString> &footnote() const { return m_footnote; }
    QString footnoteText() const { return m_footnote.value_or(QString()); }
    const std::vector<ComposerModelOption> &modelOptions() const { return m_modelMenu->options(); }
    const std::optional<ModelRef> &currentModel() const { return m_modelMenu->currentModel(); }
    const QString &currentModelDisplayName() const { return m_modelMenu->currentModelDisplayName(); }
    const std::vector<ComposerPendingAttachment> &pendingAttachments() const { return m_attachments->list(); }
    const std::optional<SessionStatusPresentation> &sessionStatus() const { return m_sessionStatus; }
    // The conversation screen copies its conversation's status in here.
    void setSessionStatus(const std::optional<SessionStatusPresentation> &status);
    ConversationInteractionGate interactionGate() const { return m_interactionGate; }
    const std::optional<QString> &lastSentAnnouncement() const { return m_lastSentAnnouncement; }
    QString lastSentAnnouncementText() const { return m_lastSentAnnouncement.value_or(QString()); }
    const std::optional<QString> &lastModelAnnouncement() const { return m_lastModelAnnouncement; }
    QString lastModelAnnouncementText() const { return m_lastModelAnnouncement.value_or(QString()); }
    // The composer view clears it when the model menu opens and when a model is chosen.
    void setLastModelAnnouncement(const std::optional<QString> &text);
    bool suppressExpandAfterSend() const { return m_suppressExpandAfterSend; }
    SessionRuntime pendingStartRuntime() const { return m_pendingStartRuntime; }
    void setPendingStartRuntime(SessionRuntime runtime);
    // "This Computer" for a local session, otherwise "Cloud".
    QString pendingStartRuntimeLabel() const;

    // Derived
    ComposerPrimaryAction primaryAction() const;
    bool currentModelSupportsVision() const { return m_modelMenu->currentModelSupportsVision(); }
    // Steer into a running turn when the session can be interrupted, otherwise queue.
    ComposerDeliveryMode deliveryMode() const;

    // Plain state
    const QString &sessionId() const { return m_sessionId; }
    bool isStartMode() const { return m_isStartMode; }
    const std::optional<QString> &activeIdempotencyKey() const { return m_draft->admissionKey(); }
    const QString &draftIdentity() const { return m_draft->identity(); }
    const std::optional<ModelRef> &pendingStartModel() const { return m_modelMenu->pendingStartModel(); }

    // How a start-mode store gets its session at the first send: the composition supplies how a
    // session is created (with the send's key). The task may throw StartComposerError or
    // VexlorAPIError. Without one, a start-mode send fails with `textCannotStart`.
    using SessionCreator = std::function<QCoro::Task<Session>(QString key)>;
    void setSessionCreator(SessionCreator create) { m_createSession = std::move(create); }
    // Whether the composition has supplied it yet: a start-mode send can then get under way.
    bool canCreateSession() const { return bool(m_createSession); }
    // Where the session comes from as the owner's screen opens, when the owner fetches it anyway
    // (an open conversation's first load): what it yields is shown and not announced as
    // `sessionUpdated`. Without one the store fetches the session itself. May throw the fetch's
    // failure.
    using OpeningSessionSource = std::function<QCoro::Task<Session>()>;
    void setOpeningSessionSource(OpeningSessionSource source) { m_openingSession = std::move(source); }
    // How a send whose answer got lost asks the service what became of its prompt: one page round
    // of the conversation, whose admitted prompts reach `noteAdmitted` as ever (by message id,
    // which is the send's key). Yields whether the page was read. Without one, such a send shows
    // its failure at once.
    using PageRound = std::function<QCoro::Task<bool>()>;
    void setPageRound(PageRound round) { m_pageRound = std::move(round); }

    // What an owning screen runs when it is shown: the opening session (not in start mode), then
    // the model menu.
    QCoro::Task<> onAppear();
    // Loads the model menu; a newer load supersedes this one, which then publishes nothing. A load
    // that comes through clears the footnote a failed one left.
    QCoro::Task<> loadModelOptions();
    // Whether the last model menu load failed (its footnote tells how).
    bool modelMenuFailed() const { return m_modelsFailure.has_value(); }
    QCoro::Task<> refreshSession();
    // The session as the owner's screen opens: from the opening session source when set, else fetched.
    QCoro::Task<> showOpeningSession();
    // A session the owner read after the opening source failed (a retried load): shown as on
    // appearing, with the model menu loaded again, and the failure's footnote cleared. Ignored
    // unless the opening read failed.
    void recoverOpeningSession(const Session &session);
    // Shows `session` (as running when `optimistic` and the server still reports it at rest),
    // announces it as `sessionUpdated`, and returns the session as shown.
    Session applySession(const Session &session, bool optimistic);
    void updateDraft(const QString &text);
    void applyInteractionGate(ConversationInteractionGate gate);
    // Start mode only: forgets the started session and its draft, keeps the model choice.
    void resetAfterStart();
    QCoro::Task<> attachImage(QByteArray data, QString fileName);
    // Says which picked or dropped images never reached `attachImage`, by file name: those that are
    // no image this build can decode and those over the size limit. Without a vision model the
    // model hint comes first, as `attachImage` would give it.
    void reportUnattachedImages(const QStringList &unreadable, const QStringList &tooLarge);
    // Drops every pending attachment with this id, without telling the control plane.
    void removePendingAttachment(const QString &id);

    // The send pipeline
    QCoro::Task<> send();
    // The conversation learnt that the prompt with this message id was admitted (its stream's
    // `prompt.admitted`, or a page's prompt). When it is the request of the send under way, or the
    // draft's own earlier request, however its answer got lost, that send is done: the draft and
    // its footnote clear as after a successful send, and nothing goes out again.
    void noteAdmitted(const QString &messageId);
    QCoro::Task<> sendSuggestion(QString text);
    QCoro::Task<> resendEdit(QString entryId, std::optional<QString> messageId, QString text);

    // Stop and model choice
    QCoro::Task<> stop();
    QCoro::Task<> selectModel(ComposerModelOption option, std::optional<QString> variant = std::nullopt);

Q_SIGNALS:
    void draftChanged();
    void phaseChanged();
    void footnoteChanged();
    void modelOptionsChanged();
    void currentModelChanged();
    void currentModelDisplayNameChanged();
    void pendingAttachmentsChanged();
    void sessionStatusChanged();
    void interactionGateChanged();
    // Emitted for every announcement, also when the text repeats the last one.
    void lastSentAnnouncementChanged();
    void lastModelAnnouncementChanged();
    void suppressExpandAfterSendChanged();
    void pendingStartRuntimeChanged();
    void primaryActionChanged();

    // What the owner hears, synchronously; a receiver may end the store.
    // A session the store applied, as shown.
    void sessionUpdated(const vexlor::Session &session);
    // A send is under way (before any request goes out).
    void admitStarted();
    // A prompt the control plane is about to take (an edit: has taken), with the key it goes by.
    void promptAdmitted(const QString &text, const QString &key);
    // The prompt announced under `key` did not go through.
    void promptAdmitFailed(const QString &key);
    // Start mode: the first send created this session and was admitted.
    void sessionStarted(const vexlor::Session &session);
    // The send needs this computer set up to run the session.
    void needsLocalSetup();

private:
    // Awaits one transport call. A failure is shown as the footnote (when the store is still here)
    // and comes back as nothing; after a success the caller still checks the store.
    template <typename T> QCoro::Task<std::optional<T>> resultOrFootnote(QCoro::Task<T> call);
    // Shows `session` as applySession does, without announcing it.
    Session showSession(const Session &session, bool optimistic);
    // Shows the session the opening source yielded, and ends a failure it reported before.
    void takeOwnersSession(const Session &session);

    QCoro::Task<> admit(QString text, bool fromDraft, std::optional<QString> editFromMessageId,
                        std::optional<QString> editFromItemId);
    // Maps a failure of the pipeline onto phase, footnote and status, then refreshes the session.
    // `draftPromptSent`: the failure came after the draft's prompt request went out.
    QCoro::Task<> handleAdmitFailure(std::exception_ptr error, bool draftPromptSent = false);
    // Asks the conversation for one page round; whether the page was read. Whatever it shows
    // admitted reaches `noteAdmitted` on the way.
    QCoro::Task<bool> askForPage();

    void setPhase(const ComposerUIPhase &phase);
    void setFootnote(const std::optional<QString> &footnote);
    void setInteractionGate(ConversationInteractionGate gate);
    void announceSent(const QString &text);
    void announceModel(const QString &text);
    void setSuppressExpandAfterSend(bool suppress);
    void updatePrimaryAction();

    ComposerUIPhase m_phase;
    std::optional<QString> m_footnote;
    std::optional<SessionStatusPresentation> m_sessionStatus;
    ConversationInteractionGate m_interactionGate = ConversationInteractionGate::open;
    std::optional<QString> m_lastSentAnnouncement;
    std::optional<QString> m_lastModelAnnouncement;
    bool m_suppressExpandAfterSend = false;
    SessionRuntime m_pendingStartRuntime = SessionRuntime::cloud;
    ComposerPrimaryAction m_primaryAction = ComposerPrimaryAction::disabled;

    QString m_sessionId;
    bool m_isStartMode = false;
    std::shared_ptr<ComposerTransporting> m_transport;
    SessionCreator m_createSession;
    OpeningSessionSource m_openingSession;
    // The footnote of the opening source's last failure, until a session comes after all.
    std::optional<QString> m_openingFailure;
    // The footnote of the model menu's last failed load, until a load comes through; and the loads
    // asked for, the newest of which decides.
    std::optional<QString> m_modelsFailure;
    quint64 m_modelLoads = 0;
    PageRound m_pageRound;
    // The message ids the conversation has seen admitted. A prompt's message id is the key it was
    // sent under, so this is what says that a send went through when its own answer did not.
    QSet<QString> m_admittedMessageIds;

    // Children of this store.
    ComposerDraft *m_draft;
    ComposerModelMenu *m_modelMenu;
    ComposerAttachments *m_attachments;
};

} // namespace vexlor

Q_DECLARE_METATYPE(vexlor::ComposerUIPhase)
Q_DECLARE_METATYPE(vexlor::ComposerModelOption)
Q_DECLARE_METATYPE(vexlor::ComposerPendingAttachment)
