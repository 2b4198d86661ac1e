#pragma once

#include "VexlorOS/design/widgets/VexlorScaffold.h"

#include <QCoroTask>
#include <QPointer>

#include <memory>
#include <optional>

namespace vexlor {

class LocalFolderStore;
class ProjectSettingsStore;
class SheetBinding;
class VexlorLabel;
class VexlorRenderScheduler;
class VexlorTaskScope;

// One project's settings: its two engines' status, the folder bound to it on this computer, and
// archiving. The screen owns its two stores (given to it at construction): the project's and the
// one of its folder on this computer (none when the build has no local runtime).
class ProjectSettingsView : public VexlorScreenScaffold {
    Q_OBJECT

public:
    ProjectSettingsView(ProjectSettingsStore *store, LocalFolderStore *folder, QWidget *parent = nullptr);
    ~ProjectSettingsView() override;

    ProjectSettingsStore *store() const { return m_store; }
    bool isConfirmingArchive() const { return m_confirmArchive; }
    QWidget *archiveConfirmation() const;
    std::optional<QString> localFolderPath() const;

private:
    void render();
    QWidget *buildReady();
    QWidget *buildEngine(bool memory);
    QWidget *buildLocalFolder();
    QWidget *buildArchive();
    void setConfirmArchive(bool confirm);
    static QCoro::Task<> chooseFolder(QPointer<ProjectSettingsView> self);

    ProjectSettingsStore *m_store;
    QPointer<LocalFolderStore> m_folder;
    bool m_confirmArchive = false;
    VexlorLabel *m_displayName;
    QWidget *m_body;
    SheetBinding *m_archiveBinding;
    VexlorRenderScheduler *m_scheduler;
    VexlorTaskScope *m_scope;
    bool m_loadedOnce = false;
};

} // namespace vexlor
