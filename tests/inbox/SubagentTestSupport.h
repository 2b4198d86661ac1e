/*
 * Builds subagents for the inbox tests and stands in for the subagent service. Each service
 * operation records its call and then takes its answer from its own Script, which either returns a
 * queued answer or holds the call until the test answers it. Queued answers let a test run
 * straight through, and pending ones let it destroy or change something while a request is under
 * way.
 */
#pragma once

#include "VexlorOS/client/SubagentServing.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <deque>
#include <exception>
#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

namespace vexlor::test {

// The session "sess_1" and workspace "ws_a" are fixed, and expected values in the tests spell them
// out, so changing them here breaks those comparisons.
inline Subagent makeSubagent(const QString &id, LifecycleStatusChild status, const QString &updatedAt = QString(),
                             std::optional<QString> title = std::nullopt)
{
    Subagent s;
    s.id = id;
    s.parentSessionId = QStringLiteral("sess_1");
    s.workspaceId = QStringLiteral("ws_a");
    s.title = std::move(title);
    s.lifecycleStatus = status;
    s.updatedAt = updatedAt;
    return s;
}

// Answers of one operation: queued answers are given at once, in order; with none queued the call
// stays pending until the test answers it.
template <class T> class Script {
public:
    using Answer = std::variant<T, std::exception_ptr>;

    void queue(T value) { m_queued.push_back(std::move(value)); }
    void queueFailure() { m_queued.push_back(std::make_exception_ptr(std::runtime_error("offline"))); }

    std::size_t pendingCount() const { return m_pending.size(); }
    // Answers given by the test that reached the caller; once one is counted, the caller has run
    // on from it to its next suspension.
    int deliveredCount() const { return *m_delivered; }
    // Answers the call that has waited longest. At least one must be pending, since takePending
    // reads the front of the queue without a check; tests look at pendingCount first.
    void answerPending(T value)
    {
        auto promise = takePending();
        promise->addResult(std::move(value));
        promise->finish();
    }
    void failPending()
    {
        auto promise = takePending();
        promise->setException(std::make_exception_ptr(std::runtime_error("offline")));
        promise->finish();
    }

    QCoro::Task<T> next()
    {
        if (!m_queued.empty()) {
            // The answer leaves the queue before it is used, so a queued failure is thrown once
            // and the next call gets the answer behind it.
            Answer answer = std::move(m_queued.front());
            m_queued.pop_front();
            if (auto *failure = std::get_if<std::exception_ptr>(&answer))
                std::rethrow_exception(*failure);
            co_return std::move(std::get<T>(answer));
        }
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        // Stored before the coroutine suspends, so that the test can find the promise as soon as
        // the call has been made.
        m_pending.push_back(promise);
        QFuture<T> future = promise->future();
        // A copy of the shared counter, held in the coroutine itself: when the answer arrives, the
        // count can go up without touching the Script, which may be gone by then.
        const std::shared_ptr<int> delivered = m_delivered;
        T value = co_await future;
        ++*delivered;
        co_return value;
    }

private:
    std::shared_ptr<QPromise<T>> takePending()
    {
        auto promise = m_pending.front();
        m_pending.pop_front();
        return promise;
    }

    std::deque<Answer> m_queued;
    std::deque<std::shared_ptr<QPromise<T>>> m_pending;
    std::shared_ptr<int> m_delivered = std::make_shared<int>(0);
};

// A subagent service whose answers the test scripts, recording every call as "op id".
class ScriptedSubagentService : public SubagentServing {
public:
    QCoro::Task<std::vector<Subagent>> list(QString sessionId) override
    {
        // Recorded before the answer is asked for, so failed and pending calls are in the list
        // too. This is the one operation that records the session id; the others record the
        // subagent's.
        calls.push_back(QStringLiteral("list ") + sessionId);
        return lists.next();
    }
    QCoro::Task<Subagent> get(QString, QString subagentId) override
    {
        calls.push_back(QStringLiteral("get ") + subagentId);
        return gets.next();
    }
    QCoro::Task<std::vector<TranscriptItem>> transcript(QString, QString subagentId) override
    {
        calls.push_back(QStringLiteral("transcript ") + subagentId);
        return transcripts.next();
    }
    QCoro::Task<Subagent> cancel(QString, QString subagentId) override
    {
        calls.push_back(QStringLiteral("cancel ") + subagentId);
        return cancels.next();
    }
    QCoro::Task<Subagent> retry(QString, QString subagentId) override
    {
        calls.push_back(QStringLiteral("retry ") + subagentId);
        return retries.next();
    }

    // One list for all operations, so that tests can check the order between them, such as a get
    // before its transcript. Tests clear it to leave out calls made during setup.
    std::vector<QString> calls;
    Script<std::vector<Subagent>> lists;
    Script<Subagent> gets;
    Script<std::vector<TranscriptItem>> transcripts;
    Script<Subagent> cancels;
    Script<Subagent> retries;
};

} // namespace vexlor::test
