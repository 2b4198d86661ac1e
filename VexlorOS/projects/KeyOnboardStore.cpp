#include "VexlorOS/projects/KeyOnboardStore.h"

#include "VexlorOS/client/CredentialStoreError.h"

#include "VexlorOS/projects/Settled.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

QCoro::Task<bool> saved(std::shared_ptr<CredentialStoreing> credentials, QString key)
{
    co_await credentials->saveModelKey(std::move(key));
    co_return true;
}

} // namespace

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
    if (stored && !stored->isEmpty())
        m_phase = VexlorKeyPhase::active;
}

QCoro::Task<> KeyOnboardStore::validate()
{
    const QString candidate = m_candidateKey.trimmed();
    if (candidate.isEmpty()) {
        setError(SettingsSafeError::generic(u"Paste your Vexlor AI API key to continue."_s));
        setMessage(std::nullopt);
        co_return;
    }
    setPhase(VexlorKeyPhase::validating);
    setError(std::nullopt);
    setMessage(std::nullopt);

    QPointer<KeyOnboardStore> self(this);
    const auto service = m_service;
    const auto credentials = m_credentials;
    const Settled<ModelKeyValidateResponse> answer = co_await settle(service->validateModelKey(candidate));
    if (!self)
        co_return;
    if (answer.failure) {
        fail(answer.failure);
        co_return;
    }
    if (!answer.value->valid) {
        setPhase(VexlorKeyPhase::invalid);
        setError(SettingsSafeError::modelKeyInvalid());
        setMessage(m_error->message());
        co_return;
    }
    const Settled<bool> stored = co_await settle(saved(credentials, candidate));
    if (!self)
        co_return;
    if (stored.failure) {
        fail(stored.failure);
        co_return;
    }
    setCandidateKey(QString());
    setRevealCandidate(false);
    setPhase(VexlorKeyPhase::active);
    if (!m_completed) {
        m_completed = true;
        Q_EMIT completedChanged();
    }
    setMessage(u"Key validated for Vexlor AI model access."_s);
}

void KeyOnboardStore::fail(const std::exception_ptr &failure)
{
    setPhase(VexlorKeyPhase::networkFailure);
    setError(SettingsSafeError::from(failure, SettingsAttempt::checkingKey));
    setMessage(m_error->message());
}

void KeyOnboardStore::setCandidateKey(const QString &key)
{
    if (m_candidateKey == key)
        return;
    m_candidateKey = key;
    Q_EMIT candidateKeyChanged();
}

void KeyOnboardStore::setRevealCandidate(bool reveal)
{
    if (m_revealCandidate == reveal)
        return;
    m_revealCandidate = reveal;
    Q_EMIT revealCandidateChanged();
}

void KeyOnboardStore::setPhase(VexlorKeyPhase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

void KeyOnboardStore::setMessage(const std::optional<QString> &message)
{
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT messageChanged();
}

void KeyOnboardStore::setError(const std::optional<SettingsSafeError> &error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

} // namespace vexlor
