/*
 * Creates the stores behind the settings screens as its own children, so Qt deletes them with it.
 */
#include "VexlorOS/projects/SettingsFeature.h"

namespace vexlor {

// Shared pointers are copied for the earlier stores and moved into the last user, which relies on
// the fields' declaration order.
SettingsFeature::SettingsFeature(std::shared_ptr<SettingsServing> service,
                                 std::shared_ptr<CredentialStoreing> credentials,
                                 std::shared_ptr<SystemBrowserHandoffing> browser, QObject *parent)
    : QObject(parent), m_store(new SettingsStore(service, credentials, std::move(browser), this)),
      m_keyOnboardStore(new KeyOnboardStore(service, std::move(credentials), this)),
      m_notifPrefsStore(new NotifPrefsStore(std::move(service), this))
{
}

} // namespace vexlor

#include "moc_SettingsFeature.cpp"
