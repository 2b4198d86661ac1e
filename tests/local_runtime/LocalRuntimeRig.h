#pragma once

#include "VexlorOS/client/StoredCredentialProvider.h"
#include "VexlorOS/client/VexlorGeneratedClient.h"
#include "VexlorOS/client/VexlorHTTPTransport.h"
#include "VexlorOS/local_runtime/LocalAgentEngine.h"
#include "VexlorOS/local_runtime/LocalSessionRunner.h"
#include "tests/local_runtime/FakeRunnerControlPlane.h"
#include "tests/local_runtime/LocalProjectRig.h"
#include "tests/support/RunTask.h"

#include <QCoreApplication>

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>
#include <vector>

namespace vexlor::test {

// A stopped runner is deleted from the event loop. The tests spin with processEvents, which
// leaves deferred deletions alone, so they are run here by hand.
inline bool waitUntilDeleted(const QPointer<LocalSessionRunner> &runner)
{
    return waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return runner.isNull();
    });
}

// One engine over the real transport, talking to a loopback control plane, with project "p1"
// bound to an existing folder. Timers default to values that keep renewals out of the way.
struct LocalRuntimeRig : LocalProjectRig {
    // Tests end with their engine gone but requests possibly still on the wire: let those
    // finish, so no suspended call outlives the network it waits on.
    ~LocalRuntimeRig()
    {
        waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return network.findChildren<QNetworkReply *>().isEmpty();
        });
    }

    // `requestTimeout`: how long a control-plane request may go without data before it fails.
    std::unique_ptr<LocalAgentEngine>
    makeEngine(std::chrono::milliseconds requestTimeout = VexlorHTTPTransport::defaultRequestTimeout)
    {
        auto provider =
            std::make_shared<StoredCredentialProvider>(store, StoredCredentialProvider::defaultClientCapabilities());
        auto transport = std::make_shared<VexlorHTTPTransport>(controlPlane.baseURL(), QStringLiteral("/api/v1"),
                                                               provider, &network, requestTimeout);
        return std::make_unique<LocalAgentEngine>(bindings, VexlorGeneratedClient(transport), store,
                                                  LocalInferenceClient(QUrl(QStringLiteral("http://127.0.0.1:1"))),
                                                  intervals);
    }

    // The pauses the runners took, in order, other than lease renewals and waits for the stream.
    std::vector<std::chrono::milliseconds> retryWaits() const
    {
        std::vector<std::chrono::milliseconds> result;
        for (const auto wait : *waits)
            if (wait != intervals.leaseRenewal && wait != intervals.streamOpenLimit)
                result.push_back(wait);
        return result;
    }

    FakeRunnerControlPlane controlPlane;
    QNetworkAccessManager network;
    std::shared_ptr<std::vector<std::chrono::milliseconds>> waits =
        std::make_shared<std::vector<std::chrono::milliseconds>>();
    LocalRuntimeIntervals intervals{.leaseRenewal = std::chrono::hours(1),
                                    .retryPauseFirst = std::chrono::milliseconds(10),
                                    .retryPauseLimit = std::chrono::milliseconds(40),
                                    .streamOpenLimit = std::chrono::minutes(1),
                                    .wait = [log = waits](std::chrono::milliseconds duration, CancelToken token) {
                                        log->push_back(duration);
                                        return sleepFor(duration, std::move(token));
                                    }};
};

} // namespace vexlor::test
