#include "VexlorOS/projects/NotifPrefsStore.h"

#include "VexlorOS/projects/Settled.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexlor {

NotifPrefsStore::NotifPrefsStore(std::shared_ptr<SettingsServing> service, QObject *parent)
    : QObject(parent), m_service(std::move(service))
{
}

QCoro::Task<> NotifPrefsStore::load()
{
    setPhase(SettingsLoadPhase::loading);
    setError(std::nullopt);
    QPointer<NotifPrefsStore> self(this);
    const auto service = m_service;
    const Settled<NotificationPreferences> stored = co_await settle(service->notificationPreferences());
    if (!self)
        co_return;
    if (stored.failure) {
        setError(SettingsSafeError::from(stored.failure, SettingsAttempt::loading));
        setPhase(SettingsLoadPhase::error);
        co_return;
    }
    apply(*stored.value);
    setPhase(SettingsLoadPhase::ready);
}

QCoro::Task<> NotifPrefsStore::save()
{
    if (m_saving) {
        // Sent when the save on its way ends, so a switch flipped meanwhile is not lost.
        m_saveAgain = true;
        co_return;
    }
    m_saving = true;
    setError(std::nullopt);
    setStatusMessage(std::nullopt);
    QPointer<NotifPrefsStore> self(this);
    const auto service = m_service;
    while (true) {
        m_saveAgain = false;
        const NotificationPreferences sent{.automationsEnabled = m_automationsEnabled,
                                           .masterEnabled = m_masterEnabled,
                                           .sessionsEnabled = m_sessionsEnabled,
                                           .subagentsEnabled = m_subagentsEnabled,
                                           .updatedAt = m_updatedAt};
        const Settled<NotificationPreferences> stored = co_await settle(service->updateNotificationPreferences(sent));
        if (!self)
            co_return;
        if (stored.value && m_saveAgain) {
            // The switches on screen are newer than what was stored: they stay, and go next.
            setUpdatedAt(stored.value->updatedAt);
            continue;
        }
        if (stored.value) {
            apply(*stored.value);
            setStatusMessage(u"Notification preferences saved."_s);
            break;
        }
        const SettingsSafeError error = SettingsSafeError::from(stored.failure, SettingsAttempt::savingNotifications);
        co_await load();
        if (!self)
            co_return;
        setError(error);
        setStatusMessage(error.message());
        break;
    }
    m_saving = false;
}

void NotifPrefsStore::apply(const NotificationPreferences &preferences)
{
    setMasterEnabled(preferences.masterEnabled);
    setSessionsEnabled(preferences.sessionsEnabled);
    setSubagentsEnabled(preferences.subagentsEnabled);
    setAutomationsEnabled(preferences.automationsEnabled);
    setUpdatedAt(preferences.updatedAt);
}

#define VEXLOR_NOTIF_SETTER(Name, Type, member, signal)                                                                \
    void NotifPrefsStore::Name(Type value)                                                                             \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        Q_EMIT signal();                                                                                               \
    }

VEXLOR_NOTIF_SETTER(setMasterEnabled, bool, m_masterEnabled, masterEnabledChanged)
VEXLOR_NOTIF_SETTER(setSessionsEnabled, bool, m_sessionsEnabled, sessionsEnabledChanged)
VEXLOR_NOTIF_SETTER(setSubagentsEnabled, bool, m_subagentsEnabled, subagentsEnabledChanged)
VEXLOR_NOTIF_SETTER(setAutomationsEnabled, bool, m_automationsEnabled, automationsEnabledChanged)
VEXLOR_NOTIF_SETTER(setPhase, SettingsLoadPhase, m_phase, phaseChanged)
VEXLOR_NOTIF_SETTER(setUpdatedAt, const std::optional<QString> &, m_updatedAt, updatedAtChanged)
VEXLOR_NOTIF_SETTER(setError, const std::optional<SettingsSafeError> &, m_error, errorChanged)
VEXLOR_NOTIF_SETTER(setStatusMessage, const std::optional<QString> &, m_statusMessage, statusMessageChanged)

#undef VEXLOR_NOTIF_SETTER

} // namespace vexlor
