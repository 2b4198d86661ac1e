#pragma once

// The project as the projects screens know it, built from the control plane's project record,
// with its own JSON form (the list signal never travels; it follows from the availability).

#include "VexlorOS/model/CursorPage.h"
#include "VexlorOS/model/Enumerations.h"
#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/model/WorkspaceTypes.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace vexlor {

// The six availabilities of a project are exactly the wire's, case for case and in the same order.
using WorkspaceProductAvailability = WorkspaceAvailability;

VEXLOR_ENUM(WorkspacesLoadPhase, idle, "idle", loading, "loading", refreshing, "refreshing", ready, "ready", empty,
            "empty", error, "error", stale, "stale")

// Hosting and preview state of a project.
struct WorkspaceHostingProduct {
    std::optional<QString> hostingUrl{};
    std::optional<QString> previewUrl{};
    std::optional<QString> hostingStatus{};
    std::optional<QString> previewStatus{};
    std::optional<QString> updatedAt{};

    bool operator==(const WorkspaceHostingProduct &) const = default;
    VEXLOR_FIELDS(WorkspaceHostingProduct, hostingUrl, previewUrl, hostingStatus, previewStatus, updatedAt)

    static WorkspaceHostingProduct fromWire(const WorkspaceHosting &hosting);

    // The hosting URL when set and non-empty, else the preview URL when set and non-empty.
    std::optional<QString> primaryURLString() const;
    // The same choice as a URL; absent when it does not parse.
    std::optional<QUrl> primaryURL() const;
    bool hasURL() const;
    // "Hosting", "Preview" or "URL".
    QString displayLabel() const;
};

struct WorkspaceProduct {
    QString id{};
    QString displayName{};
    std::optional<QString> subtitle{};
    std::optional<QString> repoFullName{};
    bool repoAttached = false;
    WorkspaceProductAvailability availability = WorkspaceProductAvailability::ready;
    ListSignal listSignal = ListSignal::old;
    WorkspaceCounts counts{};
    std::optional<WorkspaceHostingProduct> hosting{};
    QString createdAt{};
    QString updatedAt{};

    bool operator==(const WorkspaceProduct &) const = default;

    // Keeps the wire's list signal; an absent `repoAttached` means "has a repository name".
    static WorkspaceProduct fromWire(const Workspace &workspace);
    // Sets `listSignal` by the default rule; for products made in code without a signal.
    WorkspaceProduct &withDefaultListSignal();
};

// The signal of a project that has none of its own.
ListSignal defaultListSignal(WorkspaceProductAvailability availability, bool repoAttached);

struct WorkspaceProductList {
    CursorPage cursor{};
    std::vector<WorkspaceProduct> data{};

    bool operator==(const WorkspaceProductList &) const = default;
    VEXLOR_FIELDS(WorkspaceProductList, cursor, data)
};

struct WorkspaceCreateRequestBody {
    QString displayName{};
    std::optional<QString> subtitle{};

    bool operator==(const WorkspaceCreateRequestBody &) const = default;
    VEXLOR_FIELDS(WorkspaceCreateRequestBody, displayName, subtitle)
};

struct WorkspaceAttachRequestBody {
    QString repoId{};
    std::optional<QString> installationId{};

    bool operator==(const WorkspaceAttachRequestBody &) const = default;
    VEXLOR_FIELDS(WorkspaceAttachRequestBody, repoId, installationId)
};

// `listSignal` is neither written nor read: a decoded product gets the default rule.
template <> struct JSONCoding<WorkspaceProduct> {
    static WorkspaceProduct decode(JSONElement element);
    static void encode(JSONWriter &writer, const WorkspaceProduct &product);
};

} // namespace vexlor
