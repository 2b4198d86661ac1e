/*
 * Shows the store's subagents as two sections of cards, working and recent, or a loading or empty
 * notice in their place. Store signals lead through the render scheduler to render(), which hands
 * each CardColumn its cards and decides which parts are visible. Separately, refresh() loads the
 * store while the sheet is visible and repeats for as long as something runs; it touches only the
 * store, so its results arrive through the same signals.
 */
#include "VexlorOS/screens/session/SubagentListSheet.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRenderScheduler.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/inbox/SubagentsStore.h"
#include "VexlorOS/platform/async/IntervalWait.h"
#include "VexlorOS/screens/session/SubagentCardView.h"

#include <QHash>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vexlor {

// A column of cards reused by subagent id: a card that stays is rebound in place, new ones are
// added and gone ones deleted, and the column follows the given order.
class SubagentListSheet::CardColumn : public QWidget {
public:
    explicit CardColumn(std::function<void(const QString &)> onOpen) : m_onOpen(std::move(onOpen))
    {
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(VexlorSpacing::sm);
    }

    // Each id must occur only once in the given cards. Cards still wanted are taken out of
    // m_views, so what remains there afterwards is gone. From a, b to b, c: b is taken and rebound
    // if its model changed, c is created, and a is left over and deleted.
    void setCards(const SubagentCards &cards)
    {
        QHash<QString, SubagentCardView *> kept;
        QStringList order;
        for (const SubagentCardModel &card : cards) {
            SubagentCardView *view = m_views.take(card.id);
            if (!view) {
                // The callback and the id are copied into the card's handler, which therefore
                // refers neither to the column nor to the caller's card model.
                const std::function<void(const QString &)> onOpen = m_onOpen;
                const QString id = card.id;
                view = new SubagentCardView(card, [onOpen, id] {
                    if (onOpen)
                        onOpen(id);
                });
            } else if (view->model() != card) {
                view->setModel(card);
            }
            kept.insert(card.id, view);
            order.push_back(card.id);
        }
        // Must run before m_views is replaced, while it still holds just the leftovers. Deleting a
        // widget also takes it out of the layout.
        for (SubagentCardView *gone : std::as_const(m_views))
            delete gone;
        m_views = kept;
        m_order = order;
        // Each view is taken out and put back at its index, so after step n the first n places are
        // right whatever the order was before. For a new card, inserting it also makes it a child
        // of the column.
        for (int index = 0; index < order.size(); ++index) {
            SubagentCardView *view = m_views.value(order[index]);
            m_layout->removeWidget(view);
            m_layout->insertWidget(index, view);
        }
    }
    const QStringList &ids() const { return m_order; }

private:
    std::function<void(const QString &)> m_onOpen;
    QVBoxLayout *m_layout;
    QHash<QString, SubagentCardView *> m_views;
    QStringList m_order;
};

SubagentListSheet::SubagentListSheet(SubagentsStore *store, std::function<void(const QString &)> onOpen,
                                     SessionScreenTimers timers, QWidget *parent)
    : QWidget(parent), m_store(store), m_onOpen(std::move(onOpen)), m_timers(std::move(timers))
{
    setObjectName(u"conversation.subagents.list"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *canvas = new VexlorCanvas;
    auto *column = new QVBoxLayout(canvas);
    column->setContentsMargins(VexlorSpacing::lg, VexlorSpacing::lg, VexlorSpacing::lg, VexlorSpacing::lg);
    column->setSpacing(VexlorSpacing::xxl);

    // Shared by both columns. With no onOpen set, activating a card does nothing.
    const std::function<void(const QString &)> open = [this](const QString &id) {
        if (m_onOpen)
            m_onOpen(id);
    };
    m_workingCards = new CardColumn(open);
    m_recentCards = new CardColumn(open);
    m_working = new VexlorFlatSection(u"Working"_s, m_workingCards);
    m_recent = new VexlorFlatSection(u"Recent"_s, m_recentCards);
    m_loading = new VexlorLoadingState(u"Loading subagents"_s);
    m_loading->setFixedHeight(loadingHeight);
    m_empty = new VexlorLabel(u"No subagents yet."_s, VexlorTypography::body, VexlorColorTokens::textSecondary);
    // All four parts start hidden and render() shows those that apply, so without a store the
    // sheet stays blank.
    for (QWidget *part : {m_working, m_recent, m_loading, m_empty}) {
        part->hide();
        column->addWidget(part);
    }
    column->addStretch(1);
    // Scrolls up and down only: each card fits the column's width.
    outer->addWidget(vexlorScrollArea(canvas));

    QPointer<SubagentListSheet> self(this);
    m_scheduler = new VexlorRenderScheduler(
        [self](VexlorRenderScheduler::Regions) {
            if (self)
                self->render();
        },
        this);
    if (m_store) {
        m_scheduler->markOn(m_store, {&SubagentsStore::cardsChanged}, 1);
        m_scheduler->markOn(m_store, {&SubagentsStore::isLoadingChanged}, 1);
    }
    m_scheduler->flush();

    m_tasks = new VexlorTaskScope(this);
    QPointer<SubagentsStore> storePointer = m_store;
    SessionScreenTimers::Wait wait = m_timers.wait;
    const std::chrono::milliseconds interval = m_timers.subagentRefresh;
    // The task holds copies and a guarded store pointer, not the sheet itself.
    m_tasks->whileVisible(
        [storePointer, wait, interval](CancelToken token) { return refresh(storePointer, wait, interval, token); });
}

// isVisibleTo() asks whether the section would show if the sheet did, so the ids are also right
// while the sheet is not on screen.
QStringList SubagentListSheet::workingIds() const
{
    return m_working->isVisibleTo(this) ? m_workingCards->ids() : QStringList();
}

QStringList SubagentListSheet::recentIds() const
{
    return m_recent->isVisibleTo(this) ? m_recentCards->ids() : QStringList();
}

// Loads once in any case, then again after each wait while the store counts running subagents. If
// the counts after the loads are 2, 1 and 0, it makes three loads with two waits. The store is
// checked after each wait, as it may be gone by then.
QCoro::Task<> SubagentListSheet::refresh(QPointer<SubagentsStore> store, SessionScreenTimers::Wait wait,
                                         std::chrono::milliseconds interval, CancelToken token)
{
    if (!store)
        co_return;
    QCoro::Task<> first = store->load();
    co_await std::move(first);
    while (!token.isCancelled() && store && store->runningCount() > 0) {
        QCoro::Task<bool> pause = waitOut(wait, interval, token);
        const bool passed = co_await std::move(pause);
        if (!passed || !store)
            co_return;
        QCoro::Task<> again = store->load();
        co_await std::move(again);
    }
}

void SubagentListSheet::render()
{
    if (!m_store)
        return;
    const SubagentCards running = m_store->running();
    SubagentCards recent = m_store->recent();
    // Cuts a local copy, so the store's own list keeps its length. With 11 recent cards the first
    // 8 in the store's order stay.
    if (recent.size() > size_t(recentLimit))
        recent.resize(recentLimit);
    m_workingCards->setCards(running);
    m_recentCards->setCards(recent);
    m_working->setVisible(!running.empty());
    m_recent->setVisible(!recent.empty());
    // The two notices exclude each other and need both sections to be empty, so a reload behind
    // visible cards does not bring up the loading state.
    const bool none = running.empty() && recent.empty();
    m_loading->setVisible(none && m_store->isLoading());
    m_empty->setVisible(none && !m_store->isLoading());
}

} // namespace vexlor

#include "moc_SubagentListSheet.cpp"
