// The session actions on their own: they read the cache they are given and change nothing in it;
// every change is reported as a signal, in the order the owning store must apply it.

#include "tests/inbox/AgentsInboxTestSupport.h"

#include "VexlorOS/inbox/AgentsInboxSessionActions.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vexlor::test {
namespace {

// Runs the actions against a fake transport, a fixed clock and an empty cache. Every signal is
// written as one line to a shared log, so a test can check the order across different signals, not
// just that each was sent.
struct ActionsRig {
    ActionsRig()
    {
        using A = AgentsInboxSessionActions;
        const auto note = [this](QString text) { log << text; };
        QObject::connect(&actions, &A::sessionChanged, &actions,
                         [note](const Session &session) { note(u"changed "_s + session.id); });
        QObject::connect(&actions, &A::sessionCreated, &actions,
                         [note](const Session &session) { note(u"created "_s + session.id); });
        QObject::connect(&actions, &A::sessionGone, &actions, [note](const QString &id) { note(u"gone "_s + id); });
        QObject::connect(&actions, &A::transcriptItemFound, &actions,
                         [note](const QString &id) { note(u"holds item "_s + id); });
        // A failure without a message is logged as "none"; that is how the clearing of an earlier
        // failure appears.
        QObject::connect(&actions, &A::failureChanged, &actions, [note](const std::optional<QString> &message) {
            note(u"failure "_s + message.value_or(u"none"_s));
        });
        QObject::connect(&actions, &A::projectNeeded, &actions, [note] { note(u"project needed"_s); });
        QObject::connect(&actions, &A::openSession, &actions, [note](const QString &id) { note(u"open "_s + id); });
    }

    // The id the log gives the optimistic row, whatever its generated suffix.
    QStringList logWithOptimisticIdsNamed() const
    {
        // Works on a copy, so the log keeps the real ids. Everything from the prefix to the end of
        // the line is replaced, and lines without the prefix stay as they are.
        QStringList named = log;
        for (QString &line : named)
            if (const qsizetype at = line.indexOf(AgentsInboxSessionCache::optimisticIdPrefix); at >= 0)
                line = line.left(at) + u"<optimistic>"_s;
        return named;
    }

    std::shared_ptr<FakeAgentsInboxTransport> fake = std::make_shared<FakeAgentsInboxTransport>(
        FakeAgentsInboxFixtures::sessions(),
        std::vector<Workspace>{FakeAgentsInboxFixtures::workspaceA(), FakeAgentsInboxFixtures::workspaceB()},
        std::map<std::optional<QString>, std::optional<QString>>{{std::nullopt, std::nullopt}});
    // The cache and the transport are declared before the actions because members are initialised
    // in that order and the actions are built from both.
    AgentsInboxSessionCache cache;
    AgentsInboxSessionActions actions{cache, fake, [] { return utc("2026-07-12T12:00:00Z"); },
                                      std::chrono::milliseconds(1)};
    QStringList log;
};

TEST(AgentsInboxSessionActions, ACreateReportsItsStepsInOrderAndWritesNothingItself)
{
    ActionsRig rig;
    runTask(rig.actions.createSession(u"ws_a"_s));
    // Stops the test here if the count is off, since the next line reads the third entry.
    ASSERT_EQ(rig.log.size(), 5) << rig.log.join(u" | "_s).toStdString();
    const QString created = rig.log[2].mid(QStringLiteral("created ").size());
    // The old failure is cleared first, then the placeholder row appears. The real session is
    // reported before the placeholder goes, so a store applying the signals in turn is never
    // without a row for it, and opening comes last.
    EXPECT_EQ(rig.logWithOptimisticIdsNamed(),
              (QStringList{u"failure none"_s, u"changed <optimistic>"_s, u"created "_s + created,
                           u"gone <optimistic>"_s, u"open "_s + created}));
    EXPECT_EQ(rig.actions.createdSessionId(), created);
    EXPECT_EQ(rig.cache.size(), 0) << "the store applies the changes, not the actions";
    EXPECT_TRUE(rig.cache.awaitingListIds().isEmpty());

    rig.log.clear();
    // Without a project no placeholder is made: the failure is cleared and a project is asked for.
    runTask(rig.actions.createSession(std::nullopt));
    EXPECT_EQ(rig.log, (QStringList{u"failure none"_s, u"project needed"_s}));
}

TEST(AgentsInboxSessionActions, AnInterruptSaysWhetherItWentThrough)
{
    ActionsRig rig;
    // The cache is empty here, so an interrupt does not need the session to be cached. Success
    // sends no signal at all, not even a cleared failure.
    EXPECT_TRUE(runTask(rig.actions.interruptSession(u"s_busy"_s)));
    EXPECT_TRUE(rig.log.isEmpty()) << rig.log.join(u" | "_s).toStdString();

    // An id the transport does not know gives both a false result and a failure message.
    EXPECT_FALSE(runTask(rig.actions.interruptSession(u"missing"_s)));
    EXPECT_EQ(rig.log, QStringList{u"failure Session not found"_s});
}

} // namespace
} // namespace vexlor::test
