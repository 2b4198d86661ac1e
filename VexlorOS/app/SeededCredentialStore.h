#pragma once

#include "VexlorOS/client/CredentialStoreing.h"

#include <memory>
#include <mutex>

namespace vexlor {

// The credential store of a run started with configured credentials (VEXLOR_MODEL_KEY,
// VEXLOR_DEPLOYMENT_PROOF). A configured value that has to be saved counts from the first read:
// the keychain takes a moment over D-Bus to store it, and the window must not open on key
// onboarding meanwhile; when the keychain refuses it, the value still serves this run (and the
// log says so). Anything the inner store holds wins over it, and any save or clear of that
// account replaces it for good. Reads and writes may come from any thread.
class SeededCredentialStore final : public CredentialStoreing {
public:
    explicit SeededCredentialStore(std::shared_ptr<CredentialStoreing> inner);

    const std::shared_ptr<CredentialStoreing> &inner() const { return m_inner; }

    // Holds `value` for this run at once, then saves it into the inner store. Never fails: a
    // refused save is logged, naming the account only.
    QCoro::Task<> seedModelKey(QString value);
    QCoro::Task<> seedDeploymentProof(QString value);

    std::optional<QString> readModelKey() const override;
    QCoro::Task<> saveModelKey(std::optional<QString> value) override;
    std::optional<QString> readDeploymentProof() const override;
    QCoro::Task<> saveDeploymentProof(std::optional<QString> value) override;
    QCoro::Task<> clearAll() override;

private:
    enum class Account { modelKey, deploymentProof };
    // Shared with saves in flight, which may end after the store itself is gone.
    struct Held {
        std::mutex lock;
        std::optional<QString> modelKey;
        std::optional<QString> deploymentProof;
        std::optional<QString> &slot(Account account)
        {
            return account == Account::modelKey ? modelKey : deploymentProof;
        }
    };

    std::optional<QString> read(Account account) const;
    QCoro::Task<> save(Account account, std::optional<QString> value);
    static QCoro::Task<> seed(std::shared_ptr<CredentialStoreing> inner, std::shared_ptr<Held> held, Account account,
                              QString value);

    std::shared_ptr<CredentialStoreing> m_inner;
    std::shared_ptr<Held> m_held;
};

} // namespace vexlor
