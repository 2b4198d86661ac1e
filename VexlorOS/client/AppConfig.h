#pragma once

#include "VexlorOS/model/JSONValue.h"

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <optional>

namespace vexlor {

// The control-plane client's configuration, read once at start. For each key a present
// environment variable wins (even when blank), then the application's property list, then a fixed
// default.
struct AppConfig {
    QUrl controlPlaneBaseURL;
    QString apiPrefix;
    QString urlScheme;
    std::optional<QString> deploymentProofSeed;
    std::optional<QString> modelKeySeed;

    bool operator==(const AppConfig &) const = default;

    // The live configuration: the process environment (with the credentials the start took out of it,
    // LaunchSecrets) and the property list compiled into the app.
    static AppConfig load();
    // The same resolution over an explicit environment and property list.
    static AppConfig load(const QProcessEnvironment &environment, const JSONObject &propertyList);

    // The application's property list (":/Info.json", filled in at build time); empty when the
    // resource is missing or malformed.
    static JSONObject mainPropertyList();
    // Under the reserved ".invalid" domain, so nothing is ever reached until a real URL is set.
    static QUrl placeholderBaseURL();
};

} // namespace vexlor
