// Live events into a long transcript: the rows the transcript keeps in place come out the same as
// those of the plain reducer (every event applied to a copy of the whole list, sorted, then the
// questions, answers and submitted secrets reconciled over all of it); a screen that follows the
// change reports keeps an exact copy; and the readings kept at hand (the pending question or
// secret, the pills, whether a reply is awaited) equal those walked out of the rows.
//
// And a log of narrative text read again from its first event onto a page built from what it made:
// while a read after the page goes on the page stands, and once one reaches the log's end the
// narratives show what the log made, each event once, however far the read gets before the page,
// the end of the log or live events.
//
// And the same through a conversation store, with replay pages of a few events: live events with
// and without their place in the log and text events with and without item ids, before the first
// page, between its replay pages and between reloads. Once a reload has read the log to its end,
// the narratives show what the plain reducer makes of the whole log.
//
// And pages that lag behind the answers being written with item ids: a page takes no answer it
// does not hold off screen, nor changes its text.
//
// And answers without item ids, each stored under an id of its own, by its live item event or
// silently, with pages at any point: no answer ever shows another answer's words, and at idle each
// shows once with its stored text.

#include "VexlorOS/model/JSONReaders.h"
#include "VexlorOS/sessions/ConversationEventReducer.h"
#include "VexlorOS/sessions/ConversationStore.h"
#include "VexlorOS/sessions/ConversationTranscript.h"
#include "VexlorOS/sessions/TranscriptOrdering.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/TranscriptAnswerRuns.h"
#include "tests/fuzz/TranscriptLogTransport.h"

#include <algorithm>
#include <functional>
#include <utility>

using namespace vexlor;
using namespace vexlor::fuzz;
using namespace Qt::StringLiterals;

namespace {

// Rows enough that an event can touch one above the rows the transcript compares (256).
constexpr int seededRows = 300;

std::vector<TranscriptItem> seed()
{
    std::vector<TranscriptItem> items;
    for (int i = 0; i < seededRows; ++i) {
        TranscriptItem item;
        item.id = u"s%1"_s.arg(i, 3, 10, QChar(u'0'));
        item.type = i % 2 ? TranscriptItemType::assistantNarrative : TranscriptItemType::userPrompt;
        item.text = u"row %1"_s.arg(i);
        item.createdAt = timeAt(i * 10);
        items.push_back(std::move(item));
    }
    return items;
}

// One event from four bytes: what it is, which row it names (a few new ones, some seeded ones near
// the end and some far above), when it happened, and its text.
EventEnvelope eventFrom(const unsigned char *bytes, int serial)
{
    static const QString newIds[] = {u"n0"_s, u"n1"_s, u"n2"_s, u"n3"_s};
    const int which = bytes[1] % 8;
    const QString item = which < 4 ? newIds[which] : u"s%1"_s.arg(which == 4 ? 5 : 295 + which, 3, 10, QChar(u'0'));
    const QString text = bytes[3] % 4 == 0 ? QString() : QString(int(bytes[3] % 7), QChar(u'a' + bytes[3] % 26));
    const int question = bytes[3] % 2;
    EventEnvelope event;
    event.id = u"e%1"_s.arg(serial);
    event.sessionId = u"sess"_s;
    // Mostly near the newest rows, sometimes far above them.
    event.createdAt = timeAt(bytes[2] % 4 == 0 ? bytes[2] : (seededRows - 8) * 10 + bytes[2] % 160);
    JSONObject data{{u"itemId"_s, item}, {u"text"_s, text}};
    switch (bytes[0] % 14) {
    case 0:
        event.type = EventType::assistantTextStart;
        break;
    case 1:
    case 2:
        event.type = EventType::assistantTextDelta;
        break;
    case 3:
        event.type = EventType::assistantTextEnd;
        break;
    case 4:
        event.type = EventType::assistantReasoningDelta;
        break;
    case 5:
        event.type = EventType::assistantReasoningEnd;
        break;
    case 6:
        event.type = EventType::toolSucceeded;
        break;
    case 7:
        event.type = EventType::transcriptItem;
        data[u"type"_s] =
            bytes[3] % 3 == 0 ? u"user_prompt"_s : (bytes[3] % 3 == 1 ? u"progress_label"_s : u"assistant_narrative"_s);
        break;
    case 8:
        event.type = EventType::suggestionPills;
        data[u"pills"_s] = JSONArray{JSONValue(JSONObject{{u"id"_s, u"p"_s}, {u"label"_s, u"Go on"_s}})};
        break;
    case 9:
        event.type = EventType::transcriptItem;
        data[u"type"_s] = u"clarifying_question"_s;
        data[u"questionId"_s] = u"q%1"_s.arg(question);
        data[u"prompt"_s] = u"Which one?"_s;
        data[u"options"_s] = JSONArray{JSONValue(JSONObject{{u"id"_s, u"a"_s}, {u"label"_s, u"A"_s}})};
        break;
    case 10:
        event.type = EventType::questionAnswered;
        data = JSONObject{{u"questionId"_s, u"q%1"_s.arg(question)}, {u"optionIds"_s, JSONArray{JSONValue(u"a"_s)}}};
        break;
    case 11:
        event.type = EventType::transcriptItem;
        data[u"type"_s] = u"secret_field"_s;
        data[u"fieldId"_s] = u"f%1"_s.arg(question);
        data[u"secrets"_s] = JSONArray{JSONValue(JSONObject{{u"key"_s, u"K"_s}, {u"name"_s, u"Key"_s}})};
        break;
    case 12:
        event.type = EventType::secretStored;
        data = JSONObject{{u"fieldId"_s, u"f%1"_s.arg(question)}};
        break;
    default:
        event.type = EventType::sessionStatus;
        break;
    }
    event.data = std::move(data);
    return event;
}

// ---- a log replayed onto a page built from it ----

// A narrative text event from four bytes: start, delta or end, of one of the rows `eventFrom`
// names, with its text and time.
EventEnvelope textEventFrom(const unsigned char *bytes, int serial)
{
    EventEnvelope event = eventFrom(bytes, serial);
    static const EventType kinds[] = {EventType::assistantTextStart, EventType::assistantTextDelta,
                                      EventType::assistantTextDelta, EventType::assistantTextEnd};
    event.type = kinds[bytes[0] % 4];
    // The row and text `eventFrom` chose, where its event carries them.
    const QString *itemId = json::stringAt(event.data, u"itemId"_s);
    const QString *text = json::stringAt(event.data, u"text"_s);
    JSONObject data{{u"itemId"_s, itemId ? *itemId : u"n_fuzz"_s}, {u"text"_s, text ? *text : QString()}};
    event.data = std::move(data);
    if (bytes[3] % 5 == 0)
        event.data.erase(u"text"_s);
    return event;
}

// What the screen shows of each row, in order.
struct Shown {
    QString id;
    QString text;
    bool streaming = false;
    bool operator==(const Shown &) const = default;
};

std::vector<Shown> shown(const Entries &rows)
{
    std::vector<Shown> out;
    for (const ConversationTranscriptEntry &row : rows)
        out.push_back({row.id, row.text, row.isStreaming});
    return out;
}

std::vector<Shown> shownTexts(const Entries &rows)
{
    std::vector<Shown> out = shown(rows);
    for (Shown &row : out)
        row.streaming = false;
    return out;
}

void checkReplayOntoPage(QByteArrayView input)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(input.data());
    std::vector<EventEnvelope> log;
    for (qsizetype at = 0; at + 4 <= input.size() && log.size() < 64; at += 4) {
        EventEnvelope event = textEventFrom(bytes + at, int(log.size()));
        // Its place in the log: the order it was written in.
        event.durable = DurableRef{u"sess1"_s, qint64(log.size()) + 1, 1};
        log.push_back(std::move(event));
    }
    const size_t total = log.size();
    const Entries made = madeBy(log, total);
    const std::vector<Shown> whole = shownTexts(made);
    // Two places in the log, from the input's first and last bytes.
    const size_t a = input.isEmpty() ? 0 : bytes[0] % (total + 1);
    const size_t b = input.isEmpty() ? 0 : bytes[input.size() - 1] % (total + 1);
    const size_t early = std::min(a, b);
    const size_t late = std::max(a, b);
    const std::string where =
        " (at " + std::to_string(early) + " and " + std::to_string(late) + " of " + std::to_string(total) + ")";
    // The conversation's clock of reads: pages come, replays are asked for.
    qint64 clock = 0;
    const auto page = [&](ConversationTranscript &transcript, size_t upTo) {
        transcript.applyItemsBeforeLogRead(pageOf(madeBy(log, upTo)), ++clock);
    };
    // A replay of the events from `from` up to `to`, taken together, as a store takes one.
    const auto read = [&](ConversationTranscript &transcript, size_t from, size_t to, bool reachesEnd) {
        const qint64 askedAt = ++clock;
        {
            const ConversationTranscript::AnswerBatch batch(transcript);
            for (size_t i = from; i < to; ++i) {
                transcript.noteLogPlace(log[i].durable->seq);
                transcript.applyEvent(log[i]);
            }
            const std::optional<qint64> after = from > 0 ? std::optional(qint64(from)) : std::nullopt;
            transcript.noteLogRead(after, qint64(std::max(from, to)), reachesEnd);
            if (reachesEnd)
                transcript.noteLogEnd(qint64(std::max(from, to)), askedAt);
        }
        if (reachesEnd)
            transcript.finishLogRead();
    };
    const auto live = [&](ConversationTranscript &transcript, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            transcript.noteLogPlace(log[i].durable->seq);
            transcript.applyEvent(log[i]);
        }
    };

    {
        // A first opening: the page saw the whole log. Reading a part of it changes nothing on
        // screen; reading all of it leaves what the log made.
        ConversationTranscript transcript;
        page(transcript, total);
        const std::vector<Shown> shownPage = shown(transcript.entries());
        read(transcript, 0, early, false);
        VEXLOR_FUZZ_CHECK(shown(transcript.entries()) == shownPage, "a read of the log grew the page" + where);
        read(transcript, early, total, true);
        VEXLOR_FUZZ_CHECK(shownTexts(transcript.entries()) == whole, "the log read to its end" + where);
    }
    {
        // A first opening onto an older page: the page saw the log up to `early`, the read reaches
        // the end at `late` and the rest comes live. Each event counts once.
        ConversationTranscript transcript;
        page(transcript, early);
        read(transcript, 0, late, true);
        live(transcript, late, total);
        VEXLOR_FUZZ_CHECK(shownTexts(transcript.entries()) == whole, "an older page, the log, then live" + where);
    }
    {
        // The page saw the log up to `late`; the read stops at `early` and the events from after the
        // page come live past the events between: the page stands until a read of those reaches the
        // end of the log, which then shows what the log made.
        ConversationTranscript transcript;
        page(transcript, late);
        const std::vector<Shown> shownPage = shownTexts(transcript.entries());
        read(transcript, 0, early, false);
        live(transcript, late, total);
        if (late == total)
            VEXLOR_FUZZ_CHECK(shownTexts(transcript.entries()) == shownPage, "a read that stopped short" + where);
        read(transcript, early, total, true);
        VEXLOR_FUZZ_CHECK(shownTexts(transcript.entries()) == whole, "a read that stopped short, then live" + where);
    }
    {
        // A reload: the conversation followed the log up to `early`, a page saw it up to `late`,
        // and the replay after `early` reaches the end.
        ConversationTranscript transcript;
        read(transcript, 0, early, true);
        page(transcript, late);
        read(transcript, early, total, true);
        VEXLOR_FUZZ_CHECK(shownTexts(transcript.entries()) == whole, "a reload onto a newer page" + where);
    }
}

// ---- the same through a store, over a control plane whose log grows ----

// The texts of the narratives, in order.
std::vector<QString> narrativeTexts(const Entries &rows)
{
    std::vector<QString> out;
    for (const ConversationTranscriptEntry &row : rows)
        if (row.type == TranscriptItemType::assistantNarrative)
            out.push_back(row.text);
    return out;
}

void checkStoreReadsTheLog(QByteArrayView input)
{
    if (input.size() < 4)
        return;
    const auto *bytes = reinterpret_cast<const unsigned char *>(input.data());
    const auto transport = std::make_shared<LogTransport>();
    transport->unkeyed = bytes[0] % 2 == 1;
    transport->pageSize = 1 + bytes[0] / 2 % 6;
    std::vector<EventEnvelope> all;
    for (qsizetype at = 4; at + 4 <= input.size() && all.size() < 40; at += 4) {
        EventEnvelope event = textEventFrom(bytes + at, int(all.size()));
        event.durable = DurableRef{u"sess"_s, qint64(all.size()) + 1, 1};
        if (transport->unkeyed) {
            // One answer on the session's own row: its text only grows (any later start, and an end
            // with a text of its own, would begin or replace an answer, which a page stores apart),
            // and the session writes it in order.
            event.data.erase(u"itemId"_s);
            if (event.type == EventType::assistantTextStart && !all.empty())
                event.type = EventType::assistantTextDelta;
            if (event.type != EventType::assistantTextDelta)
                event.data.erase(u"text"_s);
            event.createdAt = timeAt(int(all.size()) + 1);
        }
        all.push_back(std::move(event));
    }
    const size_t total = all.size();
    // The log as the conversation opens, and how much of it the first page saw.
    const size_t atOpening = bytes[1] % (total + 1);
    transport->log.assign(all.begin(), all.begin() + qsizetype(atOpening));
    // Without item ids the first page saw the log as it stood: the stored narrative is what the
    // session's own row joins, and a live row that began past the page's text has nothing to join.
    transport->paged = transport->unkeyed ? atOpening : bytes[2] % (atOpening + 1);

    ConversationStore store(u"sess"_s, transport, std::make_shared<IntervalBusyTicker>(0));
    const auto run = [&](QCoro::Task<> task, const char *what) {
        VEXLOR_FUZZ_CHECK(task.isReady(), std::string(what) + " suspended");
    };
    size_t next = atOpening;
    // The stream's next event, with its place in the log or without. Without item ids, one with its
    // place past events the conversation never took in waits until a read covers them.
    const auto live = [&](unsigned char how) {
        transport->log.push_back(all[next]);
        EventEnvelope event = all[next++];
        if (how % 2 == 0)
            event.durable.reset();
        store.ingest(event);
    };
    std::string schedule;
    // Some events may come live while the conversation opens, without their place in the log: the
    // stream opens just before the first load, which holds its events back until it is done.
    transport->duringFirstLoad = [&] {
        for (int i = 0; i < bytes[3] % 3 && next < total; ++i, schedule += 'L')
            live(0);
    };
    run(store.start(), "the opening");
    schedule += 'O';
    for (; next < total;) {
        const unsigned char how = bytes[4 + 4 * next + 2];
        if (how % 3 == 0) {
            transport->paged = transport->log.size();
            run(store.refresh(), "a reload");
            schedule += 'R';
        }
        live(how / 3);
        schedule += 'L';
    }
    // Reloads onto the whole log until one has read it to its end.
    transport->paged = transport->log.size();
    for (size_t i = 0; i < total + 2 && (i == 0 || store.transcript().isReadingLog()); ++i) {
        run(store.refresh(), "a reload");
        schedule += 'R';
    }
    const std::string where = " (" + schedule + ", " + std::to_string(total) + " events, pages of " +
                              std::to_string(transport->pageSize) + (transport->unkeyed ? ", no item ids)" : ")");
    VEXLOR_FUZZ_CHECK(!store.transcript().isReadingLog(), "the log was never read to its end" + where);
    const std::vector<QString> shownTexts = narrativeTexts(store.entries());
    const std::vector<QString> plainTexts = narrativeTexts(madeBy(all, total));
    const auto listed = [](const std::vector<QString> &texts) {
        std::string out;
        for (const QString &text : texts)
            out += " [" + fuzz::describe(text) + "]";
        return out;
    };
    VEXLOR_FUZZ_CHECK(shownTexts == plainTexts, "the narratives differ from the plain reducer's" + where + ": shown" +
                                                    listed(shownTexts) + ", made" + listed(plainTexts));
}

// ---- catch-up pages while answers are written ----

// Answers written live, with their place in the log, and between their events pages that may lag
// behind them (a round's page can hold only what was stored before the newest events). A page
// changes the narratives it holds and takes no other off screen: every answer no page has held
// yet shows what its events made, whatever the page's narratives and it begin with.
void checkPagesWhileWriting(QByteArrayView input)
{
    if (input.size() < 8)
        return;
    const auto *bytes = reinterpret_cast<const unsigned char *>(input.data());
    const auto transport = std::make_shared<LogTransport>();
    std::vector<EventEnvelope> all;
    for (qsizetype at = 4; at + 4 <= input.size() && all.size() < 40; at += 4) {
        EventEnvelope event = textEventFrom(bytes + at, int(all.size()));
        event.durable = DurableRef{u"sess"_s, qint64(all.size()) + 1, 1};
        all.push_back(std::move(event));
    }

    ConversationStore store(u"sess"_s, transport, std::make_shared<IntervalBusyTicker>(0));
    const auto run = [&](QCoro::Task<> task, const char *what) {
        VEXLOR_FUZZ_CHECK(task.isReady(), std::string(what) + " suspended");
    };
    run(store.start(), "the opening");
    QSet<QString> paged;
    std::string schedule;
    const auto check = [&](size_t taken) {
        const std::string where = " (" + schedule + ")";
        for (const ConversationTranscriptEntry &made : madeBy(all, taken)) {
            if (made.type != TranscriptItemType::assistantNarrative)
                continue;
            const auto shown = std::find_if(store.entries().begin(), store.entries().end(),
                                            [&](const ConversationTranscriptEntry &row) { return row.id == made.id; });
            VEXLOR_FUZZ_CHECK(shown != store.entries().end(),
                              "the answer " + made.id.toStdString() + " went off screen" + where);
            VEXLOR_FUZZ_CHECK(paged.contains(made.id) || shown->text == made.text,
                              "the answer " + made.id.toStdString() + " shows [" + fuzz::describe(shown->text) +
                                  "], its events made [" + fuzz::describe(made.text) + "]" + where);
        }
    };
    for (size_t next = 0; next < all.size(); ++next) {
        const unsigned char *group = bytes + 4 + 4 * next;
        if (next > 0 && group[2] % 3 == 0) {
            // A page of the log as it stood some events ago, or as it stands.
            transport->paged = (group[1] / 8 + group[3]) % (next + 1);
            for (const ConversationTranscriptEntry &row : madeBy(transport->log, transport->paged))
                paged.insert(row.id);
            run(store.refresh(), "a page");
            schedule += "P" + std::to_string(transport->paged);
            check(next);
        }
        transport->log.push_back(all[next]);
        store.ingest(all[next]);
        schedule += 'L';
    }
    check(all.size());
}

// ---- answers without item ids, each stored under an id of its own ----

// The session writes answers one after another with text events without item id: a start (with a
// text or none), deltas, an end; then the control plane stores the answer as "stored-N", dated at
// the answer's first event or when it stored it, and sends its live item event or stores it
// silently. Each event comes live or only into the log (the conversation was away); pages of what
// is stored so far land at any point, each read on through the log to its end. Each answer's words
// are of one letter of its own. After every step no row shows words of two answers, and a stored
// narrative shows only its own; at idle every answer shows once, under its stored id, with its
// stored text.
void checkUnkeyedAnswers(QByteArrayView input)
{
    if (input.size() < 8)
        return;
    const auto *bytes = reinterpret_cast<const unsigned char *>(input.data());
    const auto transport = std::make_shared<LogTransport>();
    transport->pageSize = 1 + bytes[0] % 5;
    transport->storedPage.emplace();
    struct Step {
        EventEnvelope event;
        bool live = true;
        // A page of what is stored so far lands before it.
        bool pageBefore = false;
        // The item it stores, when it stores one (silently when `event` is not logged).
        std::optional<TranscriptItem> stores;
        bool logged = true;
    };
    std::vector<Step> steps;
    std::vector<QString> answers;
    int tick = 0;
    qint64 seq = 0;
    const auto textEvent = [&](EventType type, std::optional<QString> text) {
        EventEnvelope event;
        event.id = u"e%1"_s.arg(steps.size());
        event.sessionId = u"sess"_s;
        event.createdAt = timeAt(++tick);
        event.type = type;
        if (text)
            event.data[u"text"_s] = JSONValue(*text);
        return event;
    };
    for (qsizetype at = 4; at + 4 <= input.size() && answers.size() < 8; at += 4) {
        const unsigned char *group = bytes + at;
        const int answer = int(answers.size());
        const QString letter(QChar(char16_t(u'a' + answer)));
        const bool withText = group[0] % 2 == 0;
        const int deltas = group[0] / 2 % 4;
        QString written;
        const auto step = [&](EventEnvelope event, unsigned char how) {
            Step s;
            s.event = std::move(event);
            s.live = how % 4 != 0;
            s.pageBefore = how / 4 % 3 == 0;
            steps.push_back(std::move(s));
        };
        const QString first = letter.repeated(1 + group[1] % 3);
        step(textEvent(EventType::assistantTextStart, withText ? std::optional(first) : std::nullopt), group[1]);
        const qint64 began = tick;
        if (withText)
            written = first;
        for (int d = 0; d < deltas || written.isEmpty(); ++d) {
            const QString piece = letter.repeated(1 + (group[2] >> d) % 2);
            step(textEvent(EventType::assistantTextDelta, piece), group[2] >> (d + 1));
            written += piece;
        }
        step(textEvent(EventType::assistantTextEnd, std::nullopt), group[3]);
        // The stored item, dated at the answer's first event or when it is stored.
        TranscriptItem item;
        item.id = u"stored-%1"_s.arg(answer);
        item.type = TranscriptItemType::assistantNarrative;
        item.text = written;
        ++tick;
        item.createdAt = timeAt(group[3] % 2 == 0 ? int(began) : tick);
        EventEnvelope stored;
        stored.id = u"e%1"_s.arg(steps.size());
        stored.sessionId = u"sess"_s;
        stored.createdAt = timeAt(tick);
        stored.type = EventType::transcriptItem;
        stored.data = JSONObject{{u"itemId"_s, item.id}, {u"type"_s, u"assistant_narrative"_s}, {u"text"_s, written}};
        step(std::move(stored), group[3] / 2);
        steps.back().stores = item;
        steps.back().logged = group[3] / 8 % 3 != 0;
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
    const auto check = [&] {
        const std::string where = " (" + schedule + ")";
        for (const ConversationTranscriptEntry &row : store.entries()) {
            if (row.type != TranscriptItemType::assistantNarrative || row.text.isEmpty())
                continue;
            const QChar letter = row.text.front();
            VEXLOR_FUZZ_CHECK(row.text.count(letter) == row.text.size(), "the row " + row.id.toStdString() +
                                                                             " shows [" + fuzz::describe(row.text) +
                                                                             "], words of two answers" + where);
            if (row.id.startsWith(u"stored-"_s))
                VEXLOR_FUZZ_CHECK(row.id == u"stored-%1"_s.arg(int(letter.unicode()) - int(u'a')),
                                  "the stored " + row.id.toStdString() + " shows [" + fuzz::describe(row.text) +
                                      "], another answer's words" + where);
        }
    };
    // A page of what is stored so far, read on through the log to its end.
    const auto page = [&] {
        run(store.refresh(), "a page");
        schedule += 'P';
        for (int round = 0; round < 200 && store.transcript().isReadingLog(); ++round) {
            run(store.refresh(), "a round");
            schedule += 'R';
        }
        check();
    };
    // The conversation opens after the log's first events.
    const size_t opening = bytes[1] % (steps.size() + 1);
    bool opened = false;
    for (size_t at = 0; at < steps.size(); ++at) {
        if (at == opening) {
            run(store.start(), "the opening");
            schedule += 'O';
            opened = true;
            page();
        } else if (opened && steps[at].pageBefore) {
            page();
        }
        Step &s = steps[at];
        if (s.stores)
            transport->storedPage->push_back(*s.stores);
        if (!s.logged)
            continue;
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
    std::vector<std::pair<QString, QString>> shown;
    for (const ConversationTranscriptEntry &row : store.entries())
        if (row.type == TranscriptItemType::assistantNarrative)
            shown.emplace_back(row.id, row.text);
    std::vector<std::pair<QString, QString>> expected;
    for (size_t answer = 0; answer < answers.size(); ++answer)
        expected.emplace_back(u"stored-%1"_s.arg(answer), answers[answer]);
    std::string listed;
    for (const auto &[id, text] : shown)
        listed += " " + id.toStdString() + "[" + fuzz::describe(text) + "]";
    VEXLOR_FUZZ_CHECK(shown == expected, "at idle the narratives are" + listed + " (" + schedule + ")");
}

} // namespace

VEXLOR_FUZZ_PROPERTY(transcript_events)
{
    vexlor::fuzz::checkAnswerRun(input);
    checkReplayOntoPage(input);
    checkStoreReadsTheLog(input);
    checkPagesWhileWriting(input);
    checkUnkeyedAnswers(input);

    const std::vector<TranscriptItem> items = seed();
    ConversationTranscript transcript;
    transcript.applyItems(items);
    transcript.normalize();

    // The plain reducer, as the transcript worked before it changed rows in place.
    Entries reference = transcript.entries();
    AskAnswers answers;
    QSet<QString> submitted;

    Entries copy = transcript.entries();
    bool followed = true;
    QObject::connect(&transcript, &ConversationTranscript::entriesChangedAt, [&](ConversationEntriesChange change) {
        const Entries &entries = transcript.entries();
        using K = ConversationEntriesChange::Kind;
        if (change.kind == K::reset) {
            copy = entries;
        } else if (change.kind == K::appended && qsizetype(copy.size()) == change.index) {
            copy.insert(copy.end(), entries.begin() + change.index, entries.end());
        } else if (change.kind == K::changed && copy.size() == entries.size() && change.index >= 0 &&
                   change.index < qsizetype(entries.size())) {
            copy[size_t(change.index)] = entries[size_t(change.index)];
        } else if (change.kind == K::replaced && change.index >= 0 &&
                   change.index <= qsizetype(std::min(copy.size(), entries.size()))) {
            copy.erase(copy.begin() + change.index, copy.end());
            copy.insert(copy.end(), entries.begin() + change.index, entries.end());
        } else {
            followed = false;
        }
    });

    const auto *bytes = reinterpret_cast<const unsigned char *>(input.data());
    for (qsizetype at = 0, serial = 0; at + 4 <= input.size() && serial < 64; at += 4, ++serial) {
        const EventEnvelope event = eventFrom(bytes + at, int(serial));

        if (event.type == EventType::questionAnswered) {
            if (const std::optional<AskAnswer> answer = askAnswerFromMeta(event.data))
                answers[answer->first] = answer->second;
        } else if (event.type == EventType::secretStored) {
            if (const QString *field = json::stringAt(event.data, u"fieldId"_s); field && !field->isEmpty())
                submitted.insert(*field);
        }
        reference = ConversationEventReducer::apply(event, std::move(reference));
        reference = ConversationTranscript::markSecretFieldsSubmitted(
            normalizeTranscriptEntries(std::move(reference), answers), submitted);

        transcript.recordEvent(event);
        transcript.applyEvent(event);
        transcript.normalize();

        const Entries &entries = transcript.entries();
        VEXLOR_FUZZ_CHECK(entries == reference, "event " + std::to_string(serial) + ": the rows differ");
        VEXLOR_FUZZ_CHECK(followed && copy == entries, "event " + std::to_string(serial) + ": a report was wrong");

        bool openQuestion = false;
        bool openSecret = false;
        bool pills = false;
        bool streaming = false;
        std::optional<TranscriptItemType> lastTurn;
        for (const ConversationTranscriptEntry &e : entries) {
            const auto *question = e.v2 ? e.v2->asClarifyingQuestion() : nullptr;
            const auto *field = e.v2 ? e.v2->asSecretField() : nullptr;
            openQuestion = openQuestion || (question && question->answeredOptionIds.empty());
            openSecret = openSecret || (field && !field->isSubmitted);
            pills = pills || (e.v2 && e.v2->asSuggestionPills());
            streaming = streaming || (e.type == TranscriptItemType::assistantNarrative && e.isStreaming);
            if (e.type == TranscriptItemType::userPrompt || e.type == TranscriptItemType::assistantNarrative)
                lastTurn = e.type;
        }
        const std::optional<ConversationInteractionGate> gate =
            openQuestion ? std::optional(ConversationInteractionGate::awaitingQuestion)
                         : (openSecret ? std::optional(ConversationInteractionGate::awaitingSecret) : std::nullopt);
        VEXLOR_FUZZ_CHECK(transcript.pendingGate(true, true) == gate, "the pending gate");
        VEXLOR_FUZZ_CHECK(transcript.latestSuggestionPills().empty() == !pills, "the pills");
        VEXLOR_FUZZ_CHECK(transcript.awaitsNarrative() ==
                              (!streaming && (!lastTurn || *lastTurn == TranscriptItemType::userPrompt)),
                          "whether a reply is awaited");
    }
}
