// The composed window against a loopback event stream: the open conversation streams its own
// session, a stream the server drops comes back by itself, and leaving the conversation gives the
// stream back to the sidebar.

#include "tests/app/AppTestRig.h"

#include "VexlorOS/client/SessionStreamCoordinator.h"
#include "VexlorOS/fixtures/FakeConversationTransport.h"
#include "VexlorOS/shell/RootShellView.h"
#include "VexlorOS/shell/SidebarRow.h"

#include "tests/support/LoopbackServer.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <QUrlQuery>

#include <deque>
#include <mutex>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The event stream of a control plane on the loopback interface. A session's first stream sends
// one event and ends, asking for a quick reconnect; every later stream stays open and sends what
// the test pushes. Other routes are not part of this test: the stores read the sample fakes.
class LoopbackEventStream {
public:
    LoopbackEventStream()
    {
        server.setHandler([this](const RecordedRequest &request) { return answer(request); });
    }

    void push(const std::string &block)
    {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(block);
    }

    // The stream requests so far, with their queries.
    std::vector<RecordedRequest> streamRequests() const
    {
        std::vector<RecordedRequest> streams;
        for (const RecordedRequest &request : server.requests())
            if (request.path == "/api/v1/events/stream")
                streams.push_back(request);
        return streams;
    }

    static std::string deltaBlock(const std::string &eventId, const std::string &sessionId, const std::string &itemId,
                                  const std::string &text, int seq)
    {
        return "id: " + eventId + "\ndata: {\"id\":\"" + eventId +
               "\",\"type\":\"assistant.text.delta\",\"createdAt\":\"2099-01-01T00:00:00Z\",\"sessionId\":\"" +
               sessionId + "\",\"data\":{\"itemId\":\"" + itemId + "\",\"text\":\"" + text +
               "\"},\"durable\":{\"aggregateID\":\"" + sessionId + "\",\"seq\":" + std::to_string(seq) +
               ",\"version\":1}}\n\n";
    }

    LoopbackServer server;

private:
    ScriptedResponse answer(const RecordedRequest &request)
    {
        if (request.path != "/api/v1/events/stream")
            return ScriptedResponse::json(404, R"({"code":"not_found","message":"not here"})");
        ScriptedResponse response;
        response.contentType = "text/event-stream";
        const QUrlQuery query(QString::fromStdString(request.query));
        const std::string session = query.queryItemValue(u"aggregateId"_s).toStdString();
        if (!session.empty() && !request.hasHeader("Last-Event-ID")) {
            response.headers = {{"Connection", "close"}};
            response.chunks = {
                {"retry: 50\n\n" + deltaBlock("ev-1", session, "t_live", "Live from the wire", 101), 0ms}};
            return response;
        }
        response.holdOpen = true;
        response.heartbeat = 20ms;
        response.chunks = {{": connected\n\n", 0ms}};
        if (!session.empty()) {
            response.feed = [this]() -> std::optional<std::string> {
                std::lock_guard lock(m_mutex);
                if (m_pending.empty())
                    return std::nullopt;
                std::string next = std::move(m_pending.front());
                m_pending.pop_front();
                return next;
            };
        }
        return response;
    }

    std::mutex m_mutex;
    std::deque<std::string> m_pending;
};

SidebarRow *sessionRow(RootShellView *shell, const QString &title)
{
    for (SidebarRow *row : shell->findChildren<SidebarRow *>())
        if (row->title() == title && row->dot() && row->isVisible())
            return row;
    return nullptr;
}

} // namespace

TEST(LiveWindow, TheOpenConversationStreamsItsSessionAndAStreamThatDropsComesBack)
{
    LoopbackEventStream controlPlane;
    AppRig rig(FeatureCompositionRoot::sampleParts(), nullptr, nullptr, controlPlane.server.url());
    UiHarness::pin();
    auto shell = std::make_unique<RootShellView>(rig.root());
    shell->resize(1100, 760);
    shell->show();
    SessionStreamCoordinator *coordinator = rig.environment->streamCoordinator();

    // The sidebar follows every project.
    ASSERT_TRUE(UiHarness::settle([&] { return controlPlane.streamRequests().size() == 1; }, 10s));
    EXPECT_EQ(controlPlane.streamRequests()[0].query, "");

    const QString title = *FakeConversationFixtures::session().title;
    ASSERT_TRUE(UiHarness::settle([&] { return sessionRow(shell.get(), title) != nullptr; }));
    QTest::mouseClick(sessionRow(shell.get(), title), Qt::LeftButton);

    // The conversation takes the stream for its session, shows what it brings, and when the server
    // ends that stream, opens it again by itself after the last event it showed.
    ASSERT_TRUE(UiHarness::settle([&] { return visibleTexts(shell.get()).contains(u"Live from the wire"_s); }, 10s));
    ASSERT_TRUE(UiHarness::settle([&] { return controlPlane.streamRequests().size() == 3; }, 10s));
    const auto streams = controlPlane.streamRequests();
    const QString sessionId = FakeConversationFixtures::session().id;
    EXPECT_EQ(streams[1].query, "aggregateId=" + sessionId.toStdString());
    EXPECT_FALSE(streams[1].hasHeader("Last-Event-ID"));
    EXPECT_EQ(streams[2].query, "afterSeq=101&aggregateId=" + sessionId.toStdString());
    EXPECT_EQ(streams[2].header("Last-Event-ID"), "ev-1");
    ASSERT_TRUE(UiHarness::settle(
        [&] { return coordinator->streamStatus() == SessionStreamCoordinator::StreamStatus::live; }, 10s));
    EXPECT_EQ(coordinator->reconnectGeneration(), 0) << "no activation was needed";

    controlPlane.push(
        LoopbackEventStream::deltaBlock("ev-2", sessionId.toStdString(), "t_back", "Back after the drop", 102));
    ASSERT_TRUE(UiHarness::settle([&] { return visibleTexts(shell.get()).contains(u"Back after the drop"_s); }, 10s));
    EXPECT_EQ(visibleTexts(shell.get()).count(u"Live from the wire"_s), 1) << "shown once";

    // Leaving the conversation gives the stream back to the sidebar.
    auto *newAgent = shell->findChild<QAbstractButton *>(u"sidebar.newAgent"_s);
    ASSERT_NE(newAgent, nullptr);
    QTest::mouseClick(newAgent, Qt::LeftButton);
    ASSERT_TRUE(UiHarness::settle([&] { return controlPlane.streamRequests().size() == 4; }, 10s));
    EXPECT_EQ(controlPlane.streamRequests()[3].query, "");
    EXPECT_EQ(coordinator->activeScope(), SessionStreamCoordinator::Scope::inbox());
    shell.reset();
}
