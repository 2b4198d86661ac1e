/*
 * Runs the composed app inside a test process against a loopback control plane, and gives tests
 * ways to find, click and read what its window shows. The fixture seeds the control plane, builds
 * the app and shows its window; the environment lends its composition to the shell, so it is built
 * first and destroyed last. The lookups read the widget tree as it stands and answer null, false
 * or zero when nothing matches, so tests poll them through eventually while the event loop turns.
 * Teardown needs the control plane still answering, because the app's last requests must finish.
 */
#include "tests/e2e/LiveAppRig.h"

#include <iostream>

#include "VexlorOS/app/AppNetwork.h"
#include "VexlorOS/app/CompositionFixtures.h"
#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/client/AppConfig.h"
#include "VexlorOS/client/InMemoryCredentialStore.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/screens/session/ComposerView.h"
#include "VexlorOS/screens/session/ConversationScreen.h"
#include "VexlorOS/sessions/ComposerStore.h"
#include "VexlorOS/shell/RootShellView.h"
#include "VexlorOS/shell/SidebarRow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vexlor::test {

// The name is kept as a pointer, not copied, so it must outlive the object; a string literal does.
ScopedVariable::ScopedVariable(const char *name, const QByteArray &value) : m_name(name)
{
    // qgetenv gives an empty array both for an unset variable and for an empty one. Asking first
    // keeps them apart, so the destructor removes the one and restores the other as empty.
    if (qEnvironmentVariableIsSet(name))
        m_old = qgetenv(name);
    qputenv(name, value);
}

ScopedVariable::~ScopedVariable()
{
    if (m_old)
        qputenv(m_name, *m_old);
    else
        qunsetenv(m_name);
}

std::shared_ptr<CredentialStoreing> LiveApp::testCredentials()
{
    return std::make_shared<InMemoryCredentialStore>(CompositionFixtures::testModelKey,
                                                     CompositionFixtures::testDeploymentProof);
}

LiveApp::LiveApp(LoopbackControlPlane &controlPlane, std::shared_ptr<CredentialStoreing> credentials,
                 QProcessEnvironment extra)
    : m_controlPlane(controlPlane), m_scratchPath(m_scratch.path())
{
    // The user's settings file lives under the configuration folder: a scratch one for this run.
    m_configHome = std::make_unique<ScopedVariable>("XDG_CONFIG_HOME", m_scratch.filePath(u"config"_s).toUtf8());
    QProcessEnvironment environment = extra;
    // Inserted after the copy of extra, so the loopback address replaces any VEXLOR_CP_URL the
    // caller brought.
    environment.insert(u"VEXLOR_CP_URL"_s, controlPlane.baseURL().toString());
    const AppConfig config = AppConfig::load(environment, {});
    // The designated build with nothing swapped: the environment builds its own client stack and
    // composition root, as the live start does.
    m_environment = std::make_unique<AppEnvironment>(config, std::move(credentials), appNetworkSession(), nullptr,
                                                     nullptr, nullptr);
    m_window = std::make_unique<QWidget>();
    m_window->setObjectName(u"main"_s);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The window owns the shell as its Qt parent; m_shell only points at it and dangles once the
    // window is reset.
    m_shell = new RootShellView(m_environment->composition(), m_window.get());
    layout->addWidget(m_shell);
    m_window->resize(1100, 760);
}

LiveApp::~LiveApp()
{
    // The window's screens refer to the environment's stores: they go first.
    m_window.reset();
    // Outside a running event loop, deleteLater would leave objects waiting. A null receiver
    // flushes those of every object, here while the environment still exists, and again below for
    // what its own end posts.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_environment.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A screen that goes sends a last request on its way out (a quiet session fetch): it ends
    // before the control plane does, or its coroutine would wait forever.
    if (!eventually([] { return appNetworkSession()->findChildren<QNetworkReply *>().isEmpty(); }))
        ADD_FAILURE() << "requests still running after the app went";
}

void LiveApp::show()
{
    m_window->show();
}

SidebarRow *LiveApp::sessionRow(const QString &title) const
{
    // A row without a dot is passed over even when its title matches; of several matches the first
    // found wins.
    for (SidebarRow *row : m_window->findChildren<SidebarRow *>())
        if (row->isVisible() && row->dot() && row->title() == title)
            return row;
    return nullptr;
}

bool LiveApp::openSessionFromSidebar(const QString &title)
{
    if (!eventually([&] { return sessionRow(title) != nullptr; })) {
        ADD_FAILURE() << "the sidebar never listed " << title.toStdString();
        return false;
    }
    // The row is looked up afresh, since the wait turned the event loop. True means clicked, not
    // opened: callers wait for the conversation themselves.
    QTest::mouseClick(sessionRow(title), Qt::LeftButton);
    return true;
}

ConversationScreen *LiveApp::conversation(const QString &sessionId) const
{
    for (ConversationScreen *screen : m_window->findChildren<ConversationScreen *>())
        if (screen->store()->sessionId() == sessionId)
            return screen;
    return nullptr;
}

ComposerView *LiveApp::composer() const
{
    // A pane that was replaced keeps its composer until its deferred deletion: none until then.
    const QList<ComposerView *> views = m_window->findChildren<ComposerView *>();
    if (views.size() != 1 || !views.front()->isVisible())
        return nullptr;
    return views.front();
}

ComposerView *LiveApp::readyStartComposer() const
{
    ComposerView *view = composer();
    if (!view || !view->store() || !view->store()->isStartMode() || !view->store()->canCreateSession())
        return nullptr;
    return view;
}

bool LiveApp::shows(const QString &text) const
{
    const QStringList texts = visibleTexts(m_window.get());
    return std::any_of(texts.begin(), texts.end(), [&](const QString &shown) { return shown.contains(text); });
}

int LiveApp::countShown(const QString &text) const
{
    // Whole texts only: with "The checkout total rounds twice." on screen, "rounds twice." counts
    // 0 here, while shows finds it.
    const QStringList texts = visibleTexts(m_window.get());
    return int(std::count(texts.begin(), texts.end(), text));
}

void LiveAppTest::SetUp()
{
    m_seed(controlPlane);
    app = std::make_unique<LiveApp>(controlPlane, LiveApp::testCredentials());
    app->show();
}

void askWhichBranch(LoopbackControlPlane &controlPlane, const QString &sessionId)
{
    const auto option = [](const QString &id, const QString &label) {
        return JSONValue(JSONObject{{u"id"_s, JSONValue(id)}, {u"label"_s, JSONValue(label)}});
    };
    JSONObject question{
        {u"questionId"_s, JSONValue(u"q1"_s)},
        {u"itemId"_s, JSONValue(u"q_item_1"_s)},
        {u"prompt"_s, JSONValue(u"Which branch should I push to?"_s)},
        {u"options"_s, JSONValue(JSONArray{option(u"main"_s, u"main"_s), option(u"fix"_s, u"fix-login"_s)})}};
    controlPlane.emitEvent(EventType::questionAsked, sessionId, question);
    controlPlane.emitEvent(EventType::sessionStatus, sessionId,
                           JSONObject{{u"lifecycleStatus"_s, JSONValue(u"awaiting_question"_s)}});
}

QMenu *readyMenu()
{
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    // The handle is checked for null first: with no focused window, a menu without a native window
    // would otherwise compare null with null and pass as ready.
    return menu && menu->windowHandle() && QGuiApplication::focusWindow() == menu->windowHandle() ? menu : nullptr;
}

void LiveAppTest::TearDown()
{
    // Printed before the app goes, so requests sent while it closes are not in these counts.
    std::cout << "requests per operation:\n" << controlPlane.describeCounts() << std::flush;
    app.reset();
}

} // namespace vexlor::test
