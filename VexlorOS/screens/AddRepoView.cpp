/*
 * Draws the sheet that adds a project, either blank by name or from a GitHub repository, as one
 * column of Back, header, error and a switched page. The store holds the flow: buttons and rows
 * call it, its signals mark regions with the scheduler, and render() brings those regions up to
 * date. pageKey() picks the page, buildSection() and its neighbours make pages through the
 * switcher's factories, and renderPage() refreshes only the page shown. Callbacks test that the
 * store is still there, since they may run later than the code that made them.
 */
#include "VexlorOS/screens/AddRepoView.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorFocusHandoff.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRenderScheduler.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorSearchField.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorSwitcher.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/platform/theme/ApplicationActivity.h"
#include "VexlorOS/platform/ui/VexlorURLOpener.h"
#include "VexlorOS/projects/AddRepoStore.h"
#include "VexlorOS/screens/AddRepoViewLogic.h"
#include "VexlorOS/screens/ProjectScreensKit.h"
#include "VexlorOS/screens/ScreenAction.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QSet>
#include <QShortcut>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

using State = AddRepoFlowState;

// "Back" led by its chevron, the two centred as one group. The sheet's Back is also the window's
// Back key (Alt+Left), as the window's own is over a pushed screen: the shortcut is the sheet
// window's, offered the key before the focused control (a field, a row) is, and only while the
// button shows.
class BackButton : public VexlorQuietButton {
public:
    // The key ends in click(), so it runs the same action as a press and needs no handler of its
    // own.
    explicit BackButton(std::function<void()> action)
        : VexlorQuietButton(u"Back"_s, std::move(action)),
          m_chevron(vexlorSymbolView(u"chevron.left"_s, VexlorTypography::caption, VexlorColorTokens::accent))
    {
        m_chevron->setParent(this);
        new QShortcut(
            QKeySequence::Back, this,
            [this] {
                if (isVisible() && isEnabled())
                    click();
            },
            Qt::WindowShortcut);
    }

protected:
    // The room kept left of the title is the chevron plus one gap, and layoutLeading() steps back
    // by the same sum. With a chevron 10 wide, a gap of 4 and a title starting at 40, the chevron
    // sits at 26 and ends at 36. Both must use the same width, or the gap goes wrong.
    int leadingWidth() const override { return m_chevron->width() + VexlorSpacing::xs; }
    void layoutLeading(const QRect &title) override
    {
        m_chevron->move(title.left() - leadingWidth(), title.center().y() - m_chevron->height() / 2);
    }

private:
    QWidget *m_chevron;
};

QString errorTitle(const WorkspacesSafeError &error)
{
    return error.title();
}

// Brings `layout`'s first rows to `keys`, in order: a row whose key stays is kept (with its focus)
// and rebound, a new key gets a new row, and the rows of keys that went are deleted.
void placeKeyedRows(QVBoxLayout *layout, QHash<QString, VexlorCompactRow *> &rows, const QStringList &keys,
                    const std::function<VexlorCompactRow *(qsizetype)> &make,
                    const std::function<void(VexlorCompactRow *, qsizetype)> &bind)
{
    // The swap empties `rows`, which is then filled with the current keys only; whatever is still
    // in `old` after the loop belongs to keys that went.
    QHash<QString, VexlorCompactRow *> old;
    old.swap(rows);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        // take() gives null for a key without a row. Keys must be unique: a repeated one would
        // find its row already taken, get a second row, and overwrite the first in `rows`, so that
        // the first could never be rebound or deleted here.
        VexlorCompactRow *row = old.take(keys[i]);
        if (!row)
            row = make(i);
        bind(row, i);
        // A new row has index -1 and is simply inserted. With rows A, B, C and keys C, A: C moves
        // from 2 to 0, A is then already at 1 and stays untouched, and B is deleted below. Other
        // widgets of the layout end up after the rows.
        if (layout->indexOf(row) != int(i)) {
            layout->removeWidget(row);
            layout->insertWidget(int(i), row);
        }
        rows.insert(keys[i], row);
    }
    // Deleting a widget also takes it out of its layout, so no removeWidget() is needed.
    for (VexlorCompactRow *row : std::as_const(old))
        delete row;
}

// Keys made unique in order, so that a repeated id still gets a row of its own.
QStringList uniqueKeys(const QStringList &keys)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString &key : keys) {
        QString candidate = key;
        // The suffix is tried against everything given out so far, not only against the same key:
        // a, a, a#2 becomes a, a#2, a#2#2. The result has the length and order of the input, which
        // lets callers use one index for keys and models.
        for (int n = 2; seen.contains(candidate); ++n)
            candidate = key + u'#' + QString::number(n);
        seen.insert(candidate);
        unique << candidate;
    }
    return unique;
}

} // namespace

// The opener used when the constructor is given no onOpenURL.
void AddRepoView::openURLInSystem(const QUrl &url)
{
    openExternalURL(url);
}

// `store` must not be null: the title and the first text of both fields are read from it before
// any check. The order of the body matters. The blank form and the search field come first, then
// the page factories that use them, then the signals, and last the first full render, which
// already asks the switcher for a page.
AddRepoView::AddRepoView(AddRepoStore *store, DeepLink deepLink, OnFinished onFinished,
                         std::function<void(const QString &)> onOpenFirstTask,
                         std::function<void()> onOpenSettingsGithub, OnOpenURL onOpenURL, ApplicationActivity *activity,
                         QWidget *parent)
    : VexlorScreenScaffold(AddRepoViewLogic::screenTitle(*store), u"S-ADD-REPO"_s,
                           vexlorScrollArea(vexlorColumn(VexlorSpacing::xxl, {VexlorSpacing::lg, VexlorSpacing::lg,
                                                                              VexlorSpacing::lg, VexlorSpacing::xxl})),
                           parent),
      m_store(store), m_deepLink(std::move(deepLink)), m_onFinished(std::move(onFinished)),
      m_onOpenFirstTask(std::move(onOpenFirstTask)), m_onOpenSettingsGithub(std::move(onOpenSettingsGithub)),
      m_onOpenURL(onOpenURL ? std::move(onOpenURL) : OnOpenURL(&AddRepoView::openURLInSystem)),
      m_header(vexlorColumn(VexlorSpacing::sm)), m_error(vexlorColumn(0)), m_sections(new VexlorSwitcher),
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
    m_sections->setSizedToCurrentPage(true);
    QWidget *section = vexlorColumn(0);
    columnLayout(section)->addWidget(m_sections);
    column->addWidget(section);

    // The two fields are made with the screen, since the store's changes reach them before their
    // pages first show.
    m_blankName = new QLineEdit;
    m_blankName->setFrame(false);
    m_blankName->setPlaceholderText(u"Project name"_s);
    // A placeholder is only a description to a screen reader, and goes once text is typed.
    m_blankName->setAccessibleName(u"Project name"_s);
    m_blankName->setObjectName(u"addRepo.blankName"_s);
    m_blankName->setText(store->blankName());
    // The field gets a reader and a writer for the store's name; with the store gone, the reader
    // gives an empty text and the writer does nothing.
    connectVexlorFieldText(
        m_blankName, this, [this] { return m_store ? m_store->blankName() : QString(); },
        [this](const QString &text) {
            if (m_store)
                m_store->setBlankName(text);
        });
    m_createBlank = new VexlorPrimaryButton(u"Create project"_s, [this] {
        if (m_store)
            runAction(m_store->createBlankProject());
    });
    m_createBlank->setObjectName(u"addRepo.createBlank"_s);
    m_createBlank->setMaximumWidth(220);
    m_blankForm = vexlorColumn(VexlorSpacing::md);
    columnLayout(m_blankForm)->addWidget(new VexlorFieldContainer(m_blankName));
    columnLayout(m_blankForm)->addWidget(m_createBlank);
    // The member changes its meaning here, from the bare column to the section around it, which is
    // what the blank page hands out. As a child of the screen outside any layout it would appear
    // over the other content, so it stays hidden until its page is made.
    m_blankForm = new VexlorFlatSection(std::nullopt, m_blankForm, this);
    m_blankForm->hide();

    m_search = new VexlorSearchField(
        store->searchQuery(), u"Search repositories"_s, true, u"addRepo.search"_s,
        [this] {
            if (m_store)
                runAction(m_store->refreshRepos());
        },
        this);
    // Hidden for the same reason, until the repository page takes it into its layout.
    m_search->hide();
    connect(m_search, &VexlorSearchField::textChanged, this, [this](const QString &text) {
        if (m_store)
            m_store->setSearchQuery(text);
    });
    // Every change of the query, typed or cleared by a button, schedules one debounced search.
    connect(store, &AddRepoStore::searchQueryTextChanged, this, [this] {
        if (!m_store)
            return;
        // A query changed by the store itself, as when it is cleared, reaches the field this way;
        // one typed by the user comes back with the text the field already has.
        m_search->setText(m_store->searchQuery());
        m_store->searchQueryChanged();
    });

    definePages();

    m_scheduler->markOn(store, {&AddRepoStore::flowStateChanged, &AddRepoStore::uiStepChanged,
                                &AddRepoStore::errorChanged, &AddRepoStore::connectedWorkspaceChanged});
    // The section region covers the header, the error card and the page, as render() reads it.
    m_scheduler->markOn(store, {&AddRepoStore::installationsChanged, &AddRepoStore::lastManageAccessURLChanged},
                        sectionRegion);
    // New repositories or a new query redraw the header and the page but leave the error card as
    // it is.
    m_scheduler->markOn(store, {&AddRepoStore::reposChanged, &AddRepoStore::searchQueryTextChanged},
                        rowsRegion | headerRegion);
    // Typing a project name needs only this narrow region; the state of the create button is
    // brought up to date by every render, whatever its regions.
    m_scheduler->markOn(store, {&AddRepoStore::blankNameChanged}, blankRegion);
    // Repository access is managed on a web page outside the app, so coming back to the app is the
    // moment to ask the store again. Without an `activity` this refresh does not happen.
    if (activity)
        connect(activity, &ApplicationActivity::becameActive, this, [this] {
            if (m_store)
                runAction(m_store->refreshAfterManageAccess());
        });

    // The task gets a guarded pointer instead of `this`, because the coroutine can be suspended
    // while the screen is deleted.
    m_scope->whileVisible([self = QPointer(this)](CancelToken token) { return appear(self, token); });
    // Drawn at once, so the screen is complete before any signal of the store arrives.
    render(VexlorRenderScheduler::all);
    setTabOrderFollowsLayout(true);
}

AddRepoView::~AddRepoView() = default;

// Runs the store's opening step for a visible screen. The store and the link are copied out before
// the first suspension, so nothing is read through `self` until it has been tested again.
QCoro::Task<> AddRepoView::appear(QPointer<AddRepoView> self, CancelToken token)
{
    if (!self || !self->m_store)
        co_return;
    QPointer<AddRepoStore> store = self->m_store;
    const DeepLink link = self->m_deepLink;
    // Only a link with a non-empty state counts as the return from GitHub. Any other link, even
    // one that carries an error, takes the plain start.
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
    // The wait may have outlasted the screen or its task; then nothing of the view may be touched.
    if (!self || token.isCancelled())
        co_return;
    self->m_primaryFocused = true;
}

// Finishes an attach without a further press. Without an attach target nothing happens here, and
// the ready page waits for its Start building button instead.
void AddRepoView::flowStateChanged(AddRepoFlowState state)
{
    m_primaryFocused = true;
    if (!m_store || !m_store->attachWorkspaceId || !m_onFinished)
        return;
    // A denied write is let through to the check below, since the project may have been attached
    // all the same. With target p1, a connected row p1 finishes the flow, while a row p0 left from
    // an earlier one does not.
    if (state != State::ready && state != State::writeDenied)
        return;
    const auto &connected = m_store->connectedWorkspace();
    // The shared store keeps the row of an earlier flow: only the project this flow attached to
    // means the attach is done (a denied write leaves the old row in place).
    if (connected && connected->id == *m_store->attachWorkspaceId)
        m_onFinished(connected);
}

// Brings the marked regions up to date. The order is fixed by the focus: the handoff is set up
// first, then Back, header, error and page change, and only then is the focus placed in the page
// that arrived.
void AddRepoView::render(quint32 regions)
{
    if (!m_store)
        return;
    // Both trackers are given the current values on every render, whatever regions are marked, so
    // a change of state or step cannot be missed by a narrow one.
    m_flowStateChange.update(m_store->flowState());
    m_uiStepChange.update(m_store->uiStep());
    setWindowTitle(AddRepoViewLogic::screenTitle(*m_store));
    // A step taking the place of the one shown (a path chosen, Back, the flow moving on) takes the
    // keyboard focus along: into the arriving step, not on through the sheet to whatever follows
    // the step that went; and Back to the path choice returns it to the row that chose the step
    // left. Back itself goes with the steps it leads back from.
    QWidget *const leaving = m_sections->currentWidget();
    // A step counts as changing only if this render will also switch the page. On the first render
    // there is no page to leave, and a render of the blank region alone never switches, so neither
    // moves the focus.
    const int arrivingKey = pageKey(*m_store);
    const bool stepChanges =
        leaving && (regions & (sectionRegion | rowsRegion)) && m_sections->currentKey() != arrivingKey;
    // Made before anything is hidden: Qt passes the focus on as soon as the focused widget hides,
    // and by then it would be too late to see that Back or the old page had it.
    const VexlorFocusHandoff handoff(stepChanges ? leaving : nullptr, stepChanges ? m_back : nullptr);
    // Only the path choice is remembered when it is left, since it is the one page that back()
    // returns to further down.
    if (stepChanges && m_sections->currentKey() == pathChoicePage)
        handoff.covers(leaving);
    m_back->setVisible(AddRepoViewLogic::showsBack(*m_store));
    if (regions & (headerRegion | sectionRegion))
        renderHeader();
    if (regions & sectionRegion) {
        if (const auto &error = m_store->error()) {
            // A failed attach can be tried again from its error.
            const std::optional<QString> repoId = m_store->failedAttachRepoId();
            // Stays empty unless an attach failed, and the card then gets neither a label nor an
            // action for a retry. The closure holds its own copy of the id, so a later change in
            // the store does not alter which repository this button tries.
            std::function<void()> retry;
            if (repoId)
                retry = [store = QPointer<AddRepoStore>(m_store), id = *repoId] {
                    if (store)
                        runAction(store->attachRepository(id));
                };
            m_errorCard->setTitle(errorTitle(*error));
            m_errorCard->setMessage(error->message());
            m_errorCard->setRetry(repoId ? std::optional<QString>(u"Retry"_s) : std::nullopt, std::move(retry));
            if (m_errorCard->retryButton())
                setVexlorShown(m_errorCard->retryButton(), repoId.has_value(), u"addRepo.error.retry"_s);
        }
        setVexlorShown(m_errorCard, m_store->error().has_value(), u"addRepo.error"_s);
        // The holder is hidden along with its card, because a visible empty widget would still
        // cost the column one spacing.
        m_error->setVisible(m_store->error().has_value());
    }
    if (regions & (sectionRegion | rowsRegion))
        renderPage();
    if (stepChanges) {
        // A step with nothing to take the focus yet (a spinner while connecting) leaves it on the
        // screen's own first control rather than nowhere.
        QWidget *arriving = m_sections->currentWidget();
        // Going back returns to where the user came from; every other change goes forward into the
        // new page. The page must already be current here, or the focus would go to the one that
        // left.
        if (arrivingKey == pathChoicePage)
            handoff.back(arriving);
        else
            handoff.to(vexlorFirstControl(arriving) ? arriving : static_cast<QWidget *>(this));
    }
    if (regions & blankRegion) {
        // Compared first because QLineEdit::setText() moves the cursor to the end and drops the
        // undo history, even if the text is the same. Without the test, typing in the middle of a
        // name would throw the cursor to its end.
        if (m_blankName->text() != m_store->blankName())
            m_blankName->setText(m_store->blankName());
    }
    m_createBlank->setEnabled(!isBlankText(m_store->blankName()));
}

// The header speaks to a screen reader as one item: the screen title is its name and the state its
// value. A state without a headline hides that label, so only the message takes up space.
void AddRepoView::renderHeader()
{
    m_header->setVisible(AddRepoViewLogic::showsStateHeader(*m_store));
    const auto headline = AddRepoViewLogic::stateHeadline(*m_store);
    m_headline->setVisible(headline.has_value());
    m_headline->setText(headline.value_or(QString()));
    m_message->setText(AddRepoViewLogic::stateMessage(*m_store));
    m_header->setAccessibleName(AddRepoViewLogic::screenTitle(*m_store));
    setVexlorAccessibleValue(m_header, AddRepoViewLogic::stateAccessibilityValue(*m_store));
}

// The tests run from the narrowest to the widest. Attach mode already has its project, so it skips
// the path choice even while the step still says pathChoice, and usually lands on the page of its
// flow state. The two constants must differ from every statePage() value, as the switcher tells
// pages apart by key alone.
int AddRepoView::pageKey(const AddRepoStore &store)
{
    if (!AddRepoViewLogic::attachMode(store) && store.uiStep() == AddRepoUIStep::pathChoice)
        return pathChoicePage;
    if (AddRepoViewLogic::showsBlankForm(store))
        return blankPage;
    return statePage(store.flowState());
}

void AddRepoView::renderPage()
{
    const int key = pageKey(*m_store);
    // This comes before all the updates below: the page's factory sets the members they use, such
    // as m_connecting or m_startBuilding, and those are not there until the page has been made.
    m_sections->showPage(key);
    const bool hasManage = m_store->manageAccessURL().has_value();
    if (key == statePage(State::installationSelection)) {
        renderInstallations();
    } else if (key == statePage(State::repoList)) {
        renderRows();
    } else if (key == statePage(State::connecting)) {
        m_connecting->setAccessibleName(AddRepoViewLogic::connectingLabel(*m_store));
    } else if (key == statePage(State::ready)) {
        // Both variants of the ready page exist side by side. An attach shows only the
        // confirmation, while a new project shows Start building, enabled once the store has a
        // connected project. The Settings button joins it only for an error that asks for a key.
        const bool attach = AddRepoViewLogic::attachMode(*m_store);
        const auto &error = m_store->error();
        m_attachReady->setVisible(attach);
        m_startBuilding->setVisible(!attach);
        m_startBuilding->setEnabled(m_store->connectedWorkspace().has_value());
        m_openSettingsForKey->setVisible(!attach && error &&
                                         error->kind() == WorkspacesSafeError::Kind::vexlorKeyRequired);
    } else if (key == statePage(State::noRepos)) {
        m_noReposManage->setVisible(hasManage);
    }
    // Last, because it looks at which parts the lines above have hidden.
    applyIds(key);
}

void AddRepoView::applyIds(int currentKey)
{
    // Parts of the pages not shown, and parts hidden on the page shown, go without their
    // identifiers: two pages each have a "Try again" and a manage-access button.
    for (const PartId &part : std::as_const(m_partIds)) {
        // isHidden() asks about the part itself. isVisible() would be false for every part while
        // the window is not on screen yet, as during the render in the constructor, and would
        // leave them all without names.
        const bool shown = part.page == currentKey && !part.widget->isHidden();
        const QString name = shown ? part.id : QString();
        if (part.widget->objectName() != name)
            part.widget->setObjectName(name);
    }
}

// Registers a part for applyIds() and returns it, so the call can be wrapped around a
// construction. The list keeps the pointer and applyIds() uses it unchecked, so a part has to live
// as long as its page. Rows that come and go with the data are therefore named where they are
// bound.
QWidget *AddRepoView::identify(int page, QWidget *widget, const QString &id)
{
    widget->setObjectName(id);
    m_partIds.push_back({page, widget, id});
    return widget;
}

void AddRepoView::definePages()
{
    m_sections->setPageFactory(pathChoicePage, [this] { return buildPathChoice(); });
    m_sections->setPageFactory(blankPage, [this] {
        // Undoes the explicit hide() of the constructor; a widget hidden that way does not appear
        // along with its parent.
        m_blankForm->show();
        return m_blankForm;
    });
    // The states are listed by hand. A new one needs an entry here and a case in buildSection(),
    // or its page has no factory or stays an empty section.
    for (const State state :
         {State::disconnected, State::authorizing, State::installationSelection, State::repoList, State::connecting,
          State::ready, State::deniedCancelled, State::expiredRevoked, State::noRepos, State::writeDenied})
        m_sections->setPageFactory(statePage(state), [this, state] { return buildSection(state); });
}

// The rows only tell the store what was chosen; the page itself changes when the store's signals
// lead to the next render.
QWidget *AddRepoView::buildPathChoice()
{
    QWidget *rows = vexlorColumn(0);
    auto *local =
        new VexlorCompactRow(u"Local project"_s, u"Create a blank cloud project by name."_s, true, true, [this] {
            if (m_store)
                m_store->chooseLocalCreate();
        });
    columnLayout(rows)->addWidget(identify(pathChoicePage, local, u"addRepo.choose.local"_s));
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
    columnLayout(rows)->addWidget(identify(pathChoicePage, github, u"addRepo.choose.github"_s));
    return new VexlorFlatSection(std::nullopt, rows);
}

// Makes a new button on each call, since a widget can have only one parent and several places
// offer this action.
QWidget *AddRepoView::manageAccessButton(int page)
{
    return identify(
        page, vexlorNaturalWidth(new VexlorQuietButton(u"Manage repository access"_s, [this] { openManageAccess(); })),
        u"addRepo.manageAccess"_s);
}

void AddRepoView::openManageAccess()
{
    // Only a web page leaves the app; the store hands over nothing else.
    if (m_store)
        m_store->openManageAccess(m_onOpenURL);
}

// Makes the page of one state. Most cases fill `column` and break, to be wrapped in the section at
// the end; two delete it and return a widget of their own. What depends on the store's current
// data is left to renderPage(), which runs on each update, while this runs when the switcher asks
// for the page.
QWidget *AddRepoView::buildSection(AddRepoFlowState state)
{
    const QPointer<AddRepoStore> store = m_store;
    const int page = statePage(state);
    const auto id = [this, page](QWidget *widget, const QString &name) { return identify(page, widget, name); };
    QWidget *column = vexlorColumn(VexlorSpacing::md);
    QVBoxLayout *layout = columnLayout(column);
    // Turns a member coroutine of the store that takes no arguments into a button action. The
    // pointer is tested at the press, not when the button is made, and data() is needed because
    // QPointer has no ->* operator.
    const auto task = [store](QCoro::Task<> (AddRepoStore::*op)()) {
        return [store, op] {
            if (store)
                runAction((store.data()->*op)());
        };
    };
    // Holds a copy of the handler; if none was given, the buttons that use it do nothing.
    const auto openSettingsGithub = [open = m_onOpenSettingsGithub] {
        if (open)
            open();
    };
    switch (state) {
    case State::disconnected: {
        auto *mark = new GitHubMark;
        mark->setColor(VexlorColorTokens::textOnPrimary);
        layout->addWidget(
            id(new VexlorPrimaryButton(u"Connect GitHub"_s, mark, task(&AddRepoStore::beginGithubAuthorization)),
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
        row->addWidget(id(spinner, u"addRepo.authorizing.progress"_s), 0, Qt::AlignVCenter);
        auto *waiting =
            new VexlorLabel(u"Waiting for GitHub…"_s, VexlorTypography::body, VexlorColorTokens::textSecondary);
        waiting->setAccessibleName(u"Authorizing"_s);
        row->addWidget(id(waiting, u"addRepo.authorizing"_s), 1, Qt::AlignVCenter);
        layout->addWidget(progress);
        // Starts the authorization afresh with the same call as Connect GitHub, for a browser page
        // that was closed or lost.
        layout->addWidget(id(new VexlorPrimaryButton(u"Try again"_s, task(&AddRepoStore::beginGithubAuthorization)),
                             u"addRepo.retryAuthorize"_s));
        layout->addWidget(id(vexlorNaturalWidth(new VexlorQuietButton(u"Cancel"_s,
                                                                      [store] {
                                                                          if (store)
                                                                              store->cancelAuthorization();
                                                                      })),
                             u"addRepo.cancelAuthorize"_s));
        break;
    }
    case State::installationSelection: {
        // The column has no parent yet, so nothing else would delete it.
        delete column;
        // Left empty here and filled by renderInstallations() in the same pass of renderPage()
        // that had the page made.
        m_installationRows = vexlorColumn(0);
        return new VexlorFlatSection(u"Installations"_s, m_installationRows);
    }
    case State::repoList: {
        // The field was made and hidden by the constructor; adding it to the layout gives it this
        // page as its parent.
        m_search->show();
        layout->addWidget(m_search);
        m_repoRows = vexlorColumn(0);
        // The empty result and the manage button go in first, yet end up below the repositories,
        // because placeKeyedRows() puts its rows at index 0 and up.
        columnLayout(m_repoRows)->addWidget(buildSearchEmpty());
        m_repoManage = manageAccessButton(page);
        columnLayout(m_repoRows)->addWidget(m_repoManage);
        layout->addWidget(m_repoRows);
        break;
    }
    case State::connecting: {
        // Made without a text: renderPage() sets the accessible name each time, as it depends on
        // the store.
        m_connecting = new VexlorLoadingState(QString());
        m_connecting->setMaximumHeight(120);
        m_connecting->setMinimumHeight(60);
        layout->addWidget(id(m_connecting, u"addRepo.connecting"_s));
        break;
    }
    case State::ready: {
        m_attachReady = new VexlorLoadingState(u"Repository attached"_s);
        m_attachReady->setMaximumHeight(120);
        m_attachReady->setMinimumHeight(60);
        layout->addWidget(id(m_attachReady, u"addRepo.attachReady"_s));
        m_startBuilding = new VexlorPrimaryButton(u"Start building"_s, [this] {
            // Tested again at the press, since the button's enabled state dates from the last
            // render.
            if (m_store && m_store->connectedWorkspace() && m_onFinished)
                m_onFinished(m_store->connectedWorkspace());
        });
        layout->addWidget(id(m_startBuilding, u"addRepo.startBuilding"_s));
        m_openSettingsForKey = id(vexlorNaturalWidth(new VexlorQuietButton(u"Open Settings"_s, openSettingsGithub)),
                                  u"addRepo.openSettingsForKey"_s);
        layout->addWidget(m_openSettingsForKey);
        break;
    }
    case State::deniedCancelled:
    case State::expiredRevoked: {
        // Each of the two states gets a page of its own from this code, so the label can be fixed
        // here.
        const bool expired = state == State::expiredRevoked;
        layout->addWidget(id(new VexlorPrimaryButton(expired ? u"Reconnect GitHub"_s : u"Try again"_s,
                                                     [store] {
                                                         // The state is read when the action runs.
                                                         if (!store)
                                                             return;
                                                         if (store->flowState() == State::expiredRevoked)
                                                             runAction(store->reconnectGithub());
                                                         else
                                                             runAction(store->beginGithubAuthorization());
                                                     }),
                             u"addRepo.retryAuthorize"_s));
        layout->addWidget(
            vexlorNaturalWidth(new VexlorQuietButton(u"GitHub connection in Settings"_s, openSettingsGithub)));
        break;
    }
    case State::noRepos: {
        auto *hint = new VexlorLabel(u"No repositories granted to this GitHub installation yet."_s,
                                     VexlorTypography::body, VexlorColorTokens::textSecondary);
        layout->addWidget(id(hint, u"addRepo.noReposHint"_s));
        m_noReposManage = manageAccessButton(page);
        layout->addWidget(m_noReposManage);
        layout->addWidget(
            id(new VexlorPrimaryButton(u"Refresh"_s, task(&AddRepoStore::resetSearch)), u"addRepo.refreshRepos"_s));
        layout->addWidget(
            id(vexlorNaturalWidth(new VexlorQuietButton(u"GitHub connection in Settings"_s, openSettingsGithub)),
               u"addRepo.openSettingsGithub"_s));
        break;
    }
    case State::writeDenied: {
        auto *empty =
            new VexlorEmptyState(vexlor::headline(State::writeDenied), vexlor::message(State::writeDenied),
                                 u"Choose another repository"_s, task(&AddRepoStore::clearSearch), std::nullopt, {});
        // In a column of its own, as tall as it needs at the width it gets.
        delete column;
        QWidget *holder = vexlorColumn(0);
        columnLayout(holder)->addWidget(id(empty, u"addRepo.writeDenied"_s));
        return holder;
    }
    }
    return new VexlorFlatSection(std::nullopt, column);
}

// Makes the part shown in place of repositories. Its texts start empty because renderRows()
// chooses them on every pass, depending on whether a search is active. The search field has to
// exist already, as the clear button hands its focus there.
QWidget *AddRepoView::buildSearchEmpty()
{
    const int page = statePage(State::repoList);
    m_searchEmpty = vexlorColumn(VexlorSpacing::md, {0, VexlorSpacing::md, 0, VexlorSpacing::md});
    QVBoxLayout *layout = columnLayout(m_searchEmpty);
    m_searchEmptyTitle = new VexlorLabel(QString(), VexlorTypography::button, VexlorColorTokens::textPrimary);
    layout->addWidget(m_searchEmptyTitle);
    m_searchEmptyMessage = new VexlorLabel(QString(), VexlorTypography::body, VexlorColorTokens::textSecondary);
    layout->addWidget(m_searchEmptyMessage);
    m_clearSearch = identify(page,
                             vexlorNaturalWidth(new VexlorQuietButton(u"Clear search"_s,
                                                                      [store = QPointer(m_store)] {
                                                                          if (store)
                                                                              runAction(store->clearSearch());
                                                                      })),
                             u"addRepo.clearSearch"_s);
    layout->addWidget(m_clearSearch);
    // Pressed, it goes with the empty result it sits in: the keyboard is back in the search field.
    setVexlorReplacement(m_clearSearch, m_search->lineEdit());
    m_searchEmptyManage = manageAccessButton(page);
    layout->addWidget(m_searchEmptyManage);
    return identify(page, m_searchEmpty, u"addRepo.searchEmpty"_s);
}

// Index i means the same installation in the keys and in the store's list, because uniqueKeys()
// keeps length and order.
void AddRepoView::renderInstallations()
{
    const auto &installations = m_store->installations();
    QStringList ids;
    for (const auto &installation : installations)
        ids << installation.id;
    const QStringList keys = uniqueKeys(ids);
    placeKeyedRows(
        columnLayout(m_installationRows), m_installationRowsByKey, keys,
        [&](qsizetype i) {
            // The row takes a copy of the id, since it outlives this pass and the list may be
            // replaced. It holds the real id and not the key: ids 7 and 7 give keys 7 and 7#2, but
            // both rows select 7. The title is set by the bind step right after.
            return new VexlorCompactRow(QString(), std::nullopt, true, false,
                                        [store = QPointer(m_store), id = installations[std::size_t(i)].id] {
                                            if (store)
                                                runAction(store->selectInstallation(id));
                                        });
        },
        [&](VexlorCompactRow *row, qsizetype i) {
            const auto &installation = installations[std::size_t(i)];
            row->setTitle(installation.title);
            row->setSubtitle(installation.subtitle);
            // Worked out on every pass because a kept row can change place. Of three rows, 0 and 1
            // get a divider and 2 does not, as 2 + 1 < 3 is false.
            row->setShowsDivider(std::size_t(i) + 1 < installations.size());
            row->setObjectName(u"addRepo.installation."_s + installation.id);
        });
}

void AddRepoView::renderRows()
{
    const auto &repos = m_store->repos();
    const bool hasManage = m_store->manageAccessURL().has_value();
    // A row's star is part of what it was made with, so a repository that becomes (or stops being)
    // the suggestion gets a row of its own.
    QStringList rowKeys;
    // The prefix makes the suggestion part of the key: when repository 12 becomes the suggestion,
    // repo:12 turns into suggested:12, so the old row is deleted and one with a star is made.
    for (const AddRepoRepoModel &repo : repos)
        rowKeys << (m_store->isSuggestedRepo(repo) ? u"suggested:"_s : u"repo:"_s) + repo.id;
    const QStringList keys = uniqueKeys(rowKeys);
    placeKeyedRows(
        columnLayout(m_repoRows), m_repoRowsByKey, keys,
        [&](qsizetype i) {
            const AddRepoRepoModel &repo = repos[std::size_t(i)];
            VexlorCompactRow::Options options;
            options.showsChevron = true;
            if (m_store->isSuggestedRepo(repo))
                options.trailing =
                    vexlorSymbolView(u"star.fill"_s, VexlorTypography::subheadline, VexlorColorTokens::textPrimary);
            return new VexlorCompactRow(QString(), options, [store = QPointer(m_store), id = repo.id] {
                if (store)
                    runAction(store->attachRepository(id));
            });
        },
        [&](VexlorCompactRow *row, qsizetype i) {
            const AddRepoRepoModel &repo = repos[std::size_t(i)];
            const bool suggested = m_store->isSuggestedRepo(repo);
            row->setTitle(repo.title);
            // The star is only a picture, so the suggestion is also put into words, both in the
            // subtitle and in the value read to a screen reader; the value is emptied for all
            // other rows.
            row->setSubtitle(suggested ? u"Suggested · "_s + repo.subtitle : repo.subtitle);
            row->setShowsDivider(std::size_t(i) + 1 < repos.size());
            setVexlorAccessibleValue(row, suggested ? u"Suggested"_s : QString());
            row->setObjectName(u"addRepo.repo."_s + repo.id);
        });

    // An empty list has two meanings: the search matched nothing, or there is nothing to list at
    // all. Only the first can be helped by clearing the search, so only then is that button shown.
    const bool searching = m_store->hasSearchQuery();
    m_searchEmpty->setVisible(repos.empty());
    m_searchEmptyTitle->setText(searching ? u"No matching repositories"_s : u"No repositories available"_s);
    m_searchEmptyMessage->setText(
        searching ? u"Try another name, clear search, or use Manage repository access to grant more repos."_s
                  : u"Use Manage repository access to grant repos on GitHub, then refresh."_s);
    m_clearSearch->setVisible(searching);
    m_searchEmptyManage->setVisible(hasManage);
    // Without a link to manage access in the store, the buttons for it are hidden rather than left
    // without effect.
    m_repoManage->setVisible(hasManage);
}

} // namespace vexlor

#include "moc_AddRepoView.cpp"
