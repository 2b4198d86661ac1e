/*
 * Puts an in-memory slot for each account behind a wrapped credential store. Seeding fills the
 * slot, then saves; the slot empties once the save succeeds and stays filled when it fails. Reads
 * ask the wrapped store first and the slot second. The slots share one mutex, which is never held
 * across a co_await, since a coroutine may be suspended there for long.
 */
#include "VexlorOS/app/SeededCredentialStore.h"

#include "VexlorOS/app/AppLogging.h"

namespace vexlor {

SeededCredentialStore::SeededCredentialStore(std::shared_ptr<CredentialStoreing> inner)
    : m_inner(std::move(inner)), m_held(std::make_shared<Held>())
{
}

QCoro::Task<> SeededCredentialStore::seedModelKey(QString value)
{
    // The static coroutine gets its own shared pointers, so it never touches this object after a
    // suspension.
    return seed(m_inner, m_held, Account::modelKey, std::move(value));
}

QCoro::Task<> SeededCredentialStore::seedDeploymentProof(QString value)
{
    return seed(m_inner, m_held, Account::deploymentProof, std::move(value));
}

QCoro::Task<> SeededCredentialStore::seed(std::shared_ptr<CredentialStoreing> inner, std::shared_ptr<Held> held,
                                          Account account, QString value)
{
    {
        std::lock_guard hold(held->lock);
        // Copied, because the value is needed again for the save and for the comparison after it.
        held->slot(account) = value;
    }
    const bool modelKey = account == Account::modelKey;
    try {
        QCoro::Task<> saving = modelKey ? inner->saveModelKey(value) : inner->saveDeploymentProof(value);
        co_await std::move(saving);
    } catch (...) {
        // The account's name only: the value is a secret.
        qCWarning(lcApp).noquote() << "The configured"
                                   << (modelKey ? CredentialAccount::modelKey() : CredentialAccount::deploymentProof())
                                   << "could not be saved in the keychain; it is used for this run only.";
        // The slot is left filled, so reads can still fall back to it.
        co_return;
    }
    // Saved: from now on the keychain's copy answers, unless a later save already replaced it.
    std::lock_guard hold(held->lock);
    // If "A" was seeded and the slot was set to "B" while "A" was being saved, the two differ and
    // "B" stays. A slot emptied meanwhile equals no value, so nothing happens.
    if (held->slot(account) == value)
        held->slot(account).reset();
}

std::optional<QString> SeededCredentialStore::read(Account account) const
{
    std::optional<QString> stored;
    std::exception_ptr failure;
    try {
        stored = account == Account::modelKey ? m_inner->readModelKey() : m_inner->readDeploymentProof();
    } catch (...) {
        // Kept for later, as a seeded value can still answer despite the failure.
        failure = std::current_exception();
    }
    // An empty stored string counts as nothing stored.
    if (stored && !stored->isEmpty())
        return stored;
    {
        std::lock_guard hold(m_held->lock);
        // The reference is copied into the result before the lock is released.
        if (const std::optional<QString> &seeded = m_held->slot(account))
            return seeded;
    }
    if (failure)
        std::rethrow_exception(failure);
    // Reached without a failure and without a seeded value: the result is absent or an empty
    // string, just as the wrapped store gave it.
    return stored;
}

QCoro::Task<> SeededCredentialStore::save(Account account, std::optional<QString> value)
{
    // Held locally: the store may be gone once the save resumes.
    std::shared_ptr<CredentialStoreing> inner = m_inner;
    std::shared_ptr<Held> held = m_held;
    QCoro::Task<> saving = account == Account::modelKey ? inner->saveModelKey(std::move(value))
                                                        : inner->saveDeploymentProof(std::move(value));
    // Unlike in seed, a failure here reaches the caller and skips the reset below.
    co_await std::move(saving);
    // What the user saved (or removed) replaces the configured value; a failed save left it.
    std::lock_guard hold(held->lock);
    held->slot(account).reset();
}

std::optional<QString> SeededCredentialStore::readModelKey() const
{
    return read(Account::modelKey);
}

QCoro::Task<> SeededCredentialStore::saveModelKey(std::optional<QString> value)
{
    return save(Account::modelKey, std::move(value));
}

std::optional<QString> SeededCredentialStore::readDeploymentProof() const
{
    return read(Account::deploymentProof);
}

QCoro::Task<> SeededCredentialStore::saveDeploymentProof(std::optional<QString> value)
{
    return save(Account::deploymentProof, std::move(value));
}

QCoro::Task<> SeededCredentialStore::clearAll()
{
    std::shared_ptr<CredentialStoreing> inner = m_inner;
    std::shared_ptr<Held> held = m_held;
    {
        // Emptied before the wrapped store is asked, so the held values are gone even if its
        // clearing fails.
        std::lock_guard hold(held->lock);
        held->modelKey.reset();
        held->deploymentProof.reset();
    }
    QCoro::Task<> clearing = inner->clearAll();
    co_await std::move(clearing);
}

} // namespace vexlor
