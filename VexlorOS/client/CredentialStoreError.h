#pragma once

#include <QString>

#include <exception>

namespace vexlor {

// The error of the credential stores and of the header provider. It carries no user-facing text:
// features that show credential failures use their own.
class CredentialStoreError : public std::exception {
public:
    enum class Kind { unexpectedStatus, missingCredential };

    // A keychain operation that did not succeed; `status` is the keychain's error code.
    static CredentialStoreError unexpectedStatus(qint32 status) { return {Kind::unexpectedStatus, status, {}}; }
    // A credential an operation needs is absent or empty; `account` names it.
    static CredentialStoreError missingCredential(QString account)
    {
        return {Kind::missingCredential, 0, std::move(account)};
    }

    Kind kind;
    qint32 status = 0;
    QString account;

    bool operator==(const CredentialStoreError &other) const
    {
        return kind == other.kind && status == other.status && account == other.account;
    }
    const char *what() const noexcept override
    {
        return kind == Kind::unexpectedStatus ? "credential store: unexpected status"
                                              : "credential store: missing credential";
    }

private:
    CredentialStoreError(Kind kind, qint32 status, QString account)
        : kind(kind), status(status), account(std::move(account))
    {
    }
};

} // namespace vexlor
