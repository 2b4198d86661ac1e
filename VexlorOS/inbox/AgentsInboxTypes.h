#pragma once

// The values an inbox store publishes besides its rows: which sessions it lists, the projects
// with their running flag, the day sections and the phase of the list.

#include "VexlorOS/inbox/AgentsInboxRowModel.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vexlor {

// The inbox of one project, or of every project.
class AgentsInboxScope {
public:
    enum class Kind { repo, allRepos };

    AgentsInboxScope() = default;
    static AgentsInboxScope repo(QString workspaceId, QString displayName)
    {
        AgentsInboxScope scope;
        scope.m_kind = Kind::repo;
        scope.m_workspaceId = std::move(workspaceId);
        scope.m_displayName = std::move(displayName);
        return scope;
    }
    static AgentsInboxScope allRepos() { return {}; }

    Kind kind() const { return m_kind; }
    bool isAllRepos() const { return m_kind == Kind::allRepos; }
    // The project's name, or "Agents" for every project.
    QString title() const { return isAllRepos() ? QStringLiteral("Agents") : m_displayName; }
    std::optional<QString> workspaceId() const
    {
        return isAllRepos() ? std::nullopt : std::optional<QString>(m_workspaceId);
    }

    // The case first; a project scope then compares its id and name.
    bool operator==(const AgentsInboxScope &other) const
    {
        return m_kind == other.m_kind &&
               (isAllRepos() || (m_workspaceId == other.m_workspaceId && m_displayName == other.m_displayName));
    }

private:
    Kind m_kind = Kind::allRepos;
    QString m_workspaceId;
    QString m_displayName;
};

// One project as the inbox shows it.
struct AgentsInboxWorkspaceSummary {
    QString id;
    QString displayName;
    bool hasRunning = false;

    bool operator==(const AgentsInboxWorkspaceSummary &) const = default;
};

// The rows of one day bucket ("Today", "Yesterday", "Previous 7 Days", "Older"), in display order.
struct AgentsInboxSection {
    QString title;
    std::vector<AgentsInboxRowModel> rows;

    bool operator==(const AgentsInboxSection &) const = default;
};

// The phase of the list. Only `error` carries a message.
struct AgentsInboxLoadState {
    enum class Kind { error, idle, loading, ready, empty, filteredEmpty, stale };
    Kind kind = Kind::idle;
    QString message;

    static AgentsInboxLoadState error(QString message) { return {Kind::error, std::move(message)}; }
    static AgentsInboxLoadState idle() { return {Kind::idle, {}}; }
    static AgentsInboxLoadState loading() { return {Kind::loading, {}}; }
    static AgentsInboxLoadState ready() { return {Kind::ready, {}}; }
    static AgentsInboxLoadState empty() { return {Kind::empty, {}}; }
    static AgentsInboxLoadState filteredEmpty() { return {Kind::filteredEmpty, {}}; }
    static AgentsInboxLoadState stale() { return {Kind::stale, {}}; }

    bool operator==(const AgentsInboxLoadState &other) const
    {
        return kind == other.kind && (kind != Kind::error || message == other.message);
    }
};

// Why a load runs. Only refresh/refreshAll (the refresh indicator instead of the loading phase)
// and initial/refreshAll (the project list is fetched again) change what a load does.
enum class AgentsInboxLoadTrigger : std::uint8_t {
    initial = 0,
    refresh = 1,
    refreshAll = 2,
    revisit = 3,
    search = 4,
    afterInterrupt = 5,
    cursorReset = 6,
};

using AgentsInboxRows = std::vector<AgentsInboxRowModel>;
using AgentsInboxSections = std::vector<AgentsInboxSection>;
using AgentsInboxWorkspaces = std::vector<AgentsInboxWorkspaceSummary>;

} // namespace vexlor
