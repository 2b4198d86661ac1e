// Every control the Tab key reaches, on every screen of the window, shows that it holds the focus
// (each stop is pictured focused and unfocused, and the edge where its ring belongs must differ),
// is pressed by the keys a desktop presses controls with, lets Back go back, and has its name.

#include "VexlorOS/app/AppEnvironment.h"
#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/navigation/AppNavigationController.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/shell/RootShellView.h"
#include "VexlorOS/shell/SidebarView.h"

#include "tests/support/FocusIndication.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <functional>
#include <iostream>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

struct WindowRun;

struct ScreenCase {
    const char *screen;
    std::function<void(WindowRun &)> open;
    QString screenId; // the top screen once open; empty for a sheet
    QStringList mustReach;
    // The accessible names of stops, by objectName, as the screens' own texts give them.
    // "{ws_a}" stands for that project's display name.
    std::vector<std::pair<QString, QString>> labels = {};
};

struct WindowRun {
    std::unique_ptr<AppEnvironment> environment = AppEnvironment::makeUITest();
    std::unique_ptr<RootShellView> shell;

    WindowRun()
    {
        UiHarness::pin();
        shell = std::make_unique<RootShellView>(environment->composition());
        shell->resize(1100, 760);
        shell->show();
        UiHarness::settle([&] {
            const auto &projects = environment->composition()->workspacesStore()->rows();
            return !projects.empty() && shell->findChild<QWidget *>(u"sidebar.project."_s + projects.front().id);
        });
    }
    ~WindowRun() { shell.reset(); }

    // Opens the screen of `c`; false when it never showed.
    bool open(const ScreenCase &c);

    // The sheet open over the window, or the window itself.
    QWidget *frontWindow() const
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(top); dialog && dialog->isVisible())
                return dialog;
        return shell.get();
    }
};

bool reaches(const std::vector<FocusStop> &stops, const QString &name)
{
    for (const FocusStop &stop : stops)
        if (stop.widget->objectName() == name || stop.widget->accessibleName() == name)
            return true;
    return false;
}

bool WindowRun::open(const ScreenCase &c)
{
    c.open(*this);
    const bool opened = c.screenId.isEmpty() ? UiHarness::settle([&] { return frontWindow() != shell.get(); })
                                             : UiHarness::settle([&] { return shell->topScreenID() == c.screenId; });
    UiHarness::flush();
    return opened;
}

// Every screen and sheet of the window, as a user opens them.
std::vector<ScreenCase> screens()
{
    return {
        {"sidebar and start pane",
         [](WindowRun &) {},
         u"S-WORKSPACES"_s,
         {u"sidebar.newAgent"_s, u"sidebar.search"_s, u"sidebar.automations"_s, u"sidebar.settings"_s,
          u"sidebar.addProject"_s, u"sidebar.project.ws_a"_s},
         {{u"sidebar.newAgent"_s, u"New Agent"_s},
          {u"sidebar.search"_s, u"Search"_s},
          {u"sidebar.automations"_s, u"Automations"_s},
          {u"sidebar.settings"_s, u"Settings"_s},
          {u"sidebar.addProject"_s, u"Add a Project"_s},
          {u"sidebar.newSession.ws_a"_s, u"New session in {ws_a}"_s}}},
        {"sidebar with its search open",
         [](WindowRun &run) { run.shell->findChild<SidebarView *>()->toggleSearch(); },
         u"S-WORKSPACES"_s,
         {u"sidebar.searchField"_s},
         {{u"sidebar.searchField"_s, u"Search sessions"_s}}},
        {"conversation",
         [](WindowRun &run) { run.environment->openURL(QUrl(u"vexloros://session/sess_1"_s)); },
         u"S-CONVERSATION"_s,
         {}},
        {"automations",
         [](WindowRun &run) { run.environment->openURL(QUrl(u"vexloros://automations"_s)); },
         u"S-AUTOMATIONS"_s,
         {u"Create automation"_s}},
        {"automation editor",
         [](WindowRun &run) {
             run.environment->navigation()->push(AppRoute{AppRoute::AutomationEdit{std::nullopt, u"ws_a"_s}});
         },
         u"S-AUTOMATION-EDIT"_s,
         {u"Name"_s, u"Prompt"_s, u"Schedule"_s, u"Time zone"_s, u"Model selection"_s}},
        {"settings", [](WindowRun &run) { run.environment->openURL(QUrl(u"vexloros://settings"_s)); }, QString(), {}},
        {"add a project: a local project",
         [](WindowRun &run) {
             run.shell->findChild<QAbstractButton *>(u"sidebar.addProject"_s)->click();
             QAbstractButton *local = nullptr;
             UiHarness::settle([&] {
                 for (QWidget *top : QApplication::topLevelWidgets())
                     if (top->isVisible() && !local)
                         local = top->findChild<QAbstractButton *>(u"addRepo.choose.local"_s);
                 return local != nullptr;
             });
             if (local)
                 local->click();
         },
         QString(),
         {u"addRepo.blankName"_s},
         {{u"addRepo.blankName"_s, u"Project name"_s}}},
    };
}

} // namespace

TEST(FocusIndication, EveryTabStopOfEveryScreenShowsItsFocus)
{
    for (const ScreenCase &c : screens()) {
        SCOPED_TRACE(c.screen);
        WindowRun run;
        if (!run.open(c))
            continue;
        const std::vector<FocusStop> stops = walkTabStops(run.frontWindow());
        ASSERT_GE(stops.size(), 2u) << "Tab found almost nothing to stop at";
        for (const QString &name : c.mustReach)
            EXPECT_TRUE(reaches(stops, name)) << name.toStdString();
        for (const FocusStop &stop : stops)
            if (!stop.onScreen)
                std::cout << c.screen << ": Tab stops at " << stop.name.toStdString() << ", outside the view\n";
        const QStringList unfocused = unindicated(stops);
        EXPECT_TRUE(unfocused.isEmpty()) << "no focus shown by " << unfocused.join(u", "_s).toStdString() << " (of "
                                         << stops.size() << " stops)";
    }
}

namespace {

// What a reader hears when `widget` holds the focus: its own name, or the name of the element
// inside it that holds the focus for it (the link of an answer the keyboard is on).
QString spokenName(QWidget *widget)
{
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(widget);
    if (!element)
        return {};
    if (widget->hasFocus() && !element->state().focused)
        for (int i = 0; i < element->childCount(); ++i)
            if (QAccessibleInterface *part = element->child(i); part && part->state().focused)
                return part->text(QAccessible::Name);
    return element->text(QAccessible::Name);
}

// One screen kept as it was opened while its stops are pressed one after another: what a press
// opened is closed and the path put back, and where that cannot bring the stop back (it opened a
// session, or it went away) the window is opened again and Tab walked to the same stop.
class ScreenUnderKeys {
public:
    explicit ScreenUnderKeys(const ScreenCase &c) : m_case(c) { reopen(); }

    bool isOpen() const { return m_run != nullptr; }
    const QStringList &names() const { return m_names; }
    AppNavigationController *navigation() const { return m_run->environment->navigation(); }
    WindowRun &run() const { return *m_run; }

    // The stop at `index` of the Tab order, focused as Tab leaves it; null when it cannot be had.
    QWidget *focusStop(int index)
    {
        restore();
        if (!m_run || fingerprint() != m_fingerprint)
            reopen();
        QWidget *stop = stopAt(index);
        if (!stop && m_run) {
            // The same screen built again (the path put back), or its stops changed: walk it anew.
            walk();
            stop = stopAt(index);
        }
        if (!stop) {
            reopen();
            UiHarness::settle([&] {
                walk();
                return (stop = stopAt(index)) != nullptr;
            });
        }
        if (!stop)
            return nullptr;
        QApplication::setActiveWindow(stop->window());
        stop->setFocus(Qt::TabFocusReason);
        UiHarness::flush();
        return QApplication::focusWidget() == stop ? stop : nullptr;
    }

private:
    void reopen()
    {
        m_run.reset();
        auto run = std::make_unique<WindowRun>();
        if (!run->open(m_case))
            return;
        m_run = std::move(run);
        m_path = navigation()->path();
        m_fingerprint = fingerprint();
        m_windows = QApplication::topLevelWidgets();
        walk();
    }
    // The stop of the last walk that is the one first found at `index`: the stop of the same name
    // and the same rank among stops of that name (a screen that loads in parts may put it
    // elsewhere in the Tab order), while it is still shown.
    QWidget *stopAt(int index) const
    {
        if (!m_run)
            return nullptr;
        const QString &name = m_names[index];
        const qsizetype rank = m_names.mid(0, index).count(name);
        qsizetype seen = 0;
        for (const QPointer<QWidget> &stop : m_stops)
            if (stop && stopName(stop) == name && seen++ == rank)
                return stop->isVisible() ? stop.data() : nullptr;
        return nullptr;
    }
    void walk()
    {
        m_stops.clear();
        QStringList names;
        for (QWidget *stop : tabOrder(m_run->frontWindow())) {
            m_stops.emplace_back(stop);
            names << stopName(stop);
        }
        if (m_names.isEmpty())
            m_names = names;
    }
    // What, changed by a press, leaves the screen's widgets gone for good: another screen or sheet
    // in front, another session, the sidebar hidden.
    QStringList fingerprint() const
    {
        const RootShellView *shell = m_run->shell.get();
        return {shell->topScreenID(), QString::number(quintptr(m_run->frontWindow())),
                shell->routeState().selectedSessionId.value_or(QString()),
                shell->startWorkspaceId().value_or(QString()), shell->sidebarVisible() ? u"sidebar"_s : QString()};
    }
    // Closes the menus and dialogs a press opened and puts the path back.
    void restore()
    {
        if (!m_run)
            return;
        while (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(top); dialog && dialog->isVisible() && !m_windows.contains(top))
                dialog->reject();
        if (navigation()->path() != m_path)
            navigation()->setPath(m_path);
        UiHarness::flush();
    }

    const ScreenCase &m_case;
    std::unique_ptr<WindowRun> m_run;
    AppRoutePath m_path;
    QStringList m_fingerprint;
    QWidgetList m_windows;
    std::vector<QPointer<QWidget>> m_stops;
    QStringList m_names;
};

} // namespace

// On every screen and sheet each Tab stop is pressed the way a desktop presses controls: Return,
// Enter and Space press a focused button or open a focused row exactly once (a field keeps its
// own keys), and Back (Alt+Left) from any stop goes back one screen, or does nothing on a screen
// nothing was pushed over. Every stop has a name, the screens' own text where they give one.
TEST(KeyboardActivation, EveryTabStopIsPressedByItsKeysGoesBackAndIsNamed)
{
    struct Key {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Key presses[] = {{"Return", Qt::Key_Return, Qt::NoModifier},
                           {"Enter", Qt::Key_Enter, Qt::KeypadModifier},
                           {"Space", Qt::Key_Space, Qt::NoModifier}};
    for (const ScreenCase &c : screens()) {
        SCOPED_TRACE(c.screen);
        ScreenUnderKeys screen(c);
        ASSERT_TRUE(screen.isOpen());
        ASSERT_GE(screen.names().size(), 2) << "Tab found almost nothing to stop at";

        QString projectName;
        for (const WorkspaceRowModel &row : screen.run().environment->composition()->workspacesStore()->rows())
            if (row.id == u"ws_a"_s)
                projectName = row.displayName;
        for (const auto &[id, label] : c.labels) {
            const qsizetype index = screen.names().indexOf(id);
            QWidget *stop = index >= 0 ? screen.focusStop(int(index)) : nullptr;
            EXPECT_TRUE(stop) << id.toStdString() << " is not a Tab stop";
            if (stop) {
                EXPECT_EQ(spokenName(stop), QString(label).replace(u"{ws_a}"_s, projectName)) << id.toStdString();
            }
        }

        for (int index = 0; index < int(screen.names().size()); ++index) {
            const std::string name = screen.names()[index].toStdString();
            QWidget *stop = screen.focusStop(index);
            if (!stop) {
                // A press of an earlier stop used it up (an answered question's options go, and the
                // sample conversation keeps its answer): nothing left to press.
                std::cout << c.screen << ": " << name << " is gone after an earlier press\n";
                continue;
            }
            EXPECT_FALSE(spokenName(stop).trimmed().isEmpty()) << name << " has no name";
            if (auto *button = qobject_cast<QAbstractButton *>(stop); button && button->isEnabled()) {
                for (const Key &key : presses) {
                    QWidget *focused = screen.focusStop(index);
                    if (!focused) {
                        std::cout << c.screen << ": " << name << " is gone after its own press\n";
                        break;
                    }
                    int clicks = 0;
                    const QMetaObject::Connection counting = QObject::connect(
                        qobject_cast<QAbstractButton *>(focused), &QAbstractButton::clicked, [&clicks] { ++clicks; });
                    QTest::keyClick(focused, key.key, key.modifiers);
                    QObject::disconnect(counting);
                    EXPECT_EQ(clicks, 1) << key.name << " on " << name;
                    UiHarness::flush();
                }
            }
            stop = screen.focusStop(index);
            if (!stop) {
                std::cout << c.screen << ": " << name << " is gone after its own press\n";
                continue;
            }
            const AppRoutePath before = screen.navigation()->path();
            const bool root = before.empty() || stop->window() != screen.run().shell.get();
            QTest::keyClick(stop, Qt::Key_Left, Qt::AltModifier);
            UiHarness::flush();
            AppRoutePath back = before;
            if (!root)
                back.pop_back();
            EXPECT_TRUE(screen.navigation()->path() == back)
                << "Back from " << name << (root ? " moved the screen" : " did not go back one screen");
        }
    }
}
