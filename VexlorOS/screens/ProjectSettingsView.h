#pragma once

#include "VexlorOS/design/widgets/VexlorScaffold.h"

#include <QCoroTask>
#include <QPointer>

#include <memory>
#include <optional>

namespace vexlor {

class LocalWorkspaceBindings;
class ProjectSettingsStore;
class SheetBinding;
class VexlorLabel;
class VexlorRenderScheduler;
class VexlorTaskScope;

// One project's settings: its two engines' status, the folder bound to it on this computer, and
// archiving. The screen owns its store (given to it at construction) and reads and changes the
// folder binding itself.
class ProjectSettingsView : public VexlorScreenScaffold {
    Q_OBJECT

public:
    ProjectSettingsView(ProjectSettingsStore *store, std::shared_ptr<LocalWorkspaceBindings> bindings,
                        QWidget *parent = nullptr);
    ~ProjectSettingsView() override;

    ProjectSettingsStore *store() const { return m_store; }
    bool isConfirmingArchive() const { return m_confirmArchive; }
    QWidget *archiveConfirmation() const;
    const std::optional<QString> &localFolderPath() const { return m_localFolderPath; }

private:
    void render();
    QWidget *buildReady();
    QWidget *buildEngine(bool memory);
    QWidget *buildLocalFolder();
    QWidget *buildArchive();
    void refreshFolder();
    void setConfirmArchive(bool confirm);
    static QCoro::Task<> chooseFolder(QPointer<ProjectSettingsView> self);

    ProjectSettingsStore *m_store;
    std::shared_ptr<LocalWorkspaceBindings> m_bindings;
    bool m_confirmArchive = false;
    std::optional<QString> m_localFolderPath;
    VexlorLabel *m_displayName;
    QWidget *m_body;
    SheetBinding *m_archiveBinding;
    VexlorRenderScheduler *m_scheduler;
    VexlorTaskScope *m_scope;
    bool m_loadedOnce = false;
};

} // namespace vexlor
