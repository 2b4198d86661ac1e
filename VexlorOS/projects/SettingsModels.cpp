/*
 * Turns settings values into the text that is shown, and service answers into those values. A
 * GitHub status goes through fromStatus() before statusLabel() words it, and a sign-in answer goes
 * through accountPhase() first. The two key labels share one helper, so the visible and the spoken
 * text reveal the same ending. Nothing here keeps changing state or sends a request.
 */
#include "VexlorOS/projects/SettingsModels.h"

#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// The last four user-perceived characters (grapheme clusters), or the whole text when shorter.
QString lastFourCharacters(const QString &text)
{
    // Works on grapheme clusters, so a surrogate pair or a combining accent is not cut in half.
    // For "ab12345" the start moves from 7 to 6, 5, 4 and 3, which gives "2345".
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype start = text.size();
    for (int count = 0; count < 4; ++count) {
        const qsizetype previous = finder.toPreviousBoundary();
        // Below zero means the beginning was already reached; start then stays at 0 and the short
        // text comes back whole.
        if (previous < 0)
            break;
        start = previous;
    }
    return text.mid(start);
}

} // namespace

QString label(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::system:
        return u"System"_s;
    case ThemeMode::dark:
        return u"Dark"_s;
    case ThemeMode::light:
        return u"Light"_s;
    }
    // Reached just for a value outside the enum; without a default case the compiler can warn
    // about a mode left out.
    return {};
}

QString label(VexlorKeyPhase phase)
{
    // Indexed by the enumerator, so the order must follow VexlorKeyPhase: active is fourth and
    // reads "Key on file". A new phase needs its text at the same position.
    static const QString labels[] = {u"No key"_s,      u"Entering key"_s,     u"Validating"_s,     u"Key on file"_s,
                                     u"Invalid key"_s, u"Key unauthorized"_s, u"Network failure"_s};
    return labels[static_cast<size_t>(phase)];
}

QString label(DeploymentStatusKind kind)
{
    static const QString labels[] = {u"Unknown"_s, u"Checking"_s, u"Ready"_s, u"Degraded"_s, u"Unreachable"_s};
    return labels[static_cast<size_t>(kind)];
}

QString label(VexlorAccountPhase phase)
{
    static const QString labels[] = {u"Not signed in"_s, u"Authorizing…"_s, u"Signed in"_s, u"Pending"_s,
                                     u"Sign-in failed"_s};
    return labels[static_cast<size_t>(phase)];
}

std::optional<QUrl> parseAbsoluteURL(const QString &text)
{
    // Strict mode refuses malformed text instead of repairing it. A host and path without a scheme
    // count as relative and give nothing.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

GithubSettingsModel GithubSettingsModel::fromStatus(const GithubConnectionStatus &status)
{
    // Values are matched to the struct's fields by position, so both must keep the same order.
    return {fromRaw<GithubConnectionStateKind>(status.state).value_or(GithubConnectionStateKind::disconnected),
            status.accountLogin, status.installationLabel, status.manageAccessUrl, status.updatedAt};
}

std::optional<QUrl> GithubSettingsModel::manageAccessURL() const
{
    return manageAccessUrl ? parseAbsoluteURL(*manageAccessUrl) : std::nullopt;
}

QString GithubSettingsModel::statusLabel() const
{
    switch (state) {
    case GithubConnectionStateKind::disconnected:
        return u"Disconnected"_s;
    case GithubConnectionStateKind::connected:
        // The installation label wins over the login when both are set.
        if (installationLabel)
            return u"Connected · "_s + *installationLabel;
        if (accountLogin)
            return u"Connected · "_s + *accountLogin;
        return u"Connected"_s;
    case GithubConnectionStateKind::needsAttention:
        return u"Needs attention"_s;
    case GithubConnectionStateKind::orgApprovalPending:
        return u"Organization approval pending"_s;
    case GithubConnectionStateKind::revoked:
        return u"Revoked — reconnect required"_s;
    }
    return {};
}

QString VexlorAccountSettingsModel::statusLabel() const
{
    switch (phase) {
    case VexlorAccountPhase::disconnected:
        return u"Not signed in"_s;
    case VexlorAccountPhase::authorizing:
        return u"Authorizing…"_s;
    case VexlorAccountPhase::authenticated:
        // An empty label counts as none, so no separator is left dangling.
        if (accountLabel && !accountLabel->isEmpty())
            return u"Signed in · "_s + *accountLabel;
        return u"Signed in"_s;
    case VexlorAccountPhase::pending:
        return u"Pending confirmation"_s;
    case VexlorAccountPhase::failed:
        return u"Sign-in failed. Try again."_s;
    }
    return {};
}

VexlorAccountPhase accountPhase(const VexlorOAuthCallbackResponse &response)
{
    // The comparison is case-sensitive: "Authenticated" would read as failed.
    if (response.status == u"authenticated")
        return VexlorAccountPhase::authenticated;
    if (response.status == u"pending")
        return VexlorAccountPhase::pending;
    return VexlorAccountPhase::failed;
}

namespace VexlorKeyRedaction {

QString label(const std::optional<QString> &key)
{
    if (!key || key->isEmpty())
        return u"No key on file"_s;
    return u"Key on file ···"_s + lastFourCharacters(*key);
}

QString accessibilityLabel(const std::optional<QString> &key)
{
    if (!key || key->isEmpty())
        return u"No key"_s;
    return u"Key on file, ending "_s + lastFourCharacters(*key);
}

} // namespace VexlorKeyRedaction

} // namespace vexlor
