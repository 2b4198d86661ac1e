#pragma once

#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/projects/WorkspaceRowModel.h"

#include <QPointer>

#include <functional>
#include <optional>

class QLineEdit;

namespace vexlor {

class VexlorInlineError;
class VexlorPrimaryButton;
class VexlorRenderScheduler;
class WorkspacesStore;

// A one-field form that creates a blank cloud project by name, over the list store's draft name,
// create error and busy flag; the created row goes to the host through `onFinished`.
class CreateWorkspaceView : public VexlorScreenScaffold {
    Q_OBJECT

public:
    using OnFinished = std::function<void(const std::optional<WorkspaceRowModel> &)>;
    CreateWorkspaceView(WorkspacesStore *store, OnFinished onFinished, QWidget *parent = nullptr);

private:
    void render();

    QPointer<WorkspacesStore> m_store;
    OnFinished m_onFinished;
    QLineEdit *m_name;
    QWidget *m_error;
    VexlorInlineError *m_errorCard;
    VexlorPrimaryButton *m_submit;
    VexlorRenderScheduler *m_scheduler;
};

} // namespace vexlor
