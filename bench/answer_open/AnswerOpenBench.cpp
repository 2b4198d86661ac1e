// Opening a conversation of many answers in the composed app, as a user does who comes back to a
// long session: its log was written and its answers stored before the app opens it. Each answer is
// a prompt (a stored user_prompt row and its "prompt.admitted" event) and three text events
// (assistant.text.start with the answer's first words, one assistant.text.delta with the rest,
// assistant.text.end), stored whole as an assistant_narrative row. Every answer's words are its own.
//
// The same conversation in two forms, each size and form in a process of its own (so that its
// memory and caches are its own):
//
//   unkeyed  the text events carry no item id: which stored row is which answer is the app's to
//            work out from the log's order and the words
//   keyed    the text events carry the stored row's id: the reference, the same events and rows
//            with nothing to work out
//
// For each, from the request to open the conversation (through the shell, as the sidebar opens
// one) until the opening is done and the last answer shows where it belongs: the conversation's
// store has read the log to its end and holds the last answer's whole text on one row only, under
// its stored id. (The page alone brings that row early; an answer the app could not pair with its
// stored row would show its words a second time.) Beside it, the longest stretch the event loop
// went without turning meanwhile (a 1 ms timer notes how late it fires), which the user sees as a
// frozen window, the longest such stretch after the turn that took the page (log_turn_ms: what the
// log adds), and the requests the control plane served for the opening: replays of the log and
// transcript pages. The page's own turn grows with the page: this control plane sends every stored
// row on it, where the service sends at most the 200 the app asks for.
//
// The app asks for one transcript page. To open a transcript of the size measured, this control
// plane models a server that returns more than asked: the page holds every stored row, so each
// answer's stored row is there to be found. The log is replayed a page at a time as asked.
//
// Arguments: the numbers of answers to measure (default 500 2000 8000; a smoke run: 50). Exits
// non-zero when a figure could not be taken (the last answer not shown within 600 s, 120 s in a
// smoke run). Prints, per size:
//   OURS answer_open unkeyed <n> answers last_answer_ms <ms> longest_turn_ms <ms> log_turn_ms <ms>
//        replay_requests <k> page_requests <k>
//   REF  answer_open keyed   <n> answers last_answer_ms <ms> longest_turn_ms <ms> log_turn_ms <ms>
//        replay_requests <k> page_requests <k>
//   OURS answer_open <n> answers unkeyed/keyed last_answer_ms ratio <r>
// and, for each size four times another, for each form the ratio of its last_answer_ms to the
// smaller size's. The targets are: unkeyed at most 1.5 times keyed at every size; four times the
// answers (8000 against 2000) at most 4.5 times the time; no turn of the event loop over 50 ms while
// the log is read.
// The figures are printed, never checked.

#include "VexlorOS/screens/session/ConversationScreen.h"
#include "VexlorOS/sessions/ConversationStore.h"
#include "VexlorOS/shell/RootShellView.h"

#include "bench/BenchSmoke.h"
#include "bench/ComposedApp.h"
#include "tests/support/LoopbackControlPlane.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace vexlor;
using namespace vexlor::test;
using namespace vexlor::bench;
using namespace Qt::StringLiterals;

namespace {

const QString projectId = u"ws_answers"_s;
const QString sessionId = u"ses_answers"_s;

const std::vector<std::string> variants = {"unkeyed", "keyed"};

// The words of answer `index`: its first ones come with the start, the rest with the delta.
QString answerStart(int index)
{
    return u"Answer %1 ran the suite"_s.arg(index);
}

QString answerRest(int index)
{
    return u" of module m%1 and found %2 failing checks in %3 files."_s.arg(index).arg(index % 7).arg(index % 13 + 1);
}

QString answerText(int index)
{
    return answerStart(index) + answerRest(index);
}

QString promptText(int index)
{
    return u"Question %1: does module m%1 still build?"_s.arg(index);
}

QString answerId(int index)
{
    return u"tr_answer_%1"_s.arg(index);
}

QString messageId(int index)
{
    return u"msg_%1"_s.arg(index);
}

// The stored transcript, served whole whatever the page asks for (see the header). Read on the
// control plane's threads.
struct StoredTranscript {
    std::mutex mutex;
    std::vector<TranscriptItem> items;

    ScriptedResponse page(const ControlPlaneRequest &)
    {
        TranscriptPage page;
        std::lock_guard lock(mutex);
        page.data = items;
        return ScriptedResponse::json(200, encodeJSON(page).toStdString());
    }
};

// The conversation's log and its stored rows, written before the app starts. A prompt at second
// 2i, its answer at 2i + 1: the events carry the times of the rows they stand for.
void seed(LoopbackControlPlane &controlPlane, StoredTranscript &stored, bool keyed, int answers)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Bench"_s));
    controlPlane.putSession(session(sessionId, projectId, u"A conversation of many answers"_s));
    const auto event = [&](EventType type, const QString &at, JSONObject data) {
        EventEnvelope e;
        e.type = type;
        e.sessionId = sessionId;
        e.createdAt = at;
        e.data = std::move(data);
        controlPlane.emitEvent(std::move(e));
    };
    stored.items.reserve(size_t(answers) * 2);
    for (int i = 0; i < answers; ++i) {
        const QString askedAt = timestamp(2 * i);
        const QString answeredAt = timestamp(2 * i + 1);
        TranscriptItem prompt = item(u"tr_prompt_%1"_s.arg(i), TranscriptItemType::userPrompt, promptText(i), askedAt);
        prompt.meta = JSONObject{{u"messageId"_s, JSONValue(messageId(i))}};
        controlPlane.storeTranscriptItem(sessionId, prompt);
        stored.items.push_back(prompt);
        event(EventType::promptAdmitted, askedAt,
              JSONObject{{u"messageId"_s, JSONValue(messageId(i))}, {u"text"_s, JSONValue(promptText(i))}});

        JSONObject named;
        if (keyed)
            named.insert_or_assign(u"itemId"_s, JSONValue(answerId(i)));
        JSONObject start = named;
        start.insert_or_assign(u"text"_s, JSONValue(answerStart(i)));
        JSONObject delta = named;
        delta.insert_or_assign(u"text"_s, JSONValue(answerRest(i)));
        event(EventType::assistantTextStart, answeredAt, std::move(start));
        event(EventType::assistantTextDelta, answeredAt, std::move(delta));
        event(EventType::assistantTextEnd, answeredAt, named);
        // After its events: the control plane keeps a keyed delta's words under its id, and the
        // stored row takes that one's place with the whole answer.
        const TranscriptItem answer =
            item(answerId(i), TranscriptItemType::assistantNarrative, answerText(i), answeredAt);
        controlPlane.storeTranscriptItem(sessionId, answer);
        stored.items.push_back(answer);
    }
    controlPlane.route("session.transcript.get",
                       [&stored](const ControlPlaneRequest &request) { return stored.page(request); });
}

// Notes two moments of the opening: when the open conversation's store first holds the last
// answer's row under its stored id with its whole text (the page alone can bring it), and when,
// besides, its load is over (the log read to its end) and no other row holds the last answer's
// words: the opening is done and the last answer shows once, where it belongs. Each change of the
// rows looks at what is cheap to look at; the waiter's look every 10 ms reads every row.
class LastAnswerWatch : public QObject {
public:
    LastAnswerWatch(RootShellView &shell, Waiter &waiter, int answers)
        : m_shell(shell), m_waiter(waiter), m_id(answerId(answers - 1)), m_text(answerText(answers - 1))
    {
    }

    std::optional<Clock::time_point> firstShownAt;
    std::optional<Clock::time_point> settledAt;
    // Called in the turn the store first holds rows (the page's).
    std::function<void()> rowsCame;

    // Whether the opening is done; reads every row when `everyRow`.
    bool settled(bool everyRow)
    {
        if (settledAt)
            return true;
        if (!m_store)
            findStore();
        if (!m_store)
            return false;
        const ConversationEntries &entries = m_store->entries();
        if (!firstShownAt) {
            const size_t looked = everyRow ? entries.size() : std::min<size_t>(entries.size(), 4);
            for (size_t i = 0; i < looked; ++i) {
                const ConversationTranscriptEntry &entry = entries[entries.size() - 1 - i];
                if (entry.id == m_id) {
                    if (holdsTheAnswer(entry))
                        firstShownAt = Clock::now();
                    break;
                }
            }
        }
        if (!firstShownAt || !loadOver())
            return false;
        // Once the load is over the rows seldom change: every one is read.
        int holding = 0;
        bool underItsId = false;
        for (const ConversationTranscriptEntry &entry : entries) {
            if (holdsTheAnswer(entry)) {
                ++holding;
                underItsId = underItsId || entry.id == m_id;
            }
        }
        if (holding == 1 && underItsId)
            settledAt = Clock::now();
        return settledAt.has_value();
    }

    // The rows, and those not under a stored row's id (answers the app did not pair), for the report.
    QString described() const
    {
        if (!m_store)
            return u"no conversation store"_s;
        const ConversationEntries &entries = m_store->entries();
        qsizetype unstored = 0;
        qsizetype holding = 0;
        QString where;
        for (const ConversationTranscriptEntry &entry : entries) {
            if (!entry.id.startsWith(u"tr_"))
                ++unstored;
            if (holdsTheAnswer(entry)) {
                ++holding;
                where += u" "_s + entry.id;
            }
        }
        return u"load %1, %2 rows, %3 not under a stored id, the last answer's words on %4 (%5 )"_s
            .arg(loadOver() ? u"over"_s : u"not over"_s)
            .arg(entries.size())
            .arg(unstored)
            .arg(holding)
            .arg(where);
    }

private:
    bool holdsTheAnswer(const ConversationTranscriptEntry &entry) const
    {
        return QStringView(entry.text).trimmed() == m_text;
    }

    bool loadOver() const
    {
        using Kind = ConversationLoadState::Kind;
        const Kind kind = m_store->loadState().kind;
        return kind != Kind::idle && kind != Kind::loading;
    }

    void findStore()
    {
        for (ConversationScreen *screen : m_shell.findChildren<ConversationScreen *>()) {
            if (screen->store() && screen->store()->sessionId() == sessionId) {
                m_store = screen->store();
                const auto look = [this] {
                    if (rowsCame && !m_store->entries().empty())
                        std::exchange(rowsCame, {})();
                    if (settled(false))
                        m_waiter.wake();
                };
                connect(m_store, &ConversationStore::entriesChanged, this, look);
                connect(m_store, &ConversationStore::loadStateChanged, this, look);
                return;
            }
        }
    }

    RootShellView &m_shell;
    Waiter &m_waiter;
    QString m_id;
    QString m_text;
    QPointer<ConversationStore> m_store;
};

int runOne(int argc, char **argv, const std::string &variant, int answers)
{
    const bool keyed = variant == "keyed";
    const QTemporaryDir configHome = ownConfigHome();
    QApplication application(argc, argv);

    LoopbackControlPlane controlPlane;
    StoredTranscript stored;
    seed(controlPlane, stored, keyed, answers);
    const size_t events = controlPlane.events().size();

    ComposedApp composed(controlPlane);
    Waiter waiter;
    // Whatever the window's start asked for is done before the opening, and not counted in it.
    waiter.waitFor([] { return false; }, std::chrono::milliseconds(500));
    controlPlane.clearLog();

    LastAnswerWatch watch(*composed.shell, waiter, answers);
    TurnMeter turns;
    watch.rowsCame = [&turns] { turns.markTurn(); };
    turns.start();
    const Clock::time_point opening = Clock::now();
    composed.shell->openSession(sessionId, projectId);
    const bool shown = waiter.waitFor([&] { return watch.settled(true); },
                                      bench::sized(std::chrono::seconds(600), std::chrono::seconds(120)));
    const double longest = turns.stop();
    const double logTurn = turns.longestAfterMark().value_or(longest);
    const size_t replays = controlPlane.count("session.events.replay") + controlPlane.count("events.replay");
    const size_t pages = controlPlane.count("session.transcript.get");

    std::printf("INFO answer_open %s %d answers: %zu events in the log, %zu stored rows; requests of the opening:",
                variant.c_str(), answers, events, stored.items.size());
    for (const auto &[operation, count] : controlPlane.operationCounts())
        std::printf(" %s %zu", operation.c_str(), count);
    std::printf("\n");
    std::printf("INFO answer_open %s %d answers: %s\n", variant.c_str(), answers, qPrintable(watch.described()));
    if (watch.firstShownAt) {
        std::printf("INFO answer_open %s %d answers: the last answer first shown under its id after %.1f ms\n",
                    variant.c_str(), answers, msBetween(opening, *watch.firstShownAt));
    }
    const char *label = keyed ? "REF " : "OURS";
    const char *padded = keyed ? "keyed  " : "unkeyed";
    if (!shown) {
        std::printf("%s answer_open %s %d answers: the last answer was not shown once under its id\n", label, padded,
                    answers);
        std::fflush(stdout);
        return 1;
    }
    const double lastAnswer = msBetween(opening, *watch.settledAt);
    std::printf("%s answer_open %s %d answers last_answer_ms %.1f longest_turn_ms %.1f log_turn_ms %.1f "
                "replay_requests %zu page_requests %zu\n",
                label, padded, answers, lastAnswer, longest, logTurn, replays, pages);
    std::printf("FIGURES %s %d %.6f %.6f %.6f\n", variant.c_str(), answers, lastAnswer, longest, logTurn);
    std::fflush(stdout);
    return 0;
}

// What one size and form measured, as the process that ran it reports it.
struct Figures {
    double lastAnswerMs = 0;
    double longestTurnMs = 0;
    double logTurnMs = 0;
};

// Runs one size and form in a process of its own, passing on every line it prints but its
// figures; the figures, when it took them.
std::optional<Figures> runChild(const std::string &variant, int answers)
{
    const QByteArray command = (u"\""_s + QCoreApplication::applicationFilePath() + u"\" --one "_s +
                                QString::fromStdString(variant) + u" "_s + QString::number(answers))
                                   .toLocal8Bit();
    FILE *child = popen(command.constData(), "r");
    if (!child)
        return std::nullopt;
    std::optional<Figures> figures;
    char line[4096];
    while (std::fgets(line, sizeof line, child)) {
        char name[32] = {};
        int n = 0;
        Figures f;
        if (std::sscanf(line, "FIGURES %31s %d %lf %lf %lf", name, &n, &f.lastAnswerMs, &f.longestTurnMs,
                        &f.logTurnMs) == 5) {
            figures = f;
            continue;
        }
        std::fputs(line, stdout);
        std::fflush(stdout);
    }
    if (pclose(child) != 0) {
        std::printf("answer_open: the run of %s %d answers could not take its figures\n", variant.c_str(), answers);
        return std::nullopt;
    }
    return figures;
}

double ratio(double a, double b)
{
    return b > 0 ? a / b : 0.0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "--one" &&
        std::find(variants.begin(), variants.end(), std::string(argv[2])) != variants.end())
        return runOne(1, argv, argv[2], std::max(1, std::atoi(argv[3])));

    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (const int size = std::atoi(argv[i]); size > 0)
            sizes.push_back(size);
    }
    if (sizes.empty())
        sizes = bench::smokeRun() ? std::vector<int>{50} : std::vector<int>{500, 2000, 8000};
    QCoreApplication application(argc, argv); // for the program's own path

    std::map<std::pair<std::string, int>, Figures> measured;
    bool failed = false;
    for (const int size : sizes) {
        for (const std::string &variant : variants) {
            if (const std::optional<Figures> figures = runChild(variant, size))
                measured[{variant, size}] = *figures;
            else
                failed = true;
        }
        const auto unkeyed = measured.find({"unkeyed", size});
        const auto keyed = measured.find({"keyed", size});
        if (unkeyed != measured.end() && keyed != measured.end()) {
            std::printf("OURS answer_open %d answers unkeyed/keyed last_answer_ms ratio %.2f\n", size,
                        ratio(unkeyed->second.lastAnswerMs, keyed->second.lastAnswerMs));
        }
        std::fflush(stdout);
    }
    double longestTurn = 0;
    double longestLogTurn = 0;
    for (const auto &[key, figures] : measured) {
        longestTurn = std::max(longestTurn, figures.longestTurnMs);
        longestLogTurn = std::max(longestLogTurn, figures.logTurnMs);
    }
    for (const int size : sizes) {
        if (std::find(sizes.begin(), sizes.end(), size * 4) == sizes.end())
            continue;
        for (const std::string &variant : variants) {
            const auto small = measured.find({variant, size});
            const auto large = measured.find({variant, size * 4});
            if (small == measured.end() || large == measured.end())
                continue;
            std::printf("%s answer_open %-7s %d/%d answers last_answer_ms ratio %.2f\n",
                        variant == "keyed" ? "REF " : "OURS", variant.c_str(), size * 4, size,
                        ratio(large->second.lastAnswerMs, small->second.lastAnswerMs));
        }
    }
    if (!measured.empty())
        std::printf("OURS answer_open longest_turn_ms of every run %.1f, log_turn_ms %.1f\n", longestTurn,
                    longestLogTurn);
    std::printf(
        "target: unkeyed last_answer_ms at most 1.5 times keyed at every size; four times the answers "
        "(8000 against 2000) at most 4.5 times the last_answer_ms; no turn of the event loop over 50 ms while the "
        "log is read (log_turn_ms)\n");
    return failed ? 1 : 0;
}
