/*
 * Shows one project as a heading over a body that switches between a loading, an error and a ready
 * page. Changes in the store mark a scheduler, whose render() picks the page from the store's
 * error and detail and then fills that page's widgets. The store may hold another project's
 * detail, so rendering and button clicks read it through heldDetail(). Attaching a repository goes
 * either to the host's callback or to a sheet over the add-repo store. Once the sheet's view
 * reports that it finished, the store is loaded again, followed by this project's detail.
 */
#include "VexlorOS/screens/WorkspaceDetailView.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRenderScheduler.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorStatusDot.h"
#include "VexlorOS/design/widgets/VexlorSwitcher.h"
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/platform/theme/ApplicationActivity.h"
#include "VexlorOS/platform/ui/VexlorURLOpener.h"
#include "VexlorOS/projects/AddRepoStore.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/screens/AddRepoView.h"
#include "VexlorOS/screens/ProjectScreensKit.h"
#include "VexlorOS/screens/ScreenAction.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

VexlorLabel *secondary(const QString &text, VexlorFontToken font = VexlorTypography::body)
{
    return new VexlorLabel(text, font, VexlorColorTokens::textSecondary);
}

// Returns the same widget it names, so a widget can be named inside the call that adds it to a
// layout.
QWidget *withDetailId(QWidget *widget, const QString &id)
{
    widget->setObjectName(id);
    return widget;
}

// The message of an error as this screen words it.
QString detailMessage(const WorkspacesSafeError &error)
{
    // Kinds with fixed wording here drop the error's own message; the default case passes it
    // through unchanged, even when it is empty.
    switch (error.kind()) {
    case WorkspacesSafeError::Kind::controlPlaneUnreachable: {
        const QString text = error.message();
        return text.isEmpty() ? u"Try again when the deployment is reachable."_s : text;
    }
    // Rewords the message from repository to project. The match is case-sensitive and includes the
    // trailing space: "Repository a/b is connected" becomes "Project a/b is connected", while
    // "this repository." keeps its word because a full stop follows it.
    case WorkspacesSafeError::Kind::alreadyConnected: {
        QString text = error.message();
        text.replace(u"Repository "_s, u"Project "_s);
        text.replace(u"repository "_s, u"project "_s);
        return text;
    }
    case WorkspacesSafeError::Kind::notFound:
        return u"This project was removed. Return to Projects."_s;
    case WorkspacesSafeError::Kind::forbidden:
        return u"This deployment can't access that project."_s;
    case WorkspacesSafeError::Kind::githubRequired:
        return u"Authorize GitHub for projects to continue. No tokens to paste."_s;
    case WorkspacesSafeError::Kind::attachRequired:
        return u"This project has no repository yet. Attach one through GitHub when ready."_s;
    case WorkspacesSafeError::Kind::vexlorKeyRequired:
        return u"Sign in with Vexlor in Settings to create tasks."_s;
    default:
        return error.message();
    }
}

// The pages of the body.
enum DetailPage { detailLoadingPage, detailErrorPage, detailReadyPage };

} // namespace

// The scheduler's callback ignores which regions were marked, so any mark redoes the whole
// render(). Both the scheduler and the task scope are children of the view and go away with it.
WorkspaceDetailView::WorkspaceDetailView(WorkspacesStore *store, AddRepoStore *addRepoStore, QString workspaceId,
                                         RowAction onOpenSessions, std::function<void()> onReconnectGithub,
                                         RowAction onAttachRepo, std::function<void()> onBackToList,
                                         std::function<void(const QUrl &)> onOpenHostingURL,
                                         RowAction onOpenProjectSettings, ApplicationActivity *activity,
                                         QWidget *parent)
    : QWidget(parent), m_store(store), m_addRepoStore(addRepoStore), m_workspaceId(std::move(workspaceId)),
      m_onOpenSessions(std::move(onOpenSessions)), m_onReconnectGithub(std::move(onReconnectGithub)),
      m_onAttachRepo(std::move(onAttachRepo)), m_onBackToList(std::move(onBackToList)),
      m_onOpenHostingURL(std::move(onOpenHostingURL)), m_onOpenProjectSettings(std::move(onOpenProjectSettings)),
      m_activity(activity), m_body(new VexlorSwitcher),
      m_scheduler(new VexlorRenderScheduler([this](VexlorRenderScheduler::Regions) { render(); }, this)),
      m_scope(new VexlorTaskScope(this))
{
    setObjectName(u"workspace.detail"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QWidget *column = vexlorColumn(VexlorSpacing::xl, {VexlorSpacing::lg, 0, VexlorSpacing::lg, VexlorSpacing::xxl});
    auto *canvas = new VexlorCanvas;
    auto *canvasLayout = new QVBoxLayout(canvas);
    canvasLayout->setContentsMargins(0, 0, 0, 0);
    canvasLayout->addWidget(vexlorScrollArea(column));
    outer->addWidget(canvas);

    // The heading row sits outside the switching body, so the title and the settings button stay
    // in place on the loading and error pages too.
    auto *headingRow = new QWidget;
    auto *headingLayout = new QHBoxLayout(headingRow);
    headingLayout->setContentsMargins(0, 0, 0, 0);
    m_heading = new VexlorLabel(u"Project"_s, VexlorTypography::largeTitle, VexlorColorTokens::textPrimary);
    headingLayout->addWidget(m_heading, 1);
    m_settings = new VexlorChromeButton(u"gearshape"_s, u"Project settings"_s, [this] {
        // The detail is looked up at the click, not captured when the button is built, so the
        // callback gets the row held now and a click without one does nothing.
        if (const WorkspaceDetailModel *detail = heldDetail(); detail && m_onOpenProjectSettings)
            m_onOpenProjectSettings(detail->row);
    });
    m_settings->setObjectName(u"workspaceDetail.settings"_s);
    headingLayout->addWidget(m_settings, 0, Qt::AlignTop);
    columnLayout(column)->addWidget(headingRow);
    m_body->setSizedToCurrentPage(true);
    m_body->setPageFactory(detailLoadingPage, [] {
        QWidget *page = vexlorColumn(0);
        auto *loading = new VexlorLoadingState(u"Loading project"_s);
        loading->setFixedHeight(120);
        columnLayout(page)->addWidget(withDetailId(loading, u"workspaceDetail.loading"_s));
        return page;
    });
    // The fields for the widgets of these two pages are assigned inside their build functions, so
    // they may be used only once the page exists.
    m_body->setPageFactory(detailErrorPage, [this] { return buildError(); });
    m_body->setPageFactory(detailReadyPage, [this] { return buildReady(); });
    columnLayout(column)->addWidget(m_body);

    // The binding gets a factory for the sheet and a callback that only lowers m_showAttachRepo.
    // Opening and closing from this class go through setShowAttachRepo(), which keeps the flag and
    // the binding in step.
    m_attachBinding = new SheetBinding(
        this,
        [this](QWidget *host) -> QDialog * {
            auto *view = new AddRepoView(
                m_addRepoStore, {},
                [self = QPointer(this)](const std::optional<WorkspaceRowModel> &) {
                    // The finish callback ignores its optional row, so finishing with or without
                    // one leads to the same close and reload. The guarded pointer makes a late
                    // call harmless after the view is destroyed.
                    if (self)
                        self->handleAttachFinished();
                },
                [](const QString &) {}, [] {}, &AddRepoView::openURLInSystem, m_activity);
            return new VexlorSheet(u"Attach repository"_s, view, host);
        },
        [this] { m_showAttachRepo = false; }, this);

    m_scheduler->markOn(store, {&WorkspacesStore::detailChanged, &WorkspacesStore::detailErrorChanged});
    // The lambda is a plain function that hands back the store's task and is no coroutine itself,
    // so nothing reads its captures after a suspension. If the store is gone it returns a task
    // that completes at once.
    m_scope->whileVisible([store = QPointer(store), id = m_workspaceId](CancelToken) -> QCoro::Task<> {
        if (!store)
            return []() -> QCoro::Task<> { co_return; }();
        return store->loadDetail(id);
    });
    // The first render is direct, so the body has a page before either store signal arrives.
    render();
}

WorkspaceDetailView::~WorkspaceDetailView() = default;

QWidget *WorkspaceDetailView::attachSheet() const
{
    return m_attachBinding->dialog();
}

// Returns null when the store is gone, holds no detail or holds another project's. For example, a
// view for "w1" gets null while the store holds "w2", and shows the loading page if there is no
// error. The pointer leads into the store's own detail, so use it at once and don't keep it across
// a load.
const WorkspaceDetailModel *WorkspaceDetailView::heldDetail() const
{
    if (!m_store || !m_store->detail() || m_store->detail()->row.id != m_workspaceId)
        return nullptr;
    return &*m_store->detail();
}

void WorkspaceDetailView::setShowAttachRepo(bool show)
{
    m_showAttachRepo = show;
    m_attachBinding->sync(show);
}

// The host's callback wins when it is set, and the sheet is then not used. With neither a callback
// nor an add-repo store, the call does nothing.
void WorkspaceDetailView::attachRepository(const WorkspaceRowModel &row)
{
    if (m_onAttachRepo) {
        m_onAttachRepo(row);
        return;
    }
    if (!m_addRepoStore)
        return;
    // The target project must be set before the sheet opens, because the sheet's view is created
    // over this same store.
    m_addRepoStore->attachWorkspaceId = row.id;
    setShowAttachRepo(true);
}

// Closes the sheet first and then starts the reload, so the sheet does not stay up while the store
// is loading.
void WorkspaceDetailView::handleAttachFinished()
{
    setShowAttachRepo(false);
    runAction(reloadAfterAttach(m_store, m_workspaceId));
}

// Works only on its parameters, which are taken by value and so live in the coroutine frame across
// both awaits.
QCoro::Task<> WorkspaceDetailView::reloadAfterAttach(QPointer<WorkspacesStore> store, QString workspaceId)
{
    if (!store)
        co_return;
    co_await store->load(true);
    // The store can be destroyed while the first load is suspended, so the guarded pointer is
    // tested again before it is used.
    if (!store)
        co_return;
    co_await store->loadDetail(workspaceId);
}

void WorkspaceDetailView::render()
{
    // Without a store the last rendered content simply stays.
    if (!m_store)
        return;
    const WorkspaceDetailModel *detail = heldDetail();
    m_heading->setText(detail ? detail->row.displayName : u"Project"_s);
    m_settings->setVisible(detail && m_onOpenProjectSettings);
    // An error takes precedence over a held detail: after a failed reload the error page shows,
    // though the heading still carries the project's name. In both branches the page is shown
    // before its widgets are filled, because its factory is what creates them.
    if (const auto &error = m_store->detailError()) {
        m_body->showPage(detailErrorPage);
        renderError(*error, detail);
    } else if (!detail) {
        m_body->showPage(detailLoadingPage);
    } else {
        m_body->showPage(detailReadyPage);
        renderReady(*detail);
    }
}

QWidget *WorkspaceDetailView::buildError()
{
    QWidget *column = vexlorColumn(VexlorSpacing::xl);
    QVBoxLayout *layout = columnLayout(column);
    // Starts out blank; renderError() sets the title and message each time the page is shown.
    m_error = new VexlorInlineError(QString(), QString(), std::nullopt, {}, std::nullopt, std::nullopt);
    layout->addWidget(m_error);
    m_back = new VexlorPrimaryButton(u"Back to Projects"_s, [back = m_onBackToList] {
        if (back)
            back();
    });
    layout->addWidget(m_back);
    m_reconnect = new VexlorPrimaryButton(u"Reconnect GitHub"_s, [reconnect = m_onReconnectGithub] {
        if (reconnect)
            reconnect();
    });
    layout->addWidget(m_reconnect);
    m_attachFromError = new VexlorPrimaryButton(u"Attach repository"_s, [this] {
        if (const WorkspaceDetailModel *detail = heldDetail())
            attachRepository(detail->row);
    });
    layout->addWidget(m_attachFromError);
    return column;
}

void WorkspaceDetailView::renderError(const WorkspacesSafeError &error, const WorkspaceDetailModel *detail)
{
    m_error->setTitle(error.title());
    m_error->setMessage(detailMessage(error));
    const WorkspacesSafeError::Kind kind = error.kind();
    // Each button belongs to one error kind, so at most one of the three is shown. Other kinds,
    // such as forbidden, leave only the message.
    setVexlorShown(m_back, kind == WorkspacesSafeError::Kind::notFound, u"workspaceDetail.back"_s);
    setVexlorShown(m_reconnect, kind == WorkspacesSafeError::Kind::githubRequired, u"workspaceDetail.reconnect"_s);
    // Attaching needs a row to act on, so this button also requires a held detail. Without one,
    // the error text stands alone.
    setVexlorShown(m_attachFromError, kind == WorkspacesSafeError::Kind::attachRequired && detail,
                   u"workspaceDetail.attachFromError"_s);
}

QWidget *WorkspaceDetailView::buildReady()
{
    QWidget *column = vexlorColumn(VexlorSpacing::xl);
    QVBoxLayout *layout = columnLayout(column);

    QWidget *status = vexlorColumn(VexlorSpacing::sm);
    m_statusLine = new QWidget;
    auto *lineLayout = new QHBoxLayout(m_statusLine);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    lineLayout->setSpacing(VexlorSpacing::sm);
    // The default status kind is only a starting value; renderReady() sets the real one from the
    // row.
    m_statusDot = new VexlorStatusDot(VexlorStatusKind{});
    lineLayout->addWidget(m_statusDot);
    m_availability = secondary(QString(), VexlorTypography::subheadline);
    lineLayout->addWidget(m_availability, 1);
    m_statusLine->setObjectName(u"workspaceDetail.status"_s);
    columnLayout(status)->addWidget(m_statusLine);
    m_repo = new VexlorLabel(QString(), VexlorTypography::caption, VexlorColorTokens::textTertiary);
    columnLayout(status)->addWidget(m_repo);
    m_counts = secondary(QString(), VexlorTypography::subheadline);
    columnLayout(status)->addWidget(withDetailId(m_counts, u"workspaceDetail.counts"_s));
    layout->addWidget(new VexlorFlatSection(u"Status"_s, status));

    m_hostingButton = new VexlorQuietButton(QString(), [this] {
        // Only a web address leaves the app.
        if (m_onOpenHostingURL && isOpenableWebURL(m_hostingURL))
            m_onOpenHostingURL(m_hostingURL);
    });
    m_hostingButton->setObjectName(u"workspaceDetail.hostingUrl"_s);
    m_hostingButton->setAccessibleDescription(u"Opens hosting or app preview — not a code browser"_s);
    m_hosting = new VexlorFlatSection(QString(), m_hostingButton);
    layout->addWidget(m_hosting);

    m_attachNote = secondary(u"Attach a GitHub repository when you're ready. No tokens to paste."_s);
    layout->addWidget(m_attachNote);
    m_attach = new VexlorPrimaryButton(u"Attach repository"_s, [this] {
        if (const WorkspaceDetailModel *detail = heldDetail())
            attachRepository(detail->row);
    });
    layout->addWidget(m_attach);
    m_writeDeniedNote = secondary(u"Can't update shared project. Fix write access on GitHub, then reconnect."_s);
    layout->addWidget(m_writeDeniedNote);
    m_reconnectWriteDenied = new VexlorPrimaryButton(u"Reconnect GitHub"_s, [reconnect = m_onReconnectGithub] {
        if (reconnect)
            reconnect();
    });
    layout->addWidget(m_reconnectWriteDenied);
    m_openSessions = new VexlorPrimaryButton(u"Open sessions"_s, [this] {
        if (const WorkspaceDetailModel *detail = heldDetail(); detail && m_onOpenSessions)
            m_onOpenSessions(detail->row);
    });
    layout->addWidget(m_openSessions);
    return column;
}

void WorkspaceDetailView::renderReady(const WorkspaceDetailModel &detail)
{
    const WorkspaceRowModel &row = detail.row;
    m_statusDot->setStatus(row.statusKind);
    m_availability->setText(WorkspaceAvailabilityCopy::title(row.availability, row.repoAttached));
    m_statusLine->setAccessibleName(boundedText(row.displayName));
    setVexlorAccessibleValue(m_statusLine, row.accessibilityValue);
    // The name line needs both an attached repository and a known full name. When either is
    // missing the label is hidden and its old text is left alone.
    const bool repo = row.repoAttached && row.repoFullName;
    if (repo)
        m_repo->setText(*row.repoFullName);
    setVexlorShown(m_repo, repo, u"workspaceDetail.repo"_s);
    // With 2 active sessions out of 5 this reads "2 active · 5 total".
    m_counts->setText(QString::number(detail.counts.activeSessions) + u" active · "_s +
                      QString::number(detail.counts.totalSessions) + u" total"_s);

    // Only a web address leaves the app: another scheme from the server shows no section.
    std::optional<QUrl> url = detail.hosting ? detail.hosting->primaryURL() : std::nullopt;
    if (url && !isOpenableWebURL(*url))
        url.reset();
    // Kept for the button's click handler, which checks the address again before opening it. It
    // becomes an empty QUrl when there is nothing to open, so an earlier address cannot linger.
    m_hostingURL = url.value_or(QUrl());
    if (url) {
        // Relies on a hosting that has a primaryURL also having a primaryURLString. The button
        // shows that text, while a click opens the QUrl kept above.
        const QString address = *detail.hosting->primaryURLString();
        m_hosting->titleLabel()->setText(detail.hosting->displayLabel());
        m_hostingButton->setTitle(address);
        m_hostingButton->setAccessibleName(boundedText(detail.hosting->displayLabel() + u" URL"_s));
        setVexlorAccessibleValue(m_hostingButton, address);
    }
    m_hosting->setVisible(url.has_value());
    setVexlorShown(m_hostingButton, url.has_value(), u"workspaceDetail.hostingUrl"_s);

    // The remaining parts are decided independently of each other: a project without a repository
    // can show the attach button and still offer its sessions.
    m_attachNote->setVisible(!row.repoAttached);
    setVexlorShown(m_attach, !row.repoAttached, u"workspaceDetail.attach"_s);
    const bool writeDenied = row.availability == WorkspaceProductAvailability::writeDenied;
    m_writeDeniedNote->setVisible(writeDenied);
    setVexlorShown(m_reconnectWriteDenied, writeDenied, u"workspaceDetail.reconnectWriteDenied"_s);
    // Removal hides only the sessions button; the status and the other parts are still filled from
    // the held detail.
    setVexlorShown(m_openSessions, !detail.isRemoved, u"workspaceDetail.openSessions"_s);
}

} // namespace vexlor

#include "moc_WorkspaceDetailView.cpp"
