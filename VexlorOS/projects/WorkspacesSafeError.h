#pragma once

// The user-facing errors of the projects screens: a small closed set with fixed titles and
// messages, in which nothing that looks like a credential is ever shown.

#include <QString>

#include <exception>

namespace vexlor {

class WorkspacesSafeError {
public:
    enum class Kind {
        controlPlaneUnreachable,
        alreadyConnected,
        generic,
        notFound,
        forbidden,
        githubRequired,
        attachRequired,
        vexlorKeyRequired
    };

    static WorkspacesSafeError controlPlaneUnreachable(QString message)
    {
        return {Kind::controlPlaneUnreachable, message};
    }
    static WorkspacesSafeError alreadyConnected(QString message) { return {Kind::alreadyConnected, message}; }
    static WorkspacesSafeError generic(QString message) { return {Kind::generic, message}; }
    static WorkspacesSafeError notFound() { return {Kind::notFound}; }
    static WorkspacesSafeError forbidden() { return {Kind::forbidden}; }
    static WorkspacesSafeError githubRequired() { return {Kind::githubRequired}; }
    static WorkspacesSafeError attachRequired() { return {Kind::attachRequired}; }
    static WorkspacesSafeError vexlorKeyRequired() { return {Kind::vexlorKeyRequired}; }

    Kind kind() const { return m_kind; }
    // The message the case carries; empty for the cases without one.
    const QString &payload() const { return m_payload; }

    QString title() const;
    QString message() const;

    bool operator==(const WorkspacesSafeError &) const = default;

private:
    WorkspacesSafeError(Kind kind, QString payload = {}) : m_kind(kind), m_payload(std::move(payload)) {}

    Kind m_kind;
    QString m_payload;
};

// The fixed text "Request failed. Retry without pasting credentials." when the lower-cased
// message mentions "pat", "ssh", "token" or "secret"; otherwise the message unchanged.
QString redactCredentials(const QString &message);

// The safe error for any failure of a projects operation.
WorkspacesSafeError workspacesSafeErrorFrom(const std::exception_ptr &failure);

} // namespace vexlor
