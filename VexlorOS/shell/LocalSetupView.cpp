/*
 * Shows a stack of pages whose first page, the choice between a local folder and GitHub, stays for
 * the view's whole life, while the attach page is built on demand and dropped on the next step
 * change. Both paths end in the same completion: the local one once the folder store reports a
 * bound folder, the GitHub one after attaching, when a usable folder exists or has just been
 * chosen. Choosing runs as a coroutine, so the view can be gone when it resumes.
 */
#include "VexlorOS/shell/LocalSetupView.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/local_runtime/LocalFolderStore.h"
#include "VexlorOS/screen_context/DetachedAction.h"
#include "VexlorOS/shell/ShellLogging.h"

#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vexlor {

// ---- local setup ----

LocalSetupView::LocalSetupView(QString workspaceId, std::optional<QString> displayName,
                               std::optional<QString> preferredRepoFullName, bool showGitHubPath,
                               std::unique_ptr<LocalFolderStore> folder, AttachRepoFactory makeAttachRepo,
                               std::function<void()> onComplete, QWidget *parent)
    : QWidget(parent), m_workspaceId(std::move(workspaceId)), m_displayName(std::move(displayName)),
      m_preferredRepo(std::move(preferredRepoFullName)), m_folder(folder.release()),
      m_makeAttachRepo(std::move(makeAttachRepo)), m_onComplete(std::move(onComplete))
{
    setObjectName(u"localSetup"_s);
    // The constructor has released the store from its unique_ptr, so from here on the Qt parent is
    // what deletes it.
    if (m_folder)
        m_folder->setParent(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);

    auto *scroll = new VexlorFocusFollowingScrollArea(m_pages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *choices = new QWidget;
    auto *list = new QVBoxLayout(choices);
    list->setContentsMargins(VexlorSpacing::lg, VexlorSpacing::lg, VexlorSpacing::lg, VexlorSpacing::xxl);
    list->setSpacing(VexlorSpacing::xxl);
    auto *intro = new VexlorLabel(u"Choose a local folder or attach a GitHub repository for This Computer."_s,
                                  VexlorTypography::message, VexlorColorTokens::textSecondary);
    list->addWidget(intro);
    auto *rows = new QWidget;
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    m_localRow = new VexlorCompactRow(u"Local project"_s, u"Choose the folder for this project on this computer."_s,
                                      true, showGitHubPath, [this] { chooseLocalFolder(); });
    m_localRow->setObjectName(u"localSetup.choose.local"_s);
    rowsLayout->addWidget(m_localRow);
    if (showGitHubPath) {
        // With "team/app" preferred the row reads "Attach team/app from your account."
        const QString subtitle = m_preferredRepo ? u"Attach "_s + *m_preferredRepo + u" from your account."_s
                                                 : u"Attach a repository from your account."_s;
        VexlorCompactRow::Options options;
        options.subtitle = subtitle;
        options.showsChevron = true;
        auto *mark = new GitHubMark;
        mark->setFixedSize(18, 18);
        options.leading = mark;
        m_githubRow = new VexlorCompactRow(u"GitHub project"_s, options, [this] { setStep(Step::github); });
        m_githubRow->setObjectName(u"localSetup.choose.github"_s);
        rowsLayout->addWidget(m_githubRow);
    }
    list->addWidget(new VexlorFlatSection(std::nullopt, rows));
    list->addStretch();
    scroll->setWidget(choices);
    m_pages->addWidget(scroll);
}

void LocalSetupView::setStep(Step step)
{
    m_step = step;
    // Page 0 holds the choices and is kept. removeWidget only takes a page out of the stack, so it
    // must be deleted as well, and later rather than at once, because this call can come from the
    // attach page's own callback.
    while (m_pages->count() > 1) {
        QWidget *page = m_pages->widget(1);
        m_pages->removeWidget(page);
        page->deleteLater();
    }
    // Without a factory there is no page to attach with, and the choices are shown instead.
    if (step == Step::github && m_makeAttachRepo) {
        // The attach page keeps this callback and may call it late, so it holds a guarded pointer
        // rather than this.
        const QPointer<LocalSetupView> self(this);
        QWidget *attach = m_makeAttachRepo(m_workspaceId, m_preferredRepo, [self](std::optional<WorkspaceRowModel>) {
            if (self)
                self->finishAfterAttach();
        });
        m_pages->addWidget(attach);
        m_pages->setCurrentWidget(attach);
    } else {
        m_pages->setCurrentIndex(0);
    }
}

void LocalSetupView::chooseLocalFolder()
{
    if (!m_folder)
        return;
    // The lambda captures nothing and takes its values as parameters: a coroutine copies those
    // into its frame, while captures would die with the lambda when this method returns, before
    // the coroutine resumes.
    auto task = [](QPointer<LocalSetupView> self, QPointer<LocalFolderStore> folder,
                   std::optional<QString> name) -> QCoro::Task<> {
        const bool bound = co_await folder->choose(name);
        if (self && bound)
            self->complete();
    };
    runAction(task(this, m_folder, m_displayName), lcShell(), "choose a local folder");
}

void LocalSetupView::finishAfterAttach()
{
    // With no store there is no folder to bind, so attaching alone completes the setup; a folder
    // that is already usable is not asked for again.
    if (!m_folder || m_folder->hasUsableFolder()) {
        complete();
        return;
    }
    auto task = [](QPointer<LocalSetupView> self, QPointer<LocalFolderStore> folder,
                   std::optional<QString> name) -> QCoro::Task<> {
        const bool bound = co_await folder->choose(name);
        // Checked before the result is used, since both outcomes below call into the view.
        if (!self)
            co_return;
        // Without a folder the setup is not done: the user returns to the choices, and completion
        // stays open for another try.
        if (bound)
            self->complete();
        else
            self->setStep(Step::pathChoice);
    };
    runAction(task(this, m_folder, m_displayName), lcShell(), "choose a folder after attach");
}

void LocalSetupView::complete()
{
    if (m_didComplete)
        return;
    // Set before the callback runs, so a call that comes back here from inside it returns at once.
    // Two folder choices that both succeed still report completion a single time.
    m_didComplete = true;
    if (m_onComplete)
        m_onComplete();
}

} // namespace vexlor

#include "moc_LocalSetupView.cpp"
