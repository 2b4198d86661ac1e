#include "VexlorOS/screens/SettingsView.h"

#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRenderScheduler.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/platform/theme/ApplicationActivity.h"
#include "VexlorOS/projects/NotifPrefsStore.h"
#include "VexlorOS/projects/SettingsStore.h"
#include "VexlorOS/screens/ProjectScreensKit.h"
#include "VexlorOS/screens/ScreensLogging.h"
#include "VexlorOS/screens/ThemeModeSetting.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

const QString oauthCapability = u"vexlor.oauth.v2"_s;

struct ThemeRow {
    QString label;
    QString value;
};
const ThemeRow themeRows[] = {{u"System"_s, u"system"_s}, {u"Dark"_s, u"dark"_s}, {u"Light"_s, u"light"_s}};

struct SwitchRow {
    QString label;
    QString id;
    bool (NotifPrefsStore::*read)() const;
    void (NotifPrefsStore::*write)(bool);
};
const SwitchRow switchRows[] = {
    {u"Vexlor notifications"_s, u"settings.notifications.master"_s, &NotifPrefsStore::masterEnabled,
     &NotifPrefsStore::setMasterEnabled},
    {u"Session alerts"_s, u"settings.notifications.sessions"_s, &NotifPrefsStore::sessionsEnabled,
     &NotifPrefsStore::setSessionsEnabled},
    {u"Subagent alerts"_s, u"settings.notifications.subagents"_s, &NotifPrefsStore::subagentsEnabled,
     &NotifPrefsStore::setSubagentsEnabled},
    {u"Automation alerts"_s, u"settings.notifications.automations"_s, &NotifPrefsStore::automationsEnabled,
     &NotifPrefsStore::setAutomationsEnabled},
};

VexlorLabel *caption(const QString &text)
{
    return new VexlorLabel(text, VexlorTypography::caption, VexlorColorTokens::textSecondary);
}

QCoro::Task<> loadBoth(QPointer<SettingsStore> store, QPointer<NotifPrefsStore> notifPrefs, CancelToken token)
{
    if (store)
        co_await store->load();
    if (token.isCancelled() || !notifPrefs)
        co_return;
    co_await notifPrefs->load();
}

QCoro::Task<> writeThenSave(QPointer<NotifPrefsStore> store, void (NotifPrefsStore::*write)(bool), bool on)
{
    if (!store)
        co_return;
    (store.data()->*write)(on);
    co_await store->save();
}

} // namespace

QStringList SettingsView::themeValues()
{
    QStringList values;
    for (const ThemeRow &row : themeRows)
        values << row.value;
    return values;
}

SettingsView::SettingsView(SettingsStore *store, NotifPrefsStore *notifPrefs, ThemeModeSetting *theme,
                           std::function<void()> onOpenAddRepo, std::function<void(const QUrl &)> onOpenURL,
                           ApplicationActivity *activity, QWidget *parent)
    : VexlorScreenScaffold(u"Settings"_s, u"S-SETTINGS"_s, vexlorScrollArea(vexlorColumn(32, {16, 16, 16, 32})),
                           parent),
      m_store(store), m_notifPrefs(notifPrefs), m_theme(theme), m_onOpenAddRepo(std::move(onOpenAddRepo)),
      m_onOpenURL(std::move(onOpenURL)), m_themeRows(vexlorColumn(0)), m_deployment(vexlorColumn(8)),
      m_account(vexlorColumn(8)), m_github(vexlorColumn(8)), m_feedback(vexlorColumn(8)),
      m_scheduler(new VexlorRenderScheduler([this](VexlorRenderScheduler::Regions r) { render(r); }, this)),
      m_scope(new VexlorTaskScope(this))
{
    QVBoxLayout *column = columnLayout(static_cast<QScrollArea *>(content())->widget());

    for (QWidget *part : {m_themeRows, m_deployment, m_account, m_github, m_feedback})
        part->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_themeRows->setObjectName(u"settings.theme"_s);
    m_themeRows->setAccessibleName(u"Theme"_s);
    column->addWidget(new VexlorFlatSection(u"Appearance"_s, m_themeRows));
    m_deployment->setObjectName(u"settings.deploymentSection"_s);
    column->addWidget(new VexlorFlatSection(u"Deployment"_s, m_deployment));
    m_accountSection = new VexlorFlatSection(u"Vexlor"_s, m_account);
    column->addWidget(m_accountSection);
    column->addWidget(new VexlorFlatSection(u"GitHub"_s, m_github));
    column->addWidget(new VexlorFlatSection(u"Notifications"_s, buildNotifications()));
    column->addWidget(m_feedback);

    for (auto signal : {&SettingsStore::deploymentChanged})
        connect(store, signal, m_scheduler, [this] { m_scheduler->markDirty(deploymentRegion); });
    for (auto signal : {&SettingsStore::capabilityFeaturesChanged, &SettingsStore::vexlorAccountChanged})
        connect(store, signal, m_scheduler, [this] { m_scheduler->markDirty(accountRegion); });
    connect(store, &SettingsStore::githubChanged, m_scheduler, [this] { m_scheduler->markDirty(githubRegion); });
    for (auto signal : {&SettingsStore::statusMessageChanged, &SettingsStore::errorChanged})
        connect(store, signal, m_scheduler, [this] { m_scheduler->markDirty(feedbackRegion); });
    for (auto signal : {&NotifPrefsStore::statusMessageChanged, &NotifPrefsStore::errorChanged})
        connect(notifPrefs, signal, m_scheduler, [this] { m_scheduler->markDirty(feedbackRegion); });
    for (auto signal : {&NotifPrefsStore::masterEnabledChanged, &NotifPrefsStore::sessionsEnabledChanged,
                        &NotifPrefsStore::subagentsEnabledChanged, &NotifPrefsStore::automationsEnabledChanged})
        connect(notifPrefs, signal, m_scheduler, [this] { m_scheduler->markDirty(notificationsRegion); });
    if (theme)
        connect(theme, &ThemeModeSetting::changed, m_scheduler, [this] { m_scheduler->markDirty(themeRegion); });
    if (activity)
        connect(activity, &ApplicationActivity::becameActive, this, [this] {
            if (m_store)
                startDetached(m_store->refreshAfterManageAccess(), lcScreens(), "a screen action");
        });

    m_scope->whileVisible(
        [store = m_store, notifPrefs = m_notifPrefs](CancelToken token) { return loadBoth(store, notifPrefs, token); });
    render(VexlorRenderScheduler::all);
}

SettingsView::~SettingsView() = default;

QWidget *SettingsView::buildNotifications()
{
    QWidget *section = vexlorColumn(8);
    QVBoxLayout *layout = columnLayout(section);
    layout->addWidget(caption(u"Push alerts while backgrounded. Does not affect live updates in the app."_s));
    for (int i = 0; i < 4; ++i) {
        auto *row = new QWidget;
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(new VexlorLabel(switchRows[i].label), 1);
        auto *toggle = new VexlorToggle(switchRows[i].label);
        toggle->setObjectName(switchRows[i].id);
        connect(toggle, &QAbstractButton::clicked, this, [this, i](bool on) { switchChanged(i, on); });
        rowLayout->addWidget(toggle);
        m_switches[i] = toggle;
        layout->addWidget(row);
    }
    return section;
}

void SettingsView::switchChanged(int index, bool on)
{
    startDetached(writeThenSave(m_notifPrefs, switchRows[index].write, on), lcScreens(), "a screen action");
}

void SettingsView::render(quint32 regions)
{
    if (regions & themeRegion)
        renderTheme();
    if (regions & deploymentRegion)
        renderDeployment();
    if (regions & accountRegion)
        renderAccount();
    if (regions & githubRegion)
        renderGithub();
    if (regions & notificationsRegion)
        renderNotifications();
    if (regions & feedbackRegion)
        renderFeedback();
}

void SettingsView::renderTheme()
{
    const QString raw = m_theme ? m_theme->raw() : u"light"_s;
    for (int i = 0; i < 3; ++i) {
        const ThemeRow &theme = themeRows[i];
        if (!m_themeRowWidgets[i]) {
            VexlorCompactRow::Options options;
            options.showsDivider = i < 2;
            options.trailing =
                vexlorSymbolView(u"checkmark"_s, VexlorTypography::button, VexlorColorTokens::textPrimary);
            auto *row = new VexlorCompactRow(theme.label, options, [this, value = theme.value] {
                if (m_theme)
                    m_theme->setRaw(value);
                // Clicking the chosen row again changes no setting, yet the click toggled the row.
                renderTheme();
            });
            row->setObjectName(u"settings.theme."_s + theme.value);
            row->setCheckable(true);
            columnLayout(m_themeRows)->addWidget(row);
            m_themeRowWidgets[i] = row;
        }
        const bool selected = raw == theme.value;
        m_themeRowWidgets[i]->setChecked(selected);
        m_themeRowWidgets[i]->trailing()->setVisible(selected);
    }
}

void SettingsView::renderDeployment()
{
    clearColumn(m_deployment);
    if (!m_store)
        return;
    const DeploymentStatusModel &deployment = m_store->deployment();
    QVBoxLayout *layout = columnLayout(m_deployment);
    auto *status = new VexlorLabel(label(deployment.kind));
    status->setObjectName(u"settings.deployment.status"_s);
    layout->addWidget(status);
    if (deployment.version)
        layout->addWidget(new VexlorLabel(u"Control plane "_s + *deployment.version, VexlorTypography::subheadline,
                                          VexlorColorTokens::textSecondary));
    if (deployment.detail)
        layout->addWidget(caption(*deployment.detail));
    auto *refresh = new VexlorSecondaryButton(u"Refresh status"_s, [store = m_store] {
        if (store)
            startDetached(store->refreshDeployment(), lcScreens(), "a screen action");
    });
    refresh->setObjectName(u"settings.deployment.refresh"_s);
    layout->addWidget(vexlorNaturalWidth(refresh));
}

void SettingsView::renderAccount()
{
    clearColumn(m_account);
    const bool shown = m_store && m_store->capabilityFeatures().contains(oauthCapability);
    m_accountSection->setVisible(shown);
    if (!shown)
        return;
    QVBoxLayout *layout = columnLayout(m_account);
    layout->addWidget(caption(u"Sign in with Vexlor for model access. Distinct from GitHub App repository access."_s));
    const VexlorAccountSettingsModel &account = m_store->vexlorAccount();
    auto *status = new VexlorLabel(account.statusLabel());
    status->setObjectName(u"settings.vexlorAccount.status"_s);
    status->setAccessibleName(u"Vexlor"_s);
    setVexlorAccessibleValue(status, account.statusLabel());
    layout->addWidget(status);
    QWidget *button = nullptr;
    switch (account.phase) {
    case VexlorAccountPhase::authorizing:
        button = new VexlorPrimaryButton(u"Authorizing…"_s, [] {});
        button->setEnabled(false);
        button->setObjectName(u"settings.vexlorAccount.signIn"_s);
        break;
    case VexlorAccountPhase::authenticated:
        button = new VexlorDestructiveButton(u"Sign out"_s, [store = m_store] {
            if (store)
                store->signOutVexlor();
        });
        button->setObjectName(u"settings.vexlorAccount.signOut"_s);
        break;
    default:
        button = new VexlorPrimaryButton(u"Sign in"_s, [store = m_store] {
            if (store)
                startDetached(store->signInWithVexlor(), lcScreens(), "a screen action");
        });
        button->setObjectName(u"settings.vexlorAccount.signIn"_s);
        break;
    }
    layout->addWidget(vexlorNaturalWidth(button));
}

void SettingsView::renderGithub()
{
    clearColumn(m_github);
    if (!m_store)
        return;
    QVBoxLayout *layout = columnLayout(m_github);
    layout->addWidget(caption(u"Authorize the GitHub App for repository access."_s));
    const std::optional<GithubSettingsModel> &github = m_store->github();
    const QString state = github ? github->statusLabel() : u"Unknown"_s;
    auto *status = new VexlorLabel(state);
    status->setObjectName(u"settings.github.status"_s);
    status->setAccessibleName(u"GitHub connection"_s);
    setVexlorAccessibleValue(status, state);
    layout->addWidget(status);

    const QPointer<SettingsStore> store = m_store;
    auto add = [&](QWidget *button, const QString &id) {
        button->setObjectName(id);
        layout->addWidget(vexlorNaturalWidth(button));
    };
    const GithubConnectionStateKind kind = github ? github->state : GithubConnectionStateKind::disconnected;
    switch (kind) {
    case GithubConnectionStateKind::connected:
        if (github->manageAccessURL())
            add(new VexlorSecondaryButton(u"Manage repository access"_s,
                                          [store, open = m_onOpenURL] {
                                              if (store)
                                                  store->openManageAccess(open);
                                          }),
                u"settings.github.manageAccess"_s);
        add(new VexlorDestructiveButton(u"Revoke"_s,
                                        [store] {
                                            if (store)
                                                startDetached(store->revokeGithub(), lcScreens(), "a screen action");
                                        }),
            u"settings.github.revoke"_s);
        break;
    case GithubConnectionStateKind::needsAttention:
    case GithubConnectionStateKind::orgApprovalPending:
    case GithubConnectionStateKind::revoked:
        add(new VexlorPrimaryButton(u"Reconnect"_s,
                                    [store] {
                                        if (store)
                                            startDetached(store->reconnectGithub(), lcScreens(), "a screen action");
                                    }),
            u"settings.github.reconnect"_s);
        break;
    default:
        add(new VexlorPrimaryButton(u"Connect"_s,
                                    [store] {
                                        if (store)
                                            startDetached(store->connectGithub(), lcScreens(), "a screen action");
                                    }),
            u"settings.github.connect"_s);
        break;
    }
    add(new VexlorSecondaryButton(u"Add a Project"_s,
                                  [open = m_onOpenAddRepo] {
                                      if (open)
                                          open();
                                  }),
        u"settings.github.addRepo"_s);
}

void SettingsView::renderNotifications()
{
    if (!m_notifPrefs)
        return;
    const bool master = m_notifPrefs->masterEnabled();
    for (int i = 0; i < 4; ++i) {
        VexlorToggle *toggle = m_switches[i];
        const bool on = (m_notifPrefs.data()->*switchRows[i].read)();
        if (toggle->isChecked() != on)
            toggle->setChecked(on);
        toggle->setEnabled(i == 0 || master);
    }
}

void SettingsView::renderFeedback()
{
    clearColumn(m_feedback);
    if (!m_store || !m_notifPrefs)
        return;
    QVBoxLayout *layout = columnLayout(m_feedback);
    const std::optional<QString> status =
        m_store->statusMessage() ? m_store->statusMessage() : m_notifPrefs->statusMessage();
    if (status) {
        auto *line = caption(*status);
        line->setObjectName(u"settings.statusMessage"_s);
        layout->addWidget(line);
    }
    const std::optional<SettingsSafeError> error = m_store->error() ? m_store->error() : m_notifPrefs->error();
    if (error)
        layout->addWidget(new VexlorInlineError(error->title(), error->message(), std::nullopt, {}, u"settings.error"_s,
                                                std::nullopt));
}

} // namespace vexlor
