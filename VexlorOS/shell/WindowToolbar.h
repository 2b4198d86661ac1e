#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;

namespace vexlor {

class ContextStore;
class SessionChrome;
class VexlorChromeButton;
class VexlorLabel;

// Where the open session runs: its symbol ("desktopcomputer" or "cloud") at 10 points and its name
// at 11 points medium, 4 apart, in textSecondary, padded 8 × 3 in a fillQuiet capsule. No action;
// its accessible name and help text are set by the toolbar.
class RuntimeChip : public QWidget {
    Q_OBJECT

public:
    static constexpr int symbolPixels = 10;
    static constexpr int namePixels = 11;
    static constexpr int spacing = 4;
    static constexpr int horizontalPadding = 8;
    static constexpr int verticalPadding = 3;

    explicit RuntimeChip(QWidget *parent = nullptr);
    void setRuntime(const QString &symbol, const QString &name);
    const QString &symbol() const { return m_symbol; }
    const QString &name() const { return m_name; }
    QRectF symbolRect() const;
    static QFont nameFont();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QString m_name;
};

// The window's own top row, 52 high: the sidebar toggle, "Vexlor", the open session's title in the
// middle, and the session controls while a conversation has filled the chrome. While a screen is
// pushed over the detail pane the row is that screen's: a Back button after the product name and
// the screen's title in the middle, in place of the conversation's title and controls (the window
// has no other visible way back; Alt+Left and the mouse's back button are easy to miss).
class WindowToolbar : public QWidget {
    Q_OBJECT

public:
    static constexpr int rowHeight = 52;
    static constexpr int maximumTitleWidth = 420;
    // The clear space the row starts with, before the sidebar toggle.
    static constexpr int leadingClearWidth = 70;
    static constexpr int ringFrame = 22;
    // The context ring over a store (a new widget each call) whose click calls `open`; none
    // leaves the ring out.
    using RingFactory = std::function<QWidget *(ContextStore *store, std::function<void()> open)>;

    WindowToolbar(SessionChrome *chrome, std::function<void()> toggleSidebar, RingFactory makeRing = {},
                  QWidget *parent = nullptr);

    void setSidebarVisible(bool visible);
    // The Back button shows while a screen is pushed over the detail pane; its action pops one.
    void setBackAction(std::function<void()> action);
    void setBackShown(bool shown);
    // The pushed screen's title, shown in place of the conversation's title and controls; none
    // while the detail pane shows its root, or a pushed screen that fills the chrome itself (a
    // conversation opened over another screen keeps the conversation's title and controls).
    void setScreenTitle(const std::optional<QString> &title);
    // "Sample data", quietly beside the product name, while the app runs on the built-in data.
    void setShowsSampleDataNotice(bool shows);
    VexlorLabel *sampleDataNotice() const { return m_sampleData; }
    VexlorChromeButton *sidebarToggle() const { return m_toggle; }
    VexlorLabel *titleLabel() const { return m_title; }
    VexlorChromeButton *backButton() const { return m_back; }
    // The pushed screen's title, read as a heading.
    VexlorLabel *screenTitleLabel() const { return m_screenTitle; }
    RuntimeChip *runtimeChip() const { return m_runtime; }
    // The ring of the open session's context store; none while the chrome holds no store.
    QWidget *contextRing() const { return m_ring; }
    QWidget *sessionControls() const { return m_controls; }
    // The actions menu as it would open now (rebuilt from the chrome each time).
    QMenu *buildActionsMenu();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void render();
    void syncRing();

    QPointer<SessionChrome> m_chrome;
    RingFactory m_makeRing;
    VexlorChromeButton *m_toggle;
    VexlorChromeButton *m_back;
    VexlorLabel *m_title;
    VexlorLabel *m_screenTitle;
    std::optional<QString> m_screenTitleText;
    VexlorLabel *m_sampleData;
    QWidget *m_controls;
    RuntimeChip *m_runtime;
    QPointer<QWidget> m_ring;
    QPointer<ContextStore> m_ringStore;
    VexlorChromeButton *m_actions;
};

} // namespace vexlor
