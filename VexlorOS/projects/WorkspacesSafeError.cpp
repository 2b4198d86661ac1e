/*
 * Sorts any failure of a projects operation into one of the closed set of user-facing errors and
 * supplies their texts. workspacesSafeErrorFrom rethrows the failure to learn its type; an API
 * error goes on to fromAPIError, which decides by code first and by words in the message second.
 * Kinds with a payload carry text taken from the failure, and the others have fixed wording.
 * title() and message() turn the stored kind and payload into what is shown.
 */
#include "VexlorOS/projects/WorkspacesSafeError.h"

#include "VexlorOS/client/CredentialStoreError.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/model/AccessibleText.h"

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// Serves twice: as the payload for a NetworkError, and in message() when an unreachable error
// carries no text.
const QString unreachableMessage = u"Try again when the deployment is reachable."_s;

bool isOneOf(const QString &code, std::initializer_list<QStringView> codes)
{
    // The comparison is exact and case-sensitive, so a code in another spelling falls through to
    // the later checks.
    for (const QStringView candidate : codes)
        if (code == candidate)
            return true;
    return false;
}

WorkspacesSafeError fromAPIError(const VexlorAPIError &error)
{
    const QString &code = error.code;
    // A server's message is shown no further than its bound: it is read for words and redacted as
    // far as it is shown, never copied and searched to the end of megabytes in the window's turn.
    const QString message = boundedWholeText(error.message);
    const QString lowered = message.toLower();
    // Besides the codes the client delivers, a few older spellings a control plane may still send.
    if (isOneOf(code, {u"not_found"}))
        return WorkspacesSafeError::notFound();
    if (isOneOf(code, {u"forbidden"}))
        return WorkspacesSafeError::forbidden();
    if (isOneOf(code, {u"conflict", u"workspace_conflict"}))
        return WorkspacesSafeError::alreadyConnected(redactCredentials(message));
    if (isOneOf(code, {u"github_authorization_required", u"github_installation_revoked", u"unauthorized_github"}))
        return WorkspacesSafeError::githubRequired();
    if (isOneOf(code, {u"unauthorized_model", u"invalid_key_format"}))
        return WorkspacesSafeError::vexlorKeyRequired();
    if (isOneOf(code, {u"repo_required", u"workspace_repo_pending"}))
        return WorkspacesSafeError::attachRequired();
    // These codes can also carry a conflict, so the words are looked at before the control plane
    // is called unreachable: "Repository already connected" becomes alreadyConnected.
    if (isOneOf(code, {u"service_unavailable", u"network_error"})) {
        if (lowered.contains(u"already connected"_s))
            return WorkspacesSafeError::alreadyConnected(redactCredentials(message));
        return WorkspacesSafeError::controlPlaneUnreachable(message);
    }
    // Reached only when no code above matched. The phrase is in lower case because it is compared
    // with the lowered message.
    if (lowered.contains(u"vexlor ai api key"_s))
        return WorkspacesSafeError::vexlorKeyRequired();
    return WorkspacesSafeError::generic(redactCredentials(message));
}

} // namespace

QString redactCredentials(const QString &message)
{
    const QString lowered = message.toLower();
    // The words match anywhere, also inside longer ones: "Invalid path" contains "pat" and is
    // replaced as a whole. The fixed texts of message() do not pass through here, so they may
    // mention tokens.
    for (const QStringView word : {u"pat", u"ssh", u"token", u"secret"})
        if (lowered.contains(word))
            return u"Request failed. Retry without pasting credentials."_s;
    return message;
}

WorkspacesSafeError workspacesSafeErrorFrom(const std::exception_ptr &failure)
{
    // An exception_ptr can be inspected only by rethrowing it, and it must not be null. Handlers
    // are tried in order, so the general std::exception one stays below the specific ones.
    try {
        std::rethrow_exception(failure);
    } catch (const CredentialStoreError &error) {
        if (error.kind == CredentialStoreError::Kind::missingCredential) {
            if (error.account == u"vexlor_model_key")
                return WorkspacesSafeError::vexlorKeyRequired();
            if (error.account == u"deployment_proof")
                return WorkspacesSafeError::controlPlaneUnreachable(u"Missing deployment proof."_s);
        }
        // Other kinds, and a missing credential of any other account, end here as a generic error.
        return WorkspacesSafeError::generic(redactCredentials(QString::fromUtf8(error.what())));
    } catch (const VexlorAPIError &error) {
        return fromAPIError(error);
    } catch (const NetworkError &) {
        return WorkspacesSafeError::controlPlaneUnreachable(unreachableMessage);
    } catch (const std::exception &error) {
        return WorkspacesSafeError::generic(redactCredentials(QString::fromUtf8(error.what())));
    } catch (...) {
        return WorkspacesSafeError::generic(redactCredentials(u"Unknown error."_s));
    }
}

QString WorkspacesSafeError::title() const
{
    switch (m_kind) {
    case Kind::controlPlaneUnreachable:
        return u"Can't reach control plane"_s;
    case Kind::alreadyConnected:
        return u"Already connected"_s;
    case Kind::generic:
        return u"Something went wrong"_s;
    case Kind::notFound:
        return u"Project not found"_s;
    case Kind::forbidden:
        return u"Access denied"_s;
    case Kind::githubRequired:
        return u"Reconnect GitHub"_s;
    case Kind::attachRequired:
        return u"Attach a repository"_s;
    case Kind::vexlorKeyRequired:
        return u"Sign in required"_s;
    }
    // The switch covers all eight kinds and has no default, so a compiler can warn when a new kind
    // lacks a text; this line only satisfies the return type.
    return {};
}

QString WorkspacesSafeError::message() const
{
    switch (m_kind) {
    case Kind::controlPlaneUnreachable:
        return m_payload.isEmpty() ? unreachableMessage : m_payload;
    case Kind::alreadyConnected: {
        // Works on a copy, so payload() keeps the original words. The trailing space limits the
        // match: "Repository already connected" becomes "Project already connected", while
        // "repositories" stays as it is.
        QString text = m_payload;
        text.replace(u"Repository "_s, u"Project "_s);
        text.replace(u"repository "_s, u"project "_s);
        return text;
    }
    case Kind::generic:
        return m_payload;
    case Kind::notFound:
        return u"This project was removed. Return to Projects."_s;
    case Kind::forbidden:
        return u"This deployment can't access that project."_s;
    case Kind::githubRequired:
        return u"Authorize GitHub for projects to continue. No tokens to paste."_s;
    case Kind::attachRequired:
        return u"This project has no repository yet. Attach one through GitHub when ready."_s;
    case Kind::vexlorKeyRequired:
        return u"Sign in with Vexlor in Settings to create tasks."_s;
    }
    return {};
}

} // namespace vexlor
