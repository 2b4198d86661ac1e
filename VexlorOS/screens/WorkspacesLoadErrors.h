#pragma once

#include <functional>
#include <optional>

class QWidget;

namespace vexlor {

class VexlorInlineError;
class WorkspacesSafeError;

// A projects-screen banner for a failed load, with its Retry: shown with `error`, hidden without.
// The stale banner and the error page's banner carry the same identifiers, so only a shown one has
// them.
VexlorInlineError *makeLoadErrorBanner(std::function<void()> retry);
void showLoadError(VexlorInlineError *banner, const std::optional<WorkspacesSafeError> &error);

// The projects screen's page for a failed load with no rows to show: the error with two ways on
// ("Add a Project", "All Projects"), or, with no error to tell, an empty state offering the same.
// Built once; the switcher owns its widget.
class WorkspacesErrorPage {
public:
    WorkspacesErrorPage(std::function<void()> retry, const std::function<void()> &onOpenAddRepo,
                        const std::function<void()> &onOpenAllRepos);

    QWidget *widget() const { return m_page; }
    // `error` on the page; without one, the empty state.
    void showError(const std::optional<WorkspacesSafeError> &error);
    // The page is not shown: its banner gives its identifiers up.
    void leave();

private:
    QWidget *m_page;
    VexlorInlineError *m_banner;
    QWidget *m_addRepo;
    QWidget *m_allRepos;
    QWidget *m_empty;
};

} // namespace vexlor
