/*
 * Turns a failure caught during a settings request into the one error the stores publish. from()
 * rethrows the exception to learn its type, sorts API errors by their code, words an unreachable
 * service after the attempt, and sends the remaining API messages through the redaction. title()
 * and message() later derive the text from the kind, with the payload used for the kinds that
 * carry one. The kinds for a rejected key and for the account do not come from from(); callers
 * make them directly.
 */
#include "VexlorOS/projects/SettingsSafeError.h"

#include "VexlorOS/client/CredentialStoreError.h"
#include "VexlorOS/client/VexlorAPIError.h"

using namespace Qt::StringLiterals;

namespace vexlor {

QString redactSettingsMessage(const QString &message)
{
    // The words match anywhere, also inside longer ones: "Invalid path" contains "pat", so the
    // whole message is replaced.
    const QString lowered = message.toLower();
    for (const QStringView word : {u"pat", u"ssh", u"client_secret", u"oauth"})
        if (lowered.contains(word))
            return u"Request failed. Use GitHub App authorize or Vexlor sign-in."_s;
    return message;
}

namespace {

// The transport reports every network failure and every error body it cannot read as
// "service_unavailable", so the same failure reaches every settings action.
SettingsSafeError unreachable(SettingsAttempt attempt)
{
    // A key check gets the network kind, whose fixed text says nothing was cleared; the others
    // carry their own sentence as payload.
    switch (attempt) {
    case SettingsAttempt::checkingKey:
        return SettingsSafeError::network();
    case SettingsAttempt::loading:
        return SettingsSafeError::controlPlane(u"Couldn't reach Vexlor to load your settings. Try again."_s);
    case SettingsAttempt::connectingGithub:
        return SettingsSafeError::controlPlane(u"Couldn't reach Vexlor to update the GitHub connection. Try again."_s);
    case SettingsAttempt::signingIn:
        return SettingsSafeError::controlPlane(u"Couldn't reach Vexlor to sign in. Try again."_s);
    case SettingsAttempt::savingNotifications:
        return SettingsSafeError::controlPlane(
            u"Couldn't reach Vexlor to save notification preferences. They were not changed."_s);
    }
    // An empty payload makes message() fall back to its own hint.
    return SettingsSafeError::controlPlane({});
}

} // namespace

SettingsSafeError SettingsSafeError::from(const std::exception_ptr &failure, SettingsAttempt attempt)
{
    try {
        // The pointer must hold an exception, as rethrowing a null one is undefined behaviour.
        std::rethrow_exception(failure);
    } catch (const VexlorAPIError &error) {
        if (error.code == u"unauthorized_model")
            return modelKeyUnauthorized();
        // "network_error" is an older spelling some control planes still send.
        if (error.code == u"service_unavailable" || error.code == u"network_error")
            return unreachable(attempt);
        if (error.code == u"github_authorization_required" || error.code == u"github_installation_revoked")
            return github(u"Reconnect GitHub for projects — no tokens to paste."_s);
        // Codes with a wording of their own have returned by now; what is left shows the service's
        // message after redaction.
        return generic(redactSettingsMessage(error.message));
    } catch (const CredentialStoreError &error) {
        // Another kind of credential error leaves this handler and ends at the last return.
        if (error.kind == CredentialStoreError::Kind::missingCredential) {
            if (error.account == u"deployment_proof")
                return controlPlane(
                    u"Missing deployment proof. For local offline, start the memory API and rebuild with its harness proof."_s);
            return generic(u"Missing credential ("_s + error.account + u")."_s);
        }
    } catch (const NetworkError &error) {
        // An empty description still shows text, through the fallback in message().
        return controlPlane(error.description);
    } catch (...) {
    }
    // Also the end for exceptions of a type not named above, so the caller gets an error to show
    // and no exception.
    return controlPlane(u"Can't reach the control plane."_s);
}

QString SettingsSafeError::title() const
{
    switch (m_kind) {
    case Kind::controlPlane:
        return u"Control plane unreachable"_s;
    case Kind::github:
        return u"GitHub connection"_s;
    case Kind::vexlorAccount:
        return u"Vexlor account"_s;
    case Kind::generic:
        return u"Something went wrong"_s;
    case Kind::modelKeyInvalid:
        return u"Key invalid"_s;
    case Kind::modelKeyUnauthorized:
        return u"Model access failed"_s;
    case Kind::network:
        return u"Network unavailable"_s;
    }
    return {};
}

QString SettingsSafeError::message() const
{
    switch (m_kind) {
    case Kind::controlPlane:
        return m_payload.isEmpty() ? u"Start the local control plane or set VexlorControlPlaneBaseURL."_s : m_payload;
    case Kind::github:
    case Kind::vexlorAccount:
    case Kind::generic:
        return m_payload;
    case Kind::modelKeyInvalid:
        return u"That key was not accepted. Your previous key (if any) is unchanged."_s;
    case Kind::modelKeyUnauthorized:
        return u"Vexlor AI rejected this key. Replace it or clear it."_s;
    case Kind::network:
        return u"Couldn't reach Vexlor AI to check the key. Nothing was cleared."_s;
    }
    return {};
}

} // namespace vexlor
