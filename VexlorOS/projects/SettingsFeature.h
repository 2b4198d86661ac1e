#pragma once

#include "VexlorOS/projects/KeyOnboardStore.h"
#include "VexlorOS/projects/NotifPrefsStore.h"
#include "VexlorOS/projects/SettingsStore.h"

#include <QObject>

#include <memory>

namespace vexlor {

// Everything behind the settings and key-onboarding screens, created once by the composition
// root: the three settings stores over one service (the settings and onboarding stores sharing the
// credential store) and where its screens lead, as signals the root connects. The screens library
// builds the views, which raise them.
class SettingsFeature : public QObject {
    Q_OBJECT

public:
    SettingsFeature(std::shared_ptr<SettingsServing> service, std::shared_ptr<CredentialStoreing> credentials,
                    std::shared_ptr<SystemBrowserHandoffing> browser, QObject *parent = nullptr);

    SettingsStore *store() const { return m_store; }
    KeyOnboardStore *keyOnboardStore() const { return m_keyOnboardStore; }
    NotifPrefsStore *notifPrefsStore() const { return m_notifPrefsStore; }

Q_SIGNALS:
    // Emitted on the GUI thread by the screens built from this feature, whenever they were built.
    void openAddRepo();
    void keyOnboardCompleted();

private:
    SettingsStore *m_store;
    KeyOnboardStore *m_keyOnboardStore;
    NotifPrefsStore *m_notifPrefsStore;
};

} // namespace vexlor
