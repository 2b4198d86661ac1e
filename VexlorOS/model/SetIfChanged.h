#pragma once

#include <QObject>

#include <functional>
#include <utility>

namespace vexlor {

// The one rule of every store's setters: a property publishes its change signal only when its
// value really changes. Views rebuild or announce on these signals, so a setter may be called
// with what the store already holds without costing a redraw. Returns whether the value changed,
// for a setter that has more to update after a change:
//
//     void Store::setPhase(Phase phase)
//     {
//         setIfChanged(m_phase, std::move(phase), this, &Store::phaseChanged);
//     }
//
// Something that is an event rather than a value (an announcement to speak again, a counter's
// step) is published by its own method, every time.
template <class Member, class Value, class Owner, class Signal>
bool setIfChanged(Member &member, Value &&value, Owner *owner, Signal signal)
{
    if (member == value)
        return false;
    member = std::forward<Value>(value);
    Q_EMIT std::invoke(signal, owner);
    return true;
}

} // namespace vexlor
