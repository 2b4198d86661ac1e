#include "tests/app/AppTestRig.h"

#include "VexlorOS/client/StoredCredentialProvider.h"
#include "VexlorOS/client/VexlorHTTPTransport.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/fixtures/RecordingSystemBrowserHandoff.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace vexlor::test {

AppRig::AppRig(CompositionParts parts, std::shared_ptr<CredentialStoreing> credentials,
               std::shared_ptr<SystemBrowserHandoffing> browser, std::optional<QUrl> controlPlane)
{
    static QNetworkAccessManager network;
    if (!credentials)
        credentials = testCredentials();
    if (!browser)
        browser = std::make_shared<RecordingSystemBrowserHandoff>();
    auto navigation = std::make_unique<AppNavigationController>();
    auto [api, transport] = FeatureCompositionRoot::placeholderClient(credentials);
    if (controlPlane) {
        auto provider = std::make_shared<StoredCredentialProvider>(
            credentials, StoredCredentialProvider::defaultClientCapabilities());
        transport = std::make_shared<VexlorHTTPTransport>(*controlPlane, u"/api/v1"_s, provider, &network);
        api = VexlorGeneratedClient(transport);
    }
    parts.userDefaults = std::make_shared<UserDefaults>(scratch.filePath(u"settings.ini"_s));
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

QStringList visibleTexts(QWidget *root)
{
    QStringList texts;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *widget : widgets) {
        if (!widget->isVisible())
            continue;
        QString text;
        if (auto *label = qobject_cast<VexlorLabel *>(widget))
            text = label->text();
        else if (auto *plain = qobject_cast<QLabel *>(widget))
            text = plain->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            text = button->text();
        else if (auto *field = qobject_cast<QLineEdit *>(widget))
            text = field->text();
        else if (auto *editor = qobject_cast<QPlainTextEdit *>(widget))
            text = editor->toPlainText();
        else if (auto *message = qobject_cast<VexlorTextView *>(widget))
            text = message->document()->toPlainText();
        if (!text.isEmpty())
            texts << text;
        const QString name = widget->accessibleName();
        if (!name.isEmpty() && name != text)
            texts << name;
    }
    return texts;
}

} // namespace vexlor::test
