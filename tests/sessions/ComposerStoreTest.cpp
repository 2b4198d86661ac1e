/*
 * Drives ComposerStore over a scripted in-memory transport and checks the state it exposes:
 * primary action, footnote, model menu, draft identity, attachments and session. The fixture gives
 * each test its own transport, and a test builds one or more stores on it, either bound to "s1" or
 * in start mode with no session id. Store operations are coroutines that runTask carries to their
 * end; where a test must act in mid-request, it holds the call in the transport and keeps the task
 * for later. Failures are queued ahead of the call that should meet them, so the order of failNext
 * and runTask lines matters.
 */
#include "VexlorOS/sessions/ComposerStore.h"

#include "VexlorOS/client/CredentialStoreError.h"
#include "VexlorOS/sessions/ComposerErrorText.h"
#include "tests/sessions/ComposerTestSupport.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace composer_store_test {

namespace {

struct ComposerStoreTest : ::testing::Test {
    // Holds session "s1", idle and on model m2, as composerSession() builds it by default. The
    // stores of one test share this object, so its counters and scripted failures run on from one
    // store to the next.
    std::shared_ptr<ScriptedComposerTransport> transport =
        std::make_shared<ScriptedComposerTransport>(composerSession());
};

TEST_F(ComposerStoreTest, SessionBoundStoreWithoutStatusQueuesAndCannotStop)
{
    ComposerStore store(u"s1"_s, transport);
    // With no status yet, the store falls back to queueing, and an empty draft leaves nothing to
    // send or stop.
    EXPECT_FALSE(store.isStartMode());
    EXPECT_FALSE(store.sessionStatus());
    EXPECT_EQ(store.deliveryMode(), ComposerDeliveryMode::queue);
    EXPECT_EQ(store.primaryAction(), ComposerPrimaryAction::disabled);
    EXPECT_EQ(store.currentModelDisplayName(), u"Model"_s);
    EXPECT_EQ(store.draftIdentity().size(), 36);
    EXPECT_EQ(ComposerStore::placeholder, u"Plan, ask, build\u2026"_s);

    int actionChanges = 0;
    QObject::connect(&store, &ComposerStore::primaryActionChanged, [&actionChanges] { ++actionChanges; });
    // A running status switches delivery from queue to steer and, while the draft is empty, offers
    // stop; text in the draft then takes precedence and offers send.
    store.setSessionStatus(runningStatus());
    EXPECT_EQ(store.deliveryMode(), ComposerDeliveryMode::steer);
    EXPECT_EQ(store.primaryAction(), ComposerPrimaryAction::stop);
    store.updateDraft(u"hi"_s);
    EXPECT_EQ(store.primaryAction(), ComposerPrimaryAction::send);
    // One signal for disabled to stop and one for stop to send: the signal counts changes of the
    // action, not calls on the store.
    EXPECT_EQ(actionChanges, 2);

    // Leaving out the session id is what selects start mode; the runtime label then follows the
    // runtime chosen for the session to come.
    ComposerStore start(transport);
    EXPECT_TRUE(start.isStartMode());
    EXPECT_TRUE(start.sessionId().isEmpty());
    EXPECT_EQ(start.pendingStartRuntimeLabel(), u"Cloud"_s);
    start.setPendingStartRuntime(SessionRuntime::local);
    EXPECT_EQ(start.pendingStartRuntimeLabel(), u"This Computer"_s);
}

TEST_F(ComposerStoreTest, AppearanceRefreshesThenLoadsTheMenu)
{
    ComposerStore store(u"s1"_s, transport);
    runTask(store.onAppear());
    // The whole log is compared, so an extra request or a swapped order fails here as well.
    EXPECT_EQ(*transport->log, (std::vector<QString>{u"get"_s, u"list"_s}));
    EXPECT_EQ(transport->defaultCalls, 0); // a bound store takes its model from the session
    ASSERT_EQ(store.modelOptions().size(), 3u);
    // m2 is the model of the transport's session; the label "M2" and the vision flag come from the
    // matching menu entry.
    EXPECT_EQ(store.currentModel(), (ModelRef{u"m2"_s, u"vexlor"_s, std::nullopt}));
    EXPECT_EQ(store.currentModelDisplayName(), u"M2"_s);
    EXPECT_TRUE(store.currentModelSupportsVision());
    EXPECT_FALSE(store.footnote());

    // Applying a session shows the raw model id until the menu names it again.
    store.applySession(composerSession(u"s1"_s, LifecycleStatusParent::idle, ListSignal::old, u"m1"_s), false);
    EXPECT_EQ(store.currentModelDisplayName(), u"m1"_s);
    EXPECT_FALSE(store.currentModelSupportsVision());
    runTask(store.loadModelOptions());
    EXPECT_EQ(store.currentModelDisplayName(), u"M1"_s);
}

TEST_F(ComposerStoreTest, StartModeTakesTheDefaultModelOnlyWhileItHasNone)
{
    ComposerStore store(transport);
    runTask(store.onAppear());
    // A start store has no session to fetch, so its model has to come from the default request.
    EXPECT_EQ(transport->getCalls, 0);
    EXPECT_EQ(store.currentModel(), FakeComposerFixtures::defaultModel().model);
    EXPECT_EQ(store.currentModelDisplayName(), u"M1"_s);
    // The second load finds a model already chosen and leaves the default alone, so the count
    // stays at 1.
    runTask(store.loadModelOptions());
    EXPECT_EQ(transport->defaultCalls, 1);

    // A default the catalog does not list is labelled by its id.
    ComposerStore unlisted(transport);
    // This changes the fake that all stores here share, so it has to come after the checks on the
    // first store.
    transport->fake->defaultModelValue.model = ModelRef{u"ghost"_s, u"vexlor"_s, u"v"_s};
    runTask(unlisted.loadModelOptions());
    EXPECT_EQ(unlisted.currentModel(), (ModelRef{u"ghost"_s, u"vexlor"_s, u"v"_s}));
    EXPECT_EQ(unlisted.currentModelDisplayName(), u"ghost"_s);

    // Without a default the first option stands in.
    ComposerStore fallback(transport);
    // The default is still "ghost" from the step above, so m1 below can only have come from the
    // first menu option. The failed default request leaves no footnote either.
    transport->failNext(u"default"_s, apiError(500));
    runTask(fallback.loadModelOptions());
    EXPECT_EQ(fallback.currentModel(), (ModelRef{u"m1"_s, u"vexlor"_s, std::nullopt}));
    EXPECT_EQ(fallback.currentModelDisplayName(), u"M1"_s);
    EXPECT_FALSE(fallback.footnote());

    // Without a default and without options nothing is chosen, and the next load asks again.
    transport->fake->catalog.clear();
    ComposerStore empty(transport);
    // The counter spans all stores of this test: one request each from the first, unlisted and
    // fallback stores makes 3 here. The two loads below bring it to 5, as a request that throws is
    // counted too.
    const int before = transport->defaultCalls;
    transport->failNext(u"default"_s, apiError(500));
    runTask(empty.loadModelOptions());
    EXPECT_FALSE(empty.currentModel());
    EXPECT_EQ(empty.currentModelDisplayName(), u"Model"_s);
    // Only the first of the two default requests was scripted to fail; this load asks again
    // because the store still has no model.
    runTask(empty.loadModelOptions());
    EXPECT_EQ(transport->defaultCalls, before + 2);
}

TEST_F(ComposerStoreTest, ModelListFailuresShowTheirFootnotes)
{
    ComposerStore store(u"s1"_s, transport);
    // The menu is filled first, so that keeping it and emptying it can be told apart after each
    // failure.
    runTask(store.loadModelOptions());
    ASSERT_EQ(store.modelOptions().size(), 3u);

    // A failure that is neither of the two known ones keeps the menu.
    transport->failNext(u"list"_s, apiError(500, u"Catalog down"_s));
    runTask(store.loadModelOptions());
    EXPECT_EQ(store.footnote(), u"Catalog down"_s);
    EXPECT_EQ(store.modelOptions().size(), 3u);

    // A missing credential gets a fixed text in place of the error's own, and empties the menu.
    transport->failNext(u"list"_s, CredentialStoreError::missingCredential(u"model-key"_s));
    runTask(store.loadModelOptions());
    EXPECT_EQ(store.footnote(), u"Vexlor key unavailable on this computer - re-enter it in Settings."_s);
    EXPECT_TRUE(store.modelOptions().empty());

    // Fills the menu again; without this the emptiness check below would pass on what the previous
    // failure had left.
    runTask(store.loadModelOptions());
    // The code unauthorized_model picks the sign-in text; the message "No" is not shown.
    transport->failNext(u"list"_s, apiError(403, u"No"_s, u"unauthorized_model"_s));
    runTask(store.loadModelOptions());
    EXPECT_EQ(store.footnote(), u"Sign in with Vexlor in Settings to load models."_s);
    EXPECT_TRUE(store.modelOptions().empty());

    // A later success fills the menu and takes away the footnote its failure left (what failed
    // holds no longer); a footnote something else left since stays.
    runTask(store.loadModelOptions());
    EXPECT_EQ(store.modelOptions().size(), 3u);
    EXPECT_FALSE(store.footnote());
    transport->failNext(u"list"_s, apiError(500, u"Catalog down"_s));
    runTask(store.loadModelOptions());
    // "Session down" replaces "Catalog down" before the list succeeds again. The success may take
    // away only a footnote left by a list failure, so this one has to outlast both loads that
    // follow.
    transport->failNext(u"get"_s, apiError(500, u"Session down"_s));
    runTask(store.refreshSession());
    runTask(store.loadModelOptions());
    EXPECT_EQ(store.footnote(), u"Session down"_s);
    runTask(store.loadModelOptions());
    EXPECT_EQ(store.footnote(), u"Session down"_s);
}

TEST_F(ComposerStoreTest, NonSelectableCatalogGivesAnEmptyMenuAndKeepsTheSessionLabel)
{
    // Edits the fake's own entries by reference, before the store makes its first request.
    for (CatalogEntry &entry : transport->fake->catalog)
        entry.selectable = false;
    ComposerStore store(u"s1"_s, transport);
    runTask(store.onAppear());
    EXPECT_TRUE(store.modelOptions().empty());
    EXPECT_FALSE(store.footnote());
    // The session still runs on m2, but with no menu entry to name it the raw id is the label, and
    // vision counts as unsupported.
    EXPECT_EQ(store.currentModelDisplayName(), u"m2"_s);
    EXPECT_FALSE(store.currentModelSupportsVision());
}

TEST_F(ComposerStoreTest, OptimisticApplicationShowsRestingSessionsAsRunning)
{
    // One row: the lifecycle handed in, and the lifecycle and list signal expected after
    // optimistic application.
    struct Case {
        LifecycleStatusParent given;
        LifecycleStatusParent shown;
        ListSignal signal;
    };
    // Idle, interrupted and paused turn into busy with a running signal. Completed and failed are
    // final and come back unchanged, with the signal they were given.
    const Case cases[] = {
        {LifecycleStatusParent::idle, LifecycleStatusParent::busy, ListSignal::running},
        {LifecycleStatusParent::interrupted, LifecycleStatusParent::busy, ListSignal::running},
        {LifecycleStatusParent::paused, LifecycleStatusParent::busy, ListSignal::running},
        {LifecycleStatusParent::completed, LifecycleStatusParent::completed, ListSignal::old},
        {LifecycleStatusParent::failed, LifecycleStatusParent::failed, ListSignal::old},
    };
    ComposerStore store(u"s1"_s, transport);
    // Collects what listeners receive, to compare it with what applySession returns.
    std::vector<Session> hooked;
    QObject::connect(&store, &ComposerStore::sessionUpdated,
                     [&hooked](const Session &session) { hooked.push_back(session); });
    for (const Case &c : cases) {
        // The signal handed in is old in each row, so a running signal in the result can only come
        // from the optimistic step.
        Session given = composerSession(u"s1"_s, c.given, ListSignal::old);
        // Differs from the ready that composerSession() sets, which shows that the sync status is
        // carried through and not reset.
        given.syncStatus = SyncStatus::syncing;
        const Session shown = store.applySession(given, true);
        EXPECT_EQ(shown.lifecycleStatus, c.shown) << toRaw(c.given).toStdString();
        EXPECT_EQ(shown.listSignal, c.signal);
        EXPECT_EQ(shown.syncStatus, SyncStatus::syncing);
        EXPECT_EQ(hooked.back(), shown);
        EXPECT_EQ(store.sessionStatus(), SessionStatusPresentation(shown));
    }
    // Without the option the session is shown as it is.
    EXPECT_EQ(store.applySession(composerSession(), false).lifecycleStatus, LifecycleStatusParent::idle);
}

TEST_F(ComposerStoreTest, DraftEditsRenewTheIdentityAndClearOnlyRetryableErrors)
{
    auto log = transport->log;
    ComposerStore store(u"s1"_s, transport);
    store.updateDraft(u"hello"_s);
    const QString identity = store.draftIdentity();
    transport->fake->offline = true;
    runTask(store.send());
    ASSERT_EQ(store.phase(), ComposerUIPhase::offline());
    // The failed send leaves its idempotency key active, tied to the text that was sent.
    const auto key = store.activeIdempotencyKey();
    ASSERT_TRUE(key);

    // Setting the same text again is no edit: both the identity and the key survive.
    store.updateDraft(u"hello"_s);
    EXPECT_EQ(store.draftIdentity(), identity);
    EXPECT_EQ(store.activeIdempotencyKey(), key);

    // A different text is a different prompt, so it gets a new identity and the key of the earlier
    // attempt is dropped.
    store.updateDraft(u"hello!"_s);
    EXPECT_NE(store.draftIdentity(), identity);
    EXPECT_FALSE(store.activeIdempotencyKey());
    // Typing does not answer being offline.
    EXPECT_EQ(store.phase(), ComposerUIPhase::offline());
    EXPECT_EQ(store.footnote(), ComposerErrorText::textOffline);

    transport->fake->offline = false;
    // Set on the fake itself, so the error is raised by its admitPrompt and not by the script
    // around it.
    transport->fake->failAdmitWith = std::make_exception_ptr(apiError(400, u"Bad prompt"_s));
    runTask(store.send());
    // The server's message becomes the text of a retryable error; unlike the offline phase, that
    // one ends with the next edit.
    ASSERT_EQ(store.phase(), ComposerUIPhase::retryableError(u"Bad prompt"_s));
    store.updateDraft(u"hello again"_s);
    EXPECT_EQ(store.phase(), ComposerUIPhase::idle());
    EXPECT_FALSE(store.footnote());
}

TEST_F(ComposerStoreTest, OpeningTheGateClearsOnlyItsOwnTexts)
{
    ComposerStore store(u"s1"_s, transport);
    // Brings in one of the gate's texts through a failed session request. The store recognises it
    // by its wording, so opening the gate removes it although no gate had put it there.
    transport->failNext(u"get"_s, apiError(500, u"Answer the question above to continue."_s));
    runTask(store.refreshSession());
    ASSERT_EQ(store.footnote(), u"Answer the question above to continue."_s);
    store.applyInteractionGate(ConversationInteractionGate::open);
    EXPECT_FALSE(store.footnote());

    transport->failNext(u"get"_s, apiError(500, u"Other"_s));
    runTask(store.refreshSession());
    // Moving to a waiting gate leaves a footnote with any other wording in place.
    store.applyInteractionGate(ConversationInteractionGate::awaitingSecret);
    EXPECT_EQ(store.interactionGate(), ConversationInteractionGate::awaitingSecret);
    EXPECT_EQ(store.footnote(), u"Other"_s);
}

TEST_F(ComposerStoreTest, ImagesAreNamedAsJPEGAndHeldUntilTheSessionExists)
{
    ComposerStore store(transport);
    runTask(store.loadModelOptions());
    // The default model m1 takes no images, so a vision model (m2, the second catalog entry) has
    // to be selected before attaching.
    runTask(store.selectModel(*ComposerModelOption::fromEntry(FakeComposerFixtures::catalog()[1])));
    // The last extension gives way to .jpg, so "a.b.heic" becomes "a.b.jpg". A name already ending
    // in a JPEG extension stays as it is, and a name with no extension, or with only a leading
    // dot, gets .jpg added.
    const std::pair<QString, QString> names[] = {
        {u"Photo.PNG"_s, u"Photo.jpg"_s}, {u"Shot.JPEG"_s, u"Shot.JPEG"_s}, {u"scan"_s, u"scan.jpg"_s},
        {u"a.b.heic"_s, u"a.b.jpg"_s},    {u".hidden"_s, u".hidden.jpg"_s},
    };
    // Each image's bytes contain its original name, so a mix-up between attachments would show in
    // the loop below.
    for (const auto &[given, sent] : names)
        runTask(store.attachImage(QByteArray("img-") + given.toUtf8(), given));
    // Asserted, not just expected, because the loop indexes the attachments up to this count.
    ASSERT_EQ(store.pendingAttachments().size(), std::size(names));
    for (size_t i = 0; i < std::size(names); ++i) {
        const ComposerPendingAttachment &attachment = store.pendingAttachments()[i];
        EXPECT_EQ(attachment.fileName, names[i].second);
        EXPECT_EQ(attachment.mimeType, u"image/jpeg"_s);
        // Before a session exists the id is made locally, and the bytes stay in pendingUpload
        // until there is somewhere to send them.
        EXPECT_TRUE(attachment.id.startsWith(u"local-"_s));
        EXPECT_EQ(attachment.pendingUpload, QByteArray("img-") + names[i].first.toUtf8());
        EXPECT_EQ(attachment.previewJPEG, attachment.pendingUpload);
    }
    EXPECT_TRUE(transport->uploads.empty());
}

TEST_F(ComposerStoreTest, BoundStoreUploadsEachImageAtOnceUnderAFreshKey)
{
    ComposerStore store(u"s1"_s, transport);
    // Loads the session's model m2 and the menu that marks it as a vision model; without both,
    // attaching is refused.
    runTask(store.onAppear());
    runTask(store.attachImage(QByteArray("one"), u"a.png"_s));
    runTask(store.attachImage(QByteArray("two"), u"b.jpg"_s));
    ASSERT_EQ(transport->uploads.size(), 2u);
    EXPECT_EQ(transport->uploads[0].sessionId, u"s1"_s);
    EXPECT_EQ(transport->uploads[0].fileName, u"a.jpg"_s);
    EXPECT_EQ(transport->uploads[0].mimeType, u"image/jpeg"_s);
    EXPECT_TRUE(transport->uploads[0].key.startsWith(u"composer-upload-"_s));
    // The two keys share a prefix but must differ, or the second image could pass for a repeat of
    // the first upload.
    EXPECT_NE(transport->uploads[0].key, transport->uploads[1].key);
    // The ids are those of the upload responses, not "local-" ones, and the last field is empty,
    // while an attachment in start mode keeps its bytes in both preview and pendingUpload.
    EXPECT_EQ(store.pendingAttachments(),
              (std::vector<ComposerPendingAttachment>{
                  {u"att-1"_s, u"a.jpg"_s, u"image/jpeg"_s, QByteArray("one"), std::nullopt},
                  {u"att-2"_s, u"b.jpg"_s, u"image/jpeg"_s, QByteArray("two"), std::nullopt}}));

    // A refused upload shows the server's message and adds no attachment; the two earlier ones
    // stay.
    transport->failNext(u"upload"_s, apiError(413, u"Too large"_s));
    runTask(store.attachImage(QByteArray("three"), u"c.jpg"_s));
    EXPECT_EQ(store.footnote(), u"Too large"_s);
    EXPECT_EQ(store.pendingAttachments().size(), 2u);
}

TEST_F(ComposerStoreTest, ImageWithoutAVisionModelIsRefusedAndTheMenuReloads)
{
    ComposerStore store(u"s1"_s, transport); // menu not loaded: nothing is known to take images
    runTask(store.attachImage(QByteArray("x"), u"x.jpg"_s));
    EXPECT_EQ(store.footnote(), u"Pick a vision model to attach images."_s);
    EXPECT_TRUE(store.pendingAttachments().empty());
    EXPECT_TRUE(transport->uploads.empty());
    // The reload may still be under way when the attachImage task ends, so the test waits for the
    // menu to fill.
    EXPECT_TRUE(waitUntil([&] { return store.modelOptions().size() == 3; }));
    EXPECT_EQ(transport->listCalls, 1);
}

TEST_F(ComposerStoreTest, ResetPreparesAStartStoreForTheNextSession)
{
    ComposerStore store(transport);
    // In start mode the first send obtains its session from this coroutine, which is how the store
    // comes to be bound to "new" below.
    store.setSessionCreator([](QString) -> QCoro::Task<Session> { co_return composerSession(u"new"_s); });
    runTask(store.loadModelOptions());
    runTask(store.selectModel(*ComposerModelOption::fromEntry(FakeComposerFixtures::catalog()[1]), u"fast"_s));
    runTask(store.attachImage(QByteArray("x"), u"x.jpg"_s));
    store.setPendingStartRuntime(SessionRuntime::local);
    store.updateDraft(u"first"_s);
    runTask(store.send());
    ASSERT_EQ(store.sessionId(), u"new"_s);
    // Gives the reset something to clear: a new draft and a gate that is not open.
    store.updateDraft(u"second"_s);
    store.applyInteractionGate(ConversationInteractionGate::awaitingQuestion);
    // Taken after the last edit, since each change of the draft renews the identity by itself.
    const QString identity = store.draftIdentity();

    store.resetAfterStart();
    EXPECT_TRUE(store.sessionId().isEmpty());
    EXPECT_TRUE(store.draft().isEmpty());
    EXPECT_TRUE(store.pendingAttachments().empty());
    EXPECT_NE(store.draftIdentity(), identity);
    EXPECT_EQ(store.phase(), ComposerUIPhase::idle());
    EXPECT_FALSE(store.sessionStatus());
    EXPECT_EQ(store.interactionGate(), ConversationInteractionGate::open);
    EXPECT_FALSE(store.lastSentAnnouncement());
    // The model choice and the runtime carry over to the next session.
    EXPECT_EQ(store.modelOptions().size(), 3u);
    EXPECT_EQ(store.currentModel()->modelID, u"m2"_s);
    EXPECT_EQ(store.pendingStartRuntime(), SessionRuntime::local);
    // The announcement names the model only; the variant "fast" chosen above does not appear in
    // it.
    EXPECT_EQ(store.lastModelAnnouncement(), u"Model M2"_s);

    // A store built with a session id is not a start store, so the reset leaves its draft and its
    // session alone.
    ComposerStore bound(u"s1"_s, transport);
    bound.updateDraft(u"keep"_s);
    bound.resetAfterStart();
    EXPECT_EQ(bound.draft(), u"keep"_s);
    EXPECT_EQ(bound.sessionId(), u"s1"_s);
}

// The store may go while its menu is loading; the load then ends without touching it.
TEST_F(ComposerStoreTest, StoreDestroyedDuringALoadIsLeftAlone)
{
    // The hold must be set before the load starts; the task runs as far as its first wait as soon
    // as it is called, which is why one call is held without runTask.
    transport->holdCalls(u"list"_s);
    auto store = std::make_unique<ComposerStore>(transport);
    auto load = store->loadModelOptions();
    ASSERT_EQ(transport->heldCount(), 1u);
    // The store goes while its coroutine is suspended in the transport, so what runs after
    // release() must not use it.
    store.reset();
    transport->release();
    runTask(std::move(load));
    // A start store without a model would ask for the default next; zero calls show that the load
    // stopped once the list came back.
    EXPECT_EQ(transport->defaultCalls, 0);
}

} // namespace

TEST_F(ComposerStoreTest, OnlyTheNewestOfOverlappingMenuLoadsPublishes)
{
    ComposerStore store(u"s1"_s, transport);
    transport->holdCalls(u"list"_s);
    // Both loads are started without being run to their end, so that two list requests are pending
    // at once.
    auto older = store.loadModelOptions();
    auto newer = store.loadModelOptions();
    ASSERT_EQ(transport->heldCount(), 2u);
    ASSERT_EQ(transport->listTokens.size(), 2u);
    ASSERT_TRUE(transport->listTokens[0] && transport->listTokens[1]);
    // Starting the second load cancels the token of the first. The transport only records tokens,
    // so the older call still answers and its result has to be dropped by the store.
    EXPECT_TRUE(transport->listTokens[0]->isCancelled()) << "the older request is aborted";
    EXPECT_FALSE(transport->listTokens[1]->isCancelled());

    // The older answer (a failure here) lands first, then the newer one: only the newer shows.
    transport->failNext(u"list"_s, apiError(403, u"No"_s, u"unauthorized_model"_s));
    // Affects later calls only; release() is what lets the two waiting ones go on. The error
    // queued just above still reaches a held call, because failures are looked up after the wait.
    transport->stopHolding(u"list"_s);
    transport->release();
    runTask(std::move(older));
    runTask(std::move(newer));
    EXPECT_EQ(store.footnote(), std::nullopt);
    EXPECT_EQ(store.modelOptions().size(), 3u);
}

TEST_F(ComposerStoreTest, DestroyingTheStoreCancelsItsMenuLoad)
{
    auto store = std::make_unique<ComposerStore>(u"s1"_s, transport);
    transport->holdCalls(u"list"_s);
    auto load = store->loadModelOptions();
    // The token kept by the transport shares its state with the store's, so the cancellation can
    // be seen after the store is gone.
    store.reset();
    ASSERT_EQ(transport->listTokens.size(), 1u);
    EXPECT_TRUE(transport->listTokens[0]->isCancelled());
    // Cancelling does not end a held call in this transport, so it must be released before the
    // task can finish.
    transport->release();
    runTask(std::move(load));
}

} // namespace composer_store_test
