// The answers-without-item-id run shared by the transcript_events and answer_runs fuzz targets and
// by the seeded run of the normal test suite.

#include "tests/fuzz/TranscriptAnswerRuns.h"

#include "VexlorOS/model/JSONReaders.h"
#include "VexlorOS/sessions/ConversationBusyTicker.h"
#include "VexlorOS/sessions/ConversationStore.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/TranscriptLogTransport.h"

#include <algorithm>
#include <memory>

using namespace vexlor;
using namespace vexlor::fuzz;
using namespace Qt::StringLiterals;

// Up to five answers written by text events without item id: a start with a text or none, deltas,
// maybe an end in the middle (a later delta reopens the row), each answer's words of a letter of
// its own, the same as the previous answer's, the previous answer's and more, or the beginning of
// the previous answer's. Each is stored as "stored-N" dated 61 s, 5 s or 50 ms before its first
// event, at it, at its end or 5 s after, by its live item event (keyed "type" or "transcriptType")
// or silently (the page only); the page lists the stored items as they were stored or by date. A status event may come
// between any two text events; each event and stored item comes live or only into the log (one in five text events
// never reaches the stream). The log's numbers may start far from 1; pages land anywhere, the opening at any point.
// After every step no row shows words of no one answer in their order (words of two answers, or out of order; words
// past a hole in the log show before it is read), and a stored narrative shows only the beginning of its own answer; at
// idle, and in a conversation opened anew on the same log, each answer shows once under its stored id with its stored
// text.
namespace {

// Whether `text` is characters of `answer` in their order, some perhaps left out.
bool wordsInOrder(const QString &text, const QString &answer)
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

} // namespace

void vexlor::fuzz::checkAnswerRun(QByteArrayView input)
{
    if (input.size() < 6)
        return;
    qsizetype at = 0;
    const auto next = [&]() -> unsigned char {
        return at < input.size() ? static_cast<unsigned char>(input[at++]) : 0;
    };
    const auto transport = std::make_shared<LogTransport>();
    const unsigned char setup = next();
    transport->pageSize = 1 + setup % 5;
    qint64 seq = setup / 5 % 2 ? 1000 : 0;
    // Events between the words, some of which the stream never brings either.
    const bool between = setup / 10 % 2 == 0;
    const bool pageByDate = setup / 20 % 2 == 1;
    const unsigned char openingByte = next();
    struct Step {
        EventEnvelope event;
        bool live = true;
        bool pageBefore = false;
        std::optional<TranscriptItem> stores;
        bool logged = true;
    };
    std::vector<Step> steps;
    std::vector<QString> answers;
    qint64 ms = 100000;
    const auto add = [&](EventType type, std::optional<QString> text, unsigned char how) {
        Step s;
        s.event.id = u"e%1"_s.arg(steps.size());
        s.event.sessionId = u"sess"_s;
        ms += 1000;
        s.event.createdAt = timeAt(int(ms / 100));
        s.event.type = type;
        if (text)
            s.event.data[u"text"_s] = JSONValue(*text);
        s.live = how % 5 != 0;
        s.pageBefore = how / 5 % 6 == 0;
        steps.push_back(std::move(s));
        if (between && how / 30 % 4 == 0) {
            // A status event the conversation takes between two text events.
            Step status;
            status.event.id = u"e%1"_s.arg(steps.size());
            status.event.sessionId = u"sess"_s;
            ms += 1000;
            status.event.createdAt = timeAt(int(ms / 100));
            status.event.type = EventType::sessionStatus;
            status.event.data = JSONObject{{u"status"_s, u"busy"_s}};
            status.live = how % 7 != 0;
            steps.push_back(std::move(status));
        }
    };
    while (at < input.size() && answers.size() < 5) {
        const int answer = int(answers.size());
        const unsigned char shape = next();
        const bool withText = shape % 2 == 0;
        const int deltas = 1 + shape / 2 % 3;
        const int relation = answer == 0 ? 0 : shape / 6 % 4;
        const bool endInMiddle = shape / 24 % 3 == 0;
        const QString letter(QChar(char16_t(u'a' + answer)));
        // The words the answer writes, in pieces.
        QString base = relation == 1 || relation == 2 ? answers.back() : QString();
        std::vector<QString> pieces;
        if (relation == 3 && answers.back().size() > 1) {
            // The beginning of the previous answer's words, in one piece or two.
            const QString begins = answers.back().left(answers.back().size() - 1);
            const qsizetype cut = shape % 4 == 0 ? begins.size() : std::max<qsizetype>(1, begins.size() / 2);
            pieces = {begins.left(cut), begins.mid(cut)};
            if (pieces.back().isEmpty())
                pieces.pop_back();
        } else if (relation == 1) {
            // The same words as the previous answer, cut as this one's shape says.
            const qsizetype cut = std::max<qsizetype>(1, base.size() / 2);
            pieces = {base.left(cut), base.mid(cut)};
            if (pieces.back().isEmpty())
                pieces.pop_back();
        } else {
            if (relation == 2)
                pieces.push_back(base);
            for (int d = 0; d < deltas + 1; ++d)
                pieces.push_back(letter.repeated(1 + (shape >> (d % 8)) % 2));
        }
        QString written;
        const qint64 firstMs = ms + 1000;
        size_t piece = 0;
        if (withText) {
            add(EventType::assistantTextStart, pieces[piece], next());
            written += pieces[piece++];
        } else {
            add(EventType::assistantTextStart, std::nullopt, next());
        }
        for (; piece < pieces.size(); ++piece) {
            if (endInMiddle && piece == 1 && !written.isEmpty())
                add(EventType::assistantTextEnd, std::nullopt, next());
            add(EventType::assistantTextDelta, pieces[piece], next());
            written += pieces[piece];
        }
        add(EventType::assistantTextEnd, std::nullopt, next());
        const qint64 endMs = ms;
        const unsigned char storing = next();
        static const qint64 offsets[] = {-61000, -5000, -50, 0};
        const int dated = storing % 6;
        const qint64 createdMs = dated < 4 ? firstMs + offsets[dated] : (dated == 4 ? endMs : endMs + 5000);
        TranscriptItem item;
        item.id = u"stored-%1"_s.arg(answer);
        item.type = TranscriptItemType::assistantNarrative;
        item.text = written;
        // Tenths of a second in the helper; the milliseconds carried exactly.
        item.createdAt = u"2099-01-01T00:%1:%2.%3Z"_s.arg(createdMs / 60000 % 60, 2, 10, QChar(u'0'))
                             .arg(createdMs / 1000 % 60, 2, 10, QChar(u'0'))
                             .arg(createdMs % 1000, 3, 10, QChar(u'0'));
        Step stored;
        stored.event.id = u"e%1"_s.arg(steps.size());
        stored.event.sessionId = u"sess"_s;
        ms += 1000;
        stored.event.createdAt = timeAt(int(ms / 100));
        stored.event.type = EventType::transcriptItem;
        stored.event.data = JSONObject{{u"itemId"_s, item.id},
                                       {storing / 180 % 2 ? u"transcriptType"_s : u"type"_s, u"assistant_narrative"_s},
                                       {u"text"_s, written}};
        stored.live = storing / 6 % 5 != 0;
        stored.pageBefore = storing / 30 % 3 == 0;
        stored.logged = storing / 90 % 2 == 0;
        stored.stores = item;
        steps.push_back(std::move(stored));
        answers.push_back(written);
    }
    if (answers.empty())
        return;
    for (Step &s : steps)
        if (s.logged)
            s.event.durable = DurableRef{u"sess"_s, ++seq, 1};

    ConversationStore store(u"sess"_s, transport, std::make_shared<IntervalBusyTicker>(0));
    const auto run = [&](QCoro::Task<> task, const char *what) {
        VEXLOR_FUZZ_CHECK(task.isReady(), std::string(what) + " suspended");
    };
    std::string schedule;
    const auto describeAnswers = [&] {
        std::string out;
        for (const QString &answer : answers)
            out += " [" + fuzz::describe(answer) + "]";
        return out;
    };
    const auto check = [&] {
        const std::string where = " (" + schedule + "; answers" + describeAnswers() + ")";
        for (const ConversationTranscriptEntry &row : store.entries()) {
            if (row.type != TranscriptItemType::assistantNarrative || row.text.isEmpty())
                continue;
            if (row.id.startsWith(u"stored-"_s)) {
                const int n = row.id.mid(7).toInt();
                VEXLOR_FUZZ_CHECK(n >= 0 && size_t(n) < answers.size() && answers[size_t(n)].startsWith(row.text),
                                  "the stored " + row.id.toStdString() + " shows [" + fuzz::describe(row.text) +
                                      "], another answer's words" + where);
            } else {
                // Words past a hole in the log show before the hole is read: pieces of one answer.
                VEXLOR_FUZZ_CHECK(std::any_of(answers.begin(), answers.end(),
                                              [&](const QString &answer) { return wordsInOrder(row.text, answer); }),
                                  "the row " + row.id.toStdString() + " shows [" + fuzz::describe(row.text) +
                                      "], words of no one answer in its order" + where);
            }
        }
    };
    const auto page = [&] {
        run(store.refresh(), "a page");
        schedule += 'P';
        for (int round = 0; round < 200 && store.transcript().isReadingLog(); ++round) {
            run(store.refresh(), "a round");
            schedule += 'R';
        }
        check();
    };
    transport->storedPage.emplace();
    const size_t opening = openingByte % (steps.size() + 1);
    bool opened = false;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (i == opening) {
            run(store.start(), "the opening");
            schedule += 'O';
            opened = true;
            // The opening's read goes on through the log to its end.
            for (int round = 0; round < 200 && store.transcript().isReadingLog(); ++round) {
                run(store.refresh(), "a round");
                schedule += 'R';
            }
            check();
        } else if (opened && steps[i].pageBefore) {
            page();
        }
        Step &s = steps[i];
        if (s.stores) {
            transport->storedPage->push_back(*s.stores);
            if (pageByDate)
                std::stable_sort(
                    transport->storedPage->begin(), transport->storedPage->end(),
                    [](const TranscriptItem &a, const TranscriptItem &b) { return a.createdAt < b.createdAt; });
        }
        if (!s.logged) {
            schedule += 'S';
            continue;
        }
        transport->log.push_back(s.event);
        if (opened && s.live) {
            store.ingest(s.event);
            schedule += 'L';
            check();
        } else {
            schedule += 'W';
        }
    }
    if (!opened)
        run(store.start(), "the opening");
    page();
    page();
    VEXLOR_FUZZ_CHECK(!store.transcript().isReadingLog(), "the log was never read to its end (" + schedule + ")");
    std::vector<std::pair<QString, QString>> expected;
    for (size_t answer = 0; answer < answers.size(); ++answer)
        expected.emplace_back(u"stored-%1"_s.arg(answer), answers[answer]);
    std::sort(expected.begin(), expected.end());
    // In any order: the rows follow the dates the server gave the stored items.
    const auto shownOf = [](const ConversationStore &s) {
        std::vector<std::pair<QString, QString>> shown;
        for (const ConversationTranscriptEntry &row : s.entries())
            if (row.type == TranscriptItemType::assistantNarrative)
                shown.emplace_back(row.id, row.text);
        std::sort(shown.begin(), shown.end());
        return shown;
    };
    const auto listed = [](const std::vector<std::pair<QString, QString>> &rows) {
        std::string out;
        for (const auto &[id, text] : rows)
            out += " " + id.toStdString() + "[" + fuzz::describe(text) + "]";
        return out;
    };
    const auto shown = shownOf(store);
    VEXLOR_FUZZ_CHECK(shown == expected, "at idle the narratives are" + listed(shown) + " (" + schedule + "; answers" +
                                             describeAnswers() + ")");
    ConversationStore reopened(u"sess"_s, transport, std::make_shared<IntervalBusyTicker>(0));
    run(reopened.start(), "the opening anew");
    for (int round = 0; round < 200 && reopened.transcript().isReadingLog(); ++round)
        run(reopened.refresh(), "a round");
    const auto shownAnew = shownOf(reopened);
    VEXLOR_FUZZ_CHECK(shownAnew == expected, "opened anew the narratives are" + listed(shownAnew) + " (" + schedule +
                                                 "; answers" + describeAnswers() + ")");
}
