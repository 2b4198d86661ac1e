#pragma once

#ifndef Q_MOC_RUN
#include "VexlorOS/projects/SettingsModels.h"
#include "VexlorOS/projects/SettingsServing.h"
#endif
#include "VexlorOS/projects/SettingsSafeError.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace vexlor {

// The model of the notifications section: loads the four switches and saves all four together
// after every change, at most one save at a time. Lives on the GUI thread; never throws.
class NotifPrefsStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(vexlor::SettingsLoadPhase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(bool masterEnabled READ masterEnabled WRITE setMasterEnabled NOTIFY masterEnabledChanged)
    Q_PROPERTY(bool sessionsEnabled READ sessionsEnabled WRITE setSessionsEnabled NOTIFY sessionsEnabledChanged)
    Q_PROPERTY(bool subagentsEnabled READ subagentsEnabled WRITE setSubagentsEnabled NOTIFY subagentsEnabledChanged)
    Q_PROPERTY(
        bool automationsEnabled READ automationsEnabled WRITE setAutomationsEnabled NOTIFY automationsEnabledChanged)
    Q_PROPERTY(std::optional<QString> updatedAt READ updatedAt NOTIFY updatedAtChanged)
    Q_PROPERTY(std::optional<vexlor::SettingsSafeError> error READ error NOTIFY errorChanged)
    Q_PROPERTY(std::optional<QString> statusMessage READ statusMessage NOTIFY statusMessageChanged)

public:
    explicit NotifPrefsStore(std::shared_ptr<SettingsServing> service, QObject *parent = nullptr);

    SettingsLoadPhase phase() const { return m_phase; }
    bool masterEnabled() const { return m_masterEnabled; }
    void setMasterEnabled(bool enabled);
    bool sessionsEnabled() const { return m_sessionsEnabled; }
    void setSessionsEnabled(bool enabled);
    bool subagentsEnabled() const { return m_subagentsEnabled; }
    void setSubagentsEnabled(bool enabled);
    bool automationsEnabled() const { return m_automationsEnabled; }
    void setAutomationsEnabled(bool enabled);
    const std::optional<QString> &updatedAt() const { return m_updatedAt; }
    const std::optional<SettingsSafeError> &error() const { return m_error; }
    const std::optional<QString> &statusMessage() const { return m_statusMessage; }

    QCoro::Task<> load();
    // Sends the four switches as they stand. A save asked for while another runs is sent after it,
    // with the switches as they stand then. A failed save reloads the stored switches and shows its
    // own error.
    QCoro::Task<> save();

Q_SIGNALS:
    void phaseChanged();
    void masterEnabledChanged();
    void sessionsEnabledChanged();
    void subagentsEnabledChanged();
    void automationsEnabledChanged();
    void updatedAtChanged();
    void errorChanged();
    void statusMessageChanged();

private:
    void apply(const NotificationPreferences &preferences);
    void setPhase(SettingsLoadPhase phase);
    void setUpdatedAt(const std::optional<QString> &updatedAt);
    void setError(const std::optional<SettingsSafeError> &error);
    void setStatusMessage(const std::optional<QString> &message);

    SettingsLoadPhase m_phase = SettingsLoadPhase::idle;
    bool m_masterEnabled = true;
    bool m_sessionsEnabled = true;
    bool m_subagentsEnabled = true;
    bool m_automationsEnabled = true;
    std::optional<QString> m_updatedAt;
    std::optional<SettingsSafeError> m_error;
    std::optional<QString> m_statusMessage;

    std::shared_ptr<SettingsServing> m_service;
    bool m_saving = false;
    bool m_saveAgain = false;
};

} // namespace vexlor

Q_DECLARE_METATYPE(vexlor::SettingsLoadPhase)
