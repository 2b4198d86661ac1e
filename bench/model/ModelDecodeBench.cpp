// Decoding speed of the two largest bodies the app reads often: a transcript page of 200 entries
// with metadata maps, and a session page of 50 fully populated sessions. Each is decoded into
// records (OURS), parsed bare by simdjson's DOM parser (SIMDJSON) and by QJsonDocument (QJSON),
// from the same bytes generated here. TEXTS is the bare parse plus a QString made of every text
// value, the way a record's text fields are made (and dropped again), and no record built: what a
// decode pays that turns every text into a QString before it builds anything (a free-form map keeps
// its texts unmade until they are read, so OURS can beat it). One line per case:
//   <KIND> <name> <bytes> bytes <seconds> s <MB/s> MB/s <items> items
// (TEXTS counts texts as its items)
// where seconds is the best of 5 timed runs (after 1 warm-up) of one decode, and MB = 10^6 bytes.

#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/model/SessionTypes.h"
#include "VexlorOS/model/TranscriptTypes.h"

#include <simdjson.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace vexlor;

namespace {

QByteArray transcriptPageJSON(int count)
{
    static const char *const types[] = {"user_prompt",      "assistant_narrative", "thought_label",    "progress_label",
                                        "activity_summary", "clarifying_question", "suggestion_pills", "secret_field"};
    QByteArray json = R"({"cursor":{"next":"c_ti_next_page_0200","previous":"c_ti_prev_page_0000"},"data":[)";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i)
            json += ',';
        json +=
            R"({"createdAt":"2026-07-11T13:)" + QByteArray::number(10 + i % 50) + R"(:00.000Z","generation":)" +
            QByteArray::number(1 + i % 3) + R"(,"id":"ti_01J2Q8ZK4M7_)" + n + R"(","meta":{"messageId":"msg_7f3a9c_)" +
            n + R"(","attachmentId":"att_)" + n + R"(","questionId":"q_)" + n +
            R"(","prompt":"Which database should the migration target for this service?","multiSelect":false,)"
            R"("options":[{"id":"pg","label":"PostgreSQL"},{"id":"sqlite","label":"SQLite"},{"id":"none","label":"Neither"}],)"
            R"("tool":{"name":"read_file","arguments":{"path":"src/server/routes/sessions.ts","limit":400},"durationMs":)" +
            QByteArray::number(12 + i) +
            R"(},"pills":[{"id":"p1","label":"Run the tests"},{"id":"p2","label":"Open a PR"}]},)"
            R"("model":{"modelID":"claude-sonnet-4","providerID":"anthropic","variant":"thinking"},)"
            R"("text":"I read the routes file and found the handler that builds the session list — it sorts by updatedAt and pages with an opaque cursor. Next I will add the filter.",)"
            R"("type":")" +
            types[i % 8] + R"("})";
    }
    json += "]}";
    return json;
}

QByteArray sessionListJSON(int count)
{
    QByteArray json = R"({"cursor":{"next":"c_ses_next_0050"},"data":[)";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i)
            json += ',';
        json +=
            R"({"automationId":"aut_12","automationRunId":"run_)" + n +
            R"(","childrenRunning":true,)"
            R"("context":{"cacheTokens":18432,"compactionPhase":"none","compactionReason":"auto","contextLimit":200000,)"
            R"("inputTokens":151204,"model":{"modelID":"claude-sonnet-4","providerID":"anthropic"},"outputTokens":8120,)"
            R"("promptContextTokens":163840,"reasoningTokens":2048,"reservedOutputTokens":32000,"updatedAt":"2026-07-11T13:00:00.000Z"},)"
            R"("createdAt":"2026-07-11T12:40:00Z","id":"ses_01J2Q8ZK4M7_)" +
            n +
            R"(",)"
            R"("indexingProgress":{"trabex":{"percent":42.5,"processed":1703,"state":"indexing","total":4007,"updatedAt":"2026-07-11T12:59:58Z"},)"
            R"("mnemra":{"percent":100,"processed":300,"state":"ready","total":300}},)"
            R"("lastReadAt":"2026-07-11T12:59:00Z","lifecycleStatus":"awaiting_question","listSignal":"needs_decision",)"
            R"("location":{"directory":"packages/cli","workspaceId":"ws_4c1d"},)"
            R"("model":{"modelID":"claude-sonnet-4","providerID":"anthropic","variant":"thinking"},)"
            R"("outstandingQuestion":{"multiSelect":true,"options":[{"id":"unit","label":"Unit tests"},{"id":"e2e","label":"End-to-end tests"}],)"
            R"("prompt":"Which test suites should I run after the change?","questionId":"q_)" +
            n +
            R"("},)"
            R"("outstandingSecretField":{"fieldId":"sf_)" +
            n +
            R"(","secrets":[{"description":"Used to deploy the preview","key":"VERCEL_TOKEN","name":"Vercel token"}]},)"
            R"("parentID":"ses_01J2Q8Y000","runtime":"local",)"
            R"("suggestionPills":[{"action":"prompt","id":"pill_1","label":"Open a pull request"},{"id":"pill_2","label":"Run the test suite"}],)"
            R"("syncStatus":"ready","title":"Nightly dependency bump )" +
            n + R"(","updatedAt":"2026-07-11T13:00:04Z","workspaceId":"ws_4c1d"})";
    }
    json += "]}";
    return json;
}

// Seconds of one call of `body`: the best of 5 timed runs after 1 warm-up, each run repeating the
// call enough times to last a few milliseconds.
double bestSeconds(const std::function<size_t()> &body)
{
    using Clock = std::chrono::steady_clock;
    size_t sink = body(); // warm-up
    int repeats = 1;
    for (;;) {
        const auto start = Clock::now();
        for (int i = 0; i < repeats; ++i)
            sink += body();
        if (Clock::now() - start > std::chrono::milliseconds(20))
            break;
        repeats *= 2;
    }
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        for (int i = 0; i < repeats; ++i)
            sink += body();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count() / repeats);
    }
    if (sink == 42) // keeps the work observable
        std::puts("");
    return best;
}

// Makes a QString of every text value under the tape word at `index` (not of member keys: a record
// matches those) and returns the index just after the value.
size_t makeTexts(const simdjson::dom::document &document, size_t index, std::vector<QString> &texts)
{
    const uint64_t *tape = document.tape.get();
    const uint64_t word = tape[index];
    switch (detail::tapeKind(word)) {
    case '{':
        for (size_t i = index + 1; i < size_t(uint32_t(word)) - 1;)
            i = makeTexts(document, i + 1, texts);
        return size_t(uint32_t(word));
    case '[':
        for (size_t i = index + 1; i < size_t(uint32_t(word)) - 1;)
            i = makeTexts(document, i, texts);
        return size_t(uint32_t(word));
    case '"':
        texts.push_back(detail::toSharedQString(detail::tapeString(document, word)));
        return index + 1;
    default:
        return detail::tapeAfterValue(tape, index);
    }
}

void report(const char *kind, const char *name, const QByteArray &bytes, double seconds, size_t items)
{
    std::printf("%s %s %lld bytes %.9f s %.1f MB/s %zu items\n", kind, name, static_cast<long long>(bytes.size()),
                seconds, double(bytes.size()) / seconds / 1e6, items);
}

template <class Page> void measure(const char *name, const QByteArray &bytes)
{
    const size_t items = decodeJSON<Page>(QByteArrayView(bytes)).data.size();
    simdjson::dom::parser parser;
    const double ours = bestSeconds([&] { return decodeJSON<Page>(QByteArrayView(bytes)).data.size(); });
    const double bare = bestSeconds([&] {
        simdjson::dom::element root;
        return parser.parse(bytes.constData(), size_t(bytes.size())).get(root) ? size_t(0) : size_t(1);
    });
    std::vector<QString> texts;
    const double textsOnly = bestSeconds([&] {
        texts.clear();
        const auto at = std::bit_cast<detail::TapePosition>(detail::parseDocument(QByteArrayView(bytes)));
        makeTexts(*at.document, at.index, texts);
        return texts.size();
    });
    const double qt = bestSeconds([&] { return size_t(QJsonDocument::fromJson(bytes).isObject()); });
    report("OURS", name, bytes, ours, items);
    report("SIMDJSON", name, bytes, bare, items);
    report("TEXTS", name, bytes, textsOnly, texts.size());
    report("QJSON", name, bytes, qt, items);
    std::printf("# %s OURS is %.2fx the bare parse (goal <= 2.0x); the parse plus a QString per text is %.2fx\n", name,
                ours / bare, textsOnly / bare);
}

} // namespace

int main()
{
    measure<TranscriptPage>("transcript_page_200", transcriptPageJSON(200));
    measure<SessionList>("session_list_50", sessionListJSON(50));
    return 0;
}
