/*
 * Checks the rules that decide how cached sessions appear: their list signal, which read marker
 * wins, which sessions count as blank, and whether a project has something running. The signal
 * rule is a free function tested by itself; the others go through a cache filled with insert.
 * Inserting an id again replaces the earlier session, and the derived answers must follow each
 * insert and remove.
 */
#include "tests/inbox/AgentsInboxTestSupport.h"

#include "VexlorOS/inbox/AgentsInboxSessionCache.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

using L = LifecycleStatusParent;

TEST(AgentsInboxSessionCache, TheListSignalRule)
{
    struct Case {
        const char *name;
        L lifecycle;
        SyncStatus sync;
        std::optional<QString> lastReadAt;
        ListSignal expected;
    };
    // Serves as the update time of every case, and as the read marker where a session was read
    // exactly at its last change.
    const QString updated = u"2026-07-12T10:00:00Z"_s;
    // The cases fix the precedence. Failure beats a paused sync, a pending decision shows even
    // when the session has been read, and running beats never read. Only then do the times count:
    // a marker at 09:59:59 is before the 10:00:00 update and leaves it unread, while an equal one
    // makes it old.
    const std::vector<Case> cases{
        {"failed wins over a paused sync", L::failed, SyncStatus::pausedConflict, std::nullopt, ListSignal::danger},
        {"a question waits", L::awaitingQuestion, SyncStatus::ready, updated, ListSignal::needsDecision},
        {"a denied write waits", L::busy, SyncStatus::writeDenied, updated, ListSignal::needsDecision},
        {"busy runs", L::busy, SyncStatus::ready, std::nullopt, ListSignal::running},
        {"never read", L::idle, SyncStatus::ready, std::nullopt, ListSignal::unread},
        {"read before the change", L::idle, SyncStatus::ready, u"2026-07-12T09:59:59Z"_s, ListSignal::unread},
        {"read at the change", L::completed, SyncStatus::ready, updated, ListSignal::old},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sessionListSignal(c.lifecycle, c.sync, updated, c.lastReadAt), c.expected);
    }
}

// A read marker kept on this computer outlives a listing that lacks it, until the session
// changes after it.
TEST(AgentsInboxSessionCache, AReadMarkerCarriesOverOnlyWhenItIsTheNewerOne)
{
    AgentsInboxSessionCache cache;
    Session read = blankSession(u"s"_s, u"ws_a"_s, u"2026-07-12T10:00:00Z"_s, u"Work"_s);
    read.lastReadAt = read.updatedAt;
    cache.insert(read);

    // The same session as a listing without the marker would give it. The cached marker is put
    // back and the signal worked out again, from unread to old.
    Session listed = read;
    listed.lastReadAt = std::nullopt;
    listed.listSignal = ListSignal::unread;
    const Session carried = cache.carryOverReadState(listed);
    EXPECT_EQ(carried.lastReadAt, read.updatedAt);
    EXPECT_EQ(carried.listSignal, ListSignal::old);

    // The update at 10:05 is later than the cached marker of 10:00, so that marker no longer
    // applies and the session stays unread.
    Session changed = listed;
    changed.updatedAt = u"2026-07-12T10:05:00Z"_s;
    EXPECT_EQ(cache.carryOverReadState(changed), changed);

    // The listing's own marker, 11:00, is newer than the cached 10:00 and must not be overwritten.
    Session readLater = listed;
    readLater.lastReadAt = u"2026-07-12T11:00:00Z"_s;
    EXPECT_EQ(cache.carryOverReadState(readLater), readLater);

    // With no cached session of that id there is nothing to carry over.
    const Session unknown = blankSession(u"other"_s, u"ws_a"_s, u"2026-07-12T10:00:00Z"_s);
    EXPECT_EQ(cache.carryOverReadState(unknown), unknown);
}

TEST(AgentsInboxSessionCache, TheBlankRule)
{
    struct Case {
        const char *name;
        Session session;
        bool blank;
    };
    const QString at = u"2026-07-12T10:00:00Z"_s;
    // A blank session has no title or exactly the default one once trimmed, has not run to an end
    // or failed, is not busy, and matches the project and runtime asked for. A placeholder id
    // rules it out even when all else fits.
    const std::vector<Case> cases{
        {"no title", blankSession(u"s"_s, u"ws_a"_s, at), true},
        {"padded default title", blankSession(u"s"_s, u"ws_a"_s, at, u" \n New session \t"_s), true},
        {"other letter case", blankSession(u"s"_s, u"ws_a"_s, at, u"new session"_s), false},
        {"a real title", blankSession(u"s"_s, u"ws_a"_s, at, u"Fix login"_s), false},
        {"interrupted", blankSession(u"s"_s, u"ws_a"_s, at, std::nullopt, L::interrupted), true},
        {"paused", blankSession(u"s"_s, u"ws_a"_s, at, std::nullopt, L::paused), true},
        {"busy", blankSession(u"s"_s, u"ws_a"_s, at, std::nullopt, L::busy), false},
        {"completed", blankSession(u"s"_s, u"ws_a"_s, at, std::nullopt, L::completed), false},
        {"failed", blankSession(u"s"_s, u"ws_a"_s, at, std::nullopt, L::failed), false},
        {"local runtime", blankSession(u"s"_s, u"ws_a"_s, at, std::nullopt, L::idle, SessionRuntime::local), false},
        {"another project", blankSession(u"s"_s, u"ws_b"_s, at), false},
        {"a placeholder", blankSession(u"local-new-1"_s, u"ws_a"_s, at), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own cache: the cases share the id "s", and an id noted as holding an
        // item would stop counting as blank in later cases.
        AgentsInboxSessionCache cache;
        cache.insert(c.session);
        EXPECT_EQ(cache.blankSessions(u"ws_a"_s, SessionRuntime::cloud).size(), c.blank ? 1u : 0u);
        cache.noteHoldsItem(c.session.id);
        EXPECT_TRUE(cache.blankSessions(u"ws_a"_s, SessionRuntime::cloud).empty())
            << "once it is known to hold an item";
    }
}

TEST(AgentsInboxSessionCache, RunningFlagsCountEachSessionOnce)
{
    AgentsInboxSessionCache cache;
    // The listing's flags are the opposite of what a cache count alone would give: ws_a is marked
    // running without a cached session, and ws_b is not marked although b1 will run.
    const AgentsInboxWorkspaces listed{{u"ws_a"_s, u"a"_s, true}, {u"ws_b"_s, u"b"_s, false}};
    const auto b1 = [](L status) {
        return blankSession(u"b1"_s, u"ws_b"_s, u"2026-07-12T11:00:00Z"_s, u"W"_s, status);
    };
    cache.insert(b1(L::busy));
    cache.insert(b1(L::busy)); // the same session again: still one running
    cache.insert(blankSession(u"b2"_s, u"ws_b"_s, u"2026-07-12T11:00:00Z"_s, u"W"_s, L::idle));
    // ws_a keeps the listing's flag because nothing is cached for it, while ws_b takes its flag
    // from the busy b1.
    EXPECT_EQ(cache.withRunningFlags(listed),
              (AgentsInboxWorkspaces{{u"ws_a"_s, u"a"_s, true}, {u"ws_b"_s, u"b"_s, true}}));
    // Replacing the busy b1 must bring the count to zero. Had the second insert counted again, one
    // would be left and the flag would stay set.
    cache.insert(b1(L::idle));
    EXPECT_FALSE(cache.withRunningFlags(listed)[1].hasRunning);
    cache.insert(b1(L::settingUp));
    cache.remove(u"b1"_s);
    cache.remove(u"b1"_s); // a second removal counts nothing
    EXPECT_FALSE(cache.withRunningFlags(listed)[1].hasRunning);
    // With b2 gone too, no session is cached for either project, so the result equals the listing.
    cache.remove(u"b2"_s);
    EXPECT_EQ(cache.withRunningFlags(listed), listed) << "no cached session: the listing's flags stay";
}

} // namespace
