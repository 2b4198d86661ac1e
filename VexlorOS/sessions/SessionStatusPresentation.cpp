/*
 * Turns a session's lifecycle, sync state, running children and list signal into the status shown
 * for it. The session constructor unpacks these four values, build picks the wording and flags
 * from them, and the result ends up in the field-by-field constructor.
 */
#include "VexlorOS/sessions/SessionStatusPresentation.h"

using namespace Qt::StringLiterals;

namespace vexlor {

// The label is copied first because it may still be needed: without an accessibility label of its
// own, the status is read out by its visible label.
SessionStatusPresentation::SessionStatusPresentation(VexlorStatusKind kind, QString label,
                                                     std::optional<QString> accessibilityLabel, bool isInterruptible,
                                                     bool isTerminal)
    : kind(kind), label(label),
      accessibilityLabel(accessibilityLabel ? std::move(*accessibilityLabel) : std::move(label)),
      isInterruptible(isInterruptible), isTerminal(isTerminal)
{
}

namespace {

SessionStatusPresentation build(LifecycleStatusParent lifecycle, SyncStatus sync, bool childrenRunning,
                                ListSignal listSignal)
{
    using K = VexlorStatusKind;
    using L = LifecycleStatusParent;
    // The list signal decides first and the other inputs only refine it: a retrying session whose
    // signal is old still reads "Idle".
    switch (listSignal) {
    case ListSignal::running:
        // Setup is the one state under this signal that cannot be interrupted.
        if (lifecycle == L::settingUp)
            return {K::waiting, u"Setting up environment"_s, u"Agent setting up environment"_s, false, false};
        if (lifecycle == L::retrying)
            return {K::waiting, u"Retrying"_s, u"Agent retrying"_s, true, false};
        return {K::running, u"Running"_s, u"Agent running"_s, true, false};
    case ListSignal::unread:
        // Running children change only the accessibility label; the visible one stays "Unread".
        if (lifecycle == L::idle && childrenRunning)
            return {K::unread, u"Unread"_s, u"Unread, subagents running"_s};
        return {K::unread, u"Unread"_s};
    case ListSignal::needsDecision:
        if (sync == SyncStatus::pausedSync)
            return {K::warning, u"Needs attention"_s, u"Needs attention — sync connectivity"_s};
        if (sync == SyncStatus::pausedConflict)
            return {K::warning, u"Needs attention"_s, u"Needs attention — conflict"_s};
        return {K::warning, u"Needs decision"_s};
    case ListSignal::old:
        if (lifecycle == L::idle && childrenRunning)
            return {K::idle, u"Idle"_s, u"Idle, subagents running"_s};
        if (lifecycle == L::interrupted)
            return {K::idle, u"Interrupted"_s};
        // The empty braces leave the accessibility label to fall back to "Completed", so that the
        // terminal flag can be passed.
        if (lifecycle == L::completed)
            return {K::idle, u"Completed"_s, {}, false, true};
        return {K::idle, u"Idle"_s};
    case ListSignal::danger:
        return {K::danger, u"Failed"_s};
    }
    return {K::idle, u"Idle"_s};
}

} // namespace

SessionStatusPresentation::SessionStatusPresentation(LifecycleStatusParent lifecycle, SyncStatus sync,
                                                     bool childrenRunning, ListSignal listSignal)
    : SessionStatusPresentation(build(lifecycle, sync, childrenRunning, listSignal))
{
}

// An unknown childrenRunning counts as no children running.
SessionStatusPresentation::SessionStatusPresentation(const Session &session)
    : SessionStatusPresentation(session.lifecycleStatus, session.syncStatus, session.childrenRunning.value_or(false),
                                session.listSignal)
{
}

} // namespace vexlor
