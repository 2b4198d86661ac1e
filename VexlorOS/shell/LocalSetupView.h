#pragma once

// moc needs nothing from the model headers and cannot read their macros.
#ifndef Q_MOC_RUN
#include "VexlorOS/shell/ShellComposition.h"
#endif

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;

namespace vexlor {

class LocalFolderStore;
class VexlorCompactRow;

// The sheet that binds a folder on this computer to a project: choose a local folder, or first
// attach a GitHub repository and then choose the folder. Reports completion once. It owns the
// project's folder store (none without a local runtime: then nothing binds).
class LocalSetupView : public QWidget {
    Q_OBJECT

public:
    enum class Step { pathChoice, github };

    LocalSetupView(QString workspaceId, std::optional<QString> displayName,
                   std::optional<QString> preferredRepoFullName, bool showGitHubPath,
                   std::unique_ptr<LocalFolderStore> folder, AttachRepoFactory makeAttachRepo,
                   std::function<void()> onComplete, QWidget *parent = nullptr);

    Step step() const { return m_step; }
    VexlorCompactRow *localRow() const { return m_localRow; }
    VexlorCompactRow *githubRow() const { return m_githubRow; }

    void chooseLocalFolder();
    void finishAfterAttach();

private:
    void setStep(Step step);
    void complete();

    QString m_workspaceId;
    std::optional<QString> m_displayName;
    std::optional<QString> m_preferredRepo;
    LocalFolderStore *m_folder;
    AttachRepoFactory m_makeAttachRepo;
    std::function<void()> m_onComplete;
    Step m_step = Step::pathChoice;
    bool m_didComplete = false;
    QStackedWidget *m_pages;
    VexlorCompactRow *m_localRow;
    VexlorCompactRow *m_githubRow = nullptr;
};

} // namespace vexlor
