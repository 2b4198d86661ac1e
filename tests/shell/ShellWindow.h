#pragma once

#include "VexlorOS/app/AppEnvironment.h"
#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/shell/RootShellView.h"

#include "tests/support/UiHarness.h"

#include <QApplication>

#include <memory>

namespace vexlor::test {

// The app's window over the UI-test environment (sample data), shown and active at 1100×760 in the
// pinned look, as the shell's keyboard tests start it.
struct ShellWindow {
    std::unique_ptr<AppEnvironment> environment = AppEnvironment::makeUITest();
    std::unique_ptr<RootShellView> shell;

    ShellWindow()
    {
        UiHarness::pin();
        shell = std::make_unique<RootShellView>(environment->composition());
        shell->resize(1100, 760);
        shell->show();
        QApplication::setActiveWindow(shell.get());
    }
    ~ShellWindow() { shell.reset(); }
    ShellWindow(const ShellWindow &) = delete;
    ShellWindow &operator=(const ShellWindow &) = delete;

    // Waits until the sidebar lists the sample projects.
    void settleOnProjects()
    {
        UiHarness::settle([&] { return !environment->composition()->workspacesStore()->rows().empty(); });
    }
};

} // namespace vexlor::test
