/*
 * Drives a ConversationStore through what a user does in a session: interrupting, archiving,
 * loading attachments, answering questions, sending secrets, and echoing, retracting or cutting
 * prompts. Requests go from the store to a recorder, which notes keys and payloads, and on to a
 * fake that holds the session and transcript. Tests change the fake midway to steer the next
 * request, then read the outcome from the store's entries, gate, hold, status and last error. An
 * echo leaves a catch-up running after the call returns, which is why several tests end with
 * cancelCatchUp.
 */
#include "tests/sessions/ConversationStoreTestSupport.h"
#include "tests/support/LogCapture.h"

#include "tests/support/RecordingConversationTransport.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using namespace vexlor::test;

namespace conversation_store_actions_test {

namespace {

using L = LifecycleStatusParent;

// The type is a plain system notice; it is the metadata that makes the store build a question
// block and wait on q1. The option ids, compact and comfortable, are what the tests send as
// answers.
TranscriptItem questionItem()
{
    return item(u"t_q_1"_s, TranscriptItemType::systemNotice, u"Which density?"_s, u"2026-07-12T10:06:30Z"_s,
                obj(R"({"questionId":"q1","prompt":"Which density?",
                        "options":[{"id":"compact","label":"Compact"},{"id":"comfortable","label":"Comfortable"}]})"));
}

// A notice without text, whose metadata makes the store wait for a secret. The field id sf1 ends
// up in the request's key, and api_token is the name a submitted value goes under.
TranscriptItem secretItem()
{
    return item(u"t_secret_1"_s, TranscriptItemType::systemNotice, std::nullopt, u"2026-07-12T10:07:00Z"_s,
                obj(R"({"fieldId":"sf1","secrets":[{"key":"api_token","name":"API token"}]})"));
}

// The members are built in the order they are declared, and each needs the one before: the
// recorder wraps the fake, and the store talks to the recorder. Keep that order when adding
// members.
struct ActionRig {
    // The event log starts empty, so the entries a test finds at first come from the transcript it
    // passes alone.
    explicit ActionRig(Session session, std::vector<TranscriptItem> transcript = {})
        : fake(std::make_shared<FakeConversationTransport>(std::move(session), std::move(transcript),
                                                           std::vector<EventEnvelope>{})),
          recorder(std::make_shared<RecordingConversationTransport>(fake)),
          store(u"sess_1"_s, recorder, std::make_shared<ManualBusyTicker>())
    {
        // Runs the load to its end, so a test body can read entries, gate and chrome at once,
        // without waiting.
        runTask(store.start());
    }

    // Shared with the recorder, so a change made here after the load, such as another session id,
    // meets the store's next request.
    std::shared_ptr<FakeConversationTransport> fake;
    std::shared_ptr<RecordingConversationTransport> recorder;
    ConversationStore store;
};

// The pointer leads into the store's own entries, which an action may rebuild: look the entry up
// again after each action rather than keep it. It is null for an id that is not shown.
const ConversationTranscriptEntry *entryWithId(const ConversationStore &store, const QString &id)
{
    for (const auto &entry : store.entries())
        if (entry.id == id)
            return &entry;
    return nullptr;
}

// ---- user actions ----

TEST(ConversationStoreActions, InterruptRepeatsItsKeyAppliesTheSessionAndKeepsAnEarlierError)
{
    // The failed archive is there only to leave an error behind, so that the interrupts after it
    // can show they do not clear it.
    ActionRig rig(sessionWith(L::busy, ListSignal::running));
    rig.fake->failDeleteWith = std::make_exception_ptr(VexlorAPIError(u"x"_s, u"Archive failed"_s, 500));
    runTask(rig.store.archive());
    ASSERT_EQ(rig.store.lastErrorMessage(), u"Archive failed"_s);

    // The key is made of the action and the session id, with nothing that varies by call, so both
    // interrupts carry conversation-interrupt-sess_1 and the server can tell a repeat.
    runTask(rig.store.interrupt());
    runTask(rig.store.interrupt());
    EXPECT_EQ(rig.recorder->keys,
              (std::vector<QString>{u"conversation-archive-sess_1"_s, u"conversation-interrupt-sess_1"_s,
                                    u"conversation-interrupt-sess_1"_s}));
    EXPECT_NE(rig.store.chrome()->status.kind, VexlorStatusKind::running); // the fake settled it
    EXPECT_FALSE(rig.store.catchUp().isRunning());
    EXPECT_EQ(rig.store.lastErrorMessage(), u"Archive failed"_s);

    // The store still asks for sess_1, which the fake no longer holds, so the request fails.
    // Unlike a success, a failure does replace the earlier error.
    rig.fake->session.id = u"gone"_s;
    runTask(rig.store.interrupt());
    EXPECT_EQ(rig.store.lastErrorMessage(), u"Session not found"_s);
}

TEST(ConversationStoreActions, ArchiveRunsOnceAtATimeAndCallsTheHookBeforeItEnds)
{
    // The store is never started here: archiving needs the session id alone, not a loaded page.
    auto fake = std::make_shared<FakeConversationTransport>(
        sessionWith(L::idle, ListSignal::old), std::vector<TranscriptItem>{}, std::vector<EventEnvelope>{});
    auto scripted = std::make_shared<RecordingConversationTransport>(fake);
    ConversationStore store(u"sess_1"_s, scripted, std::make_shared<ManualBusyTicker>());
    std::vector<bool> archivingWhenCalled;
    // Records the flag as it stands at the moment of the signal, so the list tells both how often
    // the hook ran and whether archiving was still under way.
    QObject::connect(&store, &ConversationStore::archived, [&] { archivingWhenCalled.push_back(store.isArchiving()); });

    // Requests now wait at the gate, which keeps the first archive in flight while the second is
    // tried.
    scripted->holdRequests = true;
    bool done = false;
    // The store and the flag come as parameters because a coroutine copies its parameters into its
    // own frame. Captures would stay in the lambda object and be reached through it after each
    // suspension.
    auto archiveAndFlag = [](ConversationStore *s, bool *flag) -> QCoro::Task<> {
        co_await s->archive();
        *flag = true;
    };
    (void)archiveAndFlag(&store, &done);
    // The task runs at once up to its first real wait, so the flag is already set here without a
    // turn of the event loop.
    EXPECT_TRUE(store.isArchiving());
    runTask(store.archive()); // ignored while the first runs
    // One waiter means the second call returned without sending a request of its own.
    EXPECT_EQ(scripted->gate.waiterCount(), 1);
    // Holding ends before the release, so the archive further down passes straight through instead
    // of waiting at the gate again.
    scripted->holdRequests = false;
    scripted->gate.releaseAll();
    EXPECT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(fake->deleteCalls, 1);
    EXPECT_EQ(archivingWhenCalled, std::vector<bool>{true});
    EXPECT_FALSE(store.isArchiving());

    // A refused archive must not call the hook, so the list keeps its one element. The flag still
    // has to drop, or no later attempt could run.
    fake->failDeleteWith = std::make_exception_ptr(VexlorAPIError(u"x"_s, u"Nope"_s, 409));
    runTask(store.archive());
    EXPECT_EQ(archivingWhenCalled.size(), 1u);
    EXPECT_EQ(store.lastErrorMessage(), u"Nope"_s);
    EXPECT_FALSE(store.isArchiving());
}

TEST(ConversationStoreActions, AttachmentBytesPassThroughAndFailuresAreThrown)
{
    ActionRig rig(sessionWith(L::idle, ListSignal::old));
    // The length is given because the first byte is zero: without it the array would end there and
    // be empty. The five bytes are 0, 1, p, n and g.
    rig.fake->attachmentBytes[u"a1"_s] = QByteArray("\x00\x01png", 5);
    EXPECT_EQ(runTask(rig.store.loadAttachment(u"a1"_s)), QByteArray("\x00\x01png", 5));
    // No bytes were set for a2. The error goes to the caller alone and leaves the session's last
    // error unset, since a missing attachment concerns only the place that shows it.
    EXPECT_THROW(runTask(rig.store.loadAttachment(u"a2"_s)), VexlorAPIError);
    EXPECT_FALSE(rig.store.lastErrorMessage().has_value());
}

TEST(ConversationStoreActions, AnsweringAQuestionRecordsItAndHoldsUntilTheReply)
{
    ActionRig rig(sessionWith(L::awaitingQuestion, ListSignal::needsDecision), {questionItem()});
    ConversationStore &store = rig.store;
    ASSERT_EQ(store.interactionGate(), ConversationInteractionGate::awaitingQuestion);
    // Kept as a copy of the id, since the answers below change the entries.
    const QString entryId = store.entries().front().id;

    runTask(store.answerQuestion(entryId, u"q1"_s, {}));
    EXPECT_TRUE(rig.recorder->keys.empty()); // no options: nothing sent

    // The key names the session and the question but not the options, so a changed answer repeats
    // it. Both requests go out, and the later choice, compact, replaces comfortable in the record
    // and in the block.
    runTask(store.answerQuestion(entryId, u"q1"_s, {u"comfortable"_s}));
    runTask(store.answerQuestion(entryId, u"q1"_s, {u"compact"_s}));
    EXPECT_EQ(rig.recorder->keys, (std::vector<QString>(2, u"conversation-answer-sess_1-q1"_s)));
    ASSERT_EQ(rig.recorder->answers.size(), 2u);
    EXPECT_EQ(rig.recorder->answers.back().questionId, u"q1"_s);
    EXPECT_EQ(rig.recorder->answers.back().optionIds, std::vector<QString>{u"compact"_s});
    EXPECT_FALSE(rig.recorder->answers.back().freeText.has_value());
    // The answer is held twice: in the transcript's record by question id, and in the entry's
    // block, from which the question is drawn. Both must agree.
    EXPECT_EQ(store.transcript().askAnswers().at(u"q1"_s), std::vector<QString>{u"compact"_s});
    EXPECT_EQ(entryWithId(store, entryId)->v2->asClarifyingQuestion()->answeredOptionIds,
              std::vector<QString>{u"compact"_s});
    EXPECT_EQ(store.interactionGate(), ConversationInteractionGate::open);
    // The fake settles the session to idle; the hold shows it running until the agent replies.
    EXPECT_TRUE(store.header().busyHold().isHeld());
    EXPECT_EQ(store.header().busyHold().anchorId(), entryId);
    EXPECT_EQ(store.chrome()->status.label, u"Running"_s);
    EXPECT_FALSE(store.lastErrorMessage().has_value());
    store.cancelCatchUp();
}

TEST(ConversationStoreActions, AnAnswerForAVanishedEntryStillAppliesTheSession)
{
    ActionRig rig(sessionWith(L::awaitingQuestion, ListSignal::needsDecision), {questionItem()});
    // No entry has the id "gone", so there is no block to mark and no answer is recorded. The
    // request needs only q1 and still goes through, and the hold is anchored to the id it was
    // given.
    runTask(rig.store.answerQuestion(u"gone"_s, u"q1"_s, {u"compact"_s}));
    EXPECT_TRUE(rig.store.transcript().askAnswers().empty());
    EXPECT_EQ(rig.store.header().busyHold().anchorId(), u"gone"_s);
    EXPECT_TRUE(rig.store.header().busyHold().isHeld());
    // The question is still open, so the gate the session apply derives still waits.
    EXPECT_EQ(rig.store.interactionGate(), ConversationInteractionGate::awaitingQuestion);

    // Makes the next answer fail, this time for the entry that does exist, so that the gate can be
    // seen to stay shut after a failure.
    rig.fake->session.id = u"other"_s;
    // The failure comes back to the caller too, so the question can say it beside itself.
    EXPECT_EQ(runTask(rig.store.answerQuestion(rig.store.entries().front().id, u"q1"_s, {u"compact"_s})),
              u"Session not found"_s);
    EXPECT_EQ(rig.store.lastErrorMessage(), u"Session not found"_s);
    EXPECT_EQ(rig.store.interactionGate(), ConversationInteractionGate::awaitingQuestion);
    rig.store.cancelCatchUp();
}

TEST(ConversationStoreActions, SecretsAreSentOnceMarkedAndNeverKept)
{
    // Every category at every level while the secret travels: none of it may reach a log line.
    vexlor::test::LogCapture capture;
    // Turns on the debug level too, which is where a careless line would most likely print a
    // request.
    QLoggingCategory::setFilterRules(u"vexlor.*=true"_s);
    ActionRig rig(sessionWith(L::awaitingSecret, ListSignal::needsDecision), {secretItem()});
    ConversationStore &store = rig.store;
    ASSERT_EQ(store.interactionGate(), ConversationInteractionGate::awaitingSecret);
    const QString entryId = store.entries().front().id;

    // With no values there is nothing to send. The empty result means "no error to show", the same
    // as after a success.
    EXPECT_EQ(runTask(store.submitSecrets(entryId, u"sf1"_s, {})), std::nullopt);
    EXPECT_TRUE(rig.recorder->keys.empty());

    // A failed submission marks nothing and hands its text back; the values stay out of it.
    rig.fake->session.id = u"other"_s;
    // The failure text is returned as well as kept, and the block stays unsubmitted, so the user
    // can try again with the gate still waiting.
    const std::optional<QString> failure =
        runTask(store.submitSecrets(entryId, u"sf1"_s, {{u"api_token"_s, u"tok-SECRET-1"_s}}));
    EXPECT_EQ(failure, u"Session not found"_s);
    EXPECT_FALSE(entryWithId(store, entryId)->v2->asSecretField()->isSubmitted);
    EXPECT_EQ(store.interactionGate(), ConversationInteractionGate::awaitingSecret);
    // The right id lets the second attempt succeed, and the recorder is emptied so that the
    // expectations below count that attempt alone.
    rig.fake->session.id = u"sess_1"_s;
    rig.recorder->keys.clear();
    rig.recorder->secretFieldIds.clear();

    EXPECT_EQ(runTask(store.submitSecrets(entryId, u"sf1"_s, {{u"api_token"_s, u"tok-SECRET-1"_s}})), std::nullopt);
    EXPECT_EQ(rig.recorder->keys, std::vector<QString>{u"conversation-secrets-sess_1-sf1"_s});
    EXPECT_EQ(rig.recorder->secretFieldIds, std::vector<QString>{u"sf1"_s});
    // The check is on the names of the submitted values; the values themselves are looked for only
    // where they must not appear.
    EXPECT_EQ(rig.fake->lastSubmittedSecretKeys, std::vector<QString>{u"api_token"_s});
    EXPECT_TRUE(store.transcript().submittedSecretFieldIds().contains(u"sf1"_s));
    EXPECT_TRUE(entryWithId(store, entryId)->v2->asSecretField()->isSubmitted);
    EXPECT_EQ(store.interactionGate(), ConversationInteractionGate::open);
    EXPECT_TRUE(store.header().busyHold().isHeld());
    EXPECT_EQ(store.header().busyHold().anchorId(), entryId);
    EXPECT_EQ(store.chrome()->status.label, u"Running"_s); // the receipt's session, held busy
    for (const auto &entry : store.entries())
        EXPECT_FALSE(entry.text.contains(u"SECRET"_s));
    store.cancelCatchUp();
    // Filter rules hold for the whole process, so they are put back before the next test runs.
    QLoggingCategory::setFilterRules(QString());
    EXPECT_FALSE(capture.contains(u"SECRET"_s));
}

TEST(ConversationStoreActions, AReceiptWithoutSessionAndAnEmptyFieldId)
{
    auto transport = std::make_shared<RecordingConversationTransport>(std::make_shared<FakeConversationTransport>(
        sessionWith(L::awaitingSecret, ListSignal::needsDecision), std::vector<TranscriptItem>{secretItem()},
        std::vector<EventEnvelope>{}));
    // Without a session in the receipt there is no server status to apply, so the gate, the hold
    // and the running status must all come from the store itself.
    transport->dropReceiptSessions = true;
    ConversationStore store(u"sess_1"_s, transport, std::make_shared<ManualBusyTicker>());
    runTask(store.start());
    int followAway = 0;
    QObject::connect(&store, &ConversationStore::followAwayNeeded, [&] { ++followAway; });

    runTask(store.submitSecrets(u"t_secret_1"_s, u""_s, {{u"api_token"_s, u"v"_s}}));
    EXPECT_TRUE(store.transcript().submittedSecretFieldIds().contains(u"sf1"_s)); // taken from the entry's block
    EXPECT_EQ(store.interactionGate(), ConversationInteractionGate::open);
    EXPECT_EQ(store.header().busyHold().anchorId(), u"t_secret_1"_s);
    // Exactly one signal is expected, so the view is asked to scroll once for each submission.
    EXPECT_EQ(followAway, 1);
    EXPECT_EQ(store.chrome()->status.label, u"Running"_s);
    EXPECT_EQ(store.statusAnnouncement(), u"Agent running"_s);
    store.cancelCatchUp();
}

// ---- composer hand-offs ----

TEST(ConversationStoreComposer, EchoAppendsOneTrimmedPromptAndHoldsTheSession)
{
    // The third row carries suggestion pills, which an echo must remove: they belong to the moment
    // before the new prompt.
    ActionRig rig(sessionWith(L::idle, ListSignal::old),
                  {item(u"t1"_s, TranscriptItemType::userPrompt, u"Earlier"_s, u"2026-07-12T10:00:00Z"_s),
                   item(u"t2"_s, TranscriptItemType::assistantNarrative, u"Done."_s, u"2026-07-12T10:01:00Z"_s),
                   item(u"t_pills_1"_s, TranscriptItemType::systemNotice, std::nullopt, u"2026-07-12T10:07:30Z"_s,
                        obj(R"({"pills":[{"id":"p","label":"Test"}]})"))});
    ConversationStore &store = rig.store;
    ASSERT_EQ(store.latestSuggestionPills().size(), 1u);
    // Both are set against what an echo leaves behind, so the expectations below prove a change
    // and not a default.
    store.setFollowMode(false);
    store.setHasUnseenContent(true);
    const QString key = u"composer-admit-sess_1-d1"_s;

    store.echoPrompt(u"  Ship it\n"_s, key);
    // This refers to an element of the store's entries, so it is read only before the next echo.
    const ConversationTranscriptEntry &echo = store.entries().back();
    // The admit key serves as both entry id and message id, so a server row carrying that message
    // id can later be matched to this echo.
    EXPECT_EQ(echo.id, key);
    EXPECT_EQ(echo.messageId, key);
    EXPECT_EQ(echo.text, u"Ship it"_s);
    EXPECT_EQ(echo.type, TranscriptItemType::userPrompt);
    // The time has the form of the server's, in UTC, with exactly three digits of milliseconds, as
    // in 2026-07-12T10:00:00.000Z.
    EXPECT_TRUE(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"_s)
                    .match(echo.createdAt)
                    .hasMatch());
    EXPECT_EQ(ids(store.entries()), (std::vector<QString>{u"t1"_s, u"t2"_s, key})); // the pills row is gone
    EXPECT_TRUE(store.latestSuggestionPills().empty());
    EXPECT_TRUE(store.followMode());
    EXPECT_FALSE(store.hasUnseenContent());
    EXPECT_EQ(store.header().busyHold().anchorId(), key);
    EXPECT_EQ(store.chrome()->status.label, u"Running"_s);

    // Neither call adds a row. The second has a new key, but its text is that of t1, so t1 is
    // taken as the prompt and the hold moves its anchor there.
    store.echoPrompt(u"Ship it"_s, key);                           // the same key again
    store.echoPrompt(u"Earlier"_s, u"composer-admit-sess_1-d2"_s); // the same text as an earlier prompt
    EXPECT_EQ(store.entries().size(), 3u);
    EXPECT_EQ(store.header().busyHold().anchorId(), u"t1"_s);
    store.cancelCatchUp();
}

TEST(ConversationStoreComposer, BlankEchoesChangeNothingAndTheLoadStateFollowsEntries)
{
    ActionRig rig(sessionWith(L::idle, ListSignal::old));
    ConversationStore &store = rig.store;
    ASSERT_EQ(store.loadState().kind, ConversationLoadState::Kind::empty);
    store.setFollowMode(false);
    // Trimming leaves nothing, so the echo stops before it touches the hold, follow mode or the
    // status.
    store.echoPrompt(u" \n\t"_s, u"composer-x"_s);
    EXPECT_FALSE(store.header().busyHold().isHeld());
    EXPECT_FALSE(store.followMode());
    EXPECT_NE(store.chrome()->status.kind, VexlorStatusKind::running);

    // The first entry turns the load state from empty to ready, and retracting it below has to
    // turn it back.
    store.echoPrompt(u"Hello"_s, u"composer-1"_s);
    EXPECT_EQ(store.loadState().kind, ConversationLoadState::Kind::ready);

    store.retractPrompt(u"composer-unknown"_s); // nothing changes, the hold included
    EXPECT_TRUE(store.header().busyHold().isHeld());
    // Taking back the prompt that anchors the hold releases the hold and clears its anchor too,
    // unlike the unknown key just before.
    store.retractPrompt(u"composer-1"_s);
    EXPECT_TRUE(store.entries().empty());
    EXPECT_FALSE(store.header().busyHold().isHeld());
    EXPECT_FALSE(store.header().busyHold().anchorId().has_value());
    EXPECT_EQ(store.loadState().kind, ConversationLoadState::Kind::empty);
    // The running status the admit showed stays until a session replaces it, and so does the catch-up.
    EXPECT_EQ(store.chrome()->status.label, u"Running"_s);
    EXPECT_TRUE(store.catchUp().isRunning());
    store.cancelCatchUp();
}

TEST(ConversationStoreComposer, TheServerPromptReplacesTheEchoAndTheReplyReleasesTheHold)
{
    ActionRig rig(sessionWith(L::idle, ListSignal::old));
    ConversationStore &store = rig.store;
    store.echoPrompt(u"Ship it"_s, u"composer-k"_s);
    // The event has an id of its own and no message id, so only the equal text ties it to the
    // echo. One entry must remain, and the hold must survive the swap because no reply has come.
    store.ingest(seqEvent(EventType::transcriptItem,
                          obj(R"({"itemId":"srv1","transcriptType":"user_prompt","text":"Ship it"})"), u"e1"_s, 1));
    ASSERT_EQ(store.entries().size(), 1u);
    EXPECT_TRUE(store.header().busyHold().isHeld());
    // The echo is stamped with the current time, so the reply is dated 2099 to come after it
    // whenever the test runs.
    store.ingest(
        seqEvent(EventType::assistantTextDelta, obj(R"({"text":"Shipping."})"), u"e2"_s, 2, u"2099-01-01T00:00:02Z"_s));
    EXPECT_FALSE(store.header().busyHold().isHeld());
    store.cancelCatchUp();
}

TEST(ConversationStoreComposer, BeginAdmitWithoutChromeAndTheEditRules)
{
    // This store has not been started, so it has no chrome: the hold and the scroll request must
    // work without a session, while no status or announcement is made up.
    StoreRig bare;
    int followAway = 0;
    QObject::connect(bare.store.get(), &ConversationStore::followAwayNeeded, [&] { ++followAway; });
    bare.store->beginAdmit();
    EXPECT_TRUE(bare.store->header().busyHold().isHeld());
    EXPECT_EQ(followAway, 1);
    EXPECT_FALSE(bare.store->chrome().has_value());
    EXPECT_FALSE(bare.store->statusAnnouncement().has_value());
    EXPECT_EQ(bare.store->editBlockedReason(), std::nullopt);

    // A completed session with a question still open: the finished state decides the message,
    // ahead of the gate's "answer the question".
    ActionRig done(sessionWith(L::completed, ListSignal::old), {questionItem()});
    ASSERT_EQ(done.store.interactionGate(), ConversationInteractionGate::awaitingQuestion);
    EXPECT_EQ(done.store.editBlockedReason(), u"This session can't accept edits."_s);
    EXPECT_FALSE(done.store.canEdit());

    ActionRig waiting(sessionWith(L::awaitingSecret, ListSignal::needsDecision), {secretItem()});
    EXPECT_EQ(waiting.store.editBlockedReason(), u"Enter the requested secret above to continue."_s);
    ActionRig asking(sessionWith(L::awaitingQuestion, ListSignal::needsDecision), {questionItem()});
    EXPECT_EQ(asking.store.editBlockedReason(), u"Answer the question above to continue."_s);
}

TEST(ConversationStoreComposer, TruncateCutsFromTheEditedPrompt)
{
    ActionRig rig(sessionWith(L::idle, ListSignal::old),
                  {item(u"t1"_s, TranscriptItemType::userPrompt, u"One"_s, u"2026-07-12T10:00:00Z"_s),
                   item(u"t2"_s, TranscriptItemType::assistantNarrative, u"Reply"_s, u"2026-07-12T10:01:00Z"_s),
                   item(u"t3"_s, TranscriptItemType::userPrompt, u"Two"_s, u"2026-07-12T10:02:00Z"_s), questionItem()});
    ConversationStore &store = rig.store;
    ASSERT_EQ(store.interactionGate(), ConversationInteractionGate::awaitingQuestion);
    // An unknown id must cut nothing, rather than fall back to the start or the end.
    store.truncate(u"nope"_s);
    EXPECT_EQ(store.entries().size(), 4u);

    // The cut takes the prompt and all that follows it, the question included, so nothing is left
    // to wait for and the gate opens.
    store.truncate(u"t3"_s);
    EXPECT_EQ(ids(store.entries()), (std::vector<QString>{u"t1"_s, u"t2"_s}));
    EXPECT_EQ(store.interactionGate(), ConversationInteractionGate::open);
    // Cutting from the first row leaves no entries, and the load state must follow to empty.
    store.truncate(u"t1"_s);
    EXPECT_TRUE(store.entries().empty());
    EXPECT_EQ(store.loadState().kind, ConversationLoadState::Kind::empty);
}

// Merges never remove, and a page read before the control plane took an edit still holds what the
// edit cut: those rows stay out until a page holds the edit's prompt (the control plane then says
// what it keeps) or no longer holds them. Rows are known by their ids, the edit's prompt by its key.
TEST(ConversationStoreComposer, AnEditsCutHoldsAgainstPagesReadBeforeTheEdit)
{
    // The minute is padded to two digits, so 4 gives 2026-07-12T10:04:00Z, and the times sort as
    // text in the order of the rows.
    const auto row = [](const char *id, TranscriptItemType type, const char *text, int minute) {
        return item(QString::fromUtf8(id), type, QString::fromUtf8(text),
                    u"2026-07-12T10:%1:00Z"_s.arg(minute, 2, 10, QChar(u'0')));
    };
    const std::vector<TranscriptItem> before = {row("t1", TranscriptItemType::userPrompt, "One", 0),
                                                row("t2", TranscriptItemType::assistantNarrative, "Reply", 1),
                                                row("t3", TranscriptItemType::userPrompt, "Two", 2),
                                                row("t4", TranscriptItemType::assistantNarrative, "Again", 3),
                                                row("t5", TranscriptItemType::userPrompt, "Three", 4)};
    const QString key = u"composer-edit-sess_1-K1"_s;
    TranscriptItem edit = row("t_edit", TranscriptItemType::userPrompt, "Two, edited", 5);
    // The server's row has the id t_edit, and this message id equals the echo's key. That is how
    // the store knows it as the same prompt and shows one row instead of two.
    edit.meta = obj(R"({"messageId":"composer-edit-sess_1-K1"})");
    // The first two rows, t1 and t2, are what remains before the edited prompt t3.
    std::vector<TranscriptItem> kept(before.begin(), before.begin() + 2);
    kept.push_back(edit);
    std::vector<TranscriptItem> keptWithLater = kept;
    // This is t4. It was cut along with t3, so it may come back only because this page holds the
    // edit as well.
    keptWithLater.push_back(before[3]); // a control plane that keeps a row after the edit

    struct Case {
        const char *name;
        std::vector<std::vector<TranscriptItem>> pages; // read one after another after the cut
        bool editSent;                                  // false: the edit did not go through
        std::vector<QString> shown;
    };
    // In the fourth case the first page holds only t1 and t2, which ends the cut. The older page
    // after it then brings t3, t4 and t5 back, beside the echo that neither page holds.
    const std::vector<Case> cases = {
        {"a page read before the edit", {before}, true, {u"t1"_s, u"t2"_s, key}},
        {"then one that holds the edit", {before, kept}, true, {u"t1"_s, u"t2"_s, u"t_edit"_s}},
        {"one that holds the edit and keeps a later row",
         {keptWithLater},
         true,
         {u"t1"_s, u"t2"_s, u"t_edit"_s, u"t4"_s}},
        {"one that no longer holds the rows cut, then one that does",
         {{before.begin(), before.begin() + 2}, before},
         true,
         {u"t1"_s, u"t2"_s, key, u"t3"_s, u"t4"_s, u"t5"_s}},
        {"an edit that did not go through", {before}, false, {u"t1"_s, u"t2"_s, u"t3"_s, u"t4"_s, u"t5"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ActionRig rig(sessionWith(L::idle, ListSignal::old), before);
        ConversationStore &store = rig.store;
        store.truncate(u"t3"_s);
        ASSERT_EQ(ids(store.entries()), (std::vector<QString>{u"t1"_s, u"t2"_s}));
        // The echo stands for an edit that was sent, and its key is what later pages are searched
        // for. Cancelling drops the cut instead, so the next page brings back t3, t4 and t5.
        if (c.editSent)
            store.echoPrompt(u"Two, edited"_s, key);
        else
            store.cancelTruncate();
        // The pages are read into the same store in turn, since what one page settles decides how
        // the next is merged.
        for (const std::vector<TranscriptItem> &page : c.pages) {
            rig.fake->transcript = page;
            runTask(store.refresh());
        }
        std::vector<QString> shown = ids(store.entries());
        // Both lists are sorted because the cases are about which rows show, not where they stand.
        std::sort(shown.begin(), shown.end());
        std::vector<QString> expected = c.shown;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shown, expected);
    }
}

TEST(ConversationStoreComposer, ProjectSettingsNeedAProject)
{
    ActionRig rig(sessionWith(L::idle, ListSignal::old));
    std::vector<std::pair<QString, QString>> opened;
    QObject::connect(&rig.store, &ConversationStore::openProjectSettings,
                     [&](const QString &workspace, const QString &title) { opened.emplace_back(workspace, title); });
    rig.store.requestProjectSettings();
    // The signal carries the session's workspace id, then the project's title.
    EXPECT_EQ(opened, (std::vector<std::pair<QString, QString>>{{u"ws_a"_s, u"Project"_s}}));

    Session noProject = sessionWith(L::idle, ListSignal::old);
    // Without a workspace there is no project to open, so the request emits nothing and the count
    // stays at one.
    noProject.workspaceId.clear();
    rig.store.applySession(noProject, false);
    rig.store.requestProjectSettings();
    EXPECT_EQ(opened.size(), 1u);
}

} // namespace

} // namespace conversation_store_actions_test
