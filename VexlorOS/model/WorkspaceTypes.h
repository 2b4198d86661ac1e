#pragma once

// Projects (the API's workspaces) with their counts and hosting state, the GitHub App
// connection with its installations and repositories, the project memory, and where a session
// works inside a project.

#include "VexlorOS/model/CursorPage.h"
#include "VexlorOS/model/Enumerations.h"
#include "VexlorOS/model/Fields.h"
#include "VexlorOS/model/JSONValue.h"

#include <QString>

#include <optional>
#include <vector>

namespace vexlor {

// Where a session works: its project and, optionally, a directory in it.
struct LocationRef {
    std::optional<QString> directory{};
    QString workspaceId{};

    bool operator==(const LocationRef &) const = default;
    VEXLOR_FIELDS(LocationRef, directory, workspaceId)
};

} // namespace vexlor
