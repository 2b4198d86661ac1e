#pragma once

#include <QString>

namespace vexlor {

// The answer of every local tool: the executor's folder tools and the runner's own tools alike.
// Tools never throw; a failure is `ok` false with a fixed text the model reads.
struct LocalToolResult {
    bool ok = false;
    QString output;

    static LocalToolResult success(QString output) { return {true, std::move(output)}; }
    static LocalToolResult failure(QString output) { return {false, std::move(output)}; }

    bool operator==(const LocalToolResult &) const = default;
};

} // namespace vexlor
