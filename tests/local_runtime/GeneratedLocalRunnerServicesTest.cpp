/*
 * Runs the image, memory and subagent tools one after the other against a transport that records
 * each call and returns prepared JSON. The test checks both directions: the text each tool makes
 * from its response, and the request that the transport received. The responses are queued in the
 * order in which the tools run, so moving a tool call means moving its response as well.
 */
#include "VexlorOS/local_runtime/GeneratedLocalRunnerServices.h"
#include "VexlorOS/local_runtime/LocalServiceTools.h"
#include "tests/support/RecordingTransport.h"
#include "tests/support/RunTask.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using test::RecordedTransportCall;

// The three service tools over the live services and the generated client reach the control
// plane with the routes, credentials, bodies and idempotency keys of their operations.
TEST(GeneratedLocalRunnerServices, ServiceToolsSendTheirRequestsThroughTheGeneratedClient)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        QFile image(folder.filePath(u"plot.png"_s));
        ASSERT_TRUE(image.open(QIODevice::WriteOnly));
        // The file closes at the end of this block, so the four bytes are on disk before the tool
        // reads them.
        image.write("\x89PNG");
    }
    auto transport = std::make_shared<test::RecordingTransport>();
    transport->enqueue(R"({"byteSize":4,"contentType":"image/png","createdAt":"2026-01-01T00:00:00Z","id":"att_9"})");
    transport->enqueue(
        R"({"hits":[{"id":"m1","score":0.9,"snippet":"Chose SQLite","path":"notes.md"}],"workspaceId":"ws_1"})");
    transport->enqueue(
        R"({"createdAt":"2026-01-01T00:00:00Z","generation":1,"id":"sub_7","lifecycleStatus":"queued","mode":"read_only","parentSessionId":"ses_1","updatedAt":"2026-01-01T00:00:00Z","workspaceId":"ws_1"})");

    // Filled by the context's callback through a reference, so it is declared before the context
    // and outlives it.
    std::vector<std::pair<QString, JSONObject>> queued;
    const std::shared_ptr<LocalRunnerServicing> services =
        std::make_shared<GeneratedLocalRunnerServices>(VexlorGeneratedClient(transport));
    const LocalServiceToolContext context{
        u"ses_1"_s, u"ws_1"_s, services,
        [&](const QString &kind, JSONObject payload) { queued.emplace_back(kind, std::move(payload)); }};

    // The relative path "plot.png" is found through the executor, which is given the temporary
    // folder.
    EXPECT_EQ(
        test::runTask(LocalServiceTools::showImage(context, u"call_1"_s, u"show_image"_s, uR"({"path":"plot.png"})"_s,
                                                   LocalToolExecutor(folder.path()))),
        LocalToolResult::success(u"Image plot.png is now displayed to the user."_s));
    EXPECT_EQ(test::runTask(LocalServiceTools::recallMemory(context, uR"({"query":"database"})"_s)),
              LocalToolResult::success(u"- Chose SQLite (notes.md)"_s));
    EXPECT_EQ(test::runTask(LocalServiceTools::spawnSubagent(context, u"call_3"_s, uR"({"prompt":"Check"})"_s)),
              LocalToolResult::success(u"subagent:sub_7 launched (runs in cloud) sub_7"_s));

    const auto calls = transport->calls();
    // Stops the test on a wrong count, since the checks below index into the calls.
    ASSERT_EQ(calls.size(), size_t(3));
    EXPECT_EQ(calls[0].kind, RecordedTransportCall::Kind::uploadMultipart);
    EXPECT_EQ(calls[0].request.method, u"POST"_s);
    EXPECT_EQ(calls[0].request.path, u"/sessions/ses_1/attachments"_s);
    EXPECT_EQ(calls[0].request.auth, VexlorAuthRequirement::deployment);
    // Made of the session id and the tool call's id, so both must appear in it.
    EXPECT_EQ(calls[0].request.idempotencyKey, u"runner-shot-ses_1-call_1"_s);
    EXPECT_EQ(calls[0].fileBytes, "\x89PNG");
    EXPECT_EQ(calls[0].fileName, u"plot.png"_s);
    EXPECT_EQ(calls[0].mimeType, u"image/png"_s);

    EXPECT_EQ(calls[1].request.method, u"POST"_s);
    EXPECT_EQ(calls[1].request.path, u"/workspaces/ws_1/memory/search"_s);
    EXPECT_EQ(calls[1].request.auth, VexlorAuthRequirement::deployment);
    // The arguments held only the query; limit and purpose are added on the way. The comparison is
    // byte for byte, so the order of the keys counts too.
    EXPECT_EQ(calls[1].request.jsonBody,
              QByteArray(R"({"limit":8,"purpose":"local_runner_recall","query":"database"})"));
    // The search is the one request of the three sent without a key.
    EXPECT_FALSE(calls[1].request.idempotencyKey.has_value());

    EXPECT_EQ(calls[2].request.method, u"POST"_s);
    EXPECT_EQ(calls[2].request.path, u"/sessions/ses_1/subagents"_s);
    EXPECT_EQ(calls[2].request.jsonBody, QByteArray(R"({"mode":"read_only","prompt":"Check"})"));
    EXPECT_EQ(calls[2].request.idempotencyKey, u"local-spawn-ses_1-call_3"_s);

    // Of the three tools only the image one queues an event, and it carries the id "att_9" from
    // the upload's response.
    ASSERT_EQ(queued.size(), size_t(1));
    EXPECT_EQ(*queued[0].second.at(u"meta"_s).asObject()->at(u"attachmentId"_s).asString(), u"att_9"_s);
}
