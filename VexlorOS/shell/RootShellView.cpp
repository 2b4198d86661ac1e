#include "VexlorOS/shell/RootShellView.h"

#include "VexlorOS/design/widgets/VexlorFocusHandoff.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/inbox/AgentsInboxStore.h"
#include "VexlorOS/inbox/SessionStartCoordinator.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/screen_context/DetachedAction.h"
#include "VexlorOS/screen_context/SessionChrome.h"
#include "VexlorOS/shell/ShellLogging.h"
#include "VexlorOS/shell/SidebarHost.h"
#include "VexlorOS/shell/StartPane.h"
#include "VexlorOS/shell/WindowToolbar.h"

#include <QApplication>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// The split between the sidebar and the detail pane. The shell tells its divider how wide the
// sidebar may become and hears where a drag left it.
class Splitter : public QSplitter {
public:
    using QSplitter::QSplitter;

    // Adds a pane after the others. QSplitter puts each widget it takes in under its others, so that
    // its handles stay on top; readers go through a window's parts in that order and would read the
    // detail pane before the sidebar. The panes do not overlap: stacked in the split's order again,
    // nothing draws otherwise.
    void addPane(QWidget *pane)
    {
        addWidget(pane);
        for (int i = count(); i-- > 0;)
            widget(i)->lower();
    }

    std::function<int()> widestSidebar;
    // Where a drag left the sidebar, and the width the pointer asked for (beyond the limits when it
    // was pushed against one).
    std::function<void(int width, int asked)> sidebarSettled;
    std::function<void()> resized;

protected:
    QSplitterHandle *createHandle() override;
    void resizeEvent(QResizeEvent *event) override
    {
        QSplitter::resizeEvent(event);
        if (resized)
            resized();
    }
};

// The divider's grab area: 8 points centred over the 1-point line, lying over the sidebar's and the
// detail pane's edges and taking their mouse presses there. It resizes the sidebar only once a drag
// has moved 10 points, so a click or a tremble never changes the width. Between drags the sidebar
// keeps its width whatever the window does; only a drag moves it, within its limits and never so far
// that the detail pane would fall below its least size: the window keeps its size.
class DividerGrab : public QWidget {
public:
    static constexpr int grabWidth = 8;
    static constexpr int dragThreshold = 10;

    DividerGrab(QSplitterHandle *line, QSplitter *splitter) : QWidget(splitter), m_line(line)
    {
        setObjectName(u"shell.divider"_s);
        // Only the pointer drags it: readers go from the sidebar to the screen beside it.
        setProperty("vexlorAccessibleKind", u"hidden"_s);
        setCursor(Qt::SplitHCursor);
        setAttribute(Qt::WA_NoSystemBackground);
        connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, qOverload<>(&QWidget::update));
    }

    // Centred over the split, above both neighbours: the line on the sidebar's last column just
    // left of the middle.
    void follow()
    {
        const QRect split = m_line->geometry();
        setGeometry(split.left() - grabWidth / 2, split.top(), grabWidth, split.height());
        setVisible(m_line->isVisibleTo(parentWidget()));
        raise();
    }

    // Where the line lies in the grab area.
    static QRect lineIn(const QRect &grab) { return {grab.left() + grabWidth / 2 - 1, grab.top(), 1, grab.height()}; }

    // Where the drag would put the divider: the sidebar's width when the press began plus the
    // distance moved, once it is at least the threshold.
    std::function<void(int position)> moveTo;

protected:
    // A 1-point line in the separator colour at half its opacity, drawn over the sidebar's edge.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor line = VexlorTheme::instance().color(VexlorColorTokens::separator);
        line.setAlphaF(line.alphaF() * 0.5);
        painter.fillRect(lineIn(rect()), line);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        m_origin = event->globalPosition().toPoint().x();
        m_startPosition = m_line->x();
        m_dragging = false;
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        const int dx = event->globalPosition().toPoint().x() - m_origin;
        if (!m_dragging && std::abs(dx) < dragThreshold)
            return;
        if (!m_dragging) {
            if (QWidget *sidebar = splitter()->widget(0)) {
                sidebar->setMinimumWidth(RootShellView::minimumSidebarWidth);
                sidebar->setMaximumWidth(splitter()->widestSidebar ? splitter()->widestSidebar()
                                                                   : RootShellView::maximumSidebarWidth);
            }
        }
        m_dragging = true;
        m_asked = m_startPosition + dx;
        moveTo(m_asked);
    }
    void mouseReleaseEvent(QMouseEvent *) override
    {
        if (std::exchange(m_dragging, false))
            if (QWidget *sidebar = splitter()->widget(0)) {
                sidebar->setFixedWidth(sidebar->width());
                if (splitter()->sidebarSettled)
                    splitter()->sidebarSettled(sidebar->width(), m_asked);
            }
    }

private:
    Splitter *splitter() const { return static_cast<Splitter *>(parentWidget()); }

    QSplitterHandle *m_line;
    int m_origin = 0;
    int m_startPosition = 0;
    int m_asked = 0;
    bool m_dragging = false;
};

// The divider in the layout: no column of its own, only where the split lies. The line and the
// grab area over it follow it wherever the split puts it.
class DividerHandle : public QSplitterHandle {
public:
    DividerHandle(Qt::Orientation orientation, QSplitter *parent)
        : QSplitterHandle(orientation, parent), m_grab(new DividerGrab(this, parent))
    {
        m_grab->moveTo = [this](int position) { moveSplitter(position); };
        m_grab->hide();
        // No column of its own, nothing a reader reads (the grab over it is the pointer's).
        setProperty("vexlorAccessibleKind", u"hidden"_s);
    }
    ~DividerHandle() override { delete m_grab.data(); }

protected:
    void paintEvent(QPaintEvent *) override {}
    // The handle stays without width: the splitter would otherwise widen a thin handle with margins
    // of its own and mask it, and the grab area is ours.
    void resizeEvent(QResizeEvent *event) override { QWidget::resizeEvent(event); }
    bool event(QEvent *event) override
    {
        const bool handled = QSplitterHandle::event(event);
        const QEvent::Type type = event->type();
        if (m_grab && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide))
            m_grab->follow();
        return handled;
    }

private:
    QPointer<DividerGrab> m_grab;
};

// The widget of a page that carries its screen id: the page itself or, for a slot or a screen that
// wraps its view, the first widget inside that has one; the page when none has.
QWidget *screenWidgetOf(const QWidget *page)
{
    // Only a screen id itself counts: a wrapper may carry a name made from one ("S-….screen").
    const auto isScreenId = [](const QWidget *widget) {
        return fromRaw<AppScreenID>(widget->objectName()).has_value();
    };
    if (isScreenId(page))
        return const_cast<QWidget *>(page);
    for (QWidget *child : page->findChildren<QWidget *>())
        if (isScreenId(child))
            return child;
    return const_cast<QWidget *>(page);
}

QSplitterHandle *Splitter::createHandle()
{
    return new DividerHandle(orientation(), this);
}

} // namespace

RootShellView::RootShellView(ShellComposition *composition, QWidget *parent)
    : QWidget(parent), m_composition(composition), m_chrome(new SessionChrome(this))
{
    setObjectName(u"shell"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_rootStack = new QStackedWidget(this);
    outer->addWidget(m_rootStack);

    m_main = new QWidget(m_rootStack);
    m_main->setObjectName(u"S-WORKSPACES"_s);
    auto *mainLayout = new QVBoxLayout(m_main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    m_toolbar = new WindowToolbar(
        m_chrome, [this] { setSidebarVisible(!sidebarVisible()); },
        [composition](ContextStore *store, std::function<void()> open) {
            return composition->makeContextRing(store, std::move(open));
        },
        m_main);
    m_toolbar->setShowsSampleDataNotice(composition->runsOnSampleData());
    m_toolbar->setBackAction([composition] { composition->navigation()->pop(); });
    // Back is the window's, not a key its focused control may keep: buttons take the arrow keys and
    // a field moves its caret with them, so a key handler here would see Alt+Left only where nothing
    // has the focus. A window shortcut is offered the key before the focused control is.
    new QShortcut(
        QKeySequence::Back, this, [composition] { composition->navigation()->pop(); }, Qt::WindowShortcut);
    mainLayout->addWidget(m_toolbar);
    auto *splitter = new Splitter(Qt::Horizontal, m_main);
    splitter->widestSidebar = [this] { return widestSidebarThatFits(); };
    splitter->sidebarSettled = [this](int width, int asked) {
        // A drag pushed against the room a narrow window leaves ended short of what the user asked
        // for: it widens no further than that room, but it never narrows the width the user gave the
        // sidebar, which comes back once the window holds it. Any other drag sets the width.
        const bool heldByWindow = asked > width && width >= widestSidebarThatFits();
        m_sidebarWidth = heldByWindow ? std::max(m_sidebarWidth, width) : width;
        m_sidebarShownWidth = width;
        followChosenWidth();
    };
    splitter->resized = [this] { takeKeptSidebarWidth(); };
    m_splitter = splitter;
    m_splitter->setObjectName(u"shell.splitter"_s);
    m_splitter->setChildrenCollapsible(false);
    // The divider takes no room of the window: its line lies over the sidebar's edge.
    m_splitter->setHandleWidth(0);
    SidebarHostActions actions;
    actions.onOpenSession = [this](const QString &id, std::optional<QString> ws) { openSession(id, std::move(ws)); };
    actions.onNewAgent = [this] { newAgent(); };
    actions.onNewProject = [this](const QString &id) { newProject(id); };
    actions.onAutomations = [this] { openAutomations(); };
    actions.onSettings = [this] { openSettings(); };
    actions.onAddProject = [this] { openAddProject(); };
    actions.onDeselectSession = [this] { newAgent(); };
    actions.onProjectSettings = [this](const QString &id, const QString &name) { openProjectSettings(id, name); };
    actions.onProjectAutomations = [composition](const QString &id) {
        composition->navigation()->setPath({AppRoute::Automations{id}});
    };
    m_sidebar = new SidebarHost(composition->workspacesStore(), composition->streamCoordinator(),
                                composition->sessionStarter()->makeInboxStore(AgentsInboxScope::allRepos()),
                                std::move(actions), m_splitter);
    m_sidebar->setFixedWidth(m_sidebarWidth);
    m_detail = new QStackedWidget(m_splitter);
    m_detail->setObjectName(u"shell.detail"_s);
    splitter->addPane(m_sidebar);
    splitter->addPane(m_detail);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({defaultSidebarWidth, 820});
    mainLayout->addWidget(m_splitter, 1);
    m_rootStack->addWidget(m_main);

    AppNavigationController *navigation = composition->navigation();
    connect(navigation, &AppNavigationController::pathChanged, this, &RootShellView::followPath);
    connect(navigation, &AppNavigationController::rootChanged, this, &RootShellView::syncRoot);
    connect(navigation, &AppNavigationController::sessionDeselectTickChanged, this, [this] {
        setSelectedSession(std::nullopt);
        m_chrome->reset();
    });
    rebuildDetailRoot();
    syncRoot();
    // Declared rather than gathered from the screens' own least sizes, which differ from screen to
    // screen: the window would grow each time one that needs more comes up.
    followChosenWidth();
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this](VexlorTheme::Aspects aspects) {
        if (aspects.testFlag(VexlorTheme::Aspect::textScale)) {
            followChosenWidth();
            // The least detail pane grew or shrank: the sidebar shown beside it follows.
            takeKeptSidebarWidth();
        }
    });
}

QSize RootShellView::leastDetail()
{
    const double scale = std::max(1.0, VexlorTheme::instance().textScale());
    const auto scaled = [scale](int points) { return int(std::ceil(points * scale)); };
    return {scaled(leastDetailSize.width()), scaled(leastDetailSize.height())};
}

QSize RootShellView::declaredMinimum() const
{
    const QSize detail = leastDetail();
    // Key onboarding stands alone in the window: no toolbar over it, no sidebar beside it.
    if (m_composition->navigation()->root().is<AppRoute::KeyOnboard>())
        return detail;
    // The sidebar counts at its least: a window narrower than its width beside the detail pane shows
    // it narrower, so half of a laptop's screen holds both.
    const int sidebar = m_sidebarWanted ? minimumSidebarWidth : 0;
    return {sidebar + detail.width(), WindowToolbar::rowHeight + detail.height()};
}

int RootShellView::widestSidebarThatFits() const
{
    const int room = m_splitter->width() - leastDetail().width();
    return std::clamp(room, minimumSidebarWidth, maximumSidebarWidth);
}

void RootShellView::followChosenWidth()
{
    setMinimumSize(declaredMinimum());
}

void RootShellView::takeKeptSidebarWidth()
{
    if (!m_sidebarWanted || m_sidebarAnimation || !m_splitter->isVisible())
        return;
    // The window's minimum counts the sidebar at its least, so it never follows this width: the
    // window can always be narrowed again to where it was.
    const int shown = std::min(m_sidebarWidth, widestSidebarThatFits());
    if (shown == m_sidebarShownWidth && m_sidebar->width() == shown)
        return;
    m_sidebarShownWidth = shown;
    m_sidebar->setFixedWidth(shown);
    m_splitter->setSizes({shown, std::max(0, m_splitter->width() - shown)});
}

RootShellView::~RootShellView()
{
    delete m_settingsSheet.data();
    delete m_addProjectSheet.data();
}

StartPane *RootShellView::startPane() const
{
    return qobject_cast<StartPane *>(m_detailRoot);
}

bool RootShellView::sidebarVisible() const
{
    return m_sidebarWanted;
}

void RootShellView::setSidebarVisible(bool visible)
{
    if (visible == m_sidebarWanted)
        return;
    m_sidebarWanted = visible;
    m_toolbar->setSidebarVisible(visible);
    const int total = m_splitter->width();
    // Shown again in a window narrowed meanwhile, the sidebar takes what fits beside the detail
    // pane rather than widening the window. Below its own least width it cannot go: a window
    // narrower than that widens just enough. The width the user gave it stays kept: it has that
    // width again once the window holds it.
    if (visible)
        m_sidebarShownWidth =
            m_splitter->isVisible() ? std::min(m_sidebarWidth, widestSidebarThatFits()) : m_sidebarWidth;
    int from = 0;
    if (m_sidebarAnimation) {
        // Turned back midway: go on from where the width is now.
        from = m_sidebar->width();
        m_sidebarAnimation->stop();
        delete m_sidebarAnimation.data();
    } else if (!visible) {
        from = m_sidebar->width();
    }
    followChosenWidth();
    const int to = visible ? m_sidebarShownWidth : 0;
    // The width passes from nothing to the sidebar's own on its way in and out.
    m_sidebar->setMinimumWidth(0);
    m_sidebar->setMaximumWidth(std::max(from, m_sidebarShownWidth));
    m_sidebar->setVisible(true);
    const auto finish = [this, total] {
        m_sidebar->setFixedWidth(m_sidebarShownWidth);
        if (m_sidebarWanted) {
            m_splitter->setSizes({m_sidebarShownWidth, std::max(0, total - m_sidebarShownWidth)});
            takeKeptSidebarWidth();
        } else {
            m_sidebar->setVisible(false);
        }
    };
    m_sidebarAnimation = vexlorAnimate(this, from, to, sidebarAnimation, [this, total](double width) {
        const int w = int(std::lround(width));
        m_splitter->setSizes({w, std::max(0, total - w)});
    });
    if (m_sidebarAnimation)
        connect(m_sidebarAnimation, &QAbstractAnimation::finished, this, finish);
    else
        finish();
}

bool RootShellView::focusNextPrevChild(bool next)
{
    // A control disabled or hidden under the focus (Stop turning into a disabled Send, a removed
    // attachment) hands it on inside its screen, not to the window's next control (the sidebar's).
    if (vexlorCarryFocusOn(this))
        return true;
    // A pushed screen with no other control that can take it (Context while it compacts): its Back,
    // which shows with it.
    QWidget *focus = window()->focusWidget();
    QWidget *top = m_pageRoutes.empty() ? nullptr : m_detail->currentWidget();
    QWidget *back = m_toolbar->backButton();
    if (focus && top && top->isAncestorOf(focus) && (!focus->isEnabled() || !focus->isVisible()) && back->isVisible() &&
        back->isEnabled()) {
        back->setFocus(vexlorFocusReason(back, vexlorKeyboardInUse()));
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void RootShellView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_started)
        start();
}

void RootShellView::start()
{
    if (m_started)
        return;
    m_started = true;
    m_composition->applyModelKeyRoute();
    m_composition->sessionStarter()->resumeLocalSessions();
    connect(m_composition, &ShellComposition::sessionArchived, this, &RootShellView::newAgent);
    connect(m_composition, &ShellComposition::addRepoRequested, this, &RootShellView::openAddProject);
    m_composition->takeAddRepoRequests();
    followPath();
    // The window opens where the screen shown names (the start pane's prompt), not on the window's
    // first control, where Qt would put the focus as the window comes up.
    QWidget *focus = vexlorWindowFocus(this);
    if (!focus || !isAncestorOf(focus))
        vexlorFocusFirstControl(m_rootStack->currentWidget() == m_main ? m_detail->currentWidget()
                                                                       : m_rootStack->currentWidget());
}

void RootShellView::followPath()
{
    if (m_following)
        return;
    m_following = true;
    AppNavigationController *navigation = m_composition->navigation();
    // Each write shortens the path, so this ends.
    for (;;) {
        const ShellRouteStep step = routeNavigation(navigation->path(), m_state);
        applyState(step.state);
        if (!step.newPath)
            break;
        navigation->setPath(*step.newPath);
    }
    m_following = false;
    syncPages();
}

void RootShellView::applyState(ShellRouteState next)
{
    const bool selectionChanged = next.selectedSessionId != m_state.selectedSessionId;
    m_state = std::move(next);
    if (selectionChanged) {
        // Before the toolbar lets go of the conversation's controls: a focus on one of them (the
        // actions that archived it) goes to the screen that takes the conversation's place, not on
        // through the window to the sidebar.
        const VexlorFocusHandoff handoff(m_detailRoot, m_toolbar->sessionControls());
        if (!m_state.selectedSessionId)
            m_chrome->reset();
        m_sidebar->setSelectedSessionId(m_state.selectedSessionId);
        rebuildDetailRoot(handoff);
    }
    syncSheets();
}

void RootShellView::setSelectedSession(std::optional<QString> sessionId)
{
    ShellRouteState next = m_state;
    next.selectedSessionId = std::move(sessionId);
    applyState(std::move(next));
}

void RootShellView::rebuildDetailRoot()
{
    rebuildDetailRoot(VexlorFocusHandoff(m_detailRoot, m_toolbar->sessionControls()));
}

void RootShellView::rebuildDetailRoot(const VexlorFocusHandoff &handoff)
{
    QWidget *root = nullptr;
    if (m_state.selectedSessionId) {
        root = m_composition->destination(AppRoute::Conversation{*m_state.selectedSessionId}, {m_chrome});
    } else {
        const QPointer<RootShellView> self(this);
        ShellComposition *composition = m_composition;
        auto *pane = new StartPane(
            composition->workspacesStore(), composition->sessionStarter(), std::nullopt, m_startWsId,
            [self](const QString &sessionId, const QString &workspaceId) {
                if (self)
                    self->startPaneStarted(sessionId, workspaceId);
            },
            [composition](const QString &id, std::optional<QString> repo,
                          std::function<void(std::optional<WorkspaceRowModel>)> done) {
                return composition->makeAttachRepoView(id, std::move(repo), std::move(done));
            });
        if (QWidget *composer = composition->makeComposerView(pane->composer())) {
            pane->composerSlot()->layout()->addWidget(composer);
            // Arriving on the pane (after onboarding, say), the user types the first prompt.
            setVexlorFirstControl(pane, composer->findChild<QWidget *>(u"composer.prompt"_s));
        }
        root = pane;
    }
    // The first send from the start pane opens the conversation: the user goes on typing in its
    // prompt field, not on whatever follows the pane in the window's Tab order (the handoff was
    // made before the pane went).
    if (m_detailRoot) {
        m_detail->removeWidget(m_detailRoot);
        m_detailRoot->deleteLater();
    }
    m_detailRoot = root;
    m_detail->insertWidget(0, root);
    if (m_pageRoutes.empty()) {
        m_detail->setCurrentIndex(0);
        handoff.to(root);
    }
}

void RootShellView::syncPages()
{
    const AppRoutePath &path = m_composition->navigation()->path();
    QWidget *shown = m_detail->currentWidget();
    size_t keep = 0;
    while (keep < path.size() && keep < m_pageRoutes.size() && path[keep] == m_pageRoutes[keep])
        ++keep;
    // A screen pushed over the one shown takes the focus from it or from the toolbar (the context
    // ring, the conversation's actions: outside the detail pane, and hidden under the pushed
    // screen's title), and gives it back there when it goes. A screen that goes hands the focus
    // on when it held it, or the toolbar's Back did.
    if (keep == m_pageRoutes.size() && keep == path.size()) {
        syncToolbar();
        return;
    }
    const bool pushes = keep == m_pageRoutes.size();
    const VexlorFocusHandoff handoff(shown, pushes ? static_cast<QWidget *>(m_toolbar) : m_toolbar->backButton());
    while (m_pageRoutes.size() > keep) {
        QWidget *page = m_detail->widget(int(m_pageRoutes.size()));
        m_detail->removeWidget(page);
        page->deleteLater();
        m_pageRoutes.pop_back();
    }
    for (size_t index = keep; index < path.size(); ++index) {
        m_detail->addWidget(m_composition->destination(path[index], {m_chrome}));
        m_pageRoutes.push_back(path[index]);
    }
    m_detail->setCurrentIndex(m_detail->count() - 1);
    // The toolbar first: the control the focus goes back to may be one it shows again.
    syncToolbar();
    QWidget *now = m_detail->currentWidget();
    if (now != shown) {
        if (m_detail->indexOf(shown) >= 0) {
            // Pushed over: the control that opened the new screen gets the focus back with Back.
            handoff.covers(shown);
            QWidget *back = m_toolbar->backButton();
            if (handoff.heldFocus() && vexlorOpensOnWayBack(screenWidgetOf(now)) && back->isVisible())
                back->setFocus(vexlorFocusReason(back, vexlorKeyboardInUse()));
            else
                handoff.to(now);
        } else {
            handoff.back(now);
        }
    }
}

void RootShellView::syncToolbar()
{
    disconnect(m_screenTitleFollow);
    m_toolbar->setBackShown(!m_pageRoutes.empty());
    if (m_pageRoutes.empty()) {
        m_toolbar->setScreenTitle(std::nullopt);
        return;
    }
    QWidget *top = m_detail->widget(m_detail->count() - 1);
    const std::optional<QString> title = pushedTitleOf(m_pageRoutes.back(), top);
    m_toolbar->setScreenTitle(title);
    // A screen may name itself once it has loaded (a subagent) or follow its data (a renamed
    // project).
    if (title)
        m_screenTitleFollow = connect(screenWidgetOf(top), &QWidget::windowTitleChanged, m_toolbar,
                                      [toolbar = m_toolbar](const QString &title) { toolbar->setScreenTitle(title); });
}

void RootShellView::syncRoot()
{
    const bool onboarding = m_composition->navigation()->root().is<AppRoute::KeyOnboard>();
    // Once the key is accepted the user goes on in the detail (the start pane's prompt), not at the
    // window's first control, where Qt would put the focus the onboarding screen held.
    const VexlorFocusHandoff handoff(onboarding ? nullptr : m_keyOnboard);
    if (onboarding && !m_keyOnboard) {
        m_keyOnboard = m_composition->destination(AppRoute::KeyOnboard{}, {});
        m_rootStack->addWidget(m_keyOnboard);
    }
    if (!onboarding && m_keyOnboard) {
        m_rootStack->removeWidget(m_keyOnboard);
        m_keyOnboard->deleteLater();
        m_keyOnboard = nullptr;
    }
    m_rootStack->setCurrentWidget(onboarding ? m_keyOnboard : m_main);
    followChosenWidth();
    if (!onboarding)
        handoff.to(m_detail->currentWidget());
}

VexlorSheet *RootShellView::makeSheet(const QString &title, QWidget *content, std::function<void()> onClose)
{
    auto *sheet = new VexlorSheet(title, content, window());
    sheet->setFrame({VexlorSheet::defaultWidth, VexlorSheet::defaultHeight}, VexlorSheet::Sizing::fixed);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [onClose = std::move(onClose)] { onClose(); });
    sheet->open();
    return sheet;
}

void RootShellView::syncSheets()
{
    if (!m_state.showSettings && m_settingsSheet)
        m_settingsSheet->close();
    if (!m_state.showAddProject && m_addProjectSheet)
        m_addProjectSheet->close();
    if (m_state.showSettings && !m_settingsSheet) {
        m_settingsSheet =
            makeSheet(u"Settings"_s, m_composition->destination(AppRoute::Settings{}, {m_chrome}), [this] {
                m_settingsSheet = nullptr;
                if (m_state.showSettings) {
                    ShellRouteState next = m_state;
                    next.showSettings = false;
                    applyState(next);
                }
            });
    }
    if (m_state.showAddProject && !m_addProjectSheet) {
        const QPointer<RootShellView> self(this);
        QWidget *content = m_composition->makeAddProjectView(
            m_state.addRepoDL.value_or(AddRepoDL{}), [self](std::optional<WorkspaceRowModel> row) {
                if (!self)
                    return;
                ShellRouteState next = self->m_state;
                next.showAddProject = false;
                next.addRepoDL.reset();
                next.selectedSessionId.reset();
                if (row)
                    self->m_startWsId = row->id;
                self->applyState(next);
                self->rebuildDetailRoot();
                self->m_composition->navigation()->setPath({});
                if (WorkspacesStore *store = self->m_composition->workspacesStore())
                    runAction(store->load(true), lcShell(), "reload projects");
            });
        m_addProjectSheet = makeSheet(u"Add a Project"_s, content, [this] {
            m_addProjectSheet = nullptr;
            if (m_state.showAddProject) {
                ShellRouteState next = m_state;
                next.showAddProject = false;
                next.addRepoDL.reset();
                applyState(next);
            }
        });
    }
}

QString RootShellView::screenIdOf(const QWidget *page)
{
    return screenWidgetOf(page)->objectName();
}

std::optional<QString> RootShellView::pushedTitleOf(const AppRoute &route, const QWidget *page)
{
    if (route.is<AppRoute::Conversation>())
        return std::nullopt;
    return screenWidgetOf(page)->windowTitle();
}

QString RootShellView::topScreenID() const
{
    if (m_composition->navigation()->root().is<AppRoute::KeyOnboard>())
        return toRaw(AppScreenID::keyOnboard);
    if (m_addProjectSheet)
        return toRaw(AppScreenID::addRepo);
    if (m_settingsSheet)
        return toRaw(AppScreenID::settings);
    if (!m_pageRoutes.empty())
        return screenIdOf(m_detail->widget(m_detail->count() - 1));
    if (m_state.selectedSessionId)
        return screenIdOf(m_detailRoot);
    return m_main->objectName();
}

void RootShellView::openSession(const QString &sessionId, std::optional<QString> workspaceId)
{
    if (workspaceId)
        m_startWsId = workspaceId;
    setSelectedSession(sessionId);
    m_composition->navigation()->setPath({});
}

void RootShellView::newAgent()
{
    setSelectedSession(std::nullopt);
    m_composition->navigation()->setPath({});
}

void RootShellView::newProject(const QString &workspaceId)
{
    const bool rebuild = m_startWsId != workspaceId && !m_state.selectedSessionId;
    m_startWsId = workspaceId;
    setSelectedSession(std::nullopt);
    if (rebuild)
        rebuildDetailRoot();
    m_composition->navigation()->setPath({});
}

void RootShellView::openAutomations()
{
    m_composition->navigation()->setPath({AppRoute::Automations{}});
}

void RootShellView::openSettings()
{
    applyState(showingSettings(m_state));
}

void RootShellView::openAddProject()
{
    applyState(showingAddProject(m_state));
}

void RootShellView::openProjectSettings(const QString &workspaceId, const QString &displayName)
{
    m_composition->navigation()->setPath({AppRoute::ProjectSettings{workspaceId, displayName}});
}

void RootShellView::startPaneStarted(const QString &sessionId, const QString &workspaceId)
{
    m_startWsId = workspaceId;
    setSelectedSession(sessionId);
    m_composition->navigation()->setPath({});
}

void RootShellView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::BackButton) {
        m_composition->navigation()->pop();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace vexlor

#include "moc_RootShellView.cpp"
