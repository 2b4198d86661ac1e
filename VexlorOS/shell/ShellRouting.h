#pragma once

#include "VexlorOS/navigation/AppNavigationController.h"
#include "VexlorOS/shell/ShellComposition.h"

#include <optional>

namespace vexlor {

// The shell state that the navigation path drives.
struct ShellRouteState {
    std::optional<QString> selectedSessionId{};
    bool showSettings = false;
    bool showAddProject = false;
    std::optional<AddRepoDL> addRepoDL{};
    bool operator==(const ShellRouteState &) const = default;
};

// One step of following the path: the routes that belong to the window frame (sheets, the selected
// session) become shell state, and the path to write back when it changed. Writing it runs the
// next step on the shorter path, until nothing changes.
struct ShellRouteStep {
    ShellRouteState state;
    std::optional<AppRoutePath> newPath{};
};
ShellRouteStep routeNavigation(const AppRoutePath &path, ShellRouteState state);

// The window shows one sheet at a time: each of Settings and Add a Project takes the other's place,
// whether a route or a control (Settings' own "Add a Project") asks for it. A sheet left open
// under the one asked for would keep the keyboard and Escape away from it.
ShellRouteState showingSettings(ShellRouteState state);
ShellRouteState showingAddProject(ShellRouteState state, std::optional<AddRepoDL> deepLink = std::nullopt);

} // namespace vexlor
