/*
 * Checks the texts a row model derives from a session and the identity of an inbox scope. The rows
 * are table driven: rowCases varies one base session from fixture, and the first test builds a
 * model from each at a fixed time and compares it field by field. The second test covers age and
 * status on a failed session, and the last compares scopes for one project with the scope for all
 * of them.
 */
#include "tests/inbox/AgentsInboxTestSupport.h"

#include "VexlorOS/model/AccessibleText.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

// One session with the texts its row must show. The secondary line and the accessibility summary
// are listed apart because they word the same facts differently: a busy session is "Running" in
// one and "Agent running" in the other.
struct RowCase {
    const char *name;
    Session session;
    // When true, the project name opens the secondary line and follows the title in the summary.
    bool includesWorkspace;
    QString title;
    QString secondaryLine;
    QString accessibilitySummary;
    // Absent when the session's model id is empty; the summary then ends after the age.
    std::optional<QString> modelDisplayName;
    std::optional<QString> subagentTeaser;
};

// The update is 30 seconds before the noon at which the rows are built, so each of these rows
// reads "Just now".
Session fixture(std::optional<QString> title, LifecycleStatusParent status = LifecycleStatusParent::idle)
{
    // Read at its update, so the status is "Idle".
    return FakeAgentsInboxFixtures::session(u"s1"_s, u"ws_a"_s, std::move(title), status, SyncStatus::ready,
                                            u"2026-07-12T11:59:30Z"_s, std::nullopt, std::nullopt,
                                            u"2026-07-12T11:59:30Z"_s);
}

std::vector<RowCase> rowCases()
{
    // Sets every optional part at once to fix their order, and pads the title to show that the row
    // trims it.
    Session busyEverything = fixture(u"  Ship it \n"_s, LifecycleStatusParent::busy);
    busyEverything.runtime = SessionRuntime::local;
    busyEverything.automationId = u"auto_1"_s;
    busyEverything.childrenRunning = true;
    Session noModel = fixture(u"Quiet"_s);
    noModel.model.modelID = QString();
    Session cloudExplicit = fixture(u"Cloud"_s);
    // A cloud runtime adds no words to the row, whereas a local one adds "This Computer" and "Runs
    // on this computer".
    cloudExplicit.runtime = SessionRuntime::cloud;
    // A title far past what a name holds: the summary bounds the title, never what follows it.
    const QString longTitle = u"Refactor the store"_s + u" and its tests"_s.repeated(42);
    // The title has 18 + 42 * 14 = 606 characters. The row's own title keeps them all; only the
    // summary takes the bounded text, with project, status, age and model still after it.
    Session longTitled = fixture(longTitle, LifecycleStatusParent::busy);
    return {
        {"absent title", fixture(std::nullopt), false, u"New session"_s, u"Idle"_s,
         u"New session, Idle, Just now, m2"_s, u"m2"_s, std::nullopt},
        {"empty title", fixture(u""_s), false, u"New session"_s, u"Idle"_s, u"New session, Idle, Just now, m2"_s,
         u"m2"_s, std::nullopt},
        {"blank title", fixture(u" \n\t "_s), false, u"New session"_s, u"Idle"_s, u"New session, Idle, Just now, m2"_s,
         u"m2"_s, std::nullopt},
        {"cloud session in a project scope", cloudExplicit, false, u"Cloud"_s, u"Idle"_s,
         u"Cloud, Idle, Just now, m2"_s, u"m2"_s, std::nullopt},
        {"all parts in the all-projects scope", busyEverything, true, u"Ship it"_s,
         u"vexlor-ios \u00B7 Running \u00B7 This Computer \u00B7 Automation \u00B7 Subagents running"_s,
         u"Ship it, vexlor-ios, Agent running, Just now, m2, Runs on this computer, Automation, Subagents running"_s,
         u"m2"_s, u"Subagents running"_s},
        {"a long title in the all-projects scope", longTitled, true, longTitle, u"vexlor-ios \u00B7 Running"_s,
         boundedText(longTitle) + u", vexlor-ios, Agent running, Just now, m2"_s, u"m2"_s, std::nullopt},
        {"empty model id", noModel, false, u"Quiet"_s, u"Idle"_s, u"Quiet, Idle, Just now"_s, std::nullopt,
         std::nullopt},
    };
}

TEST(AgentsInboxRowModel, BuildsEveryWordOfTheRow)
{
    UtcZone zone;
    const QDateTime now = utc("2026-07-12T12:00:00Z");
    for (const RowCase &c : rowCases()) {
        SCOPED_TRACE(c.name);
        // The project name is passed in every case, even where the texts leave it out, and the
        // model must keep it in workspaceDisplayName either way.
        const AgentsInboxRowModel row(c.session, u"vexlor-ios"_s, c.includesWorkspace, now);
        EXPECT_EQ(row.title, c.title);
        EXPECT_EQ(row.secondaryLine, c.secondaryLine);
        EXPECT_EQ(row.accessibilitySummary, c.accessibilitySummary);
        EXPECT_EQ(row.modelDisplayName, c.modelDisplayName);
        EXPECT_EQ(row.subagentTeaser, c.subagentTeaser);
        EXPECT_EQ(row.updatedAt, c.session.updatedAt);
        EXPECT_EQ(row.workspaceDisplayName, u"vexlor-ios"_s);
    }
}

TEST(AgentsInboxRowModel, AgeTextAndStatusComeFromTheSession)
{
    UtcZone zone;
    // Depends on the fixtures listing s_failed last; another session added after it would change
    // what this test reads.
    Session failed = FakeAgentsInboxFixtures::sessions().back(); // s_failed, with running subagents
    // From 11:00 on 10 July to 12:00 on 12 July is 49 hours, shown as two whole days.
    failed.updatedAt = u"2026-07-10T11:00:00Z"_s;
    const AgentsInboxRowModel row(failed, u"ws_a"_s, false, utc("2026-07-12T12:00:00Z"));
    EXPECT_EQ(row.relativeTime, u"2d"_s);
    EXPECT_EQ(row.status.label, u"Failed"_s);
    EXPECT_EQ(row.subagentTeaser, u"Subagents running"_s);
    EXPECT_EQ(row.secondaryLine, u"Failed \u00B7 Subagents running"_s);

    Session hoursAgo = failed;
    hoursAgo.updatedAt = u"2026-07-12T09:00:00Z"_s;
    EXPECT_EQ(AgentsInboxRowModel(hoursAgo, u"ws_a"_s, false, utc("2026-07-12T12:00:00Z")).relativeTime, u"3h"_s);
}

TEST(AgentsInboxScope, TitleProjectAndEquality)
{
    const AgentsInboxScope repo = AgentsInboxScope::repo(u"ws_a"_s, u"vexlor-ios"_s);
    EXPECT_EQ(repo.title(), u"vexlor-ios"_s);
    EXPECT_EQ(repo.workspaceId(), u"ws_a"_s);
    EXPECT_FALSE(repo.isAllRepos());
    EXPECT_EQ(AgentsInboxScope::allRepos().title(), u"Agents"_s);
    EXPECT_EQ(AgentsInboxScope::allRepos().workspaceId(), std::nullopt);
    // Equality covers the name as well as the id, so a renamed project gives a different scope.
    EXPECT_NE(repo, AgentsInboxScope::repo(u"ws_a"_s, u"renamed"_s));
    EXPECT_NE(repo, AgentsInboxScope::allRepos());
}

} // namespace
