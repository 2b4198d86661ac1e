/*
 * Checks over real HTTP requests how a loopback control plane pages a session's transcript and
 * replays its events. Each test fills the control plane first, then asks through a small client
 * that decodes the JSON pages, and compares just the ids or sequence numbers. A page's next cursor
 * goes back into the following request until a page comes without one. Bad cursors and limits have
 * to be answered with status 400.
 */
#include "tests/support/LoopbackControlPlane.h"

#include "VexlorOS/model/ErrorEnvelope.h"
#include "VexlorOS/model/JSONCoding.h"

#include <gtest/gtest.h>

#include <httplib.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

// Plain requests from this thread: the control plane answers on threads of its own.
class Caller {
public:
    // Host and port are read once, here, so the control plane must stay alive for as long as
    // requests are made.
    explicit Caller(const LoopbackControlPlane &controlPlane)
        : m_client(controlPlane.baseURL().host().toStdString(), controlPlane.baseURL().port())
    {
    }

    // The path carries its own query string, so a cursor in it must already be percent-encoded.
    httplib::Result get(const std::string &path) { return m_client.Get(LoopbackControlPlane::apiPrefix + path); }

    // EXPECT rather than ASSERT, because ASSERT returns without a value and this returns a page.
    // With no answer at all the status counts as 0 and the page is an empty T, so the test fails
    // but runs on.
    template <class T> T page(const std::string &path)
    {
        const httplib::Result result = get(path);
        EXPECT_TRUE(result) << path;
        EXPECT_EQ(result ? result->status : 0, 200) << path;
        return result ? decodeJSON<T>(QByteArrayView(result->body.data(), qsizetype(result->body.size()))) : T{};
    }

private:
    httplib::Client m_client;
};

std::vector<QString> itemIds(const TranscriptPage &page)
{
    std::vector<QString> ids;
    for (const TranscriptItem &item : page.data)
        ids.push_back(item.id);
    return ids;
}

// An event without a durable part shows as -1, which no expected list holds, so it fails the
// comparison instead of being skipped.
std::vector<qint64> sequences(const EventReplayPage &page)
{
    std::vector<qint64> seqs;
    for (const EventEnvelope &event : page.data)
        seqs.push_back(event.durable ? event.durable->seq : -1);
    return seqs;
}

// Encoded so that a character such as '&' or '+' in a cursor is not read as query syntax.
std::string query(const QString &cursor)
{
    return QUrl::toPercentEncoding(cursor).toStdString();
}

} // namespace

TEST(LoopbackControlPlane, PagesATranscriptByLimitAndCursorOldestFirst)
{
    LoopbackControlPlane controlPlane;
    std::vector<TranscriptItem> items;
    for (int i = 0; i < 5; ++i)
        items.push_back(ControlPlaneData::item(u"tr_%1"_s.arg(i), TranscriptItemType::userPrompt, u"Prompt"_s,
                                               ControlPlaneData::timestamp(i)));
    controlPlane.setTranscript(u"ses_1"_s, items);
    Caller caller(controlPlane);

    const auto first = caller.page<TranscriptPage>("/sessions/ses_1/transcript?limit=2");
    EXPECT_EQ(itemIds(first), (std::vector<QString>{u"tr_0"_s, u"tr_1"_s}));
    // ASSERT, because the next request dereferences the cursor.
    ASSERT_TRUE(first.cursor.next);
    const auto second =
        caller.page<TranscriptPage>("/sessions/ses_1/transcript?cursor=" + query(*first.cursor.next) + "&limit=2");
    EXPECT_EQ(itemIds(second), (std::vector<QString>{u"tr_2"_s, u"tr_3"_s}));
    ASSERT_TRUE(second.cursor.next);
    const auto last =
        caller.page<TranscriptPage>("/sessions/ses_1/transcript?cursor=" + query(*second.cursor.next) + "&limit=2");
    EXPECT_EQ(itemIds(last), std::vector<QString>{u"tr_4"_s});
    EXPECT_FALSE(last.cursor.next) << "the last page leads nowhere";

    // Without a limit a page is the default size, which holds this whole transcript.
    const auto whole = caller.page<TranscriptPage>("/sessions/ses_1/transcript");
    EXPECT_EQ(whole.data.size(), items.size());
    EXPECT_FALSE(whole.cursor.next);

    // Each row must fail with its own error code in the body: an unknown cursor is told apart from
    // a limit that is zero or not a number.
    const struct {
        const char *path;
        int status;
        const char *code;
    } refused[] = {
        {"/sessions/ses_1/transcript?cursor=elsewhere", 400, "invalid_cursor"},
        {"/sessions/ses_1/transcript?limit=0", 400, "invalid_request"},
        {"/sessions/ses_1/transcript?limit=many", 400, "invalid_request"},
    };
    for (const auto &c : refused) {
        const httplib::Result result = caller.get(c.path);
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, c.status) << c.path;
        EXPECT_NE(result->body.find(c.code), std::string::npos) << c.path << ": " << result->body;
    }
}

TEST(LoopbackControlPlane, ReplaysAfterASequenceAPageAtATime)
{
    LoopbackControlPlane controlPlane;
    for (int i = 0; i < 5; ++i)
        controlPlane.emitEvent(EventType::assistantTextDelta, u"ses_1"_s, JSONObject{});
    // Another session's event comes last, so a replay that mixed sessions would show it after
    // sequence 5 or offer a further page.
    controlPlane.emitEvent(EventType::assistantTextDelta, u"ses_other"_s, JSONObject{});
    Caller caller(controlPlane);

    const auto first = caller.page<EventReplayPage>("/sessions/ses_1/events?afterSeq=1&limit=2");
    EXPECT_EQ(sequences(first), (std::vector<qint64>{2, 3}));
    ASSERT_TRUE(first.cursor.next);
    // The cursor takes over from afterSeq: the page starts at 4, not again at 2. The four events
    // after sequence 1 fill two pages exactly, so a full last page must still come without a next
    // cursor.
    const auto rest = caller.page<EventReplayPage>(
        "/sessions/ses_1/events?afterSeq=1&cursor=" + query(*first.cursor.next) + "&limit=2");
    EXPECT_EQ(sequences(rest), (std::vector<qint64>{4, 5}));
    EXPECT_FALSE(rest.cursor.next) << "nothing of this session follows";

    const auto all = caller.page<EventReplayPage>("/sessions/ses_1/events");
    EXPECT_EQ(sequences(all), (std::vector<qint64>{1, 2, 3, 4, 5}));
    const httplib::Result refused = caller.get("/sessions/ses_1/events?limit=-3");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
}
