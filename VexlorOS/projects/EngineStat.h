#pragma once

// The status of a project's two memory engines as the project settings screen shows it, read
// leniently from the open maps the control plane sends: a missing or mistyped value only leaves
// its field absent.

#include "VexlorOS/model/JSONValue.h"

#include <QString>

#include <optional>

namespace vexlor {

struct EngineStat {
    QString state = QStringLiteral("unavailable");
    std::optional<double> percent{};
    std::optional<qint64> processed{};
    std::optional<qint64> total{};
    std::optional<QString> updatedAt{};

    bool operator==(const EngineStat &) const = default;

    // `processed` from "processed", "entryCount" or "fileCount"; `total` from "total" or
    // "chunkCount"; `updatedAt` from "lastSweepAt", "lastIndexAt" or "updatedAt"; the first key
    // holding a value of the right kind wins. Counts are truncated toward zero; a count that is
    // not finite or does not fit a 64-bit integer is left out.
    static EngineStat fromFields(const JSONObject &fields);

    // "Indexing", "Ready", "Degraded", "Unavailable", "Idle", or the state word capitalised.
    QString stateLabel() const;
};

struct ProjectMemorySnapshot {
    QString workspaceId{};
    EngineStat mnemra{};
    EngineStat trabex{};

    bool operator==(const ProjectMemorySnapshot &) const = default;
};

} // namespace vexlor
