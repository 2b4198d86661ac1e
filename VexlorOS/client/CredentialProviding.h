#pragma once

#include "VexlorOS/client/VexlorAuthRequirement.h"

#include <QString>

#include <map>

namespace vexlor {

// The header names of this client.
struct CredentialHeaders {
    static QString deploymentProof() { return QStringLiteral("X-Deployment-Proof"); }
    static QString modelKey() { return QStringLiteral("X-Vexlor-Key"); }
    static QString clientCapabilities() { return QStringLiteral("X-Client-Capabilities"); }
    static QString idempotencyKey() { return QStringLiteral("Idempotency-Key"); }
};

// Header name to value.
using VexlorHeaders = std::map<QString, QString>;

// Supplies the headers of an auth requirement before a request is sent. Synchronous, so a missing
// credential fails the call before any I/O.
class CredentialProviding {
public:
    virtual ~CredentialProviding() = default;

    // Throws CredentialStoreError: missingCredential for a required credential that is absent or
    // empty, or the store's own read failure.
    virtual VexlorHeaders headers(VexlorAuthRequirement requirement) const = 0;
};

} // namespace vexlor
