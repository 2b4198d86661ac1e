#pragma once

#include "VexlorOS/client/StoredCredentialProvider.h"
#include "VexlorOS/client/VexlorGeneratedClient.h"
#include "VexlorOS/client/VexlorHTTPTransport.h"
#include "VexlorOS/local_runtime/LocalAgentEngine.h"
#include "VexlorOS/local_runtime/LocalSessionRunner.h"
#include "VexlorOS/model/JSONCoding.h"
#include "tests/local_runtime/FakeSessionControlPlane.h"
#include "tests/local_runtime/LocalProjectRig.h"
#include "tests/support/FakeChatServer.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vexlor::test {

// A local session end to end: an engine over the real transport, talking to a loopback control
// plane and a loopback chat-completions service, with project "p1" bound to a temporary folder
// in which the real zsh runs the agent's commands. Lease renewals are kept out of the way.
struct LocalSessionRig : LocalProjectRig {
    ~LocalSessionRig()
    {
        engine.reset();
        // Let requests still on the wire end before the network they wait on goes.
        waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return network.findChildren<QNetworkReply *>().isEmpty();
        });
    }

    // Starts the runner of session s1 and waits until it has claimed, opened its stream (unless
    // `waitForStream` is false) and seeded its conversation. From then on an event published to
    // the control plane reaches the runner through the stream.
    LocalSessionRunner *start(bool waitForStream = true)
    {
        launch();
        EXPECT_TRUE(
            waitUntil([&] { return runner && runner->isIntakeReady() && (!waitForStream || runner->isStreamOpen()); }));
        return runner;
    }

    // Makes the engine and asks it for the runner of session s1, without waiting for anything.
    void launch()
    {
        auto provider =
            std::make_shared<StoredCredentialProvider>(store, StoredCredentialProvider::defaultClientCapabilities());
        auto transport = std::make_shared<VexlorHTTPTransport>(controlPlane.baseURL(), QStringLiteral("/api/v1"),
                                                               provider, &network);
        engine = std::make_unique<LocalAgentEngine>(bindings, VexlorGeneratedClient(transport), store,
                                                    LocalInferenceClient(chat.baseURL()), intervals);
        engine->runner(QStringLiteral("s1"), QStringLiteral("p1"));
        runner = engine->existingRunner(QStringLiteral("s1"));
        EXPECT_TRUE(runner);
    }

    // Nothing of the runner is left to run: no turn, no flush with events waiting, no catch-up,
    // and no request of it on the wire (its event stream runs on a session of its own). Whatever
    // the runner does after this needs a new cause, such as an event from the control plane.
    bool idle()
    {
        if (!runner || runner->isDraining() || runner->isFlushing() || !runner->outbox().empty() ||
            runner->isCatchingUp())
            return false;
        const auto replies = network.findChildren<QNetworkReply *>();
        return std::none_of(replies.begin(), replies.end(), [](QNetworkReply *reply) { return reply->isRunning(); });
    }
    bool settle()
    {
        return waitUntil([&] { return idle(); });
    }

    // Publishes a quiet status numbered `seq` (the next number of the log) and waits until the
    // runner has taken it in and settled: every event published before it has been handled, and
    // what it caused has ended. It is published once the runner has settled with its stream open
    // (a catch-up may have replaced the stream, and the old one hears nothing more).
    bool barrier(qint64 seq)
    {
        if (!waitUntil([&] { return idle() && runner->isStreamOpen(); }))
            return false;
        controlPlane.publish(FakeSessionControlPlane::envelope(seq, "session.status", R"({"lifecycleStatus":"idle"})"));
        return waitUntil([&] { return runner && runner->lastDurableSeq() == seq && idle(); });
    }

    // Every runner event that reached the control plane, as "kind:detail" texts: the status, the
    // transcript type or the event type.
    std::vector<std::string> trace() const
    {
        std::vector<std::string> out;
        for (const RunnerEvent &event : controlPlane.appendedEvents())
            out.push_back(describe(event));
        return out;
    }

    static std::string describe(const RunnerEvent &event)
    {
        const auto member = [](const std::optional<JSONObject> &payload, const QString &key) {
            if (!payload)
                return std::string();
            const auto it = payload->find(key);
            return it != payload->end() && it->second.asString() ? it->second.asString()->toStdString() : std::string();
        };
        const std::string kind = event.kind.toStdString();
        if (kind == "status")
            return kind + ":" + member(event.status, QStringLiteral("lifecycleStatus"));
        if (kind == "transcript")
            return kind + ":" + member(event.transcript, QStringLiteral("type"));
        if (kind == "event")
            return kind + ":" + member(event.event, QStringLiteral("type"));
        return kind;
    }

    size_t count(const std::string &entry) const
    {
        const auto all = trace();
        return size_t(std::count(all.begin(), all.end(), entry));
    }

    // The chat requests' bodies, decoded.
    std::vector<JSONObject> chatRequests() const
    {
        std::vector<JSONObject> out;
        for (const std::string &body : chat.requestBodies())
            out.push_back(*decodeJSONValue(QByteArrayView(body)).asObject());
        return out;
    }

    FakeSessionControlPlane controlPlane;
    FakeChatServer chat;
    QNetworkAccessManager network;
    LocalRuntimeIntervals intervals{.leaseRenewal = std::chrono::hours(1),
                                    .retryPauseFirst = std::chrono::milliseconds(10),
                                    .retryPauseLimit = std::chrono::milliseconds(40),
                                    .streamOpenLimit = std::chrono::minutes(1)};
    std::unique_ptr<LocalAgentEngine> engine;
    QPointer<LocalSessionRunner> runner;
};

// A prompt the control plane admitted, as a durable event.
inline std::string admitted(qint64 seq, const std::string &messageId, const std::string &text)
{
    return FakeSessionControlPlane::envelope(seq, "prompt.admitted",
                                             R"({"messageId":")" + messageId + R"(","text":")" + text + R"("})");
}

// A chat answer that is only text.
inline ChatStreamScript textAnswer(const std::string &text)
{
    return ChatStreamScript().text(text).finish("stop").done();
}

} // namespace vexlor::test
