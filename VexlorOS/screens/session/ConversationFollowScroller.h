#pragma once

#include "VexlorOS/sessions/ConversationScrollGate.h"
#include "VexlorOS/sessions/ConversationV2Content.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <optional>

namespace vexlor {

class ConversationStore;
class VexlorVirtualList;

// Keeps the transcript at its newest content while the conversation follows, and turns the user's
// scrolling into the store's follow mode: a pull toward the top reads back, reaching the bottom
// follows again. Scroll requests pass the gate, which coalesces the ones a stream sends in bursts.
class ConversationFollowScroller : public QObject {
    Q_OBJECT
public:
    ConversationFollowScroller(ConversationStore *store, std::chrono::nanoseconds coalesce, IntervalWait wait);
    ~ConversationFollowScroller() override;

    // The transcript's list, once it is built.
    void attach(VexlorVirtualList *list);
    void request(bool coalesce, bool animated);
    // What the transcript shows after a render: new entries, a grown tail, a moved gate or the end
    // of pending activity move the view along.
    void noteRendered(size_t entryCount, const QString &tailSignature, ConversationInteractionGate gate,
                      std::optional<bool> pendingBefore, bool pending);

    // How many scrolls the list performed (each request that survived the gate).
    int scrollCount() const { return m_scrolls; }

private:
    void perform(bool animated);
    void trackBottom();

    QPointer<ConversationStore> m_store;
    QPointer<VexlorVirtualList> m_list;
    ConversationScrollGate m_gate;
    size_t m_shownEntryCount = 0;
    QString m_shownSignature;
    std::optional<ConversationInteractionGate> m_shownGate;
    bool m_shownFollow = true;
    // A list was attached and has not rendered yet: its first rendering is its showing.
    bool m_listShown = false;
    int m_scrolls = 0;
};

} // namespace vexlor
