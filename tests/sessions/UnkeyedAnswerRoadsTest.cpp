// Answers written by text events without an item id, each stored later as a narrative under an id
// of its own, through the conversation store on the roads where the server's clocks, the events
// between an answer's words and the events the stream skipped decide nothing: a stored narrative
// dated before its answer's first event, words after an end and a status event, two answers one
// the start of the other, a missed event before a received one of another kind, a first event
// missed before the conversation had a place in the log, the newer answer's stored form read
// before the older one's, an opening whose page holds only the second answer's stored form, and
// two answers with the same words. Each answer is stored by its live item, by a page only, or by
// both; the starts carry a text or none.
//
// After every step a stored narrative shows only (the beginning of) its own answer, and every
// other narrative row the beginning of one answer. At idle, and in a conversation opened anew on
// the same log and page, each answer shows once, under its stored id, with its stored text.

#include "VexlorOS/sessions/ConversationStore.h"

#include "tests/sessions/ConversationStoreTestSupport.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace unkeyed_answer_roads_test {

namespace {

using T = TranscriptItemType;
using Rows = std::vector<std::pair<QString, QString>>;

QString roadsTimeAt(qint64 ms)
{
    return u"2099-01-01T00:%1:%2.%3Z"_s.arg(ms / 60000, 2, 10, QChar(u'0'))
        .arg(ms / 1000 % 60, 2, 10, QChar(u'0'))
        .arg(ms % 1000, 3, 10, QChar(u'0'));
}

enum class Road {
    datedAtStart,
    dated50msBefore,
    dated5sBefore,
    dated61sBefore,
    wordsAfterEndAndStatus,
    prefixAnswersOnOnePage,
    missedDeltaThenStatus,
    firstEventMissedBeforeAnyPlace,
    newerStoredFormFirst,
    openingPageHoldsTheSecond,
    sameWordsTwice,
    storedAfterTheNextBegan,
    storedWhileWritten,
    endWithoutItsPlace,
};
enum class RoadStored { liveItem, pageOnly, both };

struct RoadCase {
    Road road;
    RoadStored stored;
    bool startsWithText;
};

std::string roadCaseName(const ::testing::TestParamInfo<RoadCase> &info)
{
    static const char *roads[] = {"datedAtStart",           "dated50msBefore",
                                  "dated5sBefore",          "dated61sBefore",
                                  "wordsAfterEndAndStatus", "prefixAnswersOnOnePage",
                                  "missedDeltaThenStatus",  "firstEventMissedBeforeAnyPlace",
                                  "newerStoredFormFirst",   "openingPageHoldsTheSecond",
                                  "sameWordsTwice"};
    static const char *storeds[] = {"liveItem", "pageOnly", "both"};
    const RoadCase &c = info.param;
    return std::string(roads[int(c.road)]) + "_" + storeds[int(c.stored)] +
           (c.startsWithText ? "_startWithText" : "_emptyStart");
}

// The control plane's log and page, the store that shows them, and what each answer wrote.
class RoadRig {
public:
    explicit RoadRig(const RoadCase &c)
        : c(c), rig(sessionWith(LifecycleStatusParent::idle, ListSignal::old),
                    {item(u"p1"_s, T::userPrompt, u"Run the tests"_s, roadsTimeAt(1000))})
    {
    }

    // The next event of the log at `ms`; `live`: the stream brings it too (`placeless`: without
    // its place in the log, as a live copy may come).
    void log(EventType type, JSONObject data, qint64 ms, bool live = true, bool placeless = false)
    {
        ++m_seq;
        const EventEnvelope event = seqEvent(type, std::move(data), u"e%1"_s.arg(m_seq), m_seq, roadsTimeAt(ms));
        rig.fake->events.push_back(event);
        if (live && m_open) {
            EventEnvelope sent = event;
            if (placeless)
                sent.durable.reset();
            rig.store->ingest(sent);
        }
        did(live ? "a live event" : "an event the stream skipped");
    }
    void text(EventType type, const std::optional<QString> &piece, qint64 ms, bool live = true, bool placeless = false)
    {
        JSONObject data;
        if (piece)
            data[u"text"_s] = JSONValue(*piece);
        log(type, std::move(data), ms, live, placeless);
    }
    // An answer's start with its first words (or a start without text and a delta with them).
    void begin(const QString &first, qint64 ms, bool live = true)
    {
        if (c.startsWithText) {
            text(EventType::assistantTextStart, first, ms, live);
        } else {
            text(EventType::assistantTextStart, std::nullopt, ms, live);
            text(EventType::assistantTextDelta, first, ms + 1, live);
        }
    }
    // A whole answer, live.
    void write(const QString &first, const QString &rest, qint64 ms)
    {
        begin(first, ms);
        text(EventType::assistantTextDelta, rest, ms + 100);
        text(EventType::assistantTextEnd, std::nullopt, ms + 200);
    }
    // Answer `n` (its words `answers[n]`) stored as "itm_<n>" dated `createdMs`, at `ms`: on the
    // pages from now on, by its live item event unless only a page brings it, and read by a round
    // unless only its live item does (`round`: false to leave it unread for now).
    // `words`: what it stores when not all of the answer yet (a server that stores it as it goes).
    void store(int n, qint64 createdMs, qint64 ms, bool round = true, std::optional<QString> words = std::nullopt)
    {
        const QString id = storedId(n);
        const QString stored = words.value_or(answers[size_t(n)]);
        const auto listed = std::find_if(rig.fake->transcript.begin(), rig.fake->transcript.end(),
                                         [&](const TranscriptItem &row) { return row.id == id; });
        if (listed != rig.fake->transcript.end())
            listed->text = stored;
        else
            rig.fake->transcript.push_back(item(id, T::assistantNarrative, stored, roadsTimeAt(createdMs)));
        if (c.stored != RoadStored::pageOnly)
            log(EventType::transcriptItem,
                JSONObject{{u"itemId"_s, id}, {u"type"_s, u"assistant_narrative"_s}, {u"text"_s, stored}}, ms);
        if (c.stored != RoadStored::liveItem && round)
            this->round();
    }
    void open()
    {
        m_open = true;
        runTask(rig.store->start());
        did("the opening");
    }
    // A catch-up round: the page as it stands, and the log after the conversation's last event.
    void round()
    {
        runTask(rig.store->refresh());
        did("a round");
    }

    static QString storedId(int n) { return u"itm_%1"_s.arg(n); }
    Rows narratives(const ConversationStore &store) const
    {
        Rows shown;
        for (const ConversationTranscriptEntry &entry : store.entries())
            if (entry.type == T::assistantNarrative)
                shown.emplace_back(entry.id, entry.text);
        return shown;
    }
    // In any order: the rows follow the dates the server gave the stored items.
    Rows byId(const ConversationStore &store) const
    {
        Rows shown = narratives(store);
        std::sort(shown.begin(), shown.end());
        return shown;
    }
    Rows expected() const
    {
        Rows rows;
        for (size_t n = 0; n < answers.size(); ++n)
            rows.emplace_back(storedId(int(n)), answers[n]);
        return rows;
    }

    // Whether `text` is words of `answer` in their order, some perhaps left out (a hole not read yet).
    static bool wordsOf(const QString &text, const QString &answer)
    {
        qsizetype at = 0;
        for (const QChar ch : text) {
            at = answer.indexOf(ch, at);
            if (at < 0)
                return false;
            ++at;
        }
        return true;
    }
    // After a step: a stored narrative shows words of its own answer only, any other row words of
    // one answer, in their order.
    void did(const char *what)
    {
        if (!m_open)
            return;
        for (const auto &[id, text] : narratives(*rig.store)) {
            if (text.isEmpty())
                continue;
            if (id.startsWith(u"itm_"_s)) {
                const size_t n = size_t(id.mid(4).toInt());
                ASSERT_LT(n, answers.size());
                EXPECT_TRUE(wordsOf(text, answers[n]))
                    << id.toStdString() << " shows [" << text.toStdString() << "], not its own words, after " << what;
            } else {
                EXPECT_TRUE(std::any_of(answers.begin(), answers.end(),
                                        [&](const QString &answer) { return wordsOf(text, answer); }))
                    << id.toStdString() << " shows [" << text.toStdString() << "], words of no one answer, after "
                    << what;
            }
        }
    }

    const RoadCase c;
    StoreRig rig;
    std::vector<QString> answers;

private:
    qint64 m_seq = 0;
    bool m_open = false;
};

class UnkeyedAnswerRoadsTest : public ::testing::TestWithParam<RoadCase> {};

TEST_P(UnkeyedAnswerRoadsTest, EachAnswerShowsOnceWithItsOwnWords)
{
    const RoadCase &c = GetParam();
    RoadRig r(c);
    const QString login = u"I fixed the login."_s;
    const QString tests = u"I ran all 42 tests."_s;
    switch (c.road) {
    case Road::datedAtStart:
    case Road::dated50msBefore:
    case Road::dated5sBefore:
    case Road::dated61sBefore: {
        // The earlier answer, stored and read, then the new one, stored dated before its start.
        static const qint64 skews[] = {0, 50, 5000, 61000};
        const qint64 skew = skews[int(c.road) - int(Road::datedAtStart)];
        r.answers = {login, tests};
        r.open();
        r.write(u"I"_s, u" fixed the login."_s, 70000);
        r.store(0, 70000, 71000);
        r.write(u"I"_s, u" ran all 42 tests."_s, 80000);
        r.store(1, 80000 - skew, 81000);
        break;
    }
    case Road::wordsAfterEndAndStatus:
        // Start "I ran", end, a status the conversation receives, " all 42 tests.", end.
        r.answers = {tests};
        r.open();
        r.begin(u"I ran"_s, 10000);
        r.text(EventType::assistantTextEnd, std::nullopt, 10100);
        r.log(EventType::sessionStatus, JSONObject{{u"status"_s, u"busy"_s}}, 10200);
        r.text(EventType::assistantTextDelta, u" all 42 tests."_s, 10300);
        r.text(EventType::assistantTextEnd, std::nullopt, 10400);
        r.store(0, 10400, 11000);
        break;
    case Road::prefixAnswersOnOnePage:
        // Both stored afterwards, each dated at its end, read together.
        r.answers = {u"Tests pass."_s, u"Tests pass. Deploying now."_s};
        r.open();
        r.write(u"Tests"_s, u" pass."_s, 10000);
        r.write(u"Tests"_s, u" pass. Deploying now."_s, 20000);
        r.store(0, 10200, 21000, false);
        r.store(1, 20200, 21001);
        break;
    case Road::missedDeltaThenStatus:
        // " all" never comes live; a status that does comes past it.
        r.answers = {tests};
        r.open();
        r.begin(u"I ran"_s, 10000);
        r.text(EventType::assistantTextDelta, u" all"_s, 10100, false);
        r.log(EventType::sessionStatus, JSONObject{{u"status"_s, u"busy"_s}}, 10200);
        r.text(EventType::assistantTextDelta, u" 42 tests."_s, 10300);
        r.text(EventType::assistantTextEnd, std::nullopt, 10400);
        r.store(0, 10400, 11000);
        break;
    case Road::firstEventMissedBeforeAnyPlace:
        // The conversation opens on an empty log; the answer's first event never comes live.
        r.answers = {tests};
        r.open();
        r.begin(u"I ran"_s, 10000, false);
        r.text(EventType::assistantTextDelta, u" all 42 tests."_s, 10100);
        r.text(EventType::assistantTextEnd, std::nullopt, 10200);
        r.store(0, 10200, 11000);
        break;
    case Road::newerStoredFormFirst:
        // The older, longer answer is stored but not read yet when the newer one's stored form is.
        r.answers = {u"Tests pass. Deploying now."_s, u"Tests pass."_s};
        r.open();
        r.write(u"Tests"_s, u" pass. Deploying now."_s, 10000);
        r.rig.fake->transcript.push_back(
            item(RoadRig::storedId(0), T::assistantNarrative, r.answers[0], roadsTimeAt(10200)));
        r.write(u"Tests"_s, u" pass."_s, 20000);
        r.store(1, 20200, 21000);
        r.round();
        break;
    case Road::openingPageHoldsTheSecond:
        // Two answers in the log the opening reads; its page holds only the second's stored form,
        // dated at its start. The first's comes later.
        r.answers = {login, tests};
        r.write(u"I"_s, u" fixed the login."_s, 10000);
        r.write(u"I"_s, u" ran all 42 tests."_s, 20000);
        r.rig.fake->transcript.push_back(item(RoadRig::storedId(1), T::assistantNarrative, tests, roadsTimeAt(20000)));
        if (c.stored != RoadStored::pageOnly)
            r.log(EventType::transcriptItem,
                  JSONObject{
                      {u"itemId"_s, RoadRig::storedId(1)}, {u"type"_s, u"assistant_narrative"_s}, {u"text"_s, tests}},
                  21000);
        r.open();
        r.store(0, 10200, 30000);
        break;
    case Road::sameWordsTwice:
        r.answers = {u"Done."_s, u"Done."_s};
        r.open();
        r.write(u"Do"_s, u"ne."_s, 10000);
        r.store(0, 10200, 11000);
        r.write(u"Do"_s, u"ne."_s, 20000);
        r.store(1, 20200, 21000);
        break;
    case Road::storedAfterTheNextBegan:
        // The first answer is written and ends; the next begins ("I", or no words yet) before the
        // first is stored, then goes on and is stored in its turn.
        r.answers = {u"I ran all 42 tests."_s, u"I fixed the flaky one."_s};
        r.open();
        r.write(u"I"_s, u" ran all 42 tests."_s, 10000);
        if (c.startsWithText)
            r.text(EventType::assistantTextStart, u"I"_s, 20000);
        else
            r.text(EventType::assistantTextStart, std::nullopt, 20000);
        r.store(0, 10200, 20100);
        r.text(EventType::assistantTextDelta, c.startsWithText ? u" fixed the flaky one."_s : r.answers[1], 20200);
        r.text(EventType::assistantTextEnd, std::nullopt, 20300);
        r.store(1, 20300, 21000);
        break;
    case Road::storedWhileWritten:
        // Stored with the words written so far, then the rest comes and it is stored whole.
        r.answers = {tests};
        r.open();
        r.begin(u"I ran"_s, 10000);
        r.store(0, 10000, 10050, true, u"I ran"_s);
        r.text(EventType::assistantTextDelta, u" all 42 tests."_s, 10100);
        r.text(EventType::assistantTextEnd, std::nullopt, 10200);
        r.store(0, 10000, 11000);
        break;
    case Road::endWithoutItsPlace:
        // " all 42 tests." never comes live; the end, with the whole text, comes without its place
        // in the log; a round then reads both in the log's order.
        r.answers = {tests};
        r.open();
        r.begin(u"I ran"_s, 10000);
        r.text(EventType::assistantTextDelta, u" all 42 tests."_s, 10100, false);
        {
            JSONObject whole{{u"text"_s, tests}};
            r.log(EventType::assistantTextEnd, std::move(whole), 10200, true, true);
        }
        r.round();
        r.store(0, 10200, 11000);
        break;
    }
    r.round();
    EXPECT_EQ(r.byId(*r.rig.store), r.expected()) << "at idle";

    // Left and opened anew on the same log and page.
    ConversationStore reopened(u"sess_1"_s, r.rig.transport, r.rig.ticker);
    runTask(reopened.start());
    EXPECT_EQ(r.byId(reopened), r.expected()) << "opened anew";
}

std::vector<RoadCase> roadCases()
{
    std::vector<RoadCase> cases;
    for (int road = 0; road <= int(Road::sameWordsTwice); ++road)
        for (const RoadStored stored : {RoadStored::liveItem, RoadStored::pageOnly, RoadStored::both})
            for (const bool startsWithText : {true, false})
                cases.push_back({Road(road), stored, startsWithText});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ConversationStore, UnkeyedAnswerRoadsTest, ::testing::ValuesIn(roadCases()), roadCaseName);

} // namespace

} // namespace unkeyed_answer_roads_test
