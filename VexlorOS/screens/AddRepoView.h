#pragma once

#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/projects/AddRepoFlow.h"
#include "VexlorOS/projects/WorkspaceRowModel.h"

#include <QHash>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;

namespace vexlor {

class AddRepoStore;
class ApplicationActivity;
class VexlorCompactRow;
class VexlorInlineError;
class VexlorLabel;
class VexlorLoadingState;
class VexlorPrimaryButton;
class VexlorRenderScheduler;
class VexlorSearchField;
class VexlorSwitcher;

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

private:
    enum Region : quint32 { sectionRegion = 1, rowsRegion = 2, headerRegion = 4, blankRegion = 8 };
    // The pages of the section below the header: the two first steps, then one per flow state.
    enum Page : int { pathChoicePage = -2, blankPage = -1 };
    static int statePage(AddRepoFlowState state) { return int(state); }
    static int pageKey(const AddRepoStore &store);
    // A part of a page with its identifier, which it carries only while it shows.
    struct PartId {
        int page;
        QWidget *widget;
        QString id;
    };

    void render(quint32 regions);
    void renderHeader();
    void renderPage();
    void renderInstallations();
    void renderRows();
    void applyIds(int currentKey);
    QWidget *identify(int page, QWidget *widget, const QString &id);
    void flowStateChanged(AddRepoFlowState state);
    void definePages();
    QWidget *buildPathChoice();
    QWidget *buildSection(AddRepoFlowState state);
    QWidget *buildSearchEmpty();
    QWidget *manageAccessButton(int page);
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
    VexlorSwitcher *m_sections;
    std::vector<PartId> m_partIds;
    // The parts of the pages that change in place, made with their page.
    QWidget *m_installationRows = nullptr;
    QHash<QString, VexlorCompactRow *> m_installationRowsByKey;
    QWidget *m_repoRows = nullptr;
    QHash<QString, VexlorCompactRow *> m_repoRowsByKey;
    QWidget *m_searchEmpty = nullptr;
    VexlorLabel *m_searchEmptyTitle = nullptr;
    VexlorLabel *m_searchEmptyMessage = nullptr;
    QWidget *m_clearSearch = nullptr;
    QWidget *m_searchEmptyManage = nullptr;
    QWidget *m_repoManage = nullptr;
    QWidget *m_noReposManage = nullptr;
    VexlorLoadingState *m_connecting = nullptr;
    VexlorLoadingState *m_attachReady = nullptr;
    VexlorPrimaryButton *m_startBuilding = nullptr;
    QWidget *m_openSettingsForKey = nullptr;
    QLineEdit *m_blankName;
    QWidget *m_blankForm;
    VexlorPrimaryButton *m_createBlank;
    VexlorSearchField *m_search;
    VexlorOnChange<AddRepoFlowState> m_flowStateChange;
    VexlorOnChange<AddRepoUIStep> m_uiStepChange;
    VexlorRenderScheduler *m_scheduler;
    VexlorTaskScope *m_scope;
};

} // namespace vexlor
