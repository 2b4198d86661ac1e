#pragma once

#include <QHashFunctions> // std::hash<QString>
#include <QString>

#include <any>
#include <unordered_map>

namespace vexlor {

// State a row keeps for as long as its key stays in the list (an expanded block, a selection, a
// value typed into a field), whether or not a widget shows it right now. Each row keeps one state
// of a type its owner defines, read and changed through that type; values stay in memory and go
// with the row. A row that starts keeping a state of another type drops the one it kept before.
class RowStateMap {
public:
    // The state row `key` keeps, or a State as it starts when the row keeps none of that type.
    template <typename State> const State &value(const QString &key) const
    {
        static const State fresh{};
        const auto found = m_states.find(key);
        const State *state = found == m_states.end() ? nullptr : std::any_cast<State>(&found->second);
        return state ? *state : fresh;
    }

    // The state of row `key` to change, started afresh when the row keeps none of that type. It
    // stays where it is until the row's state is removed or replaced.
    template <typename State> State &edit(const QString &key)
    {
        std::any &held = m_states[key];
        if (State *state = std::any_cast<State>(&held))
            return *state;
        return held.emplace<State>();
    }

    void remove(const QString &key) { m_states.erase(key); }
    bool contains(const QString &key) const { return m_states.contains(key); }

private:
    std::unordered_map<QString, std::any> m_states;
};

} // namespace vexlor
