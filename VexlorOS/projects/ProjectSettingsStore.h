#pragma once

#ifndef Q_MOC_RUN
#include "VexlorOS/projects/WorkspacesServing.h"
#endif
#include "VexlorOS/projects/EngineStat.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vexlor {

// The phase of a project's settings screen; `error` carries the text shown.
struct ProjectSettingsPhase {
    enum class Kind { idle, loading, ready, archived, error };
    Kind kind = Kind::idle;
    QString message{};

    static ProjectSettingsPhase error(QString text) { return {Kind::error, std::move(text)}; }
    bool operator==(const ProjectSettingsPhase &) const = default;
};

// The model of one project's settings screen: the project's name, the status of its two memory
// engines, and archiving. Lives on the GUI thread; its operations never throw.
class ProjectSettingsStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(vexlor::ProjectSettingsPhase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(std::optional<vexlor::ProjectMemorySnapshot> snapshot READ snapshot NOTIFY snapshotChanged)
    Q_PROPERTY(bool isArchiving READ isArchiving NOTIFY isArchivingChanged)
    Q_PROPERTY(std::optional<QString> archiveError READ archiveError NOTIFY archiveErrorChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)

public:
    using Phase = ProjectSettingsPhase;

    ProjectSettingsStore(QString workspaceId, const QString &displayName, std::shared_ptr<WorkspacesServing> service,
                         QObject *parent = nullptr);

    const Phase &phase() const { return m_phase; }
    const std::optional<ProjectMemorySnapshot> &snapshot() const { return m_snapshot; }
    bool isArchiving() const { return m_isArchiving; }
    const std::optional<QString> &archiveError() const { return m_archiveError; }
    const QString &displayName() const { return m_displayName; }
    const QString &workspaceId() const { return m_workspaceId; }

    // Refreshes the name (a failure there is ignored), then the memory status.
    QCoro::Task<> load();
    QCoro::Task<> archive();
    // Told when an archive went through, also when this store (with its screen) went while the
    // archive was on its way, as a signal no longer could be: whoever lists the projects reloads.
    void setOnProjectRemoved(std::function<void()> onRemoved) { m_onProjectRemoved = std::move(onRemoved); }

    // The name trimmed and bounded (boundedTrimmedText), or "Project" for a blank name, the bare
    // id, or a generated "workspace_…" name.
    static QString resolvedDisplayName(const QString &name, const QString &workspaceId);
    // The control plane's message, else its code; "Something went wrong." for anything else.
    static QString failureText(const std::exception_ptr &failure);

Q_SIGNALS:
    void phaseChanged();
    void snapshotChanged();
    void isArchivingChanged();
    void archiveErrorChanged();
    void displayNameChanged();
    // After a successful archive, for whoever opened the screen.
    void archived();

private:
    void setPhase(const Phase &phase);
    void setSnapshot(const std::optional<ProjectMemorySnapshot> &snapshot);
    void setIsArchiving(bool archiving);
    void setArchiveError(const std::optional<QString> &error);
    void setDisplayName(const QString &name);

    Phase m_phase;
    std::optional<ProjectMemorySnapshot> m_snapshot;
    bool m_isArchiving = false;
    std::optional<QString> m_archiveError;
    QString m_displayName;
    std::function<void()> m_onProjectRemoved;

    QString m_workspaceId;
    std::shared_ptr<WorkspacesServing> m_service;
};

} // namespace vexlor

Q_DECLARE_METATYPE(vexlor::ProjectSettingsPhase)
