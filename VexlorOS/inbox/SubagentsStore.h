#pragma once

// moc cannot read the enumeration macros of these headers, and needs nothing from them.
#ifndef Q_MOC_RUN
#include "VexlorOS/client/ContextUsageServing.h"
#include "VexlorOS/client/SubagentServing.h"
#include "VexlorOS/inbox/SubagentCardModel.h"
#endif

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace vexlor {

class ContextStore;

using OptionalSubagentCard = std::optional<SubagentCardModel>;
using OptionalText = std::optional<QString>;

// The subagents of one parent session as the screens see them: the cards, the subagent opened in
// the detail screen with its transcript, and the texts for the screen and for assistive
// technologies. Lives on the GUI thread. Holds no timer: the screens call `load` on their own
// schedule. Every published field is a property whose signal fires on each assignment.
//
// Operations never throw and are not serialised: overlapping calls interleave, `isLoading` is a
// flag (the first to finish clears it) and the last to finish decides the state. A store that is
// destroyed while a request is pending ignores the answer.
class SubagentsStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(vexlor::SubagentCards cards READ cards NOTIFY cardsChanged)
    Q_PROPERTY(vexlor::OptionalSubagentCard selected READ selected NOTIFY selectedChanged)
    Q_PROPERTY(vexlor::SubagentTranscriptLines transcript READ transcript NOTIFY transcriptChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(vexlor::OptionalText lastAnnouncement READ lastAnnouncement NOTIFY lastAnnouncementChanged)
    Q_PROPERTY(vexlor::OptionalText errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QString sessionId READ sessionId CONSTANT)

public:
    static inline const QString textLoadFailed = QStringLiteral("Could not load subagents");
    static inline const QString textOpenFailed = QStringLiteral("Could not open subagent");
    static inline const QString textCancelFailed = QStringLiteral("Cancel failed");
    static inline const QString textRetryFailed = QStringLiteral("Retry failed");

    SubagentsStore(QString sessionId, std::shared_ptr<SubagentServing> service,
                   std::shared_ptr<ContextUsageServing> contextService, QObject *parent = nullptr);

    const SubagentCards &cards() const { return m_cards; }
    const OptionalSubagentCard &selected() const { return m_selected; }
    const SubagentTranscriptLines &transcript() const { return m_transcript; }
    bool isLoading() const { return m_isLoading; }
    const OptionalText &lastAnnouncement() const { return m_lastAnnouncement; }
    const OptionalText &errorMessage() const { return m_errorMessage; }
    const QString &sessionId() const { return m_sessionId; }
    const std::shared_ptr<SubagentServing> &service() const { return m_service; }
    const std::shared_ptr<ContextUsageServing> &contextService() const { return m_contextService; }
    // Ids of the cards of the last successful load.
    const QSet<QString> &knownIds() const { return m_knownIds; }

    // The working cards and the finished ones, each latest first; paused cards are in neither.
    SubagentCards running() const;
    SubagentCards recent() const;
    qint64 runningCount() const;

    QCoro::Task<> load();
    QCoro::Task<> open(QString subagentId);
    // Cancels the selected subagent, then reloads; nothing happens unless it can be cancelled.
    QCoro::Task<> cancel();
    // Retries the selected subagent, then re-opens it and reloads; nothing happens unless it can
    // be retried.
    QCoro::Task<> retry();

    // A new context store for the card's window, or nothing for a card without a model or a store
    // without a context service.
    std::unique_ptr<ContextStore> makeContextStore(const SubagentCardModel &card) const;

Q_SIGNALS:
    void cardsChanged();
    void selectedChanged();
    void transcriptChanged();
    void isLoadingChanged();
    void lastAnnouncementChanged();
    void errorMessageChanged();

private:
    // Announces every running card that was not in the last successful load, then remembers the
    // ids of these cards.
    void applyCards(const SubagentCards &cards);
    void setCards(SubagentCards cards);
    void setSelected(OptionalSubagentCard card);
    void setTranscript(SubagentTranscriptLines lines);
    void setLoading(bool loading);
    void announce(QString text);
    void setErrorMessage(OptionalText text);

    QString m_sessionId;
    std::shared_ptr<SubagentServing> m_service;
    std::shared_ptr<ContextUsageServing> m_contextService;
    SubagentCards m_cards;
    OptionalSubagentCard m_selected;
    SubagentTranscriptLines m_transcript;
    bool m_isLoading = false;
    OptionalText m_lastAnnouncement;
    OptionalText m_errorMessage;
    QSet<QString> m_knownIds;
};

} // namespace vexlor
