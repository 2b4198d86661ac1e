#pragma once

#include <QString>

#include <exception>

namespace vexlor {

// What a failed settings request was doing. A service that cannot be reached is worded after it:
// only a key check speaks of the key.
enum class SettingsAttempt { checkingKey, loading, connectingGithub, signingIn, savingNotifications };

// The one error the settings stores publish instead of a raw failure; credential-like messages
// never reach it.
class SettingsSafeError {
public:
    enum class Kind { controlPlane, github, vexlorAccount, generic, modelKeyInvalid, modelKeyUnauthorized, network };

    static SettingsSafeError controlPlane(QString message) { return {Kind::controlPlane, std::move(message)}; }
    static SettingsSafeError github(QString message) { return {Kind::github, std::move(message)}; }
    static SettingsSafeError vexlorAccount(QString message) { return {Kind::vexlorAccount, std::move(message)}; }
    static SettingsSafeError generic(QString message) { return {Kind::generic, std::move(message)}; }
    static SettingsSafeError modelKeyInvalid() { return {Kind::modelKeyInvalid}; }
    static SettingsSafeError modelKeyUnauthorized() { return {Kind::modelKeyUnauthorized}; }
    static SettingsSafeError network() { return {Kind::network}; }

    // Any failure of a settings operation.
    static SettingsSafeError from(const std::exception_ptr &failure, SettingsAttempt attempt);

    Kind kind() const { return m_kind; }
    const QString &payload() const { return m_payload; }
    QString title() const;
    QString message() const;

    bool operator==(const SettingsSafeError &) const = default;

private:
    SettingsSafeError(Kind kind, QString payload = {}) : m_kind(kind), m_payload(std::move(payload)) {}

    Kind m_kind;
    QString m_payload;
};

// "Request failed. Use GitHub App authorize or Vexlor sign-in." when the lower-cased message
// mentions "pat", "ssh", "client_secret" or "oauth"; otherwise the message unchanged.
QString redactSettingsMessage(const QString &message);

} // namespace vexlor
