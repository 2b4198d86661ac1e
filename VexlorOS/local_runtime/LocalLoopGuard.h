#pragma once

#include <QString>

#include <map>

namespace vexlor {

// Counts the tool calls of one prompt's turn, so that a model that keeps calling the same tool
// with the same arguments is stopped. Every model call of the turn counts into the same object;
// the next prompt (and every continuation) starts with a new one.
struct LoopGuardState {
    // Tool name, "|" and the arguments text exactly as the model wrote it, to the number of calls.
    std::map<QString, int> counts;
    // Set by the third identical call; from then on every tool call of the turn is refused and
    // the model is asked for an answer without tools.
    bool fired = false;
};

} // namespace vexlor
