#pragma once

#include "VexlorOS/client/SessionStreamCoordinator.h"
#include "VexlorOS/client/VexlorHTTPTransporting.h"
#include "VexlorOS/client/VexlorSSEClient.h"
#include "VexlorOS/platform/async/CancelToken.h"
#include "VexlorOS/platform/async/Sleep.h"

#include <gtest/gtest.h>

#include <QCoroTask>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vexlor::test {

// A stream handle whose resume position the test sets.
class FakeSubscription final : public VexlorSSESubscription {
public:
    std::optional<QString> eventId;
    std::optional<qint64> seq;
    int cancelCount = 0;

    std::optional<QString> lastEventId() const override { return eventId; }
    std::optional<qint64> lastSeq() const override { return seq; }
    bool isClosed() const override { return cancelCount > 0; }
    void cancel() override { ++cancelCount; }
};

// Records each subscribe and hands out fake subscriptions; the test plays the stream by calling
// the recorded handlers, as the stream client would. Only streams: every other call fails.
class FakeStreamTransport final : public VexlorHTTPTransporting {
public:
    struct Call {
        QString path;
        VexlorQuery query;
        VexlorAuthRequirement auth;
        std::optional<QString> lastEventId;
        VexlorSSEHandlers handlers;
        std::shared_ptr<FakeSubscription> subscription;
    };
    std::vector<Call> calls;
    std::optional<std::exception_ptr> failOpen;

    QCoro::Task<QByteArray> sendRaw(VexlorRequest) override { throw std::logic_error("not used"); }
    QCoro::Task<> sendWithoutResult(VexlorRequest) override { throw std::logic_error("not used"); }
    QCoro::Task<QByteArray> fetchData(VexlorRequest) override { throw std::logic_error("not used"); }
    QCoro::Task<QByteArray> uploadMultipartRaw(VexlorRequest, QByteArray, QString, QString) override
    {
        throw std::logic_error("not used");
    }
    std::shared_ptr<VexlorSSESubscription> subscribeEvents(QString path, VexlorQuery query, VexlorAuthRequirement auth,
                                                           std::optional<QString> lastEventId,
                                                           VexlorSSEHandlers handlers) override
    {
        if (failOpen)
            std::rethrow_exception(*failOpen);
        auto subscription = std::make_shared<FakeSubscription>();
        calls.push_back({path, query, auth, lastEventId, std::move(handlers), subscription});
        return subscription;
    }

    // The streams not cancelled yet.
    size_t openCount() const
    {
        return size_t(
            std::count_if(calls.begin(), calls.end(), [](const Call &call) { return !call.subscription->isClosed(); }));
    }
};

// The stream coordinator's pauses under the test's control: each is recorded with its length and
// lasts until the test releases it (or the coordinator calls it off).
class GatedPauses {
public:
    struct Core {
        std::vector<std::chrono::milliseconds> intervals;
        std::deque<CancelToken> pending;
    };

    // Pauses that wait for the test, and a jitter draw fixed at `draw`.
    SessionStreamCoordinator::RetryPolicy policy(double draw = 0.0) const
    {
        SessionStreamCoordinator::RetryPolicy policy;
        policy.random = [draw] { return draw; };
        policy.wait = [core = m_core](std::chrono::milliseconds interval, CancelToken token) {
            return gated(core, interval, std::move(token));
        };
        return policy;
    }

    const std::vector<std::chrono::milliseconds> &intervals() const { return m_core->intervals; }
    int pendingCount() const { return int(m_core->pending.size()); }
    void releaseFirst()
    {
        ASSERT_FALSE(m_core->pending.empty()) << "no pause to release";
        m_core->pending.front().cancel();
        m_core->pending.pop_front();
    }

private:
    static QCoro::Task<> gated(std::shared_ptr<Core> core, std::chrono::milliseconds interval, CancelToken token)
    {
        core->intervals.push_back(interval);
        CancelToken release;
        core->pending.push_back(release);
        try {
            while (!release.isCancelled()) {
                QCoro::Task<> poll = sleepFor(std::chrono::milliseconds(1), token);
                co_await std::move(poll);
            }
        } catch (...) {
            std::erase(core->pending, release);
            throw;
        }
    }

    std::shared_ptr<Core> m_core = std::make_shared<Core>();
};

} // namespace vexlor::test
