// Network faults at the loopback server, through the real HTTP transport, the event stream and
// the runner's outbox: a connection reset in the middle of a body, a stall past the timeout, a
// 5xx answer with a web page, a chunked body cut short, and a stream dropped in the middle of an
// event then resumed. Each must end in the right error (or recover), without a crash or a hang,
// and without an event lost or delivered twice.

#include "VexlorOS/client/SessionStreamCoordinator.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/client/VexlorHTTPTransport.h"
#include "VexlorOS/client/VexlorSSEClient.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/JSONCoding.h"
#include "tests/client/VexlorSSETestTransport.h"
#include "tests/local_runtime/LocalRuntimeRig.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <map>
#include <set>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using vexlor::test::FakeRunnerControlPlane;
using vexlor::test::LocalRuntimeRig;
using vexlor::test::LoopbackServer;
using vexlor::test::NoCredentials;
using vexlor::test::RecordedRequest;
using vexlor::test::ScriptedResponse;
using vexlor::test::waitUntil;

namespace {

// The idle limit of a request whose answer stalls: short, so the stall fails within a second
// (the server stalls for good). Every other fault meets the transport's own limit, so that on a
// busy machine a slow fault is never taken for a stall.
constexpr auto stallTimeout = 1s;

enum class Fault { resetMidBody, stallPastTimeout, htmlServerError, truncatedChunkedBody };

struct FaultCase {
    const char *name;
    Fault fault;
};

const std::vector<FaultCase> &faultTable()
{
    static const std::vector<FaultCase> table = {
        {"connection reset in the middle of the body", Fault::resetMidBody},
        {"stall past the timeout", Fault::stallPastTimeout},
        {"503 with a web page", Fault::htmlServerError},
        {"chunked body cut short", Fault::truncatedChunkedBody},
    };
    return table;
}

// An answer that starts with `sent` and breaks off as `fault` says before `rest` is complete.
ScriptedResponse faultyAnswer(Fault fault, std::string contentType, std::string sent, std::string rest)
{
    ScriptedResponse response;
    if (fault == Fault::htmlServerError) {
        response.status = 503;
        response.contentType = "text/html";
        response.body = "<!DOCTYPE html>\n<html><head><title>503</title></head><body>upstream gone</body></html>";
        return response;
    }
    response.contentType = std::move(contentType);
    // The half of what follows arrives a moment later, so the complete part has been read.
    response.chunks = {{std::move(sent), 0ms}, {rest.substr(0, rest.size() / 2), 100ms}};
    switch (fault) {
    case Fault::resetMidBody:
        response.ending = ScriptedResponse::Ending::reset;
        break;
    case Fault::truncatedChunkedBody:
        response.ending = ScriptedResponse::Ending::cut;
        break;
    case Fault::stallPastTimeout:
        response.holdOpen = true; // sends nothing more until the client gives up
        break;
    case Fault::htmlServerError:
        break;
    }
    return response;
}

std::chrono::milliseconds timeoutFor(Fault fault)
{
    return fault == Fault::stallPastTimeout ? stallTimeout : VexlorHTTPTransport::defaultRequestTimeout;
}

std::shared_ptr<VexlorHTTPTransport> transportTo(const LoopbackServer &server, QNetworkAccessManager &network,
                                                 std::chrono::milliseconds timeout)
{
    return std::make_shared<VexlorHTTPTransport>(server.url(), u"/api/v1"_s, std::make_shared<NoCredentials>(),
                                                 &network, timeout);
}

// The error each fault must end in, whichever reader met it.
void expectErrorOf(Fault fault, std::exception_ptr error)
{
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const NetworkError &network) {
        EXPECT_NE(fault, Fault::htmlServerError) << network.what();
        EXPECT_EQ(network.isTimeout(), fault == Fault::stallPastTimeout) << network.code << " " << network.what();
        EXPECT_FALSE(network.isCancelled()) << network.what();
    } catch (const VexlorAPIError &api) {
        EXPECT_EQ(fault, Fault::htmlServerError) << api.what();
        EXPECT_EQ(api.status, 503);
        EXPECT_EQ(api.code, u"service_unavailable"_s);
        EXPECT_FALSE(api.message.contains(u"<"_s)) << "a web page shown as the message: " << api.what();
    } catch (const std::exception &other) {
        ADD_FAILURE() << "unexpected error: " << other.what();
    }
}

// One event block of the stream, with its id and durable sequence number.
std::string eventBlock(int number)
{
    const std::string n = std::to_string(number);
    return "id: " + n + "\ndata: {\"id\":\"e" + n + R"(","type":"session.updated","createdAt":"2026-12-12T10:00:0)" +
           n + R"(Z","data":{"n":)" + n + R"(},"durable":{"aggregateID":"s1","seq":)" + n + R"(,"version":1}})" +
           "\n\n";
}

VexlorRequest get(const QString &path)
{
    VexlorRequest request;
    request.method = u"GET"_s;
    request.path = path;
    return request;
}

QString idOf(int number)
{
    return u"e"_s + QString::number(number);
}

} // namespace

TEST(NetworkFaults, TransportEndsEachFaultInItsError)
{
    for (const FaultCase &c : faultTable()) {
        SCOPED_TRACE(c.name);
        QNetworkAccessManager network;
        LoopbackServer server;
        auto transport = transportTo(server, network, timeoutFor(c.fault));
        const std::string body = R"({"id":"s1","title":"A session whose answer breaks off","status":"idle"})";
        // Answered by path: Qt itself may send a GET again on a fresh connection after the first
        // one broke, and that one meets the same fault.
        server.setHandler([&](const RecordedRequest &request) {
            if (request.path.ends_with("/health"))
                return ScriptedResponse::json(200, R"({"ok":true})");
            return faultyAnswer(c.fault, "application/json", body.substr(0, 20), body.substr(20));
        });
        std::exception_ptr error;
        try {
            const auto taken = vexlor::test::runTask(
                transport->send<JSONObject>(u"GET"_s, u"/sessions/s1"_s, {}, VexlorAuthRequirement::deployment));
            ADD_FAILURE() << "the broken answer was taken: " << encodeJSON(taken).toStdString();
        } catch (const DecodeError &decode) {
            // Qt may report a chunked body that breaks off before its first piece as a complete,
            // empty one; the body then fails to decode, which is still no success.
            EXPECT_TRUE(c.fault == Fault::resetMidBody || c.fault == Fault::truncatedChunkedBody) << decode.what();
        } catch (...) {
            error = std::current_exception();
        }
        if (error)
            expectErrorOf(c.fault, error);

        // The transport is not left broken: the next request goes through.
        EXPECT_EQ(vexlor::test::runTask(transport->sendRaw(get(u"/health"_s))), QByteArray(R"({"ok":true})"));
    }
}

TEST(NetworkFaults, EventStreamReportsEachFaultOnceAndDeliversOnlyWholeEvents)
{
    QNetworkAccessManager network;
    for (const FaultCase &c : faultTable()) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.enqueue(faultyAnswer(c.fault, "text/event-stream", eventBlock(1) + eventBlock(2), eventBlock(3)));
        auto transport = transportTo(server, network, timeoutFor(c.fault));
        QNetworkRequest request = transport->buildEventStreamRequest(u"/events/stream"_s, {},
                                                                     VexlorAuthRequirement::deployment, std::nullopt);
        // The stream's idle timeout, shortened the way any caller may.
        request.setTransferTimeout(int(timeoutFor(c.fault).count()));

        std::vector<QString> delivered;
        std::vector<std::exception_ptr> errors;
        VexlorSSEHandlers handlers;
        handlers.onEvent = [&](const EventEnvelope &envelope, const VexlorSSERawEvent &) {
            delivered.push_back(envelope.id);
        };
        handlers.onError = [&](std::exception_ptr error) { errors.push_back(error); };
        auto subscription = VexlorSSEClient::start(request, &network, std::move(handlers));

        ASSERT_TRUE(waitUntil([&] { return !errors.empty(); })) << "the fault was never reported";
        // Once the reply has gone, nothing can call a handler again.
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return network.findChildren<QNetworkReply *>().isEmpty();
        }));
        ASSERT_EQ(errors.size(), 1u);
        expectErrorOf(c.fault, errors[0]);
        // Only whole events, each once, in order: the event cut in half never arrives.
        const std::vector<QString> whole =
            c.fault == Fault::htmlServerError ? std::vector<QString>{} : std::vector<QString>{idOf(1), idOf(2)};
        EXPECT_EQ(delivered, whole);
        EXPECT_EQ(subscription->lastEventId(),
                  whole.empty() ? std::nullopt : std::optional<QString>(QString::number(whole.size())));
        subscription->cancel();
    }
}

TEST(NetworkFaults, StreamDroppedInTheMiddleOfAnEventResumesWithoutLossOrRepeat)
{
    const std::vector<FaultCase> drops = {
        {"connection reset", Fault::resetMidBody},
        {"chunked body cut short", Fault::truncatedChunkedBody},
    };
    constexpr int total = 5;
    for (const FaultCase &c : drops) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        std::mutex mutex;
        std::vector<std::pair<std::string, std::string>> resumes; // Last-Event-ID and afterSeq asked for
        server.setHandler([&](const RecordedRequest &request) {
            std::lock_guard lock(mutex);
            const bool first = resumes.empty() && !request.hasHeader("Last-Event-ID");
            if (first) {
                resumes.emplace_back("", "");
                return faultyAnswer(c.fault, "text/event-stream", eventBlock(1) + eventBlock(2), eventBlock(3));
            }
            resumes.emplace_back(request.header("Last-Event-ID"), request.query);
            // Resumes after the id it was given, as the control plane does.
            const int after = std::atoi(request.header("Last-Event-ID").c_str());
            ScriptedResponse response;
            response.contentType = "text/event-stream";
            for (int n = after + 1; n <= total; ++n)
                response.chunks.push_back({eventBlock(n), 0ms});
            response.holdOpen = true;
            return response;
        });

        QNetworkAccessManager network;
        SessionStreamCoordinator coordinator(transportTo(server, network, timeoutFor(c.fault)));
        std::vector<QString> delivered;
        QObject owner;
        QObject::connect(coordinator.startSession(u"s1"_s, &owner), &SessionStreamClaim::eventArrived,
                         [&](const EventEnvelope &event) { delivered.push_back(event.id); });

        ASSERT_TRUE(waitUntil([&] { return coordinator.lastErrorMessage().has_value(); }))
            << "the dropped stream was never reported";
        coordinator.reconnect();
        // The last event comes last: a repeat of any before it would have come first.
        ASSERT_TRUE(waitUntil([&] { return !delivered.empty() && delivered.back() == idOf(total); }));

        std::vector<QString> expected;
        for (int n = 1; n <= total; ++n)
            expected.push_back(idOf(n));
        EXPECT_EQ(delivered, expected);
        {
            std::lock_guard lock(mutex);
            ASSERT_EQ(resumes.size(), 2u);
            EXPECT_EQ(resumes[1].first, "2");
            EXPECT_NE(resumes[1].second.find("afterSeq=2"), std::string::npos) << resumes[1].second;
        }
        coordinator.stop();
    }
}

TEST(NetworkFaults, RunnerOutboxSendsEveryEventOnceThroughEachFault)
{
    for (const FaultCase &c : faultTable()) {
        SCOPED_TRACE(c.name);
        LocalRuntimeRig rig;
        // The first append meets the fault after the control plane has taken the batch; the
        // ones after it are answered. The control plane keeps each numbered event once, as the
        // real one does.
        rig.controlPlane.onAppend([fault = c.fault](const RunnerAppendRequest &request, size_t index) {
            if (index == 0)
                return faultyAnswer(fault, "application/json", R"({"accepted":)", R"(1,"lastClientSeq":1})");
            return FakeRunnerControlPlane::acknowledgeAll(request);
        });
        auto engine = rig.makeEngine(timeoutFor(c.fault));
        engine->runner(u"s1"_s, u"p1"_s);
        LocalSessionRunner *runner = engine->existingRunner(u"s1"_s);
        ASSERT_TRUE(runner);
        // Numbering starts once the lease is in; intake readiness comes after it.
        ASSERT_TRUE(waitUntil([&] { return runner->isIntakeReady(); }));
        const qint64 first = runner->nextClientSeq();

        runner->emitStatus(u"busy"_s);
        runner->emitStatus(u"idle"_s);
        ASSERT_TRUE(waitUntil([&] { return rig.controlPlane.appends().size() >= 1; }));
        runner->emitStatus(u"busy"_s, u"queued while the first batch is in trouble"_s);
        ASSERT_TRUE(waitUntil([&] { return runner->outbox().empty() && !runner->isFlushing(); }))
            << "the outbox never drained";
        EXPECT_FALSE(runner->isStopped());

        // Every number once, none skipped; a batch sent again carries the same events.
        std::map<qint64, RunnerEvent> kept;
        for (const RunnerEvent &event : rig.controlPlane.appendedEvents()) {
            const auto [it, added] = kept.emplace(event.clientSeq, event);
            if (!added) {
                EXPECT_EQ(it->second, event) << "event " << event.clientSeq << " changed when sent again";
            }
        }
        std::vector<qint64> numbers;
        for (const auto &[number, event] : kept)
            numbers.push_back(number);
        EXPECT_EQ(numbers, (std::vector<qint64>{first, first + 1, first + 2}));
        EXPECT_EQ(runner->nextClientSeq(), first + 3);
        EXPECT_GE(rig.controlPlane.appends().size(), 2u) << "the batch that met the fault was not sent again";
    }
}
