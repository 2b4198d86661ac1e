#pragma once

#include "VexlorOS/client/CredentialProviding.h"
#include "VexlorOS/client/CredentialStoreing.h"

#include <memory>

namespace vexlor {

// Headers from the credential store, plus the client's capability list on every request. Values
// are sent exactly as stored.
class StoredCredentialProvider final : public CredentialProviding {
public:
    StoredCredentialProvider(std::shared_ptr<const CredentialStoreing> store, QString clientCapabilities);

    // What every environment of the app announces: event resume by sequence number, live
    // activities and the GitHub App connection.
    static QString defaultClientCapabilities();

    VexlorHeaders headers(VexlorAuthRequirement requirement) const override;

    const std::shared_ptr<const CredentialStoreing> &store() const { return m_store; }
    const QString &clientCapabilities() const { return m_clientCapabilities; }

private:
    std::shared_ptr<const CredentialStoreing> m_store;
    QString m_clientCapabilities;
};

} // namespace vexlor
