#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QString>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vexlor {

// The idempotency key of a request that makes something (a new project, a new automation, a copy,
// a run), one kept per operation. The service may have stored a request whose answer never
// arrived (the connection closed): sending the unchanged form again repeats that request under
// its own key, so the service answers it once more instead of making a second one. A changed form
// is a new request with a new key, and so is the same form again once a request got its answer
// (the user asks for another), or while the request under that key is still on its way: a second
// press before the first is answered asks for a second thing ("Run now" twice is two runs), and
// only an attempt that ended without an answer is repeated.
class RetriedRequestKey {
public:
    // The key for a request of `content` (all that the request carries: its target and body): the
    // key of the last attempt that ended without an answer when it carried the same, else `prefix`
    // and a fresh upper-case UUID. The request under the returned key counts as on its way until
    // it is settled.
    QString keyFor(const QString &prefix, const QByteArray &content);
    // The request under `key` ended with `failure` (none: it succeeded). Once it got its answer
    // (a success, or the service's refusal of the request) the key is not sent again; after a
    // failure that leaves open whether the service stored it (the connection closed, a server
    // error) the unchanged form goes again under it.
    void settle(const QString &key, const std::exception_ptr &failure);

    // Awaits `call`, the request sent under `key`, and settles the key with its outcome.
    template <class T>
    static QCoro::Task<T> track(std::shared_ptr<RetriedRequestKey> keys, QString key, QCoro::Task<T> call)
    {
        std::exception_ptr failure;
        try {
            T value = co_await std::move(call);
            keys->settle(key, nullptr);
            co_return value;
        } catch (...) {
            failure = std::current_exception();
        }
        keys->settle(key, failure);
        std::rethrow_exception(failure);
    }

private:
    std::mutex m_lock;
    // The requests on their way, by key, with what each carries.
    QHash<QString, QByteArray> m_inFlight;
    // The last request that ended without an answer, and its key.
    std::optional<std::pair<QByteArray, QString>> m_unanswered;
};

} // namespace vexlor
