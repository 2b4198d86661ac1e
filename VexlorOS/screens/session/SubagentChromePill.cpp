/*
 * Polls a store of subagents and shows a capsule button with the number that are running. The
 * polling coroutine only reloads the store; the store's cardsChanged signal leads to render, which
 * sets the text, shows or hides the capsule and has reposition fit the widget to it. A click goes
 * through setShowList to a sheet whose list shares the store and hands a chosen subagent to the
 * onOpen callback. Placed in a host, the pill follows the host's resizes through an event filter.
 */
#include "VexlorOS/screens/session/SubagentChromePill.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorAnnouncer.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorPainting.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/inbox/SubagentStatusCopy.h"
#include "VexlorOS/inbox/SubagentsStore.h"
#include "VexlorOS/platform/async/IntervalWait.h"
#include "VexlorOS/screens/session/SubagentChromeDots.h"
#include "VexlorOS/screens/session/SubagentListSheet.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

#include <utility>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

constexpr int capsuleHeight = 36;

// The capsule: a 44-point button whose label is drawn on a 36-point capsule in the subtle fill.
class PillCapsule : public VexlorButtonBase {
public:
    explicit PillCapsule(QWidget *parent = nullptr) : VexlorButtonBase(VexlorPressStyle::none, parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // In a height of 44 the capsule starts at (44 - 36) / 2 = 4, leaving 4 points of the
        // button above and below it. A radius of half the capsule's height makes the ends round.
        const QRectF capsule(0, (height() - capsuleHeight) / 2.0, width(), capsuleHeight);
        // The transcript scrolls under the pill: the canvas beneath the translucent fill keeps
        // its text from showing through the label.
        VexlorPainting::roundedBox(painter, capsule, capsuleHeight / 2.0, VexlorColor(VexlorColorTokens::canvas),
                                   std::nullopt, 1.0, 1.0);
        // Pressing changes only this fill, with 0.7 in place of 1.0. The canvas below keeps its
        // full value, so the transcript stays covered.
        VexlorPainting::roundedBox(painter, capsule, capsuleHeight / 2.0, VexlorColor(VexlorColorTokens::fillSubtle),
                                   std::nullopt, 1.0, isDown() ? 0.7 : 1.0);
    }
};

} // namespace

SubagentChromePill::SubagentChromePill(const QString &sessionId, std::shared_ptr<SubagentServing> service,
                                       int cardSignal, std::function<void(const QString &)> onOpen,
                                       SessionScreenTimers timers, QWidget *parent)
    : QWidget(parent), m_cardSignal(cardSignal), m_onOpen(std::move(onOpen)), m_timers(std::move(timers))
{
    // Nothing here reads context usage: the store gets no context service.
    m_store = new SubagentsStore(sessionId, std::move(service), nullptr, this);

    // No layout manages the capsule, so reposition has to set its geometry.
    m_capsule = new PillCapsule(this);
    m_capsule->setObjectName(u"conversation.subagents.pill"_s);
    m_capsule->setAccessibleDescription(u"Shows running subagents"_s);
    m_capsule->setMinimumHeight(VexlorLayout::minHitTarget);
    auto *row = new QHBoxLayout(m_capsule);
    row->setContentsMargins(VexlorSpacing::sm, 0, VexlorSpacing::sm, 0);
    row->setSpacing(VexlorSpacing::xs);
    m_dots = new SubagentChromeDots(m_timers);
    m_label = new VexlorLabel({}, VexlorTypography::caption, VexlorColorTokens::textPrimary);
    m_label->setLineLimit(1);
    m_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(m_dots, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    m_dots->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The explicit hide makes isVisibleTo false, so sizeHint stays zero until render finds a
    // running subagent.
    m_capsule->hide();

    QPointer<SubagentChromePill> self(this);
    connect(m_capsule, &QAbstractButton::clicked, this, [self] {
        if (self)
            self->setShowList(true);
    });
    connect(m_store, &SubagentsStore::cardsChanged, this, [self] {
        if (self)
            self->render();
    });
    // A subagent that starts running is spoken, while the conversation shows and with the list
    // open alike: the list reads this same store, so the pill is the one that speaks for it.
    auto *announcer = new VexlorAnnouncer(this);
    announcer->follow(m_store, &SubagentsStore::lastAnnouncementChanged, &SubagentsStore::lastAnnouncement);

    // The last callback resets m_showList when the sheet goes away by itself. Without it, the next
    // setShowList(true) would see no change and return without opening anything.
    m_sheet = new SheetBinding(
        this,
        [self](QWidget *parent) -> QDialog * {
            if (!self)
                return nullptr;
            auto *list = new SubagentListSheet(
                self->m_store,
                [self](const QString &id) {
                    if (!self)
                        return;
                    // The sheet closes first; then the subagent opens.
                    self->setShowList(false);
                    // The callback may be empty; choosing a subagent then only closes the sheet.
                    if (self->m_onOpen)
                        self->m_onOpen(id);
                },
                self->m_timers);
            auto *sheet = new VexlorSheet(u"Subagents"_s, list, parent);
            sheet->setCancelTitle(u"Done"_s);
            return sheet;
        },
        [self] {
            if (self)
                self->m_showList = false;
        },
        this);

    m_tasks = new VexlorTaskScope(this);
    startPolling();
    // Sets the first text, visibility and size without waiting for a cardsChanged signal.
    render();
}

SubagentChromePill::~SubagentChromePill() = default;

void SubagentChromePill::setCardSignal(int cardSignal)
{
    // An unchanged value must not disturb the current wait, or repeated calls would reload each
    // time and keep restarting the interval.
    if (cardSignal == m_cardSignal)
        return;
    m_cardSignal = cardSignal;
    startPolling();
}

void SubagentChromePill::setShowList(bool show)
{
    if (show == m_showList)
        return;
    // The flag changes before the sync, so a callback that runs inside it already sees the new
    // state.
    m_showList = show;
    m_sheet->sync(show);
}

SubagentListSheet *SubagentChromePill::listSheet() const
{
    QDialog *dialog = m_sheet->dialog();
    // The list is looked up in the open dialog instead of being kept in a member, so no pointer is
    // left dangling when the sheet closes.
    return dialog ? dialog->findChild<SubagentListSheet *>() : nullptr;
}

void SubagentChromePill::startPolling()
{
    // The task gets a weak store pointer and a copy of the timers, not the pill, so it can finish
    // a pending load or wait after the pill is gone.
    QPointer<SubagentsStore> store = m_store;
    SessionScreenTimers timers = m_timers;
    m_tasks->restartFor(m_cardSignal, [store, timers](CancelToken token) { return poll(store, timers, token); });
}

QCoro::Task<> SubagentChromePill::poll(QPointer<SubagentsStore> store, SessionScreenTimers timers, CancelToken token)
{
    if (!store)
        co_return;
    QCoro::Task<> first = store->load();
    co_await std::move(first);
    for (;;) {
        // The store can go away during any co_await, so the pointer is tested after each one
        // before it is used again; this test covers both the first load and the reload at the
        // loop's end.
        if (token.isCancelled() || !store)
            co_return;
        // The interval is chosen anew after each load. With the default timers it is 2000 ms for
        // one or more running subagents and 8000 ms for none, so a start during an idle wait may
        // show only after about 8 seconds unless a new card signal restarts the polling.
        const std::chrono::milliseconds interval = store->runningCount() > 0 ? timers.pillActive : timers.pillIdle;
        QCoro::Task<bool> pause = waitOut(timers.wait, interval, token);
        const bool passed = co_await std::move(pause);
        if (!passed || !store)
            co_return;
        QCoro::Task<> again = store->load();
        co_await std::move(again);
    }
}

void SubagentChromePill::render()
{
    const qint64 count = m_store->runningCount();
    const QString text = SubagentStatusCopy::workingLabel(count);
    m_label->setText(text);
    setVexlorButtonText(m_capsule, text);
    m_capsule->setAccessibleName(text);
    // Visibility has to be settled before the calls below, because sizeHint and reposition both
    // depend on it.
    m_capsule->setVisible(count > 0);
    m_capsule->adjustSize();
    updateGeometry();
    reposition();
}

QSize SubagentChromePill::sizeHint() const
{
    // isVisibleTo tells whether the capsule would show if the pill did, so the size is right even
    // while the conversation is hidden; isVisible would be false then.
    if (!m_capsule->isVisibleTo(this))
        return {0, 0};
    // The label's width plus the insets, and the whole hit target's height.
    return m_capsule->layout()->totalSizeHint().expandedTo(QSize(0, VexlorLayout::minHitTarget));
}

void SubagentChromePill::placeTopTrailing(QWidget *host)
{
    // The old host's filter is removed first, so its resizes no longer move the pill. A null host
    // ends the tracking but leaves the pill's parent as it is.
    if (m_host)
        m_host->removeEventFilter(this);
    m_host = host;
    if (!host)
        return;
    setParent(host);
    // Drawn over the top of what the host shows, so its last child, and read first, as it shows.
    setVexlorReadsFirst(this);
    host->installEventFilter(this);
    // setParent hides a widget, so the pill has to be shown again.
    show();
    reposition();
}

void SubagentChromePill::reposition()
{
    const QSize size = sizeHint();
    if (m_capsule->isVisibleTo(this))
        m_capsule->setGeometry(QRect(QPoint(0, 0), size));
    // Without a host the pill sets only its size and leaves its position to whoever placed it.
    if (!m_host) {
        resize(size);
        return;
    }
    // In a host 400 wide, a pill 100 wide starts at 400 - 12 - 100 = 288; in a right-to-left
    // layout it starts at 12.
    const int x =
        m_host->layoutDirection() == Qt::RightToLeft ? trailingInset : m_host->width() - trailingInset - size.width();
    setGeometry(QRect(QPoint(x, topInset), size));
    // Children added to the host later are stacked above the pill, so it is raised again on each
    // pass.
    raise();
}

bool SubagentChromePill::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        reposition();
    // The resize is only observed here; passing it to the base class lets the host still receive
    // it.
    return QWidget::eventFilter(watched, event);
}

} // namespace vexlor

#include "moc_SubagentChromePill.cpp"
