/*
 * Builds the credential headers for a request, reading the store again on each call and caching no
 * secret here. headers() starts from the capability list, then lets the requirement decide which
 * secrets are read and whether a missing one fails the call. Mandatory values pass through
 * required(), which throws instead of returning, so a caller gets either the complete set or an
 * exception.
 */
#include "VexlorOS/client/StoredCredentialProvider.h"

#include "VexlorOS/client/CredentialStoreError.h"

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

QString required(const std::optional<QString> &value, const QString &account)
{
    // An empty stored string counts as missing, just like an absent value, so a mandatory header
    // is never sent blank.
    if (!value || value->isEmpty())
        throw CredentialStoreError::missingCredential(account);
    return *value;
}

} // namespace

StoredCredentialProvider::StoredCredentialProvider(std::shared_ptr<const CredentialStoreing> store,
                                                   QString clientCapabilities)
    : m_store(std::move(store)), m_clientCapabilities(std::move(clientCapabilities))
{
}

QString StoredCredentialProvider::defaultClientCapabilities()
{
    return u"events.resume.seq,activitykit.live_activity.v1,github.app_connection.v1"_s;
}

VexlorHeaders StoredCredentialProvider::headers(VexlorAuthRequirement requirement) const
{
    VexlorHeaders headers{{CredentialHeaders::clientCapabilities(), m_clientCapabilities}};
    switch (requirement) {
    case VexlorAuthRequirement::deployment:
        headers[CredentialHeaders::deploymentProof()] =
            required(m_store->readDeploymentProof(), CredentialAccount::deploymentProof());
        break;
    case VexlorAuthRequirement::modelKey:
        headers[CredentialHeaders::modelKey()] = required(m_store->readModelKey(), CredentialAccount::modelKey());
        break;
    case VexlorAuthRequirement::deploymentPlusModel:
        // The proof is checked first, so with both missing the proof is the one reported.
        headers[CredentialHeaders::deploymentProof()] =
            required(m_store->readDeploymentProof(), CredentialAccount::deploymentProof());
        headers[CredentialHeaders::modelKey()] = required(m_store->readModelKey(), CredentialAccount::modelKey());
        break;
    // The one case that bypasses required(): with no stored proof the header is left out and
    // nothing is thrown.
    case VexlorAuthRequirement::noneOrDeployment:
        // Optional here: a stored empty proof is still sent, as an empty value.
        if (auto proof = m_store->readDeploymentProof())
            headers[CredentialHeaders::deploymentProof()] = *proof;
        break;
    }
    return headers;
}

} // namespace vexlor
