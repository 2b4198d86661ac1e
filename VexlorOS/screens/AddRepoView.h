#pragma once

#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/projects/AddRepoFlow.h"
#include "VexlorOS/projects/WorkspaceRowModel.h"

#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QLineEdit;

namespace vexlor {

class AddRepoStore;
class ApplicationActivity;
class VexlorInlineError;
class VexlorLabel;
class VexlorPrimaryButton;
class VexlorRenderScheduler;
class VexlorSearchField;

// Adding a project: a blank cloud project by name, or a GitHub repository granted through the
// GitHub App; opened for an existing project (the store's `attachWorkspaceId` set), it attaches a
// repository to that project instead. The screen mirrors one AddRepoStore and calls its operations.
class AddRepoView : public VexlorScreenScaffold {
    Q_OBJECT

public:
    using OnFinished = std::function<void(const std::optional<WorkspaceRowModel> &)>;
    using OnOpenURL = std::function<void(const QUrl &)>;

    // The values a GitHub callback link carried when it opened the screen.
    struct DeepLink {
        std::optional<QString> state;
        std::optional<QString> installationId;
        std::optional<QString> setupAction;
        std::optional<QString> error;
    };

    AddRepoView(AddRepoStore *store, DeepLink deepLink, OnFinished onFinished,
                std::function<void(const QString &)> onOpenFirstTask, std::function<void()> onOpenSettingsGithub,
                OnOpenURL onOpenURL, ApplicationActivity *activity, QWidget *parent = nullptr);
    ~AddRepoView() override;

    // The opener every embedder uses by default: web pages only, in the desktop's browser.
    static void openURLInSystem(const QUrl &url);

    // Whether accessibility focus was asked for the state header (after each appearance and each
    // change of the flow state or step). Qt cannot move assistive focus itself; the flag stays.
    bool primaryFocused() const { return m_primaryFocused; }
    void setPrimaryFocused(bool focused) { m_primaryFocused = focused; }

    // The texts of the state header and the connecting section, from the store as it stands.
    static QString screenTitle(const AddRepoStore &store);
    static bool showsBlankForm(const AddRepoStore &store);
    static bool showsBack(const AddRepoStore &store);
    static bool showsStateHeader(const AddRepoStore &store);
    static std::optional<QString> stateHeadline(const AddRepoStore &store);
    static QString stateMessage(const AddRepoStore &store);
    static QString stateAccessibilityValue(const AddRepoStore &store);
    static QString connectingLabel(const AddRepoStore &store);

private:
    enum Region : quint32 { sectionRegion = 1, rowsRegion = 2, headerRegion = 4, blankRegion = 8 };
    void render(quint32 regions);
    void renderHeader();
    void renderSection();
    void renderRows();
    void flowStateChanged(AddRepoFlowState state);
    QWidget *buildPathChoice();
    QWidget *buildBlankForm();
    QWidget *buildSection(AddRepoFlowState state);
    QWidget *manageAccessButton();
    void openManageAccess();
    static QCoro::Task<> appear(QPointer<AddRepoView> self, CancelToken token);

    QPointer<AddRepoStore> m_store;
    DeepLink m_deepLink;
    OnFinished m_onFinished;
    std::function<void(const QString &)> m_onOpenFirstTask;
    std::function<void()> m_onOpenSettingsGithub;
    OnOpenURL m_onOpenURL;
    bool m_primaryFocused = false;

    QWidget *m_back;
    QWidget *m_header;
    VexlorLabel *m_headline;
    VexlorLabel *m_message;
    QWidget *m_error;
    VexlorInlineError *m_errorCard;
    QWidget *m_main;
    QWidget *m_repoRows = nullptr;
    QLineEdit *m_blankName;
    QWidget *m_blankForm;
    VexlorPrimaryButton *m_createBlank;
    VexlorSearchField *m_search;
    int m_sectionKey = -1;
    VexlorOnChange<AddRepoFlowState> m_flowStateChange;
    VexlorOnChange<AddRepoUIStep> m_uiStepChange;
    VexlorRenderScheduler *m_scheduler;
    VexlorTaskScope *m_scope;
};

} // namespace vexlor
