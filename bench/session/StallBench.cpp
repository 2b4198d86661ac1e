// What one large thing costs the conversation screen's window (900×700, following its end): the
// longest the event loop went without turning over (a repeating 1 ms timer's longest gap) and how
// long until the row it brings is shown, for
//   stored_answer  a stored conversation opened whose answer of 1 MB or 5 MB (paragraphs of words,
//                  as markdown) comes before a short last row: timed from the screen's creation
//                  until the last row has painted and the answer is laid out to its end;
//   todos          one `todo.updated` of 20,000 to-dos given to a loaded conversation;
//   options        one `question.asked` of 5,000 options given to a loaded conversation;
//   secrets        one request for 5,000 secrets (a `secret_field` transcript item) given to a
//                  loaded conversation;
//   notice_stored  a stored conversation opened whose system notice of 100 KB, 300 KB or 1 MB (words
//                  on one line) comes before a short last row, until the last row and the notice
//                  have painted;
//   notice, progress, todo, question
//                  one text of 1 MB in a label, given live to a loaded conversation: a system notice,
//                  a progress line, one to-do, the prompt of a question; until its label painted;
//   answer_end     an answer of 300 KB or 5 MB streamed in, then its end given: from the end until
//                  its finished rendering is laid out where it is shown, with empty_ms, how long in
//                  that time the transcript showed the answer with no text (the row vanished);
//   answer_live    an answer of 5 MB streamed in as the service streams one, in deltas of 16 KB,
//                  one a turn of the loop, then its end: the longest stop while it streamed, and
//                  from its end until it is laid out where it is shown (end_gap_ms), with empty_ms.
// Each of these runs on until every text it shows is laid out to its end, the stops of those steps
// counted.
// For a stored answer also how long until the end of it that the window shows (it opens at its
// end) has painted laid out: visible_end_ms.
// Beside each, from the same run: one frame (16.7 ms) and one bare QTextLayout of a screenful of the
// same text (the answer's first characters, or the to-dos or options one a line) at the width it
// is drawn at, in its font. The aim: no gap over 50 ms and the last row within 0.3 s. Each figure
// is the best of 3 runs after one warm-up (one run for the 5 MB answer). One line each:
//   OURS session_stall <case> <size> longest_gap_ms <g> last_row_ms <r> [visible_end_ms <v>] frame_ms 16.7
//     screenful_layout_ms <s> gap_frames <g/16.7> gap_screenfuls <g/s>
// Runs on the offscreen platform whatever the environment says.

#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorText.h"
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
#include "bench/LongAnswer.h"
#include "bench/session/StreamedDelta.h"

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

using bench::longAnswer;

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
    double emptyMs = -1;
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

// Turns the loop until no text the window shows has a step of its layout left, and a few turns more.
void settle()
{
    runUntil([] { return !VexlorText::hasStepsLeft(); });
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
}

bool isLabelOf(QObject *object, qsizetype length)
{
    auto *label = qobject_cast<VexlorLabel *>(object);
    return label && label->text().size() == length;
}

// Whether the screen's label of a text `length` long has it laid out to its end, where it is shown:
// a long text's steps that stopped short (nobody asking for the rest) leave the case waiting, and
// failing, rather than taking figures of less work.
bool labelLaidOut(QWidget *screen, qsizetype length)
{
    for (VexlorLabel *label : screen->findChildren<VexlorLabel *>()) {
        // A label held to a line limit lays out only the lines it shows, at once.
        if (label->isVisible() && label->text().size() == length &&
            (!VexlorText::isStepped(label->text(), label->lineLimit()) ||
             VexlorText::isLaidOut(label->text(), label->currentFont(), label->contentsRect().width())))
            return true;
    }
    return false;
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

// A transcript item of `kind` with `text`, as the control plane sends one live.
EventEnvelope textItemEvent(const QString &kind, const QString &text)
{
    return blockEvent(u"ev_item"_s, EventType::transcriptItem,
                      JSONObject{{u"type"_s, kind}, {u"itemId"_s, u"item_1"_s}, {u"text"_s, text}});
}

EventEnvelope oneTodoEvent(const QString &text)
{
    JSONArray todos;
    todos.push_back(JSONObject{{u"id"_s, u"todo_0"_s}, {u"content"_s, text}, {u"status"_s, u"pending"_s}});
    return blockEvent(u"ev_todos"_s, EventType::todoUpdated,
                      JSONObject{{u"itemId"_s, u"todos_1"_s}, {u"todos"_s, std::move(todos)}});
}

EventEnvelope longPromptEvent(const QString &prompt)
{
    JSONArray options;
    for (int i = 0; i < 3; ++i)
        options.push_back(JSONObject{{u"id"_s, u"opt_%1"_s.arg(i)}, {u"label"_s, u"Option %1"_s.arg(i)}});
    return blockEvent(u"ev_question"_s, EventType::questionAsked,
                      JSONObject{{u"type"_s, u"clarifying_question"_s},
                                 {u"itemId"_s, u"question_1"_s},
                                 {u"questionId"_s, u"q1"_s},
                                 {u"prompt"_s, prompt},
                                 {u"options"_s, std::move(options)}});
}

// Words of `size` characters on one line, as a tool's output pasted whole into a notice. The
// transcript shows a notice as it cleans it (trimmed, runs of spaces made one), and the cases find
// its label by the length of its text: one space between words and a letter at the end leave it
// as it is.
QString longLine(qsizetype size)
{
    QString text = longAnswer(size + size / 8 + 64).simplified();
    text.truncate(size);
    text[size - 1] = u'x';
    return text;
}

// One event given to a loaded conversation, until the block it brings has painted.
Figures ingestedUntil(const EventEnvelope &event, const std::function<bool(QObject *)> &shows,
                      const std::function<bool(QWidget *)> &done = {})
{
    std::unique_ptr<ConversationScreen> screen = screenOver(storedTranscript());
    screen->show();
    runUntil([&] { return screen->store()->hasLoadedOnce(); });
    screen->view()->flushRender();
    QApplication::processEvents();
    Watch watch(shows);
    watch.start();
    screen->store()->ingest(event);
    runUntil([&] { return watch.shown(); });
    if (done)
        runUntil([&] { return done(screen.get()); });
    settle();
    return {watch.longestGapMs(), watch.shownMs()};
}

template <class Block> Figures ingested(const EventEnvelope &event)
{
    return ingestedUntil(event, [](QObject *watched) { return qobject_cast<Block *>(watched) != nullptr; });
}

// A stored conversation opened whose entry of `type` and `text` comes before a short last row: until
// the last row and a label showing the whole text have painted.
Figures storedLabel(TranscriptItemType type, const QString &text)
{
    static int run = 0;
    std::vector<TranscriptItem> items = storedTranscript();
    // A text of its own each run, of the same length.
    QString shown = text;
    shown.replace(0, 8, u"Run %1: "_s.arg(++run % 10));
    items.push_back(entry(int(items.size()), type, shown));
    items.push_back(entry(int(items.size()), TranscriptItemType::assistantNarrative, lastRowText));
    const qsizetype length = shown.size();
    Watch watch([](QObject *watched) { return isTextView(watched, lastRowText); },
                [length](QObject *watched) { return isLabelOf(watched, length); });
    watch.start();
    std::unique_ptr<ConversationScreen> screen = screenOver(std::move(items));
    screen->show();
    runUntil([&] { return watch.shown() && watch.alsoShownMs() >= 0; });
    runUntil([&] { return labelLaidOut(screen.get(), length); });
    settle();
    return {watch.longestGapMs(), watch.shownMs()};
}

// An answer of `text` streamed in one delta to a loaded conversation, then its end: from the end
// until no text is left to lay out, and how long the answer's row had no text meanwhile.
Figures answerEnd(const QString &text)
{
    std::unique_ptr<ConversationScreen> screen = screenOver(storedTranscript());
    screen->show();
    while (!screen->store()->hasLoadedOnce())
        QApplication::processEvents();
    screen->view()->flushRender();
    QApplication::processEvents();
    static int run = 0;
    QString answer = text;
    answer.replace(0, 8, u"Run %1: "_s.arg(++run % 10));
    EventEnvelope delta = bench::streamedDelta(u"ev_long"_s, answer);
    screen->store()->ingest(delta);
    const auto answerShown = [&screen] {
        for (VexlorTextView *view : screen->findChildren<VexlorTextView *>()) {
            if (view->isVisible() && view->height() > 0 && view->styledText().text.size() > 100'000)
                return true;
        }
        return false;
    };
    runUntil([&] { return answerShown() && !VexlorText::hasStepsLeft(); });
    settle();

    EventEnvelope end = delta;
    end.id = u"ev_long_end"_s;
    end.type = EventType::assistantTextEnd;
    end.data = JSONObject{{u"itemId"_s, u"t_stream"_s}};
    Watch watch([](QObject *) { return true; });
    double emptyMs = 0;
    auto last = Clock::now();
    QTimer sampler;
    sampler.setInterval(1);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        if (!answerShown())
            emptyMs += std::chrono::duration<double, std::milli>(now - last).count();
        last = now;
    });
    watch.start();
    sampler.start();
    const auto start = Clock::now();
    screen->store()->ingest(end);
    // Its rendering comes from a worker: wait for it, then for its steps.
    runUntil([&] { return msSince(start) > 1500; });
    settle();
    sampler.stop();
    Figures figures{watch.longestGapMs(), 0};
    figures.emptyMs = emptyMs;
    return figures;
}

// An answer of `text` streamed to a loaded conversation as the service streams one, in deltas of
// `deltaLength` characters, one delta a turn of the loop, then its end: the longest stop while it
// streamed (longest_gap_ms) and from its end until its finished rendering is laid out where it is
// shown (end_gap_ms), and how long in all that the transcript showed the answer with no text.
struct LiveFigures {
    double streamGapMs = 0;
    double endGapMs = 0;
    double emptyMs = 0;
};

LiveFigures answerLive(const QString &text, qsizetype deltaLength)
{
    std::unique_ptr<ConversationScreen> screen = screenOver(storedTranscript());
    screen->show();
    runUntil([&] { return screen->store()->hasLoadedOnce(); });
    screen->view()->flushRender();
    QApplication::processEvents();
    static int run = 0;
    QString answer = text;
    answer.replace(0, 8, u"Run %1: "_s.arg(++run % 10));
    const auto answerShown = [&screen] {
        for (VexlorTextView *view : screen->findChildren<VexlorTextView *>()) {
            if (view->isVisible() && view->height() > 0 && view->styledText().text.size() > 1'000)
                return true;
        }
        return false;
    };
    LiveFigures figures;
    bool streamed = false;
    auto last = Clock::now();
    QTimer sampler;
    sampler.setInterval(1);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        if (streamed && !answerShown())
            figures.emptyMs += std::chrono::duration<double, std::milli>(now - last).count();
        last = now;
    });
    Watch streaming([](QObject *) { return true; });
    streaming.start();
    sampler.start();
    // One delta a turn, as they come from the stream.
    qsizetype sent = 0;
    QTimer deltas;
    deltas.setInterval(0);
    QObject::connect(&deltas, &QTimer::timeout, [&] {
        const QString piece = answer.mid(sent, deltaLength);
        screen->store()->ingest(bench::streamedDelta(u"ev_live_%1"_s.arg(sent), piece));
        sent += piece.size();
        if (sent >= answer.size())
            deltas.stop();
    });
    deltas.start();
    runUntil([&] { return sent >= answer.size() && answerShown(); });
    streamed = true;
    settle();
    figures.streamGapMs = streaming.longestGapMs();

    EventEnvelope end = bench::streamedDelta(u"ev_live_end"_s, QString());
    end.type = EventType::assistantTextEnd;
    end.data = JSONObject{{u"itemId"_s, u"t_stream"_s}};
    Watch ending([](QObject *) { return true; });
    ending.start();
    const auto start = Clock::now();
    screen->store()->ingest(end);
    // Its rendering comes from a worker: wait for it, then for its steps.
    runUntil([&] { return msSince(start) > 1500; });
    settle();
    sampler.stop();
    figures.endGapMs = ending.longestGapMs();
    return figures;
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
        figures.emptyMs = std::min(figures.emptyMs, next.emptyMs);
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
    char visibleEnd[96] = "";
    if (figures.visibleEndMs >= 0)
        std::snprintf(visibleEnd, sizeof visibleEnd, " visible_end_ms %.1f", figures.visibleEndMs);
    if (figures.emptyMs >= 0)
        std::snprintf(visibleEnd, sizeof visibleEnd, " empty_ms %.1f", figures.emptyMs);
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
    // `stored <bytes>…`: only stored answers of those sizes; `labels`: only the long texts in
    // labels; `ends`: only the answers' ends; `live`: only the answer streamed live.
    std::vector<qsizetype> sizes = bench::sized(std::vector<qsizetype>{1'000'000, 5'000'000}, {300'000});
    // A smoke run: one run of each case after its warm-up, a few hundred entries; an answer long
    // enough to be rendered and laid out in steps (a shorter one never is, and is never awaited).
    const int runs = bench::sized(3, 1);
    const int todos = bench::sized(20'000, 300);
    const int options = bench::sized(5'000, 100);
    const bool labelsOnly = argc > 1 && qstrcmp(argv[1], "labels") == 0;
    const bool endsOnly = argc > 1 && qstrcmp(argv[1], "ends") == 0;
    const bool liveOnly = argc > 1 && qstrcmp(argv[1], "live") == 0;
    const bool storedOnly = argc > 1 && qstrcmp(argv[1], "stored") == 0;
    if (labelsOnly || endsOnly || liveOnly)
        sizes.clear();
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
    if (!endsOnly && !liveOnly) {
        // A smoke run's texts: long enough to be laid out in steps, a few of them.
        for (const qsizetype size : bench::sized(std::vector<qsizetype>{100'000, 300'000, 1'000'000}, {20'000})) {
            const QString text = longLine(size);
            const Figures figures = best([&] { return storedLabel(TranscriptItemType::systemNotice, text); }, runs);
            print("notice_stored", size, figures, bestScreenful(text));
        }
        const qsizetype size = bench::sized<qsizetype>(1'000'000, 20'000);
        const QString text = longLine(size);
        const auto labelShown = [size](QObject *watched) { return isLabelOf(watched, size); };
        const auto laidOut = [size](QWidget *screen) { return labelLaidOut(screen, size); };
        const auto live = [&](const char *name, const EventEnvelope &event) {
            const Figures figures = best([&] { return ingestedUntil(event, labelShown, laidOut); }, runs);
            print(name, size, figures, bestScreenful(text));
        };
        live("notice", textItemEvent(u"system_notice"_s, text));
        live("progress", textItemEvent(u"progress_label"_s, text));
        live("todo", oneTodoEvent(text));
        live("question", longPromptEvent(text));
    }
    if (!labelsOnly && !liveOnly) {
        // A smoke run's answer is long enough to be rendered on a worker, as a long one is.
        for (const qsizetype size : bench::sized(std::vector<qsizetype>{300'000, 5'000'000}, {300'000})) {
            const QString answer = longAnswer(size);
            const Figures figures = best([&] { return answerEnd(answer); }, size >= 2'000'000 ? 1 : runs);
            print("answer_end", size, figures, bestScreenful(answer));
        }
    }
    if (!labelsOnly) {
        // Streamed as the service streams it: deltas of a few kilobytes (a smoke run: a short
        // answer in a few deltas).
        const qsizetype size = bench::sized<qsizetype>(5'000'000, 300'000);
        const qsizetype delta = bench::sized<qsizetype>(16'384, 65'536);
        const QString answer = longAnswer(size);
        answerLive(answer, delta);
        const LiveFigures live = answerLive(answer, delta);
        std::printf("OURS session_stall answer_live %lld delta %lld longest_gap_ms %.1f end_gap_ms %.1f "
                    "empty_ms %.1f frame_ms %.1f screenful_layout_ms %.2f\n",
                    static_cast<long long>(size), static_cast<long long>(delta), live.streamGapMs, live.endGapMs,
                    live.emptyMs, frameMs, bestScreenful(answer));
        std::fflush(stdout);
    }
    if (labelsOnly || endsOnly || liveOnly)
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
