/*
 * Checks which request headers a provider builds from stored credentials, and which error it
 * throws when one is missing or the store fails. A table pairs each auth requirement with stored
 * values and the expected header set or missing account name, and runs every row against its own
 * in-memory store. A store whose proof read throws then shows that failures pass through
 * unchanged. Shorter tests pin the requirement's raw text, the chat capability set, and how the
 * in-memory store keeps and clears values.
 */
#include "VexlorOS/client/StoredCredentialProvider.h"
#include "VexlorOS/client/CredentialStoreError.h"
#include "VexlorOS/client/InMemoryCredentialStore.h"
#include "VexlorOS/client/VexlorCap.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;

namespace {

// Given to the provider and expected back in its headers, so the tests hold whatever the default
// text is.
const QString capabilities = StoredCredentialProvider::defaultClientCapabilities();

// A store whose proof read fails, as a locked keychain would.
class FailingStore final : public CredentialStoreing {
public:
    // The key still reads, so a requirement that needs only the model key can succeed against this
    // store.
    std::optional<QString> readModelKey() const override { return u"key"_s; }
    QCoro::Task<> saveModelKey(std::optional<QString>) override { co_return; }
    std::optional<QString> readDeploymentProof() const override { throw CredentialStoreError::unexpectedStatus(4); }
    QCoro::Task<> saveDeploymentProof(std::optional<QString>) override { co_return; }
    QCoro::Task<> clearAll() override { co_return; }
};

// One row: the stored values, where nullopt means nothing stored and an empty string is a stored
// empty value, and the outcome for the requirement. missingAccount is read only when headers is
// absent.
struct HeaderCase {
    const char *name;
    VexlorAuthRequirement requirement;
    std::optional<QString> modelKey;
    std::optional<QString> proof;
    std::optional<VexlorHeaders> headers; // absent: fails
    QString missingAccount;
};

} // namespace

TEST(StoredCredentialProvider, HeadersPerRequirement)
{
    const QString caps = u"X-Client-Capabilities"_s;
    const QString proof = u"X-Deployment-Proof"_s;
    const QString key = u"X-Vexlor-Key"_s;
    // An empty value counts as missing where the credential is required, but an optional empty
    // proof is still sent. Values are not trimmed: " k " goes out with its spaces. When both
    // credentials are missing the error names the proof, so the proof takes precedence over the
    // key.
    const HeaderCase cases[] = {
        {"deployment with proof",
         VexlorAuthRequirement::deployment,
         u"k"_s,
         u"p"_s,
         VexlorHeaders{{caps, capabilities}, {proof, u"p"_s}},
         {}},
        {"deployment without proof", VexlorAuthRequirement::deployment, u"k"_s, std::nullopt, std::nullopt,
         u"deployment_proof"_s},
        {"deployment with empty proof", VexlorAuthRequirement::deployment, u"k"_s, u""_s, std::nullopt,
         u"deployment_proof"_s},
        {"model key without proof",
         VexlorAuthRequirement::modelKey,
         u"k"_s,
         std::nullopt,
         VexlorHeaders{{caps, capabilities}, {key, u"k"_s}},
         {}},
        {"model key empty", VexlorAuthRequirement::modelKey, u""_s, u"p"_s, std::nullopt, u"vexlor_model_key"_s},
        {"both present",
         VexlorAuthRequirement::deploymentPlusModel,
         u" k "_s,
         u"p"_s,
         VexlorHeaders{{caps, capabilities}, {proof, u"p"_s}, {key, u" k "_s}},
         {}},
        {"both missing names the proof", VexlorAuthRequirement::deploymentPlusModel, std::nullopt, std::nullopt,
         std::nullopt, u"deployment_proof"_s},
        {"proof only names the key", VexlorAuthRequirement::deploymentPlusModel, std::nullopt, u"p"_s, std::nullopt,
         u"vexlor_model_key"_s},
        {"none stored",
         VexlorAuthRequirement::noneOrDeployment,
         std::nullopt,
         std::nullopt,
         VexlorHeaders{{caps, capabilities}},
         {}},
        {"optional proof stored",
         VexlorAuthRequirement::noneOrDeployment,
         std::nullopt,
         u"p"_s,
         VexlorHeaders{{caps, capabilities}, {proof, u"p"_s}},
         {}},
        {"optional empty proof is still sent",
         VexlorAuthRequirement::noneOrDeployment,
         std::nullopt,
         u""_s,
         VexlorHeaders{{caps, capabilities}, {proof, u""_s}},
         {}},
    };
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A store per row keeps one row's credentials out of the next.
        StoredCredentialProvider provider(std::make_shared<InMemoryCredentialStore>(c.modelKey, c.proof), capabilities);
        if (c.headers) {
            EXPECT_EQ(provider.headers(c.requirement), *c.headers);
            continue;
        }
        try {
            provider.headers(c.requirement);
            // Reached only if headers() returned; without it a row that should fail would pass
            // silently.
            ADD_FAILURE() << "expected a missing credential";
        } catch (const CredentialStoreError &error) {
            EXPECT_EQ(error, CredentialStoreError::missingCredential(c.missingAccount));
        }
    }
}

TEST(StoredCredentialProvider, StoreFailurePropagatesForEveryRequirement)
{
    StoredCredentialProvider provider(std::make_shared<FailingStore>(), capabilities);
    for (auto requirement : {VexlorAuthRequirement::deployment, VexlorAuthRequirement::deploymentPlusModel,
                             VexlorAuthRequirement::noneOrDeployment}) {
        try {
            provider.headers(requirement);
            ADD_FAILURE() << toRaw(requirement).toStdString();
        } catch (const CredentialStoreError &error) {
            EXPECT_EQ(error, CredentialStoreError::unexpectedStatus(4));
        }
    }
    // Two headers, the capabilities and the key: for this requirement the throwing proof read must
    // not be reached.
    EXPECT_EQ(provider.headers(VexlorAuthRequirement::modelKey).size(), 2u);
}

TEST(VexlorAuthRequirement, RawTextMatchesExactly)
{
    EXPECT_EQ(fromRaw<VexlorAuthRequirement>(u"deploymentPlusModel"), VexlorAuthRequirement::deploymentPlusModel);
    // Matching is case-sensitive, and unknown text gives nullopt instead of a default.
    EXPECT_EQ(fromRaw<VexlorAuthRequirement>(u"Deployment"), std::nullopt);
}

TEST(VexlorCap, ChatCapabilitiesAreTheConversationIds)
{
    EXPECT_EQ(VexlorCap::chatCapabilities(),
              (QSet<QString>{u"ask_question.v2"_s, u"chat_secrets.v2"_s, u"suggestion_pills.v2"_s}));
    EXPECT_FALSE(VexlorCap::chatCapabilities().contains(VexlorCap::oauth.toString()));
    // Equal addresses show that both calls return a reference to one shared set.
    EXPECT_EQ(&VexlorCap::chatCapabilities(), &VexlorCap::chatCapabilities());
}

TEST(InMemoryCredentialStore, KeepsValuesExactlyAndClears)
{
    InMemoryCredentialStore store(u"key"_s, std::nullopt);
    EXPECT_EQ(store.readModelKey(), u"key"_s);
    EXPECT_EQ(store.readDeploymentProof(), std::nullopt);

    // Awaiting is immediate for the in-memory store.
    auto save = store.saveModelKey(u""_s);
    EXPECT_TRUE(save.isReady());
    // An empty string is kept as a value, distinct from the nullopt that clearing leaves.
    EXPECT_EQ(store.readModelKey(), u""_s);
    auto saveProof = store.saveDeploymentProof(u"proof"_s);
    EXPECT_EQ(store.readDeploymentProof(), u"proof"_s);

    auto clear = store.clearAll();
    EXPECT_EQ(store.readModelKey(), std::nullopt);
    EXPECT_EQ(store.readDeploymentProof(), std::nullopt);
}
