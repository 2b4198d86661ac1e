// Every action a user can press that sends a request with an idempotency key, pressed twice, the
// second time while the first press's request is still held at a control plane on this machine.
// Each action keeps its own rule for repeated presses:
// - guarded: the store refuses the second press while the first runs, at once: one request;
// - turned into nothing: the store takes the second press and makes nothing of it: one request;
// - in turn: the second press waits for the first, then goes under a key of its own;
// - same key: every press goes under the action's one key, and the service carries it out once;
// - one each: every press asks for a thing of its own, under a key of its own.
// A key is never lent to a second press while the first is on its way: only an attempt that ended
// without an answer is repeated under its key (RetriedCreateTest shows that road).
//
// Each action is pressed through the store its control calls, made over the app's own live
// services and transports (the ones the composition root hands its screens). Requests with a key
// that no press makes are left out: the runner's claim, image upload and subagent launch are keyed
// by the agent's tool call, and the GitHub authorization requests carry no key.

#include "tests/e2e/LiveAppRig.h"
#include "tests/support/RunTask.h"

#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/fixtures/ManualBusyTicker.h"
#include "VexlorOS/fixtures/RecordingSystemBrowserHandoff.h"
#include "VexlorOS/inbox/AgentsInboxStore.h"
#include "VexlorOS/inbox/AutomationsStore.h"
#include "VexlorOS/inbox/SessionStartCoordinator.h"
#include "VexlorOS/inbox/SubagentsStore.h"
#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/projects/AddRepoStore.h"
#include "VexlorOS/projects/GeneratedSettingsService.h"
#include "VexlorOS/projects/NotifPrefsStore.h"
#include "VexlorOS/projects/ProjectSettingsStore.h"
#include "VexlorOS/projects/SettingsStore.h"
#include "VexlorOS/projects/WorkspacesFeature.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/sessions/ComposerStore.h"
#include "VexlorOS/sessions/ContextStore.h"
#include "VexlorOS/sessions/ConversationStore.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace keyed_actions_test {

namespace {

Q_LOGGING_CATEGORY(lcKeyedActions, "vexlor.test.keyedActions", QtWarningMsg)

const QString projectId = u"ws_keys"_s;
const QString sessionId = u"ses_keys"_s;
const QString automationId = u"auto_keys"_s;
const QString subagentId = u"sub_keys"_s;

enum class Rule { guarded, turnedIntoNothing, inTurn, sameKey, oneEach };

const char *nameOf(Rule rule)
{
    switch (rule) {
    case Rule::guarded:
        return "guarded";
    case Rule::turnedIntoNothing:
        return "turned into nothing";
    case Rule::inTurn:
        return "in turn";
    case Rule::sameKey:
        return "same key";
    case Rule::oneEach:
        return "one each";
    }
    return "?";
}

template <class T> ScriptedResponse answer(int status, const T &value)
{
    return ScriptedResponse::json(status, encodeJSON(value).toStdString());
}

Subagent subagent(LifecycleStatusChild lifecycle)
{
    Subagent found;
    found.id = subagentId;
    found.parentSessionId = sessionId;
    found.workspaceId = projectId;
    found.lifecycleStatus = lifecycle;
    found.mode = SubagentMode::readOnly;
    found.title = u"Look around"_s;
    found.createdAt = found.updatedAt = ControlPlaneData::timestamp(70);
    return found;
}

void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Keys"_s));
    controlPlane.putWorkspace(workspace(u"ws_keys_old"_s, u"Keys old"_s));
    controlPlane.putWorkspace(workspace(u"ws_keys_gone"_s, u"Keys gone"_s));
    controlPlane.putSession(session(sessionId, projectId, u"Press twice"_s));
    controlPlane.putSession(session(u"ses_keys_old"_s, projectId, u"Old session"_s));
    Automation automation;
    automation.id = automationId;
    automation.workspaceId = projectId;
    automation.name = u"Nightly"_s;
    automation.prompt = u"Check the build"_s;
    automation.cron = u"0 9 * * 1-5"_s;
    automation.timezone = u"UTC"_s;
    automation.enabled = true;
    automation.createdAt = automation.updatedAt = timestamp(0);
    controlPlane.putAutomation(automation);
    Capabilities capabilities;
    capabilities.version = u"1"_s;
    capabilities.features = {u"vexlor.oauth.v2"_s, u"ask_question.v2"_s, u"chat_secrets.v2"_s};
    controlPlane.setCapabilities(capabilities);

    // What this control plane does not serve by itself.
    controlPlane.route("models.list", [](const ControlPlaneRequest &) {
        CatalogList catalog;
        for (const auto &[id, name] : {std::pair(u"model-a"_s, u"Model A"_s), std::pair(u"model-b"_s, u"Model B"_s)}) {
            CatalogEntry entry;
            entry.available = entry.selectable = true;
            entry.displayName = name;
            entry.modelID = id;
            entry.providerID = u"vexlor"_s;
            entry.capabilities = JSONObject{{u"vision"_s, JSONValue(true)}};
            catalog.data.push_back(entry);
        }
        return answer(200, catalog);
    });
    controlPlane.route("notificationPreferences.put", [](const ControlPlaneRequest &request) {
        // Stored as sent.
        NotificationPreferences stored = decodeJSON<NotificationPreferences>(
            QByteArrayView(request.raw.body.data(), qsizetype(request.raw.body.size())));
        stored.updatedAt = ControlPlaneData::timestamp(90);
        return answer(200, stored);
    });
    controlPlane.route("oauth.vexlor.begin", [](const ControlPlaneRequest &request) {
        // A new sign-in per request: its state names it.
        VexlorOAuthBeginResponse begun;
        begun.state = QString::fromStdString("state-" + request.idempotencyKey());
        begun.authorizationUrl = u"https://vexlor.example/authorize"_s;
        return answer(200, begun);
    });
    // A running subagent, which can be cancelled (the retry below makes it a failed one).
    controlPlane.route("subagent.get", [](const ControlPlaneRequest &) {
        return answer(200, subagent(LifecycleStatusChild::running));
    });
    controlPlane.route("subagent.transcript.get",
                       [](const ControlPlaneRequest &) { return answer(200, TranscriptPage{}); });
    controlPlane.route("subagent.cancel", [](const ControlPlaneRequest &) {
        return answer(200, subagent(LifecycleStatusChild::cancelled));
    });
    controlPlane.route("subagent.retry", [](const ControlPlaneRequest &) {
        return answer(200, subagent(LifecycleStatusChild::running));
    });
}

// A press: what the action's control starts.
using Press = std::function<QCoro::Task<>()>;

template <class T> QCoro::Task<> ignoringResult(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // The outcome of a press is the store's to show; here only its requests count.
    }
}

struct Action {
    const char *name;      // what the user does
    std::string operation; // the request it sends
    Rule rule;
    // Makes what the action needs over the app's live services; returns its press.
    std::function<Press()> arrange;
};

class KeyedActions : public LiveAppTest {
protected:
    KeyedActions() : LiveAppTest(&seed) {}
    void SetUp() override
    {
        LiveAppTest::SetUp();
        ASSERT_TRUE(eventually([&] { return root()->workspacesStore()->rows().size() == 3; }));
    }

    void TearDown() override
    {
        // What the actions made goes before the app: their requests end while its network does.
        m_kept.clear();
        LiveAppTest::TearDown();
    }

    FeatureCompositionRoot *root() const { return app->environment()->composition(); }

    // Keeps what an action made until the test ends.
    template <class T> T *keep(std::unique_ptr<T> made)
    {
        T *kept = made.get();
        m_kept.push_back(std::shared_ptr<T>(std::move(made)));
        return kept;
    }

    struct Started {
        std::shared_ptr<bool> done = std::make_shared<bool>(false);
    };
    static Started start(const Press &press)
    {
        Started started;
        auto run = [](QCoro::Task<> task, std::shared_ptr<bool> done) -> QCoro::Task<> {
            co_await ignoringResult(std::move(task));
            *done = true;
        };
        startDetached(run(press(), started.done), lcKeyedActions(), "a press");
        return started;
    }

    // Presses the action twice, the second time while the first press's request is held; then
    // checks what reached the control plane against the action's rule.
    void pressTwice(const Action &action)
    {
        SCOPED_TRACE(std::string(action.name) + " (" + action.operation + ", " + nameOf(action.rule) + ")");
        const Press press = action.arrange();
        ASSERT_TRUE(press);
        const size_t before = controlPlane.count(action.operation);
        const std::shared_ptr<Latch> held = controlPlane.holdNext(action.operation);
        const Started first = start(press);
        const bool firstSent = eventually([&] { return controlPlane.count(action.operation) == before + 1; });
        if (!firstSent) {
            held->open();
            FAIL() << "the first press sent no " << action.operation;
        }
        const Started second = start(press);
        bool secondInTime = true;
        switch (action.rule) {
        case Rule::guarded:
        case Rule::inTurn:
            // Taken at once (refused, or left for the first to send), while the first is still held:
            // a request of its own would keep it waiting for its answer.
            secondInTime = eventually([&] { return *second.done; });
            break;
        case Rule::sameKey:
        case Rule::oneEach:
            secondInTime = eventually([&] { return controlPlane.count(action.operation) == before + 2; });
            break;
        case Rule::turnedIntoNothing:
            // It may wait for the first (a start waits for the create on its way) or end at once.
            break;
        }
        const size_t whileHeld = controlPlane.count(action.operation) - before;
        held->open();
        ASSERT_TRUE(secondInTime) << "the second press did not act as its rule says while the first was held";
        ASSERT_TRUE(eventually([&] { return *first.done && *second.done; })) << "a press never ended";

        const std::vector<ControlPlaneRequest> all = controlPlane.requests(action.operation);
        const std::vector<ControlPlaneRequest> sent(all.begin() + qsizetype(before), all.end());
        for (const ControlPlaneRequest &request : sent)
            EXPECT_FALSE(request.idempotencyKey().empty()) << "a request without its key";
        switch (action.rule) {
        case Rule::guarded:
        case Rule::turnedIntoNothing:
            EXPECT_EQ(sent.size(), 1u) << "the second press sent a request of its own";
            break;
        case Rule::inTurn:
            ASSERT_EQ(sent.size(), 2u);
            EXPECT_EQ(whileHeld, 1u) << "the second press did not wait for the first";
            EXPECT_NE(sent[0].idempotencyKey(), sent[1].idempotencyKey());
            break;
        case Rule::sameKey:
            ASSERT_EQ(sent.size(), 2u);
            EXPECT_EQ(sent[0].idempotencyKey(), sent[1].idempotencyKey());
            break;
        case Rule::oneEach:
            ASSERT_EQ(sent.size(), 2u);
            EXPECT_NE(sent[0].idempotencyKey(), sent[1].idempotencyKey())
                << "the second press went out under the key of the one in flight";
            break;
        }
    }

    // The stores a conversation screen holds, over the app's transports.
    ConversationStore *conversation()
    {
        if (!m_conversation) {
            m_conversation = keep(std::make_unique<ConversationStore>(sessionId, root()->conversationTransport(),
                                                                      std::make_shared<ManualBusyTicker>()));
            runTask(m_conversation->load(ConversationLoadTrigger::initial));
        }
        return m_conversation;
    }
    ComposerStore *composer()
    {
        if (!m_composer) {
            m_composer = keep(std::make_unique<ComposerStore>(sessionId, root()->composerTransport()));
            runTask(m_composer->onAppear());
        }
        return m_composer;
    }
    AutomationsStore *automations()
    {
        if (!m_automations) {
            m_automations = keep(std::make_unique<AutomationsStore>(projectId, root()->automationsService()));
            runTask(m_automations->load());
        }
        return m_automations;
    }
    AutomationListItem automation() { return automations()->items().front(); }

private:
    std::vector<std::shared_ptr<QObject>> m_kept;
    ConversationStore *m_conversation = nullptr;
    ComposerStore *m_composer = nullptr;
    AutomationsStore *m_automations = nullptr;
};

} // namespace

TEST_F(KeyedActions, EveryKeyedActionKeepsItsRuleForAPressWhileTheFirstIsOnItsWay)
{
    WorkspacesStore *projects = root()->workspacesStore();
    AddRepoStore *addRepo = root()->addRepoStore();
    const auto settingsService = std::make_shared<GeneratedSettingsService>(root()->api());
    const auto browser = std::make_shared<RecordingSystemBrowserHandoff>();

    const std::vector<Action> actions = {
        // ---- projects ----
        {"Create project", "workspace.create", Rule::oneEach,
         [&]() -> Press {
             return [projects]() {
                 projects->setCreateDisplayName(u"Pressed twice"_s);
                 return ignoringResult(projects->create());
             };
         }},
        {"Add a Project: Create project", "workspace.create", Rule::oneEach,
         [&]() -> Press {
             root()->workspaces().prepareAddRepo();
             addRepo->setBlankName(u"Blank twice"_s);
             return [addRepo]() { return addRepo->createBlankProject(); };
         }},
        {"Add a Project: connect a repository", "github.connect", Rule::oneEach,
         [&]() -> Press { return [addRepo]() { return addRepo->attachRepository(u"repo_keys"_s); }; }},
        {"Attach a repository to a project", "workspace.attach", Rule::oneEach,
         [&]() -> Press {
             root()->workspaces().prepareAttachRepo(projectId, std::nullopt);
             return [addRepo]() { return addRepo->attachRepository(u"repo_keys"_s); };
         }},
        {"First prompt from the project list", "session.create", Rule::oneEach,
         [&]() -> Press {
             root()->workspaces().prepareAddRepo();
             return [projects]() { return ignoringResult(projects->createFirstSession(projectId)); };
         }},
        {"Archive project (sidebar, project list)", "workspace.delete", Rule::turnedIntoNothing,
         [&]() -> Press { return [projects]() { return ignoringResult(projects->archive(u"ws_keys_old"_s)); }; }},
        {"Archive project (project settings)", "workspace.delete", Rule::turnedIntoNothing,
         [&]() -> Press {
             ProjectSettingsStore *store = keep(std::unique_ptr<ProjectSettingsStore>(
                 root()->workspaces().makeProjectSettingsStore(u"ws_keys_gone"_s, u"Keys gone"_s)));
             return [store]() { return store->archive(); };
         }},
        // ---- settings ----
        {"Notification switch", "notificationPreferences.put", Rule::inTurn,
         [&]() -> Press {
             NotifPrefsStore *store = root()->settings().notifPrefsStore();
             return [store]() {
                 store->setSessionsEnabled(!store->sessionsEnabled());
                 return store->save();
             };
         }},
        {"Sign in with Vexlor", "oauth.vexlor.begin", Rule::oneEach,
         [&]() -> Press {
             auto *store = keep(std::make_unique<SettingsStore>(settingsService, LiveApp::testCredentials(), browser));
             runTask(store->refreshCapabilities());
             return [store]() { return store->signInWithVexlor(); };
         }},
        {"Sign-in link from the browser", "oauth.vexlor.callback", Rule::turnedIntoNothing,
         [&]() -> Press {
             auto *store = keep(std::make_unique<SettingsStore>(settingsService, LiveApp::testCredentials(), browser));
             runTask(store->refreshCapabilities());
             runTask(store->signInWithVexlor());
             const QString state = store->pendingVexlorOAuthState().value_or(QString());
             EXPECT_FALSE(state.isEmpty()) << "no sign-in under way";
             return [store, state]() { return store->completeVexlorOAuth(state, u"code-1"_s, std::nullopt); };
         }},
        // ---- sessions in the sidebar, the inbox and the start pane ----
        {"New session in a project", "session.create", Rule::turnedIntoNothing,
         [&]() -> Press {
             AgentsInboxStore *inbox = keep(root()->sessionStarter()->makeInboxStore(AgentsInboxScope::allRepos()));
             runTask(inbox->load(AgentsInboxLoadTrigger::initial));
             return [inbox]() { return inbox->createSession(u"ws_keys_new"_s); };
         }},
        {"First prompt from the start pane", "session.create", Rule::turnedIntoNothing,
         [&]() -> Press {
             AgentsInboxStore *inbox = keep(root()->sessionStarter()->makeInboxStore(AgentsInboxScope::allRepos()));
             runTask(inbox->load(AgentsInboxLoadTrigger::initial));
             return [inbox]() { return ignoringResult(inbox->startFromComposer(u"ws_keys_start"_s)); };
         }},
        {"Archive session (sidebar, inbox)", "session.delete", Rule::sameKey,
         [&]() -> Press {
             AgentsInboxStore *inbox = keep(root()->sessionStarter()->makeInboxStore(AgentsInboxScope::allRepos()));
             return [inbox]() { return inbox->archiveSession(u"ses_keys_old"_s); };
         }},
        {"Stop session (inbox)", "session.interrupt", Rule::sameKey,
         [&]() -> Press {
             AgentsInboxStore *inbox = keep(root()->sessionStarter()->makeInboxStore(AgentsInboxScope::allRepos()));
             return [inbox]() { return inbox->interruptSession(sessionId); };
         }},
        // ---- the conversation ----
        {"Stop (conversation)", "session.interrupt", Rule::sameKey,
         [&]() -> Press { return [store = conversation()]() { return store->interrupt(); }; }},
        {"Answer a question", "session.question.answer", Rule::sameKey,
         [&]() -> Press {
             return [store = conversation()]() {
                 return ignoringResult(store->answerQuestion(u"q_item"_s, u"q1"_s, {u"main"_s}));
             };
         }},
        {"Submit secrets", "session.secrets.submit", Rule::sameKey,
         [&]() -> Press {
             return [store = conversation()]() {
                 return ignoringResult(store->submitSecrets(u"s_item"_s, u"f1"_s, {{u"TOKEN"_s, u"x"_s}}));
             };
         }},
        {"Archive (conversation)", "session.delete", Rule::turnedIntoNothing,
         [&]() -> Press { return [store = conversation()]() { return store->archive(); }; }},
        // ---- the composer ----
        {"Send", "session.prompt", Rule::guarded,
         [&]() -> Press {
             return [store = composer()]() {
                 store->updateDraft(u"Run the tests"_s);
                 return store->send();
             };
         }},
        {"Suggestion pill", "session.prompt", Rule::guarded,
         [&]() -> Press { return [store = composer()]() { return store->sendSuggestion(u"Show the diff"_s); }; }},
        {"Edit a prompt and send it", "session.prompt", Rule::guarded,
         [&]() -> Press {
             return
                 [store = composer()]() { return store->resendEdit(u"tr_1"_s, u"msg_1"_s, u"Run the slow tests"_s); };
         }},
        {"Stop (composer)", "session.interrupt", Rule::sameKey,
         [&]() -> Press { return [store = composer()]() { return store->stop(); }; }},
        {"Choose a model", "session.model.switch", Rule::sameKey,
         [&]() -> Press {
             ComposerStore *store = composer();
             EXPECT_EQ(store->modelOptions().size(), 2u) << "the model menu never loaded";
             return [store]() { return store->selectModel(store->modelOptions().back()); };
         }},
        {"Attach an image", "session.attachment.upload", Rule::oneEach,
         [&]() -> Press {
             ComposerStore *store = composer();
             EXPECT_TRUE(store->currentModelSupportsVision());
             return [store]() { return store->attachImage(QByteArray("\xff\xd8\xff", 3), u"shot.jpg"_s); };
         }},
        {"Compact now", "session.compact", Rule::oneEach,
         [&]() -> Press {
             auto *store =
                 keep(std::make_unique<ContextStore>(sessionId, std::nullopt, std::nullopt, root()->contextService()));
             runTask(store->refresh(false));
             EXPECT_TRUE(store->projection().manualCompactAvailable);
             return [store]() { return store->compactNow(); };
         }},
        // ---- subagents ----
        {"Cancel subagent", "subagent.cancel", Rule::sameKey,
         [&]() -> Press {
             auto *store =
                 keep(std::make_unique<SubagentsStore>(sessionId, root()->subagentService(), root()->contextService()));
             runTask(store->open(subagentId));
             EXPECT_TRUE(store->selected() && store->selected()->canCancel);
             return [store]() { return store->cancel(); };
         }},
        {"Retry subagent", "subagent.retry", Rule::oneEach,
         [&]() -> Press {
             controlPlane.route("subagent.get", [](const ControlPlaneRequest &) {
                 return answer(200, subagent(LifecycleStatusChild::failed));
             });
             auto *store =
                 keep(std::make_unique<SubagentsStore>(sessionId, root()->subagentService(), root()->contextService()));
             runTask(store->open(subagentId));
             EXPECT_TRUE(store->selected() && store->selected()->canRetry);
             // Each retry opens the subagent again: it has failed once more by then.
             return [store]() { return store->retry(); };
         }},
        // ---- automations ----
        {"Save a new automation", "automation.create", Rule::guarded,
         [&]() -> Press {
             auto *store = keep(std::make_unique<AutomationsStore>(projectId, root()->automationsService()));
             AutomationEditorDraft draft = store->draft();
             draft.name = u"Weekly"_s;
             draft.prompt = u"Sum up the week"_s;
             draft.timeZone = u"UTC"_s;
             store->setDraft(draft);
             return [store]() { return ignoringResult(store->save()); };
         }},
        {"Save an automation", "automation.patch", Rule::guarded,
         [&]() -> Press {
             auto *store = keep(std::make_unique<AutomationsStore>(projectId, root()->automationsService()));
             runTask(store->openEditor(automationId));
             return [store]() { return ignoringResult(store->save()); };
         }},
        {"Disable", "automation.disable", Rule::sameKey,
         [&]() -> Press { return [this, item = automation()]() { return automations()->setEnabled(item); }; }},
        {"Run now", "automation.run", Rule::oneEach,
         [&]() -> Press { return [this, item = automation()]() { return automations()->runNow(item); }; }},
        {"Duplicate", "automation.duplicate", Rule::oneEach,
         [&]() -> Press { return [this, item = automation()]() { return automations()->duplicate(item); }; }},
        {"Delete", "automation.delete", Rule::sameKey,
         [&]() -> Press { return [this, item = automation()]() { return automations()->deleteAutomation(item); }; }},
    };
    for (const Action &action : actions)
        pressTwice(action);
}

} // namespace keyed_actions_test
