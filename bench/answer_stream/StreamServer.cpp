#include "bench/answer_stream/StreamServer.h"

#include "tests/support/LoopbackControlPlane.h"

#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

namespace vexlor::bench::answerstream {

using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

// A flood of small events on the conversation's stream: "compaction.started" events of the
// session, live only (no durable reference), which make no row and change nothing the window
// shows, so what they cost the app is taking them in. Made a piece at a time as they are sent, `perSecond`
// of them a second at most, never held whole.
class Flood {
public:
    Flood(long long total, long long perSecond) : m_total(total), m_perSecond(std::max(1LL, perSecond)) {}

    std::atomic<bool> go{false};

    // The events the pace allows now, none when it allows none yet or the flood is over.
    std::optional<std::string> next()
    {
        if (!go || m_made >= m_total)
            return std::nullopt;
        if (!m_start)
            m_start = Clock::now();
        const double seconds = std::chrono::duration<double>(Clock::now() - *m_start).count();
        const long long allowed = std::min(m_total, 1 + static_cast<long long>(seconds * double(m_perSecond)));
        if (allowed <= m_made)
            return std::nullopt;
        std::string piece;
        piece.reserve(pieceBytes + 512);
        const std::string session = sessionId.toStdString();
        while (m_made < allowed && piece.size() < pieceBytes) {
            const std::string id = floodEventId(m_made).toStdString();
            piece += "id: " + id + "\nevent: compaction.started\ndata: {\"id\":\"" + id +
                     R"(","type":"compaction.started","createdAt":"2026-01-01T10:00:01Z","sessionId":")" + session +
                     R"(","data":{}})" + "\n\n";
            ++m_made;
        }
        return piece;
    }

private:
    static constexpr size_t pieceBytes = 256 * 1024;
    const long long m_total;
    const long long m_perSecond;
    long long m_made = 0;
    std::optional<Clock::time_point> m_start;
};

// The conversation's stream carries the flood; every other stream stays quiet.
ScriptedResponse floodStream(const std::shared_ptr<Flood> &flood, const std::shared_ptr<std::atomic<bool>> &taken,
                             const ControlPlaneRequest &request)
{
    ScriptedResponse response;
    response.contentType = "text/event-stream";
    response.holdOpen = true;
    response.heartbeat = std::chrono::milliseconds(500);
    const auto scope = request.query.find("aggregateId");
    if (scope == request.query.end() || scope->second != sessionId.toStdString() || taken->exchange(true))
        return response;
    response.heartbeat = std::chrono::milliseconds(0);
    response.chunks = {{": connected\n\n", std::chrono::milliseconds(0)}};
    response.feed = [flood] { return flood->next(); };
    return response;
}

void printRequests(const LoopbackControlPlane &controlPlane)
{
    std::string line = "REQUESTS";
    for (const auto &[operation, count] : controlPlane.operationCounts())
        line += " " + operation + " " + std::to_string(count);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void streamDeltas(LoopbackControlPlane &controlPlane, const Form &form, long long count, std::chrono::microseconds pace)
{
    const Clock::time_point start = Clock::now();
    for (long long i = 0; i < count; ++i) {
        EventEnvelope delta;
        delta.type = EventType::assistantTextDelta;
        delta.sessionId = sessionId;
        delta.data = JSONObject{{u"text"_s, JSONValue(deltaText(i, count))}};
        if (form.keyed)
            delta.data.insert_or_assign(u"itemId"_s, JSONValue(answerItemId));
        if (form.durable)
            controlPlane.emitEvent(std::move(delta));
        else
            controlPlane.emitUnloggedEvent(std::move(delta));
        // The pace of a model's stream, when one is asked for; the benchmark waits for the app,
        // never for this.
        if (pace.count() > 0)
            std::this_thread::sleep_for(pace);
    }
    std::printf("SENT %lld %.1f\n", count, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    std::fflush(stdout);
}

} // namespace

const std::vector<Form> &allForms()
{
    static const std::vector<Form> forms = {{"keyed_durable", true, true},
                                            {"keyed_live", true, false},
                                            {"unkeyed_durable", false, true},
                                            {"unkeyed_live", false, false}};
    return forms;
}

const Form *formNamed(const std::string &name)
{
    for (const Form &form : allForms())
        if (form.name == name)
            return &form;
    return nullptr;
}

QString lastWords()
{
    return u"That is the whole answer."_s;
}

QString deltaText(long long index, long long count)
{
    if (index == count - 1)
        return u" "_s + lastWords();
    static const QStringList words = {u"the"_s,    u"parser"_s, u"reads"_s,  u"each"_s,   u"line"_s,
                                      u"and"_s,    u"keeps"_s,  u"its"_s,    u"place"_s,  u"while"_s,
                                      u"stream"_s, u"grows"_s,  u"slowly"_s, u"across"_s, u"reconnects"_s};
    QString text;
    for (long long word = index * 3; word < index * 3 + 3; ++word)
        text += words.at(qsizetype(word % words.size())) + u' ';
    // Paragraphs of about a hundred words, as an answer has.
    if (index % 33 == 32)
        text += u"\n\n"_s;
    return text;
}

QString floodEventId(long long index)
{
    return u"c%1"_s.arg(index);
}

void serve(int argc, char **argv)
{
    const std::string kind = argc >= 1 ? argv[0] : "";
    const Form *form = kind == "deltas" && argc >= 2 ? formNamed(argv[1]) : nullptr;
    if ((kind == "deltas" && (!form || argc < 4)) || (kind == "events" && argc < 3) ||
        (kind != "deltas" && kind != "events")) {
        std::fprintf(stderr, "answer_stream: --serve deltas <form> <n> <pace µs> | --serve events <n> <per second>\n");
        std::_Exit(2);
    }
    const long long count = std::atoll(argv[kind == "deltas" ? 2 : 1]);
    LoopbackControlPlane controlPlane;
    // The app holds its stream back while it takes in what it has (its reader's queue is bounded),
    // so the answer's deltas, all sent at once, wait in the socket for as long as the app takes:
    // a stream dropped for it would measure reconnecting too.
    controlPlane.setWriteTimeout(std::chrono::hours(1));
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Bench"_s));
    controlPlane.putSession(session(sessionId, projectId, u"A long answer"_s));
    controlPlane.setTranscript(
        sessionId, {item(u"tr_prompt"_s, TranscriptItemType::userPrompt, u"Write it all down."_s, timestamp(0))});
    std::shared_ptr<Flood> flood;
    if (kind == "events") {
        flood = std::make_shared<Flood>(count, std::atoll(argv[2]));
        auto taken = std::make_shared<std::atomic<bool>>(false);
        controlPlane.route("events.stream", [flood, taken](const ControlPlaneRequest &request) {
            return floodStream(flood, taken, request);
        });
    }
    std::printf("URL %s\n", qPrintable(controlPlane.baseURL().toString()));
    std::fflush(stdout);
    std::string command;
    while (std::getline(std::cin, command)) {
        if (command == "go" && form)
            streamDeltas(controlPlane, *form, count, std::chrono::microseconds(std::atoll(argv[3])));
        else if (command == "go" && flood)
            flood->go = true;
        else if (command == "requests")
            printRequests(controlPlane);
        else if (command == "quit")
            break;
    }
    // Nothing of the control plane is left to tidy: its threads and state go with the process.
    std::fflush(stdout);
    std::_Exit(0);
}

} // namespace vexlor::bench::answerstream
