#pragma once

// moc cannot read the enumeration macros of these headers, and needs nothing from them.
#ifndef Q_MOC_RUN
#include "VexlorOS/model/ContextTypes.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/SessionTypes.h"
#include "VexlorOS/sessions/ConversationBusyHold.h"
#include "VexlorOS/sessions/ConversationViewState.h"
#endif

#include <QObject>
#include <QString>

#include <optional>

namespace vexlor {

// The session as the header of an open conversation shows it: title, status, model and context
// usage, and what to announce when the title or the spoken status changes. Whole sessions, status,
// title and usage events come in here; the busy hold decides when a running status stands although
// the session says otherwise. The header and the usage notify when they change; an announcement
// notifies every time it is made.
class ConversationHeader : public QObject {
    Q_OBJECT

public:
    static inline const QString textTitleUpdatedPrefix = QStringLiteral("Session title updated to ");
    static inline const QString textStatusUnknown = QStringLiteral("Status unknown");

    explicit ConversationHeader(QObject *parent = nullptr);

    const std::optional<ConversationChromeModel> &chrome() const { return m_chrome; }
    const std::optional<ContextUsage> &contextUsage() const { return m_contextUsage; }
    const std::optional<QString> &titleAnnouncement() const { return m_titleAnnouncement; }
    const std::optional<QString> &statusAnnouncement() const { return m_statusAnnouncement; }
    const ConversationBusyHold &busyHold() const { return m_hold; }

    bool isRunning() const { return m_chrome && m_chrome->status.kind == VexlorStatusKind::running; }
    QString statusAccessibilityLabel() const;

    // A loaded session, as it is: nothing is announced and the hold is not consulted.
    void showSession(const Session &session);
    // A session from an action or a catch-up round, normalised and held busy by the hold's rules;
    // a changed title and a changed spoken status are announced.
    void applySession(const Session &incoming, bool expectingReply, const std::optional<QString> &fallbackAnchorId,
                      const ConversationBusyHold::Replied &replied);
    // A session status or update event; false (nothing done) before the first session is shown.
    bool applyStatusEvent(const JSONObject &data, const ConversationBusyHold::Replied &replied);
    void applyContextUsageEvent(const EventEnvelope &event);
    void applyTitle(const QString &title);
    // Shows the session running at once (a prompt was handed to the agent); announced when it was not.
    void showRunning();

    // The busy hold, as the conversation hands the agent something (see ConversationBusyHold):
    // the reply is looked for after the row `entryId`, ...
    void anchorReplyAt(QString entryId) { m_hold.anchorAt(std::move(entryId)); }
    // ... the header holds from now on (after `fallbackAnchorId` when no row was anchored), ...
    void holdUntilReply(const std::optional<QString> &fallbackAnchorId) { m_hold.begin(fallbackAnchorId); }
    // ... and lets go once the reply is there, or at once when what was handed over is taken back.
    void releaseIfReplied(const ConversationBusyHold::Replied &replied) { m_hold.releaseIfReplied(replied); }
    void dropReplyHold() { m_hold.clear(); }

    // The session as an open conversation sees it: read by the user.
    static Session normalizedSession(Session session);
    // Kind running, "Running", "Agent running", interruptible, not terminal.
    static SessionStatusPresentation runningPresentation();
    static std::optional<SessionStatusPresentation> awaitingPresentation(LifecycleStatusParent lifecycle);
    // A count given as a number or as decimal digits; nothing for anything else or beyond 64 bits.
    static std::optional<qint64> integerValue(const JSONValue *value);

Q_SIGNALS:
    void chromeChanged();
    void contextUsageChanged();
    void titleAnnouncementChanged();
    void statusAnnouncementChanged();

private:
    void setChrome(std::optional<ConversationChromeModel> chrome);
    void setContextUsage(std::optional<ContextUsage> usage);
    // An announcement is spoken every time it is made, also when it repeats the last one.
    void announceTitle(QString text);
    void announceStatus(QString text);
    std::optional<ConversationChromeModel> chromeUpdated(const JSONObject &data) const;
    std::optional<ContextUsage> contextUsageFrom(const EventEnvelope &event) const;

    std::optional<ConversationChromeModel> m_chrome;
    std::optional<ContextUsage> m_contextUsage;
    std::optional<QString> m_titleAnnouncement;
    std::optional<QString> m_statusAnnouncement;
    ConversationBusyHold m_hold;
};

} // namespace vexlor
