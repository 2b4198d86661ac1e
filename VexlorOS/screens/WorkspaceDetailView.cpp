#include "VexlorOS/screens/WorkspaceDetailView.h"

#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRenderScheduler.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorStatusDot.h"
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/platform/theme/ApplicationActivity.h"
#include "VexlorOS/platform/ui/VexlorURLOpener.h"
#include "VexlorOS/projects/AddRepoStore.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/screens/AddRepoView.h"
#include "VexlorOS/screens/ProjectScreensKit.h"
#include "VexlorOS/screens/ScreensLogging.h"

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

QWidget *withId(QWidget *widget, const QString &id)
{
    widget->setObjectName(id);
    return widget;
}

// The message of an error as this screen words it.
QString detailMessage(const WorkspacesSafeError &error)
{
    switch (error.kind()) {
    case WorkspacesSafeError::Kind::controlPlaneUnreachable: {
        const QString text = error.message();
        return text.isEmpty() ? u"Try again when the deployment is reachable."_s : text;
    }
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

} // namespace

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
      m_activity(activity), m_body(vexlorColumn(20)),
      m_scheduler(new VexlorRenderScheduler([this](VexlorRenderScheduler::Regions) { render(); }, this)),
      m_scope(new VexlorTaskScope(this))
{
    setObjectName(u"workspace.detail"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QWidget *column = vexlorColumn(20, {16, 0, 16, 32});
    auto *canvas = new VexlorCanvas;
    auto *canvasLayout = new QVBoxLayout(canvas);
    canvasLayout->setContentsMargins(0, 0, 0, 0);
    canvasLayout->addWidget(vexlorScrollArea(column));
    outer->addWidget(canvas);

    auto *headingRow = new QWidget;
    auto *headingLayout = new QHBoxLayout(headingRow);
    headingLayout->setContentsMargins(0, 0, 0, 0);
    m_heading = new VexlorLabel(u"Project"_s, VexlorTypography::largeTitle, VexlorColorTokens::textPrimary);
    headingLayout->addWidget(m_heading, 1);
    m_settings = new VexlorChromeButton(u"gearshape"_s, u"Project settings"_s, [this] {
        if (const WorkspaceDetailModel *detail = heldDetail(); detail && m_onOpenProjectSettings)
            m_onOpenProjectSettings(detail->row);
    });
    m_settings->setObjectName(u"workspaceDetail.settings"_s);
    headingLayout->addWidget(m_settings, 0, Qt::AlignTop);
    columnLayout(column)->addWidget(headingRow);
    columnLayout(column)->addWidget(m_body);

    m_attachBinding = new SheetBinding(
        this,
        [this](QWidget *host) -> QDialog * {
            auto *view = new AddRepoView(
                m_addRepoStore, {},
                [self = QPointer(this)](const std::optional<WorkspaceRowModel> &) {
                    if (self)
                        self->handleAttachFinished();
                },
                [](const QString &) {}, [] {}, &AddRepoView::openURLInSystem, m_activity);
            return new VexlorSheet(u"Attach repository"_s, view, host);
        },
        [this] { m_showAttachRepo = false; }, this);

    for (auto signal : {&WorkspacesStore::detailChanged, &WorkspacesStore::detailErrorChanged})
        connect(store, signal, m_scheduler, [this] { m_scheduler->markDirty(VexlorRenderScheduler::all); });
    m_scope->whileVisible([store = QPointer(store), id = m_workspaceId](CancelToken) -> QCoro::Task<> {
        if (!store)
            return []() -> QCoro::Task<> { co_return; }();
        return store->loadDetail(id);
    });
    render();
}

WorkspaceDetailView::~WorkspaceDetailView() = default;

QWidget *WorkspaceDetailView::attachSheet() const
{
    return m_attachBinding->dialog();
}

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

void WorkspaceDetailView::attachRepository(const WorkspaceRowModel &row)
{
    if (m_onAttachRepo) {
        m_onAttachRepo(row);
        return;
    }
    if (!m_addRepoStore)
        return;
    m_addRepoStore->attachWorkspaceId = row.id;
    setShowAttachRepo(true);
}

void WorkspaceDetailView::handleAttachFinished()
{
    setShowAttachRepo(false);
    startDetached(reloadAfterAttach(m_store, m_workspaceId), lcScreens(), "a screen action");
}

QCoro::Task<> WorkspaceDetailView::reloadAfterAttach(QPointer<WorkspacesStore> store, QString workspaceId)
{
    if (!store)
        co_return;
    co_await store->load(true);
    if (!store)
        co_return;
    co_await store->loadDetail(workspaceId);
}

void WorkspaceDetailView::render()
{
    if (!m_store)
        return;
    const WorkspaceDetailModel *detail = heldDetail();
    m_heading->setText(detail ? detail->row.displayName : u"Project"_s);
    m_settings->setVisible(detail && m_onOpenProjectSettings);
    clearColumn(m_body);
    QVBoxLayout *layout = columnLayout(m_body);
    if (const auto &error = m_store->detailError()) {
        layout->addWidget(buildError(*error, detail));
    } else if (!detail) {
        auto *loading = new VexlorLoadingState(u"Loading project"_s);
        loading->setFixedHeight(120);
        layout->addWidget(withId(loading, u"workspaceDetail.loading"_s));
    } else {
        layout->addWidget(buildReady(*detail));
    }
}

QWidget *WorkspaceDetailView::buildError(const WorkspacesSafeError &error, const WorkspaceDetailModel *detail)
{
    QWidget *column = vexlorColumn(20);
    QVBoxLayout *layout = columnLayout(column);
    layout->addWidget(
        new VexlorInlineError(error.title(), detailMessage(error), std::nullopt, {}, std::nullopt, std::nullopt));
    switch (error.kind()) {
    case WorkspacesSafeError::Kind::notFound:
        layout->addWidget(withId(new VexlorPrimaryButton(u"Back to Projects"_s,
                                                         [back = m_onBackToList] {
                                                             if (back)
                                                                 back();
                                                         }),
                                 u"workspaceDetail.back"_s));
        break;
    case WorkspacesSafeError::Kind::githubRequired:
        layout->addWidget(withId(new VexlorPrimaryButton(u"Reconnect GitHub"_s,
                                                         [reconnect = m_onReconnectGithub] {
                                                             if (reconnect)
                                                                 reconnect();
                                                         }),
                                 u"workspaceDetail.reconnect"_s));
        break;
    case WorkspacesSafeError::Kind::attachRequired:
        if (detail)
            layout->addWidget(withId(
                new VexlorPrimaryButton(u"Attach repository"_s, [this, row = detail->row] { attachRepository(row); }),
                u"workspaceDetail.attachFromError"_s));
        break;
    default:
        break;
    }
    return column;
}

QWidget *WorkspaceDetailView::buildReady(const WorkspaceDetailModel &detail)
{
    QWidget *column = vexlorColumn(20);
    QVBoxLayout *layout = columnLayout(column);
    const WorkspaceRowModel &row = detail.row;

    QWidget *status = vexlorColumn(8);
    auto *line = new QWidget;
    auto *lineLayout = new QHBoxLayout(line);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    lineLayout->setSpacing(8);
    lineLayout->addWidget(new VexlorStatusDot(row.statusKind));
    lineLayout->addWidget(
        secondary(WorkspaceAvailabilityCopy::title(row.availability, row.repoAttached), VexlorTypography::subheadline),
        1);
    line->setObjectName(u"workspaceDetail.status"_s);
    line->setAccessibleName(row.displayName);
    setVexlorAccessibleValue(line, row.accessibilityValue);
    columnLayout(status)->addWidget(line);
    if (row.repoAttached && row.repoFullName)
        columnLayout(status)->addWidget(
            withId(new VexlorLabel(*row.repoFullName, VexlorTypography::caption, VexlorColorTokens::textTertiary),
                   u"workspaceDetail.repo"_s));
    columnLayout(status)->addWidget(withId(secondary(QString::number(detail.counts.activeSessions) + u" active · "_s +
                                                         QString::number(detail.counts.totalSessions) + u" total"_s,
                                                     VexlorTypography::subheadline),
                                           u"workspaceDetail.counts"_s));
    layout->addWidget(new VexlorFlatSection(u"Status"_s, status));

    // Only a web address leaves the app: another scheme from the server shows no section.
    if (detail.hosting)
        if (const std::optional<QUrl> url = detail.hosting->primaryURL(); url && isOpenableWebURL(*url)) {
            const QString address = *detail.hosting->primaryURLString();
            auto *button = new VexlorQuietButton(address, [open = m_onOpenHostingURL, target = *url] {
                if (open && isOpenableWebURL(target))
                    open(target);
            });
            button->setObjectName(u"workspaceDetail.hostingUrl"_s);
            button->setAccessibleName(detail.hosting->displayLabel() + u" URL"_s);
            button->setAccessibleDescription(u"Opens hosting or app preview — not a code browser"_s);
            setVexlorAccessibleValue(button, address);
            layout->addWidget(new VexlorFlatSection(detail.hosting->displayLabel(), button));
        }

    if (!row.repoAttached) {
        layout->addWidget(secondary(u"Attach a GitHub repository when you're ready. No tokens to paste."_s));
        layout->addWidget(
            withId(new VexlorPrimaryButton(u"Attach repository"_s, [this, row] { attachRepository(row); }),
                   u"workspaceDetail.attach"_s));
    }
    if (row.availability == WorkspaceProductAvailability::writeDenied) {
        layout->addWidget(secondary(u"Can't update shared project. Fix write access on GitHub, then reconnect."_s));
        layout->addWidget(withId(new VexlorPrimaryButton(u"Reconnect GitHub"_s,
                                                         [reconnect = m_onReconnectGithub] {
                                                             if (reconnect)
                                                                 reconnect();
                                                         }),
                                 u"workspaceDetail.reconnectWriteDenied"_s));
    }
    if (!detail.isRemoved)
        layout->addWidget(withId(new VexlorPrimaryButton(u"Open sessions"_s,
                                                         [open = m_onOpenSessions, row] {
                                                             if (open)
                                                                 open(row);
                                                         }),
                                 u"workspaceDetail.openSessions"_s));
    return column;
}

} // namespace vexlor
