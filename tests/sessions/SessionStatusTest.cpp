/*
 * Pins down the words and flags a session is shown with. The first tests feed lifecycle, sync
 * state, child activity and list signal into SessionStatusPresentation and compare kind, label,
 * spoken text and the two flags. The next builds a ConversationChromeModel from a session, which
 * carries such a status along with a tidied title, model name and runtime. The last checks which
 * load and stream states count as equal. The sessions are plain values filled in by hand, so each
 * test stands alone.
 */
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/sessions/ConversationViewState.h"
#include "VexlorOS/sessions/SessionStatusPresentation.h"

#include "SessionsTestSupport.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

using K = VexlorStatusKind;
using L = LifecycleStatusParent;
using S = SyncStatus;

// The first four fields are the inputs and the other five are what the presentation must give for
// them.
struct StatusRow {
    ListSignal signal;
    L lifecycle;
    S sync;
    bool children;
    K kind;
    QString label;
    QString spoken;
    bool interruptible;
    bool terminal;
};

} // namespace

TEST(SessionStatusPresentation, EveryRowOfTheTableWithItsExactTexts)
{
    // The signal picks the kind and the other inputs refine the words. A running signal gives
    // Running even with a completed lifecycle and paused sync, while settingUp and retrying turn
    // it into waiting. Children are spoken of only beside an idle lifecycle: unread with idle and
    // children says "Unread, subagents running", but unread with busy and children says just
    // "Unread".
    const std::vector<StatusRow> rows = {
        {ListSignal::running, L::settingUp, S::ready, false, K::waiting, u"Setting up environment"_s,
         u"Agent setting up environment"_s, false, false},
        {ListSignal::running, L::retrying, S::ready, false, K::waiting, u"Retrying"_s, u"Agent retrying"_s, true,
         false},
        {ListSignal::running, L::busy, S::ready, true, K::running, u"Running"_s, u"Agent running"_s, true, false},
        {ListSignal::running, L::completed, S::pausedSync, false, K::running, u"Running"_s, u"Agent running"_s, true,
         false},
        {ListSignal::unread, L::idle, S::ready, true, K::unread, u"Unread"_s, u"Unread, subagents running"_s, false,
         false},
        {ListSignal::unread, L::busy, S::ready, true, K::unread, u"Unread"_s, u"Unread"_s, false, false},
        {ListSignal::unread, L::idle, S::ready, false, K::unread, u"Unread"_s, u"Unread"_s, false, false},
        {ListSignal::needsDecision, L::idle, S::pausedSync, false, K::warning, u"Needs attention"_s,
         u"Needs attention — sync connectivity"_s, false, false},
        {ListSignal::needsDecision, L::busy, S::pausedConflict, false, K::warning, u"Needs attention"_s,
         u"Needs attention — conflict"_s, false, false},
        {ListSignal::needsDecision, L::idle, S::ready, false, K::warning, u"Needs decision"_s, u"Needs decision"_s,
         false, false},
        {ListSignal::old, L::idle, S::ready, true, K::idle, u"Idle"_s, u"Idle, subagents running"_s, false, false},
        {ListSignal::old, L::interrupted, S::ready, true, K::idle, u"Interrupted"_s, u"Interrupted"_s, false, false},
        {ListSignal::old, L::completed, S::ready, false, K::idle, u"Completed"_s, u"Completed"_s, false, true},
        {ListSignal::old, L::busy, S::ready, false, K::idle, u"Idle"_s, u"Idle"_s, false, false},
        {ListSignal::old, L::idle, S::ready, false, K::idle, u"Idle"_s, u"Idle"_s, false, false},
        {ListSignal::danger, L::completed, S::ready, false, K::danger, u"Failed"_s, u"Failed"_s, false, false},
        {ListSignal::danger, L::busy, S::ready, true, K::danger, u"Failed"_s, u"Failed"_s, false, false},
    };
    for (const auto &row : rows) {
        // EXPECT failures do not stop the loop, so the trace names the inputs of the row that
        // failed.
        SCOPED_TRACE(
            QString(toRaw(row.signal) + u" "_s + toRaw(row.lifecycle) + u" "_s + toRaw(row.sync)).toStdString());
        // The constructor takes the signal last, whereas the row lists it first.
        const SessionStatusPresentation status(row.lifecycle, row.sync, row.children, row.signal);
        EXPECT_EQ(status.kind, row.kind);
        EXPECT_EQ(status.label, row.label);
        EXPECT_EQ(status.accessibilityLabel, row.spoken);
        // A running signal alone is not enough: retrying, busy and completed can be interrupted
        // under it, settingUp cannot.
        EXPECT_EQ(status.isInterruptible, row.interruptible);
        // Only the old signal with a completed lifecycle is terminal here; danger with completed
        // reads Failed and is not.
        EXPECT_EQ(status.isTerminal, row.terminal);
    }
    // The dash is a real em dash with a space on each side.
    EXPECT_TRUE(SessionStatusPresentation(L::idle, S::pausedConflict, false, ListSignal::needsDecision)
                    .accessibilityLabel.contains(QString(u" \u2014 "_s)));
}

TEST(SessionStatusPresentation, PlainConstructorSpeaksTheLabelAndSessionBuilderReadsItsFields)
{
    // With no spoken text given, the label serves as the spoken one and the session cannot be
    // interrupted.
    const SessionStatusPresentation plain(K::running, u"Running"_s);
    EXPECT_EQ(plain.accessibilityLabel, u"Running"_s);
    EXPECT_FALSE(plain.isInterruptible);

    Session session;
    session.lifecycleStatus = L::idle;
    session.listSignal = ListSignal::old;
    session.syncStatus = S::ready;
    // Built before childrenRunning is assigned, so the comparison below shows that an unset flag
    // reads the same as false.
    const SessionStatusPresentation absent(session);
    session.childrenRunning = false;
    EXPECT_EQ(SessionStatusPresentation(session), absent);
    session.childrenRunning = true;
    EXPECT_EQ(SessionStatusPresentation(session).accessibilityLabel, u"Idle, subagents running"_s);
}

TEST(ConversationChromeModel, BuiltFromASession)
{
    Session session;
    session.id = u"sess_1"_s;
    // A title of nothing but whitespace counts as no title, so the model falls back to "New
    // session".
    session.title = u"  \n"_s;
    session.lifecycleStatus = L::busy;
    session.listSignal = ListSignal::running;
    session.model.modelID = u"model-x"_s;
    session.workspaceId = u"ws1"_s;
    ConversationChromeModel chrome(session);
    EXPECT_EQ(chrome.title, u"New session"_s);
    EXPECT_EQ(chrome.status.label, u"Running"_s);
    EXPECT_EQ(chrome.modelDisplayName, u"model-x"_s);
    // The missing runtime stays missing in the model; only the label and symbol fall back to the
    // cloud ones.
    EXPECT_FALSE(chrome.runtime.has_value());
    EXPECT_EQ(chrome.runtimeLabel(), u"Cloud"_s);
    EXPECT_EQ(chrome.runtimeSymbolName(), u"cloud"_s);
    EXPECT_FALSE(chrome.isLocal());

    session.title = u"  Fix the build \n"_s;
    session.runtime = SessionRuntime::local;
    chrome = ConversationChromeModel(session);
    EXPECT_EQ(chrome.title, u"Fix the build"_s);
    EXPECT_EQ(chrome.runtimeLabel(), u"This Computer"_s);
    EXPECT_EQ(chrome.runtimeSymbolName(), u"desktopcomputer"_s);
    // All other arguments come from chrome itself, so the two can differ only by runtime, local
    // against none. This shows that equality takes the runtime into account.
    EXPECT_NE(chrome, ConversationChromeModel(chrome.sessionId, chrome.title, chrome.status, chrome.modelDisplayName,
                                              chrome.workspaceId, std::nullopt));

    // A title of megabytes is a heading's start, never the whole text.
    session.title = u" "_s + u"Fix the build "_s.repeated(200'000);
    // The title is one space and 200,000 times 14 characters, 2,800,001 in all.
    chrome = ConversationChromeModel(session);
    EXPECT_EQ(chrome.title, boundedTrimmedText(*session.title));
    EXPECT_TRUE(chrome.title.startsWith(u"Fix the build"_s));
    EXPECT_LE(chrome.title.size(), boundedWholeLength + 1);
}

TEST(ConversationLoadState, ErrorsCompareByMessage)
{
    // The message is part of an error state's value, so two errors are equal only when their
    // messages are.
    EXPECT_NE(ConversationLoadState::error(u"a"_s), ConversationLoadState::error(u"b"_s));
    EXPECT_EQ(ConversationLoadState::stale(), ConversationLoadState::stale());
    EXPECT_NE(ConversationLoadState::ready(), ConversationLoadState::empty());
    EXPECT_NE(ConversationStreamState::error(u"a"_s), ConversationStreamState::error(u"b"_s));
}
