/*
 * Maps each status kind to a palette token rather than to a colour, leaving the appearance to be
 * applied when the token is resolved.
 */
#include "VexlorOS/design/VexlorStatusTint.h"

namespace vexlor {

VexlorColorToken tint(VexlorStatusKind kind)
{
    switch (kind) {
    case VexlorStatusKind::idle:
        return VexlorColorTokens::statusIdle;
    case VexlorStatusKind::running:
        // An alias of info, so running and unread items are drawn in the same colour.
        return VexlorColorTokens::statusRunning;
    case VexlorStatusKind::unread:
        return VexlorColorTokens::info;
    case VexlorStatusKind::waiting:
        return VexlorColorTokens::statusWaiting;
    case VexlorStatusKind::success:
        return VexlorColorTokens::success;
    case VexlorStatusKind::warning:
        return VexlorColorTokens::warning;
    case VexlorStatusKind::high:
        return VexlorColorTokens::high;
    case VexlorStatusKind::danger:
        return VexlorColorTokens::danger;
    case VexlorStatusKind::compact:
        return VexlorColorTokens::compact;
    }
    // Reached only by a value outside the cases above, which is then drawn as idle.
    return VexlorColorTokens::statusIdle;
}

} // namespace vexlor
