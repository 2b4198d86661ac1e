/*
 * Takes a pasted model key through validation to the active phase. validate() awaits the service
 * first and the credential store second, and an exception from either ends in fail(). Observable
 * members change through setters built on setIfChanged, apart from the phase chosen during
 * construction.
 */
#include "VexlorOS/projects/KeyOnboardStore.h"

#include "VexlorOS/client/CredentialStoreError.h"
#include "VexlorOS/model/SetIfChanged.h"

#include "VexlorOS/platform/async/Settled.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexlor {

KeyOnboardStore::KeyOnboardStore(std::shared_ptr<SettingsServing> service,
                                 std::shared_ptr<CredentialStoreing> credentials, QObject *parent)
    : QObject(parent), m_service(std::move(service)), m_credentials(std::move(credentials))
{
    // A keychain that cannot be read (a locked keyring at start) counts as no key, as everywhere
    // else at start: the app opens on onboarding instead of failing to start.
    std::optional<QString> stored;
    try {
        stored = m_credentials->readModelKey();
    } catch (const CredentialStoreError &) {
        stored.reset();
    }
    // Assigned directly, since nothing can be connected to phaseChanged yet. A stored key makes
    // the phase active but leaves completed false, which only a successful validate() sets.
    if (stored && !stored->isEmpty())
        m_phase = VexlorKeyPhase::active;
}

QCoro::Task<> KeyOnboardStore::validate()
{
    // A local copy, so edits to the field during the awaits change neither what is checked nor
    // what is saved: " abc " is validated and stored as "abc".
    const QString candidate = m_candidateKey.trimmed();
    if (candidate.isEmpty()) {
        setError(SettingsSafeError::generic(u"Paste your Vexlor AI API key to continue."_s));
        setMessage(std::nullopt);
        co_return;
    }
    setPhase(VexlorKeyPhase::validating);
    setError(std::nullopt);
    setMessage(std::nullopt);

    // The store may be destroyed while an await is pending. The guard detects that, and the local
    // shared pointers keep both services alive without reading members.
    QPointer<KeyOnboardStore> self(this);
    const auto service = m_service;
    const auto credentials = m_credentials;
    const Settled<ModelKeyValidateResponse> answer =
        co_await settle([&] { return service->validateModelKey(candidate); });
    if (!self)
        co_return;
    if (answer.failure) {
        fail(answer.failure);
        co_return;
    }
    if (!answer.value->valid) {
        setPhase(VexlorKeyPhase::invalid);
        setError(SettingsSafeError::modelKeyInvalid());
        // Reads m_error, so it must follow setError().
        setMessage(m_error->message());
        co_return;
    }
    const Settled<void> stored = co_await settle([&] { return credentials->saveModelKey(candidate); });
    if (!self)
        co_return;
    if (stored.failure) {
        fail(stored.failure);
        co_return;
    }
    // Cleared only after the save succeeded; after any failure the typed key stays in the field
    // for another try.
    setCandidateKey(QString());
    setRevealCandidate(false);
    setPhase(VexlorKeyPhase::active);
    setIfChanged(m_completed, true, this, &KeyOnboardStore::completedChanged);
    setMessage(u"Key validated for Vexlor AI model access."_s);
}

// Shared by both awaits, so a failed keychain write also ends in the networkFailure phase.
void KeyOnboardStore::fail(const std::exception_ptr &failure)
{
    setPhase(VexlorKeyPhase::networkFailure);
    setError(SettingsSafeError::from(failure, SettingsAttempt::checkingKey));
    setMessage(m_error->message());
}

void KeyOnboardStore::setCandidateKey(const QString &key)
{
    setIfChanged(m_candidateKey, key, this, &KeyOnboardStore::candidateKeyChanged);
}

void KeyOnboardStore::setRevealCandidate(bool reveal)
{
    setIfChanged(m_revealCandidate, reveal, this, &KeyOnboardStore::revealCandidateChanged);
}

void KeyOnboardStore::setPhase(VexlorKeyPhase phase)
{
    setIfChanged(m_phase, phase, this, &KeyOnboardStore::phaseChanged);
}

void KeyOnboardStore::setMessage(const std::optional<QString> &message)
{
    setIfChanged(m_message, message, this, &KeyOnboardStore::messageChanged);
}

void KeyOnboardStore::setError(const std::optional<SettingsSafeError> &error)
{
    setIfChanged(m_error, error, this, &KeyOnboardStore::errorChanged);
}

} // namespace vexlor

#include "moc_KeyOnboardStore.cpp"
