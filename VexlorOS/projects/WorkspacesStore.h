#pragma once

// moc cannot read the enumeration macros of these headers, and needs nothing from them.
#ifndef Q_MOC_RUN
#include "VexlorOS/projects/WorkspaceRowModel.h"
#include "VexlorOS/projects/WorkspacesServing.h"
#endif
#include "VexlorOS/platform/async/CancelToken.h"
#include "VexlorOS/platform/async/Settled.h"
#include "VexlorOS/projects/WorkspacesSafeError.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vexlor {

// The model of the project list and of the project detail: loads the first page together with the
// deployment's GitHub connection, keeps the last good list to show while a refresh runs or after a
// reload fails, pages on with the list cursor, creates and archives projects and loads one project
// for the detail screen. Lives on the GUI thread.
//
// The operations never throw (only createFirstSession passes its failure on): every failure ends
// as a WorkspacesSafeError in one of the error properties. Each checks after every suspension that
// the store still exists.
class WorkspacesStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(vexlor::WorkspacesLoadPhase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(std::vector<vexlor::WorkspaceRowModel> rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(std::optional<vexlor::GithubConnectionStatus> github READ github NOTIFY githubChanged)
    Q_PROPERTY(std::optional<vexlor::WorkspacesSafeError> error READ error NOTIFY errorChanged)
    Q_PROPERTY(std::optional<vexlor::WorkspaceDetailModel> detail READ detail NOTIFY detailChanged)
    Q_PROPERTY(std::optional<vexlor::WorkspacesSafeError> detailError READ detailError NOTIFY detailErrorChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    Q_PROPERTY(std::optional<vexlor::WorkspacesSafeError> createError READ createError NOTIFY createErrorChanged)
    Q_PROPERTY(bool isCreating READ isCreating NOTIFY isCreatingChanged)
    Q_PROPERTY(std::optional<vexlor::WorkspacesSafeError> archiveError READ archiveError NOTIFY archiveErrorChanged)
    Q_PROPERTY(QSet<QString> archivingIDs READ archivingIDs NOTIFY archivingIDsChanged)
    Q_PROPERTY(std::optional<QString> nextCursor READ nextCursor NOTIFY nextCursorChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY isLoadingMoreChanged)
    Q_PROPERTY(
        QString createDisplayName READ createDisplayName WRITE setCreateDisplayName NOTIFY createDisplayNameChanged)

public:
    static inline const QString allSessionsHint = QStringLiteral("Opens Agents — sessions across all projects");
    static inline const QString addProjectLabel = QStringLiteral("Add a Project");
    static inline const QString createProjectLabel = QStringLiteral("Create project");
    static inline const QString enterNameMessage = QStringLiteral("Enter a project name.");
    // Both the first page and every next page ask for this many projects.
    static constexpr qint64 pageSize = 10;

    explicit WorkspacesStore(std::shared_ptr<WorkspacesServing> service, QObject *parent = nullptr);

    WorkspacesLoadPhase phase() const { return m_phase; }
    const std::vector<WorkspaceRowModel> &rows() const { return m_rows; }
    const std::optional<GithubConnectionStatus> &github() const { return m_github; }
    const std::optional<WorkspacesSafeError> &error() const { return m_error; }
    const std::optional<WorkspaceDetailModel> &detail() const { return m_detail; }
    const std::optional<WorkspacesSafeError> &detailError() const { return m_detailError; }
    bool isRefreshing() const { return m_isRefreshing; }
    const std::optional<WorkspacesSafeError> &createError() const { return m_createError; }
    bool isCreating() const { return m_isCreating; }
    const std::optional<WorkspacesSafeError> &archiveError() const { return m_archiveError; }
    const QSet<QString> &archivingIDs() const { return m_archivingIDs; }
    const std::optional<QString> &nextCursor() const { return m_nextCursor; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    const QString &createDisplayName() const { return m_createDisplayName; }
    void setCreateDisplayName(const QString &name);

    // The rows of the last successful load, shown again when a later load fails.
    const std::vector<WorkspaceRowModel> &cachedRows() const { return m_cachedRows; }
    const std::shared_ptr<WorkspacesServing> &service() const { return m_service; }
    // True unless the GitHub connection is known and connected.
    bool needsGithubAttention() const;

    // The first page and the GitHub connection, requested at once. An unforced load asked for
    // while another is in flight sends nothing and ends with that one; a forced load always asks
    // the service again, and an older load's page that lands after a newer one's is dropped.
    QCoro::Task<> load(bool force);
    QCoro::Task<> refresh();
    QCoro::Task<> loadMore();
    // Creates a project named by the trimmed `createDisplayName`; the new row, or nothing.
    QCoro::Task<std::optional<WorkspaceRowModel>> create();
    // How an archive ended. A second archive of a project whose archive is still running is
    // turned into nothing (no request, no error): the one running decides.
    enum class ArchiveOutcome { archived, failed, alreadyArchiving };
    // The project's row goes only when it was archived; a failure is in `archiveError`.
    QCoro::Task<ArchiveOutcome> archive(QString workspaceId);
    void removeRow(const QString &workspaceId);
    QCoro::Task<> loadDetail(QString workspaceId);
    void clearDetail();
    // Throws the service's failure unchanged.
    QCoro::Task<Session> createFirstSession(QString workspaceId);

Q_SIGNALS:
    void phaseChanged();
    void rowsChanged();
    void githubChanged();
    void errorChanged();
    void detailChanged();
    void detailErrorChanged();
    void isRefreshingChanged();
    void createErrorChanged();
    void isCreatingChanged();
    void archiveErrorChanged();
    void archivingIDsChanged();
    void nextCursorChanged();
    void isLoadingMoreChanged();
    void createDisplayNameChanged();

private:
    // The first page of a load, or its failure, as the list shows it.
    void applyPage(const Settled<WorkspaceProductList> &page, bool hadCache);
    void setPhase(WorkspacesLoadPhase phase);
    void setRows(std::vector<WorkspaceRowModel> rows);
    void setGithub(const std::optional<GithubConnectionStatus> &github);
    void setError(const std::optional<WorkspacesSafeError> &error);
    void setDetail(const std::optional<WorkspaceDetailModel> &detail);
    void setDetailError(const std::optional<WorkspacesSafeError> &error);
    void setIsRefreshing(bool refreshing);
    void setCreateError(const std::optional<WorkspacesSafeError> &error);
    void setIsCreating(bool creating);
    void setArchiveError(const std::optional<WorkspacesSafeError> &error);
    void setArchivingIDs(QSet<QString> ids);
    void setNextCursor(const std::optional<QString> &cursor);
    void setIsLoadingMore(bool loading);
    // Drops every row with the id from the rows on screen and the cache; no phase change.
    void dropRows(const QString &workspaceId);

    WorkspacesLoadPhase m_phase = WorkspacesLoadPhase::idle;
    std::vector<WorkspaceRowModel> m_rows;
    std::optional<GithubConnectionStatus> m_github;
    std::optional<WorkspacesSafeError> m_error;
    std::optional<WorkspaceDetailModel> m_detail;
    std::optional<WorkspacesSafeError> m_detailError;
    bool m_isRefreshing = false;
    std::optional<WorkspacesSafeError> m_createError;
    bool m_isCreating = false;
    std::optional<WorkspacesSafeError> m_archiveError;
    QSet<QString> m_archivingIDs;
    std::optional<QString> m_nextCursor;
    bool m_isLoadingMore = false;
    QString m_createDisplayName;

    std::shared_ptr<WorkspacesServing> m_service;
    std::vector<WorkspaceRowModel> m_cachedRows;
    // Cancelled (opened) when the load in flight ends; absent while none is.
    std::optional<CancelToken> m_loadInFlight;
    // Counts loads, so a GitHub status that lands after a newer load began is dropped.
    quint64 m_loadGeneration = 0;
    // The load whose page the list shows, so an older page landing late is dropped.
    quint64 m_shownPageGeneration = 0;
};

} // namespace vexlor

Q_DECLARE_METATYPE(vexlor::WorkspacesLoadPhase)
