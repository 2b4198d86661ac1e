#pragma once

#include "VexlorOS/client/CredentialStoreing.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace vexlor {

// The credentials as Secret Service items (through QtKeychain; never its plaintext fallback), one
// item per account under one service name.
//
// The keychain is asynchronous, and the header provider needs the credentials synchronously for
// every request, so `open` reads both accounts once and every later read is served from that copy.
// Writes go to the keychain first and update the copy only when the keychain took them, so the
// copy never claims what the keychain does not hold. This process is the only writer of its items.
//
// A read that failed (the keyring locked, or its service not yet running at start) is not kept
// until the next start: every read of that account rethrows the failure and asks the keychain
// again in the background, and the copy takes the keychain's answer once it comes.
class KeychainCredentialStore final : public CredentialStoreing {
public:
    // The service name of the live application's items.
    static QString liveService();

    // What one keychain read found: the value (absent when there is none), or the keychain's
    // error code.
    struct Entry {
        std::optional<QString> value;
        std::optional<qint32> readFailure;
    };
    // Reads one account of a service; the live one asks the Secret Service.
    using EntryReader = std::function<QCoro::Task<Entry>(QString service, QString account)>;

    // Reads both accounts; `open` itself never fails. `reader` replaces the keychain in tests.
    static QCoro::Task<std::shared_ptr<KeychainCredentialStore>> open(QString service, EntryReader reader = {});

    const QString &service() const { return m_state->service; }

    std::optional<QString> readModelKey() const override;
    QCoro::Task<> saveModelKey(std::optional<QString> value) override;
    std::optional<QString> readDeploymentProof() const override;
    QCoro::Task<> saveDeploymentProof(std::optional<QString> value) override;
    QCoro::Task<> clearAll() override;

private:
    // Shared with writes and reads in flight, which may finish after the store itself is gone.
    struct State {
        QString service;
        EntryReader reader;
        std::mutex lock;
        std::map<QString, Entry> entries;
        std::set<QString> rereading; // accounts whose failed read is being tried again
    };

    explicit KeychainCredentialStore(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    std::optional<QString> read(const QString &account) const;
    static QCoro::Task<Entry> readEntry(QString service, QString account);
    // Asks the keychain again for an account whose read failed; at most one at a time.
    static void reread(const std::shared_ptr<State> &state, const QString &account);
    static QCoro::Task<> rereadTask(std::shared_ptr<State> state, QString account);
    static QCoro::Task<> write(std::shared_ptr<State> state, QString account, std::optional<QString> value);
    static QCoro::Task<> remove(std::shared_ptr<State> state, QString account);

    std::shared_ptr<State> m_state;
};

} // namespace vexlor
