#pragma once

#include "VexlorOS/model/AccountTypes.h"
#include "VexlorOS/navigation/AppRoute.h"
#include "VexlorOS/navigation/AppScreenID.h"
#include "VexlorOS/navigation/DeepLinkRouter.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace vexlor::CompositionFixtures {

// What the sample environment holds and which screen each of its links opens, for checks that
// drive the app from outside. The app itself reads none of this except the two test credentials.
inline const QString testModelKey = QStringLiteral("zeb_sample_cred_abcde");
inline const QString testDeploymentProof = QStringLiteral("zz_sample_witness_abc");
inline const QString workspaceId = QStringLiteral("ws_a");
inline const QString workspaceDisplayName = QStringLiteral("vexlor-ios");
inline const QString sessionId = QStringLiteral("sess_1");
inline const QString subagentId = QStringLiteral("child_1");
inline const QString automationId = QStringLiteral("auto_morning");

NotificationPreferences notificationPreferences();

struct DeepLinkCase {
    QString name;
    QString url;
    AppScreenID expectedScreen;
};

// The twelve links of a sample run, in order.
const std::vector<DeepLinkCase> &deepLinkCases();
// Every screen id in declaration order.
std::vector<AppScreenID> allScreenIDs();
QStringList featureNames();

// A link as the app reads it; text that makes no URL is `Unavailable`.
DeepLinkTarget parseCase(const QString &urlText, const DeepLinkRouter &router);
// The route a parsed link stands for; none for `Unavailable`.
std::optional<AppRoute> expectedRoute(const DeepLinkTarget &target);

} // namespace vexlor::CompositionFixtures
