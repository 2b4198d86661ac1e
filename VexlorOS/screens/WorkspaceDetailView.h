#pragma once

#include "VexlorOS/projects/WorkspaceRowModel.h"
#include "VexlorOS/projects/WorkspacesSafeError.h"

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace vexlor {

class AddRepoStore;
class ApplicationActivity;
class SheetBinding;
class VexlorFlatSection;
class VexlorInlineError;
class VexlorLabel;
class VexlorRenderScheduler;
class VexlorStatusDot;
class VexlorSwitcher;
class VexlorTextButton;
class VexlorTaskScope;
class WorkspacesStore;

// One project: its status, repository, session counts and hosting address, and the next step its
// state calls for. It loads the project's detail when it appears and renders the store's detail
// and detail error, but only a detail of this project: the shared store may still hold the one
// an earlier sheet showed, whose buttons would act on that other project.
class WorkspaceDetailView : public QWidget {
    Q_OBJECT

public:
    using RowAction = std::function<void(const WorkspaceRowModel &)>;

    WorkspaceDetailView(WorkspacesStore *store, AddRepoStore *addRepoStore, QString workspaceId,
                        RowAction onOpenSessions, std::function<void()> onReconnectGithub, RowAction onAttachRepo,
                        std::function<void()> onBackToList, std::function<void(const QUrl &)> onOpenHostingURL,
                        RowAction onOpenProjectSettings, ApplicationActivity *activity = nullptr,
                        QWidget *parent = nullptr);
    ~WorkspaceDetailView() override;

    const QString &workspaceId() const { return m_workspaceId; }
    bool showsAttachRepo() const { return m_showAttachRepo; }
    QWidget *attachSheet() const;

    void attachRepository(const WorkspaceRowModel &row);
    void handleAttachFinished();

private:
    void render();
    const WorkspaceDetailModel *heldDetail() const;
    void setShowAttachRepo(bool show);
    QWidget *buildError();
    QWidget *buildReady();
    void renderError(const WorkspacesSafeError &error, const WorkspaceDetailModel *detail);
    void renderReady(const WorkspaceDetailModel &detail);
    static QCoro::Task<> reloadAfterAttach(QPointer<WorkspacesStore> store, QString workspaceId);

    QPointer<WorkspacesStore> m_store;
    QPointer<AddRepoStore> m_addRepoStore;
    QString m_workspaceId;
    RowAction m_onOpenSessions;
    std::function<void()> m_onReconnectGithub;
    RowAction m_onAttachRepo;
    std::function<void()> m_onBackToList;
    std::function<void(const QUrl &)> m_onOpenHostingURL;
    RowAction m_onOpenProjectSettings;
    QPointer<ApplicationActivity> m_activity;
    bool m_showAttachRepo = false;

    VexlorLabel *m_heading;
    QWidget *m_settings;
    VexlorSwitcher *m_body;
    // The error page's parts.
    VexlorInlineError *m_error = nullptr;
    QWidget *m_back = nullptr;
    QWidget *m_reconnect = nullptr;
    QWidget *m_attachFromError = nullptr;
    // The ready page's parts.
    VexlorStatusDot *m_statusDot = nullptr;
    VexlorLabel *m_availability = nullptr;
    QWidget *m_statusLine = nullptr;
    VexlorLabel *m_repo = nullptr;
    VexlorLabel *m_counts = nullptr;
    VexlorFlatSection *m_hosting = nullptr;
    VexlorTextButton *m_hostingButton = nullptr;
    QUrl m_hostingURL;
    QWidget *m_attachNote = nullptr;
    QWidget *m_attach = nullptr;
    QWidget *m_writeDeniedNote = nullptr;
    QWidget *m_reconnectWriteDenied = nullptr;
    QWidget *m_openSessions = nullptr;
    SheetBinding *m_attachBinding;
    VexlorRenderScheduler *m_scheduler;
    VexlorTaskScope *m_scope;
};

} // namespace vexlor
