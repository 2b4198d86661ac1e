/*
 * Checks where AppConfig takes its base URL and credential seeds from: an environment variable
 * first, then the property list, then a placeholder URL or no seed. The table hands both sources
 * to load, so its rows do not depend on the machine. The last test calls load without arguments
 * and works on the real process environment, where the credentials must be set before they are
 * withdrawn and read after that.
 */
#include "VexlorOS/client/AppConfig.h"
#include "VexlorOS/platform/LaunchSecrets.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;

namespace {

// Collects the given variables for one table row. A name given twice keeps its last value, since
// insert replaces.
QProcessEnvironment environment(std::initializer_list<std::pair<QString, QString>> variables)
{
    QProcessEnvironment env(QProcessEnvironment::InheritFromParent);
    env.clear();
    for (const auto &[name, value] : variables)
        env.insert(name, value);
    return env;
}

// One row: the two sources, then what load should make of them. An absent seed is nullopt, which
// is not equal to an empty string.
struct ConfigCase {
    const char *name;
    QProcessEnvironment env;
    JSONObject propertyList;
    QString baseURL;
    std::optional<QString> proof;
    std::optional<QString> modelKey;
};

} // namespace

TEST(AppConfig, ResolvesEnvironmentThenPropertyListThenDefault)
{
    // Taken from AppConfig rather than spelt out, so the rows that fall back stay right if the
    // placeholder changes.
    const QString placeholder = AppConfig::placeholderBaseURL().toString();
    const JSONObject fullList{{u"VexlorControlPlaneBaseURL"_s, JSONValue(u"https://plist.example/"_s)},
                              {u"VexlorDeploymentProof"_s, JSONValue(u"plist-proof"_s)},
                              {u"VexlorModelKey"_s, JSONValue(u"plist-key"_s)}};
    // Each key is settled by itself: with only VEXLOR_MODEL_KEY set, the key is env-key while URL
    // and proof still come from the list. A variable that is set but blank still counts as the
    // answer, so three spaces for the URL give the placeholder and not plist.example.
    const ConfigCase cases[] = {
        {"neither set", environment({}), {}, placeholder, std::nullopt, std::nullopt},
        {"property list only", environment({}), fullList, u"https://plist.example/"_s, u"plist-proof"_s,
         u"plist-key"_s},
        {"environment wins for each key",
         environment({{u"VEXLOR_CP_URL"_s, u"https://env.example"_s},
                      {u"VEXLOR_DEPLOYMENT_PROOF"_s, u"env-proof"_s},
                      {u"VEXLOR_MODEL_KEY"_s, u"env-key"_s}}),
         fullList, u"https://env.example"_s, u"env-proof"_s, u"env-key"_s},
        {"environment wins for one key only", environment({{u"VEXLOR_MODEL_KEY"_s, u"env-key"_s}}), fullList,
         u"https://plist.example/"_s, u"plist-proof"_s, u"env-key"_s},
        {"URL trimmed, trailing slash kept",
         environment({{u"VEXLOR_CP_URL"_s, u"  https://cp.example:8443/base/ \n"_s}}),
         {},
         u"https://cp.example:8443/base/"_s,
         std::nullopt,
         std::nullopt},
        {"blank variables win over the property list",
         environment(
             {{u"VEXLOR_CP_URL"_s, u"   "_s}, {u"VEXLOR_DEPLOYMENT_PROOF"_s, u"\n"_s}, {u"VEXLOR_MODEL_KEY"_s, u""_s}}),
         fullList, placeholder, std::nullopt, std::nullopt},
        {"seeds keep their surrounding whitespace",
         environment({{u"VEXLOR_DEPLOYMENT_PROOF"_s, u"  proof  "_s}}),
         {},
         placeholder,
         u"  proof  "_s,
         std::nullopt},
        {"non-text property-list values give nothing", environment({}),
         JSONObject{{u"VexlorControlPlaneBaseURL"_s, JSONValue(true)},
                    {u"VexlorDeploymentProof"_s, JSONValue(JSONArray{JSONValue(u"x"_s)})},
                    {u"VexlorModelKey"_s, JSONValue(42.0)}},
         placeholder, std::nullopt, std::nullopt},
        {"unparseable URL falls back to the placeholder",
         environment({{u"VEXLOR_CP_URL"_s, u"not a url"_s}}),
         {},
         placeholder,
         std::nullopt,
         std::nullopt},
    };
    for (const ConfigCase &c : cases) {
        SCOPED_TRACE(c.name);
        const AppConfig config = AppConfig::load(c.env, c.propertyList);
        EXPECT_EQ(config.controlPlaneBaseURL.toString(), c.baseURL);
        EXPECT_EQ(config.deploymentProofSeed, c.proof);
        EXPECT_EQ(config.modelKeySeed, c.modelKey);
        // The same in each row: neither source changes the prefix or the scheme.
        EXPECT_EQ(config.apiPrefix, u"/api/v1"_s);
        EXPECT_EQ(config.urlScheme, u"vexloros"_s);
    }
}

TEST(AppConfig, PlaceholderNeverResolves)
{
    const QUrl placeholder = AppConfig::placeholderBaseURL();
    EXPECT_EQ(placeholder.scheme(), u"https"_s);
    // The .invalid top-level domain is reserved and never resolves, so an app without a configured
    // URL cannot reach some real host by accident.
    EXPECT_TRUE(placeholder.host().endsWith(u".invalid"_s)) << placeholder.host().toStdString();
}

TEST(AppConfig, PropertyListIsCompiledIntoTheBinary)
{
    const JSONObject list = AppConfig::mainPropertyList();
    for (const QString &key :
         {u"VexlorControlPlaneBaseURL"_s, u"VexlorDeploymentProof"_s, u"VexlorModelKey"_s, u"VexlorAIBaseURL"_s}) {
        const auto entry = list.find(key);
        ASSERT_NE(entry, list.end()) << key.toStdString();
        // The type matters, because load takes nothing from an entry that is not text. The value
        // itself is left open.
        EXPECT_TRUE(entry->second.isString()) << key.toStdString();
    }
}

// The app takes the credentials out of its environment as it starts, so no child process inherits
// them; the live configuration still reads them for the keychain's seeding.
TEST(AppConfig, CredentialsTakenOutOfTheEnvironmentStillSeedTheKeychain)
{
    qputenv("VEXLOR_MODEL_KEY", "vx-key-from-the-start");
    qputenv("VEXLOR_DEPLOYMENT_PROOF", " proof-from-the-start ");
    LaunchSecrets::withdrawFromEnvironment();
    // A snapshot of the process environment, so it has to be taken after the withdrawal to show
    // what a child would inherit.
    const QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
    EXPECT_FALSE(inherited.contains(u"VEXLOR_MODEL_KEY"_s));
    EXPECT_FALSE(inherited.contains(u"VEXLOR_DEPLOYMENT_PROOF"_s));
    EXPECT_FALSE(qEnvironmentVariableIsSet("VEXLOR_MODEL_KEY"));

    // The variables are gone by now, so the seeds can only come from what the withdrawal kept. The
    // spaces around the proof must have survived it.
    const AppConfig config = AppConfig::load();
    EXPECT_EQ(config.modelKeySeed, u"vx-key-from-the-start"_s);
    EXPECT_EQ(config.deploymentProofSeed, u" proof-from-the-start "_s);
}
