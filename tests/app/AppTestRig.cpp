/*
 * Builds the environments the app tests run in and a transport whose answers the test releases by
 * hand. Both rigs first make the navigation controller and the composition root, then hand the two
 * over to an AppEnvironment. The live rig puts a RoundTripTransport under the client and preloads
 * it with encoded sample data. Its requests are recorded and parked on a gate, then resume with a
 * canned body when the test releases their round.
 */
#include "tests/app/AppTestRig.h"

#include "VexlorOS/client/StoredCredentialProvider.h"
#include "VexlorOS/client/VexlorHTTPTransport.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/fixtures/AddRepoFixtures.h"
#include "VexlorOS/fixtures/RecordingSystemBrowserHandoff.h"
#include "VexlorOS/inbox/AgentsInboxTransporting.h"

#include "tests/support/RunTask.h"

#include <QAbstractButton>
#include <QCoroSignal>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace vexlor::test {

AppRig::AppRig(CompositionParts parts, std::shared_ptr<CredentialStoreing> credentials,
               std::shared_ptr<SystemBrowserHandoffing> browser, std::optional<QUrl> controlPlane)
{
    // One manager serves every AppRig of the process. Being static, it outlives each rig's
    // environment, which keeps only a pointer to it.
    static QNetworkAccessManager network;
    if (!credentials)
        credentials = testCredentials();
    if (!browser)
        browser = std::make_shared<RecordingSystemBrowserHandoff>();
    auto navigation = std::make_unique<AppNavigationController>();
    auto [api, transport] = FeatureCompositionRoot::placeholderClient(credentials);
    // The client and transport are replaced together, and the client is built from the new
    // transport, so both talk to the same control plane.
    if (controlPlane) {
        auto provider = std::make_shared<StoredCredentialProvider>(
            credentials, StoredCredentialProvider::defaultClientCapabilities());
        transport = std::make_shared<VexlorHTTPTransport>(*controlPlane, u"/api/v1"_s, provider, &network);
        api = VexlorGeneratedClient(transport);
    }
    // This replaces any userDefaults the caller put into the parts, and must come before the parts
    // are moved into the root.
    parts.userDefaults = std::make_shared<UserDefaults>(scratch.filePath(u"settings.ini"_s));
    // The root takes a raw pointer to the navigation controller. Moving the unique_ptr into the
    // environment below leaves the object at the same address, so that pointer stays valid.
    auto root = std::make_unique<FeatureCompositionRoot>(api, credentials, transport, navigation.get(),
                                                         std::move(browser), std::move(parts));
    environment = std::make_unique<AppEnvironment>(
        AppConfig{.controlPlaneBaseURL = controlPlane.value_or(AppConfig::placeholderBaseURL()),
                  .apiPrefix = u"/api/v1"_s,
                  .urlScheme = u"vexloros"_s,
                  .deploymentProofSeed = std::nullopt,
                  .modelKeySeed = std::nullopt},
        credentials, &network, nullptr, std::move(navigation), std::move(root));
}

void RoundTripTransport::releaseRound()
{
    // Answering resumes the callers at once; what they ask then waits in the next round.
    const std::vector<CancelToken> round = std::exchange(m_waiting, {});
    // The loop walks a local batch because a resumed caller may append to m_waiting, which could
    // invalidate iterators over it. With two gates waiting and the first caller asking again, two
    // are released and pending() is then 1.
    for (const CancelToken &gate : round)
        gate.cancel();
}

QCoro::Task<QByteArray> RoundTripTransport::roundTrip(VexlorRequest request)
{
    QStringList query;
    for (const auto &[name, value] : request.query)
        query << name + u'=' + value;
    // Recorded before the wait, so a test can count a request that is still pending. Parameters
    // keep their order and are not percent-encoded: limit=10 and cursor=a give "GET
    // /workspaces?limit=10&cursor=a".
    m_requests << request.method + u' ' + request.path + (query.isEmpty() ? QString() : u'?' + query.join(u'&'));
    const CancelToken gate;
    // The stored copy shares its state with the local gate, so cancelling it wakes this coroutine.
    // Cancelling here means that the answer is due, not that the request failed.
    m_waiting.push_back(gate);
    auto answered = qCoro(gate.state(), &CancelState::cancelled);
    co_await std::move(answered);
    // Looked up only after the release, so a test may still change the answer while the request
    // waits. The key leaves out the query: "GET /workspaces?limit=10" gets the body of "GET
    // /workspaces".
    const auto answer = answers.find(request.method + u' ' + request.path);
    co_return answer == answers.end() ? QByteArray("{}") : answer->second;
}

QCoro::Task<QByteArray> RoundTripTransport::sendRaw(VexlorRequest request)
{
    return roundTrip(std::move(request));
}

// Waits for its round like the others, then drops the body.
QCoro::Task<> RoundTripTransport::sendWithoutResult(VexlorRequest request)
{
    QCoro::Task<QByteArray> trip = roundTrip(std::move(request));
    co_await std::move(trip);
}

QCoro::Task<QByteArray> RoundTripTransport::fetchData(VexlorRequest request)
{
    return roundTrip(std::move(request));
}

// The payload and both strings are ignored; only the method, path and query are recorded.
QCoro::Task<QByteArray> RoundTripTransport::uploadMultipartRaw(VexlorRequest request, QByteArray, QString, QString)
{
    return roundTrip(std::move(request));
}

std::shared_ptr<VexlorSSESubscription> RoundTripTransport::subscribeEvents(QString path, VexlorQuery,
                                                                           VexlorAuthRequirement,
                                                                           std::optional<QString>, VexlorSSEHandlers)
{
    // Recorded without its query and never parked, so the refusal reaches the caller at once,
    // without a release.
    m_requests << u"STREAM "_s + path;
    throw std::runtime_error("no event stream in this test");
}

LiveAppRig::LiveAppRig()
{
    static QNetworkAccessManager network;
    const std::shared_ptr<AgentsInboxTransporting> sample = SampleData::inboxTransport();
    transport->answers[u"GET /workspaces"_s] = encodeJSON(runTask(sample->listWorkspaces()));
    // Every session request gets this one body, whatever its query asks for.
    transport->answers[u"GET /sessions"_s] =
        encodeJSON(runTask(sample->listSessions(std::nullopt, std::nullopt, 50, std::nullopt)));
    transport->answers[u"GET /github/connection"_s] = encodeJSON(AddRepoFixtures::connected());

    auto credentials = AppRig::testCredentials();
    auto navigation = std::make_unique<AppNavigationController>();
    CompositionParts parts;
    parts.userDefaults = std::make_shared<UserDefaults>(scratch.filePath(u"settings.ini"_s));
    // The client and the root share one transport, so requests made through either land in the
    // same record and rounds.
    auto root = std::make_unique<FeatureCompositionRoot>(VexlorGeneratedClient(transport), credentials, transport,
                                                         navigation.get(),
                                                         std::make_shared<RecordingSystemBrowserHandoff>(), parts);
    environment =
        std::make_unique<AppEnvironment>(AppConfig{.controlPlaneBaseURL = AppConfig::placeholderBaseURL(),
                                                   .apiPrefix = u"/api/v1"_s,
                                                   .urlScheme = u"vexloros"_s,
                                                   .deploymentProofSeed = std::nullopt,
                                                   .modelKeySeed = std::nullopt},
                                         credentials, &network, nullptr, std::move(navigation), std::move(root));
}

} // namespace vexlor::test
