#include "VexlorOS/screens/session/ConversationFollowScroller.h"

#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/screens/session/ConversationViewLogic.h"
#include "VexlorOS/sessions/ConversationStore.h"

#include <QScrollBar>

#include <utility>

namespace vexlor {

ConversationFollowScroller::ConversationFollowScroller(ConversationStore *store, std::chrono::nanoseconds coalesce,
                                                       IntervalWait wait)
    : m_store(store), m_gate(coalesce, std::move(wait))
{
    connect(store, &ConversationStore::followModeChanged, this, [this] {
        const bool follow = m_store && m_store->followMode();
        if (m_list)
            m_list->setHoldsEnd(follow);
        if (follow && !m_shownFollow)
            request(false, true);
        m_shownFollow = follow;
    });
}

ConversationFollowScroller::~ConversationFollowScroller()
{
    m_gate.cancelPending();
}

void ConversationFollowScroller::attach(VexlorVirtualList *list)
{
    m_list = list;
    m_listShown = true;
    // While following, the view stays at the end whatever a row's height does as it is measured
    // anew (a long answer laid out in steps, its rendering come in late): no scroll request is
    // needed to chase it, and none is lost to a row that grew after the last one.
    list->setHoldsEnd(m_store && m_store->followMode());
    connect(list, &VexlorVirtualList::userScrolled, this, [this](int dy) {
        // A pull of ten points or more toward the top means the user wants to read back.
        if (dy <= -10 && m_store)
            m_store->setFollowMode(false);
    });
    connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { trackBottom(); });
    connect(list->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { trackBottom(); });
}

void ConversationFollowScroller::noteRendered(size_t entryCount, const QString &tailSignature,
                                              ConversationInteractionGate gate, std::optional<bool> pendingBefore,
                                              bool pending)
{
    if (std::exchange(m_listShown, false)) {
        // The list's first rows are where it starts, not a change: it opens at its end, in the
        // frame that first shows it. An animation from the top would paint the oldest rows first
        // and run through the whole transcript to the newest.
        m_shownEntryCount = entryCount;
        m_shownSignature = tailSignature;
        m_shownGate = gate;
        request(false, false);
        return;
    }
    if (entryCount != m_shownEntryCount) {
        m_shownEntryCount = entryCount;
        request(false, true);
    }
    if (tailSignature != m_shownSignature) {
        m_shownSignature = tailSignature;
        request(true, false);
    }
    if (!m_shownGate || *m_shownGate != gate) {
        const bool initial = !m_shownGate;
        m_shownGate = gate;
        if (!initial)
            request(false, true);
    }
    if (pendingBefore && *pendingBefore != pending)
        request(true, false);
}

void ConversationFollowScroller::request(bool coalesce, bool animated)
{
    if (!m_store || !m_list)
        return;
    QPointer<ConversationFollowScroller> self(this);
    m_gate.requestScroll(coalesce, animated, m_store->followMode(), [self](bool animated) {
        if (self)
            self->perform(animated);
    });
}

void ConversationFollowScroller::perform(bool animated)
{
    if (!m_store || !m_list || !m_store->followMode())
        return;
    ++m_scrolls;
    const bool animate = animated && !VexlorTheme::instance().reduceMotion();
    // Nearly always nothing waits for the user: a long transcript is not walked on every scroll to
    // find that.
    const ConversationTranscript &transcript = m_store->transcript();
    const QString target = transcript.hasOpenRequest() ? scrollTarget(transcript.entries()) : conversationBottomKey;
    if (target == conversationBottomKey)
        m_list->scrollToEnd(animate);
    else
        m_list->scrollToKey(target, VexlorVirtualList::Align::Bottom, animate);
}

void ConversationFollowScroller::trackBottom()
{
    if (!m_list || !m_store)
        return;
    const double viewport = m_list->viewport()->height();
    m_gate.takeViewportHeight(viewport);
    if (m_gate.noteBottomMarker(viewport + m_list->distanceToEnd(), viewport)) {
        m_store->setFollowMode(true);
        m_store->setHasUnseenContent(false);
    }
}

} // namespace vexlor

#include "moc_ConversationFollowScroller.cpp"
