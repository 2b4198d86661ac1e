// The window's shared inbox transport: a list asked for while the same list is on its way shares
// that request, but never across an action that changes what the list reads.

#include "VexlorOS/app/SharedListsInboxTransport.h"
#include "VexlorOS/fixtures/FakeAgentsInboxTransport.h"
#include "VexlorOS/platform/async/CancelToken.h"

#include "tests/support/RunTask.h"

#include <QCoroSignal>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;
using namespace vexlor;
using vexlor::test::runTask;

namespace {

// The fake inbox whose list answers wait until the test lets them through. Each answer holds the
// sessions as they were when its request was sent, as the control plane's would; actions change
// the sessions when they are sent.
class GatedInbox final : public AgentsInboxTransporting {
public:
    FakeAgentsInboxTransport fake{FakeAgentsInboxFixtures::sessions(),
                                  {FakeAgentsInboxFixtures::workspaceA(), FakeAgentsInboxFixtures::workspaceB()},
                                  {}};
    std::vector<CancelToken> listGates;
    // Closed while set: the actions' answers wait for it.
    std::optional<CancelToken> actionGate;

    QCoro::Task<SessionList> listSessions(std::optional<QString> workspaceId, std::optional<QString> cursor,
                                          std::optional<qint64> limit, std::optional<QString> query) override
    {
        SessionList answer = co_await fake.listSessions(workspaceId, cursor, limit, query);
        co_await gate(listGates);
        co_return answer;
    }
    QCoro::Task<WorkspaceList> listWorkspaces() override
    {
        WorkspaceList answer = co_await fake.listWorkspaces();
        co_await gate(listGates);
        co_return answer;
    }
    QCoro::Task<Session> createSession(QString workspaceId, std::optional<QString> title,
                                       std::optional<SessionRuntime> runtime, QString key) override
    {
        Session created = co_await fake.createSession(workspaceId, title, runtime, key);
        co_await actionDone();
        co_return created;
    }
    using AgentsInboxTransporting::createSession;
    QCoro::Task<Session> interruptSession(QString sessionId, QString key) override
    {
        Session interrupted = co_await fake.interruptSession(sessionId, key);
        co_await actionDone();
        co_return interrupted;
    }
    QCoro::Task<> deleteSession(QString sessionId, QString key) override
    {
        co_await fake.deleteSession(sessionId, key);
        co_await actionDone();
    }
    QCoro::Task<TranscriptPage> transcriptPage(QString sessionId, qint64 limit) override
    {
        return fake.transcriptPage(std::move(sessionId), limit);
    }

private:
    static QCoro::Task<> gate(std::vector<CancelToken> &gates)
    {
        const CancelToken gate;
        gates.push_back(gate);
        auto released = qCoro(gate.state(), &CancelState::cancelled);
        co_await std::move(released);
    }
    QCoro::Task<> actionDone()
    {
        if (!actionGate)
            co_return;
        const CancelToken gate = *actionGate;
        if (!gate.isCancelled()) {
            auto released = qCoro(gate.state(), &CancelState::cancelled);
            co_await std::move(released);
        }
    }
};

std::optional<Session> sessionIn(const SessionList &list, const QString &id)
{
    const auto found =
        std::find_if(list.data.begin(), list.data.end(), [&](const Session &session) { return session.id == id; });
    return found == list.data.end() ? std::nullopt : std::optional<Session>(*found);
}

// An action on the inbox, as the sidebar and the inbox screens send them.
struct Action {
    const char *name;
    std::function<QCoro::Task<>(SharedListsInboxTransport &)> run;
    // Whether the list that follows it shows the change.
    std::function<bool(const SessionList &)> shows;
};

QCoro::Task<> discard(QCoro::Task<Session> task)
{
    co_await std::move(task);
}

const Action actions[] = {
    {"interrupt", [](SharedListsInboxTransport &t) { return discard(t.interruptSession(u"s_busy"_s, u"key-1"_s)); },
     [](const SessionList &list) {
         const auto session = sessionIn(list, u"s_busy"_s);
         return session && session->lifecycleStatus == LifecycleStatusParent::idle;
     }},
    {"delete", [](SharedListsInboxTransport &t) { return t.deleteSession(u"s_idle"_s, u"key-2"_s); },
     [](const SessionList &list) { return !sessionIn(list, u"s_idle"_s).has_value(); }},
    {"create",
     [](SharedListsInboxTransport &t) {
         return discard(t.createSession(u"ws_a"_s, std::optional<QString>(u"New one"_s), std::nullopt, u"key-3"_s));
     },
     [](const SessionList &list) { return list.data.size() == FakeAgentsInboxFixtures::sessions().size() + 1; }},
};

} // namespace

TEST(SharedListsInboxTransport, ListsAskedForTogetherShareOneRequestAndAFinishedOneIsNotReused)
{
    auto inner = std::make_shared<GatedInbox>();
    SharedListsInboxTransport shared(inner);
    auto first = shared.listSessions(std::nullopt, std::nullopt, 50, std::nullopt);
    auto second = shared.listSessions(std::nullopt, std::nullopt, 50, std::nullopt);
    auto projects = shared.listWorkspaces();
    auto otherProjects = shared.listWorkspaces();
    EXPECT_EQ(inner->fake.listCalls, 1);
    ASSERT_EQ(inner->listGates.size(), 2u);
    for (const CancelToken &gate : inner->listGates)
        gate.cancel();
    EXPECT_EQ(runTask(std::move(first)).data.size(), runTask(std::move(second)).data.size());
    EXPECT_EQ(runTask(std::move(projects)).data.size(), runTask(std::move(otherProjects)).data.size());

    auto later = shared.listSessions(std::nullopt, std::nullopt, 50, std::nullopt);
    EXPECT_EQ(inner->fake.listCalls, 2);
    inner->listGates.back().cancel();
    runTask(std::move(later));
}

TEST(SharedListsInboxTransport, AListAskedForAfterAnActionNeverTakesAnAnswerSentBeforeItEnded)
{
    for (const Action &action : actions) {
        // The list in flight was sent before the action, or while the action was on its way.
        for (const bool sentDuringAction : {false, true}) {
            SCOPED_TRACE(std::string(action.name) +
                         (sentDuringAction ? ", list sent during it" : ", list sent before"));
            auto inner = std::make_shared<GatedInbox>();
            SharedListsInboxTransport shared(inner);
            if (sentDuringAction)
                inner->actionGate = CancelToken();
            auto sidebar = sentDuringAction ? std::optional<QCoro::Task<SessionList>>()
                                            : shared.listSessions(std::nullopt, std::nullopt, 50, std::nullopt);
            auto acting = action.run(shared);
            if (sentDuringAction) {
                sidebar = shared.listSessions(std::nullopt, std::nullopt, 50, std::nullopt);
                inner->actionGate->cancel();
            }
            runTask(std::move(acting));

            // The reload after the action asks the control plane again and shows the change.
            auto reload = shared.listSessions(std::nullopt, std::nullopt, 50, std::nullopt);
            EXPECT_EQ(inner->fake.listCalls, 2);
            for (const CancelToken &gate : inner->listGates)
                gate.cancel();
            runTask(std::move(*sidebar));
            EXPECT_TRUE(action.shows(runTask(std::move(reload))));

            // Once the action is over, lists asked for together share one request again.
            auto one = shared.listSessions(std::nullopt, std::nullopt, 50, std::nullopt);
            auto two = shared.listSessions(std::nullopt, std::nullopt, 50, std::nullopt);
            EXPECT_EQ(inner->fake.listCalls, 3);
            inner->listGates.back().cancel();
            runTask(std::move(one));
            EXPECT_TRUE(action.shows(runTask(std::move(two))));
        }
    }
}
