#pragma once

#include "VexlorOS/design/widgets/VexlorScaffold.h"

#include <QCoroTask>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class QPushButton;

namespace vexlor {

class LocalFolderStore;
class ProjectSettingsStore;
class SheetBinding;
class VexlorButtonBase;
class VexlorInlineError;
class VexlorLabel;
class VexlorLoadingState;
class VexlorRenderScheduler;
class VexlorSwitcher;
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
    // A label and its value on one line; the engines reuse theirs as their row count changes.
    struct ValueRow {
        QWidget *row = nullptr;
        VexlorLabel *name = nullptr;
        VexlorLabel *value = nullptr;
        QWidget *divider = nullptr;
    };
    struct Engine {
        QWidget *section = nullptr;
        QWidget *column = nullptr;
        VexlorLabel *state = nullptr;
        QWidget *rows = nullptr;
        std::vector<ValueRow> lines;
    };

    enum class RowAlignment { centred, firstBaseline };
    static ValueRow makeValueRow(RowAlignment alignment, Qt::TextElideMode elide = Qt::ElideNone);
    static void setValueRow(const ValueRow &line, const QString &title, const QString &value);
    void render();
    void renderReady();
    void renderEngine(Engine &engine, bool memory);
    QWidget *buildReady();
    QWidget *buildEngine(Engine &engine, bool memory);
    QWidget *buildLocalFolder();
    QWidget *buildArchive();
    void setConfirmArchive(bool confirm);
    static QCoro::Task<> chooseFolder(QPointer<ProjectSettingsView> self);

    ProjectSettingsStore *m_store;
    QPointer<LocalFolderStore> m_folder;
    bool m_confirmArchive = false;
    VexlorLabel *m_displayName;
    VexlorSwitcher *m_body;
    VexlorInlineError *m_loadError = nullptr;
    // The ready page's parts (made with the page, the first time the project is ready).
    Engine m_engines[2];
    ValueRow m_folderRow;
    QPushButton *m_changeFolder = nullptr;
    QPushButton *m_removeFolder = nullptr;
    VexlorInlineError *m_archiveError = nullptr;
    VexlorButtonBase *m_archive = nullptr;
    VexlorLoadingState *m_archiving = nullptr;
    SheetBinding *m_archiveBinding;
    VexlorRenderScheduler *m_scheduler;
    VexlorTaskScope *m_scope;
    bool m_loadedOnce = false;
};

} // namespace vexlor
