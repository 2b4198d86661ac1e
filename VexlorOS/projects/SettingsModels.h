#pragma once

// The values the settings screens show and the settings stores publish, with their labels.

#include "VexlorOS/model/AccountTypes.h"
#include "VexlorOS/model/Enumeration.h"
#include "VexlorOS/projects/AddRepoFlow.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace vexlor {

VEXLOR_ENUM(ThemeMode, system, "system", dark, "dark", light, "light")
VEXLOR_ENUM(SettingsLoadPhase, idle, "idle", loading, "loading", ready, "ready", error, "error")
VEXLOR_ENUM(VexlorKeyPhase, noKey, "noKey", entering, "entering", validating, "validating", active, "active", invalid,
            "invalid", unauthorized, "unauthorized", networkFailure, "networkFailure")
VEXLOR_ENUM(DeploymentStatusKind, unknown, "unknown", checking, "checking", ready, "ready", degraded, "degraded",
            unreachable, "unreachable")
VEXLOR_ENUM(VexlorAccountPhase, disconnected, "disconnected", authorizing, "authorizing", authenticated,
            "authenticated", pending, "pending", failed, "failed")

// The user-defaults key of the theme choice and its default.
inline const QString themeModeKey = QStringLiteral("themeMode");
constexpr ThemeMode defaultThemeMode = ThemeMode::light;

QString label(ThemeMode mode);
QString label(VexlorKeyPhase phase);
QString label(DeploymentStatusKind kind);
QString label(VexlorAccountPhase phase);

struct DeploymentStatusModel {
    DeploymentStatusKind kind = DeploymentStatusKind::unknown;
    std::optional<QString> healthStatus{};
    std::optional<QString> version{};
    std::optional<bool> ready{};
    std::optional<QString> detail{};

    bool operator==(const DeploymentStatusModel &) const = default;
};

// The deployment's GitHub App connection as the settings screen shows it.
struct GithubSettingsModel {
    GithubConnectionStateKind state = GithubConnectionStateKind::disconnected;
    std::optional<QString> accountLogin{};
    std::optional<QString> installationLabel{};
    std::optional<QString> manageAccessUrl{};
    std::optional<QString> updatedAt{};

    bool operator==(const GithubSettingsModel &) const = default;

    static inline const QString sectionTitle = QStringLiteral("GitHub projects");

    // An unknown state reads as disconnected; the installation id is not kept.
    static GithubSettingsModel fromStatus(const GithubConnectionStatus &status);
    std::optional<QUrl> manageAccessURL() const;
    QString statusLabel() const;
};

struct VexlorAccountSettingsModel {
    VexlorAccountPhase phase = VexlorAccountPhase::disconnected;
    std::optional<QString> accountLabel{};

    bool operator==(const VexlorAccountSettingsModel &) const = default;

    static inline const QString providerName = QStringLiteral("Vexlor");
    QString statusLabel() const;
};

// "authenticated" and "pending" exactly; anything else is a failed sign-in.
VexlorAccountPhase accountPhase(const VexlorOAuthCallbackResponse &response);

// A stored model key is only ever shown by its last four characters.
namespace VexlorKeyRedaction {
QString label(const std::optional<QString> &key);
QString accessibilityLabel(const std::optional<QString> &key);
} // namespace VexlorKeyRedaction

// A URL that is whole and absolute, or nothing.
std::optional<QUrl> parseAbsoluteURL(const QString &text);

} // namespace vexlor
