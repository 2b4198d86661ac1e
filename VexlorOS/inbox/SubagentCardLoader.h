#pragma once

// moc cannot read the enumeration macros of these headers, and needs nothing from them.
#ifndef Q_MOC_RUN
#include "VexlorOS/client/SubagentServing.h"
#include "VexlorOS/inbox/SubagentCardModel.h"
#include "VexlorOS/platform/async/IntervalWait.h"
#include "VexlorOS/platform/async/Sleep.h"
#include "VexlorOS/platform/async/TaskHandle.h"
#endif

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vexlor {

using OptionalSubagentCard = std::optional<SubagentCardModel>;

// The state behind the card of one subagent inside a conversation transcript: a placeholder until
// the subagent is known, then its card, kept current by fetching it again at a fixed interval for
// as long as it runs. It calls the service directly (no SubagentsStore) and never shows an error:
// a card that loaded once stays through later failures, one that never loaded shows
// "Unavailable". Lives on the GUI thread; the card widget starts polling when it comes on screen
// and stops it when it leaves. Destroying the loader stops polling, and a request still pending
// then changes nothing.
class SubagentCardLoader : public QObject {
    Q_OBJECT
    Q_PROPERTY(vexlor::OptionalSubagentCard model READ model NOTIFY modelChanged)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY loadFailedChanged)

public:
    static constexpr std::chrono::milliseconds defaultPollInterval{1500};

    SubagentCardLoader(QString sessionId, QString subagentId, std::shared_ptr<SubagentServing> service,
                       std::optional<QString> titleHint = std::nullopt, std::function<void()> action = {},
                       std::chrono::milliseconds pollInterval = defaultPollInterval, QObject *parent = nullptr,
                       IntervalWait wait = &sleepFor);

    const QString &sessionId() const { return m_sessionId; }
    const QString &subagentId() const { return m_subagentId; }
    const std::optional<QString> &titleHint() const { return m_titleHint; }
    const OptionalSubagentCard &model() const { return m_model; }
    bool loadFailed() const { return m_loadFailed; }

    // What the card shows: the subagent's card, else the unavailable placeholder after a failed
    // first load, else the starting placeholder.
    SubagentCardModel displayedCard() const;
    SubagentCardModel startingPlaceholder() const;
    SubagentCardModel unavailablePlaceholder() const;
    // The user activated the card: performs the action, if there is one.
    void activate() const;

    // Loads, then loads again every interval while the subagent runs. Starting again replaces the
    // running task.
    void startPolling();
    void stopPolling();
    bool isPolling() const { return m_isPolling; }

    // One fetch of the subagent.
    QCoro::Task<> load();

Q_SIGNALS:
    void modelChanged();
    void loadFailedChanged();

private:
    QCoro::Task<> poll(CancelToken token);
    SubagentCardModel placeholder(LifecycleStatusChild status, const QString &teaser) const;

    QString m_sessionId;
    QString m_subagentId;
    std::shared_ptr<SubagentServing> m_service;
    std::optional<QString> m_titleHint;
    std::function<void()> m_action;
    std::chrono::milliseconds m_pollInterval;
    IntervalWait m_wait;
    OptionalSubagentCard m_model;
    bool m_loadFailed = false;
    bool m_isPolling = false;
    TaskHandle m_pollTask;
};

} // namespace vexlor
