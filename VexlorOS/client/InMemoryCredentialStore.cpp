/*
 * Holds two optional credentials behind one mutex; reads return copies, and the save and clear
 * tasks finish without suspending.
 */
#include "VexlorOS/client/InMemoryCredentialStore.h"

namespace vexlor {

InMemoryCredentialStore::InMemoryCredentialStore(std::optional<QString> modelKey, std::optional<QString> proof)
    : m_modelKey(std::move(modelKey)), m_proof(std::move(proof))
{
}

std::optional<QString> InMemoryCredentialStore::readModelKey() const
{
    std::lock_guard hold(m_lock);
    return m_modelKey;
}

QCoro::Task<> InMemoryCredentialStore::saveModelKey(std::optional<QString> value)
{
    {
        // The lock ends with this block, before the task completes, so code resumed by it can read
        // the store without deadlocking on the non-recursive mutex.
        std::lock_guard hold(m_lock);
        m_modelKey = std::move(value);
    }
    co_return;
}

std::optional<QString> InMemoryCredentialStore::readDeploymentProof() const
{
    std::lock_guard hold(m_lock);
    return m_proof;
}

QCoro::Task<> InMemoryCredentialStore::saveDeploymentProof(std::optional<QString> value)
{
    {
        std::lock_guard hold(m_lock);
        m_proof = std::move(value);
    }
    co_return;
}

QCoro::Task<> InMemoryCredentialStore::clearAll()
{
    {
        // One lock covers both resets, so a concurrent save cannot land between them.
        std::lock_guard hold(m_lock);
        m_modelKey.reset();
        m_proof.reset();
    }
    co_return;
}

} // namespace vexlor
