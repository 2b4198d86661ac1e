/*
 * Shows the application's settings as sections, each built once and afterwards only updated. Every
 * store signal is tied to a region bit, and the render scheduler passes the collected bits to
 * render(), which refreshes just the sections concerned. The builders create all the buttons and
 * labels a section can ever need; the render methods choose which of them are visible and with
 * what text. User actions go to the stores, whose signals lead back to a render; the theme rows
 * alone also redraw themselves at once. While the screen is visible, a scoped task loads both
 * stores.
 */
#include "VexlorOS/screens/SettingsView.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorFocusHandoff.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRenderScheduler.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/platform/theme/ApplicationActivity.h"
#include "VexlorOS/projects/NotifPrefsStore.h"
#include "VexlorOS/projects/SettingsStore.h"
#include "VexlorOS/screens/ProjectScreensKit.h"
#include "VexlorOS/screens/ScreenAction.h"
#include "VexlorOS/screens/ThemeModeSetting.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// A settings section: a column that takes the page's whole width and only the height it needs.
QWidget *sectionColumn()
{
    QWidget *section = vexlorColumn(VexlorSpacing::sm);
    section->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return section;
}

// The account section appears only if the store's capability features contain exactly this string.
const QString oauthCapability = u"vexlor.oauth.v2"_s;

// The label is what the user reads; the value is what ThemeModeSetting stores and what
// themeValues() returns.
struct ThemeRow {
    QString label;
    QString value;
};
// The count of three is repeated in the loop of renderTheme() and in its divider test, so a new
// entry needs changes there too.
const ThemeRow themeRows[] = {{u"System"_s, u"system"_s}, {u"Dark"_s, u"dark"_s}, {u"Light"_s, u"light"_s}};

// Ties a switch to its preference through member function pointers, so one loop can build, read
// and write them all.
struct SwitchRow {
    QString label;
    QString id;
    bool (NotifPrefsStore::*read)() const;
    void (NotifPrefsStore::*write)(bool);
};
// The position carries meaning: entry 0 is the master switch, which stays enabled and governs the
// rest, and an index here is also the index into m_switches. The loops count to four, so keep them
// in step with this table.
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

// Loads one store after the other. The pointers are taken by value and the second is checked after
// the first wait, because either store may have been destroyed meanwhile.
QCoro::Task<> loadBoth(QPointer<SettingsStore> store, QPointer<NotifPrefsStore> notifPrefs, CancelToken token)
{
    if (store)
        co_await store->load();
    // Cancellation is looked at only between the two loads: hiding the screen during the first
    // keeps the second from starting.
    if (token.isCancelled() || !notifPrefs)
        co_return;
    co_await notifPrefs->load();
}

// Writes the preference before the first suspension, so the new value is in the store as soon as
// the task starts running, and saves it afterwards. The index-free pointer form lets one coroutine
// serve every switch.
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

// The theme setting and the activity object may be null: the theme then shows as light and cannot
// be changed, and no refresh happens on activation. The stores are not reparented here, so they
// may disappear before the screen does; callbacks and render methods check them before use.
SettingsView::SettingsView(SettingsStore *store, NotifPrefsStore *notifPrefs, ThemeModeSetting *theme,
                           std::function<void()> onOpenAddRepo, std::function<void(const QUrl &)> onOpenURL,
                           ApplicationActivity *activity, QWidget *parent)
    : VexlorScreenScaffold(u"Settings"_s, u"S-SETTINGS"_s,
                           vexlorScrollArea(vexlorColumn(VexlorSpacing::xxl, {VexlorSpacing::lg, VexlorSpacing::lg,
                                                                              VexlorSpacing::lg, VexlorSpacing::xxl})),
                           parent),
      m_store(store), m_notifPrefs(notifPrefs), m_theme(theme), m_onOpenAddRepo(std::move(onOpenAddRepo)),
      m_onOpenURL(std::move(onOpenURL)), m_themeRows(vexlorColumn(0)),
      m_scheduler(new VexlorRenderScheduler([this](VexlorRenderScheduler::Regions r) { render(r); }, this)),
      m_scope(new VexlorTaskScope(this))
{
    // Relies on the content being the scroll area built for the base class above, whose widget is
    // a vexlorColumn().
    QVBoxLayout *column = columnLayout(static_cast<QScrollArea *>(content())->widget());

    m_themeRows->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_themeRows->setObjectName(u"settings.theme"_s);
    m_themeRows->setAccessibleName(u"Theme"_s);
    column->addWidget(new VexlorFlatSection(u"Appearance"_s, m_themeRows));
    // The theme rows now, before the sections below: Tab reaches the top section first.
    renderTheme();
    column->addWidget(new VexlorFlatSection(u"Deployment"_s, buildDeployment()));
    m_accountSection = new VexlorFlatSection(u"Vexlor"_s, buildAccount());
    column->addWidget(m_accountSection);
    column->addWidget(new VexlorFlatSection(u"GitHub"_s, buildGithub()));
    column->addWidget(new VexlorFlatSection(u"Notifications"_s, buildNotifications()));
    column->addWidget(buildFeedback());

    // From here on each signal names the region it affects. A signal tied to the wrong region
    // would leave its section showing old values until something else refreshed it.
    m_scheduler->markOn(store, {&SettingsStore::deploymentChanged}, deploymentRegion);
    m_scheduler->markOn(store, {&SettingsStore::capabilityFeaturesChanged, &SettingsStore::vexlorAccountChanged},
                        accountRegion);
    m_scheduler->markOn(store, {&SettingsStore::githubChanged}, githubRegion);
    m_scheduler->markOn(store, {&SettingsStore::statusMessageChanged, &SettingsStore::errorChanged}, feedbackRegion);
    // Both stores report into the same feedback region because they share one status line and one
    // error view.
    m_scheduler->markOn(notifPrefs, {&NotifPrefsStore::statusMessageChanged, &NotifPrefsStore::errorChanged},
                        feedbackRegion);
    m_scheduler->markOn(notifPrefs,
                        {&NotifPrefsStore::masterEnabledChanged, &NotifPrefsStore::sessionsEnabledChanged,
                         &NotifPrefsStore::subagentsEnabledChanged, &NotifPrefsStore::automationsEnabledChanged},
                        notificationsRegion);
    if (theme)
        m_scheduler->markOn(theme, {&ThemeModeSetting::changed}, themeRegion);
    if (activity)
        connect(activity, &ApplicationActivity::becameActive, this, [this] {
            // Access may have been changed in the browser while the application was in the
            // background, so each return to it asks the store to refresh. The screen does not
            // track whether the access page was opened from here.
            if (m_store)
                runAction(m_store->refreshAfterManageAccess());
        });

    // No flag limits this to the first appearance, so the stores can be loaded again when the
    // screen is shown again.
    m_scope->whileVisible(
        [store = m_store, notifPrefs = m_notifPrefs](CancelToken token) { return loadBoth(store, notifPrefs, token); });
    setTabOrderFollowsLayout(true);
    // Fills every section from what the stores already hold. The theme rows exist by now, so for
    // them this is only an update.
    render(VexlorRenderScheduler::all);
}

SettingsView::~SettingsView() = default;

// The labels start empty; renderDeployment() supplies their texts and hides version and detail
// when the store has none.
QWidget *SettingsView::buildDeployment()
{
    QWidget *section = sectionColumn();
    section->setObjectName(u"settings.deploymentSection"_s);
    QVBoxLayout *layout = columnLayout(section);
    m_deploymentStatus = new VexlorLabel(QString());
    layout->addWidget(m_deploymentStatus);
    m_deploymentVersion = new VexlorLabel(QString(), VexlorTypography::subheadline, VexlorColorTokens::textSecondary);
    layout->addWidget(m_deploymentVersion);
    m_deploymentDetail = caption(QString());
    layout->addWidget(m_deploymentDetail);
    auto *refresh = new VexlorSecondaryButton(u"Refresh status"_s, [store = m_store] {
        if (store)
            runAction(store->refreshDeployment());
    });
    refresh->setObjectName(u"settings.deployment.refresh"_s);
    layout->addWidget(refresh);
    return section;
}

// Creates both account buttons at once; renderAccount() shows at most one of them, and hides the
// whole section when the capability is absent.
QWidget *SettingsView::buildAccount()
{
    QWidget *section = sectionColumn();
    QVBoxLayout *layout = columnLayout(section);
    layout->addWidget(caption(u"Sign in with Vexlor for model access. Distinct from GitHub App repository access."_s));
    m_accountStatus = new VexlorLabel(QString());
    m_accountStatus->setAccessibleName(u"Vexlor"_s);
    layout->addWidget(m_accountStatus);
    // One button signs in and, disabled, shows the authorization under way.
    m_signIn = new VexlorPrimaryButton(u"Sign in"_s, [this] {
        // The button is disabled only when a render follows the phase change, so the phase itself
        // is checked here to keep a quick second click from starting another sign-in.
        if (m_store && m_store->vexlorAccount().phase != VexlorAccountPhase::authorizing)
            runAction(m_store->signInWithVexlor());
    });
    layout->addWidget(m_signIn);
    m_signOut = new VexlorDestructiveButton(u"Sign out"_s, [store = m_store] {
        if (store)
            store->signOutVexlor();
    });
    layout->addWidget(m_signOut);
    // Signing in or out shows the other button in the place of the one pressed.
    setVexlorAlternatives({m_signIn, m_signOut});
    return section;
}

QWidget *SettingsView::buildGithub()
{
    QWidget *section = sectionColumn();
    QVBoxLayout *layout = columnLayout(section);
    layout->addWidget(caption(u"Authorize the GitHub App for repository access."_s));
    m_githubStatus = new VexlorLabel(QString());
    m_githubStatus->setObjectName(u"settings.github.status"_s);
    m_githubStatus->setAccessibleName(u"GitHub connection"_s);
    layout->addWidget(m_githubStatus);

    const QPointer<SettingsStore> store = m_store;
    // The array is indexed by the same button names that renderGithub() uses. This button is left
    // out of the alternatives set below, because it appears beside Revoke rather than in its
    // place.
    m_githubButtons[manageAccessButton] =
        new VexlorSecondaryButton(u"Manage repository access"_s, [store, open = m_onOpenURL] {
            if (store)
                store->openManageAccess(open);
        });
    m_githubButtons[revokeButton] = new VexlorDestructiveButton(u"Revoke"_s, [store] {
        if (store)
            runAction(store->revokeGithub());
    });
    m_githubButtons[reconnectButton] = new VexlorPrimaryButton(u"Reconnect"_s, [store] {
        if (store)
            runAction(store->reconnectGithub());
    });
    m_githubButtons[connectButton] = new VexlorPrimaryButton(u"Connect"_s, [store] {
        if (store)
            runAction(store->connectGithub());
    });
    // Layout order follows the array's index order, not the order of the assignments above.
    for (VexlorTextButton *button : m_githubButtons)
        layout->addWidget(button);
    // Revoking, reconnecting or connecting shows the button of the connection's new state in the
    // place of the one pressed.
    setVexlorAlternatives(
        {m_githubButtons[revokeButton], m_githubButtons[reconnectButton], m_githubButtons[connectButton]});
    auto *addRepo = new VexlorSecondaryButton(u"Add a Project"_s, [open = m_onOpenAddRepo] {
        // The callback is optional: without one the button is still there but a click does
        // nothing.
        if (open)
            open();
    });
    addRepo->setObjectName(u"settings.github.addRepo"_s);
    layout->addWidget(addRepo);
    return section;
}

QWidget *SettingsView::buildNotifications()
{
    QWidget *section = vexlorColumn(VexlorSpacing::sm);
    QVBoxLayout *layout = columnLayout(section);
    layout->addWidget(caption(u"Push alerts while backgrounded. Does not affect live updates in the app."_s));
    for (int i = 0; i < 4; ++i) {
        auto *row = new QWidget;
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        // The label's line and the switch share one centre line, whatever their heights.
        rowLayout->addWidget(new VexlorLabel(switchRows[i].label), 1, Qt::AlignVCenter);
        auto *toggle = new VexlorToggle(switchRows[i].label);
        toggle->setObjectName(switchRows[i].id);
        // Connected to clicked rather than toggled, since clicked is not emitted by setChecked().
        // Otherwise renderNotifications(), bringing a switch in line with the store, would write
        // and save the value it had just read.
        connect(toggle, &QAbstractButton::clicked, this, [this, i](bool on) { switchChanged(i, on); });
        rowLayout->addWidget(toggle, 0, Qt::AlignVCenter);
        m_switches[i] = toggle;
        layout->addWidget(row);
    }
    return section;
}

// Holds one status line and one error view for both stores. They start without text, and
// renderFeedback() decides whether either is shown.
QWidget *SettingsView::buildFeedback()
{
    QWidget *section = sectionColumn();
    QVBoxLayout *layout = columnLayout(section);
    m_statusLine = caption(QString());
    layout->addWidget(m_statusLine);
    m_error = new VexlorInlineError(QString(), QString(), std::nullopt, {}, std::nullopt, std::nullopt);
    layout->addWidget(m_error);
    return section;
}

void SettingsView::switchChanged(int index, bool on)
{
    // The task receives the guarded store and plain values, nothing of the screen, so a save under
    // way can finish after the screen has closed.
    runAction(writeThenSave(m_notifPrefs, switchRows[index].write, on));
}

// Takes a set of region bits and refreshes each section whose bit is set. With themeRegion and
// feedbackRegion set, for example, only those two are redrawn; VexlorRenderScheduler::all covers
// them all.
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
    // With "dark" stored, only the second row is checked and shows its mark. A stored value that
    // matches none of the rows leaves all three unchecked.
    const QString raw = m_theme ? m_theme->raw() : u"light"_s;
    for (int i = 0; i < 3; ++i) {
        const ThemeRow &theme = themeRows[i];
        // Rows are made on the first call and kept. Later calls only change their state, which
        // matters because one of them comes from inside a row's own click handler, where replacing
        // the row would destroy the sender.
        if (!m_themeRowWidgets[i]) {
            VexlorCompactRow::Options options;
            // Dividers stand between rows, so the last of the three has none.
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
            setVexlorOneOfChoices(row);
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
    if (!m_store)
        return;
    const DeploymentStatusModel &deployment = m_store->deployment();
    m_deploymentStatus->setText(label(deployment.kind));
    setVexlorShown(m_deploymentStatus, true, u"settings.deployment.status"_s);
    // The old text is left in place when a value is missing, because the label is hidden just
    // below.
    if (deployment.version)
        m_deploymentVersion->setText(u"Control plane "_s + *deployment.version);
    m_deploymentVersion->setVisible(deployment.version.has_value());
    if (deployment.detail)
        m_deploymentDetail->setText(*deployment.detail);
    m_deploymentDetail->setVisible(deployment.detail.has_value());
}

void SettingsView::renderAccount()
{
    // The store is tested first, so a true result also guarantees that it exists; every later
    // access to the store in this method depends on that.
    const bool shown = m_store && m_store->capabilityFeatures().contains(oauthCapability);
    m_accountSection->setVisible(shown);
    // The default phase is only a filler for the hidden case: both signedIn and the visibility of
    // the sign-in button also require shown.
    const VexlorAccountPhase phase = shown ? m_store->vexlorAccount().phase : VexlorAccountPhase{};
    const bool signedIn = shown && phase == VexlorAccountPhase::authenticated;
    // Visibility is settled before the early return, so losing the capability hides the label and
    // both buttons as well as the section.
    setVexlorShown(m_accountStatus, shown, u"settings.vexlorAccount.status"_s);
    setVexlorShown(m_signIn, shown && !signedIn, u"settings.vexlorAccount.signIn"_s);
    setVexlorShown(m_signOut, signedIn, u"settings.vexlorAccount.signOut"_s);
    if (!shown)
        return;
    const QString status = m_store->vexlorAccount().statusLabel();
    m_accountStatus->setText(status);
    // A label takes its text as its name: it reads as what it is about, its status the value.
    m_accountStatus->setAccessibleName(u"Vexlor"_s);
    setVexlorAccessibleValue(m_accountStatus, status);
    // An authorization under way does not count as signed in, so the sign-in button stays visible,
    // retitled and disabled, until the phase changes.
    const bool authorizing = phase == VexlorAccountPhase::authorizing;
    m_signIn->setTitle(authorizing ? u"Authorizing…"_s : u"Sign in"_s);
    m_signIn->setEnabled(!authorizing);
}

void SettingsView::renderGithub()
{
    if (!m_store)
        return;
    const std::optional<GithubSettingsModel> &github = m_store->github();
    // Without a model the status says "Unknown", while the buttons below treat it as disconnected
    // and offer Connect.
    const QString state = github ? github->statusLabel() : u"Unknown"_s;
    m_githubStatus->setText(state);
    m_githubStatus->setAccessibleName(u"GitHub connection"_s);
    setVexlorAccessibleValue(m_githubStatus, state);

    bool shown[githubButtonCount] = {};
    const GithubConnectionStateKind kind = github ? github->state : GithubConnectionStateKind::disconnected;
    // Marks the buttons for the state and applies them all in the loop at the end, so buttons of
    // the previous state are hidden in the same pass.
    switch (kind) {
    case GithubConnectionStateKind::connected:
        // Reading through github is valid here because the kind can be connected only when a model
        // is present. With no access URL, Revoke stands alone.
        shown[manageAccessButton] = github->manageAccessURL().has_value();
        shown[revokeButton] = true;
        break;
    case GithubConnectionStateKind::needsAttention:
    case GithubConnectionStateKind::orgApprovalPending:
    case GithubConnectionStateKind::revoked:
        shown[reconnectButton] = true;
        break;
    // Covers disconnected and every state not listed above.
    default:
        shown[connectButton] = true;
        break;
    }
    static const QString ids[githubButtonCount] = {u"settings.github.manageAccess"_s, u"settings.github.revoke"_s,
                                                   u"settings.github.reconnect"_s, u"settings.github.connect"_s};
    for (int i = 0; i < githubButtonCount; ++i)
        setVexlorShown(m_githubButtons[i], shown[i], ids[i]);
}

// Reads each switch from the store. The three lower switches keep showing their own values while
// the master is off: with session alerts on, that switch stays checked but cannot be used.
void SettingsView::renderNotifications()
{
    if (!m_notifPrefs)
        return;
    const bool master = m_notifPrefs->masterEnabled();
    for (int i = 0; i < 4; ++i) {
        VexlorToggle *toggle = m_switches[i];
        const bool on = (m_notifPrefs.data()->*switchRows[i].read)();
        // After a click the switch usually holds the new value already; only a difference is
        // applied.
        if (toggle->isChecked() != on)
            toggle->setChecked(on);
        // A switch turned off with the others keeps the keyboard in the section: the one that
        // turns them all on again takes it, rather than Qt handing it to any next control.
        if (!(i == 0 || master) && toggle->hasFocus())
            m_switches[0]->setFocus(Qt::OtherFocusReason);
        // Comes after the focus has been moved, because disabling a focused widget makes Qt pass
        // the focus on by itself. Switch 0 is exempt, so it can always take the focus and turn the
        // others back on.
        toggle->setEnabled(i == 0 || master);
    }
}

void SettingsView::renderFeedback()
{
    // Both stores are required. If either has gone, status and error are hidden, even if the other
    // still has something to report.
    const bool known = m_store && m_notifPrefs;
    // The settings store's message wins and the notification store's shows only when there is
    // none. The error below is chosen the same way but separately, so status and error can come
    // from different stores.
    const std::optional<QString> status = !known                     ? std::nullopt
                                          : m_store->statusMessage() ? m_store->statusMessage()
                                                                     : m_notifPrefs->statusMessage();
    if (status)
        m_statusLine->setText(*status);
    setVexlorShown(m_statusLine, status.has_value(), u"settings.statusMessage"_s);
    const std::optional<SettingsSafeError> error = !known             ? std::nullopt
                                                   : m_store->error() ? m_store->error()
                                                                      : m_notifPrefs->error();
    // Title and message are replaced together and only for a real error; without one the view is
    // hidden with its previous text.
    if (error) {
        m_error->setTitle(error->title());
        m_error->setMessage(error->message());
    }
    setVexlorShown(m_error, error.has_value(), u"settings.error"_s);
}

} // namespace vexlor

#include "moc_SettingsView.cpp"
