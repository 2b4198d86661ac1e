#pragma once

// The control plane of bench_answer_stream, run in a process of its own so that what it spends
// keeping and writing the events (CPU time, memory) is not counted as the app's: the loopback
// control plane of the tests, its conversation already stored (one prompt), streaming on request.
//
// The benchmark starts it as `bench_answer_stream --serve deltas <form> <n> <pace µs>` or
// `--serve events <n> <per second>`. It prints "URL <base URL>" once it listens, then reads
// commands on its standard input, one a line:
//   go        deltas: streams the answer's n deltas into the conversation, one every <pace µs>
//             (none: as fast as the stream takes them), then prints "SENT <n> <ms>";
//             events: starts the flood of n events on the conversation's stream, paced
//   requests  prints "REQUESTS <operation> <count>…": what the app asked for so far
//   quit      (or the end of its input) ends it at once

#include <QString>

#include <string>
#include <vector>

namespace vexlor::bench::answerstream {

inline const QString projectId = QStringLiteral("ws_stream");
inline const QString sessionId = QStringLiteral("ses_stream");
// The answer's item id in the keyed forms.
inline const QString answerItemId = QStringLiteral("answer_live");

// The four forms of a live answer: with the answer's item id in every delta or without, and with
// the events in the log (a durable reference on each, which a replay returns) or live only (no
// durable reference, no replay returns them).
struct Form {
    std::string name;
    bool keyed = false;
    bool durable = false;
};
const std::vector<Form> &allForms();
const Form *formNamed(const std::string &name);

// Delta `index` of an answer of `count`: a few words (about 20 characters), a paragraph break now
// and then; the last one is `lastWords()`, which nothing before it holds.
QString deltaText(long long index, long long count);
QString lastWords();

// The id of event `index` of the flood of the events mode.
QString floodEventId(long long index);

// Runs the control plane as the header says; `arguments` follow "--serve". Never returns.
[[noreturn]] void serve(int argc, char **argv);

} // namespace vexlor::bench::answerstream
