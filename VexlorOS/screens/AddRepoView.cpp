#include "VexlorOS/screens/AddRepoView.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRenderScheduler.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorSearchField.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/platform/theme/ApplicationActivity.h"
#include "VexlorOS/platform/ui/VexlorURLOpener.h"
#include "VexlorOS/projects/AddRepoStore.h"
#include "VexlorOS/screens/ProjectScreensKit.h"
#include "VexlorOS/screens/ScreensLogging.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

using State = AddRepoFlowState;

// "Back" led by its chevron, the two centred as one group.
class BackButton : public VexlorQuietButton {
public:
    explicit BackButton(std::function<void()> action)
        : VexlorQuietButton(u"Back"_s, std::move(action)),
          m_chevron(vexlorSymbolView(u"chevron.left"_s, VexlorTypography::caption, VexlorColorTokens::accent))
    {
        m_chevron->setParent(this);
    }

protected:
    int leadingWidth() const override { return m_chevron->width() + VexlorSpacing::xs; }
    void layoutLeading(const QRect &title) override
    {
        m_chevron->move(title.left() - leadingWidth(), title.center().y() - m_chevron->height() / 2);
    }

private:
    QWidget *m_chevron;
};

bool attachMode(const AddRepoStore &store)
{
    return store.attachWorkspaceId.has_value();
}

bool busy(State state)
{
    return state == State::connecting || state == State::ready;
}

QWidget *withId(QWidget *widget, const QString &id)
{
    widget->setObjectName(id);
    return widget;
}

QString errorTitle(const WorkspacesSafeError &error)
{
    return error.title();
}

} // namespace

void AddRepoView::openURLInSystem(const QUrl &url)
{
    openExternalURL(url);
}

QString AddRepoView::screenTitle(const AddRepoStore &store)
{
    return attachMode(store) ? u"Attach repository"_s : u"Add a Project"_s;
}

bool AddRepoView::showsBlankForm(const AddRepoStore &store)
{
    return !attachMode(store) && store.uiStep() == AddRepoUIStep::localCreate && !busy(store.flowState());
}

bool AddRepoView::showsBack(const AddRepoStore &store)
{
    return !attachMode(store) && store.uiStep() != AddRepoUIStep::pathChoice && !busy(store.flowState());
}

bool AddRepoView::showsStateHeader(const AddRepoStore &store)
{
    const bool choosing = !attachMode(store) && store.uiStep() == AddRepoUIStep::pathChoice;
    return choosing || showsBlankForm(store) ||
           (store.flowState() != State::connecting && store.flowState() != State::writeDenied);
}

std::optional<QString> AddRepoView::stateHeadline(const AddRepoStore &store)
{
    const State state = store.flowState();
    if ((!attachMode(store) && store.uiStep() == AddRepoUIStep::pathChoice) || showsBlankForm(store))
        return std::nullopt;
    if (attachMode(store) && state == State::repoList)
        return u"Select a repository to attach"_s;
    switch (state) {
    case State::disconnected:
    case State::repoList:
    case State::connecting:
    case State::noRepos:
    case State::writeDenied:
        return std::nullopt;
    default:
        break;
    }
    const QString text = vexlor::headline(state);
    if (text == screenTitle(store))
        return std::nullopt;
    return text;
}

QString AddRepoView::stateMessage(const AddRepoStore &store)
{
    const State state = store.flowState();
    const bool noMatches = state == State::repoList && store.hasSearchQuery() && store.repos().empty();
    const QString noMatchText = u"No repositories matched that search. Clear search or try another name."_s;
    const auto &connected = store.connectedWorkspace();
    if (!attachMode(store)) {
        if (store.uiStep() == AddRepoUIStep::pathChoice)
            return u"Choose a local project or connect one from GitHub."_s;
        if (showsBlankForm(store))
            return u"Name the project, then create it in the cloud."_s;
        if (state == State::ready && connected)
            return connected->displayName + u" is ready."_s;
        if (state == State::noRepos)
            return u"Refresh after granting repositories on GitHub."_s;
        if (noMatches)
            return noMatchText;
        if (state == State::repoList)
            return u"Select a GitHub repository to connect."_s;
        return vexlor::message(state);
    }
    if (state == State::disconnected)
        return u"Authorize the GitHub App to attach a repository to this project. No tokens to paste."_s;
    if (noMatches)
        return noMatchText;
    if (state == State::repoList)
        return u"Choose an authorized repository to attach. This does not open a code browser."_s;
    if (state == State::ready && connected)
        return connected->displayName + u" now has a repository attached."_s;
    if (state == State::ready)
        return u"Repository attached."_s;
    if (state == State::noRepos)
        return u"Grant repositories to this installation on GitHub, then refresh."_s;
    return vexlor::message(state);
}

QString AddRepoView::stateAccessibilityValue(const AddRepoStore &store)
{
    if (!attachMode(store) && store.uiStep() == AddRepoUIStep::pathChoice)
        return u"Choose path"_s;
    if (showsBlankForm(store))
        return u"Local project"_s;
    return vexlor::title(store.flowState());
}

QString AddRepoView::connectingLabel(const AddRepoStore &store)
{
    if (store.connectedWorkspace())
        return u"Starting first task"_s;
    if (store.uiStep() == AddRepoUIStep::localCreate || !isBlankText(store.blankName()))
        return u"Creating project"_s;
    return u"Connecting repository"_s;
}

AddRepoView::AddRepoView(AddRepoStore *store, DeepLink deepLink, OnFinished onFinished,
                         std::function<void(const QString &)> onOpenFirstTask,
                         std::function<void()> onOpenSettingsGithub, OnOpenURL onOpenURL, ApplicationActivity *activity,
                         QWidget *parent)
    : VexlorScreenScaffold(screenTitle(*store), u"S-ADD-REPO"_s,
                           vexlorScrollArea(vexlorColumn(VexlorSpacing::xxl, {VexlorSpacing::lg, VexlorSpacing::lg,
                                                                              VexlorSpacing::lg, VexlorSpacing::xxl})),
                           parent),
      m_store(store), m_deepLink(std::move(deepLink)), m_onFinished(std::move(onFinished)),
      m_onOpenFirstTask(std::move(onOpenFirstTask)), m_onOpenSettingsGithub(std::move(onOpenSettingsGithub)),
      m_onOpenURL(onOpenURL ? std::move(onOpenURL) : OnOpenURL(&AddRepoView::openURLInSystem)),
      m_header(vexlorColumn(VexlorSpacing::sm)), m_error(vexlorColumn(0)), m_main(vexlorColumn(0)),
      m_flowStateChange([this](const AddRepoFlowState &, const AddRepoFlowState &now) { flowStateChanged(now); }),
      m_uiStepChange([this](const AddRepoUIStep &, const AddRepoUIStep &) { m_primaryFocused = true; }),
      m_scheduler(new VexlorRenderScheduler([this](VexlorRenderScheduler::Regions r) { render(r); }, this)),
      m_scope(new VexlorTaskScope(this))
{
    QVBoxLayout *column = columnLayout(static_cast<QScrollArea *>(content())->widget());
    m_back = new BackButton([this] {
        if (m_store)
            m_store->backToPathChoice();
    });
    m_back->setObjectName(u"addRepo.back"_s);
    column->addWidget(vexlorNaturalWidth(m_back));

    m_headline = new VexlorLabel({}, VexlorTypography::title, VexlorColorTokens::textPrimary);
    m_message = new VexlorLabel({}, VexlorTypography::body, VexlorColorTokens::textSecondary);
    columnLayout(m_header)->addWidget(m_headline);
    columnLayout(m_header)->addWidget(m_message);
    m_header->setObjectName(u"addRepo.state"_s);
    column->addWidget(m_header);
    m_errorCard = new VexlorInlineError(QString(), QString(), std::nullopt, {}, std::nullopt, std::nullopt);
    columnLayout(m_error)->addWidget(m_errorCard);
    column->addWidget(m_error);
    column->addWidget(m_main);

    // The two fields outlive the sections that show them, so typing never loses focus to a render.
    m_blankName = new QLineEdit;
    m_blankName->setFrame(false);
    m_blankName->setPlaceholderText(u"Project name"_s);
    m_blankName->setObjectName(u"addRepo.blankName"_s);
    m_blankName->setText(store->blankName());
    connect(m_blankName, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_store)
            m_store->setBlankName(text);
    });
    m_createBlank = new VexlorPrimaryButton(u"Create project"_s, [this] {
        if (m_store)
            startDetached(m_store->createBlankProject(), lcScreens(), "a screen action");
    });
    m_createBlank->setObjectName(u"addRepo.createBlank"_s);
    m_createBlank->setMaximumWidth(220);
    m_blankForm = vexlorColumn(VexlorSpacing::md);
    columnLayout(m_blankForm)->addWidget(new VexlorFieldContainer(m_blankName));
    columnLayout(m_blankForm)->addWidget(m_createBlank);
    m_blankForm = new VexlorFlatSection(std::nullopt, m_blankForm, this);
    m_blankForm->hide();

    m_search = new VexlorSearchField(
        store->searchQuery(), u"Search repositories"_s, true, u"addRepo.search"_s,
        [this] {
            if (m_store)
                startDetached(m_store->refreshRepos(), lcScreens(), "a screen action");
        },
        this);
    m_search->hide();
    connect(m_search, &VexlorSearchField::textChanged, this, [this](const QString &text) {
        if (m_store)
            m_store->setSearchQuery(text);
    });
    // Every change of the query, typed or cleared by a button, schedules one debounced search.
    connect(store, &AddRepoStore::searchQueryTextChanged, this, [this] {
        if (!m_store)
            return;
        m_search->setText(m_store->searchQuery());
        m_store->searchQueryChanged();
    });

    m_scheduler->markOn(store, {&AddRepoStore::flowStateChanged, &AddRepoStore::uiStepChanged,
                                &AddRepoStore::errorChanged, &AddRepoStore::connectedWorkspaceChanged});
    m_scheduler->markOn(store, {&AddRepoStore::installationsChanged, &AddRepoStore::lastManageAccessURLChanged},
                        sectionRegion);
    m_scheduler->markOn(store, {&AddRepoStore::reposChanged, &AddRepoStore::searchQueryTextChanged},
                        rowsRegion | headerRegion);
    m_scheduler->markOn(store, {&AddRepoStore::blankNameChanged}, blankRegion);
    if (activity)
        connect(activity, &ApplicationActivity::becameActive, this, [this] {
            if (m_store)
                startDetached(m_store->refreshAfterManageAccess(), lcScreens(), "a screen action");
        });

    m_scope->whileVisible([self = QPointer(this)](CancelToken token) { return appear(self, token); });
    render(VexlorRenderScheduler::all);
}

AddRepoView::~AddRepoView() = default;

QCoro::Task<> AddRepoView::appear(QPointer<AddRepoView> self, CancelToken token)
{
    if (!self || !self->m_store)
        co_return;
    QPointer<AddRepoStore> store = self->m_store;
    const DeepLink link = self->m_deepLink;
    if (link.state && !link.state->isEmpty()) {
        GithubAuthorizeCallback callback;
        callback.error = link.error;
        callback.installationId = link.installationId;
        callback.setupAction = link.setupAction;
        callback.state = *link.state;
        // The store shows the GitHub step and clears the error itself when it takes the callback;
        // a callback the link handler has already handed over must find its result untouched.
        co_await store->handleGithubCallback(callback);
    } else {
        co_await store->start();
    }
    if (!self || token.isCancelled())
        co_return;
    self->m_primaryFocused = true;
}

void AddRepoView::flowStateChanged(AddRepoFlowState state)
{
    m_primaryFocused = true;
    if (!m_store || !m_store->attachWorkspaceId || !m_onFinished)
        return;
    if (state != State::ready && state != State::writeDenied)
        return;
    const auto &connected = m_store->connectedWorkspace();
    // The shared store keeps the row of an earlier flow: only the project this flow attached to
    // means the attach is done (a denied write leaves the old row in place).
    if (connected && connected->id == *m_store->attachWorkspaceId)
        m_onFinished(connected);
}

void AddRepoView::render(quint32 regions)
{
    if (!m_store)
        return;
    m_flowStateChange.update(m_store->flowState());
    m_uiStepChange.update(m_store->uiStep());
    setWindowTitle(screenTitle(*m_store));
    m_back->setVisible(showsBack(*m_store));
    if (regions & headerRegion)
        renderHeader();
    if (regions & sectionRegion) {
        if (const auto &error = m_store->error()) {
            // A failed attach can be tried again from its error.
            const std::optional<QString> repoId = m_store->failedAttachRepoId();
            std::function<void()> retry;
            if (repoId)
                retry = [store = QPointer<AddRepoStore>(m_store), id = *repoId] {
                    if (store)
                        startDetached(store->attachRepository(id), lcScreens(), "a screen action");
                };
            m_errorCard->setTitle(errorTitle(*error));
            m_errorCard->setMessage(error->message());
            m_errorCard->setRetry(repoId ? std::optional<QString>(u"Retry"_s) : std::nullopt, std::move(retry));
            if (m_errorCard->retryButton())
                setVexlorShown(m_errorCard->retryButton(), repoId.has_value(), u"addRepo.error.retry"_s);
        }
        setVexlorShown(m_errorCard, m_store->error().has_value(), u"addRepo.error"_s);
        m_error->setVisible(m_store->error().has_value());
        renderSection();
    } else if (regions & rowsRegion) {
        renderRows();
    }
    if (regions & blankRegion) {
        if (m_blankName->text() != m_store->blankName())
            m_blankName->setText(m_store->blankName());
    }
    m_createBlank->setEnabled(!isBlankText(m_store->blankName()));
}

void AddRepoView::renderHeader()
{
    m_header->setVisible(showsStateHeader(*m_store));
    const auto headline = stateHeadline(*m_store);
    m_headline->setVisible(headline.has_value());
    m_headline->setText(headline.value_or(QString()));
    m_message->setText(stateMessage(*m_store));
    m_header->setAccessibleName(screenTitle(*m_store));
    setVexlorAccessibleValue(m_header, stateAccessibilityValue(*m_store));
}

void AddRepoView::renderSection()
{
    renderHeader();
    // The persistent parts step out before the old section goes.
    m_search->hide();
    m_search->setParent(this);
    m_blankForm->hide();
    m_blankForm->setParent(this);
    m_repoRows = nullptr;
    clearColumn(m_main);
    QWidget *section = nullptr;
    if (!attachMode(*m_store) && m_store->uiStep() == AddRepoUIStep::pathChoice)
        section = buildPathChoice();
    else if (showsBlankForm(*m_store))
        section = buildBlankForm();
    else
        section = buildSection(m_store->flowState());
    columnLayout(m_main)->addWidget(section);
}

QWidget *AddRepoView::buildPathChoice()
{
    QWidget *rows = vexlorColumn(0);
    auto *local =
        new VexlorCompactRow(u"Local project"_s, u"Create a blank cloud project by name."_s, true, true, [this] {
            if (m_store)
                m_store->chooseLocalCreate();
        });
    columnLayout(rows)->addWidget(withId(local, u"addRepo.choose.local"_s));
    VexlorCompactRow::Options options;
    options.subtitle = u"Connect a repository from your account."_s;
    options.showsChevron = true;
    auto *mark = new GitHubMark;
    mark->setFixedSize(18, 18);
    options.leading = mark;
    auto *github = new VexlorCompactRow(u"GitHub project"_s, options, [this] {
        if (m_store)
            m_store->chooseGithub();
    });
    columnLayout(rows)->addWidget(withId(github, u"addRepo.choose.github"_s));
    return new VexlorFlatSection(std::nullopt, rows);
}

QWidget *AddRepoView::buildBlankForm()
{
    m_blankForm->show();
    return m_blankForm;
}

QWidget *AddRepoView::manageAccessButton()
{
    return withId(
        vexlorNaturalWidth(new VexlorQuietButton(u"Manage repository access"_s, [this] { openManageAccess(); })),
        u"addRepo.manageAccess"_s);
}

void AddRepoView::openManageAccess()
{
    // Only a web page leaves the app; the store hands over nothing else.
    if (m_store)
        m_store->openManageAccess(m_onOpenURL);
}

QWidget *AddRepoView::buildSection(AddRepoFlowState state)
{
    const QPointer<AddRepoStore> store = m_store;
    QWidget *column = vexlorColumn(VexlorSpacing::md);
    QVBoxLayout *layout = columnLayout(column);
    const auto task = [store](QCoro::Task<> (AddRepoStore::*op)()) {
        return [store, op] {
            if (store)
                startDetached((store.data()->*op)(), lcScreens(), "a screen action");
        };
    };
    const bool hasManage = m_store->manageAccessURL().has_value();
    switch (state) {
    case State::disconnected: {
        auto *mark = new GitHubMark;
        mark->setColor(VexlorColorTokens::textOnPrimary);
        layout->addWidget(
            withId(new VexlorPrimaryButton(u"Connect GitHub"_s, mark, task(&AddRepoStore::beginGithubAuthorization)),
                   u"addRepo.connect"_s));
        break;
    }
    case State::authorizing: {
        // A progress indicator beside the text: the authorization goes on in the browser.
        auto *progress = new QWidget;
        // As tall as its text: the section's spare height goes below it, not between the two.
        progress->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        auto *row = new QHBoxLayout(progress);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(VexlorSpacing::sm);
        auto *spinner = new VexlorLoadingState(u"Waiting for GitHub…"_s);
        spinner->setFixedSize(VexlorLoadingState::spinnerSide, VexlorLoadingState::spinnerSide);
        spinner->setObjectName(u"addRepo.authorizing.progress"_s);
        row->addWidget(spinner, 0, Qt::AlignVCenter);
        auto *waiting =
            new VexlorLabel(u"Waiting for GitHub…"_s, VexlorTypography::body, VexlorColorTokens::textSecondary);
        waiting->setAccessibleName(u"Authorizing"_s);
        waiting->setObjectName(u"addRepo.authorizing"_s);
        row->addWidget(waiting, 1, Qt::AlignVCenter);
        layout->addWidget(progress);
        layout->addWidget(withId(new VexlorPrimaryButton(u"Try again"_s, task(&AddRepoStore::beginGithubAuthorization)),
                                 u"addRepo.retryAuthorize"_s));
        layout->addWidget(withId(vexlorNaturalWidth(new VexlorQuietButton(u"Cancel"_s,
                                                                          [store] {
                                                                              if (store)
                                                                                  store->cancelAuthorization();
                                                                          })),
                                 u"addRepo.cancelAuthorize"_s));
        break;
    }
    case State::installationSelection: {
        QWidget *rows = vexlorColumn(0);
        const auto &installations = m_store->installations();
        for (std::size_t i = 0; i < installations.size(); ++i) {
            const auto &installation = installations[i];
            auto *row = new VexlorCompactRow(installation.title, installation.subtitle, true,
                                             i + 1 < installations.size(), [store, id = installation.id] {
                                                 if (store)
                                                     startDetached(store->selectInstallation(id), lcScreens(),
                                                                   "a screen action");
                                             });
            columnLayout(rows)->addWidget(withId(row, u"addRepo.installation."_s + installation.id));
        }
        delete column;
        return new VexlorFlatSection(u"Installations"_s, rows);
    }
    case State::repoList: {
        m_search->setParent(column);
        m_search->show();
        layout->addWidget(m_search);
        m_repoRows = vexlorColumn(0);
        layout->addWidget(m_repoRows);
        renderRows();
        break;
    }
    case State::connecting: {
        auto *loading = new VexlorLoadingState(connectingLabel(*m_store));
        loading->setMaximumHeight(120);
        loading->setMinimumHeight(60);
        layout->addWidget(withId(loading, u"addRepo.connecting"_s));
        break;
    }
    case State::ready:
        if (attachMode(*m_store)) {
            auto *loading = new VexlorLoadingState(u"Repository attached"_s);
            loading->setMaximumHeight(120);
            loading->setMinimumHeight(60);
            layout->addWidget(withId(loading, u"addRepo.attachReady"_s));
        } else {
            auto *start = new VexlorPrimaryButton(u"Start building"_s, [this] {
                if (m_store && m_store->connectedWorkspace() && m_onFinished)
                    m_onFinished(m_store->connectedWorkspace());
            });
            start->setEnabled(m_store->connectedWorkspace().has_value());
            layout->addWidget(withId(start, u"addRepo.startBuilding"_s));
            if (m_store->error() && m_store->error()->kind() == WorkspacesSafeError::Kind::vexlorKeyRequired)
                layout->addWidget(withId(vexlorNaturalWidth(new VexlorQuietButton(u"Open Settings"_s,
                                                                                  [open = m_onOpenSettingsGithub] {
                                                                                      if (open)
                                                                                          open();
                                                                                  })),
                                         u"addRepo.openSettingsForKey"_s));
        }
        break;
    case State::deniedCancelled:
    case State::expiredRevoked: {
        const bool expired = state == State::expiredRevoked;
        layout->addWidget(withId(new VexlorPrimaryButton(expired ? u"Reconnect GitHub"_s : u"Try again"_s,
                                                         [store] {
                                                             // The state is read when the action runs.
                                                             if (!store)
                                                                 return;
                                                             if (store->flowState() == State::expiredRevoked)
                                                                 startDetached(store->reconnectGithub(), lcScreens(),
                                                                               "a screen action");
                                                             else
                                                                 startDetached(store->beginGithubAuthorization(),
                                                                               lcScreens(), "a screen action");
                                                         }),
                                 u"addRepo.retryAuthorize"_s));
        layout->addWidget(vexlorNaturalWidth(
            new VexlorQuietButton(u"GitHub connection in Settings"_s, [open = m_onOpenSettingsGithub] {
                if (open)
                    open();
            })));
        break;
    }
    case State::noRepos: {
        auto *hint = new VexlorLabel(u"No repositories granted to this GitHub installation yet."_s,
                                     VexlorTypography::body, VexlorColorTokens::textSecondary);
        layout->addWidget(withId(hint, u"addRepo.noReposHint"_s));
        if (hasManage)
            layout->addWidget(manageAccessButton());
        layout->addWidget(
            withId(new VexlorPrimaryButton(u"Refresh"_s, task(&AddRepoStore::resetSearch)), u"addRepo.refreshRepos"_s));
        layout->addWidget(withId(vexlorNaturalWidth(new VexlorQuietButton(u"GitHub connection in Settings"_s,
                                                                          [open = m_onOpenSettingsGithub] {
                                                                              if (open)
                                                                                  open();
                                                                          })),
                                 u"addRepo.openSettingsGithub"_s));
        break;
    }
    case State::writeDenied: {
        auto *empty =
            new VexlorEmptyState(vexlor::headline(State::writeDenied), vexlor::message(State::writeDenied),
                                 u"Choose another repository"_s, task(&AddRepoStore::clearSearch), std::nullopt, {});
        delete column;
        return withId(empty, u"addRepo.writeDenied"_s);
    }
    }
    return new VexlorFlatSection(std::nullopt, column);
}

void AddRepoView::renderRows()
{
    if (!m_repoRows || !m_store)
        return;
    clearColumn(m_repoRows);
    QVBoxLayout *layout = columnLayout(m_repoRows);
    const QPointer<AddRepoStore> store = m_store;
    const auto &repos = m_store->repos();
    const bool hasManage = m_store->manageAccessURL().has_value();
    if (repos.empty()) {
        const bool searching = m_store->hasSearchQuery();
        QWidget *block = vexlorColumn(VexlorSpacing::md, {0, VexlorSpacing::md, 0, VexlorSpacing::md});
        block->setObjectName(u"addRepo.searchEmpty"_s);
        QVBoxLayout *blockLayout = columnLayout(block);
        blockLayout->addWidget(
            new VexlorLabel(searching ? u"No matching repositories"_s : u"No repositories available"_s,
                            VexlorTypography::button, VexlorColorTokens::textPrimary));
        blockLayout->addWidget(new VexlorLabel(
            searching ? u"Try another name, clear search, or use Manage repository access to grant more repos."_s
                      : u"Use Manage repository access to grant repos on GitHub, then refresh."_s,
            VexlorTypography::body, VexlorColorTokens::textSecondary));
        if (searching)
            blockLayout->addWidget(
                withId(vexlorNaturalWidth(new VexlorQuietButton(u"Clear search"_s,
                                                                [store] {
                                                                    if (store)
                                                                        startDetached(store->clearSearch(), lcScreens(),
                                                                                      "a screen action");
                                                                })),
                       u"addRepo.clearSearch"_s));
        if (hasManage)
            blockLayout->addWidget(manageAccessButton());
        layout->addWidget(block);
    } else {
        for (std::size_t i = 0; i < repos.size(); ++i) {
            const AddRepoRepoModel &repo = repos[i];
            const bool suggested = m_store->isSuggestedRepo(repo);
            VexlorCompactRow::Options options;
            options.subtitle = suggested ? u"Suggested · "_s + repo.subtitle : repo.subtitle;
            options.showsChevron = true;
            options.showsDivider = i + 1 < repos.size();
            if (suggested)
                options.trailing =
                    vexlorSymbolView(u"star.fill"_s, VexlorTypography::subheadline, VexlorColorTokens::textPrimary);
            auto *row = new VexlorCompactRow(repo.title, options, [store, id = repo.id] {
                if (store)
                    startDetached(store->attachRepository(id), lcScreens(), "a screen action");
            });
            setVexlorAccessibleValue(row, suggested ? u"Suggested"_s : QString());
            layout->addWidget(withId(row, u"addRepo.repo."_s + repo.id));
        }
    }
    if (hasManage)
        layout->addWidget(manageAccessButton());
}

} // namespace vexlor
