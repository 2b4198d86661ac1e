/*
 * Checks the image, memory recall and subagent tools that a local runner offers, with the services
 * behind them replaced by a recording fake. Each test calls a fixture helper, which builds a fresh
 * context, runs the tool's coroutine to its end and returns the result. The tests then compare
 * three things: the result text given to the model, the requests held by the fake, and the events
 * the tool queued through the context's callback. Scripted answers and errors stay in force until
 * a test changes them, so the order of steps within a test matters.
 */
#include "VexlorOS/local_runtime/LocalServiceTools.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/model/JSONCoding.h"
#include "tests/support/RunTask.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;

namespace local_service_tools_test {

namespace {

// Records every request and answers from a script; a scripted error is thrown instead.
class FakeLocalRunnerServices : public LocalRunnerServicing {
public:
    struct Upload {
        QString sessionId;
        QByteArray data;
        QString filename;
        QString mimeType;
        QString idempotencyKey;
    };
    struct Launch {
        QString sessionId;
        SubagentLaunchRequest body;
        QString idempotencyKey;
    };

    // The parameters are taken by value so that the coroutine's frame owns them. A scripted error
    // is thrown inside the coroutine, so it reaches the tool when the task is awaited, as a real
    // request's failure would.
    QCoro::Task<AttachmentUploadResponse> sessionAttachmentUpload(QString sessionId, QByteArray data, QString filename,
                                                                  QString mimeType, QString idempotencyKey) override
    {
        // Recorded before the failure check, so a refused upload still counts as a request made.
        uploads.push_back({sessionId, data, filename, mimeType, idempotencyKey});
        if (failure)
            throw *failure;
        // The id comes from the number of uploads recorded so far, this one included: the first
        // gets att_1, the second att_2. Failed uploads use up a number too.
        co_return AttachmentUploadResponse{qint64(data.size()), mimeType, u"2026-01-01T00:00:00Z"_s,
                                           u"att_"_s + QString::number(uploads.size())};
    }

    QCoro::Task<MemorySearchResponse> memorySearch(QString workspaceId, MemorySearchRequest body) override
    {
        searches.emplace_back(workspaceId, body);
        if (failure)
            throw *failure;
        // The scripted hits go back whatever the query was; a test that wants an empty result must
        // clear them.
        co_return MemorySearchResponse{std::nullopt, hits, workspaceId};
    }

    QCoro::Task<Subagent> subagentLaunch(QString sessionId, SubagentLaunchRequest body, QString idempotencyKey) override
    {
        launches.push_back({sessionId, body, idempotencyKey});
        if (failure)
            throw *failure;
        // The title comes from the script and not from the request, so a test can tell whether the
        // tool reports what the service answered.
        Subagent subagent;
        subagent.id = u"sub_1"_s;
        subagent.title = launchedTitle;
        subagent.mode = body.mode;
        co_return subagent;
    }

    // Shared by all three requests: once set, each later call throws it until it is reset.
    std::optional<VexlorAPIError> failure;
    std::vector<MemorySearchHit> hits;
    std::optional<QString> launchedTitle;
    std::vector<Upload> uploads;
    std::vector<std::pair<QString, MemorySearchRequest>> searches;
    std::vector<Launch> launches;
};

// An event as the tool handed it to the context's callback, kept in the order of arrival.
struct QueuedEvent {
    QString kind;
    JSONObject payload;
};

class LocalServiceToolsTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Reads `services` at the time of the call, so resetting the pointer affects the next tool
    // run. The callback holds `this`, so a context must not outlive the fixture.
    LocalServiceToolContext context()
    {
        return {u"ses_1"_s, u"ws_1"_s, services, [this](const QString &kind, JSONObject payload) {
                    queued.push_back({kind, std::move(payload)});
                }};
    }

    void write(const QString &name, const QByteArray &bytes)
    {
        // The file is closed when this goes out of scope, so the bytes are on disk before a tool
        // looks for them. A failed assertion leaves only this helper, not the calling test.
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    LocalToolResult showImage(const QString &callId, const QString &arguments)
    {
        return test::runTask(LocalServiceTools::showImage(context(), callId, u"show_image"_s, arguments,
                                                          LocalToolExecutor(folder.path())));
    }
    LocalToolResult recall(const QString &arguments)
    {
        return test::runTask(LocalServiceTools::recallMemory(context(), arguments));
    }
    LocalToolResult spawn(const QString &callId, const QString &arguments)
    {
        return test::runTask(LocalServiceTools::spawnSubagent(context(), callId, arguments));
    }

    // The id and score are fixed because the expected listings show only the snippet and the path.
    static MemorySearchHit hit(QString snippet, std::optional<QString> path)
    {
        MemorySearchHit h;
        h.id = u"m"_s;
        h.snippet = std::move(snippet);
        h.path = std::move(path);
        h.score = 0.5;
        return h;
    }

    QTemporaryDir folder;
    std::shared_ptr<FakeLocalRunnerServices> services = std::make_shared<FakeLocalRunnerServices>();
    std::vector<QueuedEvent> queued;
};

} // namespace

TEST_F(LocalServiceToolsTest, EveryToolIsUnavailableOnceTheEngineIsGone)
{
    // The image exists and the arguments below are valid, so the missing services are the only
    // reason left for a refusal.
    write(u"a.png"_s, "png");
    services.reset();
    EXPECT_EQ(showImage(u"c1"_s, uR"({"path":"a.png"})"_s), LocalToolResult::failure(u"show_image unavailable"_s));
    EXPECT_EQ(recall(uR"({"query":"x"})"_s), LocalToolResult::failure(u"mnemra_recall unavailable"_s));
    EXPECT_EQ(spawn(u"c1"_s, uR"({"prompt":"x"})"_s), LocalToolResult::failure(u"spawn_subagent unavailable"_s));
    EXPECT_TRUE(queued.empty());
}

// Unreadable arguments act like absent ones: each tool names what it lacks, and neither a request
// nor an event follows.
TEST_F(LocalServiceToolsTest, ArgumentsThatAreNotJSONGiveTheMissingTexts)
{
    EXPECT_EQ(
        showImage(u"c1"_s, u"{oops"_s),
        LocalToolResult::failure(u"show_image: cannot read image at <missing path> (png/jpeg/gif/webp up to 8 MB)"_s));
    EXPECT_EQ(recall(u"{oops"_s), LocalToolResult::failure(u"mnemra_recall: missing query"_s));
    EXPECT_EQ(recall(uR"({"query":""})"_s), LocalToolResult::failure(u"mnemra_recall: missing query"_s));
    EXPECT_EQ(spawn(u"c1"_s, u"{oops"_s), LocalToolResult::failure(u"spawn_subagent: missing prompt"_s));
    EXPECT_TRUE(services->uploads.empty());
    EXPECT_TRUE(services->searches.empty());
    EXPECT_TRUE(services->launches.empty());
    EXPECT_TRUE(queued.empty());
}

// An image of exactly 8,000,000 bytes is uploaded and shown; one byte more, an empty file or
// another type is refused before any request.
TEST_F(LocalServiceToolsTest, ShowImageUploadsUpToEightMillionBytes)
{
    // The limit is decimal, 8,000,000 bytes rather than 8 x 1024 x 1024 = 8,388,608. The content
    // is just the letter p, so the type must come from the file name, and the capital suffix shows
    // that case doesn't matter.
    write(u"exact.PNG"_s, QByteArray(8'000'000, 'p'));
    write(u"over.png"_s, QByteArray(8'000'001, 'p'));
    write(u"empty.png"_s, "");
    write(u"notes.txt"_s, "t");

    EXPECT_EQ(showImage(u"call_1"_s, uR"({"path":"exact.PNG","caption":"  The chart \n"})"_s),
              LocalToolResult::success(u"Image exact.PNG is now displayed to the user."_s));
    ASSERT_EQ(services->uploads.size(), size_t(1));
    EXPECT_EQ(services->uploads[0].sessionId, u"ses_1"_s);
    EXPECT_EQ(services->uploads[0].data.size(), 8'000'000);
    EXPECT_EQ(services->uploads[0].filename, u"exact.PNG"_s);
    EXPECT_EQ(services->uploads[0].mimeType, u"image/png"_s);
    EXPECT_EQ(services->uploads[0].idempotencyKey, u"runner-shot-ses_1-call_1"_s);
    ASSERT_EQ(queued.size(), size_t(1));
    EXPECT_EQ(queued[0].kind, u"transcript"_s);
    // The caption arrives trimmed, and the attachment id is the one the fake returned for its
    // first upload.
    EXPECT_EQ(
        encodeJSONValue(queued[0].payload),
        R"({"meta":{"attachmentId":"att_1","name":"show_image","ok":true,"toolCallId":"call_1"},"text":"The chart","type":"activity_summary"})");

    for (const char *path : {"over.png", "empty.png", "notes.txt", "missing.png"}) {
        const QString name = QString::fromUtf8(path);
        EXPECT_EQ(showImage(u"call_x"_s, u"{\"path\":\""_s + name + u"\"}"_s),
                  LocalToolResult::failure(u"show_image: cannot read image at "_s + name +
                                           u" (png/jpeg/gif/webp up to 8 MB)"_s));
    }
    // Still one upload and one event, both from the accepted image.
    EXPECT_EQ(services->uploads.size(), size_t(1));
    EXPECT_EQ(queued.size(), size_t(1));
}

TEST_F(LocalServiceToolsTest, ShowImageCaptionFallbackKeysAndUploadFailure)
{
    write(u"shot.webp"_s, "webp");
    // A caption of spaces only falls back to the file name; two calls make two keys.
    EXPECT_TRUE(showImage(u"call_1"_s, uR"({"path":"shot.webp","caption":"   "})"_s).ok);
    // A caption that isn't a string falls back to the file name as well, without failing the call.
    EXPECT_TRUE(showImage(u"call_2"_s, uR"({"path":"shot.webp","caption":7})"_s).ok);
    ASSERT_EQ(services->uploads.size(), size_t(2));
    EXPECT_EQ(services->uploads[0].idempotencyKey, u"runner-shot-ses_1-call_1"_s);
    EXPECT_EQ(services->uploads[1].idempotencyKey, u"runner-shot-ses_1-call_2"_s);
    ASSERT_EQ(queued.size(), size_t(2));
    EXPECT_EQ(*queued[0].payload.at(u"text"_s).asString(), u"Showed: shot.webp"_s);
    EXPECT_EQ(*queued[1].payload.at(u"text"_s).asString(), u"Showed: shot.webp"_s);

    services->failure = VexlorAPIError(u"service_unavailable"_s, u"Storage is down"_s, 503);
    EXPECT_EQ(showImage(u"call_3"_s, uR"({"path":"shot.webp"})"_s),
              LocalToolResult::failure(u"show_image: upload failed: Storage is down"_s));
    // The event is queued only after a successful upload, so the count stays at two.
    EXPECT_EQ(queued.size(), size_t(2));
}

TEST_F(LocalServiceToolsTest, RecallListsHitsWithShortSnippets)
{
    // This letter is one QString character but two bytes in UTF-8. The 300 kept below therefore
    // count characters; a cut at 300 bytes would leave 150.
    const QString longSnippet = u"é"_s.repeated(1000);
    services->hits = {hit(longSnippet, u"docs/db.md"_s), hit(u"We chose Postgres"_s, std::nullopt)};
    EXPECT_EQ(recall(uR"({"query":"database"})"_s),
              LocalToolResult::success(u"- "_s + u"é"_s.repeated(300) + u" (docs/db.md)\n- We chose Postgres"_s));
    ASSERT_EQ(services->searches.size(), size_t(1));
    EXPECT_EQ(services->searches[0].first, u"ws_1"_s);
    // The extra parentheses keep the macro from splitting the braced value at its commas.
    EXPECT_EQ(services->searches[0].second, (MemorySearchRequest{8, u"local_runner_recall"_s, u"database"_s}));

    services->hits.clear();
    // A query of three spaces is searched for unchanged, so the text ends in four: one after the
    // colon and three from the query.
    EXPECT_EQ(recall(uR"({"query":"   "})"_s), LocalToolResult::success(u"No memories found for:    "_s));
    EXPECT_EQ(services->searches.back().second.query, u"   "_s);

    services->failure = VexlorAPIError(u"forbidden"_s, QString(), 403);
    // Here the text shows the error's code, where the upload and launch failures show its message.
    EXPECT_EQ(recall(uR"({"query":"x"})"_s), LocalToolResult::failure(u"mnemra_recall failed: forbidden"_s));
}

TEST_F(LocalServiceToolsTest, SpawnLaunchesReadOnlyUnlessExactlyWriting)
{
    // The mode is matched with its case: "Writing" launches read-only. With no title in the
    // answer, the text ends in the subagent's id.
    EXPECT_EQ(spawn(u"call_1"_s, uR"({"prompt":"Audit deps","mode":"Writing"})"_s),
              LocalToolResult::success(u"subagent:sub_1 launched (runs in cloud) sub_1"_s));
    services->launchedTitle = u"Fixer"_s;
    EXPECT_EQ(spawn(u"call_2"_s, uR"({"prompt":"Fix it","mode":"writing","title":"Fixer"})"_s),
              LocalToolResult::success(u"subagent:sub_1 launched (runs in cloud) Fixer"_s));
    EXPECT_TRUE(spawn(u"call_3"_s, uR"({"prompt":"Look","title":""})"_s).ok);

    // Must be fatal, since the lines below index into the list.
    ASSERT_EQ(services->launches.size(), size_t(3));
    EXPECT_EQ(services->launches[0].sessionId, u"ses_1"_s);
    EXPECT_EQ(services->launches[0].idempotencyKey, u"local-spawn-ses_1-call_1"_s);
    EXPECT_EQ(encodeJSON(services->launches[0].body), R"({"mode":"read_only","prompt":"Audit deps"})");
    EXPECT_EQ(encodeJSON(services->launches[1].body), R"({"mode":"writing","prompt":"Fix it","title":"Fixer"})");
    EXPECT_EQ(encodeJSON(services->launches[2].body), R"({"mode":"read_only","prompt":"Look"})");

    services->failure = VexlorAPIError(u"quota_exceeded"_s, u"Subagent budget used up"_s, 429);
    EXPECT_EQ(spawn(u"call_4"_s, uR"({"prompt":"More"})"_s),
              LocalToolResult::failure(u"spawn_subagent failed: Subagent budget used up"_s));
    // Spawning reports through its result alone: four calls, one of them failed, queued no event.
    EXPECT_TRUE(queued.empty());
}

} // namespace local_service_tools_test
