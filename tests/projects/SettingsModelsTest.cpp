// Settings values, their labels, the safe-error mapping and the redacted key label.

#include "VexlorOS/projects/SettingsModels.h"
#include "VexlorOS/client/CredentialStoreError.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/model/DecodeError.h"
#include "VexlorOS/projects/SettingsSafeError.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;

namespace {

// Checks the pure value layer behind the settings screen, with no store or service involved.
// Exceptions go in and a kind, title and message come out, the wording depending on the error code
// and, for an unreachable service, on what was being attempted. The remaining tests turn a stored
// key, a GitHub status or a sign-in result into the text a user reads. Unknown status words must
// fall to a state that grants nothing.
TEST(SettingsSafeError, MapsEveryKindOfFailure)
{
    using K = SettingsSafeError::Kind;
    // Replaces a server message whose wording touches on credentials. The rows with "PATH" and
    // "OAuth" get this text, while "No such project" is passed on unchanged.
    const QString redacted = u"Request failed. Use GitHub App authorize or Vexlor sign-in."_s;
    // The status is 400 in each case, so the rows built here can differ only through their code
    // and message.
    const auto api = [](const char16_t *code, const char16_t *message) {
        return std::make_exception_ptr(VexlorAPIError(QString::fromUtf16(code), QString::fromUtf16(message), 400));
    };
    // For a code with its own wording the server's message is dropped, so "client_secret leaked"
    // must not appear. A missing credential is sorted by its name: the deployment proof points to
    // the control plane, the model key to a generic error. A network error keeps its own text,
    // whereas the detail of a decode error is replaced.
    const struct {
        std::exception_ptr failure;
        K kind;
        QString title;
        QString message;
    } cases[] = {
        {api(u"unauthorized_model", u"x"), K::modelKeyUnauthorized, u"Model access failed"_s,
         u"Vexlor AI rejected this key. Replace it or clear it."_s},
        {api(u"service_unavailable", u"client_secret leaked"), K::network, u"Network unavailable"_s,
         u"Couldn't reach Vexlor AI to check the key. Nothing was cleared."_s},
        {api(u"github_installation_revoked", u""), K::github, u"GitHub connection"_s,
         u"Reconnect GitHub for projects — no tokens to paste."_s},
        {api(u"not_found", u"No such PATH"), K::generic, u"Something went wrong"_s, redacted},
        {api(u"not_found", u"Bad OAuth grant"), K::generic, u"Something went wrong"_s, redacted},
        {api(u"not_found", u"No such project"), K::generic, u"Something went wrong"_s, u"No such project"_s},
        {std::make_exception_ptr(CredentialStoreError::missingCredential(u"deployment_proof"_s)), K::controlPlane,
         u"Control plane unreachable"_s,
         u"Missing deployment proof. For local offline, start the memory API and rebuild with its harness proof."_s},
        {std::make_exception_ptr(CredentialStoreError::missingCredential(u"vexlor_model_key"_s)), K::generic,
         u"Something went wrong"_s, u"Missing credential (vexlor_model_key)."_s},
        {std::make_exception_ptr(CredentialStoreError::unexpectedStatus(-25300)), K::controlPlane,
         u"Control plane unreachable"_s, u"Can't reach the control plane."_s},
        {std::make_exception_ptr(NetworkError(QNetworkReply::HostNotFoundError, u"Host not found"_s)), K::controlPlane,
         u"Control plane unreachable"_s, u"Host not found"_s},
        {std::make_exception_ptr(DecodeError(u"state"_s, u"required key is missing"_s)), K::controlPlane,
         u"Control plane unreachable"_s, u"Can't reach the control plane."_s},
    };
    for (const auto &c : cases) {
        const SettingsSafeError error = SettingsSafeError::from(c.failure, SettingsAttempt::checkingKey);
        EXPECT_EQ(error.kind(), c.kind) << c.message.toStdString();
        EXPECT_EQ(error.title(), c.title);
        EXPECT_EQ(error.message(), c.message);
    }
    // An empty detail would leave the user with a blank message, so the control plane error
    // supplies a hint of its own.
    EXPECT_EQ(SettingsSafeError::controlPlane(u""_s).message(),
              u"Start the local control plane or set VexlorControlPlaneBaseURL."_s);
}

TEST(SettingsSafeError, AnUnreachableServiceIsWordedAfterWhatWasBeingDone)
{
    // The transport reports a network failure and an unreadable error body alike, as this code.
    const std::exception_ptr failure =
        std::make_exception_ptr(VexlorAPIError(u"service_unavailable"_s, u"Service unavailable"_s, 503));
    // One and the same failure is used for all rows, so any difference in title or message comes
    // from the attempt.
    const struct {
        SettingsAttempt attempt;
        QString title;
        QString message;
    } cases[] = {
        {SettingsAttempt::checkingKey, u"Network unavailable"_s,
         u"Couldn't reach Vexlor AI to check the key. Nothing was cleared."_s},
        {SettingsAttempt::loading, u"Control plane unreachable"_s,
         u"Couldn't reach Vexlor to load your settings. Try again."_s},
        {SettingsAttempt::connectingGithub, u"Control plane unreachable"_s,
         u"Couldn't reach Vexlor to update the GitHub connection. Try again."_s},
        {SettingsAttempt::signingIn, u"Control plane unreachable"_s, u"Couldn't reach Vexlor to sign in. Try again."_s},
        {SettingsAttempt::savingNotifications, u"Control plane unreachable"_s,
         u"Couldn't reach Vexlor to save notification preferences. They were not changed."_s},
    };
    for (const auto &c : cases) {
        const SettingsSafeError error = SettingsSafeError::from(failure, c.attempt);
        EXPECT_EQ(error.title(), c.title) << c.message.toStdString();
        EXPECT_EQ(error.message(), c.message);
        // Only a key check speaks of the key.
        EXPECT_EQ(error.message().contains(u"key"_s), c.attempt == SettingsAttempt::checkingKey);
    }
}

TEST(VexlorKeyRedaction, ShowsOnlyTheLastFourCharacters)
{
    // A key with fewer than four characters appears whole, and an empty key reads the same as an
    // absent one. The flag takes four UTF-16 units, so cutting by units would keep "xyz" plus half
    // a surrogate pair; counting visible characters gives the flag, x, y and z.
    const struct {
        std::optional<QString> key;
        QString label;
        QString spoken;
    } cases[] = {
        {u"sk-abcdefWXYZ"_s, u"Key on file ···WXYZ"_s, u"Key on file, ending WXYZ"_s},
        {u"ab"_s, u"Key on file ···ab"_s, u"Key on file, ending ab"_s},
        {u""_s, u"No key on file"_s, u"No key"_s},
        {std::nullopt, u"No key on file"_s, u"No key"_s},
        // Counted as characters the user sees: a flag is two code points but one character.
        {u"secret🇩🇪xyz"_s, u"Key on file ···🇩🇪xyz"_s, u"Key on file, ending 🇩🇪xyz"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(VexlorKeyRedaction::label(c.key), c.label);
        EXPECT_EQ(VexlorKeyRedaction::accessibilityLabel(c.key), c.spoken);
    }
}

TEST(GithubSettingsModel, StateAndLabel)
{
    GithubConnectionStatus status{.accountLogin = u"octo"_s,
                                  .installationId = u"9"_s,
                                  .installationLabel = u"Octo Org"_s,
                                  .manageAccessUrl = u"not a url"_s,
                                  .state = u"connected"_s};
    GithubSettingsModel model = GithubSettingsModel::fromStatus(status);
    EXPECT_EQ(model.statusLabel(), u"Connected · Octo Org"_s);
    // Text that does not form a usable address becomes an empty optional, so a caller has no page
    // to open.
    EXPECT_EQ(model.manageAccessURL(), std::nullopt);
    // The label is worked out from the current fields at each call. Clearing them one by one shows
    // the order of preference: installation label, then account login, then the bare state.
    model.installationLabel.reset();
    EXPECT_EQ(model.statusLabel(), u"Connected · octo"_s);
    model.accountLogin.reset();
    EXPECT_EQ(model.statusLabel(), u"Connected"_s);
    // State words are matched with their case. An unknown spelling such as "REVOKED" falls back to
    // disconnected and does not count as revoked.
    status.state = u"REVOKED"_s;
    EXPECT_EQ(GithubSettingsModel::fromStatus(status).state, GithubConnectionStateKind::disconnected);
    status.state = u"revoked"_s;
    EXPECT_EQ(GithubSettingsModel::fromStatus(status).statusLabel(), u"Revoked — reconnect required"_s);
}

TEST(VexlorAccountSettingsModel, PhaseFromTheResultAndLabels)
{
    EXPECT_EQ(accountPhase({.status = u"authenticated"_s}), VexlorAccountPhase::authenticated);
    // An unrecognized status counts as a failure, so a change of case alone can never pass for a
    // successful sign-in.
    EXPECT_EQ(accountPhase({.status = u"Authenticated"_s}), VexlorAccountPhase::failed);
    EXPECT_EQ(accountPhase({.status = u"pending"_s}), VexlorAccountPhase::pending);
    // An empty account name drops the separator as well, leaving no dangling dot.
    EXPECT_EQ((VexlorAccountSettingsModel{VexlorAccountPhase::authenticated, u""_s}).statusLabel(), u"Signed in"_s);
    EXPECT_EQ((VexlorAccountSettingsModel{VexlorAccountPhase::authenticated, u"me"_s}).statusLabel(),
              u"Signed in · me"_s);
    EXPECT_EQ(label(VexlorAccountPhase::authorizing), u"Authorizing…"_s);
    EXPECT_EQ(label(VexlorKeyPhase::active), u"Key on file"_s);
}

} // namespace
