/*
 * Decides whether a conversation shows as running, using a held flag and an optional anchor that
 * the calls share. Expecting a reply starts the hold. Otherwise a final lifecycle, or a reply
 * found while idle or paused, ends it and drops the anchor.
 */
#include "VexlorOS/sessions/ConversationBusyHold.h"

namespace vexlor {

void ConversationBusyHold::begin(const std::optional<QString> &fallbackAnchorId)
{
    m_held = true;
    // An anchor set through anchorAt before this call wins over the fallback.
    if (!m_anchorId)
        m_anchorId = fallbackAnchorId;
}

void ConversationBusyHold::clear()
{
    m_held = false;
    m_anchorId.reset();
}

bool ConversationBusyHold::keepsSessionRunning(LifecycleStatusParent lifecycle, bool expectingReply,
                                               const std::optional<QString> &fallbackAnchorId, const Replied &replied)
{
    using L = LifecycleStatusParent;
    // Tested before isFinal, so an interrupted session shows running here instead of ending the
    // hold.
    if (expectingReply) {
        begin(fallbackAnchorId);
        return lifecycle == L::idle || lifecycle == L::interrupted || lifecycle == L::paused;
    }
    if (!m_held)
        return false;
    if (isFinal(lifecycle)) {
        clear();
        return false;
    }
    // The hold survives this return: busy, then idle without a reply, gives false, then true.
    if (lifecycle != L::idle && lifecycle != L::paused)
        return false;
    if (replied(m_anchorId)) {
        clear();
        return false;
    }
    return true;
}

bool ConversationBusyHold::keepsEventRunning(std::optional<LifecycleStatusParent> lifecycle, const Replied &replied)
{
    if (!m_held || (lifecycle && isWorking(*lifecycle)))
        return false;
    // An event without a lifecycle is decided by the reply alone.
    if ((lifecycle && isFinal(*lifecycle)) || replied(m_anchorId)) {
        clear();
        return false;
    }
    return true;
}

void ConversationBusyHold::releaseIfReplied(const Replied &replied)
{
    if (m_held && replied(m_anchorId))
        clear();
}

bool ConversationBusyHold::isWorking(LifecycleStatusParent lifecycle)
{
    switch (lifecycle) {
    case LifecycleStatusParent::settingUp:
    case LifecycleStatusParent::busy:
    case LifecycleStatusParent::retrying:
    case LifecycleStatusParent::awaitingQuestion:
    case LifecycleStatusParent::awaitingSecret:
        return true;
    default:
        return false;
    }
}

bool ConversationBusyHold::isFinal(LifecycleStatusParent lifecycle)
{
    return lifecycle == LifecycleStatusParent::interrupted || lifecycle == LifecycleStatusParent::failed ||
           lifecycle == LifecycleStatusParent::completed;
}

} // namespace vexlor
