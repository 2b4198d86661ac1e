/*
 * Turns a status kind into its fixed display text and a project's list signal into a kind. Neither
 * switch has a default, so a compiler that checks enumeration switches can point out a case left
 * unhandled.
 */
#include "VexlorOS/model/VexlorStatusKind.h"

using namespace Qt::StringLiterals;

namespace vexlor {

QString label(VexlorStatusKind kind)
{
    switch (kind) {
    case VexlorStatusKind::idle:
        return u"Idle"_s;
    case VexlorStatusKind::running:
        return u"Running"_s;
    case VexlorStatusKind::unread:
        return u"Unread"_s;
    case VexlorStatusKind::waiting:
        return u"Waiting"_s;
    case VexlorStatusKind::success:
        return u"Completed"_s;
    case VexlorStatusKind::warning:
        return u"Needs decision"_s;
    case VexlorStatusKind::high:
        return u"High"_s;
    case VexlorStatusKind::danger:
        return u"Failed"_s;
    case VexlorStatusKind::compact:
        return u"Compacting"_s;
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer; the label
    // is then a null string.
    return {};
}

VexlorStatusKind statusKindFromListSignal(ListSignal signal)
{
    switch (signal) {
    case ListSignal::running:
        return VexlorStatusKind::running;
    case ListSignal::unread:
        return VexlorStatusKind::unread;
    case ListSignal::needsDecision:
        return VexlorStatusKind::warning;
    case ListSignal::old:
        return VexlorStatusKind::idle;
    case ListSignal::danger:
        return VexlorStatusKind::danger;
    }
    return VexlorStatusKind::idle;
}

} // namespace vexlor
