#pragma once

#include "tests/support/UiHarness.h"

#include "VexlorOS/app/AppEnvironment.h"
#include "VexlorOS/app/CompositionFixtures.h"
#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/app/SampleData.h"
#include "VexlorOS/client/InMemoryCredentialStore.h"
#include "VexlorOS/client/VexlorHTTPTransporting.h"
#include "VexlorOS/client/VexlorSSEClient.h"
#include "VexlorOS/fixtures/FakeWorkspacesService.h"
#include "VexlorOS/navigation/AppNavigationController.h"
#include "VexlorOS/platform/UserDefaults.h"
#include "VexlorOS/platform/async/CancelToken.h"

#include <QNetworkAccessManager>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

namespace vexlor::test {

// A sample environment with some of its parts swapped by the test: the sample fakes, the test
// credentials unless others are given, settings in a scratch file, a browser hand-off of the
// test's choosing (a recording one when none is given), and the client stack of the placeholder
// control plane unless the test gives a control plane of its own (a loopback server's URL).
struct AppRig {
    QTemporaryDir scratch;
    std::unique_ptr<AppEnvironment> environment;

    explicit AppRig(CompositionParts parts = FeatureCompositionRoot::sampleParts(),
                    std::shared_ptr<CredentialStoreing> credentials = nullptr,
                    std::shared_ptr<SystemBrowserHandoffing> browser = nullptr,
                    std::optional<QUrl> controlPlane = std::nullopt);

    FeatureCompositionRoot *root() const { return environment->composition(); }
    AppNavigationController *navigation() const { return environment->navigation(); }

    static std::shared_ptr<CredentialStoreing> testCredentials()
    {
        return std::make_shared<InMemoryCredentialStore>(CompositionFixtures::testModelKey,
                                                         CompositionFixtures::testDeploymentProof);
    }
};

// The control plane behind the real client stack, one round trip at a time: every request is
// recorded ("GET /workspaces?limit=10") and waits until the test releases its round; the answer is
// the body given for its method and path ("GET /workspaces"), "{}" otherwise. Requests asked while
// a round is answered wait for the next one, as requests sent one network latency later would.
// The event stream is refused. GUI thread only.
class RoundTripTransport final : public VexlorHTTPTransporting {
public:
    std::map<QString, QByteArray> answers;

    QStringList requests() const { return m_requests; }
    qsizetype count(const QString &request) const { return m_requests.count(request); }
    qsizetype pending() const { return qsizetype(m_waiting.size()); }
    // Answers the requests waiting now, in the order they were asked.
    void releaseRound();

    QCoro::Task<QByteArray> sendRaw(VexlorRequest request) override;
    QCoro::Task<> sendWithoutResult(VexlorRequest request) override;
    QCoro::Task<QByteArray> fetchData(VexlorRequest request) override;
    QCoro::Task<QByteArray> uploadMultipartRaw(VexlorRequest request, QByteArray, QString, QString) override;
    std::shared_ptr<VexlorSSESubscription> subscribeEvents(QString path, VexlorQuery query, VexlorAuthRequirement,
                                                           std::optional<QString>, VexlorSSEHandlers) override;

private:
    QCoro::Task<QByteArray> roundTrip(VexlorRequest request);

    QStringList m_requests;
    std::vector<CancelToken> m_waiting;
};

// The live composition (every service and transport the real one, over a RoundTripTransport that
// holds the sample projects and sessions), the test credentials and settings in a scratch file.
struct LiveAppRig {
    QTemporaryDir scratch;
    std::shared_ptr<RoundTripTransport> transport = std::make_shared<RoundTripTransport>();
    std::unique_ptr<AppEnvironment> environment;

    LiveAppRig();
    FeatureCompositionRoot *root() const { return environment->composition(); }
};

// The sample projects, writing "load" to `log` for each request of the project list.
class LoggingWorkspacesService final : public FakeWorkspacesService {
public:
    explicit LoggingWorkspacesService(QStringList &log)
        : FakeWorkspacesService(*std::static_pointer_cast<FakeWorkspacesService>(SampleData::workspacesService())),
          m_log(log)
    {
    }
    QCoro::Task<WorkspaceProductList> listWorkspaces(std::optional<QString> cursor,
                                                     std::optional<qint64> limit) override
    {
        m_log << QStringLiteral("load");
        return FakeWorkspacesService::listWorkspaces(std::move(cursor), limit);
    }

private:
    QStringList &m_log;
};

} // namespace vexlor::test
