// Answers written by text events without an item id (the session's own row), each stored later as
// a narrative under an id of its own, through the conversation store over every timing of the new
// answer against the catch-up pages: it shows live and a round lands before it is stored (a), its
// first events are in the log the opening reads (b), the conversation is left and shown again
// while it is written (c), and two such answers follow each other (d). The stored answer arrives
// by its live item event, by a page only, or by both; the starts carry a text or none.
//
// After every step: the earlier answer shows "I fixed the login." (once it shows at all), no row
// but one holds the new answer's words, and that row holds exactly what was written of it. At
// idle each answer shows once, under its stored id.

#include "VexlorOS/sessions/ConversationStore.h"

#include "tests/sessions/ConversationStoreTestSupport.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace unkeyed_answer_order_test {

namespace {

using T = TranscriptItemType;
using Rows = std::vector<std::pair<QString, QString>>;

const QString earlierText = u"I fixed the login."_s;
const QString newText = u"I ran all 42 tests."_s;
const QString earlierId = u"itm_s1"_s;
const QString newId = u"itm_s2"_s;

QString orderTimeAt(qint64 second)
{
    return u"2099-01-01T00:%1:%2Z"_s.arg(second / 60, 2, 10, QChar(u'0')).arg(second % 60, 2, 10, QChar(u'0'));
}

enum class Timing { roundWhileShown, inTheOpeningsLog, leftAndShownAgain, twoInARow };
enum class Stored { liveItem, pageOnly, both };

struct OrderCase {
    Timing timing;
    Stored stored;
    bool startsWithText;
};

std::string orderCaseName(const ::testing::TestParamInfo<OrderCase> &info)
{
    static const char *timings[] = {"a_roundWhileShown", "b_inTheOpeningsLog", "c_leftAndShownAgain", "d_twoInARow"};
    static const char *storeds[] = {"liveItem", "pageOnly", "both"};
    const OrderCase &c = info.param;
    return std::string(timings[int(c.timing)]) + "_" + storeds[int(c.stored)] +
           (c.startsWithText ? "_startWithText" : "_emptyStart");
}

// The control plane's log and pages, and the store that shows them.
class OrderRig {
public:
    explicit OrderRig(std::vector<TranscriptItem> page)
        : rig(sessionWith(LifecycleStatusParent::idle, ListSignal::old), std::move(page))
    {
    }

    // The next event of the log at `second`; live: the stream brings it too.
    EventEnvelope log(EventType type, JSONObject data, qint64 second, bool live)
    {
        ++m_seq;
        const EventEnvelope event = seqEvent(type, std::move(data), u"e%1"_s.arg(m_seq), m_seq, orderTimeAt(second));
        rig.fake->events.push_back(event);
        if (live)
            rig.store->ingest(event);
        return event;
    }
    void text(EventType type, const std::optional<QString> &piece, qint64 second, bool live)
    {
        JSONObject data;
        if (piece)
            data[u"text"_s] = JSONValue(*piece);
        log(type, std::move(data), second, live);
    }
    // The answer stored as `id` at `second`: on the pages from now on, and by its live item event
    // unless only a page brings it.
    void store(const QString &id, const QString &answer, qint64 second, Stored how)
    {
        rig.fake->transcript.push_back(item(id, T::assistantNarrative, answer, orderTimeAt(second)));
        if (how != Stored::pageOnly)
            log(EventType::transcriptItem,
                JSONObject{{u"itemId"_s, id}, {u"type"_s, u"assistant_narrative"_s}, {u"text"_s, answer}}, second,
                true);
        if (how != Stored::liveItem)
            round();
    }
    // A catch-up round: the page as it stands, and the log after the conversation's last event.
    void round() { runTask(rig.store->refresh()); }

    Rows narratives() const
    {
        Rows shown;
        for (const ConversationTranscriptEntry &entry : rig.store->entries())
            if (entry.type == T::assistantNarrative)
                shown.emplace_back(entry.id, entry.text);
        return shown;
    }

    StoreRig rig;

private:
    qint64 m_seq = 0;
};

class UnkeyedAnswerOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(UnkeyedAnswerOrderTest, EachAnswerKeepsItsOwnWordsAndShowsOnceWhenStored)
{
    const OrderCase &c = GetParam();
    const bool earlierShownAtOpening = c.timing != Timing::twoInARow;
    std::vector<TranscriptItem> page{item(u"p1"_s, T::userPrompt, u"Fix the login"_s, orderTimeAt(1))};
    if (earlierShownAtOpening)
        page.push_back(item(earlierId, T::assistantNarrative, earlierText, orderTimeAt(5)));
    OrderRig r(page);
    ConversationStore &store = *r.rig.store;

    // What the screen may show of the new answer so far.
    QString written;
    std::string step;
    const auto check = [&] {
        const Rows shown = r.narratives();
        int newRows = 0;
        for (const auto &[id, text] : shown) {
            if (text.contains(u"fixed"_s)) {
                EXPECT_EQ(text, earlierText) << "an earlier answer changed, after " << step;
            }
            if (text.contains(u"ran"_s) || (!written.isEmpty() && id != earlierId && text == written) || id == newId) {
                ++newRows;
                EXPECT_EQ(text, written) << "the new answer's row, after " << step;
            }
        }
        EXPECT_LE(std::count_if(shown.begin(), shown.end(), [](const auto &row) { return row.second == earlierText; }),
                  1)
            << "the earlier answer shows twice, after " << step;
        if (written.contains(u"ran"_s)) {
            EXPECT_EQ(newRows, 1) << "the new answer shows " << newRows << " times, after " << step;
        }
    };
    const auto did = [&](const char *what) {
        step = what;
        check();
    };

    // The earlier answer's own events, in the log before the opening (and live for (d)).
    const bool earlierLive = c.timing == Timing::twoInARow;
    if (earlierLive)
        runTask(store.start());
    r.text(EventType::assistantTextStart, c.startsWithText ? std::optional(u"I"_s) : std::nullopt, 2, earlierLive);
    r.text(EventType::assistantTextDelta, c.startsWithText ? u" fixed the login."_s : earlierText, 3, earlierLive);
    r.text(EventType::assistantTextEnd, std::nullopt, 4, earlierLive);
    if (earlierLive) {
        did("the earlier answer written live");
        r.store(earlierId, earlierText, 5, c.stored);
        did("the earlier answer stored");
    } else {
        // The log holds the earlier answer's stored item as well.
        r.log(EventType::transcriptItem,
              JSONObject{{u"itemId"_s, earlierId}, {u"type"_s, u"assistant_narrative"_s}, {u"text"_s, earlierText}}, 5,
              false);
    }

    // The new answer: its start, then its words.
    const bool firstInLog = c.timing == Timing::inTheOpeningsLog;
    if (!earlierLive && !firstInLog) {
        runTask(store.start());
        did("the opening");
    }
    r.text(EventType::assistantTextStart, c.startsWithText ? std::optional(u"I"_s) : std::nullopt, 10, !firstInLog);
    if (c.startsWithText)
        written = u"I"_s;
    if (!c.startsWithText) {
        r.text(EventType::assistantTextDelta, u"I"_s, 11, !firstInLog);
        written = u"I"_s;
    }
    if (firstInLog) {
        runTask(store.start());
        did("the opening that read the new answer's first events");
    } else {
        did("the new answer's first words live");
    }
    switch (c.timing) {
    case Timing::roundWhileShown:
    case Timing::twoInARow:
        r.round();
        did("a catch-up round while it is written");
        r.text(EventType::assistantTextDelta, u" ran all 42 tests."_s, 12, true);
        break;
    case Timing::inTheOpeningsLog:
        r.text(EventType::assistantTextDelta, u" ran all 42 tests."_s, 12, true);
        break;
    case Timing::leftAndShownAgain:
        store.leave();
        r.text(EventType::assistantTextDelta, u" ran all 42 tests."_s, 12, false);
        written = newText;
        r.round();
        did("shown again");
        break;
    }
    written = newText;
    did("the new answer's words");
    r.text(EventType::assistantTextEnd, std::nullopt, 13, true);
    did("the new answer's end");
    r.store(newId, newText, 14, c.stored);
    did("the new answer stored");
    r.round();
    did("the next round");

    EXPECT_EQ(r.narratives(), (Rows{{earlierId, earlierText}, {newId, newText}})) << "at idle";
}

// An answer that wrote nothing, stored as a narrative without text: one row, its stored one, whether
// it ended or a delta without words keeps it open. (A null stored text still begins with the
// answer's empty words.)
TEST(UnkeyedAnswerOrder, AnAnswerThatWroteNothingShowsOnceAsItsStoredNarrative)
{
    for (const bool keptOpen : {false, true}) {
        SCOPED_TRACE(keptOpen ? "kept open" : "ended");
        OrderRig r({item(u"p1"_s, T::userPrompt, u"Fix the login"_s, orderTimeAt(1)),
                    item(newId, T::assistantNarrative, QString(), orderTimeAt(2))});
        r.text(EventType::assistantTextStart, std::nullopt, 2, false);
        r.text(EventType::assistantTextDelta, std::nullopt, 3, false);
        r.text(EventType::assistantTextEnd, std::nullopt, 4, false);
        runTask(r.rig.store->start());
        if (keptOpen)
            r.text(EventType::assistantTextDelta, std::nullopt, 5, true);
        r.round();
        EXPECT_EQ(r.narratives(), (Rows{{newId, QString()}}));
    }
}

std::vector<OrderCase> orderCases()
{
    std::vector<OrderCase> cases;
    for (const Timing timing :
         {Timing::roundWhileShown, Timing::inTheOpeningsLog, Timing::leftAndShownAgain, Timing::twoInARow})
        for (const Stored stored : {Stored::liveItem, Stored::pageOnly, Stored::both})
            for (const bool startsWithText : {true, false})
                cases.push_back({timing, stored, startsWithText});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ConversationStore, UnkeyedAnswerOrderTest, ::testing::ValuesIn(orderCases()), orderCaseName);

} // namespace

} // namespace unkeyed_answer_order_test
