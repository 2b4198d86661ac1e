#pragma once

#include "VexlorOS/model/SessionTypes.h"

#include <QString>

#include <functional>
#include <optional>

namespace vexlor {

// Keeps the header of a conversation running from the moment the user hands the agent something
// (a prompt, an answer, a secret) until the agent replies, also while the control plane still
// reports the session idle in between. The reply is a narrative with text after the anchor row
// (after the last prompt when the anchor is gone); the caller reads the rows through `replied`.
class ConversationBusyHold {
public:
    using Replied = std::function<bool(const std::optional<QString> &anchorId)>;

    bool isHeld() const { return m_held; }
    const std::optional<QString> &anchorId() const { return m_anchorId; }

    // Holds from now on; an anchor set earlier stays, else the reply is looked for after `fallbackAnchorId`.
    void begin(const std::optional<QString> &fallbackAnchorId);
    void anchorAt(QString entryId) { m_anchorId = std::move(entryId); }
    void clear();

    // A whole session arrived: true when its header shows running although its lifecycle says
    // otherwise. Expecting a reply begins the hold (with `fallbackAnchorId`); a final lifecycle, or
    // an idle or paused one after the reply, ends it.
    bool keepsSessionRunning(LifecycleStatusParent lifecycle, bool expectingReply,
                             const std::optional<QString> &fallbackAnchorId, const Replied &replied);
    // A status event arrived: true when the header shows running instead of the event's status.
    // A working lifecycle stands as it is; a final one, or any other after the reply, ends the hold.
    bool keepsEventRunning(std::optional<LifecycleStatusParent> lifecycle, const Replied &replied);
    // Ends the hold once the reply is there.
    void releaseIfReplied(const Replied &replied);

    static bool isWorking(LifecycleStatusParent lifecycle);
    static bool isFinal(LifecycleStatusParent lifecycle);

private:
    bool m_held = false;
    std::optional<QString> m_anchorId;
};

} // namespace vexlor
