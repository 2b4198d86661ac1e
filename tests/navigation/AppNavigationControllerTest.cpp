/*
 * Covers the screen ids, the routes, and the controller that turns a deep-link target into a root,
 * a path and a deselect counter. The controller tests check the final state and also the order in
 * which changes are published, which a Journal records as a string of letters. A Journal hears
 * only what is emitted after its construction, so it is created once any set-up whose signals
 * should not count is done.
 */
#include "VexlorOS/navigation/AppNavigationController.h"

#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

using namespace vexlor;
using namespace Qt::StringLiterals;
using T = DeepLinkTarget;
using R = AppRoute;

namespace {

// An absent id, which is a different value from the present but empty u""_s; the equality cases
// below depend on that difference.
const std::optional<QString> none;

// The signals a controller published, in order, as one letter each: r(oot), p(ath), t(ick).
class Journal : public QObject {
public:
    // Controller and Journal live in one thread, so each lambda runs during the emit and the
    // letters keep the order of emission. Passing this as the context ends the connections when
    // the Journal is destroyed.
    explicit Journal(AppNavigationController &navigation)
    {
        connect(&navigation, &AppNavigationController::rootChanged, this, [this] { writes += u'r'; });
        connect(&navigation, &AppNavigationController::pathChanged, this, [this] { writes += u'p'; });
        connect(&navigation, &AppNavigationController::sessionDeselectTickChanged, this, [this] { writes += u't'; });
    }
    // Only ever appended to, so an expected string covers everything since construction, not just
    // the latest call.
    QString writes;
};

} // namespace

TEST(AppScreenID, RawValuesMatchExactly)
{
    const QStringList raws = {u"S-WORKSPACES"_s,      u"S-ADD-REPO"_s,        u"S-SESSIONS-ALL"_s, u"S-SESSIONS-REPO"_s,
                              u"S-CONVERSATION"_s,    u"S-SUBAGENT"_s,        u"S-CONTEXT"_s,      u"S-SESSION-INFO"_s,
                              u"S-AUTOMATIONS"_s,     u"S-AUTOMATION-EDIT"_s, u"S-SETTINGS"_s,     u"S-KEY-ONBOARD"_s,
                              u"S-PROJECT-SETTINGS"_s};
    const auto cases = allCases<AppScreenID>();
    // The loop indexes raws by position in cases, so unequal sizes must stop the test first.
    ASSERT_EQ(cases.size(), size_t(raws.size()));
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(toRaw(cases[i]), raws[qsizetype(i)]);
    EXPECT_EQ(fromRaw<AppScreenID>(u"S-SETTINGS"_s), AppScreenID::settings);
    // Matching is exact: neither a change of letter case nor a leading space is forgiven.
    EXPECT_EQ(fromRaw<AppScreenID>(u"s-settings"_s), std::nullopt);
    EXPECT_EQ(fromRaw<AppScreenID>(u" S-SETTINGS"_s), std::nullopt);
}

TEST(AppRoute, ScreenIdsFollowTheCases)
{
    const std::vector<std::pair<AppRoute, AppScreenID>> cases = {
        {R::Workspaces{}, AppScreenID::workspaces},
        {R::AddRepo{}, AppScreenID::addRepo},
        {R::SessionsAll{}, AppScreenID::sessionsAll},
        {R::SessionsRepo{u"ws"_s, u"Name"_s}, AppScreenID::sessionsRepo},
        {R::Conversation{u"s"_s}, AppScreenID::conversation},
        {R::Subagent{u"s"_s, u"c"_s}, AppScreenID::subagent},
        {R::Context{u"s"_s, none}, AppScreenID::context},
        {R::SessionInfo{u"s"_s}, AppScreenID::sessionInfo},
        {R::Automations{none}, AppScreenID::automations},
        {R::AutomationEdit{none, none}, AppScreenID::automationEdit},
        {R::Settings{}, AppScreenID::settings},
        {R::KeyOnboard{}, AppScreenID::keyOnboard},
        {R::ProjectSettings{u"ws"_s, u"Name"_s}, AppScreenID::projectSettings},
    };
    for (const auto &[route, screen] : cases)
        EXPECT_EQ(toRaw(route.screenID()), toRaw(screen));
}

TEST(AppRoute, EqualityAndHashAreStructural)
{
    struct Case {
        AppRoute a;
        AppRoute b;
        bool equal;
    };
    // The unequal rows are near misses. The first differs only in an absent against an empty
    // second field, and the AutomationEdit row holds the same value in the other field.
    const std::vector<Case> cases = {
        {R::Context{u"s"_s, none}, R::Context{u"s"_s, u""_s}, false},
        {R::Context{u"s"_s, u"c"_s}, R::Context{u"s"_s, u"c"_s}, true},
        {R::Automations{none}, R::Automations{none}, true},
        // Same fields, different cases.
        {R::SessionsRepo{u"ws"_s, u"n"_s}, R::ProjectSettings{u"ws"_s, u"n"_s}, false},
        {R::Conversation{u"s"_s}, R::SessionInfo{u"s"_s}, false},
        {R::AutomationEdit{u"a"_s, none}, R::AutomationEdit{none, u"a"_s}, false},
        {R::Workspaces{}, R::SessionsAll{}, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal);
        // Equal routes must hash alike under the same seed, or QSet and QHash would miss entries.
        // Requiring different hashes for the unequal rows is stricter than hashing itself demands;
        // it catches a hash that ignores the route's case or treats absent as empty.
        if (c.equal)
            EXPECT_EQ(qHash(c.a, 7), qHash(c.b, 7));
        else
            EXPECT_NE(qHash(c.a), qHash(c.b));
    }
    // Three entries leave two: the first and third are equal, while the empty string makes the
    // second a key of its own.
    QSet<AppRoute> set{R::Context{u"s"_s, none}, R::Context{u"s"_s, u""_s}, R::Context{u"s"_s, none}};
    EXPECT_EQ(set.size(), 2);
}

TEST(AppNavigationController, PushPopAndRoot)
{
    AppNavigationController navigation;
    Journal journal(navigation);
    EXPECT_EQ(navigation.root(), AppRoute(R::Workspaces{}));
    EXPECT_TRUE(navigation.path().empty());
    EXPECT_EQ(navigation.sessionDeselectTick(), 0u);

    // Popping an empty path publishes nothing and changes nothing.
    navigation.pop();
    EXPECT_EQ(journal.writes, u""_s);
    EXPECT_EQ(navigation.root(), AppRoute(R::Workspaces{}));
    EXPECT_EQ(navigation.sessionDeselectTick(), 0u);

    navigation.push(R::SessionsAll{});
    navigation.push(R::Conversation{u"sess_1"_s});
    navigation.pop();
    EXPECT_EQ(navigation.path(), AppRoutePath{R::SessionsAll{}});
    navigation.setRoot(R::KeyOnboard{});
    // Two pushes and one pop give "ppp". setRoot then publishes the root and, because it also
    // empties the path, a path change, which adds "rp".
    EXPECT_EQ(journal.writes, u"ppprp"_s);
    EXPECT_TRUE(navigation.path().empty());
    EXPECT_EQ(navigation.root(), AppRoute(R::KeyOnboard{}));

    navigation.deselectSession();
    navigation.deselectSession();
    // The tick counts calls, so a second deselect in a row is still a visible change.
    EXPECT_EQ(navigation.sessionDeselectTick(), 2u);
}

// Every target from a deep stack: the root, the final path, the counter, and the order of the
// published writes.
TEST(AppNavigationController, ApplyTable)
{
    struct Case {
        const char *name;
        DeepLinkTarget target;
        AppRoute root;
        AppRoutePath path;
        // Each row runs on a fresh controller, so this is also the number of deselects that apply
        // made.
        quint64 tick;
        QString writes;
    };
    const R::SessionsAll all;
    // A link carries a workspace id but no display name, so the id is expected in both fields of
    // the route.
    const R::SessionsRepo repoA{u"ws_a"_s, u"ws_a"_s};
    // In "rptp" the new root is published, then the emptied path, the deselect tick and the
    // target's own path. A target without a path stops at "rpt". Conversation and subagent links
    // open a session, so they leave the tick at 0 and give "rpp"; even the three routes of a
    // subagent path arrive as one write, hence a single final p.
    const std::vector<Case> cases = {
        {"addRepo",
         T::AddRepo{u"st"_s, u"42"_s, u"install"_s, none},
         R::Workspaces{},
         {R::AddRepo{u"st"_s, u"42"_s, u"install"_s, none}},
         1,
         u"rptp"_s},
        {"oauth", T::VexlorOAuth{u"st"_s, u"c1"_s, none}, R::Workspaces{}, {R::Settings{}}, 1, u"rptp"_s},
        {"conversation, no project",
         T::Conversation{u"sess_1"_s, none},
         R::Workspaces{},
         {all, R::Conversation{u"sess_1"_s}},
         0,
         u"rpp"_s},
        {"conversation in a project",
         T::Conversation{u"sess_1"_s, u"ws_a"_s},
         R::Workspaces{},
         {repoA, R::Conversation{u"sess_1"_s}},
         0,
         u"rpp"_s},
        {"subagent",
         T::Subagent{u"sess_1"_s, u"child_1"_s, none},
         R::Workspaces{},
         {all, R::Conversation{u"sess_1"_s}, R::Subagent{u"sess_1"_s, u"child_1"_s}},
         0,
         u"rpp"_s},
        {"subagent in a project",
         T::Subagent{u"sess_1"_s, u"child_1"_s, u"ws_a"_s},
         R::Workspaces{},
         {repoA, R::Conversation{u"sess_1"_s}, R::Subagent{u"sess_1"_s, u"child_1"_s}},
         0,
         u"rpp"_s},
        {"automations", T::Automations{none}, R::Workspaces{}, {R::Automations{none}}, 1, u"rptp"_s},
        {"automations of a project",
         T::Automations{u"ws_a"_s},
         R::Workspaces{},
         {R::Automations{u"ws_a"_s}},
         1,
         u"rptp"_s},
        {"workspaces", T::Workspaces{}, R::Workspaces{}, {}, 1, u"rpt"_s},
        {"settings", T::Settings{}, R::Workspaces{}, {R::Settings{}}, 1, u"rptp"_s},
        // Already the root: only what changes is published.
        {"keyOnboard", T::KeyOnboard{}, R::KeyOnboard{}, {}, 1, u"pt"_s},
        {"unavailable", T::Unavailable{}, R::Workspaces{}, {}, 1, u"rpt"_s},
    };
    for (const Case &c : cases) {
        AppNavigationController navigation;
        // Starting from KeyOnboard makes the root change in each row but the keyOnboard one, which
        // therefore expects no r. The path is set second because setRoot empties it.
        navigation.setRoot(R::KeyOnboard{});
        navigation.setPath({R::SessionsAll{}, R::Conversation{u"old"_s}, R::Context{u"old"_s, none}});
        // Created after the set-up, so writes holds only what apply publishes.
        Journal journal(navigation);
        navigation.apply(c.target);
        EXPECT_EQ(navigation.root(), c.root) << c.name;
        EXPECT_EQ(navigation.path(), c.path) << c.name;
        EXPECT_EQ(navigation.sessionDeselectTick(), c.tick) << c.name;
        EXPECT_EQ(journal.writes, c.writes) << c.name;
    }
}
