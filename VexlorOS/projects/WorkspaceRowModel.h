#pragma once

// The ready-made line of the project list and the project of the detail screen, with the fixed
// texts of a project's availability.

#include "VexlorOS/model/VexlorStatusKind.h"
#include "VexlorOS/projects/WorkspaceProduct.h"

#include <QString>

#include <optional>

namespace vexlor {

struct WorkspaceRowModel {
    QString id{};
    QString displayName{};
    QString subtitle{};
    WorkspaceProductAvailability availability = WorkspaceProductAvailability::ready;
    VexlorStatusKind statusKind = VexlorStatusKind::idle;
    QString accessibilityValue{};
    std::optional<QString> repoFullName{};
    bool repoAttached = false;
    std::optional<QString> hostingURLString{};
    std::optional<QString> hostingDisplayLabel{};
    QString updatedAt{};
    qint64 activeSessions = 0;
    qint64 totalSessions = 0;

    bool operator==(const WorkspaceRowModel &) const = default;

    static WorkspaceRowModel fromWire(const Workspace &workspace);

    bool hasActiveSessions() const { return activeSessions > 0; }
    // The active count when any run, else the total when there is one, else nothing.
    std::optional<qint64> badgeCount() const;
    // The server's subtitle of a project that cannot be used normally.
    std::optional<QString> statusMessage() const;
};

WorkspaceRowModel rowModelFromProduct(const WorkspaceProduct &product);

struct WorkspaceDetailModel {
    WorkspaceRowModel row{};
    WorkspaceCounts counts{};
    QString createdAt{};
    bool isRemoved = false;
    std::optional<WorkspaceHostingProduct> hosting{};

    bool operator==(const WorkspaceDetailModel &) const = default;

    static WorkspaceDetailModel fromProduct(const WorkspaceProduct &product);
    static WorkspaceDetailModel fromWire(const Workspace &workspace);
};

// The fixed texts of a project's availability.
namespace WorkspaceAvailabilityCopy {

// Without `repoAttached`, every availability but repoPending counts as attached.
QString title(WorkspaceProductAvailability availability, std::optional<bool> repoAttached = std::nullopt);
VexlorStatusKind statusKind(WorkspaceProductAvailability availability, bool repoAttached = true);
// The row subtitle: the server's when it gave one, else a text for the state; `shortForm` says
// "Ready" instead of the session counts.
QString subtitle(WorkspaceProductAvailability availability, const std::optional<QString> &subtitle,
                 qint64 activeSessions, qint64 totalSessions, bool shortForm, bool repoAttached);

} // namespace WorkspaceAvailabilityCopy

} // namespace vexlor
