#pragma once

#include "VexlorOS/app/AppEnvironment.h"
#include "VexlorOS/app/CompositionFixtures.h"
#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/app/SampleData.h"
#include "VexlorOS/client/InMemoryCredentialStore.h"
#include "VexlorOS/fixtures/FakeWorkspacesService.h"
#include "VexlorOS/navigation/AppNavigationController.h"
#include "VexlorOS/platform/UserDefaults.h"

#include <QNetworkAccessManager>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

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

// The texts a person sees in `root`: labels, buttons, fields, rendered messages, of the widgets
// shown.
QStringList visibleTexts(QWidget *root);

} // namespace vexlor::test
