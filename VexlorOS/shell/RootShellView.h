#pragma once

// moc needs nothing from the model headers and cannot read their macros.
#ifndef Q_MOC_RUN
#include "VexlorOS/shell/ShellRouting.h"
#endif

#include "VexlorOS/design/VexlorMotion.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class QSplitter;
class QStackedWidget;

namespace vexlor {

class SessionChrome;
class SidebarHost;
class StartPane;
class VexlorFocusHandoff;
class WindowToolbar;
class VexlorSheet;

// The window's root: key onboarding alone while the navigation root is key onboarding; otherwise
// the toolbar row above a resizable sidebar and the detail pane. The detail pane shows the open
// conversation or the start pane, with the routes of the navigation path pushed over it; the routes
// that belong to the window frame become its own state (the selected session, two sheets).
class RootShellView : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumSidebarWidth = 220;
    static constexpr int maximumSidebarWidth = 420;
    static constexpr int defaultSidebarWidth = 280;
    // The divider's line, drawn over the sidebar's trailing edge: it takes no room of its own. Its
    // grab area lies over the neighbours.
    static constexpr int dividerWidth = 1;
    // The least detail pane at text scale 1, in points: every screen's content fits in it (a longer
    // content scrolls). Larger text scales it.
    static constexpr QSize leastDetailSize{360, 320};

    // The least detail pane at the current text size.
    static QSize leastDetail();
    // The window's minimum for what the user chose to show, at the current text size: the toolbar
    // over the least detail pane, beside the sidebar at its least width while it is shown; key
    // onboarding, alone in the window, needs the least detail pane only.
    // Declared rather than gathered from the screens' own least sizes, which differ from screen to
    // screen, so every screen fits in it and the window never grows by itself. The user's own
    // actions keep it within the window's size: a drag of the divider stops where the detail pane
    // would fall below its least size, and in a window narrower than the sidebar's width beside the
    // least detail pane the sidebar is shown narrower, until the window holds the width the user
    // gave it again.
    QSize declaredMinimum() const;
    // Showing and hiding the sidebar: ease in and out over 0.15 s (at once under reduce motion).
    static constexpr VexlorAnimation sidebarAnimation{VexlorMotion::easeInOut, 150};

    explicit RootShellView(ShellComposition *composition, QWidget *parent = nullptr);
    ~RootShellView() override;

    const ShellRouteState &routeState() const { return m_state; }
    const std::optional<QString> &startWorkspaceId() const { return m_startWsId; }
    SessionChrome *sessionChrome() const { return m_chrome; }
    WindowToolbar *toolbar() const { return m_toolbar; }
    SidebarHost *sidebarHost() const { return m_sidebar; }
    StartPane *startPane() const;
    QSplitter *splitter() const { return m_splitter; }
    // Whether the sidebar is shown or on its way in (it stays on screen while it slides out).
    bool sidebarVisible() const;
    void setSidebarVisible(bool visible);
    // The running show or hide animation, if any.
    QVariantAnimation *sidebarSlide() const { return m_sidebarAnimation; }
    // The screen on top: an open sheet, else the top pushed page, else the conversation, else the
    // projects (the main layout), or key onboarding.
    QString topScreenID() const;
    // The screen id a page carries itself or, for a slot or a screen that wraps its view, on the
    // first widget inside that has one.
    static QString screenIdOf(const QWidget *page);
    // The title of a page pushed for `route`, shown in the toolbar: the title its screen gives
    // itself (a scaffold's title, "Context", a subagent's name), so each screen's title is
    // written in one place. None for a conversation, which fills the chrome with its own.
    static std::optional<QString> pushedTitleOf(const AppRoute &route, const QWidget *page);
    // Called once for the life of the shell, when it is first shown.
    void start();

    // Shell actions.
    void openSession(const QString &sessionId, std::optional<QString> workspaceId);
    void newAgent();
    void newProject(const QString &workspaceId);
    void openAutomations();
    void openSettings();
    void openAddProject();
    void openProjectSettings(const QString &workspaceId, const QString &displayName);
    void startPaneStarted(const QString &sessionId, const QString &workspaceId);

protected:
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void followPath();
    void applyState(ShellRouteState next);
    void setSelectedSession(std::optional<QString> sessionId);
    void rebuildDetailRoot();
    void rebuildDetailRoot(const VexlorFocusHandoff &handoff);
    void syncPages();
    void syncToolbar();
    void syncRoot();
    void syncSheets();
    // The widest the sidebar may be in the window's present width: the detail pane keeps its least
    // size, within the sidebar's own limits.
    int widestSidebarThatFits() const;
    // After the sidebar's chosen width or visibility changed: the window's minimum follows.
    void followChosenWidth();
    // The sidebar shown at the user's width where the window holds it beside the least detail pane,
    // else at what fits (not below its least); it follows the window's width both ways.
    void takeKeptSidebarWidth();
    VexlorSheet *makeSheet(const QString &title, QWidget *content, std::function<void()> onClose);

    ShellComposition *m_composition;
    ShellRouteState m_state;
    std::optional<QString> m_startWsId;
    bool m_started = false;
    bool m_following = false;
    SessionChrome *m_chrome;
    QStackedWidget *m_rootStack;
    QWidget *m_keyOnboard = nullptr;
    QWidget *m_main;
    WindowToolbar *m_toolbar;
    QSplitter *m_splitter;
    SidebarHost *m_sidebar;
    QStackedWidget *m_detail;
    QWidget *m_detailRoot = nullptr;
    std::vector<AppRoute> m_pageRoutes;
    QMetaObject::Connection m_screenTitleFollow;
    bool m_sidebarWanted = true;
    // The width the user gave the sidebar by a drag, and the width it is shown at: narrower while
    // a narrow window holds no more.
    int m_sidebarWidth = defaultSidebarWidth;
    int m_sidebarShownWidth = defaultSidebarWidth;
    QPointer<QVariantAnimation> m_sidebarAnimation;
    QPointer<VexlorSheet> m_settingsSheet;
    QPointer<VexlorSheet> m_addProjectSheet;
};

} // namespace vexlor
