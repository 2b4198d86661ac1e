#include "VexlorOS/sessions/ComposerStore.h"
#include "tests/support/LogCapture.h"

#include "VexlorOS/sessions/ComposerErrorText.h"
#include "VexlorOS/sessions/StartComposerError.h"
#include "tests/sessions/ComposerTestSupport.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <algorithm>
#include <deque>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace composer_send_test {

namespace {

using Log = std::vector<QString>;

ComposerModelOption option(size_t index)
{
    return *ComposerModelOption::fromEntry(FakeComposerFixtures::catalog()[index]);
}

// A bound store over session "s1" (model M2, which takes images), with its hooks and the
// transport writing into one log.
struct ComposerSendTest : ::testing::Test {
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<ScriptedComposerTransport> transport =
        std::make_shared<ScriptedComposerTransport>(composerSession(), log);

    std::unique_ptr<ComposerStore> boundStore(std::optional<SessionStatusPresentation> status = std::nullopt)
    {
        auto store = std::make_unique<ComposerStore>(u"s1"_s, transport);
        runTask(store->onAppear());
        // The status the conversation screen copies in, when it has one.
        if (status)
            store->setSessionStatus(status);
        recordHooks(*store, log);
        log->clear();
        return store;
    }

    // A start-mode store whose owner creates session "new" (model M1) and logs the key it got.
    std::unique_ptr<ComposerStore> startStore(std::shared_ptr<std::exception_ptr> createFailure = nullptr)
    {
        auto store = std::make_unique<ComposerStore>(transport);
        runTask(store->loadModelOptions());
        recordHooks(*store, log);
        store->setSessionCreator([log = log, createFailure](QString key) -> QCoro::Task<Session> {
            log->push_back(u"create:"_s + key);
            if (createFailure && *createFailure)
                std::rethrow_exception(*createFailure);
            co_return composerSession(u"new"_s, LifecycleStatusParent::idle, ListSignal::old, u"m1"_s);
        });
        log->clear();
        return store;
    }
};

TEST_F(ComposerSendTest, BlankDraftSendsNothing)
{
    auto store = boundStore();
    store->updateDraft(u"  \n \n"_s);
    const QString identity = store->draftIdentity();
    runTask(store->send());
    EXPECT_TRUE(log->empty());
    EXPECT_EQ(store->phase(), ComposerUIPhase::idle());
    EXPECT_EQ(store->draftIdentity(), identity);
    runTask(store->sendSuggestion(u" "_s));
    runTask(store->resendEdit(u"e1"_s, std::nullopt, u"\n"_s));
    EXPECT_TRUE(log->empty());
}

TEST_F(ComposerSendTest, QueuedDraftSendEchoesAdmitsClearsAndRefreshes)
{
    vexlor::test::LogCapture capture;
    QLoggingCategory::setFilterRules(u"vexlor.*=true"_s);
    auto store = boundStore();
    store->updateDraft(u"  Add tests \n"_s);
    const QString key = u"composer-admit-s1-"_s + store->draftIdentity();
    runTask(store->send());
    QLoggingCategory::setFilterRules(QString());
    EXPECT_FALSE(capture.contains(u"Add tests"_s)) << "a prompt is never logged";

    EXPECT_EQ(*log, (Log{u"admitStarted"_s, u"echo:"_s + key, u"admit"_s, u"get"_s, u"updated:busy"_s}));
    ASSERT_EQ(transport->admissions.size(), 1u);
    const auto &admission = transport->admissions[0];
    EXPECT_EQ(admission.text, u"Add tests"_s);
    EXPECT_EQ(admission.delivery, ComposerDeliveryMode::queue);
    EXPECT_EQ(admission.key, key);
    EXPECT_EQ(admission.messageId, key);
    EXPECT_EQ(admission.attachmentIds, std::vector<QString>{});
    EXPECT_FALSE(admission.editFromMessageId);
    EXPECT_FALSE(admission.editFromItemId);

    EXPECT_TRUE(store->draft().isEmpty());
    EXPECT_FALSE(store->activeIdempotencyKey());
    EXPECT_FALSE(key.endsWith(store->draftIdentity()));
    EXPECT_EQ(store->phase(), ComposerUIPhase::idle());
    EXPECT_EQ(store->lastSentAnnouncement(), u"Message sent"_s);
    EXPECT_FALSE(store->suppressExpandAfterSend());
    EXPECT_FALSE(store->footnote());
    // The fake marks the session busy once the prompt is admitted.
    EXPECT_EQ(transport->fake->admitCalls, 1);
    EXPECT_TRUE(transport->fake->hasAdmitted(key));
    EXPECT_EQ(store->sessionStatus(), SessionStatusPresentation(transport->fake->session));
    EXPECT_EQ(transport->fake->session.lifecycleStatus, LifecycleStatusParent::busy);
    EXPECT_EQ(transport->fake->session.listSignal, ListSignal::running);
}

TEST_F(ComposerSendTest, SecondSendDuringAnAdmissionReturnsAtOnce)
{
    auto store = boundStore();
    store->updateDraft(u"once"_s);
    transport->holdCalls(u"admit"_s);
    auto first = store->send();
    ASSERT_EQ(store->phase(), ComposerUIPhase::admitting());
    EXPECT_EQ(store->sessionStatus()->label, u"Running"_s);
    EXPECT_EQ(store->sessionStatus()->accessibilityLabel, u"Agent running"_s);
    EXPECT_EQ(store->primaryAction(), ComposerPrimaryAction::disabled);
    runTask(store->send());
    runTask(store->sendSuggestion(u"pill"_s));
    runTask(store->resendEdit(u"e1"_s, u"m1"_s, u"edit"_s));
    EXPECT_EQ(transport->admissions.size(), 1u);
    transport->release();
    runTask(std::move(first));
    EXPECT_EQ(transport->admissions.size(), 1u);
    EXPECT_EQ(store->phase(), ComposerUIPhase::idle());
}

TEST_F(ComposerSendTest, RetryAfter503RepeatsTheKeyAndAChangedDraftGetsANewOne)
{
    auto store = boundStore();
    store->updateDraft(u"draft"_s);
    transport->fake->offline = true;
    runTask(store->send());
    EXPECT_EQ(store->phase(), ComposerUIPhase::offline());
    EXPECT_EQ(store->footnote(), u"You're offline. Draft preserved - retry when connected."_s);
    EXPECT_EQ(store->draft(), u"draft"_s);
    const QString key = transport->admissions.back().key;
    EXPECT_EQ(key, u"composer-admit-s1-"_s + store->draftIdentity());
    // The echo is taken back, then the session is refreshed.
    EXPECT_EQ(*log,
              (Log{u"admitStarted"_s, u"echo:"_s + key, u"admit"_s, u"retract:"_s + key, u"get"_s, u"updated:idle"_s}));

    runTask(store->send());
    EXPECT_EQ(transport->admissions.back().key, key);
    EXPECT_EQ(store->phase(), ComposerUIPhase::offline());

    store->updateDraft(u"draft, changed"_s);
    transport->fake->offline = false;
    runTask(store->send());
    EXPECT_NE(transport->admissions.back().key, key);
    EXPECT_EQ(transport->admissions.back().key, transport->fake->lastIdempotencyKey);
    EXPECT_TRUE(transport->admissions.back().key.startsWith(u"composer-admit-s1-"_s));
    EXPECT_EQ(store->phase(), ComposerUIPhase::idle());
}

TEST_F(ComposerSendTest, SteeringInterruptsFirstAndSendsNoPromptWhenThatFails)
{
    transport->fake->session.lifecycleStatus = LifecycleStatusParent::busy;
    auto store = boundStore(runningStatus());
    store->updateDraft(u"turn left"_s);
    const QString identity = store->draftIdentity();
    runTask(store->send());
    const QString key = u"composer-admit-s1-"_s + identity;
    EXPECT_EQ(*log, (Log{u"admitStarted"_s, u"interrupt"_s, u"updated:busy"_s, u"echo:"_s + key, u"admit"_s, u"get"_s,
                         u"updated:busy"_s}));
    EXPECT_EQ(transport->interruptKeys, Log{u"composer-redirect-s1-"_s + identity});
    EXPECT_EQ(transport->fake->lastDelivery, ComposerDeliveryMode::steer);

    // Now the interrupt fails: no echo, no prompt, and the failure is shown.
    store->setSessionStatus(runningStatus());
    store->updateDraft(u"stop that"_s);
    log->clear();
    transport->failNext(u"interrupt"_s, apiError(409, u"Turn already ended"_s));
    runTask(store->send());
    EXPECT_EQ(*log, (Log{u"admitStarted"_s, u"interrupt"_s, u"get"_s, u"updated:busy"_s}));
    EXPECT_EQ(transport->admissions.size(), 1u);
    EXPECT_EQ(store->phase(), ComposerUIPhase::retryableError(u"Turn already ended"_s));
    EXPECT_EQ(store->footnote(), u"Turn already ended"_s);
    EXPECT_EQ(store->draft(), u"stop that"_s);
}

// A prompt whose answer is lost on the way back may have been admitted. A retry under its key must
// be that very request, or the service refuses it (or, once it has forgotten the key, admits the
// prompt a second time); and the delivery must not follow the session as our own send left it.
TEST_F(ComposerSendTest, ARetryRepeatsTheRequestItsKeyWentOutWith)
{
    const NetworkError cutOff(QNetworkReply::RemoteHostClosedError, u"Connection closed"_s);
    const VexlorAPIError keyRefused =
        apiError(409, u"Idempotency-Key reused for a different request"_s, u"service_unavailable"_s);
    struct Case {
        const char *name;
        LifecycleStatusParent before; // as the composer sees the session when the user sends
        LifecycleStatusParent after;  // as the refresh after the lost answer finds it
        ComposerDeliveryMode delivery;
        size_t interrupts;
    };
    const Case cases[] = {
        // The steer's interrupt left the session idle.
        {"steer", LifecycleStatusParent::busy, LifecycleStatusParent::idle, ComposerDeliveryMode::steer, 1},
        // The queued prompt runs now: steering it would stop it.
        {"queue", LifecycleStatusParent::idle, LifecycleStatusParent::busy, ComposerDeliveryMode::queue, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto signal = [](LifecycleStatusParent lifecycle) {
            return lifecycle == LifecycleStatusParent::busy ? ListSignal::running : ListSignal::old;
        };
        transport =
            std::make_shared<ScriptedComposerTransport>(composerSession(u"s1"_s, c.before, signal(c.before)), log);
        auto store = boundStore();
        ASSERT_EQ(store->sessionStatus()->isInterruptible, c.before == LifecycleStatusParent::busy);
        runTask(store->attachImage(QByteArray("shot"), u"shot.png"_s));
        store->updateDraft(u"Skip the docs step"_s);
        transport->fake->session.lifecycleStatus = c.after;
        transport->fake->session.listSignal = signal(c.after);
        transport->failNext(u"admit"_s, cutOff);
        runTask(store->send());
        EXPECT_EQ(store->footnote(), u"Connection closed"_s);
        ASSERT_EQ(store->sessionStatus()->isInterruptible, c.after == LifecycleStatusParent::busy);

        // Refused as a reuse of the key (a service that saw it otherwise): the user reads that the
        // message went, not how keys work, and keeps the draft.
        transport->failNext(u"admit"_s, keyRefused);
        runTask(store->send());
        EXPECT_EQ(store->footnote(), ComposerStore::textAlreadySent);
        EXPECT_EQ(store->phase(), ComposerUIPhase::retryableError(ComposerStore::textAlreadySent));
        EXPECT_EQ(store->draft(), u"Skip the docs step"_s);

        runTask(store->send());
        EXPECT_EQ(store->phase(), ComposerUIPhase::idle());
        EXPECT_TRUE(store->draft().isEmpty());
        ASSERT_EQ(transport->admissions.size(), 3u);
        const ScriptedComposerTransport::Admission &first = transport->admissions[0];
        EXPECT_EQ(first.delivery, c.delivery);
        ASSERT_TRUE(first.attachmentIds);
        EXPECT_EQ(first.attachmentIds->size(), 1u);
        for (size_t i = 1; i < 3; ++i) {
            const ScriptedComposerTransport::Admission &retry = transport->admissions[i];
            EXPECT_EQ(retry.key, first.key) << "attempt " << i + 1;
            EXPECT_EQ(retry.messageId, first.messageId) << "attempt " << i + 1;
            EXPECT_EQ(retry.delivery, first.delivery) << "attempt " << i + 1;
            EXPECT_EQ(retry.text, first.text) << "attempt " << i + 1;
            EXPECT_EQ(retry.attachmentIds, first.attachmentIds) << "attempt " << i + 1;
        }
        EXPECT_EQ(transport->interruptKeys.size(), c.interrupts) << "our own turn was interrupted";
        EXPECT_EQ(transport->uploads.size(), 1u);
    }
}

// The conversation learns that the draft's own request was admitted (its message id is the key)
// though the answer to the send was lost: the send is done, as after a success, and nothing goes
// out again. Another prompt's admission changes nothing.
TEST_F(ComposerSendTest, TheDraftsOwnPromptSeenAdmittedEndsTheSendAsSent)
{
    const NetworkError cutOff(QNetworkReply::RemoteHostClosedError, u"Connection closed"_s);
    auto store = boundStore();
    runTask(store->attachImage(QByteArray("shot"), u"shot.png"_s));
    store->updateDraft(u"Skip the docs step"_s);
    transport->failNext(u"admit"_s, cutOff);
    runTask(store->send());
    ASSERT_EQ(store->footnote(), u"Connection closed"_s);
    ASSERT_EQ(transport->admissions.size(), 1u);
    const QString key = transport->admissions[0].key;
    ASSERT_EQ(transport->admissions[0].messageId, key);

    store->noteAdmitted(u"composer-admit-s1-someone-else"_s);
    EXPECT_EQ(store->draft(), u"Skip the docs step"_s) << "another prompt's admission";
    EXPECT_EQ(store->footnote(), u"Connection closed"_s);

    store->noteAdmitted(key);
    EXPECT_TRUE(store->draft().isEmpty());
    EXPECT_FALSE(store->footnote()) << store->footnote().value_or(QString()).toStdString();
    EXPECT_EQ(store->phase(), ComposerUIPhase::idle());
    EXPECT_TRUE(store->pendingAttachments().empty()) << "the images went with the prompt";
    runTask(store->send());
    EXPECT_EQ(transport->admissions.size(), 1u) << "nothing goes out again";

    // Seen while the send is still on its way: the lost answer does not make it a failure.
    store->updateDraft(u"Then the tests"_s);
    transport->failNext(u"admit"_s, cutOff);
    transport->holdCalls(u"admit"_s);
    QCoro::Task<> sending = store->send();
    ASSERT_EQ(transport->heldCount(), 1u);
    store->noteAdmitted(transport->admissions.back().key);
    transport->stopHolding(u"admit"_s);
    transport->release();
    runTask(std::move(sending));
    EXPECT_TRUE(store->draft().isEmpty());
    EXPECT_FALSE(store->footnote()) << store->footnote().value_or(QString()).toStdString();
    EXPECT_EQ(store->phase(), ComposerUIPhase::idle());
    EXPECT_EQ(transport->admissions.size(), 2u);
}

// What the conversation's page says when a send's answer is lost, one outcome per round asked.
enum class Page { showsIt, lacksIt, unreadable, throws };

// Stands in for the conversation's page round: logs "page", and when the page shows the prompt of
// the last request (the service took it), says so by its message id, as the conversation does.
QCoro::Task<bool> pageRound(std::shared_ptr<std::deque<Page>> pages, std::shared_ptr<Log> log,
                            std::shared_ptr<ScriptedComposerTransport> transport, QPointer<ComposerStore> store)
{
    log->push_back(u"page"_s);
    if (pages->empty()) {
        ADD_FAILURE() << "a page round nobody expected";
        co_return false;
    }
    const Page page = pages->front();
    pages->pop_front();
    if (page == Page::throws)
        throw apiError(500, u"Page failed"_s);
    if (page == Page::showsIt && store && !transport->admissions.empty())
        store->noteAdmitted(*transport->admissions.back().messageId);
    co_return page != Page::unreadable;
}

// A prompt request whose answer is lost may still have been admitted: before the failure shows,
// the composer asks the conversation for one page. The prompt on it (by its message id, the send's
// key) makes the send delivered; a page without it lets the failure show and a retry go out; a page
// that cannot be read shows the failure too, and the next Send asks again before the prompt goes
// out a second time. A refusal of the service itself needs no asking.
TEST_F(ComposerSendTest, ALostAnswerAsksTheConversationsPageBeforeTheSendFails)
{
    const NetworkError cutOff(QNetworkReply::RemoteHostClosedError, u"Connection closed"_s);
    struct Case {
        const char *name;
        std::exception_ptr failure;
        std::vector<Page> pages; // the outcomes of the rounds asked, in order
        bool delivered;          // after the first Send
        // The second Send (of the draft, when it is still there): the requests and rounds by then.
        size_t admissionsAfterRetry;
        size_t roundsAfterRetry;
    };
    const std::vector<Case> cases{
        {"the page shows the prompt", std::make_exception_ptr(cutOff), {Page::showsIt}, true, 1, 1},
        {"the page lacks the prompt", std::make_exception_ptr(cutOff), {Page::lacksIt}, false, 2, 1},
        {"a gateway's 502, the page lacks it",
         std::make_exception_ptr(apiError(502, u"Bad gateway"_s)),
         {Page::lacksIt},
         false,
         2,
         1},
        {"the page cannot be read, then shows the prompt",
         std::make_exception_ptr(cutOff),
         {Page::unreadable, Page::showsIt},
         false,
         1,
         2},
        {"the page round fails, then shows the prompt",
         std::make_exception_ptr(cutOff),
         {Page::throws, Page::showsIt},
         false,
         1,
         2},
        {"the page cannot be read twice",
         std::make_exception_ptr(cutOff),
         {Page::unreadable, Page::unreadable},
         false,
         2,
         2},
        {"the service refuses the prompt", std::make_exception_ptr(apiError(422, u"Too long"_s)), {}, false, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        transport->admissions.clear();
        auto store = boundStore(runningStatus());
        auto pages = std::make_shared<std::deque<Page>>(c.pages.begin(), c.pages.end());
        store->setPageRound([pages, log = log, transport = transport, self = QPointer<ComposerStore>(store.get())] {
            return pageRound(pages, log, transport, self);
        });
        const QString draft = u"Skip the docs step"_s;
        store->updateDraft(draft);
        transport->failNext(u"admit"_s, c.failure);
        runTask(store->send());
        ASSERT_EQ(transport->admissions.size(), 1u);
        const QString key = transport->admissions[0].key;
        const auto rounds = [&] { return size_t(std::count(log->begin(), log->end(), u"page"_s)); };
        const bool retracted = std::find(log->begin(), log->end(), u"retract:"_s + key) != log->end();
        if (c.delivered) {
            EXPECT_TRUE(store->draft().isEmpty());
            EXPECT_FALSE(store->footnote()) << store->footnote().value_or(QString()).toStdString();
            EXPECT_EQ(store->phase(), ComposerUIPhase::idle());
            EXPECT_EQ(store->lastSentAnnouncement(), u"Message sent"_s);
            EXPECT_FALSE(retracted) << "the conversation keeps the prompt";
            EXPECT_FALSE(store->activeIdempotencyKey());
        } else {
            EXPECT_EQ(store->draft(), draft);
            EXPECT_EQ(store->footnote(), ComposerErrorText::sendFailure(c.failure).footnote);
            EXPECT_TRUE(retracted);
            // The failure shows only once the page has been asked.
            const auto page = std::find(log->begin(), log->end(), u"page"_s);
            if (!c.pages.empty()) {
                EXPECT_LT(page - log->begin(), std::find(log->begin(), log->end(), u"retract:"_s + key) - log->begin());
            }
        }
        EXPECT_EQ(rounds(), c.pages.empty() ? 0u : 1u);

        runTask(store->send());
        EXPECT_EQ(transport->admissions.size(), c.admissionsAfterRetry);
        for (const ScriptedComposerTransport::Admission &admission : transport->admissions)
            EXPECT_EQ(admission.key, key) << "a retry goes out under the same key";
        EXPECT_EQ(rounds(), c.roundsAfterRetry);
        EXPECT_TRUE(store->draft().isEmpty()) << "delivered, or sent again and answered";
        EXPECT_FALSE(store->footnote()) << store->footnote().value_or(QString()).toStdString();
        EXPECT_TRUE(pages->empty()) << "a round the composer never asked for";
    }
}

// A pill and an edit whose answers are lost count as sent once the page shows them.
TEST_F(ComposerSendTest, ALostPillOrEditAnswerFoundOnThePageIsSent)
{
    const NetworkError cutOff(QNetworkReply::RemoteHostClosedError, u"Connection closed"_s);
    for (const bool edit : {false, true}) {
        SCOPED_TRACE(edit ? "edit" : "pill");
        log->clear();
        transport->admissions.clear();
        auto store = boundStore();
        auto pages = std::make_shared<std::deque<Page>>(std::deque<Page>{Page::showsIt});
        store->setPageRound([pages, log = log, transport = transport, self = QPointer<ComposerStore>(store.get())] {
            return pageRound(pages, log, transport, self);
        });
        transport->failNext(u"admit"_s, cutOff);
        if (edit)
            runTask(store->resendEdit(u"e1"_s, u"m1"_s, u"Use the new API"_s));
        else
            runTask(store->sendSuggestion(u"Run the tests"_s));
        ASSERT_EQ(transport->admissions.size(), 1u);
        EXPECT_TRUE(pages->empty());
        EXPECT_FALSE(store->footnote()) << store->footnote().value_or(QString()).toStdString();
        EXPECT_EQ(store->phase(), ComposerUIPhase::idle());
        EXPECT_EQ(store->lastSentAnnouncement(), edit ? u"Message edited"_s : u"Message sent"_s);
        const QString key = transport->admissions[0].key;
        EXPECT_EQ(std::count(log->begin(), log->end(), u"retract:"_s + key), 0);
        EXPECT_EQ(std::count(log->begin(), log->end(), u"echo:"_s + key), 1) << "shown once";
    }
}

// What goes with the words changed after a failed send: that is a prompt of its own, under a key
// of its own, and its delivery fits the session as it is now.
TEST_F(ComposerSendTest, ImagesChangedAfterAFailedSendMakeANewRequest)
{
    auto store = boundStore();
    runTask(store->attachImage(QByteArray("one"), u"one.png"_s));
    store->updateDraft(u"See the screenshots"_s);
    transport->failNext(u"admit"_s, apiError(500, u"Prompt failed"_s));
    runTask(store->send());
    runTask(store->attachImage(QByteArray("two"), u"two.png"_s));
    transport->fake->session.lifecycleStatus = LifecycleStatusParent::busy;
    transport->fake->session.listSignal = ListSignal::running;
    runTask(store->refreshSession());
    runTask(store->send());
    ASSERT_EQ(transport->admissions.size(), 2u);
    EXPECT_NE(transport->admissions[1].key, transport->admissions[0].key);
    ASSERT_TRUE(transport->admissions[1].attachmentIds);
    EXPECT_EQ(transport->admissions[1].attachmentIds->size(), 2u);
    EXPECT_EQ(transport->admissions[1].delivery, ComposerDeliveryMode::steer);
    EXPECT_EQ(store->phase(), ComposerUIPhase::idle());
}

TEST_F(ComposerSendTest, TerminalSessionsAndClosedGatesRefuseBeforeAnyRequest)
{
    auto store = boundStore(terminalStatus());
    store->updateDraft(u"more"_s);
    runTask(store->send());
    EXPECT_EQ(store->footnote(), u"This session can't accept new prompts."_s);
    store->applyInteractionGate(ConversationInteractionGate::open);
    runTask(store->sendSuggestion(u"pill"_s));
    EXPECT_EQ(store->footnote(), u"This session can't accept new prompts."_s);

    auto gated = boundStore(terminalStatus());
    gated->applyInteractionGate(ConversationInteractionGate::awaitingQuestion);
    gated->updateDraft(u"more"_s);
    runTask(gated->send());
    runTask(gated->sendSuggestion(u"pill"_s));
    EXPECT_FALSE(gated->footnote()); // a closed gate returns silently first
    runTask(gated->resendEdit(u"e1"_s, std::nullopt, u"edited"_s));
    EXPECT_EQ(gated->footnote(), u"This session can't accept new prompts."_s);

    EXPECT_TRUE(log->empty());
    EXPECT_TRUE(transport->admissions.empty());
    EXPECT_EQ(store->phase(), ComposerUIPhase::idle());
}

TEST_F(ComposerSendTest, ImagesNeedAVisionModelBeforeAnythingIsSent)
{
    auto store = boundStore();
    runTask(store->attachImage(QByteArray("img"), u"a.jpg"_s));
    ASSERT_EQ(store->pendingAttachments().size(), 1u);
    runTask(store->selectModel(option(0))); // M1 takes no images
    EXPECT_EQ(store->footnote(), u"This model doesn’t support images. Remove attachments or pick a vision model."_s);
    EXPECT_EQ(store->pendingAttachments().size(), 1u);
    log->clear();
    store->updateDraft(u"look"_s);
    runTask(store->send());
    EXPECT_EQ(store->footnote(), u"This model doesn't support images. Choose another model or remove attachments."_s);
    EXPECT_EQ(store->phase(), ComposerUIPhase::idle());
    EXPECT_TRUE(log->empty());
    EXPECT_EQ(store->draft(), u"look"_s);
}

TEST_F(ComposerSendTest, StartModeCreatesOnceSwitchesToTheChosenModelAndOpensTheSession)
{
    auto store = startStore();
    runTask(store->selectModel(option(1), u"fast"_s)); // remembered: no session yet
    EXPECT_TRUE(transport->switches.empty());
    EXPECT_EQ(store->currentModel(), (ModelRef{u"m2"_s, u"vexlor"_s, u"fast"_s}));
    EXPECT_EQ(store->currentModelDisplayName(), u"M2"_s);
    EXPECT_EQ(store->lastModelAnnouncement(), u"Model M2"_s);

    store->updateDraft(u"build it"_s);
    const QString identity = store->draftIdentity();
    transport->failNext(u"admit"_s, apiError(500, u"Try again"_s));
    runTask(store->send());
    const QString key = u"composer-admit-new-"_s + identity;
    EXPECT_EQ(*log,
              (Log{u"admitStarted"_s, u"create:composer-create-"_s + identity, u"updated:busy"_s, u"switch"_s,
                   u"updated:busy"_s, u"echo:"_s + key, u"admit"_s, u"retract:"_s + key, u"get"_s, u"updated:idle"_s}));
    ASSERT_EQ(transport->switches.size(), 1u);
    EXPECT_EQ(transport->switches[0].first, (ModelRef{u"m2"_s, u"vexlor"_s, u"fast"_s}));
    EXPECT_EQ(transport->switches[0].second, u"composer-start-switch-new"_s);
    EXPECT_FALSE(store->pendingStartModel());
    EXPECT_EQ(store->sessionId(), u"new"_s);
    EXPECT_EQ(store->phase(), ComposerUIPhase::retryableError(u"Try again"_s));

    // The retry continues with the created session: no second creation, no second switch.
    log->clear();
    runTask(store->send());
    EXPECT_EQ(*log,
              (Log{u"admitStarted"_s, u"echo:"_s + key, u"admit"_s, u"get"_s, u"updated:busy"_s, u"started:new"_s}));
    EXPECT_EQ(transport->switches.size(), 1u);
    EXPECT_EQ(transport->admissions.back().key, key);
    EXPECT_EQ(store->lastSentAnnouncement(), u"Message sent"_s);
}

TEST_F(ComposerSendTest, StartModeSkipsTheSwitchForTheSameModelWhateverTheVariant)
{
    auto store = startStore();
    runTask(store->selectModel(option(0), u"other"_s));
    store->updateDraft(u"go"_s);
    runTask(store->send());
    EXPECT_TRUE(transport->switches.empty());
    EXPECT_FALSE(store->pendingStartModel());
    EXPECT_EQ(log->back(), u"started:new"_s);
}

TEST_F(ComposerSendTest, StartModeCreationFailures)
{
    auto failure = std::make_shared<std::exception_ptr>(std::make_exception_ptr(StartComposerError::needsLocalSetup()));
    auto store = startStore(failure);
    store->updateDraft(u"go"_s);
    runTask(store->send());
    EXPECT_EQ(store->phase(), ComposerUIPhase::idle());
    EXPECT_FALSE(store->sessionStatus());
    EXPECT_EQ(store->footnote(), u"Choose a local folder or attach a GitHub repository for This Computer."_s);
    EXPECT_EQ(log->back(), u"localSetup"_s);
    EXPECT_EQ(transport->getCalls, 0);

    *failure = std::make_exception_ptr(StartComposerError::needsWorkspace());
    runTask(store->send());
    EXPECT_EQ(store->phase(), ComposerUIPhase::retryableError(u"Choose a project to start."_s));
    EXPECT_EQ(store->footnote(), u"Choose a project to start."_s);
    EXPECT_FALSE(store->sessionStatus());
    EXPECT_TRUE(store->sessionId().isEmpty());

    *failure = std::make_exception_ptr(apiError(503, u"Down"_s));
    store->updateDraft(u"go!"_s);
    runTask(store->send());
    EXPECT_EQ(store->phase(), ComposerUIPhase::offline());
    EXPECT_FALSE(store->sessionStatus());

    // Without a creation hook the store cannot start anything.
    ComposerStore orphan(transport);
    orphan.updateDraft(u"go"_s);
    runTask(orphan.send());
    EXPECT_EQ(orphan.phase(), ComposerUIPhase::retryableError(u"Can't start a session here."_s));
    EXPECT_EQ(orphan.footnote(), u"Can't start a session here."_s);
    EXPECT_FALSE(orphan.sessionStatus());
    EXPECT_TRUE(transport->admissions.empty());
}

TEST_F(ComposerSendTest, ImagesUploadOncePerPassAndStayPendingWhenOneFails)
{
    auto store = startStore();
    runTask(store->selectModel(option(1)));
    runTask(store->attachImage(QByteArray("one"), u"one.png"_s));
    runTask(store->attachImage(QByteArray("two"), u"two.png"_s));
    const auto local = store->pendingAttachments();
    store->updateDraft(u"see"_s);

    // The second upload fails: the first one's result is not kept, both stay local.
    transport->passNext(u"upload"_s);
    transport->failNext(u"upload"_s, apiError(500, u"Upload failed"_s));
    runTask(store->send());
    EXPECT_EQ(store->pendingAttachments(), local);
    EXPECT_EQ(store->phase(), ComposerUIPhase::retryableError(u"Upload failed"_s));
    ASSERT_EQ(transport->uploads.size(), 2u);
    EXPECT_TRUE(transport->admissions.empty());

    // The retry uploads both again under new keys; then the prompt fails.
    transport->failNext(u"admit"_s, apiError(500, u"Prompt failed"_s));
    runTask(store->send());
    ASSERT_EQ(transport->uploads.size(), 4u);
    EXPECT_EQ(transport->uploads[2].data, QByteArray("one"));
    EXPECT_EQ(transport->uploads[3].data, QByteArray("two"));
    EXPECT_EQ(transport->uploads[2].fileName, u"one.jpg"_s);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_NE(transport->uploads[i].key, transport->uploads[i + 2].key);
    ASSERT_EQ(store->pendingAttachments().size(), 2u);
    const Log serverIds{store->pendingAttachments()[0].id, store->pendingAttachments()[1].id};
    EXPECT_EQ(serverIds, (Log{u"att-2"_s, u"att-3"_s}));
    EXPECT_FALSE(store->pendingAttachments()[0].pendingUpload);
    EXPECT_EQ(store->pendingAttachments()[0].previewJPEG, QByteArray("one"));

    // The next retry sends the server ids without uploading again, and then the images are gone.
    runTask(store->send());
    EXPECT_EQ(transport->uploads.size(), 4u);
    EXPECT_EQ(transport->admissions.back().attachmentIds, serverIds);
    EXPECT_TRUE(store->pendingAttachments().empty());
    EXPECT_EQ(store->phase(), ComposerUIPhase::idle());
}

TEST_F(ComposerSendTest, SuggestionPillLeavesTheDraftAndImagesAlone)
{
    auto store = boundStore();
    runTask(store->attachImage(QByteArray("img"), u"a.jpg"_s));
    store->updateDraft(u"my draft"_s);
    const QString identity = store->draftIdentity();
    log->clear();
    runTask(store->sendSuggestion(u"  Run the tests  "_s));

    ASSERT_EQ(transport->admissions.size(), 1u);
    const auto &admission = transport->admissions[0];
    EXPECT_EQ(admission.text, u"Run the tests"_s);
    EXPECT_FALSE(admission.attachmentIds);
    EXPECT_TRUE(admission.key.startsWith(u"composer-pill-s1-"_s));
    EXPECT_EQ(admission.key.size(), QString(u"composer-pill-s1-"_s).size() + 36);
    EXPECT_EQ(*log, (Log{u"admitStarted"_s, u"echo:"_s + admission.key, u"admit"_s, u"get"_s, u"updated:busy"_s}));
    EXPECT_EQ(store->draft(), u"my draft"_s);
    EXPECT_EQ(store->draftIdentity(), identity);
    EXPECT_EQ(store->pendingAttachments().size(), 1u);
    EXPECT_TRUE(store->suppressExpandAfterSend());
    EXPECT_EQ(store->lastSentAnnouncement(), u"Message sent"_s);
}

TEST_F(ComposerSendTest, EditsAreEchoedOnlyOnceAdmitted)
{
    auto store = boundStore();
    runTask(store->resendEdit(u"entry-1"_s, u"msg-1"_s, u" better words "_s));
    ASSERT_EQ(transport->admissions.size(), 1u);
    QString key = transport->admissions[0].key;
    EXPECT_TRUE(key.startsWith(u"composer-edit-s1-"_s));
    EXPECT_EQ(transport->admissions[0].text, u"better words"_s);
    EXPECT_EQ(transport->admissions[0].editFromMessageId, u"msg-1"_s);
    EXPECT_FALSE(transport->admissions[0].editFromItemId);
    EXPECT_FALSE(transport->admissions[0].attachmentIds);
    EXPECT_EQ(*log, (Log{u"admitStarted"_s, u"admit"_s, u"echo:"_s + key, u"get"_s, u"updated:busy"_s}));
    EXPECT_EQ(store->lastSentAnnouncement(), u"Message edited"_s);

    // Without a message id the entry id names it; a failed edit has no echo to take back.
    log->clear();
    transport->failNext(u"admit"_s, apiError(500, u"No"_s));
    runTask(store->resendEdit(u"entry-2"_s, std::nullopt, u"again"_s));
    EXPECT_EQ(transport->admissions[1].editFromItemId, u"entry-2"_s);
    EXPECT_FALSE(transport->admissions[1].editFromMessageId);
    // The session now runs, so the edit steers: it interrupts first.
    EXPECT_EQ(*log,
              (Log{u"admitStarted"_s, u"interrupt"_s, u"updated:busy"_s, u"admit"_s, u"get"_s, u"updated:idle"_s}));
    EXPECT_EQ(store->phase(), ComposerUIPhase::retryableError(u"No"_s));
}

// Text typed while a send is on its way is a new draft: it survives the send's success.
TEST_F(ComposerSendTest, TextTypedDuringASendIsKept)
{
    auto store = boundStore();
    store->updateDraft(u"first"_s);
    transport->holdCalls(u"admit"_s);
    auto sending = store->send();
    store->updateDraft(u"first, and more"_s);
    const QString typedIdentity = store->draftIdentity();
    transport->release();
    runTask(std::move(sending));
    EXPECT_EQ(store->phase(), ComposerUIPhase::idle());
    EXPECT_EQ(store->lastSentAnnouncement(), u"Message sent"_s);
    EXPECT_EQ(store->draft(), u"first, and more"_s);
    EXPECT_FALSE(store->activeIdempotencyKey());

    // Typed before the prompt key was made: that key belongs to the sent prompt, and the newer
    // draft must not reuse it, or the service would take it for a repeat.
    transport->stopHolding(u"admit"_s);
    transport->fake->session.lifecycleStatus = LifecycleStatusParent::busy;
    store->setSessionStatus(runningStatus());
    store->updateDraft(u"steer one"_s);
    transport->holdCalls(u"interrupt"_s);
    auto steering = store->send();
    store->updateDraft(u"steer two"_s);
    transport->release();
    runTask(std::move(steering));
    const QString sentKey = transport->admissions.back().key;
    EXPECT_EQ(transport->admissions.back().text, u"steer one"_s);
    EXPECT_EQ(store->draft(), u"steer two"_s);
    transport->stopHolding(u"interrupt"_s);
    runTask(store->send());
    EXPECT_EQ(transport->admissions.back().text, u"steer two"_s);
    EXPECT_NE(transport->admissions.back().key, sentKey);
    EXPECT_TRUE(store->draft().isEmpty());
    EXPECT_NE(store->draftIdentity(), typedIdentity);
}

// Once the prompt is admitted the send has succeeded, whatever the refresh after it does.
TEST_F(ComposerSendTest, FailedRefreshAfterAdmissionIsStillASuccess)
{
    auto store = boundStore();
    store->updateDraft(u"hello"_s);
    transport->failNext(u"get"_s, apiError(503, u"Service unavailable"_s));
    runTask(store->send());
    EXPECT_EQ(store->phase(), ComposerUIPhase::idle());
    EXPECT_EQ(store->lastSentAnnouncement(), u"Message sent"_s);
    EXPECT_TRUE(store->draft().isEmpty());
    EXPECT_EQ(store->footnote(), u"Service unavailable"_s);
    EXPECT_EQ(store->sessionStatus()->label, u"Running"_s);

    auto start = startStore();
    start->updateDraft(u"hello"_s);
    transport->failNext(u"get"_s, apiError(500, u"Refresh failed"_s));
    runTask(start->send());
    EXPECT_EQ(start->phase(), ComposerUIPhase::idle());
    EXPECT_EQ(start->lastSentAnnouncement(), u"Message sent"_s);
    EXPECT_EQ(start->footnote(), u"Refresh failed"_s);
    EXPECT_EQ(log->back(), u"started:new"_s);
}

TEST_F(ComposerSendTest, FailureKeepsTheOptimisticStatusWhenTheRefreshFailsToo)
{
    auto store = boundStore();
    store->updateDraft(u"hello"_s);
    transport->failNext(u"admit"_s, apiError(500, u"Admit failed"_s));
    transport->failNext(u"get"_s, apiError(500, u"Refresh failed"_s));
    runTask(store->send());
    EXPECT_EQ(store->phase(), ComposerUIPhase::retryableError(u"Admit failed"_s));
    EXPECT_EQ(store->footnote(), u"Refresh failed"_s);
    EXPECT_EQ(store->sessionStatus()->label, u"Running"_s);
    EXPECT_EQ(store->draft(), u"hello"_s);
}

TEST_F(ComposerSendTest, StoreDestroyedMidSendIsLeftAlone)
{
    auto store = boundStore();
    store->updateDraft(u"bye"_s);
    transport->holdCalls(u"admit"_s);
    auto sending = store->send();
    const Log before = *log;
    const int gets = transport->getCalls;
    store.reset();
    transport->release();
    runTask(std::move(sending));
    // No hook ran and no refresh was made for the vanished store.
    EXPECT_EQ(*log, before);
    EXPECT_EQ(transport->getCalls, gets);
}

TEST_F(ComposerSendTest, StopSendsOneKeyPerSession)
{
    transport->fake->session.lifecycleStatus = LifecycleStatusParent::busy;
    auto store = boundStore(runningStatus());
    runTask(store->stop());
    EXPECT_EQ(store->phase(), ComposerUIPhase::idle());
    EXPECT_EQ(store->sessionStatus(), SessionStatusPresentation(transport->fake->session));
    EXPECT_EQ(transport->fake->session.lifecycleStatus, LifecycleStatusParent::idle);
    runTask(store->stop());
    EXPECT_EQ(transport->interruptKeys, (Log{u"composer-stop-s1"_s, u"composer-stop-s1"_s}));

    // A 503 here is a failed stop, not the offline phase.
    transport->failNext(u"interrupt"_s, apiError(503, u"Unavailable"_s));
    runTask(store->stop());
    EXPECT_EQ(store->phase(), ComposerUIPhase::retryableError(u"Unavailable"_s));
    EXPECT_EQ(store->footnote(), u"Unavailable"_s);
}

TEST_F(ComposerSendTest, ModelSwitchKeysIgnoreTheVariant)
{
    auto store = boundStore();
    runTask(store->selectModel(option(1)));
    runTask(store->selectModel(option(1)));
    runTask(store->selectModel(option(1), u"fast"_s));
    ASSERT_EQ(transport->switches.size(), 3u);
    for (const auto &[model, key] : transport->switches)
        EXPECT_EQ(key, u"composer-switch-s1-vexlor:m2"_s);
    EXPECT_EQ(transport->switches[2].first.variant, u"fast"_s);
    EXPECT_EQ(store->currentModel(), (ModelRef{u"m2"_s, u"vexlor"_s, u"fast"_s}));
    EXPECT_EQ(store->currentModelDisplayName(), u"M2"_s);
    EXPECT_EQ(store->lastModelAnnouncement(), u"Model M2"_s);

    // A refused switch shows its text and changes nothing else.
    transport->fake->failSwitchWith = std::make_exception_ptr(apiError(409, u"Model unavailable"_s));
    runTask(store->selectModel(option(0)));
    EXPECT_EQ(store->footnote(), u"Model unavailable"_s);
    EXPECT_EQ(store->currentModel()->modelID, u"m2"_s);
    EXPECT_EQ(store->lastModelAnnouncement(), u"Model M2"_s);
    EXPECT_EQ(store->phase(), ComposerUIPhase::idle());
}

TEST_F(ComposerSendTest, StartModeModelWithoutImagesStopsTheSendAtTheImageCheck)
{
    auto store = startStore();
    runTask(store->selectModel(option(1)));
    runTask(store->attachImage(QByteArray("img"), u"a.jpg"_s));
    runTask(store->selectModel(option(0)));
    EXPECT_FALSE(store->footnote());
    store->updateDraft(u"look"_s);
    runTask(store->send());
    EXPECT_EQ(store->footnote(), u"This model doesn't support images. Choose another model or remove attachments."_s);
    EXPECT_TRUE(log->empty());
}

} // namespace

} // namespace composer_send_test
