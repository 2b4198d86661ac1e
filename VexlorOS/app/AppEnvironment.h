#pragma once

// moc needs nothing from the model headers and cannot read their macros.
#ifndef Q_MOC_RUN
#include "VexlorOS/client/AppConfig.h"
#include "VexlorOS/client/KeychainCredentialStore.h"
#include "VexlorOS/client/VexlorGeneratedClient.h"
#include "VexlorOS/navigation/DeepLinkRouter.h"
#endif

#include <QCoroTask>
#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QTemporaryDir;

namespace vexlor {

class AppNavigationController;
class CredentialProviding;
class CredentialStoreing;
class FeatureCompositionRoot;
class LiveActivityControlling;
class SeededCredentialStore;
class SessionStreamCoordinator;
class SystemBrowserHandoffing;
class UserDefaults;
class VexlorHTTPTransporting;
class VexlorPushRegistrar;

// The process's container: configuration, credentials, client stack, navigation, composition root
// and push registrar, built once at start and kept until the process ends. It also takes every
// incoming link and the "became active" step. GUI thread only.
class AppEnvironment : public QObject {
    Q_OBJECT

public:
    enum class Kind { live, sample };
    // Why the environment is what it is, for the line the app prints at start.
    struct Choice {
        Kind kind;
        QString reason;
        bool operator==(const Choice &) const = default;
    };

    // The smoke flag: an argument exactly "VEXLOR_UI_SMOKE", anywhere in the list.
    static bool hasSmokeFlag(const QStringList &arguments);
    // A control-plane URL is set when VEXLOR_CP_URL holds text, or, without that variable, the
    // compiled-in property list does.
    static bool hasControlPlaneURL(const QProcessEnvironment &environment, const JSONObject &propertyList);
    // Sample data with the smoke flag or without any control-plane URL; live otherwise (a URL that
    // does not parse runs live on the placeholder, which shows the control plane as unreachable).
    static Choice choose(const QStringList &arguments, const QProcessEnvironment &environment,
                         const JSONObject &propertyList);

    // Trims, drops one pair of matching quotes, trims again; empty gives none.
    static std::optional<QString> sanitizeSeed(const std::optional<QString> &seed);

    // The designated build: seeds the credentials from the configuration (a seeded value counts
    // from the start, before and even without its save to the keychain), builds the client stack,
    // takes the given composition root (with the navigation it drives) or builds a live one, then
    // applies the model-key route. `defaults` is where the local runtime of a built root keeps its
    // state (the user's file when absent).
    AppEnvironment(AppConfig config, std::shared_ptr<CredentialStoreing> credentialStore,
                   QNetworkAccessManager *session, std::shared_ptr<SystemBrowserHandoffing> browser,
                   std::unique_ptr<AppNavigationController> navigation,
                   std::unique_ptr<FeatureCompositionRoot> composition, QObject *parent = nullptr);
    ~AppEnvironment() override;

    // The live environment over the user's keychain; `keychain` replaces its reads in tests (a
    // keyring that answers late, for one).
    static QCoro::Task<std::unique_ptr<AppEnvironment>> makeLive(KeychainCredentialStore::EntryReader keychain = {});
    // The sample environment: fixtures, in-memory test credentials, the placeholder control plane,
    // and settings in a temporary file that goes with the environment (never the user's own).
    static std::unique_ptr<AppEnvironment> makeUITest();

    const AppConfig &config() const { return m_config; }
    // The run's credentials: the given store, with the configured values that it does not hold yet.
    const std::shared_ptr<CredentialStoreing> &credentialStore() const { return m_credentialStore; }
    const std::shared_ptr<CredentialProviding> &credentials() const { return m_credentials; }
    const std::shared_ptr<VexlorHTTPTransporting> &transport() const { return m_transport; }
    const VexlorGeneratedClient &api() const { return m_api; }
    const DeepLinkRouter &deepLinkRouter() const { return m_router; }
    AppNavigationController *navigation() const { return m_navigation.get(); }
    FeatureCompositionRoot *composition() const { return m_composition.get(); }
    SessionStreamCoordinator *streamCoordinator() const;
    const std::shared_ptr<LiveActivityControlling> &liveActivity() const;
    VexlorPushRegistrar *pushRegistrar() const { return m_pushRegistrar.get(); }
    // The settings file of the sample environment; none for the live one.
    std::optional<QString> temporarySettingsPath() const;

    // Every link ends here: browser callbacks of the app's own scheme are completed by the stores
    // that wait for them (later, after the navigation changed), then the link is shown.
    void handleDeepLink(const QUrl &url);
    // A link from outside (the link socket, the launch argument, a notification): a sign-in waiting
    // in the desktop browser takes its own callback; every other link goes to handleDeepLink. Never
    // both, so one callback never completes twice.
    void openURL(const QUrl &url);
    // Refresh live activities, reconnect the event stream, reload the projects (the first time, a
    // load of the list already on its way serves).
    QCoro::Task<> sceneDidBecomeActive();

private:
    void seed(SeededCredentialStore &store, bool modelKey, const std::optional<QString> &configured);

    AppConfig m_config;
    std::shared_ptr<CredentialStoreing> m_credentialStore;
    std::shared_ptr<CredentialProviding> m_credentials;
    std::shared_ptr<VexlorHTTPTransporting> m_transport;
    VexlorGeneratedClient m_api;
    DeepLinkRouter m_router;
    std::unique_ptr<AppNavigationController> m_navigation;
    std::unique_ptr<FeatureCompositionRoot> m_composition;
    std::unique_ptr<VexlorPushRegistrar> m_pushRegistrar;
    std::unique_ptr<QTemporaryDir> m_temporaryFolder;
    // Whether the application has become active before.
    bool m_hasBeenActive = false;
};

} // namespace vexlor
