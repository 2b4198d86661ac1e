/*
 * Builds four services out of fixture objects and returns each behind its interface, so a caller
 * sees no fake type. The ids have to agree between them: a session listed by the inbox is looked
 * up by id in the conversation transport, and the added subagent names the demo session as its
 * parent. Conversation calls pass through a router that picks one fake by session id. Each
 * function makes a new service object on every call and keeps nothing between calls.
 */
#include "VexlorOS/app/SampleData.h"

#include "VexlorOS/fixtures/FakeAgentsInboxTransport.h"
#include "VexlorOS/fixtures/FakeConversationTransport.h"
#include "VexlorOS/fixtures/FakeWorkspacesService.h"
#include "VexlorOS/fixtures/FixtureSubagentService.h"
#include "VexlorOS/projects/WorkspaceProduct.h"

#include <map>

using namespace Qt::StringLiterals;

namespace vexlor::SampleData {

namespace {

// One fake conversation per sample session, each answering only for its own session; a session
// the sample data does not hold gets the demo conversation's "not found" answer.
class SampleConversationTransport final : public ConversationTransporting {
public:
    // Fills the table once; no other method adds or removes an entry, so later lookups only read
    // it.
    SampleConversationTransport()
    {
        // These sessions get an empty transcript and no events. If two share an id, emplace keeps
        // the first.
        for (const Session &session : FakeAgentsInboxFixtures::sessions())
            m_bySession.emplace(session.id, std::make_shared<FakeConversationTransport>(
                                                session, std::vector<TranscriptItem>{}, std::vector<EventEnvelope>{}));
        m_demo = std::make_shared<FakeConversationTransport>(
            FakeConversationFixtures::session(), FakeConversationFixtures::transcript(), std::vector<EventEnvelope>{});
        // The demo is both a table entry and the fallback, one shared object, so both ways reach
        // the same state. Assigning through the index replaces an entry the loop may have stored
        // under this id, where emplace would have kept the old one.
        m_bySession[m_demo->session.id] = m_demo;
    }

    QCoro::Task<Session> getSession(QString sessionId, std::optional<CancelToken> cancel) override
    {
        // The id can be moved here because, since C++17, the object a call is made on is evaluated
        // before the arguments: of() has read sessionId before the parameter takes it. The other
        // forwarding methods rely on the same order. The fake's task is returned as it is, without
        // a co_await.
        return of(sessionId).getSession(std::move(sessionId), std::move(cancel));
    }
    QCoro::Task<TranscriptPage> transcriptPage(QString sessionId, std::optional<QString> cursor,
                                               std::optional<qint64> limit, std::optional<CancelToken> cancel) override
    {
        return of(sessionId).transcriptPage(std::move(sessionId), std::move(cursor), limit, std::move(cancel));
    }
    QCoro::Task<EventReplayPage> replayEvents(QString sessionId, std::optional<qint64> afterSeq,
                                              std::optional<CancelToken> cancel) override
    {
        return of(sessionId).replayEvents(std::move(sessionId), afterSeq, std::move(cancel));
    }
    QCoro::Task<Session> interrupt(QString sessionId, QString idempotencyKey) override
    {
        return of(sessionId).interrupt(std::move(sessionId), std::move(idempotencyKey));
    }
    QCoro::Task<> deleteSession(QString sessionId, QString idempotencyKey) override
    {
        return of(sessionId).deleteSession(std::move(sessionId), std::move(idempotencyKey));
    }
    QCoro::Task<Session> answerQuestion(QString sessionId, QuestionAnswerRequest body, QString idempotencyKey) override
    {
        return of(sessionId).answerQuestion(std::move(sessionId), std::move(body), std::move(idempotencyKey));
    }
    QCoro::Task<SessionSecretsSubmitResponse> submitSecrets(QString sessionId, SessionSecretsSubmitRequest body,
                                                            QString idempotencyKey) override
    {
        return of(sessionId).submitSecrets(std::move(sessionId), std::move(body), std::move(idempotencyKey));
    }
    QCoro::Task<QByteArray> attachmentData(QString sessionId, QString attachmentId) override
    {
        return of(sessionId).attachmentData(std::move(sessionId), std::move(attachmentId));
    }
    // There is no session id to route by, so the demo's fake answers.
    QCoro::Task<Capabilities> capabilities() override { return m_demo->capabilities(); }

private:
    // Relies on m_demo being set, which the constructor does. The reference points into a fake
    // this transport shares ownership of.
    FakeConversationTransport &of(const QString &sessionId)
    {
        const auto found = m_bySession.find(sessionId);
        return found == m_bySession.end() ? *m_demo : *found->second;
    }

    std::map<QString, std::shared_ptr<FakeConversationTransport>> m_bySession;
    std::shared_ptr<FakeConversationTransport> m_demo;
};

} // namespace

std::shared_ptr<WorkspacesServing> workspacesService()
{
    auto service = std::make_shared<FakeWorkspacesService>();
    service->workspaces.push_back(WorkspaceProduct::fromWire(FakeAgentsInboxFixtures::workspaceA()));
    service->workspaces.push_back(WorkspaceProduct::fromWire(FakeAgentsInboxFixtures::workspaceB()));
    return service;
}

std::shared_ptr<AgentsInboxTransporting> inboxTransport()
{
    std::vector<Session> sessions = FakeAgentsInboxFixtures::sessions();
    // Added to a local vector, so the fixture list stays as it is.
    sessions.push_back(FakeConversationFixtures::session());
    // The last argument is a map with one entry whose key and value are both absent, which is not
    // the same as an empty map.
    return std::make_shared<FakeAgentsInboxTransport>(
        std::move(sessions),
        std::vector<Workspace>{FakeAgentsInboxFixtures::workspaceA(), FakeAgentsInboxFixtures::workspaceB()},
        std::map<std::optional<QString>, std::optional<QString>>{{std::nullopt, std::nullopt}});
}

std::shared_ptr<ConversationTransporting> conversationTransport()
{
    return std::make_shared<SampleConversationTransport>();
}

std::shared_ptr<SubagentServing> subagentService()
{
    // The demo conversation's card: a read-only scan of "sess_1", still running.
    Subagent child = SubagentFixtures::reader();
    child.id = u"child_1"_s;
    // Parent and workspace are read from the demo session, so the child stays attached to it if
    // the fixture's ids change.
    child.parentSessionId = FakeConversationFixtures::session().id;
    child.workspaceId = FakeConversationFixtures::session().workspaceId;
    child.title = u"Scan list tests"_s;
    std::vector<Subagent> subagents = SubagentFixtures::subagents();
    // Copied rather than moved, as child.id is still needed for the transcript key below.
    subagents.push_back(child);
    std::map<QString, std::vector<TranscriptItem>> transcripts = SubagentFixtures::transcripts();
    // Replaces any transcript the fixtures hold under this id. The items run oldest first: prompt
    // at 10:02:01, reply at 10:02:30.
    transcripts[child.id] = {
        TranscriptItem{.createdAt = u"2026-07-12T10:02:01.000Z"_s,
                       .id = u"c1"_s,
                       .text = u"Scan the list tests for spacing assumptions."_s,
                       .type = TranscriptItemType::userPrompt},
        TranscriptItem{.createdAt = u"2026-07-12T10:02:30.000Z"_s,
                       .id = u"c2"_s,
                       .text = u"Two snapshot tests pin the old row height."_s,
                       .type = TranscriptItemType::assistantNarrative},
    };
    return std::make_shared<FixtureSubagentService>(subagents, std::move(transcripts));
}

} // namespace vexlor::SampleData
