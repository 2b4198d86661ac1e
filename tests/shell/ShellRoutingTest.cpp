/*
 * Feeds route paths through routeNavigation until it stops handing back a new path, then compares
 * the resulting shell state and the leftover path with the expected ones. The follow helper does
 * the looping. One test walks a table of paths and starting states; the other chains two follows,
 * the second starting from the state the first one left.
 */
#include "VexlorOS/shell/ShellRouting.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

// Follows the path to its end, as the shell does: every written path is followed again.
std::pair<ShellRouteState, AppRoutePath> follow(AppRoutePath path, ShellRouteState state = {})
{
    // The limit of 20 steps matters only if routing keeps writing paths: the loop then ends in a
    // recorded failure instead of hanging the run.
    for (int guard = 0; guard < 20; ++guard) {
        ShellRouteStep step = routeNavigation(path, state);
        state = step.state;
        // Without a new path the rest stays pushed. The state of this last step is already taken
        // over, so a step may change the state and write no path.
        if (!step.newPath)
            return {state, path};
        // A path that shrinks at every step must run out, which is what lets the loop end.
        // ASSERT_LT would not compile here, as it needs a function returning void.
        EXPECT_LT(step.newPath->size(), path.size()) << "a written path must be shorter";
        path = *step.newPath;
    }
    ADD_FAILURE() << "the path follow did not end";
    return {state, path};
}

} // namespace

TEST(ShellPathFollow, RoutesOfTheWindowFrameBecomeShellState)
{
    const AppRoute::Conversation s{u"S"_s};
    // The path is applied to before; selected, settings and addProject are the expected state, and
    // left is what stays pushed. For SessionsRepo, s and Subagent, selected is S and left holds
    // the Subagent route alone.
    struct Case {
        const char *name;
        AppRoutePath path;
        ShellRouteState before;
        std::optional<QString> selected;
        bool settings;
        bool addProject;
        AppRoutePath left;
    };
    const ShellRouteState withSettings{.showSettings = true};
    const ShellRouteState withSelection{.selectedSessionId = u"old"_s};
    const std::vector<Case> cases{
        {"empty path changes nothing", {}, withSelection, u"old"_s, false, false, {}},
        {"all sessions then a conversation selects it", {AppRoute::SessionsAll{}, s}, {}, u"S"_s, false, false, {}},
        {"a project's sessions, conversation and subagent keep the subagent",
         {AppRoute::SessionsRepo{u"ws"_s, u"n"_s}, s, AppRoute::Subagent{u"S"_s, u"c"_s}},
         {},
         u"S"_s,
         false,
         false,
         {AppRoute::Subagent{u"S"_s, u"c"_s}}},
        {"a project's sessions alone clear the selection",
         {AppRoute::SessionsRepo{u"ws"_s, u"n"_s}},
         withSelection,
         std::nullopt,
         false,
         false,
         {}},
        {"a conversation alone selects it", {s}, {}, u"S"_s, false, false, {}},
        {"add repo opens its sheet and leaves the path",
         {AppRoute::AddRepo{u"st"_s, std::nullopt, std::nullopt, std::nullopt}},
         withSettings,
         std::nullopt,
         false,
         true,
         {}},
        {"settings opens its sheet", {AppRoute::Settings{}}, {}, std::nullopt, true, false, {}},
        {"automations stay pushed and close sheets",
         {AppRoute::Automations{}},
         withSettings,
         std::nullopt,
         false,
         false,
         {AppRoute::Automations{}}},
        {"automations keep the selection",
         {AppRoute::Automations{}},
         withSelection,
         u"old"_s,
         false,
         false,
         {AppRoute::Automations{}}},
        {"the projects route shows as a page",
         {AppRoute::Workspaces{}},
         {},
         std::nullopt,
         false,
         false,
         {AppRoute::Workspaces{}}},
    };
    for (const Case &c : cases) {
        const auto [state, left] = follow(c.path, c.before);
        EXPECT_EQ(state.selectedSessionId, c.selected) << c.name;
        EXPECT_EQ(state.showSettings, c.settings) << c.name;
        EXPECT_EQ(state.showAddProject, c.addProject) << c.name;
        EXPECT_EQ(left, c.left) << c.name;
    }
}

TEST(ShellPathFollow, AGitHubCallbackCarriesItsPayloadAndALaterSettingsRouteSwapsTheSheets)
{
    const auto [afterAdd, left] =
        follow({AppRoute::AddRepo{u"st"_s, u"42"_s, u"install"_s, std::nullopt}, AppRoute::SessionInfo{u"S"_s}});
    ASSERT_TRUE(afterAdd.addRepoDL.has_value());
    EXPECT_EQ(*afterAdd.addRepoDL, (AddRepoDL{u"st"_s, u"42"_s, u"install"_s, std::nullopt}));
    EXPECT_EQ(left, AppRoutePath{AppRoute::SessionInfo{u"S"_s}});

    // Starts from afterAdd, so the settings route meets a state in which the add-project route was
    // just handled.
    const auto [afterSettings, rest] = follow({AppRoute::Settings{}}, afterAdd);
    EXPECT_TRUE(afterSettings.showSettings);
    EXPECT_FALSE(afterSettings.showAddProject);
    EXPECT_TRUE(rest.empty());
}
