#pragma once

#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/screens/session/SessionScreenTimers.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace vexlor {

class ContextStore;
class SheetBinding;
class SubagentsStore;
class VexlorRenderScheduler;

// The subagent detail screen ("S-SUBAGENT"): header with status, mode, sync state and
// generation; the context ring when the subagent names a model; prompt; transcript; outcome; and
// Cancel (after a confirmation) and Retry. Everything is one virtual list, so a long transcript
// only realises the lines in view. While the subagent works the screen opens it again every
// refresh interval.
//
// A failed Cancel or Retry shows the store's error text beside the buttons, and a press while the
// same action still runs is ignored (a retry carries no idempotency key, so a double click would
// retry twice).
class SubagentDetailView : public VexlorScreenScaffold {
    Q_OBJECT

public:
    // Builds the context ring of the "Context" section on the given store (28 points, line 3,
    // not compact). Without one the section is left out.
    using ContextRingFactory = std::function<QWidget *(ContextStore *store)>;

    enum RowKind {
        kindHeader = 10,
        kindSection,
        kindContext,
        kindTitle,
        kindNote,
        kindActions,
        kindLoading,
        kindError
    };

    SubagentDetailView(SubagentsStore *store, QString subagentId, SessionScreenTimers timers = {},
                       ContextRingFactory contextRing = {}, QWidget *parent = nullptr);
    ~SubagentDetailView() override;

    const QString &subagentId() const { return m_subagentId; }
    // Shows another subagent: the running refresh ends and a new one starts.
    void setSubagentId(const QString &subagentId);
    bool confirmCancel() const { return m_confirmCancel; }
    void setConfirmCancel(bool confirm);
    VexlorVirtualList *list() const { return m_list; }
    const std::optional<QString> &actionError() const { return m_actionError; }
    bool isCancelRunning() const { return m_cancelRunning; }
    bool isRetryRunning() const { return m_retryRunning; }

    // The actions of the buttons (the cancel one runs after the confirmation).
    void runCancel();
    void runRetry();
    void retryLoad();

private:
    void render();
    void startRefresh();
    static QCoro::Task<> refreshLoop(QPointer<SubagentDetailView> view, QPointer<SubagentsStore> store, QString id,
                                     SessionScreenTimers::Wait wait, std::chrono::milliseconds interval,
                                     CancelToken token);
    static QCoro::Task<> cancelOrRetry(QPointer<SubagentDetailView> view, QPointer<SubagentsStore> store, bool cancel);
    void setActionRunning(bool cancel, bool running);

    QPointer<SubagentsStore> m_store;
    QString m_subagentId;
    SessionScreenTimers m_timers;
    ContextRingFactory m_contextRing;
    bool m_confirmCancel = false;
    bool m_cancelRunning = false;
    bool m_retryRunning = false;
    std::optional<QString> m_actionError;
    // The context store of the card shown, rebuilt when another subagent (or a model) shows.
    std::unique_ptr<ContextStore> m_contextStore;
    QString m_contextKey;
    VexlorVirtualList *m_list;
    VexlorTaskScope *m_tasks;
    VexlorRenderScheduler *m_scheduler;
    SheetBinding *m_confirmation;
};

} // namespace vexlor
