#pragma once

#include "VexlorOS/design/widgets/VexlorScaffold.h"

#include <QPointer>
#include <QUrl>

#include <functional>

namespace vexlor {

class ApplicationActivity;
class NotifPrefsStore;
class SettingsStore;
class ThemeModeSetting;
class VexlorCompactRow;
class VexlorInlineError;
class VexlorLabel;
class VexlorTextButton;
class VexlorRenderScheduler;
class VexlorTaskScope;
class VexlorToggle;

// The settings page: appearance, the deployment, the Vexlor account (only where the control plane
// offers it), the GitHub connection and the notification switches, then the latest status line and
// error. It mirrors its two stores and the stored theme; the model key is not shown here.
class SettingsView : public VexlorScreenScaffold {
    Q_OBJECT

public:
    SettingsView(SettingsStore *store, NotifPrefsStore *notifPrefs, ThemeModeSetting *theme,
                 std::function<void()> onOpenAddRepo, std::function<void(const QUrl &)> onOpenURL,
                 ApplicationActivity *activity, QWidget *parent = nullptr);
    ~SettingsView() override;

    // The theme label of a theme row, in row order.
    static QStringList themeValues();

private:
    enum Region : quint32 {
        themeRegion = 1,
        deploymentRegion = 2,
        accountRegion = 4,
        githubRegion = 8,
        notificationsRegion = 16,
        feedbackRegion = 32
    };
    void render(quint32 regions);
    void renderTheme();
    void renderDeployment();
    void renderAccount();
    void renderGithub();
    void renderNotifications();
    void renderFeedback();
    QWidget *buildDeployment();
    QWidget *buildAccount();
    QWidget *buildGithub();
    QWidget *buildNotifications();
    QWidget *buildFeedback();
    void switchChanged(int index, bool on);

    QPointer<SettingsStore> m_store;
    QPointer<NotifPrefsStore> m_notifPrefs;
    QPointer<ThemeModeSetting> m_theme;
    std::function<void()> m_onOpenAddRepo;
    std::function<void(const QUrl &)> m_onOpenURL;

    QWidget *m_themeRows;
    // Built once: a row the user clicks stays the same widget, so keyboard focus stays on it.
    VexlorCompactRow *m_themeRowWidgets[3] = {};
    // Every part below is built once; a render sets texts and shows or hides parts.
    VexlorLabel *m_deploymentStatus = nullptr;
    VexlorLabel *m_deploymentVersion = nullptr;
    VexlorLabel *m_deploymentDetail = nullptr;
    QWidget *m_accountSection = nullptr;
    VexlorLabel *m_accountStatus = nullptr;
    VexlorTextButton *m_signIn = nullptr;
    VexlorTextButton *m_signOut = nullptr;
    VexlorLabel *m_githubStatus = nullptr;
    enum GithubButton { manageAccessButton, revokeButton, reconnectButton, connectButton, githubButtonCount };
    VexlorTextButton *m_githubButtons[githubButtonCount] = {};
    VexlorToggle *m_switches[4] = {};
    VexlorLabel *m_statusLine = nullptr;
    VexlorInlineError *m_error = nullptr;
    VexlorRenderScheduler *m_scheduler;
    VexlorTaskScope *m_scope;
};

} // namespace vexlor
