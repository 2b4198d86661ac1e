#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace vexlor {

// The keychain account names of the two credentials; also the text of a missing-credential error.
struct CredentialAccount {
    static QString modelKey() { return QStringLiteral("vexlor_model_key"); }
    static QString deploymentProof() { return QStringLiteral("deployment_proof"); }
};

// Where the model API key and the deployment proof are kept.
//
// Reads are synchronous and cheap, because the header provider reads for every request: an
// implementation serves them from memory. Writes reach the real store and are awaited; a failed
// write throws CredentialStoreError and leaves the stored value as it was. Saving absent or (for
// the keychain) an empty text removes the credential. Reads and writes may come from any thread.
class CredentialStoreing {
public:
    virtual ~CredentialStoreing() = default;

    virtual std::optional<QString> readModelKey() const = 0;
    virtual QCoro::Task<> saveModelKey(std::optional<QString> value) = 0;
    virtual std::optional<QString> readDeploymentProof() const = 0;
    virtual QCoro::Task<> saveDeploymentProof(std::optional<QString> value) = 0;
    // Removes both credentials; never fails.
    virtual QCoro::Task<> clearAll() = 0;
};

} // namespace vexlor
