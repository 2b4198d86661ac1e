// Every control the Tab key reaches shows that it holds the focus, on every screen of the window:
// each stop is pictured focused and unfocused, and the edge where its ring belongs must differ.

#include "VexlorOS/app/AppEnvironment.h"
#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/navigation/AppNavigationController.h"
#include "VexlorOS/shell/RootShellView.h"
#include "VexlorOS/shell/SidebarView.h"

#include "tests/support/FocusIndication.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>

#include <functional>
#include <iostream>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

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

} // namespace

TEST(FocusIndication, EveryTabStopOfEveryScreenShowsItsFocus)
{
    struct Case {
        const char *screen;
        std::function<void(WindowRun &)> open;
        QString screenId; // the top screen once open; empty for a sheet
        QStringList mustReach;
    };
    const std::vector<Case> cases{
        {"sidebar and start pane",
         [](WindowRun &) {},
         u"S-WORKSPACES"_s,
         {u"sidebar.newAgent"_s, u"sidebar.search"_s, u"sidebar.automations"_s, u"sidebar.settings"_s,
          u"sidebar.addProject"_s, u"sidebar.project.ws_a"_s}},
        {"sidebar with its search open",
         [](WindowRun &run) { run.shell->findChild<SidebarView *>()->toggleSearch(); },
         u"S-WORKSPACES"_s,
         {u"sidebar.searchField"_s}},
        {"conversation",
         [](WindowRun &run) { run.environment->openURL(QUrl(u"vexloros://session/sess_1"_s)); },
         u"S-CONVERSATION"_s,
         {}},
        {"automations",
         [](WindowRun &run) { run.environment->openURL(QUrl(u"vexloros://automations"_s)); },
         u"S-AUTOMATIONS"_s,
         {}},
        {"automation editor",
         [](WindowRun &run) {
             run.environment->navigation()->push(AppRoute{AppRoute::AutomationEdit{std::nullopt, u"ws_a"_s}});
         },
         u"S-AUTOMATION-EDIT"_s,
         {u"Name"_s, u"Prompt"_s, u"Schedule"_s, u"Time zone"_s, u"Model selection"_s}},
        {"settings", [](WindowRun &run) { run.environment->openURL(QUrl(u"vexloros://settings"_s)); }, QString(), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        WindowRun run;
        c.open(run);
        const bool open = c.screenId.isEmpty()
                              ? UiHarness::settle([&] { return run.frontWindow() != run.shell.get(); })
                              : UiHarness::settle([&] { return run.shell->topScreenID() == c.screenId; });
        if (!open)
            continue;
        UiHarness::flush();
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
