#pragma once

#include "tests/support/UiHarness.h"

#include "VexlorOS/app/AppEnvironment.h"
#include "VexlorOS/client/CredentialStoreing.h"

#include "tests/support/LoopbackControlPlane.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class QMenu;

namespace vexlor {
class ComposerView;
class ConversationScreen;
class RootShellView;
class SidebarRow;
} // namespace vexlor

namespace vexlor::test {

// Sets an environment variable for the life of the object and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char *name, const QByteArray &value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    const char *m_name;
    std::optional<QByteArray> m_old;
};

// The app as it starts live: the configuration read from an environment that names the loopback
// control plane, the environment's own client, stream coordinator, stores and screens, and the
// window shell in a window of the app's size, offscreen. Only the credential store and the
// user's folders are the test's own (settings in a scratch folder, never the user's).
class LiveApp {
public:
    // `extra` adds to the environment the configuration is read from (seeds, for one).
    explicit LiveApp(LoopbackControlPlane &controlPlane, std::shared_ptr<CredentialStoreing> credentials,
                     QProcessEnvironment extra = {});
    ~LiveApp();

    static std::shared_ptr<CredentialStoreing> testCredentials();

    AppEnvironment *environment() const { return m_environment.get(); }
    RootShellView *shell() const { return m_shell; }
    QWidget *window() const { return m_window.get(); }
    const QString &scratchPath() const { return m_scratchPath; }

    // Shows the window: the shell starts, as on a real start.
    void show();

    // The sidebar row of a session, by its title; null when it is not listed.
    SidebarRow *sessionRow(const QString &title) const;
    // Clicks the sidebar row of a session once it is listed; fails the test when it never is.
    bool openSessionFromSidebar(const QString &title);
    // The composer of the detail pane (the open conversation's or the start pane's), once it is the
    // only one; null while a replaced pane still waits for its deletion.
    ComposerView *composer() const;
    // The conversation screen of `sessionId` the window holds, shown or not; null when it has none.
    ConversationScreen *conversation(const QString &sessionId) const;

    // The start pane's composer, once its pane has wired it to create sessions (after the pane's
    // first load); null before. A send before that is refused with "Can't start a session here."
    ComposerView *readyStartComposer() const;

    // Whether a shown widget of the window has `text` as (part of) its text or accessible name.
    bool shows(const QString &text) const;
    // How many shown widgets carry `text` as their whole text.
    int countShown(const QString &text) const;

    LoopbackControlPlane &controlPlane() { return m_controlPlane; }

private:
    LoopbackControlPlane &m_controlPlane;
    QTemporaryDir m_scratch;
    QString m_scratchPath;
    std::unique_ptr<ScopedVariable> m_configHome;
    std::unique_ptr<AppEnvironment> m_environment;
    std::unique_ptr<QWidget> m_window;
    RootShellView *m_shell = nullptr;
};

// A test of one live app over a loopback control plane that `seed` fills before the app starts;
// the requests the app made are printed when the test ends.
class LiveAppTest : public ::testing::Test {
protected:
    using Seed = void (*)(LoopbackControlPlane &);
    explicit LiveAppTest(Seed seed) : m_seed(seed) {}
    void SetUp() override;
    void TearDown() override;

    LoopbackControlPlane controlPlane;
    std::unique_ptr<LiveApp> app;

private:
    Seed m_seed;
};

// The agent asks "Which branch should I push to?" (options "main" and "fix-login") in `sessionId`,
// and the session waits on the answer.
void askWhichBranch(LoopbackControlPlane &controlPlane, const QString &sessionId);

// The menu that is open, once the window system has given it the keys; null before. What a user
// types goes to the menu from then on. A key sent before could meet the window system still
// handing the keys to a menu closed just before: a menu deleted as it closes leaves that hand-over
// without a window, which reads as the app losing the keys, and that closes every open menu.
QMenu *readyMenu();

// Spins the event loop until `predicate` holds; generous by default, for runs under sanitizers on
// a busy machine.
template <class Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(20));

} // namespace vexlor::test

template <class Predicate> bool vexlor::test::eventually(Predicate predicate, std::chrono::milliseconds limit)
{
    return UiHarness::settle(std::move(predicate), limit);
}
