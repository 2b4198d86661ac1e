#pragma once

#include "VexlorOS/client/CredentialStoreing.h"

#include <mutex>

namespace vexlor {

// Credentials held in memory, for the offline and fixture environments. Values are kept exactly
// as saved (an empty text stays an empty text). Never fails.
class InMemoryCredentialStore final : public CredentialStoreing {
public:
    explicit InMemoryCredentialStore(std::optional<QString> modelKey = std::nullopt,
                                     std::optional<QString> proof = std::nullopt);

    std::optional<QString> readModelKey() const override;
    QCoro::Task<> saveModelKey(std::optional<QString> value) override;
    std::optional<QString> readDeploymentProof() const override;
    QCoro::Task<> saveDeploymentProof(std::optional<QString> value) override;
    QCoro::Task<> clearAll() override;

private:
    mutable std::mutex m_lock;
    std::optional<QString> m_modelKey;
    std::optional<QString> m_proof;
};

} // namespace vexlor
