/*
 * Shows a failed load of projects in two forms: an inline banner with Retry, and a whole page for
 * when there is nothing to list. Both go through showLoadError, so text, visibility and
 * identifiers change together.
 */
#include "VexlorOS/screens/WorkspacesLoadErrors.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/projects/WorkspacesSafeError.h"
#include "VexlorOS/screens/ProjectScreensKit.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vexlor {

VexlorInlineError *makeLoadErrorBanner(std::function<void()> retry)
{
    return new VexlorInlineError(QString(), QString(), u"Retry"_s, std::move(retry), std::nullopt, std::nullopt);
}

// The texts are set before the banner is shown. Without an error they stay as they were, hidden
// with it.
void showLoadError(VexlorInlineError *banner, const std::optional<WorkspacesSafeError> &error)
{
    if (error) {
        banner->setTitle(error->title());
        banner->setMessage(error->message());
    }
    setVexlorShown(banner, error.has_value(), u"workspaces.error.banner"_s);
    setVexlorShown(banner->retryButton(), error.has_value(), u"workspaces.error.retry"_s);
}

// Both open actions are taken by reference because each is copied twice, into a button and into
// the empty state. Retry has one user and is moved.
WorkspacesErrorPage::WorkspacesErrorPage(std::function<void()> retry, const std::function<void()> &onOpenAddRepo,
                                         const std::function<void()> &onOpenAllRepos)
    : m_page(vexlorColumn(VexlorSpacing::lg, {VexlorSpacing::lg, 0, VexlorSpacing::lg, 0})),
      m_banner(makeLoadErrorBanner(std::move(retry))),
      m_addRepo(new VexlorPrimaryButton(u"Add a Project"_s, onOpenAddRepo)),
      m_allRepos(new VexlorQuietButton(u"All Projects"_s, onOpenAllRepos)),
      m_empty(new VexlorEmptyState(u"Can't load projects"_s, u"Try again."_s, u"Add a Project"_s, onOpenAddRepo,
                                   u"All Projects"_s, onOpenAllRepos))
{
    for (QWidget *part : {static_cast<QWidget *>(m_banner), m_addRepo, m_allRepos, m_empty})
        columnLayout(m_page)->addWidget(part);
}

// The banner with its two buttons and the empty state exclude each other.
void WorkspacesErrorPage::showError(const std::optional<WorkspacesSafeError> &error)
{
    showLoadError(m_banner, error);
    setVexlorShown(m_addRepo, error.has_value(), u"workspaces.error.addRepo"_s);
    setVexlorShown(m_allRepos, error.has_value(), u"workspaces.error.allRepos"_s);
    m_empty->setVisible(!error);
}

// Buttons and empty state keep their last state until the next showError.
void WorkspacesErrorPage::leave()
{
    showLoadError(m_banner, std::nullopt);
}

} // namespace vexlor
