#pragma once

// moc cannot read the enumeration macros of the model headers, and needs nothing from them.
#ifndef Q_MOC_RUN
#include "VexlorOS/client/SubagentServing.h"
#endif
#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/screens/session/SessionScreenTimers.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace vexlor {

class SheetBinding;
class SubagentChromeDots;
class SubagentListSheet;
class SubagentsStore;
class VexlorLabel;
class VexlorTaskScope;

// The subagent pill of a conversation: a capsule "<n> Working" with the working dots while n
// subagents of the session work, nothing otherwise; a click opens the "Subagents" sheet. It owns
// its own subagents store and keeps it current by polling, every active interval while a subagent
// works and every idle interval otherwise, also while no capsule is drawn (so it finds the first
// subagent by itself). A new `cardSignal` reloads at once and restarts the polling.
//
// The conversation places it at its top-trailing corner with `placeTopTrailing(conversation)`. The
// pill then stays shown, at zero size while there is no capsule: hiding it would stop its polling.
class SubagentChromePill : public QWidget {
    Q_OBJECT

public:
    static constexpr int topInset = 8;
    static constexpr int trailingInset = 12;
    // The strip along the host's top that the capsule takes when it shows: its top inset and its
    // hit target's height.
    static constexpr int reservedTop = topInset + VexlorLayout::minHitTarget;

    SubagentChromePill(const QString &sessionId, std::shared_ptr<SubagentServing> service, int cardSignal,
                       std::function<void(const QString &)> onOpen, SessionScreenTimers timers = {},
                       QWidget *parent = nullptr);
    ~SubagentChromePill() override;

    SubagentsStore *store() const { return m_store; }
    int cardSignal() const { return m_cardSignal; }
    // The number of subagent-card entries in the conversation's transcript.
    void setCardSignal(int cardSignal);
    bool showList() const { return m_showList; }
    void setShowList(bool show);
    // The capsule button ("conversation.subagents.pill"); hidden while no subagent works.
    VexlorButtonBase *capsule() const { return m_capsule; }
    // The sheet's content while the sheet is up.
    SubagentListSheet *listSheet() const;

    // Makes the pill a child of `host` kept at its top-trailing corner (8 points from the top, 12
    // from the trailing edge), above the host's other children.
    void placeTopTrailing(QWidget *host);

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void render();
    void reposition();
    void startPolling();
    static QCoro::Task<> poll(QPointer<SubagentsStore> store, SessionScreenTimers timers, CancelToken token);

    SubagentsStore *m_store;
    int m_cardSignal;
    std::function<void(const QString &)> m_onOpen;
    SessionScreenTimers m_timers;
    bool m_showList = false;
    VexlorButtonBase *m_capsule;
    SubagentChromeDots *m_dots;
    VexlorLabel *m_label;
    SheetBinding *m_sheet;
    VexlorTaskScope *m_tasks;
    QPointer<QWidget> m_host;
};

} // namespace vexlor
