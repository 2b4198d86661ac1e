// What one large thing costs the conversation screen's window (900×700, following its end): the
// longest the event loop went without turning over (a repeating 1 ms timer's longest gap) and how
// long until the row it brings is shown, for
//   stored_answer  a stored conversation opened whose answer of 1 MB or 5 MB (paragraphs of words,
//                  as markdown) comes before a short last row: timed from the screen's creation
//                  until the last row has painted and the answer is laid out to its end;
//   todos          one `todo.updated` of 20,000 to-dos given to a loaded conversation;
//   options        one `question.asked` of 5,000 options given to a loaded conversation;
//   secrets        one request for 5,000 secrets (a `secret_field` transcript item) given to a
//                  loaded conversation.
// For a stored answer also how long until the end of it that the window shows (it opens at its
// end) has painted laid out: visible_end_ms.
// Beside each, from the same run: one frame (16.7 ms) and one bare QTextLayout of a screenful of the
// same text (the answer's first characters, or the to-dos or options one a line) at the width it
// is drawn at, in its font. The aim: no gap over 50 ms and the last row within 0.3 s. Each figure
// is the best of 3 runs after one warm-up (one run for the 5 MB answer). One line each:
//   OURS session_stall <case> <size> longest_gap_ms <g> last_row_ms <r> [visible_end_ms <v>] frame_ms 16.7
//     screenful_layout_ms <s> gap_frames <g/16.7> gap_screenfuls <g/s>
// Runs on the offscreen platform whatever the environment says.

#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/fixtures/FakeComposerTransport.h"
#include "VexlorOS/fixtures/FakeConversationTransport.h"
#include "VexlorOS/fixtures/FixtureContextUsageService.h"
#include "VexlorOS/fixtures/ManualBusyTicker.h"
#include "VexlorOS/screens/session/ConversationBlocks.h"
#include "VexlorOS/screens/session/ConversationScreen.h"
#include "VexlorOS/screens/session/ConversationTranscriptRowKinds.h"
#include "bench/BenchSmoke.h"

#include <QApplication>
#include <QPointer>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double frameMs = 1000.0 / 60.0;
constexpr int screenWidth = 900;
constexpr int screenHeight = 700;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// An answer of about `size` characters: paragraphs of a hundred words, a blank line between them.
QString longAnswer(qsizetype size)
{
    static const QStringList words = {u"the"_s,   u"stream"_s, u"keeps"_s, u"draft"_s, u"state"_s,
                                      u"while"_s, u"its"_s,    u"row"_s,   u"grows"_s, u"reconnect"_s};
    QString text;
    text.reserve(size + 64);
    int word = 0;
    while (text.size() < size) {
        for (int i = 0; i < 100 && text.size() < size; ++i)
            text += words.at(word++ % words.size()) + u' ';
        text += u"\n\n"_s;
    }
    return text;
}

TranscriptItem entry(int index, TranscriptItemType type, QString text)
{
    TranscriptItem item;
    item.id = u"t_%1"_s.arg(index, 3, 10, QChar(u'0'));
    item.type = type;
    item.text = std::move(text);
    item.createdAt = u"2026-07-12T10:00:%1Z"_s.arg(index, 2, 10, QChar(u'0'));
    return item;
}

std::vector<TranscriptItem> storedTranscript()
{
    std::vector<TranscriptItem> items;
    for (int i = 0; i < 6; ++i)
        items.push_back(entry(i, i % 2 == 0 ? TranscriptItemType::userPrompt : TranscriptItemType::assistantNarrative,
                              u"Looked at the **session store** and the `reconnect` path, entry %1."_s.arg(i)));
    return items;
}

const QString lastRowText = u"That was the whole answer: the last row."_s;

std::unique_ptr<ConversationScreen> screenOver(std::vector<TranscriptItem> items)
{
    auto composer = std::make_shared<FakeComposerTransport>(
        FakeConversationFixtures::session(), FakeComposerFixtures::catalog(), FakeComposerFixtures::defaultModel());
    auto context = std::make_shared<FixtureContextUsageService>(std::map<QString, ContextUsage>{});
    ConversationViewOptions options;
    options.composerEnvironment = ComposerViewEnvironment{}; // no microphone or file dialog here
    options.scrollCoalesce = std::chrono::nanoseconds(0);
    auto transport = std::make_shared<FakeConversationTransport>(FakeConversationFixtures::session(), std::move(items),
                                                                 std::vector<EventEnvelope>{});
    auto screen = std::make_unique<ConversationScreen>(u"sess_1"_s, transport, composer, context, ScreenContext{},
                                                       std::move(options), std::make_shared<ManualBusyTicker>());
    screen->resize(screenWidth, screenHeight);
    return screen;
}

// Watches the event loop's longest stop and for a paint that shows what a case waits for (and,
// when given, a second thing it waits for).
class Watch : public QObject {
public:
    explicit Watch(std::function<bool(QObject *)> shows, std::function<bool(QObject *)> alsoShows = {})
        : m_shows(std::move(shows)), m_alsoShows(std::move(alsoShows))
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        connect(&m_ticker, &QTimer::timeout, this, [this] { tick(); });
        qApp->installEventFilter(this);
    }

    void start()
    {
        m_start = m_last = Clock::now();
        m_ticker.start();
    }
    bool shown() const { return m_shownMs >= 0; }
    double shownMs() const { return m_shownMs; }
    double alsoShownMs() const { return m_alsoShownMs; }
    double longestGapMs()
    {
        tick();
        return m_longest;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_shownMs < 0 && m_shows(watched))
            m_shownMs = msSince(m_start);
        if (event->type() == QEvent::Paint && m_alsoShownMs < 0 && m_alsoShows && m_alsoShows(watched))
            m_alsoShownMs = msSince(m_start);
        return false;
    }

private:
    void tick()
    {
        const auto now = Clock::now();
        m_longest = std::max(m_longest, std::chrono::duration<double, std::milli>(now - m_last).count());
        m_last = now;
    }

    std::function<bool(QObject *)> m_shows;
    std::function<bool(QObject *)> m_alsoShows;
    QTimer m_ticker;
    Clock::time_point m_start;
    Clock::time_point m_last;
    double m_longest = 0;
    double m_shownMs = -1;
    double m_alsoShownMs = -1;
};

struct Figures {
    double longestGapMs = 0;
    double lastRowMs = 0;
    double visibleEndMs = -1;
};

void runUntil(const std::function<bool()> &done)
{
    const auto start = Clock::now();
    while (!done() && msSince(start) < 120'000)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    // What never came has no figure: the run fails rather than print one.
    if (!done()) {
        std::fprintf(stderr, "session_stall: what the case awaited never showed\n");
        std::exit(1);
    }
}

bool isTextView(QObject *object, const QString &text)
{
    auto *view = qobject_cast<VexlorTextView *>(object);
    return view && view->styledText().text == text;
}

// The screen's text views showing long texts, laid out to their ends (and the long answer shown:
// its rendering comes from a worker thread).
bool longTextsLaidOut(QWidget *screen)
{
    bool shown = false;
    for (VexlorTextView *view : screen->findChildren<VexlorTextView *>()) {
        if (!view->isVisible() || view->styledText().text.size() <= 100'000)
            continue;
        shown = true;
        if (!view->textLayout().isComplete())
            return false;
    }
    return shown;
}

Figures storedAnswer(const QString &answer)
{
    // A text of its own each run, as a conversation opened for the first time: the rendering of
    // the one before is kept by the process-wide markdown cache.
    static int run = 0;
    std::vector<TranscriptItem> items = storedTranscript();
    items.push_back(
        entry(int(items.size()), TranscriptItemType::assistantNarrative, u"Run %1: "_s.arg(++run) + answer));
    items.push_back(entry(int(items.size()), TranscriptItemType::assistantNarrative, lastRowText));
    // The long answer's view painting with every line it shows laid out.
    const auto endShown = [](QObject *watched) {
        auto *view = qobject_cast<VexlorTextView *>(watched);
        if (!view || view->styledText().text.size() < 100'000)
            return false;
        const QRect shown = view->visibleRegion().boundingRect();
        return !shown.isEmpty() && view->textLayout().isLaidOut(shown.top(), shown.bottom() + 1);
    };
    Watch watch([](QObject *watched) { return isTextView(watched, lastRowText); }, endShown);
    const auto start = Clock::now();
    watch.start();
    std::unique_ptr<ConversationScreen> screen = screenOver(std::move(items));
    screen->show();
    runUntil([&] { return watch.shown() && longTextsLaidOut(screen.get()); });
    // And a few turns more: what the last step left to do.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    Figures figures{watch.longestGapMs(), watch.shownMs(), watch.alsoShownMs()};
    (void)start;
    return figures;
}

EventEnvelope blockEvent(const QString &id, EventType type, JSONObject data)
{
    EventEnvelope event;
    event.id = id;
    event.type = type;
    event.createdAt = u"2099-01-01T00:00:00Z"_s;
    event.sessionId = u"sess_1"_s;
    event.data = std::move(data);
    return event;
}

QStringList todoTexts(int count)
{
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts.append(u"Check the reconnect path of module %1 and keep its draft"_s.arg(i));
    return texts;
}

QStringList optionLabels(int count)
{
    QStringList labels;
    for (int i = 0; i < count; ++i)
        labels.append(u"Branch release/%1, after the freeze"_s.arg(i));
    return labels;
}

EventEnvelope todosEvent(int count)
{
    JSONArray todos;
    const QStringList texts = todoTexts(count);
    for (int i = 0; i < count; ++i)
        todos.push_back(JSONObject{{u"id"_s, u"todo_%1"_s.arg(i)},
                                   {u"content"_s, texts.at(i)},
                                   {u"status"_s, i % 3 == 0 ? u"completed"_s : u"pending"_s}});
    return blockEvent(u"ev_todos"_s, EventType::todoUpdated,
                      JSONObject{{u"itemId"_s, u"todos_1"_s}, {u"todos"_s, std::move(todos)}});
}

EventEnvelope questionEvent(int count)
{
    JSONArray options;
    const QStringList labels = optionLabels(count);
    for (int i = 0; i < count; ++i)
        options.push_back(JSONObject{{u"id"_s, u"opt_%1"_s.arg(i)}, {u"label"_s, labels.at(i)}});
    return blockEvent(u"ev_question"_s, EventType::questionAsked,
                      JSONObject{{u"type"_s, u"clarifying_question"_s},
                                 {u"itemId"_s, u"question_1"_s},
                                 {u"questionId"_s, u"q1"_s},
                                 {u"prompt"_s, u"Which branch should the fix go to?"_s},
                                 {u"options"_s, std::move(options)}});
}

QStringList secretNames(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(u"Deploy token of service %1"_s.arg(i));
    return names;
}

// A request for `count` secrets, as the control plane sends a secret field into the transcript.
EventEnvelope secretsEvent(int count)
{
    JSONArray secrets;
    const QStringList names = secretNames(count);
    for (int i = 0; i < count; ++i)
        secrets.push_back(JSONObject{{u"key"_s, u"TOKEN_%1"_s.arg(i)}, {u"name"_s, names.at(i)}});
    return blockEvent(u"ev_secrets"_s, EventType::transcriptItem,
                      JSONObject{{u"type"_s, u"secret_field"_s},
                                 {u"itemId"_s, u"secrets_1"_s},
                                 {u"fieldId"_s, u"sf1"_s},
                                 {u"secrets"_s, std::move(secrets)}});
}

// One event given to a loaded conversation, until the block it brings has painted.
template <class Block> Figures ingested(const EventEnvelope &event)
{
    std::unique_ptr<ConversationScreen> screen = screenOver(storedTranscript());
    screen->show();
    runUntil([&] { return screen->store()->hasLoadedOnce(); });
    screen->view()->flushRender();
    QApplication::processEvents();
    Watch watch([](QObject *watched) { return qobject_cast<Block *>(watched) != nullptr; });
    watch.start();
    screen->store()->ingest(event);
    runUntil([&] { return watch.shown(); });
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    return {watch.longestGapMs(), watch.shownMs()};
}

// One bare layout of a screenful of `text` (its first lines, as many as fill the screen's height)
// at the transcript's width, in the message font.
double screenfulLayoutMs(const QString &text)
{
    const QFont font = VexlorTheme::instance().font(TranscriptRowMetrics::messageFont);
    const qreal width = screenWidth - 2 * 24;
    // A generous prefix: the lines past a screenful are not laid out.
    const QString prefix = text.left(20'000);
    const auto start = Clock::now();
    QTextLayout layout(prefix, font);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid() && y < screenHeight; line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return msSince(start);
}

template <class Run> Figures best(Run run, int runs)
{
    run();
    Figures figures = run();
    for (int i = 1; i < runs; ++i) {
        const Figures next = run();
        figures.longestGapMs = std::min(figures.longestGapMs, next.longestGapMs);
        figures.lastRowMs = std::min(figures.lastRowMs, next.lastRowMs);
        figures.visibleEndMs = std::min(figures.visibleEndMs, next.visibleEndMs);
    }
    return figures;
}

double bestScreenful(const QString &text)
{
    double best = screenfulLayoutMs(text);
    for (int i = 0; i < 4; ++i)
        best = std::min(best, screenfulLayoutMs(text));
    return best;
}

void print(const char *name, long long size, const Figures &figures, double screenful)
{
    char visibleEnd[48] = "";
    if (figures.visibleEndMs >= 0)
        std::snprintf(visibleEnd, sizeof visibleEnd, " visible_end_ms %.1f", figures.visibleEndMs);
    std::printf("OURS session_stall %s %lld longest_gap_ms %.1f last_row_ms %.1f%s frame_ms %.1f "
                "screenful_layout_ms %.2f gap_frames %.2f gap_screenfuls %.1f\n",
                name, size, figures.longestGapMs, figures.lastRowMs, visibleEnd, frameMs, screenful,
                figures.longestGapMs / frameMs, figures.longestGapMs / std::max(screenful, 0.001));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // `stored <bytes>…`: only stored answers of those sizes.
    std::vector<qsizetype> sizes = bench::sized(std::vector<qsizetype>{1'000'000, 5'000'000}, {300'000});
    // A smoke run: one run of each case after its warm-up, a few hundred entries; an answer long
    // enough to be rendered and laid out in steps (a shorter one never is, and is never awaited).
    const int runs = bench::sized(3, 1);
    const int todos = bench::sized(20'000, 300);
    const int options = bench::sized(5'000, 100);
    const bool storedOnly = argc > 1 && qstrcmp(argv[1], "stored") == 0;
    if (storedOnly && argc > 2) {
        sizes.clear();
        for (int i = 2; i < argc; ++i)
            sizes.push_back(std::atoll(argv[i]));
    }
    for (const qsizetype size : sizes) {
        const QString answer = longAnswer(size);
        const Figures figures = best([&] { return storedAnswer(answer); }, size >= 2'000'000 ? 1 : runs);
        print("stored_answer", size, figures, bestScreenful(answer));
    }
    if (storedOnly)
        return 0;
    {
        const EventEnvelope event = todosEvent(todos);
        const Figures figures = best([&] { return ingested<TodoProjectionBlockView>(event); }, runs);
        print("todos", todos, figures, bestScreenful(todoTexts(todos).join(u'\n')));
    }
    {
        const EventEnvelope event = questionEvent(options);
        const Figures figures = best([&] { return ingested<ClarifyingQuestionBlockView>(event); }, runs);
        print("options", options, figures, bestScreenful(optionLabels(options).join(u'\n')));
    }
    {
        const EventEnvelope event = secretsEvent(options);
        const Figures figures = best([&] { return ingested<SecretFieldBlockView>(event); }, runs);
        print("secrets", options, figures, bestScreenful(secretNames(options).join(u'\n')));
    }
    return 0;
}
