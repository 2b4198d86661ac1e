#pragma once

#ifndef Q_MOC_RUN
#include "VexlorOS/projects/SettingsModels.h"
#include "VexlorOS/projects/SettingsServing.h"
#endif
#include "VexlorOS/client/CredentialStoreing.h"
#include "VexlorOS/projects/SettingsSafeError.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace vexlor {

// The model of the model-key onboarding screen. A key is stored in the keychain only after the
// control plane said the trimmed candidate is valid; the key itself is never logged or published
// anywhere but in the field the user typed it into. Lives on the GUI thread; never throws.
class KeyOnboardStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString candidateKey READ candidateKey WRITE setCandidateKey NOTIFY candidateKeyChanged)
    Q_PROPERTY(bool revealCandidate READ revealCandidate WRITE setRevealCandidate NOTIFY revealCandidateChanged)
    Q_PROPERTY(vexlor::VexlorKeyPhase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(std::optional<QString> message READ message NOTIFY messageChanged)
    Q_PROPERTY(std::optional<vexlor::SettingsSafeError> error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool completed READ completed NOTIFY completedChanged)

public:
    KeyOnboardStore(std::shared_ptr<SettingsServing> service, std::shared_ptr<CredentialStoreing> credentials,
                    QObject *parent = nullptr);

    const QString &candidateKey() const { return m_candidateKey; }
    void setCandidateKey(const QString &key);
    bool revealCandidate() const { return m_revealCandidate; }
    void setRevealCandidate(bool reveal);
    VexlorKeyPhase phase() const { return m_phase; }
    const std::optional<QString> &message() const { return m_message; }
    const std::optional<SettingsSafeError> &error() const { return m_error; }
    bool completed() const { return m_completed; }

    // Checks the trimmed candidate with the control plane and stores it only when it is valid.
    QCoro::Task<> validate();

Q_SIGNALS:
    void candidateKeyChanged();
    void revealCandidateChanged();
    void phaseChanged();
    void messageChanged();
    void errorChanged();
    void completedChanged();

private:
    void setPhase(VexlorKeyPhase phase);
    void setMessage(const std::optional<QString> &message);
    void setError(const std::optional<SettingsSafeError> &error);
    void fail(const std::exception_ptr &failure);

    QString m_candidateKey;
    bool m_revealCandidate = false;
    VexlorKeyPhase m_phase = VexlorKeyPhase::noKey;
    std::optional<QString> m_message;
    std::optional<SettingsSafeError> m_error;
    bool m_completed = false;

    std::shared_ptr<SettingsServing> m_service;
    std::shared_ptr<CredentialStoreing> m_credentials;
};

} // namespace vexlor

Q_DECLARE_METATYPE(vexlor::VexlorKeyPhase)
