#pragma once

#include "VexlorOS/screens/WorkspacesRootView.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace vexlor {

class ComposerTransporting;
class SheetBinding;
class VexlorTaskScope;
struct Session;

// The screen behind the project-list route: the list, plus the start composer it owns. A first
// prompt goes to the project chosen before, or to the only project; otherwise the user is asked
// to choose one ("Choose project") and the start fails with "Choose a project to start.".
class WorkspacesRootScreen : public QWidget {
    Q_OBJECT

public:
    WorkspacesRootScreen(WorkspacesStore *store, AddRepoStore *addRepoStore,
                         std::shared_ptr<ComposerTransporting> composerTransport,
                         WorkspacesRootView::Callbacks callbacks, std::function<void(const QString &)> onOpenSession,
                         ApplicationActivity *activity = nullptr, QWidget *parent = nullptr);
    ~WorkspacesRootScreen() override;

    WorkspacesRootView *list() const { return m_list; }
    ComposerStore *composerStore() const { return m_composerStore; }
    bool isWorkspacePickerPresented() const { return m_isWorkspacePickerPresented; }
    const std::optional<QString> &selectedWorkspaceId() const { return m_selectedWorkspaceId; }
    QWidget *workspacePicker() const;

    QCoro::Task<Session> createComposerSession(QString idempotencyKey);
    void handleSessionStarted(const Session &session);
    void chooseWorkspace(const WorkspaceRowModel &row);

private:
    void setPickerPresented(bool presented);
    QDialog *buildPicker(QWidget *host);
    static QCoro::Task<> startWithoutPrompt(QPointer<WorkspacesRootScreen> self, QString workspaceId);

    QPointer<WorkspacesStore> m_store;
    ComposerStore *m_composerStore;
    std::function<void(const QString &)> m_onOpenSession;
    bool m_isWorkspacePickerPresented = false;
    std::optional<QString> m_selectedWorkspaceId;
    WorkspacesRootView *m_list;
    SheetBinding *m_pickerBinding;
    VexlorTaskScope *m_scope;
};

} // namespace vexlor
