/*
 * Keeps the notification switches in step with the service. load() fetches them and save() sends a
 * snapshot, and both pass a successful answer through apply(). Calls to save() that overlap are
 * folded into the running loop by m_saving and m_saveAgain. Both coroutines check a QPointer after
 * each await, because the store may be gone by then.
 */
#include "VexlorOS/projects/NotifPrefsStore.h"

#include "VexlorOS/model/SetIfChanged.h"
#include "VexlorOS/platform/async/Settled.h"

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
        // Set before the phase, so a listener to phaseChanged already finds the error in place.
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
        // This caller's task finishes here, before its switches have been sent; the running loop
        // picks them up.
        co_return;
    }
    m_saving = true;
    setError(std::nullopt);
    setStatusMessage(std::nullopt);
    QPointer<NotifPrefsStore> self(this);
    const auto service = m_service;
    while (true) {
        // Cleared before the snapshot is taken, so a true value after the await means save() was
        // called while this request was on its way.
        m_saveAgain = false;
        const NotificationPreferences sent{.automationsEnabled = m_automationsEnabled,
                                           .masterEnabled = m_masterEnabled,
                                           .sessionsEnabled = m_sessionsEnabled,
                                           .subagentsEnabled = m_subagentsEnabled,
                                           .updatedAt = m_updatedAt};
        const Settled<NotificationPreferences> stored = co_await settle(service->updateNotificationPreferences(sent));
        if (!self)
            co_return;
        // For example, a request carries masterEnabled true, and the user turns it off and saves
        // before the answer arrives. Applying that answer would turn the switch back on, so only
        // its updatedAt is taken and the next round sends false.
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
        // Kept in a local because load() clears m_error and may put a loading error there; the
        // save's own error is set again afterwards.
        const SettingsSafeError error = SettingsSafeError::from(stored.failure, SettingsAttempt::savingNotifications);
        co_await load();
        if (!self)
            co_return;
        setError(error);
        setStatusMessage(error.message());
        break;
    }
    // Reached only through a break with the store still alive; until then, including during the
    // reload, another save() only sets m_saveAgain.
    m_saving = false;
}

// Does not call save() itself. The updatedAt taken here goes out with the next snapshot.
void NotifPrefsStore::apply(const NotificationPreferences &preferences)
{
    setMasterEnabled(preferences.masterEnabled);
    setSessionsEnabled(preferences.sessionsEnabled);
    setSubagentsEnabled(preferences.subagentsEnabled);
    setAutomationsEnabled(preferences.automationsEnabled);
    setUpdatedAt(preferences.updatedAt);
}

void NotifPrefsStore::setMasterEnabled(bool value)
{
    setIfChanged(m_masterEnabled, value, this, &NotifPrefsStore::masterEnabledChanged);
}

void NotifPrefsStore::setSessionsEnabled(bool value)
{
    setIfChanged(m_sessionsEnabled, value, this, &NotifPrefsStore::sessionsEnabledChanged);
}

void NotifPrefsStore::setSubagentsEnabled(bool value)
{
    setIfChanged(m_subagentsEnabled, value, this, &NotifPrefsStore::subagentsEnabledChanged);
}

void NotifPrefsStore::setAutomationsEnabled(bool value)
{
    setIfChanged(m_automationsEnabled, value, this, &NotifPrefsStore::automationsEnabledChanged);
}

void NotifPrefsStore::setPhase(SettingsLoadPhase value)
{
    setIfChanged(m_phase, value, this, &NotifPrefsStore::phaseChanged);
}

void NotifPrefsStore::setUpdatedAt(const std::optional<QString> &value)
{
    setIfChanged(m_updatedAt, value, this, &NotifPrefsStore::updatedAtChanged);
}

void NotifPrefsStore::setError(const std::optional<SettingsSafeError> &value)
{
    setIfChanged(m_error, value, this, &NotifPrefsStore::errorChanged);
}

void NotifPrefsStore::setStatusMessage(const std::optional<QString> &value)
{
    setIfChanged(m_statusMessage, value, this, &NotifPrefsStore::statusMessageChanged);
}

} // namespace vexlor

#include "moc_NotifPrefsStore.cpp"
