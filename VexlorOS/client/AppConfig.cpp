#include "VexlorOS/client/AppConfig.h"

#include "VexlorOS/model/DecodeError.h"
#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/platform/LaunchSecrets.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// The environment wins whenever the variable exists, blank or not; the property list counts only
// when it holds text.
std::optional<QString> rawValue(const QProcessEnvironment &environment, const JSONObject &propertyList,
                                const QString &variable, const QString &propertyKey)
{
    if (environment.contains(variable))
        return environment.value(variable);
    const auto entry = propertyList.find(propertyKey);
    if (entry == propertyList.end())
        return std::nullopt;
    if (const QString *text = entry->second.asString())
        return *text;
    return std::nullopt;
}

// A seed keeps its surrounding whitespace: trimming is the seeding step's business.
std::optional<QString> seed(std::optional<QString> raw)
{
    if (!raw || raw->trimmed().isEmpty())
        return std::nullopt;
    return raw;
}

QUrl baseURL(const std::optional<QString> &raw)
{
    const QString trimmed = raw.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return AppConfig::placeholderBaseURL();
    const QUrl url(trimmed, QUrl::StrictMode);
    // A value that is not an absolute URL cannot reach any server; starting against the
    // placeholder keeps the app usable and shows the control plane as unreachable.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return AppConfig::placeholderBaseURL();
    return url;
}

} // namespace

QUrl AppConfig::placeholderBaseURL()
{
    return QUrl(u"https://control-plane.vexlor.invalid"_s, QUrl::StrictMode);
}

AppConfig AppConfig::load()
{
    // The credentials the start took out of the environment count as still in it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QProcessEnvironment secrets = LaunchSecrets::withdrawn();
    for (const QString &name : secrets.keys())
        environment.insert(name, secrets.value(name));
    return load(environment, mainPropertyList());
}

AppConfig AppConfig::load(const QProcessEnvironment &environment, const JSONObject &propertyList)
{
    AppConfig config;
    config.controlPlaneBaseURL =
        baseURL(rawValue(environment, propertyList, u"VEXLOR_CP_URL"_s, u"VexlorControlPlaneBaseURL"_s));
    config.deploymentProofSeed =
        seed(rawValue(environment, propertyList, u"VEXLOR_DEPLOYMENT_PROOF"_s, u"VexlorDeploymentProof"_s));
    config.modelKeySeed = seed(rawValue(environment, propertyList, u"VEXLOR_MODEL_KEY"_s, u"VexlorModelKey"_s));
    config.apiPrefix = u"/api/v1"_s;
    config.urlScheme = u"vexloros"_s;
    return config;
}

JSONObject AppConfig::mainPropertyList()
{
    QFile file(u":/Info.json"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    try {
        return decodeJSON<JSONObject>(QByteArrayView(file.readAll()));
    } catch (const DecodeError &) {
        return {};
    }
}

} // namespace vexlor
