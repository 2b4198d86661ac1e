#pragma once

#include "VexlorOS/screens/session/SessionScreenTimers.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace vexlor {

class SubagentsStore;
class VexlorRenderScheduler;
class VexlorTaskScope;
class VexlorSwitcher;

// The content of the "Subagents" sheet ("conversation.subagents.list"): the working subagents,
// then the 8 most recently finished, as cards; "Loading subagents" while a load runs and nothing is
// known, else "No subagents yet.". Activating a card raises `onOpen` with its id. While shown it
// reloads the store every refresh interval for as long as a subagent works.
class SubagentListSheet : public QWidget {
    Q_OBJECT

public:
    static constexpr int recentLimit = 8;
    static constexpr int loadingHeight = 120;

    SubagentListSheet(SubagentsStore *store, std::function<void(const QString &)> onOpen,
                      SessionScreenTimers timers = {}, QWidget *parent = nullptr);

    // The ids of the cards shown in the "Working" and "Recent" sections, in order.
    QStringList workingIds() const;
    QStringList recentIds() const;

private:
    class CardColumn;
    void render();
    static QCoro::Task<> refresh(QPointer<SubagentsStore> store, SessionScreenTimers::Wait wait,
                                 std::chrono::milliseconds interval, CancelToken token);

    QPointer<SubagentsStore> m_store;
    std::function<void(const QString &)> m_onOpen;
    SessionScreenTimers m_timers;
    QWidget *m_working;
    QWidget *m_recent;
    CardColumn *m_workingCards;
    CardColumn *m_recentCards;
    QWidget *m_loading;
    QWidget *m_empty;
    VexlorRenderScheduler *m_scheduler;
    VexlorTaskScope *m_tasks;
};

} // namespace vexlor
