#pragma once

#include <QPointer>
#include <QWidget>

class QMenu;

namespace vexlor {

class MacSessionChrome;
class VexlorChromeButton;
class VexlorLabel;

// The window's own top row, 52 high: the sidebar toggle, "Vexlor", the open session's title in the
// middle, and the session controls while a conversation has filled the chrome.
class MacWindowToolbar : public QWidget {
    Q_OBJECT

public:
    static constexpr int rowHeight = 52;
    static constexpr int maximumTitleWidth = 420;

    MacWindowToolbar(MacSessionChrome *chrome, std::function<void()> toggleSidebar, QWidget *parent = nullptr);

    void setSidebarVisible(bool visible);
    VexlorChromeButton *sidebarToggle() const { return m_toggle; }
    VexlorLabel *titleLabel() const { return m_title; }
    VexlorLabel *runtimeChip() const { return m_runtime; }
    QWidget *sessionControls() const { return m_controls; }
    // The actions menu as it would open now (rebuilt from the chrome each time).
    QMenu *buildActionsMenu();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void render();

    QPointer<MacSessionChrome> m_chrome;
    VexlorChromeButton *m_toggle;
    VexlorLabel *m_title;
    QWidget *m_controls;
    VexlorLabel *m_runtime;
    VexlorChromeButton *m_actions;
};

} // namespace vexlor
