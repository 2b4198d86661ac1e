#pragma once

#include "VexlorOS/client/CredentialStoreing.h"

#include <map>
#include <memory>
#include <mutex>

namespace vexlor {

// The credentials as Secret Service items (through QtKeychain; never its plaintext fallback), one
// item per account under one service name.
//
// The keychain is asynchronous, and the header provider needs the credentials synchronously for
// every request, so `open` reads both accounts once and every later read is served from that copy.
// Writes go to the keychain first and update the copy only when the keychain took them, so the
// copy never claims what the keychain does not hold. This process is the only writer of its items.
class KeychainCredentialStore final : public CredentialStoreing {
public:
    // The service name of the live application's items.
    static QString liveService();

    // Reads both accounts. A read that fails is remembered and rethrown by the account's reads
    // until a save succeeds; `open` itself never fails.
    static QCoro::Task<std::shared_ptr<KeychainCredentialStore>> open(QString service);

    const QString &service() const { return m_state->service; }

    std::optional<QString> readModelKey() const override;
    QCoro::Task<> saveModelKey(std::optional<QString> value) override;
    std::optional<QString> readDeploymentProof() const override;
    QCoro::Task<> saveDeploymentProof(std::optional<QString> value) override;
    QCoro::Task<> clearAll() override;

private:
    struct Entry {
        std::optional<QString> value;
        std::optional<qint32> readFailure; // the keychain's error code when the read failed
    };
    // Shared with writes in flight, which may finish after the store itself is gone.
    struct State {
        QString service;
        std::mutex lock;
        std::map<QString, Entry> entries;
    };

    explicit KeychainCredentialStore(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    std::optional<QString> read(const QString &account) const;
    static QCoro::Task<Entry> readEntry(QString service, QString account);
    static QCoro::Task<> write(std::shared_ptr<State> state, QString account, std::optional<QString> value);
    static QCoro::Task<> remove(std::shared_ptr<State> state, QString account);

    std::shared_ptr<State> m_state;
};

} // namespace vexlor
