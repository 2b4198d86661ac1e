// The end of a run, as an event of the session's log tells it. The server stores an answer under
// an id of its own once it is written, and may list it on a page alone, with no live item: a page
// read while the session ran may be older than that. An answer of the log that no stored form
// claims when the run ends has the page read once more; one a live item stored asks for nothing.

#include "VexlorOS/sessions/ConversationStore.h"

#include "tests/sessions/ConversationStoreTestSupport.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace conversation_run_end_test {

namespace {

using T = TranscriptItemType;
using Rows = std::vector<std::pair<QString, QString>>;

struct RunEndCase {
    const char *name;
    // The answer's words, as the stream writes them; `ends`: its end comes (else it is interrupted).
    std::vector<QString> words;
    bool ends;
    // The answer's stored form, and whether a live item brings it (else the page alone lists it).
    QString stored;
    bool storedLive;
    // The rows shown once the run ended, and the pages read after it.
    Rows rows;
    qint64 pagesAfterTheEnd;
};

void PrintTo(const RunEndCase &c, std::ostream *os)
{
    *os << c.name;
}

std::string describe(const Rows &rows)
{
    std::string out;
    for (const auto &[id, text] : rows)
        out += " " + id.toStdString() + "[" + text.toStdString() + "]";
    return out;
}

class ConversationRunEndTest : public ::testing::TestWithParam<RunEndCase> {};

TEST_P(ConversationRunEndTest, TheStoredFormOfTheRunsLastAnswerShows)
{
    const RunEndCase &c = GetParam();
    const QString prompted = u"2099-01-01T00:00:01Z"_s;
    const EventEnvelope prompt = seqEvent(
        EventType::transcriptItem,
        JSONObject{{u"itemId"_s, u"p1"_s}, {u"transcriptType"_s, u"user_prompt"_s}, {u"text"_s, u"Run the tests"_s}},
        u"e1"_s, 1, prompted);
    StoreRig rig(sessionWith(LifecycleStatusParent::busy, ListSignal::running),
                 {item(u"p1"_s, T::userPrompt, u"Run the tests"_s, prompted)}, {prompt});
    runTask(rig.store->start());
    // The load, then the poll's first round, read the page while the session runs.
    ASSERT_TRUE(waitUntil([&] { return rig.fake->replayCalls == 2; }));
    ASSERT_TRUE(waitForPostedEvents());

    qint64 seq = 1;
    auto log = [&](EventType type, JSONObject data) {
        ++seq;
        const EventEnvelope event = seqEvent(type, std::move(data), u"e%1"_s.arg(seq), seq,
                                             u"2099-01-01T00:00:%1Z"_s.arg(seq, 2, 10, QChar(u'0')));
        rig.fake->events.push_back(event);
        rig.store->ingest(event);
    };
    log(EventType::assistantTextStart, {});
    for (const QString &words : c.words)
        log(EventType::assistantTextDelta, JSONObject{{u"text"_s, words}});
    if (c.ends)
        log(EventType::assistantTextEnd, {});
    rig.fake->transcript.push_back(item(u"n1"_s, T::assistantNarrative, c.stored, u"2099-01-01T00:00:02Z"_s));
    if (c.storedLive)
        log(EventType::transcriptItem,
            JSONObject{{u"itemId"_s, u"n1"_s}, {u"transcriptType"_s, u"assistant_narrative"_s}, {u"text"_s, c.stored}});
    rig.fake->session = sessionWith(LifecycleStatusParent::idle, ListSignal::old);
    ASSERT_TRUE(waitForPostedEvents());
    const qint64 pagesBefore = rig.fake->transcriptCalls;
    log(EventType::sessionStatus, JSONObject{{u"lifecycleStatus"_s, c.ends ? u"idle"_s : u"interrupted"_s}});

    auto shown = [&] {
        Rows rows;
        for (const ConversationTranscriptEntry &entry : rig.store->entries())
            if (entry.type == T::userPrompt || entry.type == T::assistantNarrative)
                rows.emplace_back(entry.id.startsWith(u"assistant-"_s) ? u"live"_s : entry.id, entry.text);
        return rows;
    };
    if (c.pagesAfterTheEnd > 0) {
        ASSERT_TRUE(waitUntil([&] { return rig.fake->transcriptCalls == pagesBefore + c.pagesAfterTheEnd; }));
    }
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_EQ(shown(), c.rows) << "shown:" << describe(shown()) << "\nwanted:" << describe(c.rows);
    EXPECT_EQ(rig.fake->transcriptCalls, pagesBefore + c.pagesAfterTheEnd);
    EXPECT_FALSE(rig.store->catchUp().isRunning());
}

const QString theTests = u"Run the tests"_s;

INSTANTIATE_TEST_SUITE_P(ConversationStore, ConversationRunEndTest,
                         ::testing::Values(RunEndCase{"storedOnThePageAlone",
                                                      {u"All"_s, u" 42 passed."_s},
                                                      true,
                                                      u"All 42 passed. The log is attached."_s,
                                                      false,
                                                      {{u"p1"_s, theTests},
                                                       {u"n1"_s, u"All 42 passed. The log is attached."_s}},
                                                      1},
                                           RunEndCase{"interruptedAndStoredOnThePageAlone",
                                                      {u"All"_s, u" 42"_s},
                                                      false,
                                                      u"All 42"_s,
                                                      false,
                                                      {{u"p1"_s, theTests}, {u"n1"_s, u"All 42"_s}},
                                                      1},
                                           // A live item stored it: nothing is missing, nothing more is read.
                                           RunEndCase{"storedByALiveItem",
                                                      {u"All"_s, u" 42 passed."_s},
                                                      true,
                                                      u"All 42 passed."_s,
                                                      true,
                                                      {{u"p1"_s, theTests}, {u"n1"_s, u"All 42 passed."_s}},
                                                      0}),
                         [](const ::testing::TestParamInfo<RunEndCase> &info) { return std::string(info.param.name); });

} // namespace

} // namespace conversation_run_end_test
